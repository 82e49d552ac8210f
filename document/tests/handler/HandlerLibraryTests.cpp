// The handler library as the dispatcher uses it: loaded by name, its exports bound by
// name and handed job records. Jobs saved without a window land as PDFs in the auto-save
// folder; collected jobs make one PDF; a job that cannot be converted is kept.
#include <sys/stat.h>
#include <win/prsht.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ErrorReport.h"
#include "HandlerExports.h"
#include "PdfTestSupport.h"
#include "ProductPaths.h"
#include "ProductSettings.h"
#include "RegistryKey.h"
#include "RendererInstall.h"
#include "SampleJob.h"
#include "SpoolFileArray.h"
#include "VtBuilder.h"
#include "Xdm.h"

namespace {

using vt::test::Bytes;
using vt::test::Payload;
using vt::test::VtBuilder;

constexpr char kPrinter[] = "Orbisk PDF";

// The exports' own types: a call through any other is undefined (and a clang build
// with the undefined-behaviour sanitizer stops at it).
using PfnCreateHandlerA = PFN_CreateHandlerA;
using PfnCreateHandlerW = PFN_CreateHandlerW;
using PfnDeleteHandler = void(WINAPI*)(DWORD);
using PfnIsHandlerActive = int(WINAPI*)(DWORD);
using PfnOnDocA = int(WINAPI*)(DWORD, BYTE*, int*, int*);
using PfnPreUnload = void(WINAPI*)();

// The job record of one call, laid out as the dispatcher builds it.
struct JobRecord {
    std::vector<BYTE> bytes = std::vector<BYTE>(1066, 0);
    void U32(size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(v >> (8 * i));
    }
    void Text(size_t at, size_t size, const std::string& text) {
        std::copy_n(text.begin(), std::min(text.size(), size - 1), bytes.begin() + static_cast<long>(at));
    }
};

// A print job that opens but whose page holds a shape of a kind no reader knows.
Bytes JobWithAnUnknownShape() {
    VtBuilder b;
    b.StartDoc();
    b.StartPage(1, 1, 612, 792);
    b.Record(VTOP_SHAPE, Payload().U8(9).Point(0, 0).Point(9, 9));
    b.EndPage();
    b.EndDoc();
    return b.Finish();
}

JobRecord MakeRecord(DWORD showDlg, const std::string& spoolFile, BOOL deleteFlag, WORD action = 0) {
    JobRecord r;
    r.U32(0, 1);
    r.U32(4, 7);
    r.U32(12, showDlg);
    r.U32(16, 1);
    r.U32(20, deleteFlag);
    r.Text(28, 256, "doc");
    r.Text(284, 260, kPrinter);
    r.Text(544, 260, spoolFile);
    r.bytes[804] = static_cast<BYTE>(action);
    return r;
}

class HandlerLibrary : public orv::test::PdfTest {
protected:
    void SetUp() override {
        SetSilentMode(TRUE);
        // The user's documents folder lies in the test's machine root.
        documents = machine.Root() + "/Documents";
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        {
            CUserProductKey key(1);
            key.SetDword("Silent", silent);  // the library shows no boxes in a test unless asked
        }
        orv::test::InstallAsRenderer("orvdes2a.so");
        module = LoadLibraryA("orvui2a.dll");
        ASSERT_NE(module, nullptr) << GetLastError();
        create = Bind<PfnCreateHandlerA>("CreateHandlerA");
        destroy = Bind<PfnDeleteHandler>("DeleteHandler");
        active = Bind<PfnIsHandlerActive>("IsHandlerActive");
        startDoc = Bind<PfnOnDocA>("OnStartDocA");
        endDoc = Bind<PfnOnDocA>("OnEndDocA");
        preUnload = Bind<PfnPreUnload>("PreUnload");
        ASSERT_TRUE(create && destroy && active && startDoc && endDoc && preUnload);
    }
    void TearDown() override {
        if (module) {
            preUnload();
            FreeLibrary(module);
        }
        unsetenv("XDG_DOCUMENTS_DIR");
    }
    template <class F>
    F Bind(const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

    // A spool file of the sample job in C:\Spool; its Windows path.
    std::string Spool(const std::string& name, const std::string& title, int pages = 2) {
        vt::sample::SampleOptions options;
        options.pages = pages;
        options.mixed = false;
        options.docName = title;
        return SpoolBytes(name, vt::sample::MakeSampleJob(options));
    }
    std::string SpoolBytes(const std::string& name, const Bytes& bytes) {
        std::filesystem::create_directories(machine.DriveC("Spool"));
        VtBuilder::Save(machine.DriveC("Spool/" + name), bytes);
        return "C:\\Spool\\" + name;
    }
    bool Exists(const std::string& windows) {
        std::string native;
        return orv::ToNativePath(windows, native) && std::filesystem::exists(native);
    }
    // Every PDF below the machine root.
    std::vector<std::string> Pdfs() {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(machine.Root()))
            if (e.is_regular_file() && e.path().extension() == ".pdf") found.push_back(e.path().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // Calls OnStartDocA and OnEndDocA with the dispatcher's presets; {result, may-delete}.
    std::pair<int, int> Print(DWORD handler, JobRecord record) {
        int result = 1, mayDelete = 0;
        startDoc(handler, record.bytes.data(), &result, &mayDelete);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(mayDelete, 0);
        result = mayDelete = 1;
        endDoc(handler, record.bytes.data(), &result, &mayDelete);
        return {result, mayDelete};
    }

    // Prints into a document window (headless) that its scheduled action closes after a
    // minute; {result, may-delete}.
    std::pair<int, int> PrintIntoWindowClosedAfterAMinute(DWORD handler, const std::string& spool) {
        setenv("ORV2_HEADLESS", "1", 1);
        SYSTEMTIME start{2026, 3, 1, 2, 9, 0, 0, 0};
        orv::UseFakeClock(start);
        // Mode 0 with the action bit, a delay of one minute and no command: only Close.
        std::atomic<bool> done{false};
        std::thread clock([&] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                orv::AdvanceFakeClock(61000);
            }
        });
        const auto answer = Print(handler, MakeRecord(0x8, spool, TRUE));
        done = true;
        clock.join();
        orv::UseRealClock();
        unsetenv("ORV2_HEADLESS");
        return answer;
    }

    std::string documents;
    DWORD silent = 1;
    HMODULE module = nullptr;
    PfnCreateHandlerA create = nullptr;
    PfnDeleteHandler destroy = nullptr;
    PfnIsHandlerActive active = nullptr;
    PfnOnDocA startDoc = nullptr;
    PfnOnDocA endDoc = nullptr;
    PfnPreUnload preUnload = nullptr;
};

TEST_F(HandlerLibrary, ExportsOnlyTheHandlerInterface) {
    for (const char* name : {"CreateHandlerW", "HandlerPropertiesA"}) EXPECT_NE(GetProcAddress(module, name), nullptr);
    for (const char* name : {"OnAbortDocA", "OnDispatcherStartup", "_ZN13CPdfPropSheet6AddJobEPKci"})
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    int pages = 5;
    const DWORD handler = create(kPrinter, nullptr, 0, nullptr, &pages);
    EXPECT_NE(handler, 0u);
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(active(handler), 0);
    // Ids that name no handler reach nothing.
    EXPECT_EQ(active(handler + 1), 0);
    destroy(0);
    destroy(handler + 1);
    destroy(handler);
    EXPECT_EQ(active(handler), 0);
}

// The printer's property sheets hand their next free page slot with the room they have;
// the handler fills at most that room with its pages (a document sheet: all but the
// preview; a device sheet: the About page) and answers how many it gave.
TEST_F(HandlerLibrary, CreateHandlerWGivesItsPagesWithinTheRoomItIsGiven) {
    auto createW = Bind<PfnCreateHandlerW>("CreateHandlerW");
    ASSERT_TRUE(createW);
    constexpr DWORD kUntouched = 0xBADu;
    struct Case {
        int mode, room, given;
    } cases[] = {{3, 13, 7}, {3, 2, 2}, {3, 0, 0}, {2, 13, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", room " << c.room);
        std::vector<PROPSHEETPAGEW> slots(size_t(c.room) + 1);
        for (PROPSHEETPAGEW& slot : slots) slot.dwSize = kUntouched;
        int count = c.room;
        const DWORD handler = createW(u"Orbisk PDF", nullptr, c.mode, slots.data(), &count);
        ASSERT_NE(handler, 0u);
        EXPECT_EQ(count, c.given);
        for (int i = 0; i < c.given; ++i) {
            EXPECT_EQ(slots[size_t(i)].dwSize, sizeof(PROPSHEETPAGEW));
            ASSERT_FALSE(IS_INTRESOURCE(slots[size_t(i)].pszTitle)) << "page " << i << " has a title";
            EXPECT_NE(slots[size_t(i)].pszTitle[0], 0) << i;
        }
        for (size_t i = size_t(c.given); i < slots.size(); ++i) EXPECT_EQ(slots[i].dwSize, kUntouched) << i;
        destroy(handler);
    }
    // Without a slot the handler is made and gives nothing.
    int count = 13;
    const DWORD handler = createW(u"Orbisk PDF", nullptr, 3, nullptr, &count);
    EXPECT_NE(handler, 0u);
    EXPECT_EQ(count, 0);
    destroy(handler);
}

TEST_F(HandlerLibrary, WindowlessSaveNamesEachPdfAfterItsDocument) {
    const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
    const std::string first = Spool("a.vane", "Quarterly report");
    const std::string second = Spool("b.vane", "Quarterly report");
    EXPECT_EQ(Print(handler, MakeRecord(2, first, TRUE)), std::make_pair(1, 1));
    destroy(handler);
    const DWORD again = create(kPrinter, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Print(again, MakeRecord(2, second, TRUE)), std::make_pair(1, 1));
    destroy(again);
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(second));
    const std::vector<std::string> pdfs = Pdfs();
    ASSERT_EQ(pdfs.size(), 2u);
    // In the auto-save folder of the jobs folder in the user's documents folder.
    EXPECT_EQ(std::filesystem::path(pdfs[0]).parent_path(), std::filesystem::path(documents + "/Orbisk Jobs/AutoSave"));
    EXPECT_EQ(std::filesystem::path(pdfs[0]).filename(), "Quarterly report.pdf");
    EXPECT_EQ(std::filesystem::path(pdfs[1]).filename(), "Quarterly report_1.pdf");
    for (const std::string& pdf : pdfs) {
        EXPECT_EQ(QpdfCheck(pdf), "");
        EXPECT_EQ(InfoValue(pdf, "Title"), "Quarterly report");
        EXPECT_NE(orv::test::RunCommand("pdftotext '" + pdf + "' -").output.find("Chapter 1"), std::string::npos);
    }
}

TEST_F(HandlerLibrary, AJobWithTheWindowOpensItAndTheScheduledCloseKeepsTheAutoSavedPdf) {
    const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
    const std::string spool = Spool("w.vane", "Shown document");
    const auto answer = PrintIntoWindowClosedAfterAMinute(handler, spool);
    EXPECT_EQ(answer, std::make_pair(1, 1)) << "the window was shown and closed: the handler may go";
    destroy(handler);
    EXPECT_FALSE(Exists(spool));
    const std::vector<std::string> pdfs = Pdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(std::filesystem::path(pdfs[0]).parent_path(), std::filesystem::path(documents + "/Orbisk Jobs/AutoSave"));
    EXPECT_EQ(QpdfCheck(pdfs[0]), "");
    EXPECT_EQ(InfoValue(pdfs[0], "Title"), "Shown document");
}

TEST_F(HandlerLibrary, WindowlessSaveThenEmailPutsTheMessageInTheOutbox) {
    const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Print(handler, MakeRecord(2, Spool("m.vane", "Mailed"), TRUE, XDM_ACTION_MAIL)), std::make_pair(1, 1));
    destroy(handler);
    std::string outbox;
    orv::ToNativePath(orv::UserProfilePath() + "\\Local Settings\\Application Data\\Mail\\Outbox", outbox);
    std::vector<std::string> mails;
    for (const auto& e : std::filesystem::directory_iterator(outbox)) mails.push_back(e.path().string());
    ASSERT_EQ(mails.size(), 1u);
    const std::string mail = orv::test::TestMachine::ReadFile(mails[0]);
    EXPECT_NE(mail.find("filename=\"Mailed.pdf\""), std::string::npos);
    EXPECT_EQ(mail.find("To:"), std::string::npos) << "a message with no recipients";
}

TEST_F(HandlerLibrary, CollectJobsMakesOnePdfOfThatManyJobs) {
    {
        CPrinterKey key(kPrinter, 1);
        key.SetDword("CollectJobs", 3);
    }
    const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) files.push_back(Spool("c" + std::to_string(i) + ".vane", "Part " + std::to_string(i)));
    EXPECT_EQ(Print(handler, MakeRecord(2, files[0], TRUE)), std::make_pair(1, 0));
    EXPECT_EQ(active(handler), 1);
    EXPECT_EQ(CPrinterKey(kPrinter, 0).GetDword("CollectJobs", 9), 2u);
    EXPECT_EQ(Print(handler, MakeRecord(2, files[1], TRUE)), std::make_pair(1, 0));
    EXPECT_EQ(active(handler), 2);
    EXPECT_TRUE(Pdfs().empty());
    EXPECT_TRUE(Exists(files[0]));
    EXPECT_EQ(Print(handler, MakeRecord(2, files[2], TRUE)), std::make_pair(1, 1));
    destroy(handler);
    EXPECT_EQ(CPrinterKey(kPrinter, 0).GetDword("CollectJobs", 9), 0u);
    const std::vector<std::string> pdfs = Pdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(std::filesystem::path(pdfs[0]).filename(), "Part 0.pdf");
    EXPECT_EQ(InfoValue(pdfs[0], "Pages"), "6");
    for (const std::string& file : files) EXPECT_FALSE(Exists(file));
}

// The dispatcher deletes its handlers when it ends (asked to stop, at logout, by a signal):
// a job collected for a PDF not yet made keeps its file and stays listed. Offered again by
// the next start, and again by the one after, it is not counted a second time: the three
// jobs the user meant to collect make one PDF, with the print that completes the count.
TEST_F(HandlerLibrary, CollectedJobsOutliveTheirHandler) {
    {
        CPrinterKey key(kPrinter, 1);
        key.SetDword("CollectJobs", 3);
    }
    const std::string first = Spool("k0.vane", "Kept part");
    const std::string second = Spool("k1.vane", "Next part");
    const std::string third = Spool("k2.vane", "Last part");
    const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Print(handler, MakeRecord(2, first, TRUE)), std::make_pair(1, 0));
    destroy(handler);
    EXPECT_TRUE(Exists(first));
    EXPECT_EQ(CTempFileList().GetDword(first.c_str(), 0), TEMPFILE_READ_WRITE | TEMPFILE_DELETE);
    EXPECT_TRUE(Pdfs().empty());
    EXPECT_EQ(CPrinterKey(kPrinter, 0).GetDword("CollectJobs", 9), 2u);

    // The next start: the kept job comes first, as a start offers it (mode 1, no window to
    // be seen, so saved as without one), then a print; that dispatcher ends as well.
    const DWORD next = create(kPrinter, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Print(next, MakeRecord(1, first, TRUE)), std::make_pair(1, 0));
    EXPECT_EQ(CPrinterKey(kPrinter, 0).GetDword("CollectJobs", 9), 2u);
    EXPECT_EQ(Print(next, MakeRecord(2, second, TRUE)), std::make_pair(1, 0));
    destroy(next);
    EXPECT_TRUE(Pdfs().empty());
    EXPECT_EQ(CPrinterKey(kPrinter, 0).GetDword("CollectJobs", 9), 1u);

    // The start after it offers both kept jobs; the print that completes the count makes
    // the one PDF of all three.
    const DWORD last = create(kPrinter, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Print(last, MakeRecord(1, first, TRUE)), std::make_pair(1, 0));
    EXPECT_EQ(Print(last, MakeRecord(1, second, TRUE)), std::make_pair(1, 0));
    EXPECT_TRUE(Pdfs().empty());
    EXPECT_EQ(Print(last, MakeRecord(2, third, TRUE)), std::make_pair(1, 1));
    destroy(last);
    const std::vector<std::string> pdfs = Pdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(std::filesystem::path(pdfs[0]).filename(), "Kept part.pdf");
    EXPECT_EQ(InfoValue(pdfs[0], "Pages"), "6");
    for (const std::string& file : {first, second, third}) {
        EXPECT_FALSE(Exists(file)) << file;
        EXPECT_FALSE(CTempFileList().ValueExists(file.c_str())) << file;
    }
    EXPECT_EQ(CPrinterKey(kPrinter, 0).GetDword("CollectJobs", 9), 0u);

    // A collection whose PDF was being made when its dispatcher was killed has its count
    // spent: its jobs offered again wait for one another, not for a print, and a print
    // after them is a document of its own.
    {
        CPrinterKey key(kPrinter, 1);
        key.SetDword("CollectJobs", 2);
    }
    const std::string a = Spool("c0.vane", "Whole collection");
    const std::string b = Spool("c1.vane", "Its end");
    const std::string alone = Spool("c2.vane", "Alone");
    const DWORD collecting = create(kPrinter, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Print(collecting, MakeRecord(2, a, TRUE)), std::make_pair(1, 0));
    destroy(collecting);
    {
        // As the completing job leaves it, killed before its PDF was in place.
        CPrinterKey key(kPrinter, 1);
        ASSERT_EQ(key.GetDword("CollectJobs", 9), 1u);
        key.SetDword("CollectJobs", 0);
        CRegistryKey list;
        ASSERT_TRUE(list.Create(HKEY_CURRENT_USER, (CPrinterKey::PathOf(kPrinter) + "\\CollectedJobs").c_str()));
        list.SetDword(b.c_str(), 1);
    }
    const DWORD again = create(kPrinter, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Print(again, MakeRecord(1, a, TRUE)), std::make_pair(1, 0));
    EXPECT_EQ(Print(again, MakeRecord(1, b, TRUE)), std::make_pair(1, 1));
    EXPECT_EQ(Print(again, MakeRecord(2, alone, TRUE)), std::make_pair(1, 1));
    destroy(again);
    std::map<std::string, std::string> pages;
    for (const std::string& pdf : Pdfs()) pages[std::filesystem::path(pdf).filename()] = InfoValue(pdf, "Pages");
    EXPECT_EQ(pages, (std::map<std::string, std::string>{
                         {"Kept part.pdf", "6"}, {"Whole collection.pdf", "4"}, {"Alone.pdf", "2"}}));
}

TEST_F(HandlerLibrary, OutputFileIsTakenOnceAndForgotten) {
    {
        CUserProductKey key(1);
        key.SetString("OutputFile", "C:\\Given\\named.pdf");
    }
    // The user's file is there already: the new PDF replaces it whole.
    orv::test::TestMachine::WriteFile(machine.DriveC("Given/named.pdf"), "an earlier PDF");
    const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Print(handler, MakeRecord(2, Spool("n.vane", "Named"), TRUE)), std::make_pair(1, 1));
    destroy(handler);
    EXPECT_EQ(QpdfCheck(machine.DriveC("Given/named.pdf")), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(machine.DriveC("Given")), {}), 1);
    EXPECT_FALSE(CUserProductKey(0).ValueExists("OutputFile"));
}

TEST_F(HandlerLibrary, JobsThatCannotBeConvertedAreKeptForRecovery) {
    // One that does not open as a print job, one whose page holds a shape of an unknown kind.
    const Bytes good = vt::sample::MakeSampleJob({});
    const std::string unreadable = SpoolBytes("cut.vane", Bytes(good.begin(), good.begin() + 40));
    const std::string damaged = SpoolBytes("bad.vane", JobWithAnUnknownShape());
    for (const std::string& file : {unreadable, damaged}) {
        SCOPED_TRACE(file);
        const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(Print(handler, MakeRecord(2, file, TRUE)), std::make_pair(1, 1));
        destroy(handler);
        EXPECT_TRUE(Exists(file));
        CTempFileList temp;
        EXPECT_EQ(temp.GetDword(file.c_str(), 0), TEMPFILE_READ_WRITE | TEMPFILE_DELETE | TEMPFILE_UNREADABLE);
    }
    EXPECT_TRUE(Pdfs().empty());
    // A file the user named stays as it was when the conversion fails.
    {
        CUserProductKey key(1);
        key.SetString("OutputFile", "C:\\Given\\kept.pdf");
    }
    orv::test::TestMachine::WriteFile(machine.DriveC("Given/kept.pdf"), "an earlier PDF");
    const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Print(handler, MakeRecord(2, damaged, TRUE)), std::make_pair(1, 1));
    destroy(handler);
    EXPECT_EQ(orv::test::TestMachine::ReadFile(machine.DriveC("Given/kept.pdf")), "an earlier PDF");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(machine.DriveC("Given")), {}), 1);
}

// A job that cannot be read at a second try (a start offers it again) would fail at every
// start for ever: it is moved aside into the temporary folder's "damaged" folder, its file
// kept, and no longer offered. A job kept for any other cause (its PDF could not be
// written) stays where it is, offered again however often it fails.
TEST_F(HandlerLibrary, AJobUnreadableTwiceIsMovedAsideAndNoLongerOffered) {
    const Bytes good = vt::sample::MakeSampleJob({});
    const Bytes damagedBytes = JobWithAnUnknownShape();
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    std::string tempNative;
    ASSERT_TRUE(orv::ToNativePath(std::string(temp), tempNative));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    for (const Case& c : {Case{"cut.vane", Bytes(good.begin(), good.begin() + 40)}, Case{"bad.vane", damagedBytes}}) {
        SCOPED_TRACE(c.name);
        const std::string file = SpoolBytes(c.name, c.bytes);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
            EXPECT_EQ(Print(handler, MakeRecord(2, file, TRUE)), std::make_pair(1, 1));
            destroy(handler);
        }
        EXPECT_FALSE(Exists(file)) << "left in place after its second failed read";
        EXPECT_FALSE(CTempFileList().ValueExists(file.c_str())) << "offered again after its second failed read";
        const std::string aside = tempNative + "/damaged/" + c.name;
        EXPECT_EQ(orv::test::TestMachine::ReadFile(aside), std::string(c.bytes.begin(), c.bytes.end()))
            << "the file is kept aside as it was";
    }
    // A good job whose PDF cannot be written (the auto-save folder made immutable) is kept
    // in place.
    const std::string job = Spool("fine.vane", "Fine");
    const std::string autoSave = documents + "/Orbisk Jobs/AutoSave";
    std::filesystem::create_directories(autoSave);
    auto immutable = [&](bool on) { return orv::test::TestMachine::SetImmutable(autoSave, on); };
    if (!immutable(true)) GTEST_SKIP() << "the documents folder cannot be made immutable here";
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(Print(handler, MakeRecord(2, job, TRUE)), std::make_pair(1, 1));
        destroy(handler);
    }
    immutable(false);
    EXPECT_TRUE(Pdfs().empty());
    EXPECT_TRUE(Exists(job));
    EXPECT_EQ(CTempFileList().GetDword(job.c_str(), 0), TEMPFILE_READ_WRITE | TEMPFILE_DELETE);
}

TEST_F(HandlerLibrary, DiscardedJobsDeleteOnlyPrintJobs) {
    const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
    const std::string job = Spool("d.vane", "Dropped");
    EXPECT_EQ(Print(handler, MakeRecord(0x2B, job, TRUE)), std::make_pair(1, 1));
    EXPECT_FALSE(Exists(job));
    // A record that names some other file gets nothing deleted.
    orv::test::TestMachine::WriteFile(machine.DriveC("Users/notes.txt"), "mine");
    EXPECT_EQ(Print(handler, MakeRecord(3, "C:\\Users\\notes.txt", TRUE)), std::make_pair(1, 1));
    EXPECT_EQ(Print(handler, MakeRecord(2, "C:\\Users\\notes.txt", TRUE)), std::make_pair(1, 1));
    EXPECT_TRUE(Exists("C:\\Users\\notes.txt"));
    // A job for a handler that does not exist is kept, not dropped.
    const std::string orphan = Spool("o.vane", "Orphan");
    int result = 1, mayDelete = 1;
    endDoc(0, MakeRecord(2, orphan, TRUE).bytes.data(), &result, &mayDelete);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(Exists(orphan));
    EXPECT_TRUE(CTempFileList().ValueExists(orphan.c_str()));
    destroy(handler);
    EXPECT_TRUE(Pdfs().empty());
}

}  // namespace

namespace {

// The library's boxes are kept in the headless report.
class HandlerLibraryTelling : public HandlerLibrary {
protected:
    HandlerLibraryTelling() { silent = 0; }
};

}  // namespace

// With the auto-save folder out of reach the PDF lands in the profile's temporary folder,
// saved without a window or as a document window closes, and the user is told where, by the
// path their file manager shows.
TEST_F(HandlerLibraryTelling, APdfSavedOutsideTheAutoSaveFolderIsToldByItsNativePath) {
    ASSERT_TRUE(SetAutoSaveDir("C:\\Gone"));
    std::filesystem::remove(machine.DriveC("Gone"));
    orv::test::TestMachine::WriteFile(machine.DriveC("Gone"), "a file where the folder was");
    // Saved without a window, and auto-saved as a document window closes.
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "closed window" : "windowless");
        orv::TakeMessageBoxes();
        const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
        const std::string spool = Spool("t.vane", "Stray report");
        EXPECT_EQ(window ? PrintIntoWindowClosedAfterAMinute(handler, spool) : Print(handler, MakeRecord(2, spool, TRUE)),
                  std::make_pair(1, 1));
        destroy(handler);
        std::string told;
        for (const orv::MessageBoxRecord& box : orv::TakeMessageBoxes()) told += box.text + "\n";
        const std::vector<std::string> pdfs = Pdfs();
        ASSERT_EQ(pdfs.size(), 1u) << told;
        EXPECT_EQ(std::filesystem::path(pdfs[0]).filename(), "Stray report.pdf");
        EXPECT_NE(told.find("The PDF file for Orbisk PDF was saved as " + pdfs[0] + ", since the auto-save folder"),
                  std::string::npos)
            << told;
        EXPECT_EQ(told.find("Temp\\"), std::string::npos) << "a Windows path: " << told;
        EXPECT_FALSE(Exists(spool)) << "the job whose PDF is in place stays";
        std::filesystem::remove(pdfs[0]);
    }
    // Saved where the user looks for it, nothing is said.
    ASSERT_TRUE(SetAutoSaveDir("C:\\Saved"));
    const DWORD again = create(kPrinter, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Print(again, MakeRecord(2, Spool("u.vane", "Kept report"), TRUE)), std::make_pair(1, 1));
    destroy(again);
    EXPECT_TRUE(std::filesystem::exists(machine.DriveC("Saved/Kept report.pdf")));
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());
}

// An auto-save folder refused for who may change it, or for a length no 8-bit path holds
// (under UTF-8 a CJK folder of half the characters MAX_PATH allows), is no folder switched
// off: the box names it and the reason, for the user to mend. The PDF goes to the
// temporary folder, never into the refused folder nor one of a cut name.
TEST_F(HandlerLibraryTelling, AnAutoSaveFolderRefusedForItsOwnerOpennessOrLengthIsNamedWithTheReason) {
    std::string kanji;
    for (int i = 0; i < 50; ++i) kanji += "\xE6\x9D\xB1";  // three bytes, one character
    struct Case {
        std::string folder;  // below drive C:
        mode_t mode;
        uid_t owner;  // 0: the user's own
        UINT codePage;
        std::string reason;
    } cases[] = {
        {"Open", 0777, 0, 0, "can be written by other users"},
        {"Theirs", 0700, 65534, 0, "belongs to another user"},
        {kanji + "/" + kanji, 0700, 0, CP_UTF8, "is 304 bytes long; at most 259 fit"},
    };
    char temp[MAX_PATH] = {};
    std::string tempFolder;
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    ASSERT_TRUE(orv::ToNativePath(std::string(temp), tempFolder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        if (c.owner && geteuid() != 0) {
            std::printf("%s: skipped, making another user's folder needs root\n", c.folder.c_str());
            continue;
        }
        orv::SetAnsiCodePage(c.codePage);
        const std::string folder = machine.DriveC(c.folder);
        std::filesystem::create_directories(folder);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        if (c.owner) {
            ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
        }
        std::string windows = "C:\\" + c.folder;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        CUserProductKey(1).SetString("AutoSaveDir", windows.c_str());
        orv::TakeMessageBoxes();
        const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(Print(handler, MakeRecord(2, Spool("refused.vane", "Report"), TRUE)), std::make_pair(1, 1));
        destroy(handler);
        std::string told;
        for (const orv::MessageBoxRecord& box : orv::TakeMessageBoxes()) told += box.text + "\n";
        orv::SetAnsiCodePage(0);
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "saved into the refused folder";
        EXPECT_NE(told.find("was saved as "), std::string::npos) << told;
        EXPECT_NE(told.find(folder + " " + c.reason), std::string::npos) << told;
        EXPECT_EQ(told.find("switched off"), std::string::npos) << told;
        const std::vector<std::string> pdfs = Pdfs();
        EXPECT_EQ(pdfs.size(), 1u) << told;
        for (const std::string& pdf : pdfs) {
            EXPECT_EQ(pdf.rfind(tempFolder, 0), 0u) << pdf << " lies outside the temporary folder";
            std::filesystem::remove(pdf);
        }
    }
}

// A file the settings name for the next PDF is not used where it could lead elsewhere or
// another user could change it: a link at the name (its target keeps its mode and bytes),
// a pipe, a folder others may write. The PDF goes to the auto-save folder, and the user is
// told why and where.
TEST_F(HandlerLibraryTelling, ANamedFileThatIsNotUsedLeavesWhatLiesThereAndIsTold) {
    const std::string notes = machine.Root() + "/notes.txt";
    orv::test::TestMachine::WriteFile(notes, "the user's own notes");
    ASSERT_EQ(chmod(notes.c_str(), 0444), 0);
    const struct {
        const char* folder;
        mode_t mode;
        std::function<void(const std::string&)> plant;
        const char* reason;
    } cases[] = {
        {"Linked", 0755, [&](const std::string& name) { ASSERT_EQ(symlink(notes.c_str(), name.c_str()), 0); },
         "is a symbolic link"},
        {"Piped", 0755, [](const std::string& name) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); }, "a pipe"},
        {"Open", 0777, [](const std::string&) {}, "can be written by other users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = machine.DriveC(c.folder), name = folder + "/named.pdf";
        std::filesystem::create_directories(folder);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        c.plant(name);
        CUserProductKey(1).SetString("OutputFile", ("C:\\" + std::string(c.folder) + "\\named.pdf").c_str());
        orv::TakeMessageBoxes();
        const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(Print(handler, MakeRecord(2, Spool(std::string(c.folder) + ".vane", "Report"), TRUE)),
                  std::make_pair(1, 1));
        destroy(handler);
        std::string told;
        for (const orv::MessageBoxRecord& box : orv::TakeMessageBoxes()) told += box.text + "\n";
        std::vector<std::string> pdfs = Pdfs();
        pdfs.erase(std::remove_if(pdfs.begin(), pdfs.end(),
                                  [](const std::string& pdf) { return pdf.find("/named.pdf") != std::string::npos; }),
                   pdfs.end());
        ASSERT_EQ(pdfs.size(), 1u) << told;
        for (const std::string& words : {"was not saved as " + name, std::string(c.reason), "It was saved as " + pdfs[0]})
            EXPECT_NE(told.find(words), std::string::npos) << words << " in " << told;
        struct stat st {};
        ASSERT_EQ(lstat(name.c_str(), &st) == 0, c.mode == 0755) << "what lay at the name is gone";
        EXPECT_EQ(stat(notes.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u) << "the link's target was made writable";
        EXPECT_EQ(orv::test::TestMachine::ReadFile(notes), "the user's own notes");
        std::filesystem::remove(pdfs[0]);
    }
}

// A document window that cannot be made (here: its frame refused as it is created) keeps the
// job for the next start and says why, as one closed without its PDF does.
TEST_F(HandlerLibraryTelling, AWindowThatCannotBeOpenedKeepsItsJobAndSaysWhy) {
    const std::string spool = SpoolBytes("unseen.vane", vt::sample::MakeSampleJob({}));
    orv::TakeMessageBoxes();
    const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
    HHOOK refuse = SetWindowsHookExW(
        WH_CBT,
        [](int code, WPARAM window, LPARAM created) -> LRESULT {
            const auto* cbt = reinterpret_cast<const CBT_CREATEWNDW*>(created);
            if (code == HCBT_CREATEWND && !(cbt->lpcs->style & WS_CHILD)) return 1;
            return CallNextHookEx(nullptr, code, window, created);
        },
        nullptr, GetCurrentThreadId());
    ASSERT_NE(refuse, nullptr);
    const auto answer = PrintIntoWindowClosedAfterAMinute(handler, spool);
    UnhookWindowsHookEx(refuse);
    destroy(handler);
    EXPECT_EQ(answer, std::make_pair(1, 1));
    std::string told;
    for (const orv::MessageBoxRecord& box : orv::TakeMessageBoxes()) told += box.text + "\n";
    EXPECT_TRUE(Exists(spool)) << told;
    EXPECT_TRUE(CTempFileList().ValueExists(spool.c_str())) << "not listed for the next start";
    EXPECT_TRUE(Pdfs().empty());
    EXPECT_NE(told.find("its document window could not be opened"), std::string::npos) << told;
    EXPECT_NE(told.find("Nothing is lost: the job is kept in " + std::string(machine.DriveC("Spool/unseen.vane"))),
              std::string::npos)
        << told;
}

// A document window closed while its PDF cannot be auto-saved (the folder takes no file; the
// job cannot be played) deletes nothing: the job stays on the list of kept jobs, and the box
// says why and where the job is kept.
TEST_F(HandlerLibraryTelling, AWindowClosedWithoutItsPdfKeepsItsJobAndSaysWhy) {
    const std::string autoSave = documents + "/Orbisk Jobs/AutoSave";
    std::filesystem::create_directories(autoSave);
    struct Case {
        const char* name;
        bool immutable;  // the auto-save folder takes no file
        Bytes bytes;
        std::string reason;
        std::string title;  // the document's, as the box names it
    } cases[] = {
        {"locked.vane", true, vt::sample::MakeSampleJob({}), "no file could be made in " + autoSave,
         "\"Sample document\""},
        {"shape.vane", false, JobWithAnUnknownShape(), "record at offset", "\"Test document\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.immutable && !orv::test::TestMachine::SetImmutable(autoSave, true)) {
            std::printf("%s: skipped, the auto-save folder cannot be made immutable here\n", c.name);
            continue;
        }
        const std::string spool = SpoolBytes(c.name, c.bytes);
        orv::TakeMessageBoxes();
        const DWORD handler = create(kPrinter, nullptr, 0, nullptr, nullptr);
        const auto answer = PrintIntoWindowClosedAfterAMinute(handler, spool);
        destroy(handler);
        if (c.immutable) orv::test::TestMachine::SetImmutable(autoSave, false);
        EXPECT_EQ(answer, std::make_pair(1, 1));
        std::string told;
        for (const orv::MessageBoxRecord& box : orv::TakeMessageBoxes()) told += box.text + "\n";
        EXPECT_TRUE(Exists(spool)) << told;
        EXPECT_TRUE(CTempFileList().ValueExists(spool.c_str())) << "not listed for the next start";
        EXPECT_TRUE(Pdfs().empty());
        EXPECT_NE(told.find(c.title + ", printed on " + std::string(kPrinter) + ", could not be saved as a PDF file: "),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find(c.reason), std::string::npos) << told;
        EXPECT_NE(told.find("Nothing is lost: the job is kept in " + std::string(machine.DriveC("Spool/")) + c.name),
                  std::string::npos)
            << told;
    }
}
