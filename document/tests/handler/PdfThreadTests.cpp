// The conversion thread: a long conversion paused, resumed and stopped on request, its
// status record read by this process and by another one, and the output paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Codec.h"
#include "ErrorReport.h"
#include "PdfThread.h"
#include "PathFunctions.h"
#include "ProductPaths.h"
#include "ProductSettings.h"
#include "SampleJob.h"
#include "TestMachine.h"
#include "VtBuilder.h"
#include "Waiting.h"

namespace {

// Another process reads the record by its names: exit 0 when it shows a running
// conversion with the progress given.
int PlayRole(const std::string& role, const std::vector<std::string>& args) {
    if (role != "read-status") return -1;
    if (args.size() != 3) return 2;
    PdfConvStatus status;
    if (!ReadPdfStatus(args[0].c_str(), args[1].c_str(), &status)) return 3;
    if (status.state != PDF_STATE_RUNNING) return 4;
    return std::to_string(status.bytesDone) == args[2] ? 0 : 5;
}

const bool g_pdfThreadRoles = orv::test::RegisterRolePlayer(PlayRole);

class ConversionThread : public orv::test::MachineTest {
protected:
    void SetUp() override {
        orv::UseRealClock();
        SetSilentMode(TRUE);
        RegisterStandardCodecs();
    }
    // A job of `pages` pages of text, saved as C:\NAME.vane; its path.
    std::string TextJob(const std::string& name, int pages) {
        vt::sample::SampleOptions options;
        options.pages = pages;
        options.mixed = false;
        vt::test::VtBuilder::Save(machine.DriveC(name + ".vane"), vt::sample::MakeSampleJob(options));
        return "C:\\" + name + ".vane";
    }
    std::string LongJob() { return TextJob("long", 500); }
    std::string ShortJob() { return TextJob("short", 1); }
    // Converts the short job with the title into the auto-save folder; the PDF's path.
    std::string ConvertTitled(const char* title) {
        CPdfThread thread({PdfConvJob{ShortJob(), nullptr}}, nullptr, Settings(title), nullptr, "");
        EXPECT_TRUE(thread.Start(FALSE, THREAD_PRIORITY_NORMAL));
        thread.WaitForEnd();
        EXPECT_NE(thread.GetResult(), 0) << thread.GetErrorText();
        return thread.GetOutputPath();
    }
    static PdfDocSettings* Settings(const char* title) {
        static PdfDocSettings settings;
        settings.OwnerWindow = nullptr;
        settings.BookmarkEachJob = 0;
        settings.MaxBookmarkLevel = 0;
        settings.BookmarkList = nullptr;
        settings.Title = title;
        return &settings;
    }
    static PdfConvStatus WaitForProgress(CPdfThread& thread) {
        PdfConvStatus status{};
        EXPECT_TRUE(orv::test::WaitUntil(
            [&] {
                Sleep(5);  // moves the fake clock, on which the conversion thread's timed waits run
                thread.GetStatus(&status);
                return status.bytesDone > 0 || status.state > PDF_STATE_RUNNING;
            },
            "the conversion's first progress"));
        return status;
    }
    std::string Native(const std::string& windows) {
        std::string native;
        orv::ToNativePath(windows, native);
        return native;
    }
};

TEST_F(ConversionThread, PausesResumesAndShowsItsProgressToAnotherProcess) {
    CPdfThread thread({PdfConvJob{LongJob(), nullptr}}, "C:\\out.pdf", Settings("Long"), nullptr, "");
    EXPECT_EQ(thread.GetOutputPath(), "C:\\out.pdf");
    // Only the file it writes into exists while it runs, beside the name: a process ended
    // midway leaves no empty or partial PDF under it.
    const std::string working = Native(thread.GetWorkingPath());
    EXPECT_TRUE(std::filesystem::exists(working)) << working;
    EXPECT_FALSE(std::filesystem::exists(machine.DriveC("out.pdf")));
    ASSERT_TRUE(thread.CreateStatus());
    PdfConvStatus status;
    ASSERT_TRUE(thread.GetStatus(&status));
    EXPECT_EQ(status.state, PDF_STATE_RUNNING);
    EXPECT_EQ(status.bytesDone, 0);
    ASSERT_TRUE(thread.Start(FALSE, THREAD_PRIORITY_BELOW_NORMAL));
    status = WaitForProgress(thread);
    ASSERT_EQ(status.state, PDF_STATE_RUNNING);

    thread.Pause();
    ASSERT_TRUE(thread.IsPaused());
    PdfConvStatus paused, later;
    ASSERT_TRUE(thread.GetStatus(&paused));
    Sleep(200);
    ASSERT_TRUE(thread.GetStatus(&later));
    EXPECT_EQ(later.bytesDone, paused.bytesDone);
    EXPECT_EQ(later.state, PDF_STATE_RUNNING);
    EXPECT_GT(paused.bytesTotal, paused.bytesDone);
    EXPECT_LT(paused.Percent(), 100);
    EXPECT_FALSE(std::filesystem::exists(machine.DriveC("out.pdf")));

    void* process = nullptr;
    ASSERT_TRUE(orv::test::StartCopy(machine, "read-status",
                                     std::string(thread.GetStatusMemoryName()) + " " + thread.GetStatusMutexName() +
                                         " " + std::to_string(paused.bytesDone),
                                     &process));
    ASSERT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    EXPECT_EQ(code, 0u);

    thread.Resume();
    thread.WaitForEnd();
    ASSERT_TRUE(thread.GetStatus(&status));
    EXPECT_EQ(status.state, PDF_STATE_FINISHED) << thread.GetErrorText();
    EXPECT_EQ(status.bytesDone, status.bytesTotal);
    EXPECT_EQ(status.Percent(), 100);
    EXPECT_NE(thread.GetResult(), 0);
    EXPECT_GT(std::filesystem::file_size(machine.DriveC("out.pdf")), 10000u);
    EXPECT_FALSE(std::filesystem::exists(working));
}

// A name made from the title that another file took while the PDF was written is left to
// that file: the PDF takes the next free name, and the thread says which.
TEST_F(ConversionThread, AFinishedPdfNeverReplacesAFileThatTookItsName) {
    CPdfThread thread({PdfConvJob{LongJob(), nullptr}}, nullptr, Settings("Taken"), nullptr, "");
    const std::string planned = thread.GetOutputPath();
    ASSERT_FALSE(planned.empty());
    orv::test::TestMachine::WriteFile(Native(planned), "the user's own");
    ASSERT_TRUE(thread.CreateStatus());
    ASSERT_TRUE(thread.Start(FALSE, THREAD_PRIORITY_BELOW_NORMAL));
    thread.WaitForEnd();
    PdfConvStatus status;
    ASSERT_TRUE(thread.GetStatus(&status));
    EXPECT_EQ(status.state, PDF_STATE_FINISHED) << thread.GetErrorText();
    EXPECT_EQ(orv::test::TestMachine::ReadFile(Native(planned)), "the user's own");
    const std::string placed = thread.GetOutputPath();
    EXPECT_NE(placed, planned);
    EXPECT_GT(std::filesystem::file_size(Native(placed)), 10000u) << placed;
}

// The folder of a named PDF is judged and held from the making of its working file: a link
// on the way that leads elsewhere by the time the PDF is written and named (changed by the
// user here, as one of another user's could be) carries neither its bytes nor its name there.
TEST_F(ConversionThread, APdfIsWrittenAndNamedInTheFolderJudgedWhereverItsPathLeadsLater) {
    const std::string judged = machine.Root() + "/judged", elsewhere = machine.Root() + "/elsewhere",
                      link = machine.Root() + "/link";
    std::filesystem::create_directories(judged);
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(judged, link);
    const std::string requested = orv::ToWindowsPath(link + "/named.pdf");
    CPdfThread thread({PdfConvJob{ShortJob(), nullptr}}, requested.c_str(), Settings("Named"), nullptr, "");
    ASSERT_EQ(thread.GetOutputPath(), requested) << thread.GetErrorText();
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(elsewhere, link);
    ASSERT_TRUE(thread.Start(FALSE, THREAD_PRIORITY_NORMAL));
    thread.WaitForEnd();
    ASSERT_NE(thread.GetResult(), 0) << thread.GetErrorText();
    EXPECT_GT(std::filesystem::file_size(judged + "/named.pdf"), 1000u);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "the PDF or its working file went through the link";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(judged), std::filesystem::directory_iterator()), 1)
        << "the working file was left in the folder";
}

TEST_F(ConversionThread, StopEndsAsFailedWithoutOutput) {
    CPdfThread thread({PdfConvJob{LongJob(), nullptr}}, nullptr, Settings("Stopped"), nullptr, "");
    const std::string output = thread.GetOutputPath();
    ASSERT_FALSE(output.empty());
    EXPECT_NE(output.find("Stopped"), std::string::npos) << output;
    ASSERT_TRUE(thread.CreateStatus());
    ASSERT_TRUE(thread.Start(FALSE, THREAD_PRIORITY_BELOW_NORMAL));
    ASSERT_EQ(WaitForProgress(thread).state, PDF_STATE_RUNNING);
    thread.Pause();  // a paused conversion stops as well
    thread.Stop();
    PdfConvStatus status;
    ASSERT_TRUE(thread.GetStatus(&status));
    EXPECT_EQ(status.state, PDF_STATE_FAILED);
    EXPECT_EQ(thread.GetResult(), 0);
    EXPECT_TRUE(thread.GetOutputPath().empty());
    EXPECT_FALSE(std::filesystem::exists(Native(output)));
    EXPECT_FALSE(std::filesystem::exists(Native(thread.GetWorkingPath())));
    EXPECT_EQ(thread.GetErrorText(), "the conversion was stopped");
}

TEST_F(ConversionThread, EachThreadHasARecordOfItsOwn) {
    CPdfThread a({}, nullptr, Settings("A"), nullptr, "");
    CPdfThread b({}, nullptr, Settings("A"), nullptr, "");
    EXPECT_STRNE(a.GetStatusMemoryName(), b.GetStatusMemoryName());
    EXPECT_STRNE(a.GetStatusMutexName(), b.GetStatusMutexName());
    EXPECT_NE(a.GetWorkingPath(), b.GetWorkingPath());
    ASSERT_TRUE(a.CreateStatus());
    ASSERT_TRUE(b.CreateStatus());
    PdfConvProgress progress;
    progress.state = PDF_STATE_FINISHED;
    progress.bytesDone = progress.bytesTotal = 0xFFFFFFF0u;  // beyond the record's range
    a.PublishStatus(progress);
    PdfConvStatus status;
    ASSERT_TRUE(b.GetStatus(&status));
    EXPECT_EQ(status.state, PDF_STATE_RUNNING);
    ASSERT_TRUE(a.GetStatus(&status));
    EXPECT_EQ(status.state, PDF_STATE_FINISHED);
    EXPECT_EQ(status.bytesDone, 0x7FFFFFFF);
    EXPECT_EQ(status.Percent(), 100);
    // Percentages of large byte counts do not overflow.
    status.bytesDone = 0x40000000;
    status.bytesTotal = 0x7FFFFFFF;
    EXPECT_EQ(status.Percent(), 50);
}

TEST_F(ConversionThread, OutputPathsNeverOverwriteByDefault) {
    char path[MAX_PATH];
    ASSERT_GT(ResolveOutputPath(nullptr, "Report: Q3/Q4", path), 0);
    const std::string first = path;
    EXPECT_NE(first.find(".pdf"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Native(first)));
    ASSERT_GT(ResolveOutputPath("", "Report: Q3/Q4", path), 0);
    EXPECT_NE(first, path);
    EXPECT_NE(std::string(path).find("_1.pdf"), std::string::npos) << path;
    // A file the user names is used as it is, existing or not.
    ASSERT_GT(ResolveOutputPath("C:\\mine.pdf", "T", path), 0);
    EXPECT_STREQ(path, "C:\\mine.pdf");
    orv::test::TestMachine::WriteFile(machine.DriveC("mine.pdf"), "old");
    ASSERT_GT(ResolveOutputPath("C:\\mine.pdf", "T", path), 0);
    EXPECT_STREQ(path, "C:\\mine.pdf");
}

// A name made from a long title is shortened, never inside a character, so that it fits
// the path limit after the folder and the native limit of one name: the PDF can be made.
TEST_F(ConversionThread, LongTitlesAreShortenedToFitTheFolder) {
    const std::string shortFolder = "C:\\Saved", longFolder = "C:\\" + std::string(150, 'f');
    const std::string japanese = "\x93\xFA\x96\x7B";  // two characters of code page 932
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += '\xE9';  // one byte here, two in a native name
    struct Case {
        std::string title;
        UINT codePage;  // 0: the machine's
    } cases[] = {{std::string(200, 'a'), 0}, {std::string(230, 'b'), 0}, {std::string(255, 'c'), 0},
                 {std::string(300, 'd'), 0}, {accented, 1252}, {[&] {
                      std::string t;
                      for (int i = 0; i < 60; ++i) t += japanese;
                      return t;
                  }(), 932}};
    for (const std::string& folder : {shortFolder, longFolder}) {
        ASSERT_TRUE(SetAutoSaveDir(folder.c_str()));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(folder.size()) + "-character folder, title of " + std::to_string(c.title.size()) +
                         " bytes in code page " + std::to_string(c.codePage));
            if (c.codePage) orv::SetAnsiCodePage(c.codePage);
            char path[MAX_PATH] = {};
            const int length = DefaultOutputPath(c.title.c_str(), path);
            const UINT dbcs = IsDBCSLeadByte(0x93) ? 932 : 0;
            // The name's native spelling is of the code page it was made in.
            struct Restore {
                ~Restore() { orv::SetAnsiCodePage(0); }
            } restore;
            ASSERT_GT(length, 0);
            const std::string made = path;
            EXPECT_EQ(made.rfind(folder + "\\", 0), 0u) << made;
            ASSERT_GE(made.size(), folder.size() + 5);
            EXPECT_EQ(made.substr(made.size() - 4), ".pdf");
            const std::string name = made.substr(folder.size() + 1, made.size() - folder.size() - 5);
            EXPECT_EQ(c.title.rfind(name, 0), 0u) << "a prefix of the title: " << name;
            if (dbcs) {
                EXPECT_EQ(name.size() % 2, 0u) << "cut inside a character";
            }
            std::string native;
            ASSERT_TRUE(orv::ToNativePath(made, native));
            EXPECT_TRUE(std::filesystem::exists(native)) << "the name is taken on disk";
            EXPECT_LE(std::filesystem::path(native).filename().string().size(), 255u);
            std::filesystem::remove(native);
        }
    }
}

// A symbolic link in the folder takes its name, dangling or not: the name test does not
// follow it, so the PDF takes the next free name and the links stay as they were.
TEST_F(ConversionThread, ALinkInTheFolderTakesItsName) {
    ASSERT_TRUE(SetAutoSaveDir("C:\\Saved"));
    namespace fs = std::filesystem;
    const fs::path folder = machine.DriveC("Saved");
    orv::test::TestMachine::WriteFile(machine.DriveC("elsewhere.txt"), "not a PDF");
    fs::create_symlink(machine.DriveC("gone.pdf"), folder / "Linked.pdf");
    fs::create_symlink(machine.DriveC("elsewhere.txt"), folder / "Linked_1.pdf");
    for (BOOL claim : {FALSE, TRUE}) {
        char path[MAX_PATH] = {};
        ASSERT_GT(DefaultOutputPath("Linked", path, claim), 0);
        EXPECT_STREQ(path, "C:\\Saved\\Linked_2.pdf") << "claimed: " << claim;
        if (claim) fs::remove(Native(path));
    }
    const std::string placed = ConvertTitled("Linked");
    EXPECT_EQ(placed, "C:\\Saved\\Linked_2.pdf");
    EXPECT_TRUE(fs::is_symlink(folder / "Linked.pdf"));
    EXPECT_FALSE(fs::exists(folder / "Linked.pdf")) << "the dangling link was followed";
    EXPECT_EQ(orv::test::TestMachine::ReadFile(machine.DriveC("elsewhere.txt")), "not a PDF");
}

// A folder full of earlier PDFs of one title: the free name after their run is found by a
// bounded number of lookups, which pass over a gap a deleted file left early in the run.
TEST_F(ConversionThread, TheFreeNameComesAfterTheRunOfEarlierNames) {
    ASSERT_TRUE(SetAutoSaveDir("C:\\Crowded"));
    const std::string folder = machine.DriveC("Crowded");
    orv::test::TestMachine::WriteFile(folder + "/Report.pdf", "");
    for (int n = 1; n <= 3000; ++n)
        if (n != 5) orv::test::TestMachine::WriteFile(folder + "/Report_" + std::to_string(n) + ".pdf", "");
    for (BOOL claim : {FALSE, TRUE}) {
        char path[MAX_PATH] = {};
        ASSERT_GT(DefaultOutputPath("Report", path, claim), 0);
        EXPECT_STREQ(path, "C:\\Crowded\\Report_3001.pdf") << "claimed: " << claim;
        EXPECT_EQ(std::filesystem::exists(folder + "/Report_3001.pdf"), claim != FALSE);
    }
    // A title without earlier PDFs takes its plain name.
    char path[MAX_PATH] = {};
    ASSERT_GT(DefaultOutputPath("Fresh", path, FALSE), 0);
    EXPECT_STREQ(path, "C:\\Crowded\\Fresh.pdf");
}

// A PDF placed in the documents gets the mode the umask gives a new file, as a file the user
// makes does; a temporary file of the system (a job's) stays the user's alone.
TEST_F(ConversionThread, PdfsGetTheModeOfTheUmask) {
    ASSERT_TRUE(SetAutoSaveDir("C:\\Saved"));
    struct RestoreMask {
        mode_t saved = umask(022);
        ~RestoreMask() { umask(saved); }
    } restore;
    for (mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        umask(mask);
        const std::string placed = ConvertTitled("Moded");
        struct stat st{};
        ASSERT_EQ(stat(Native(placed).c_str(), &st), 0) << placed;
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
        char temp[MAX_PATH] = {};
        ASSERT_GT(GetTempFileNameDefault(temp), 0);
        ASSERT_EQ(stat(Native(temp).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        DeleteFileA(temp);
    }
}

// The start clears what conversions killed midway left in the documents: working files
// this root made that nobody holds go, one that a running conversion holds stays, and so
// do print jobs, links, folders and the user's own files, also of a working file's name.
TEST_F(ConversionThread, OnlyWorkingFilesNobodyHoldsAreCleared) {
    ASSERT_TRUE(SetAutoSaveDir("C:\\Saved"));
    namespace fs = std::filesystem;
    const fs::path folder = machine.DriveC("Saved");
    CPdfThread running({PdfConvJob{ShortJob(), nullptr}}, nullptr, Settings("Running"), nullptr, "");
    const std::string held = Native(running.GetWorkingPath());
    ASSERT_TRUE(fs::exists(held));
    // Working files whose writers were killed: made and held, then let go.
    auto left = [this](const std::string& bytes) {
        char path[MAX_PATH] = {};
        HANDLE hold = INVALID_HANDLE_VALUE;
        EXPECT_GT(CreateWorkingFile("C:\\Saved", path, &hold), 0);
        if (!bytes.empty()) orv::test::TestMachine::WriteFile(Native(path), bytes);
        CloseHandle(hold);
        return Native(path);
    };
    const std::string empty = left(""), whole = left("%PDF-1.4 whole but never renamed"), job = left("VANE, a print job");
    orv::test::TestMachine::WriteFile((folder / "Mine.tmp").string(), "the user's own");
    orv::test::TestMachine::WriteFile((folder / "~ORDERS.tmp").string(), "the user's orders");
    orv::test::TestMachine::WriteFile((folder / "~OR1C.tmp").string(), "the user's, of a working file's name");
    fs::create_directory(folder / "~ORdir.tmp");
    fs::create_symlink(folder / "Mine.tmp", folder / "~ORlink.tmp");
    EXPECT_EQ(RemoveLeftWorkingFiles("C:\\Saved"), 2);
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_FALSE(fs::exists(whole));
    EXPECT_TRUE(fs::exists(held)) << "the running conversion's file went";
    EXPECT_TRUE(fs::is_directory(folder / "~ORdir.tmp"));
    EXPECT_TRUE(fs::is_symlink(folder / "~ORlink.tmp"));
    EXPECT_TRUE(fs::exists(job)) << "a print job went";
    EXPECT_EQ(orv::test::TestMachine::ReadFile((folder / "Mine.tmp").string()), "the user's own");
    EXPECT_EQ(orv::test::TestMachine::ReadFile((folder / "~ORDERS.tmp").string()), "the user's orders");
    EXPECT_TRUE(fs::exists(folder / "~OR1C.tmp")) << "a file this root never made went";
    // Its PDF is made and put in place as ever.
    ASSERT_TRUE(running.Start(FALSE, THREAD_PRIORITY_NORMAL));
    running.WaitForEnd();
    EXPECT_NE(running.GetResult(), 0) << running.GetErrorText();
    EXPECT_FALSE(fs::exists(held));
}

// The jobs of a document whose PDF was renamed into place before its process was killed are
// ended by the next start; jobs whose rename never came stay listed to be made again, and
// the record of a conversion still running stays.
TEST_F(ConversionThread, AStartEndsTheJobsWhosePdfIsInPlace) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool working, held, target;
        bool ended, recordStays;
    } cases[] = {
        {"renamed", false, false, true, true, false},
        {"killed-before-rename", true, false, true, false, false},
        {"running", true, true, true, false, true},
        {"pdf-gone-since", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = std::string("C:\\job-") + c.name + ".tmp";
        const std::string working = std::string("C:\\~OR-") + c.name + ".tmp";
        const std::string target = std::string("C:\\") + c.name + ".pdf";
        orv::test::TestMachine::WriteFile(Native(job), "VANE");
        CTempFileList().Add(job.c_str(), 0, TRUE, TRUE);
        if (c.working) orv::test::TestMachine::WriteFile(Native(working), "%PDF");
        if (c.target) orv::test::TestMachine::WriteFile(Native(target), "%PDF");
        const DWORD everyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        HANDLE hold = c.held ? CreateFileA(working.c_str(), GENERIC_READ, everyone, nullptr, OPEN_EXISTING, 0, nullptr)
                             : INVALID_HANDLE_VALUE;
        CPlacedJobList().Record(job.c_str(), working.c_str(), target.c_str());
        EXPECT_EQ(CPlacedJobList().EndPlacedJobs(), c.ended ? 1 : 0);
        EXPECT_EQ(fs::exists(Native(job)), !c.ended);
        EXPECT_EQ(CTempFileList().ValueExists(job.c_str()) != 0, !c.ended);
        EXPECT_EQ(CPlacedJobList().ValueExists(job.c_str()) != 0, c.recordStays);
        if (c.target) {
            EXPECT_TRUE(fs::exists(Native(target))) << "the PDF is the user's";
        }
        if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
        CPlacedJobList().Forget(job.c_str());
    }
}

}  // namespace
