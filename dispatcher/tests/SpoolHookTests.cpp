// The spooler-hook library as the spooler loads it: a spool-format stream printed through
// WritePrinter reaches the dispatcher as a job file, in whatever pieces it arrives.
#include <win/error.h>
#include <win/codepage.h>
#include <win/spool.h>
#include <win/msgbox.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "DispatcherTest.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"

namespace orv::test {
namespace {

void U32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A spool file laid out by hand: the 12-byte head record, a body, and a trailer with two
// patch records (two pairs and one pair), another record, and the closing record 38.
struct SpoolStream {
    std::string file;       // the spool file as printed
    std::string patched;    // as the dispatcher must receive it
    std::string stream;     // pre-file header and spool file
};

SpoolStream MakeStream(uint32_t patchOffset = 20) {
    SpoolStream s;
    std::string& f = s.file;
    f = "VANE";
    f += '\x01';
    f += '\x0A';
    U32(f, 0x8000000C);
    f += std::string(2, '\0');
    f += std::string(40, 'b');  // body, offsets 12 to 51
    uint32_t trailer = static_cast<uint32_t>(f.size());
    f += '\x20';  // patch: two pairs
    f += '\x10';
    U32(f, patchOffset);
    U32(f, 0x44434241);  // "ABCD"
    U32(f, 30);
    U32(f, 0x48474645);  // "EFGH"
    f += '\x28';  // another record, skipped
    f += std::string("\xFE\x03\x00xyz", 6);
    f += '\x20';  // patch: one pair, with a length that is no multiple of 8
    f += '\x0A';
    U32(f, 40);
    U32(f, 0x4C4B4A49);  // "IJKL"
    f += "zz";
    f += '\x26';
    f += '\x04';
    U32(f, trailer);
    s.patched = f.substr(0, trailer);
    if (patchOffset + 4 <= trailer) s.patched.replace(patchOffset, 4, "ABCD");
    s.patched.replace(30, 4, "EFGH");
    s.patched.replace(40, 4, "IJKL");
    s.patched += '\x26';
    s.patched += '\x04';
    U32(s.patched, trailer);
    U32(s.stream, 848);
    U32(s.stream, 1);
    s.stream += std::string(840, '\0');
    s.stream += f;
    return s;
}

class SpoolHookTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        InstallProductPrinter();
        char folder[MAX_PATH] = {};
        ASSERT_TRUE(GetDriverDir(TEXT(""), folder));
        std::string native;
        ASSERT_TRUE(orv::ToNativePath(std::string(folder), native));
        TestMachine::WriteFile(native + "/orvuser2.so", TestMachine::ReadFile(ORV_SPOOLER_HOOK));
        TestMachine::WriteFile(native + "/orvr232.so", TestMachine::ReadFile(ORV_RESOURCE_LIBRARY_FILE));
        printer = orv::AnsiToWide(Identity().printerName);
        HANDLE handle = nullptr;
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(printer.data(), &handle, &defaults));
        std::u16string value = u"SPLUserModePrinterDriver", hook = u"orvuser2.dll";
        ASSERT_EQ(SetPrinterDataW(handle, value.data(), REG_SZ, reinterpret_cast<LPBYTE>(hook.data()),
                                  static_cast<DWORD>((hook.size() + 1) * 2)),
                  DWORD(ERROR_SUCCESS));
        ClosePrinter(handle);
        dispatcher = Start({});
        HANDLE pipe = OpenDispatcherPipe();
        ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
        CloseHandle(pipe);
    }

    // Prints the stream in pieces of `piece` bytes (0: in one call); false when a call failed.
    // `beforeEnd` runs between the last page and the end of the document.
    bool Print(const std::string& stream, size_t piece, const char16_t* document, bool abort = false,
               const std::function<void()>& beforeEnd = {}) {
        HANDLE handle = nullptr;
        if (!OpenPrinterW(printer.data(), &handle, nullptr)) return false;
        DOC_INFO_1W info{const_cast<LPWSTR>(document), nullptr, nullptr};
        bool ok = StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&info)) != 0;
        ok = ok && StartPagePrinter(handle);
        size_t step = piece ? piece : stream.size();
        for (size_t at = 0; ok && at < stream.size(); at += step) {
            DWORD size = static_cast<DWORD>(std::min(step, stream.size() - at)), written = 0;
            ok = WritePrinter(handle, const_cast<char*>(stream.data() + at), size, &written) && written == size;
        }
        ok = ok && EndPagePrinter(handle);
        if (beforeEnd) beforeEnd();
        if (abort) AbortPrinter(handle);
        else ok = EndDocPrinter(handle) && ok;
        ClosePrinter(handle);
        return ok;
    }

    // The job file the handler was given for the document.
    // Waited for by its document: a print also offers the job files the test handler left
    // behind, whose ends come in between.
    std::string HandedOver(const std::string& document) {
        std::string line;
        auto ended = [&] {
            for (const auto& call : CallsOf(HandlerCalls(), "OnEndDocA")) {
                if (Field(call, "doc") != document) continue;
                line = call;
                return true;
            }
            return false;
        };
        if (::testing::AssertionResult came = WaitUntil(ended, "the end of \"" + document + "\" in the handler's log");
            !came)
            return "<none>: " + std::string(came.message());
        std::string native;
        if (!orv::ToNativePath(Field(line, "spool"), native)) return "<bad path>";
        EXPECT_EQ(Field(line, "delete"), "1");
        return TestMachine::ReadFile(native);
    }

    // Job files in this user's temporary folder.
    size_t JobFiles() {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        std::string native;
        EXPECT_TRUE(orv::ToNativePath(std::string(temp), native));
        size_t count = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(native, ec))
            count += entry.path().filename().string().rfind("~OR", 0) == 0;
        return count;
    }

    std::u16string printer;
    DispatcherProcess dispatcher;
};

TEST_F(SpoolHookTest, AStreamInOneCallOrByteByByteGivesTheSameJobFile) {
    SpoolStream s = MakeStream();
    orv::TakeMessageBoxes();
    ASSERT_TRUE(Print(s.stream, 0, u"whole"));
    // The hook shows nothing from inside the spooler when all goes well.
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());
    ASSERT_TRUE(WaitForCall("OnEndDocA", 1)) << dispatcher.Messages();
    ASSERT_TRUE(Print(s.stream, 1, u"keep bytes"));
    ASSERT_TRUE(WaitForCall("OnEndDocA", 2)) << dispatcher.Messages();
    std::string whole = HandedOver("whole"), bytes = HandedOver("keep bytes");
    EXPECT_EQ(whole, s.patched);
    EXPECT_EQ(bytes, whole);
}

TEST_F(SpoolHookTest, APatchBeyondTheFileIsRefusedAndNothingIsHandedOver) {
    SpoolStream s = MakeStream(0xFFFFFFF0u);
    orv::TakeMessageBoxes();
    size_t before = JobFiles();
    Print(s.stream, 0, u"beyond");
    ASSERT_TRUE(WaitForCall("OnAbortDocA")) << dispatcher.Messages();
    bool reported = false;
    for (const auto& box : orv::TakeMessageBoxes()) reported |= box.text.find("patching") != std::string::npos;
    EXPECT_TRUE(reported);
    EXPECT_EQ(JobFiles(), before);
    EXPECT_TRUE(CallsOf(HandlerCalls(), "OnEndDocA").empty());
}

TEST_F(SpoolHookTest, ACancelledJobHandsNothingOver) {
    SpoolStream s = MakeStream();
    size_t before = JobFiles();
    Print(s.stream, 0, u"cancelled", true);
    ASSERT_TRUE(WaitForCall("OnAbortDocA")) << dispatcher.Messages();
    EXPECT_TRUE(CallsOf(HandlerCalls(), "OnEndDocA").empty());
    EXPECT_EQ(CallsOf(HandlerCalls(), "OnStartDocA").size(), 1u);
    // The partial job file went with the job.
    EXPECT_EQ(JobFiles(), before);
}

// A dispatcher stopped (as a debugger stops it) when the job ends leaves the end unanswered:
// the whole job is kept for it, and made once it runs again.
TEST_F(SpoolHookTest, AJobWhoseEndGoesUnansweredIsKeptWholeAndMadeLater) {
    SpoolStream s = MakeStream();
    orv::TakeMessageBoxes();
    Print(s.stream, 0, u"unanswered", false, [&] { kill(dispatcher.pid, SIGSTOP); });
    kill(dispatcher.pid, SIGCONT);
    bool told = false;
    for (const auto& box : orv::TakeMessageBoxes()) told |= box.text.find("unanswered") != std::string::npos;
    EXPECT_TRUE(told) << "no box named the kept document";
    EXPECT_EQ(HandedOver("unanswered"), s.patched);
}

TEST_F(SpoolHookTest, AHeaderOfAnotherSizeIsRefused) {
    SpoolStream s = MakeStream();
    s.stream[0] = '\x4C';  // 844
    s.stream[1] = '\x03';
    EXPECT_FALSE(Print(s.stream, 0, u"old header"));
    EXPECT_TRUE(CallsOf(HandlerCalls(), "OnStartDocA").empty());
}

}  // namespace
}  // namespace orv::test
