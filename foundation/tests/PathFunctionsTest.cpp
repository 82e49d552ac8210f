#include <win/error.h>
#include <win/wstring.h>
#include <win/registry.h>
#include <win/version.h>
#include <win/sync.h>
#include <win/msgbox.h>
#include <win/user.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "EveryoneAccess.h"
#include "File.h"
#include "FileCopy.h"
#include "FileList.h"
#include "FoundationTest.h"
#include "OsLevels.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ShellFolders.h"
#include "StringIds.h"

namespace {

using orv::test::TestMachine;
using orv::test::Utf8;
using tstring = std::basic_string<TCHAR>;

using orv::test::T;

class PathTest : public orv::test::ResourceTest {
protected:
    // name is a Windows path below C:\.
    tstring Make(const std::string& name, const std::string& bytes) {
        // For "tree\sub\b.txt" the native write uses "tree/sub/b.txt", while the caller gets
        // "C:\tree\sub\b.txt" to pass on. Tests count on missing folders in between being made by
        // the write.
        std::string native = name;
        for (auto& c : native)
            if (c == '\\') c = '/';
        TestMachine::WriteFile(machine.DriveC(native), bytes);
        return T("C:\\" + name);
    }
    // Unlike Make, this and Contents do not convert separators, so their names need forward
    // slashes.
    bool Exists(const std::string& name) { return std::filesystem::exists(machine.DriveC(name)); }
    std::string Contents(const std::string& name) { return TestMachine::ReadFile(machine.DriveC(name)); }
};

TEST_F(PathTest, JoinAndSplitFollowTheWindowsRules) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"C:\\a", "b.txt", "C:\\a\\b.txt"},
        {"C:\\a\\", "b.txt", "C:\\a\\b.txt"},
        {"", "b.txt", "b.txt"},
        {"C:\\a", "D:x", "D:x"},
        {"C:\\a", "\\\\srv\\share\\f", "\\\\srv\\share\\f"},
        {"C:\\a", "\\\\?\\C:\\long", "\\\\?\\C:\\long"},
    };
    for (const auto& c : cases) {
        TCHAR out[MAX_PATH];
        JoinPath(T(c.folder).c_str(), T(c.name).c_str(), out);
        EXPECT_EQ(Utf8(out), c.joined) << c.folder << " + " << c.name;
    }
    // 259 characters fit a MAX_PATH buffer; 260 are refused, never cut.
    TCHAR out[MAX_PATH];
    // "C:\" and 250 letters are 253 characters. The separator and "12345" bring that to 259, which
    // with the terminator fills the buffer exactly; a sixth digit is one too many.
    tstring folder = T("C:\\" + std::string(250, 'f'));
    EXPECT_EQ(JoinPath(folder.c_str(), T("12345").c_str(), out), 259);
    EXPECT_EQ(JoinPath(folder.c_str(), T("123456").c_str(), out), 0);
    // The buffer still held the joined path of the call before, so a refusal must empty it.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

    // A dot in a folder name does not start an extension, and of several dots in the file name
    // only the last one counts.
    EXPECT_EQ(Utf8(FindExtension(TEXT("C:\\a.b\\c"))), "");
    EXPECT_EQ(Utf8(FindExtension(TEXT("C:\\a.b\\c.tar.gz"))), ".gz");
    EXPECT_EQ(Utf8(FindFileName(TEXT("C:\\a\\b.txt"))), "b.txt");
    EXPECT_EQ(Utf8(FindFileName(TEXT("C:\\a\\"))), "");
    GetFileTitleOnly(TEXT("C:\\a.b\\report.final.pdf"), out);
    EXPECT_EQ(Utf8(out), "report.final");
    // A plain name is a single entry within a folder, so separators of both kinds, a colon, ".."
    // and the empty name are turned down. Comparing with 0 turns the BOOL into the bool of the
    // table.
    for (auto [name, plain] : {std::pair{"a.pdf", true}, {"..", false}, {"a\\b", false}, {"c:x", false}, {"", false},
                               {"a/b", false}})
        EXPECT_EQ(IsPlainFileName(T(name).c_str()) != 0, plain) << name;
}

// A session whose shell has published no folders yet: the first ask has the platform
// publish them, the user's documents folder being the desktop's own.
TEST_F(PathTest, ShellFoldersArePublishedAtTheFirstAsk) {
    const std::string documents = machine.Root() + "/Desktop Documents";
    // This must be set before the first ask, because that is when the folders are published.
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    TCHAR folder[MAX_PATH];
    EXPECT_EQ(GetShellFolder(HKEY_USERS, TEXT("Personal"), folder), 0) << "only the session's own roots are published";
    ASSERT_GT(GetUserShellFolder(TEXT("Personal"), folder), 0);
    std::string native;
    // The folder comes back as a Windows path and is converted to a native one to be compared with
    // the value set above.
    EXPECT_TRUE(orv::ToNativePath(Utf8(folder), native) && native == documents) << Utf8(folder);
    EXPECT_GT(GetCommonProgramsDir(folder), 0);
    EXPECT_EQ(GetUserShellFolder(TEXT("No Such Folder"), folder), 0);
    // An unknown folder name also clears the buffer, which still held the path from the call
    // before.
    EXPECT_EQ(folder[0], 0);
    unsetenv("XDG_DOCUMENTS_DIR");
}

TEST_F(PathTest, DirectoryOfAndFolderTests) {
    Make("x.txt", "x");
    TCHAR out[MAX_PATH];
    // A file in the root keeps the backslash, since "C:" alone would mean the current directory of
    // that drive. A path that ends in a backslash counts as a directory already and comes back
    // unchanged, even though C:\a\b does not exist.
    GetDirectoryOf(TEXT("C:\\x.txt"), out);
    EXPECT_EQ(Utf8(out), "C:\\");
    GetDirectoryOf(TEXT("C:\\a\\b\\"), out);
    EXPECT_EQ(Utf8(out), "C:\\a\\b\\");
    {
        // A bare file name has no directory part, so the current directory stands in for it; the
        // scope object sets that for this block only.
        CCurrentDirectory scope(TEXT("C:\\Windows"));
        GetDirectoryOf(TEXT("plain.txt"), out);
        EXPECT_EQ(Utf8(out), "C:\\Windows");
    }

    EXPECT_TRUE(FileExists(TEXT("C:\\x.txt"), FALSE));
    EXPECT_FALSE(FileExists(TEXT("C:\\"), FALSE));
    EXPECT_FALSE(FileExists(TEXT("C:\\nope"), TRUE));
    // Only the call with TRUE as its second argument reports the missing file, hence one box after
    // two failed checks.
    EXPECT_EQ(BoxTexts().size(), 1u);
    // A trailing backslash is enough for IsDirectoryPath, which judges the form of the path too.
    // IsDirectory below wants the directory to exist.
    EXPECT_TRUE(IsDirectoryPath(TEXT("C:\\nothing\\")));
    EXPECT_TRUE(IsDirectoryPath(TEXT("C:\\Windows")));
    EXPECT_FALSE(IsDirectoryPath(TEXT("C:\\x.txt")));
    EXPECT_FALSE(IsDirectory(TEXT("C:\\nothing\\")));
    // The start value differs from the expected 1, so an output left unwritten would show.
    ULONGLONG size = 7;
    EXPECT_TRUE(GetFileSizeOf(TEXT("C:\\x.txt"), &size));
    EXPECT_EQ(size, 1u);
}

TEST_F(PathTest, CreateDirectoriesMakesEveryLevel) {
    EXPECT_TRUE(CreateDirectories(TEXT("C:\\one\\two\\three")));
    EXPECT_TRUE(std::filesystem::is_directory(machine.DriveC("one/two/three")));
    EXPECT_TRUE(CreateDirectories(TEXT("C:\\one\\two\\three\\")));  // exists: fine
    // The share is there beforehand, leaving only the folders a and b below it for the call to
    // make.
    std::filesystem::create_directories(machine.Root() + "/unc/srv/share");
    EXPECT_TRUE(CreateDirectories(TEXT("\\\\srv\\share\\a\\b")));
    EXPECT_TRUE(std::filesystem::is_directory(machine.Root() + "/unc/srv/share/a/b"));
    // A file in the way is an error, shown once.
    Make("file", "x");
    EXPECT_FALSE(CreateDirectories(TEXT("C:\\file\\sub")));
    EXPECT_EQ(BoxTexts().size(), 1u);
}

TEST_F(PathTest, CopyNeverDestroysAnExistingTarget) {
    auto source = Make("src.txt", "new");
    auto target = Make("dst.txt", "old");
    // Without overwrite the existing target stays, and the failure is reported.
    EXPECT_FALSE(CopyFileQuiet(source.c_str(), target.c_str(), FALSE, FALSE));
    EXPECT_EQ(Contents("dst.txt"), "old");
    EXPECT_EQ(BoxTexts().size(), 1u);
    // A failing copy (missing source) leaves the target whole.
    EXPECT_FALSE(CopyFileQuiet(TEXT("C:\\missing.txt"), target.c_str(), TRUE, TRUE));
    EXPECT_EQ(Contents("dst.txt"), "old");
    // A read-only target is replaced when overwriting.
    SetFileAttributes(target.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(CopyFileQuiet(source.c_str(), target.c_str(), TRUE, TRUE));
    EXPECT_EQ(Contents("dst.txt"), "new");
}

// What the copy's progress window showed, seen as it is destroyed; a Cancel press is
// queued to it as it is created when asked.
struct SeenProgress {
    // The members are static because Windows calls the hook as a plain function, without an object
    // to keep results in.
    static inline bool pressCancel = false;
    static inline std::string title, texts;
    static inline bool shown = false;
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        HWND window = reinterpret_cast<HWND>(wParam);
        TCHAR name[64] = {};
        // The hook sees every window of the thread, so the class name passed to
        // CopyFileWithProgress picks out the progress window.
        GetClassName(window, name, 64);
        if (Utf8(name) == "TestCopyProgress") {
            // The press is posted, not sent: the window is still being created at this point, and
            // the message waits in the queue until the copy handles messages.
            if (code == HCBT_CREATEWND && pressCancel) PostMessage(window, WM_COMMAND, IDCANCEL, 0);
            // At this code the window and its children still exist, so their texts and visibility
            // can be read for the last time.
            if (code == HCBT_DESTROYWND) {
                TCHAR text[256] = {};
                GetWindowText(window, text, 256);
                title = Utf8(text);
                // Each progress window overwrites this on its way out, so the check after the loop
                // speaks of the last case, the copy that ran to its end.
                shown = IsWindowVisible(window);
                for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                    GetWindowText(child, text, 256);
                    // Texts add up from window to window, so each case has to clear them first.
                    // The bar closes every entry and lets the searches below match up to the end
                    // of a text.
                    texts += Utf8(text) + "|";
                }
            }
        }
        // A nonzero result would stop the window from being created or destroyed, so the hook
        // passes on the next hook's answer.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
};

TEST_F(PathTest, CopyWithProgressReplacesTheTargetOnlyWhenComplete) {
    Make("big.bin", std::string(300000, 'b'));
    // A saved copy is the user's like any file made under their umask.
    const mode_t mask = umask(027);
    // With a thread id of this process no module handle is needed, and windows of other threads
    // stay out of the hook.
    HHOOK hook = SetWindowsHookEx(WH_CBT, SeenProgress::Hook, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    struct Case {
        const char* source;
        bool cancel;
        BOOL result;
        DWORD error;
        size_t targetSize;  // 8: the old "precious" target stayed
    } cases[] = {
        {"C:\\big.bin", true, FALSE, ERROR_CANCELLED, 8},
        {"C:\\missing.bin", false, FALSE, ERROR_FILE_NOT_FOUND, 8},
        {"C:\\big.bin", false, TRUE, 0, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + (c.cancel ? " cancelled" : ""));
        // Written anew for each case, so every copy meets the same 8-byte target.
        Make("out\\saved.pdf", "precious");
        SeenProgress::pressCancel = c.cancel;
        SeenProgress::title = SeenProgress::texts = "";
        // Clears the code left by the case before, so an expected error must come from this call.
        SetLastError(0);
        // IDS_DOC_WRITING is "Writing %s".
        EXPECT_EQ(CopyFileWithProgress(T(c.source).c_str(), TEXT("C:\\out\\saved.pdf"), TEXT("TestCopyProgress"),
                                       IDS_DOC_WRITING),
                  c.result);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(Contents("out/saved.pdf").size(), c.targetSize);
        if (c.result) {
            struct stat st{};
            ASSERT_EQ(stat(machine.DriveC("out/saved.pdf").c_str(), &st), 0);
            // A new file asks for 0666, and the umask 027 takes away group write and all rights of
            // others: 0640.
            EXPECT_EQ(st.st_mode & 0777, 0640u);
        }
        // The folder held only saved.pdf, so a count of one shows that the working file was either
        // moved into place or removed, also after a cancel or a missing source.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(machine.DriveC("out")), {}), 1) << "no partial file";
        EXPECT_EQ(SeenProgress::title, Utf8(Identity().appTitleFull));
        // The text names the target without its folder. It is expected in the failing cases too,
        // so the window comes up even when the source is missing.
        EXPECT_NE(SeenProgress::texts.find("Writing saved.pdf|"), std::string::npos) << SeenProgress::texts;
        EXPECT_NE(SeenProgress::texts.find("Cancel|"), std::string::npos) << SeenProgress::texts;
    }
    // The bar showed the window while the copy ran.
    EXPECT_TRUE(SeenProgress::shown);
    // The copy is made only in a folder judged: one others may write gets no working file.
    ASSERT_EQ(chmod(machine.DriveC("out").c_str(), 0777), 0);
    SeenProgress::pressCancel = false;
    // The folder now has mode 0777 without the sticky bit, so other users could swap entries in
    // it. The copy must refuse before it creates anything there.
    EXPECT_FALSE(CopyFileWithProgress(TEXT("C:\\big.bin"), TEXT("C:\\out\\saved.pdf"), TEXT("TestCopyProgress"),
                                      IDS_DOC_WRITING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(machine.DriveC("out")), {}), 1) << "no working file";
    UnhookWindowsHookEx(hook);
    umask(mask);
}

TEST_F(PathTest, CopyFilesTakesSubfoldersButNoLinks) {
    Make("tree\\a.txt", "a");
    Make("tree\\sub\\b.txt", "b");
    Make("outside\\secret.txt", "s");
    // The link leads out of the tree; the copy may neither follow it nor make it again in the
    // target.
    std::filesystem::create_directory_symlink(machine.DriveC("outside"), machine.DriveC("tree/link"));
    CreateDirectories(TEXT("C:\\copy"));
    // A folder without a pattern stands for all its files. FALSE leaves out sub, so only a.txt
    // counts; TRUE below adds b.txt, and a.txt counts again although its copy already exists.
    EXPECT_EQ(CopyFiles(TEXT("C:\\tree"), TEXT("C:\\copy"), FALSE), 1);
    EXPECT_EQ(CopyFiles(TEXT("C:\\tree\\"), TEXT("C:\\copy"), TRUE), 2);
    EXPECT_EQ(Contents("copy/sub/b.txt"), "b");
    EXPECT_FALSE(Exists("copy/link"));
    // A source folder that does not exist gives -1, which cannot be mistaken for a count.
    EXPECT_EQ(CopyFiles(TEXT("C:\\nothing\\*.txt"), TEXT("C:\\copy"), FALSE), -1);
}

TEST_F(PathTest, DeleteTreeRemovesLinksNotTheirTargets) {
    Make("tree\\a.txt", "a");
    Make("tree\\sub\\deep\\b.txt", "b");
    Make("outside\\keep.txt", "k");
    // Deleting the tree must remove this link as an entry. Going through it would delete keep.txt
    // outside.
    std::filesystem::create_directory_symlink(machine.DriveC("outside"), machine.DriveC("tree/sub/junction"));
    // Windows refuses to delete a read-only file, so the tree deletion has to get past the
    // attribute.
    SetFileAttributes(TEXT("C:\\tree\\a.txt"), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(DeleteDirectoryTree(TEXT("C:\\tree"), TRUE));
    EXPECT_FALSE(Exists("tree"));
    EXPECT_EQ(Contents("outside/keep.txt"), "k");
    EXPECT_TRUE(DeleteFileQuiet(TEXT("C:\\tree\\a.txt"), FALSE));  // missing counts as deleted
}

TEST_F(PathTest, QuietTreeDeletionKeepsWhatResistsAndShowsNothing) {
    // Permission bits do not hold root back, so the locked folder would be deleted and the test
    // would prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root may delete anything";
    Make("tree\\sub\\locked\\x.txt", "x");
    Make("tree\\free.txt", "f");
    // Removing an entry needs write permission on its folder, not on the file, so taking it from
    // the folder keeps x.txt in place.
    chmod(machine.DriveC("tree/sub/locked").c_str(), 0555);
    EXPECT_FALSE(DeleteDirectoryTree(TEXT("C:\\tree"), TRUE));
    EXPECT_TRUE(BoxTexts().empty());
    // One failure does not end the work: what can be deleted goes, and the result is still FALSE.
    EXPECT_FALSE(Exists("tree/free.txt"));
    EXPECT_TRUE(Exists("tree/sub/locked/x.txt"));
    // Gives the permission back so that the folder can be removed afterwards.
    chmod(machine.DriveC("tree/sub/locked").c_str(), 0755);
}

TEST_F(PathTest, UniqueNamesAreClaimedAtOnce) {
    Make("x.pdf", "1");
    Make("x_1.pdf", "2");
    TCHAR path[MAX_PATH] = TEXT("C:\\x.pdf");
    // x.pdf and x_1.pdf are taken, so the first free number is 2. The call writes the new name
    // into the same buffer and creates the file, which keeps others from getting that name.
    EXPECT_TRUE(MakeUniqueFileName(path));
    EXPECT_EQ(Utf8(path), "C:\\x_2.pdf");
    EXPECT_TRUE(Exists("x_2.pdf"));
    EXPECT_EQ(Contents("x.pdf"), "1");

    // Two processes asking for one name at the same moment get two files.
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    pid_t children[2];
    for (auto& child : children) {
        child = fork();
        if (child == 0) {
            char go;
            // Both children wait here until the parent writes two bytes, one for each, so that
            // their calls start as close together as possible.
            if (read(pipes[0], &go, 1) != 1) _exit(3);
            TCHAR name[MAX_PATH] = TEXT("C:\\race.pdf");
            // The exit codes tell the parent what went wrong: 2 for no name, 3 for no start
            // signal. _exit skips the exit handlers and buffered output that the child inherited
            // from the test program.
            if (!MakeUniqueFileName(name)) _exit(2);
            _exit(0);
        }
    }
    ASSERT_EQ(write(pipes[1], "gg", 2), 2);
    for (auto child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    close(pipes[0]);
    close(pipes[1]);
    EXPECT_TRUE(Exists("race.pdf"));
    EXPECT_TRUE(Exists("race_1.pdf"));

    // A name that would outgrow MAX_PATH is refused.
    tstring longName = T("C:\\" + std::string(251, 'n') + ".pdf");
    // The path has 3 + 251 + 4 = 258 characters and still fits. The suffix "_1" would make it 260,
    // leaving no room for the terminator.
    Make(std::string(251, 'n') + ".pdf", "");
    lstrcpyn(path, longName.c_str(), MAX_PATH);
    EXPECT_FALSE(MakeUniqueFileName(path));
}

TEST_F(PathTest, FileListFindsSortsCopiesAndDeletes) {
    Make("list\\b.pdf", "bbbb");
    Make("list\\A.pdf", "a");
    Make("list\\c.txt", "cc");
    Make("list\\sub\\d.pdf", "d");
    CFileList list;
    // The second argument takes in files, the third folders. Subfolders are not searched, so d.pdf
    // is in none of the counts, and each search replaces the list of the one before.
    EXPECT_EQ(list.Find(TEXT("C:\\list\\*.pdf"), TRUE, FALSE), 2);
    EXPECT_EQ(list.Find(TEXT("C:\\list"), TRUE, TRUE), 4);
    EXPECT_EQ(list.Find(TEXT("C:\\list\\"), FALSE, TRUE), 1);
    EXPECT_EQ(list.Find(TEXT("C:\\list\\*.none"), TRUE, TRUE), 0);
    ASSERT_EQ(list.Find(TEXT("C:\\list\\*.*"), TRUE, FALSE), 3);
    // The sizes are 4 for b.pdf, 1 for A.pdf and 2 for c.txt.
    EXPECT_EQ(list.GetTotalSize(), 7u);
    // FALSE sorts downwards, which puts the largest file first.
    list.Sort(CFileList::kBySize, FALSE);
    EXPECT_EQ(Utf8(list.GetName(0)), "b.pdf");
    list.Sort(CFileList::kByName, TRUE);
    EXPECT_EQ(Utf8(list.GetName(0)), "A.pdf");
    EXPECT_EQ(Utf8(list.GetPath(2)), "C:\\list\\c.txt");
    EXPECT_EQ(list.GetName(3), nullptr);
    // Entries are matched by file name alone, without regard to case or folder; the result is the
    // number of entries left.
    EXPECT_EQ(list.Remove(TEXT("X:\\elsewhere\\C.TXT")), 2);

    // Mode 0 keeps existing targets, mode 2 replaces only those that differ.
    Make("copy\\b.pdf", "old");
    // The list now holds A.pdf and b.pdf. Mode 0 copies only A.pdf, as b.pdf exists; mode 2 then
    // finds A.pdf equal and replaces b.pdf; mode 1 copies both whatever is there.
    EXPECT_EQ(list.CopyTo(TEXT("C:\\copy"), 0), 1);
    EXPECT_EQ(Contents("copy/b.pdf"), "old");
    EXPECT_EQ(list.CopyTo(TEXT("C:\\copy"), 2), 1);
    EXPECT_EQ(Contents("copy/b.pdf"), "bbbb");
    EXPECT_EQ(list.CopyTo(TEXT("C:\\copy"), 1), 2);
    // The files go from the disk and their entries from the list, so the count drops to 0.
    EXPECT_EQ(list.DeleteFiles(TRUE), 2);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(Exists("list/b.pdf"));
}

TEST_F(PathTest, OldestFilesGoFirstAndFilesCompare) {
    for (int i = 0; i < 4; ++i) {
        Make("auto\\f" + std::to_string(i) + ".pdf", "same");
        // Files are made 10, 9, 8 and 7 hours old, so f0 is the oldest and the order does not
        // depend on how fast they were written.
        std::filesystem::last_write_time(machine.DriveC("auto/f" + std::to_string(i) + ".pdf"),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    EXPECT_EQ(GetFilesSize(TEXT("C:\\auto\\*.pdf")), 16u);
    // The number says how many files to keep: of four, f2 and f3 stay. The later call with 5
    // therefore deletes nothing, and both are still there for the comparisons below.
    EXPECT_TRUE(DeleteOldestFiles(TEXT("C:\\auto\\*.pdf"), 2));
    EXPECT_FALSE(Exists("auto/f0.pdf"));
    EXPECT_FALSE(Exists("auto/f1.pdf"));
    EXPECT_TRUE(Exists("auto/f3.pdf"));
    EXPECT_TRUE(DeleteOldestFiles(TEXT("C:\\auto\\*.pdf"), 5));

    Make("auto\\other.pdf", "SAME");
    // With TRUE only the contents matter. FALSE also compares the times, and these two lie an hour
    // apart.
    EXPECT_TRUE(CompareFiles(TEXT("C:\\auto\\f2.pdf"), TEXT("C:\\auto\\f3.pdf"), TRUE));
    EXPECT_FALSE(CompareFiles(TEXT("C:\\auto\\f2.pdf"), TEXT("C:\\auto\\f3.pdf"), FALSE));  // other times
    // Both files have four bytes, so only reading them shows the difference between "same" and
    // "SAME".
    EXPECT_FALSE(CompareFiles(TEXT("C:\\auto\\f2.pdf"), TEXT("C:\\auto\\other.pdf"), TRUE));
    EXPECT_FALSE(CompareFiles(TEXT("C:\\auto\\f2.pdf"), TEXT("C:\\auto\\none.pdf"), TRUE));

    CMappedFile mapped;
    ASSERT_NE(mapped.Open(TEXT("C:\\auto\\other.pdf"), FALSE), nullptr);
    // The view has no terminator, so the length has to come from GetSize.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mapped.GetView()), mapped.GetSize()), "SAME");
    Make("empty", "");
    // There is nothing to map in an empty file, so callers get null for it as they do for a
    // failure.
    EXPECT_EQ(mapped.Open(TEXT("C:\\empty"), FALSE), nullptr);
    {
        // A writable view is the file itself: a second reader sees a change before Close.
        CMappedFile writer, reader;
        BYTE* view = writer.Open(TEXT("C:\\auto\\other.pdf"), TRUE);
        ASSERT_NE(view, nullptr);
        // While the writable mapping is open, a second open is turned down even for reading.
        // Contents below reads the native file directly and so still sees the change.
        EXPECT_EQ(reader.Open(TEXT("C:\\auto\\other.pdf"), FALSE), nullptr);  // opened for writing: not shared
        view[0] = 'T';
        EXPECT_EQ(Contents("auto/other.pdf"), "TAME");
    }

    {
        CCurrentDirectory scope(TEXT("C:\\auto"));
        TCHAR current[MAX_PATH];
        GetCurrentDirectory(MAX_PATH, current);
        EXPECT_EQ(Utf8(current), "C:\\auto");
    }
    TCHAR current[MAX_PATH];
    GetCurrentDirectory(MAX_PATH, current);
    // The scope object has put the earlier directory back as its block ended.
    EXPECT_NE(Utf8(current), "C:\\auto");
}

}  // namespace

namespace {

class GrantTest : public orv::test::ResourceTest {
protected:
    mode_t Mode(const std::string& name) {
        struct stat st {};
        // lstat looks at a link itself and not at what it points to. The mask keeps the sticky bit
        // along with the permission bits, so that 01777 can be checked.
        lstat(machine.DriveC(name).c_str(), &st);
        return st.st_mode & 07777;
    }
};

TEST_F(GrantTest, EveryoneMayUseTheTreeButNotDeleteOthersEntries) {
    orv::test::TestMachine::WriteFile(machine.DriveC("shared/a.txt"), "a");
    orv::test::TestMachine::WriteFile(machine.DriveC("shared/sub/b.txt"), "b");
    orv::test::TestMachine::WriteFile(machine.DriveC("private/c.txt"), "c");
    // Files and the subfolder start closed to everyone but the owner, so any wider mode found
    // later comes from the grant.
    chmod(machine.DriveC("shared/a.txt").c_str(), 0600);
    chmod(machine.DriveC("shared/sub/b.txt").c_str(), 0700);
    chmod(machine.DriveC("private/c.txt").c_str(), 0600);
    chmod(machine.DriveC("shared/sub").c_str(), 0700);
    std::filesystem::create_directory_symlink(machine.DriveC("private"), machine.DriveC("shared/out"));

    ASSERT_EQ(GrantEveryoneAccess(TEXT("C:\\shared")), 1);
    // Everyone gets what the owner has: read and write here, and execute as well for b.txt, which
    // started as 0700.
    EXPECT_EQ(Mode("shared/a.txt"), 0666u);
    EXPECT_EQ(Mode("shared/sub/b.txt"), 0777u);  // executable for everyone as for its owner
    // Folders: everyone may add entries, only an entry's owner may remove or rename it.
    EXPECT_EQ(Mode("shared/sub"), 01777u);
    // Only the sticky bit and the rights of group and others are checked, as this folder's owner
    // bits were not set by the test.
    EXPECT_EQ(Mode("shared") & 01077, 01077u);
    // The link is not followed out of the tree.
    EXPECT_EQ(Mode("private/c.txt"), 0600u);

    EXPECT_EQ(GrantEveryoneAccess(TEXT("C:\\missing")), 0);
    orv::WindowsVersion v98;
    v98.platformId = VER_PLATFORM_WIN32_WINDOWS;
    v98.major = v98.user32Major = 4;
    v98.minor = v98.user32Minor = 10;
    orv::SetWindowsVersion(v98);
    // The saved levels do not follow SetWindowsVersion by themselves, so they are stored again
    // here and once more after the reset. On the 9x family the grant does nothing and returns 0.
    StoreOsLevels();
    EXPECT_EQ(GrantEveryoneAccess(TEXT("C:\\private")), 0);
    orv::ResetWindowsVersion();
    StoreOsLevels();
    // This holds only without the sticky bit, which a grant would have set on the folder.
    EXPECT_EQ(Mode("private"), Mode("private") & 0777);
}

}  // namespace
