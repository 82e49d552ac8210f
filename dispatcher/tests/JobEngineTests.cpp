// The job engine and the start-up housekeeping inside one process: records handed to the
// engine as the window would, the test handler loaded as the product's handler.
#include <fcntl.h>
#include <sys/stat.h>
#include <win/resources.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "DispatcherApp.h"
#include "DispatcherClient.h"
#include "DispatcherTest.h"
#include "ErrorReport.h"
#include "Housekeeping.h"
#include "PathFunctions.h"
#include "Installation.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "ProductSettings.h"
#include "RegistryKey.h"
#include "SettingsWatcher.h"
#include "ShellFolders.h"
#include "ShellLink.h"
#include "Identity.h"
#include "SystemUtil.h"
#include "VtBuilder.h"
#include <objbase.h>
#include <shlobj.h>
#include "StringUtil.h"
#include <win/userpath.h>

namespace orv::test {
namespace {

// The texts of the boxes shown while it lives, each answered OK.
class BoxTexts : public std::vector<std::string> {
public:
    BoxTexts() {
        orv::SetMessageBoxScript([this](const orv::MessageBoxRecord& box) {
            push_back(box.text);
            return IDOK;
        });
    }
    ~BoxTexts() { orv::SetMessageBoxScript({}); }
    BoxTexts(const BoxTexts&) = delete;
    BoxTexts& operator=(const BoxTexts&) = delete;
};

class JobEngineTest : public DispatcherTest {
protected:
    LRESULT Start(DWORD id, const char* document, const char* printer = "Test PDF") {
        VtStartDoc record;
        record.SetJobId(id);
        record.SetKind(1);
        record.SetDocName(document);
        record.SetPrinterName(printer);
        record.SetHandlerName(Identity().handlerFile);
        return app.HandleJobMessage(DISPATCHER_START_DOC, record.Data(), record.GetSize());
    }
    LRESULT End(DWORD id, std::string* path = nullptr) {
        VtEndDoc record;
        record.SetJobId(id);
        record.SetEndFlag(1);
        record.SetDeleteFlag(1);
        const std::string file = NewJobFile("x");
        if (path) *path = file;
        record.SetPath(file.c_str());
        return app.HandleJobMessage(DISPATCHER_END_DOC, record.Data(), record.GetSize());
    }
    // "name job" of every job export call, in order.
    std::vector<std::string> DocCalls() const {
        std::vector<std::string> out;
        for (const auto& line : HandlerCalls())
            if (line.rfind("On", 0) == 0 && line.find("Startup") == std::string::npos)
                out.push_back(line.substr(0, line.find(' ')) + " " + Field(line, "doc"));
        return out;
    }

    CDispatcherApp app;
};

TEST_F(JobEngineTest, ReadyJobsEndInOrderInOnePass) {
    for (DWORD id : {1u, 2u, 3u}) ASSERT_EQ(Start(id, ("keep " + std::to_string(id)).c_str()), 1);
    EXPECT_EQ(app.PendingCount(), 3u);
    for (DWORD id : {3u, 1u, 2u}) EXPECT_EQ(End(id), 1);
    EXPECT_EQ(app.ReadyCount(), 3u);
    app.ProcessReadyJobs();
    EXPECT_EQ(app.ReadyCount(), 0u);
    auto calls = DocCalls();
    std::vector<std::string> ends(calls.end() - 3, calls.end());
    EXPECT_EQ(ends, (std::vector<std::string>{"OnEndDocA keep 3", "OnEndDocA keep 1", "OnEndDocA keep 2"}));
    // Jobs of one printer share one handler.
    EXPECT_EQ(CallsOf(HandlerCalls(), "CreateHandlerA").size(), 1u);
}

// From its acceptance until its file is gone, a job is on the user's list of old jobs: a
// dispatcher that ends in between leaves it to the next start.
TEST_F(JobEngineTest, AnAcceptedJobIsListedUntilItsFileIsConsumed) {
    std::string kept, consumed;
    ASSERT_EQ(Start(1, "keep a"), 1);
    ASSERT_EQ(Start(2, "b"), 1);
    ASSERT_EQ(End(1, &kept), 1);
    ASSERT_EQ(End(2, &consumed), 1);
    {
        CTempFileList list;
        for (const std::string& path : {kept, consumed})
            EXPECT_EQ(list.GetDword(path.c_str(), 0) & (TEMPFILE_DELETE | TEMPFILE_READ_WRITE),
                      TEMPFILE_DELETE | TEMPFILE_READ_WRITE)
                << path;
    }
    ASSERT_TRUE(DeleteFileA(consumed.c_str()));  // as a handler does with a converted job
    app.ProcessReadyJobs();
    ASSERT_EQ(CallsOf(HandlerCalls(), "OnEndDocA").size(), 2u);
    CTempFileList list;
    EXPECT_TRUE(list.ValueExists(kept.c_str())) << "the handler kept its file";
    EXPECT_FALSE(list.ValueExists(consumed.c_str()));
}

TEST_F(JobEngineTest, ABusyJobGoesToTheTail) {
    ASSERT_EQ(Start(1, "busy1 a"), 1);
    ASSERT_EQ(Start(2, "keep b"), 1);
    ASSERT_EQ(Start(3, "keep c"), 1);
    for (DWORD id : {1u, 2u, 3u}) End(id);
    app.ProcessReadyJobs();
    EXPECT_EQ(app.ReadyCount(), 3u);
    app.ProcessReadyJobs();
    EXPECT_EQ(app.ReadyCount(), 0u);
    auto calls = DocCalls();
    std::vector<std::string> ends(calls.end() - 4, calls.end());
    EXPECT_EQ(ends, (std::vector<std::string>{"OnEndDocA busy1 a", "OnEndDocA keep b", "OnEndDocA keep c",
                                              "OnEndDocA busy1 a"}));
}

TEST_F(JobEngineTest, ARestartRunsTheJobOnAFreshHandlerOnce) {
    ASSERT_EQ(Start(1, "restart"), 1);
    End(1);
    app.ProcessReadyJobs();
    std::vector<std::string> calls;
    for (const auto& line : HandlerCalls()) calls.push_back(line.substr(0, line.find(' ')));
    std::vector<std::string> tail(calls.end() - 8, calls.end());
    // The first handler goes (may-delete), a fresh one starts the job again and ends it.
    EXPECT_EQ(tail, (std::vector<std::string>{"OnEndDocA", "DeleteHandler", "PreUnload", "CreateHandlerA",
                                              "OnStartDocA", "OnEndDocA", "DeleteHandler", "PreUnload"}))
        << ::testing::PrintToString(calls);
    auto ends = CallsOf(HandlerCalls(), "OnEndDocA");
    ASSERT_EQ(ends.size(), 2u);
    // The handler's word from the first call comes back on the next.
    EXPECT_EQ(Field(ends[1], "word"), "1");
    EXPECT_EQ(CallsOf(HandlerCalls(), "CreateHandlerA").size(), 2u);
}

TEST_F(JobEngineTest, RefusedStartsLeaveNothing) {
    EXPECT_EQ(Start(1, "refuse"), 0);
    EXPECT_EQ(app.PendingCount(), 0u);
    // Abort and end of unknown jobs are answered 1.
    unsigned char id[4] = {9, 0, 0, 0};
    EXPECT_EQ(app.HandleJobMessage(DISPATCHER_ABORT_DOC, id, 4), 1);
    EXPECT_EQ(End(9), 1);
    EXPECT_EQ(app.HandleJobMessage(DISPATCHER_ABORT_DOC, id, 3), 0);
    EXPECT_EQ(app.HandleJobMessage(4, id, 4), 0);
}

// A job whose end finds no handler (its library made none) is neither converted nor lost
// in silence: its file stays on the list for the next offer, and the user is told why.
TEST_F(JobEngineTest, AJobNoHandlerCanEndIsKeptAndTheUserTold) {
    BoxTexts boxes;
    std::string file;
    ASSERT_EQ(Start(1, "Quarterly report", "once A"), 1);
    ASSERT_EQ(End(1, &file), 1);
    app.ProcessReadyJobs();
    EXPECT_EQ(app.ReadyCount(), 0u);
    EXPECT_TRUE(CallsOf(HandlerCalls(), "OnEndDocA").empty());
    EXPECT_TRUE(FileExists(file.c_str(), FALSE));
    EXPECT_TRUE(CTempFileList().ValueExists(file.c_str())) << "the job stays on the list for the next offer";
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    std::string shown;  // the job's file as the user finds it
    ASSERT_TRUE(orv::ToPathForUser(file, shown));
    for (const std::string& words : {std::string("Quarterly report"), std::string("not converted"), shown})
        EXPECT_NE(boxes[0].find(words), std::string::npos) << words << " missing in: " << boxes[0];
}

// A job file whose full path takes more bytes than a job record holds (under UTF-8 a CJK
// path of fewer than MAX_PATH characters) is not handed on cut, which would name another
// file (here one that exists): the user is told which and why.
TEST_F(JobEngineTest, AJobFileTooLongForItsRecordIsToldNeverCut) {
    orv::SetAnsiCodePage(CP_UTF8);
    std::string kanji;
    for (int i = 0; i < 50; ++i) kanji += "\xE6\x9D\xB1";  // three bytes, one character
    // C:\, the folder and the name: 309 bytes; cut at 259, the first 35 characters of the name.
    const std::string folder = machine.DriveC(kanji);
    std::filesystem::create_directories(folder);
    orv::test::TestMachine::WriteFile(folder + "/" + kanji + ".vane", "the job");
    orv::test::TestMachine::WriteFile(folder + "/" + kanji.substr(0, 105), "another file");
    BoxTexts boxes;
    const int started = app.AddJobsForFiles({"C:\\" + kanji + "\\" + kanji + ".vane"}, {}, "Test PDF");
    orv::SetAnsiCodePage(0);
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(DocCalls().empty()) << ::testing::PrintToString(DocCalls());
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    for (const std::string& words : {kanji + ".vane", std::string("was not taken: its path is 309 bytes long")})
        EXPECT_NE(boxes[0].find(words), std::string::npos) << words << " missing in: " << boxes[0];
}

TEST_F(JobEngineTest, AnotherPrinterGetsItsOwnHandler) {
    ASSERT_EQ(Start(1, "a", "Printer A"), 1);
    ASSERT_EQ(Start(2, "b", "Printer B"), 1);
    EXPECT_EQ(app.HandlerCount(), 2u);
    app.DeleteHandlerById(1);
    EXPECT_EQ(app.HandlerCount(), 1u);
    EXPECT_EQ(CallsOf(HandlerCalls(), "DeleteHandler 1").size(), 1u);
}

// The job record as laid out for the handler, read back byte by byte.
TEST(VtJobTest, RecordFieldsLieAtTheirOffsets) {
    CJob job;
    job.jobId = 0x01020304;
    job.kind = 1;
    job.buildNumber = 512;
    job.showDlg = 0x21;
    job.endFlag = 1;
    job.deleteFlag = 1;
    job.handlerWord = 7;
    job.documentName = std::string(300, 'd');  // longer than its field: cut
    job.printerName = "P";
    job.spoolFile = "C:\\t\\~ORA.tmp";
    job.pdfAction = 3;
    job.exec = "e";
    std::vector<BYTE> r = job.MakeVtJob();
    ASSERT_EQ(r.size(), 1066u);
    auto u32 = [&](size_t at) { return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | DWORD(r[at + 3]) << 24; };
    EXPECT_EQ(u32(0), 1u);
    EXPECT_EQ(u32(4), 0x01020304u);
    EXPECT_EQ(r[8] | r[9] << 8, 1);
    EXPECT_EQ(r[10] | r[11] << 8, 512);
    EXPECT_EQ(u32(12), 0x21u);
    EXPECT_EQ(u32(16), 1u);
    EXPECT_EQ(u32(20), 1u);
    EXPECT_EQ(u32(24), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[28])), std::string(255, 'd'));
    EXPECT_STREQ(reinterpret_cast<char*>(&r[284]), "P");
    EXPECT_STREQ(reinterpret_cast<char*>(&r[544]), "C:\\t\\~ORA.tmp");
    EXPECT_EQ(r[804] | r[805] << 8, 3);
    EXPECT_STREQ(reinterpret_cast<char*>(&r[806]), "e");
    r[12] = 2;
    r[24] = 9;
    r[4] = 0;
    job.ReadBack(r);
    EXPECT_EQ(job.showDlg, 2u);
    EXPECT_EQ(job.handlerWord, 9u);
    EXPECT_EQ(job.jobId, 0x01020304u);
}

// A job-start record laid out by hand: head, then four packed strings.
TEST(VtJobTest, StartRecordsAreReadWithinTheirBounds) {
    std::string r = {2, 0, 0, 2, 5, 0, 0, 0, 1, 0, 0x34, 0x12, 1, 0, 0, 0, 1, 0};
    r += std::string("doc\0printer\0orvui2a.dll\0", 24);
    r.push_back('\0');
    CJob job;
    ASSERT_EQ(CJob::ParseStartDoc(reinterpret_cast<const BYTE*>(r.data()), static_cast<DWORD>(r.size()), job),
              JobRecordError::kNone);
    EXPECT_EQ(job.jobId, 5u);
    EXPECT_EQ(job.buildNumber, 0x1234);
    EXPECT_EQ(job.documentName, "doc");
    EXPECT_EQ(job.printerName, "printer");
    EXPECT_EQ(job.handlerLibrary, "orvui2a.dll");
    EXPECT_EQ(job.exec, "");
    // The last string without its NUL, a document name of 256 characters, a short head.
    CJob other;
    EXPECT_EQ(CJob::ParseStartDoc(reinterpret_cast<const BYTE*>(r.data()), static_cast<DWORD>(r.size() - 1), other),
              JobRecordError::kStrings);
    std::string longName = r.substr(0, 18) + std::string(256, 'x') + std::string(4, '\0');
    EXPECT_EQ(CJob::ParseStartDoc(reinterpret_cast<const BYTE*>(longName.data()), static_cast<DWORD>(longName.size()),
                                  other),
              JobRecordError::kStrings);
    EXPECT_EQ(CJob::ParseStartDoc(reinterpret_cast<const BYTE*>(r.data()), 10, other), JobRecordError::kTooShort);
    std::string v1 = r;
    v1[0] = 1;
    EXPECT_EQ(CJob::ParseStartDoc(reinterpret_cast<const BYTE*>(v1.data()), static_cast<DWORD>(v1.size()), other),
              JobRecordError::kVersion);
}

TEST_F(JobEngineTest, OnlyJobFilesOfThisUserMayBeDeleted) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string folder = temp;
    struct Case {
        std::string path;
        bool deletable;
    } cases[] = {
        {folder + "~ORA1B2.tmp", true},
        {folder + "~orv12.tmp", true},
        {folder + "report.tmp", false},
        {folder + "sub\\~OR12.tmp", false},
        {folder + "..\\~OR12.tmp", false},
        {"C:\\Windows\\~OR12.tmp", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDeletableSpoolPath(c.path), c.deletable) << c.path;
}

// A job-wait thread removes the fonts a handler added for printing and deletes their files;
// with job id 0 it does not wait for the printer.
TEST_F(JobEngineTest, AJobWaitThreadRemovesTheFontsItWasGiven) {
    const char* font = "C:\\Temp\\~emb7.ttf";
    const char* data = "C:\\Temp\\~emb7.dat";
    std::string nativeFont, nativeData;
    ASSERT_TRUE(orv::ToNativePath(font, nativeFont));
    ASSERT_TRUE(orv::ToNativePath(data, nativeData));
    TestMachine::WriteFile(nativeFont,
                           TestMachine::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    TestMachine::WriteFile(nativeData, "font data");
    ASSERT_GT(AddFontResourceA(font), 0);
    // The list as the spool-file reader lays it out: a count, then per font its id and
    // four texts (former name, unique name, resource file, data file).
    std::string block("\x01\0\0\0\x07\0\0\0", 8);
    for (const char* text : {"Courier", "EMB00007", font, data}) block.append(text, std::strlen(text) + 1);
    HGLOBAL list = GlobalAlloc(GMEM_MOVEABLE, block.size());
    ASSERT_NE(list, nullptr);
    std::memcpy(GlobalLock(list), block.data(), block.size());
    GlobalUnlock(list);
    DWORD_PTR items[] = {reinterpret_cast<DWORD_PTR>(list)};
    CPrinterJobWaitThread thread("No Printer", 0, items, 1);
    EXPECT_EQ(thread.Run(), 0);
    EXPECT_FALSE(RemoveFontResourceA(font));  // already removed
    EXPECT_FALSE(std::filesystem::exists(nativeFont));
    EXPECT_FALSE(std::filesystem::exists(nativeData));
}

// The watcher sleeps until "PublishSettings" changes: a printer marked there is taken (a
// printer that cannot be opened ends the pass with its mark cleared), and a stop request
// ends the wait.
TEST_F(JobEngineTest, TheSettingsWatcherTakesMarksUntilStopped) {
    CUserSettingsWatcher watcher;
    ASSERT_TRUE(watcher.Start(FALSE, THREAD_PRIORITY_BELOW_NORMAL));
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, "%s\\PublishSettings", ORV_PRODUCT_KEY_PATH));
    for (const char* printer : {"No Printer", "No Printer 2"}) {
        DWORD value = 1;
        for (int i = 0; i < 1000 && value; ++i) {
            // Marked again now and then: a change made before the watcher asked to be told
            // is not told.
            if (i % 50 == 0) key.SetDword(printer, 1 + i / 50);
            Sleep(10);
            key.RefreshInfo();
            value = key.GetDword(printer, 7);
        }
        EXPECT_EQ(value, 0u) << printer;
    }
    watcher.Stop();
    EXPECT_FALSE(watcher.IsRunning());
}

class HousekeepingTest : public DispatcherTest {
protected:
    std::string Native(const std::string& windows) {
        std::string native;
        EXPECT_TRUE(orv::ToNativePath(windows, native));
        return native;
    }
};

TEST_F(HousekeepingTest, PendingDeletesAndRenamesAreCarriedOut) {
    namespace fs = std::filesystem;
    TestMachine::WriteFile(Native("C:\\old\\tree\\a.txt"), "a");
    TestMachine::WriteFile(Native("C:\\full\\b.txt"), "b");
    TestMachine::WriteFile(Native("C:\\gone.txt"), "c");
    TestMachine::WriteFile(Native("C:\\new.dll"), "new");
    TestMachine::WriteFile(Native("C:\\target.dll"), "old");
    {
        CRegistryKey deletes, renames;
        ASSERT_TRUE(deletes.Create(HKEY_LOCAL_MACHINE, "%s\\Delete", ORV_PRODUCT_KEY_PATH));
        deletes.SetString("Dir1", "C:\\old\\");
        deletes.SetString("IfEmptyDir2", "C:\\full");
        deletes.SetString("File3", "C:\\gone.txt");
        ASSERT_TRUE(renames.Create(HKEY_LOCAL_MACHINE, "%s\\Rename", ORV_PRODUCT_KEY_PATH));
        renames.SetString("C:\\new.dll", "C:\\target.dll");
        renames.SetString("C:\\missing.dll", "C:\\other.dll");
    }
    DoPendingFileOperations();
    EXPECT_FALSE(fs::exists(Native("C:\\old")));
    EXPECT_TRUE(fs::exists(Native("C:\\full\\b.txt")));  // not empty: kept, value dropped
    EXPECT_FALSE(fs::exists(Native("C:\\gone.txt")));
    EXPECT_EQ(TestMachine::ReadFile(Native("C:\\target.dll")), "new");
    EXPECT_FALSE(fs::exists(Native("C:\\new.dll")));
    EXPECT_FALSE(CRegistryKey::Exists(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH "\\Delete"));
    EXPECT_FALSE(CRegistryKey::Exists(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH "\\Rename"));
}

// A one-page job as the driver lays it out, whole or cut off before its trailer: the head,
// the page, then the trailer's table of contents and its end pointing at the table.
std::string HandLaidJob(bool whole) {
    auto record = [](char opcode, const std::string& payload) {
        return std::string(1, opcode) + char(payload.size()) + payload;
    };
    std::string job = "VANE" + record(1, std::string("\x0c\0\0\xc0\0\x02", 6)) + record(2, "") + record(5, "") +
                      record(6, "") + record(3, "") + record(0, "");
    const size_t toc = job.size();
    job += record(21, std::string(52, '\0'));
    if (whole) job += record(38, std::string{char(toc), char(toc >> 8), char(toc >> 16), char(toc >> 24)});
    return job;
}

// What killed processes left in the temporary folder goes: a file its writer held from its
// making (a cut job, a dispatcher's empty file or scratch file) at once once no process
// holds it, any other once it lay an hour or is dated ahead of the clock (set back since).
// A file that a list names, that someone holds open, that was written lately or that is no
// job stays; a whole job is never deleted but put on the list of kept jobs.
TEST_F(HousekeepingTest, AbandonedSpoolFilesGo) {
    enum Writer { kNone, kKilled, kLive };
    struct Case {
        const char* what;
        std::string bytes;
        int hoursAgo;  // when it was last written; below 0 ahead of the clock
        bool listed, open;
        Writer writer;
        bool removed, listedAfter;
    } cases[] = {
        {"abandoned job", "VANE\x01\x02", 2, false, false, kNone, true, false},
        {"empty job file", "", 2, false, false, kNone, true, false},
        {"kept job", "VANE", 2, true, false, kNone, false, true},
        {"job still written", "VANE", 2, false, true, kNone, false, false},
        {"job on its way", "VANE", 0, false, false, kNone, false, false},
        {"another file", "not a job", 2, false, false, kNone, false, false},
        {"whole job nobody took", HandLaidJob(true), 2, false, false, kNone, false, true},
        {"whole job dated ahead of the clock", HandLaidJob(true), -2, false, false, kNone, false, true},
        {"cut job dated ahead of the clock", HandLaidJob(false), -2, false, false, kNone, true, false},
        {"job cut by a killed program", HandLaidJob(false), 0, false, false, kKilled, true, false},
        {"empty file of a killed dispatcher", "", 0, false, false, kKilled, true, false},
        {"scratch file of a killed dispatcher", "1 0 obj", 0, false, false, kKilled, true, false},
        {"whole job of a program killed before the hand-over", HandLaidJob(true), 0, false, false, kKilled, false,
         true},
        {"job a live program writes", HandLaidJob(false), 2, false, false, kLive, false, false},
    };
    std::vector<std::string> paths;
    std::vector<HANDLE> held;
    for (const Case& c : cases) {
        std::string path;
        if (c.writer == kNone) {
            path = NewJobFile(c.bytes);
        } else {
            char made[MAX_PATH] = {};
            HANDLE hold = INVALID_HANDLE_VALUE;
            ASSERT_GT(CreateTemporaryFile(made, &hold), 0) << c.what;
            path = made;
            TestMachine::WriteFile(Native(path), c.bytes);
            if (c.writer == kLive) held.push_back(hold);
            else CloseHandle(hold);  // its holder is gone, its record stays
        }
        paths.push_back(path);
        if (c.hoursAgo != 0) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - c.hoursAgo * 3600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, Native(path).c_str(), times, 0), 0);
        }
        if (c.listed) CTempFileList().Add(path.c_str(), 0, TRUE, TRUE);
        if (c.open)
            held.push_back(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    }
    EXPECT_EQ(RemoveAbandonedSpoolFiles(), 6);
    CTempFileList list;
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(FileExists(paths[i].c_str(), FALSE), !cases[i].removed) << cases[i].what;
        EXPECT_EQ(list.ValueExists(paths[i].c_str()), cases[i].listedAfter) << cases[i].what;
    }
    for (HANDLE h : held) CloseHandle(h);
}

// After the list of kept jobs was lost with the registry, the print jobs it named are
// listed again; an empty file, one someone holds, one listed already or no job is not.
TEST_F(HousekeepingTest, JobFilesAreListedAgainAfterTheListWasLost) {
    struct Case {
        const char* what;
        std::string bytes;
        bool listed, open, relisted;
    } cases[] = {
        {"kept job", "VANE\x01\x02", false, false, true},
        {"empty file", "", false, false, false},
        {"job still written", "VANE", false, true, false},
        {"listed already", "VANE", true, false, false},
        {"another file", "not a job", false, false, false},
    };
    std::vector<std::string> paths;
    std::vector<HANDLE> held;
    for (const Case& c : cases) {
        paths.push_back(NewJobFile(c.bytes));
        if (c.listed) CTempFileList().Add(paths.back().c_str(), 7, FALSE, FALSE);
        if (c.open)
            held.push_back(
                CreateFileA(paths.back().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    }
    EXPECT_EQ(ListJobFilesAgain(), 1);
    CTempFileList list;
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(list.ValueExists(paths[i].c_str()), cases[i].relisted || cases[i].listed) << cases[i].what;
        EXPECT_TRUE(FileExists(paths[i].c_str(), FALSE)) << cases[i].what;
    }
    EXPECT_EQ(list.GetDword(paths[3].c_str(), 0), 7u) << "a listed entry stays as it was";
    for (HANDLE h : held) CloseHandle(h);
}

TEST_F(HousekeepingTest, OldJobsComeInPrintOrderOrWaitForALaterStart) {
    std::string first = NewJobFile("1"), second = NewJobFile("2"), third = NewJobFile("3");
    auto fill = [&] {
        CTempFileList list;
        list.Add(third.c_str(), 3, FALSE, FALSE);
        list.Add(second.c_str(), 2, TRUE, TRUE);  // flags above the order number do not sort
        list.Add(first.c_str(), 1, FALSE, TRUE);
    };
    fill();
    SetSilentMode(TRUE);  // the question is answered yes
    std::vector<OldJob> jobs = RecoverOldJobs();
    SetSilentMode(FALSE);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].path, first);
    EXPECT_EQ(jobs[1].path, second);
    EXPECT_EQ(jobs[2].path, third);
    EXPECT_TRUE(FileExists(first.c_str(), FALSE));
    {
        // The job files the list owns stay listed until their handler is done with them; a
        // file read by name is not the list's.
        CTempFileList list;
        EXPECT_TRUE(list.ValueExists(first.c_str()));
        EXPECT_TRUE(list.ValueExists(second.c_str()));
        EXPECT_FALSE(list.ValueExists(third.c_str()));
    }

    // No is "not now": nothing is deleted, and a later start offers every job again.
    fill();
    orv::SetMessageBoxScript([](const orv::MessageBoxRecord&) { return IDNO; });
    EXPECT_TRUE(RecoverOldJobs().empty());
    orv::SetMessageBoxScript({});
    for (const std::string& path : {first, second, third}) EXPECT_TRUE(FileExists(path.c_str(), FALSE)) << path;
    EXPECT_TRUE(HasOldJobs());
    SetSilentMode(TRUE);
    EXPECT_EQ(RecoverOldJobs().size(), 3u) << "the jobs kept by No are offered by the next start";
    SetSilentMode(FALSE);
}

// The offer names the kept jobs by their documents' titles, each once, ten at most and then
// how many more; a job file that cannot be read adds no title and no message of its own.
TEST_F(HousekeepingTest, TheOfferOfKeptJobsNamesTheirDocuments) {
    ASSERT_NE(InitProductIdentity(nullptr), nullptr);  // the offer's texts are resource strings
    auto job = [&](const std::string& title) {
        vt::test::VtBuilder b;
        b.docName = title;
        b.StartDoc();
        b.StartPage();
        b.EndPage();
        b.EndDoc();
        const std::vector<BYTE> bytes = b.Finish();
        return NewJobFile(std::string(bytes.begin(), bytes.end()));
    };
    struct Case {
        std::vector<std::string> titles;
        std::string named;
    } cases[] = {
        {{"Minutes", "", "Minutes", "Report"}, ": \"Minutes\", \"Report\"."},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
         ": \"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\", \"10\" and 2 more."},
        {{""}, "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<std::string> paths;
        CTempFileList list;
        for (size_t i = 0; i < c.titles.size(); ++i) {
            paths.push_back(c.titles[i].empty() ? NewJobFile("unreadable") : job(c.titles[i]));
            list.Add(paths.back().c_str(), DWORD(i + 1), FALSE, FALSE);
        }
        static std::vector<std::string> said;
        said.clear();
        orv::SetMessageBoxScript([](const orv::MessageBoxRecord& box) {
            said.push_back(box.text);
            return IDNO;
        });
        EXPECT_TRUE(RecoverOldJobs().empty());
        orv::SetMessageBoxScript({});
        ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
        EXPECT_NE(said[0].find("left over from an earlier session" + c.named), std::string::npos) << said[0];
        for (const std::string& path : paths) {
            list.Remove(path.c_str(), FALSE);
            DeleteFileA(path.c_str());
        }
    }
}

// A print server is a machine of its own: its driver share holds its build, and the client
// reaches the share as \\srv\print$. A server of another build is told of, and the
// network reinstall from its share is scheduled.
TEST_F(HousekeepingTest, APrintServerOfAnotherBuildSchedulesTheReinstallFromItsShare) {
    namespace fs = std::filesystem;
    InstallProductPrinter();
    const fs::path serverRoot = machine.Root() + "-server";
    struct Removed {
        fs::path root;
        ~Removed() {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    } removed{serverRoot};
    const fs::path drivers = serverRoot / "drive_c/Windows/System32/spool/drivers";
    const fs::path share = drivers / "w32x86/3";
    const std::string dispatcher = TestMachine::ReadFile(ORV_DISPATCHER);
    TestMachine::WriteFile((share / "orvdis2a").string(), dispatcher);
    TestMachine::WriteFile((share / "orvinst2").string(), "the server's setup");
    TestMachine::WriteFile((share / "orvr232.so").string(), TestMachine::ReadFile(ORV_RESOURCE_LIBRARY_FILE));
    TestMachine::WriteFile((drivers / "printers.ini").string(),
                           std::string("[Vantrel Orbisk]\nPort=ORV2:\nShare=ORBISK\nDriver=") + Identity().driverName + "\n");
    fs::create_directories(machine.Root() + "/unc/srv");
    fs::create_directory_symlink(drivers, machine.Root() + "/unc/srv/print$");
    ASSERT_TRUE(AddPrinterConnectionA(const_cast<LPSTR>("\\\\srv\\Vantrel Orbisk"))) << GetLastError();

    BoxTexts boxes;
    std::string command;
    EXPECT_TRUE(CheckServerVersion(command)) << "the server holds this program's build";
    EXPECT_TRUE(command.empty());
    EXPECT_TRUE(boxes.empty());

    // The server's dispatcher carries version 2.1 in its version section.
    std::string newer = dispatcher;
    size_t at = newer.find(ORV_VERSION_MAGIC);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(newer.find(ORV_VERSION_MAGIC, at + 1), std::string::npos);
    newer.replace(at + offsetof(OrvVersionSection, productVersion), 4, std::string("2.1\0", 4));
    TestMachine::WriteFile((share / "orvdis2a").string(), newer);
    EXPECT_FALSE(CheckServerVersion(command)) << "the start-up ends for the reinstall";
    EXPECT_EQ(command, "\\\\srv\\print$\\w32x86\\3\\orvinst2.exe /quiet=5 /netreinstall=\\\\srv\\print$\\w32x86\\3");
    ASSERT_EQ(boxes.size(), 1u);
    for (const char* part : {"srv", "2.0", "2.1"})
        EXPECT_NE(boxes[0].find(part), std::string::npos) << part << " in " << boxes[0];

    // A share without its setup cannot be installed from: the start-up goes on.
    fs::remove(share / "orvinst2");
    command.clear();
    EXPECT_TRUE(CheckServerVersion(command));
    EXPECT_TRUE(command.empty());
}

// The user's settings are installed once from the machine's settings file, again when the
// file changes; settings of printers that are gone are removed.
TEST_F(HousekeepingTest, MigrationInstallsTheUsersSettingsOnce) {
    InstallProductPrinter();
    char ini[MAX_PATH] = {};
    ASSERT_TRUE(GetDriverDir(ORV_SETTINGS_INI, ini));
    TestMachine::WriteFile(Native(ini), "[Settings]\r\n");
    {
        CRegistryKey stale;
        ASSERT_TRUE(stale.Create(HKEY_CURRENT_USER, "%s\\Voridevoda\\Gone Printer", ORV_PRODUCT_KEY_PATH));
        stale.SetDword("Installed", 1);
    }
    Recalc(false, true);
    CRegistryKey user, printer;
    ASSERT_TRUE(user.OpenRead(HKEY_CURRENT_USER, "%s", ORV_PRODUCT_KEY_PATH));
    EXPECT_EQ(user.GetDword("Installed", 0), 1u);
    EXPECT_EQ(user.GetDword("Version", 0), 512u);
    EXPECT_EQ(user.GetDword("CheckServer", 0), 1u);
    char key[MAX_PATH];
    ASSERT_TRUE(GetPrinterKeyPath(Identity().printerName, key));
    ASSERT_TRUE(printer.OpenRead(HKEY_CURRENT_USER, "%s", key));
    EXPECT_EQ(printer.GetDword("Installed", 0), 1u);
    EXPECT_FALSE(CRegistryKey::Exists(HKEY_CURRENT_USER, ORV_PRODUCT_KEY_PATH "\\Voridevoda\\Gone Printer"));

    auto digest = [&] {
        CRegistryKey hashes;
        BYTE value[16] = {};
        EXPECT_TRUE(hashes.OpenRead(HKEY_CURRENT_USER, "%s\\IniHash", ORV_PRODUCT_KEY_PATH));
        EXPECT_TRUE(hashes.ReadBinary(LowerText(ini).c_str(), value, 16));
        return std::string(reinterpret_cast<char*>(value), 16);
    };
    std::string first = digest();
    // A changed settings file takes the marks away, and the same pass installs again.
    TestMachine::WriteFile(Native(ini), "[Settings]\r\n; changed\r\n");
    {
        CRegistryKey marks;
        ASSERT_TRUE(marks.OpenWrite(HKEY_CURRENT_USER, "%s", ORV_PRODUCT_KEY_PATH));
        marks.DeleteValue("CheckServer");
    }
    Recalc(false, true);
    CRegistryKey again;
    ASSERT_TRUE(again.OpenRead(HKEY_CURRENT_USER, "%s", ORV_PRODUCT_KEY_PATH));
    EXPECT_EQ(again.GetDword("Installed", 0), 1u);
    EXPECT_EQ(again.GetDword("CheckServer", 0), 1u);
    EXPECT_NE(digest(), first);
}

// What a shortcut file says: its target, arguments and icon.
struct LinkFields {
    std::string target, arguments, icon;
    int iconIndex = -1;
};

bool ReadLink(const std::string& path, LinkFields& out) {
    IShellLinkA* link = nullptr;
    IPersistFile* file = nullptr;
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                         reinterpret_cast<void**>(&link))) &&
              SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
              SUCCEEDED(file->Load(orv::AnsiToWide(path).c_str(), STGM_READ));
    char target[MAX_PATH] = {}, arguments[MAX_PATH] = {}, icon[MAX_PATH] = {};
    ok = ok && SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0)) &&
         SUCCEEDED(link->GetArguments(arguments, MAX_PATH)) &&
         SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &out.iconIndex));
    out = {target, arguments, icon, out.iconIndex};
    if (file) file->Release();
    if (link) link->Release();
    return ok;
}

// The user's Start-menu group and the printer's SendTo shortcut are made with the user's
// settings; shortcuts the group held before go, and with the product's last printer the
// SendTo shortcut goes again.
TEST_F(HousekeepingTest, MigrationMakesTheUsersShortcuts) {
    ASSERT_NE(InitProductIdentity(nullptr), nullptr);  // the shortcuts' names are resource strings
    InstallProductPrinter();
    char folder[MAX_PATH];
    for (int id : {CSIDL_SENDTO, CSIDL_PROGRAMS})
        ASSERT_EQ(SHGetFolderPathA(nullptr, id | CSIDL_FLAG_CREATE, nullptr, 0, folder), S_OK);
    orv::PublishShellFolders();
    char group[MAX_PATH] = {}, sendTo[MAX_PATH] = {}, dispatcher[MAX_PATH] = {};
    ASSERT_TRUE(GetUserProgramGroupDir(group));
    ASSERT_GT(GetShellFolder(HKEY_CURRENT_USER, "SendTo", sendTo), 0);
    ASSERT_TRUE(GetDriverDir(Identity().dispatcherFile, dispatcher));
    const std::string groupDir = Native(group);
    TestMachine::WriteFile(groupDir + "/Old Version.lnk", "stale");

    Recalc(false, true);
    const std::string title = Identity().appTitle;
    LinkFields restart, explore, readMe;
    ASSERT_TRUE(ReadLink(std::string(group) + "\\" + Identity().dispatcherTitle + ".lnk", restart));
    EXPECT_EQ(restart.target, dispatcher);
    EXPECT_EQ(restart.arguments, "/restart /verbose");
    EXPECT_EQ(restart.iconIndex, 1);
    ASSERT_TRUE(ReadLink(std::string(group) + "\\Program Group.lnk", explore));
    EXPECT_EQ(explore.arguments, "/explore=1");
    ASSERT_TRUE(ReadLink(std::string(group) + "\\" + title + " Read Me.lnk", readMe));
    EXPECT_NE(readMe.target.find("orvread2.txt"), std::string::npos) << readMe.target;
    EXPECT_TRUE(std::filesystem::exists(groupDir + "/" + title + " Help.lnk"));
    EXPECT_EQ(std::filesystem::exists(groupDir + "/Uninstall " + title + ".lnk"), IsUserAdmin() == 1);
    EXPECT_FALSE(std::filesystem::exists(groupDir + "/Old Version.lnk"));
    CRegistryKey user;
    ASSERT_TRUE(user.OpenRead(HKEY_CURRENT_USER, "%s", ORV_PRODUCT_KEY_PATH));
    EXPECT_EQ(user.GetDword("ProgramGroupVersion", 0), 512u);
    user.Close();

    const std::string link = std::string(sendTo) + "\\" + Identity().printerName + ".lnk";
    char printer[256] = {};
    ASSERT_TRUE(GetPrinterShortcutTarget(link.c_str(), printer, 256));
    EXPECT_STREQ(printer, Identity().printerName);

    // The printer is removed: its shortcut goes, and the user is no longer installed.
    HANDLE handle = nullptr;
    PRINTER_DEFAULTSA rights{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<char*>(Identity().printerName), &handle, &rights));
    ASSERT_TRUE(DeletePrinter(handle));
    ClosePrinter(handle);
    Recalc(false, true);
    EXPECT_FALSE(std::filesystem::exists(Native(link)));
    ASSERT_TRUE(user.OpenRead(HKEY_CURRENT_USER, "%s", ORV_PRODUCT_KEY_PATH));
    EXPECT_FALSE(user.ValueExists("Installed"));
    FreeResourceLibrary();
}

}  // namespace
}  // namespace orv::test
