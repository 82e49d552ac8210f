#include <gtest/gtest.h>

#include <win/file.h>
#include <win/msgbox.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "FoundationTest.h"
#include "Installation.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "ProductSettings.h"
#include "StringIds.h"

namespace {

using orv::test::TestMachine;
using orv::test::Utf8;
using tstring = std::basic_string<TCHAR>;

using orv::test::T;

#define SHELL_FOLDERS TEXT("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")

class ProductPathsTest : public orv::test::IdentityTest {
protected:
    static void SetString(HKEY root, LPCTSTR path, LPCTSTR name, LPCTSTR text) {
        CRegistryKey key;
        ASSERT_TRUE(key.Create(root, path));
        ASSERT_TRUE(key.SetString(name, text));
    }
    void Make(const std::string& native, const std::string& bytes) { TestMachine::WriteFile(machine.DriveC(native), bytes); }
    bool Exists(const std::string& native) { return std::filesystem::exists(machine.DriveC(native)); }
};

// A folder inside the machine root or the user's documents is stored relative to them, so
// that a root copied or restored elsewhere saves into its own folders; what older versions
// stored in full is read as it stands.
TEST_F(ProductPathsTest, FoldersInTheRootOrTheDocumentsFollowThem) {
    namespace fs = std::filesystem;
    const std::string documents = machine.Root() + "/home/Documents";
    fs::create_directories(documents);
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    CUserProductKey user(1);
    auto stored = [&](LPCTSTR name) {
        BYTE* data = nullptr;
        DWORD type = 0;
        user.RefreshInfo();
        if (!user.QueryValue(name, &data, &type, nullptr)) return std::string("(none)");
        return (type == REG_EXPAND_SZ ? "expand " : "") + Utf8(reinterpret_cast<LPCTSTR>(data));
    };
    const std::string root = orv::ToWindowsPath(machine.Root());
    EXPECT_TRUE(CVtInstallation::InitUserFolders());
    EXPECT_EQ(stored(TEXT("JobsDir")), "expand %MachineRoot%\\home\\Documents\\Orbisk Jobs");
    EXPECT_EQ(stored(TEXT("AutoSaveDir")), "expand %MachineRoot%\\home\\Documents\\Orbisk Jobs\\AutoSave");
    struct Case {
        std::string chosen, stored;
    } cases[] = {
        {root + "\\Saved", "expand %MachineRoot%\\Saved"},
        {root, "expand %MachineRoot%"},
        {"C:\\Saved", "C:\\Saved"},  // drive C: is the root's already
    };
    TCHAR out[MAX_PATH];
    for (const Case& c : cases) {
        ASSERT_TRUE(SetAutoSaveDir(T(c.chosen).c_str())) << c.chosen;
        EXPECT_EQ(stored(TEXT("AutoSaveDir")), c.stored) << c.chosen;
        ASSERT_GT(GetUserAutoSaveDir(out), 0) << c.chosen;
        EXPECT_EQ(Utf8(out), c.chosen);
    }
    // Relative to the documents, the folder follows them where they move.
    const tstring inDocuments = TEXT("%Personal%\\Saved");
    ASSERT_TRUE(user.SetValue(TEXT("AutoSaveDir"), REG_EXPAND_SZ, inDocuments.c_str(),
                              static_cast<DWORD>((inDocuments.size() + 1) * sizeof(TCHAR))));
    for (const std::string& folder : {documents, machine.Root() + "/home/Moved"}) {
        fs::create_directories(folder);
        setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
        ASSERT_GT(GetUserAutoSaveDir(out), 0) << folder;
        std::string native;
        EXPECT_TRUE(orv::ToNativePath(tstring(out), native));
        EXPECT_EQ(native, folder + "/Saved");
    }
    // A value an older version stored in full is used as it stands.
    SetString(HKEY_CURRENT_USER, ORV_PRODUCT_KEY_PATH, TEXT("AutoSaveDir"), T(root + "\\Old").c_str());
    ASSERT_GT(GetUserAutoSaveDir(out), 0);
    EXPECT_EQ(Utf8(out), root + "\\Old");
    unsetenv("XDG_DOCUMENTS_DIR");
}

TEST_F(ProductPathsTest, IdentityComesFromMachineKeyThenResourcesThenDefaults) {
    EXPECT_EQ(Utf8(Identity().appTitle), "Orbisk");  // resource string IDS_APP_TITLE
    EXPECT_EQ(Utf8(Identity().portName), "ORV2:");
    EXPECT_EQ(Utf8(Identity().dispatcherTitle), "Orbisk Dispatcher");
    EXPECT_EQ(Utf8(Identity().urlHomeShort), "www.vantrel.example/orbisk");
    EXPECT_EQ(Identity().defaultPaper, 9);
    EXPECT_EQ(Utf8(Identity().environment), "Windows NT x86");
    EXPECT_EQ(Utf8(GetMessageCaption()), "Orbisk");

    SetString(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH, TEXT("AppTitle"), TEXT("Custom"));
    SetString(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH, TEXT("PortName"), TEXT(""));
    SetString(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH, TEXT("UrlHome"), TEXT("HTTP://Upper.example"));
    SetString(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH, TEXT("DriverName"), T(std::string(200, 'd')).c_str());
    CUserProductKey user(1);
    user.SetDword(TEXT("Silent"), 1);
    InitProductIdentity(nullptr);
    EXPECT_EQ(Utf8(Identity().appTitle), "Custom");
    EXPECT_EQ(Utf8(Identity().portName), "ORV2:");  // empty machine value: the resource string
    EXPECT_EQ(Utf8(Identity().urlHomeShort), "HTTP://Upper.example");
    EXPECT_EQ(Utf8(Identity().driverName), "Orbisk 2");  // too long to keep whole: passed over
    EXPECT_TRUE(IsSilentMode());
    SetSilentMode(FALSE);

    TCHAR text[8];
    EXPECT_EQ(GetProductString(HKEY_CLASSES_ROOT, TEXT("AppTitle"), text, 8), 0);
    EXPECT_EQ(GetProductString(HKEY_LOCAL_MACHINE, TEXT("AppTitle"), text, 8), 6);
    EXPECT_EQ(GetProductString(HKEY_LOCAL_MACHINE, TEXT("AppTitle"), text, 6), 0);  // would be cut
    EXPECT_EQ(GetProductDword(HKEY_CLASSES_ROOT, TEXT("Silent"), 5), 5u);
}

TEST_F(ProductPathsTest, JobsAndAutoSaveFolders) {
    TCHAR out[MAX_PATH];
    // No documents folder known (the desktop's is too long a path to publish): no jobs
    // folder, and no auto-save folder in the current directory.
    setenv("XDG_DOCUMENTS_DIR", (machine.Root() + "/" + std::string(300, 'd')).c_str(), 1);
    EXPECT_EQ(GetUserJobsDir(out), 0);
    EXPECT_EQ(GetUserAutoSaveDir(out), 0);
    unsetenv("XDG_DOCUMENTS_DIR");

    SetString(HKEY_CURRENT_USER, SHELL_FOLDERS, TEXT("Personal"), TEXT("C:\\Docs"));
    ASSERT_GT(GetUserJobsDir(out), 0);
    EXPECT_EQ(Utf8(out), "C:\\Docs\\Orbisk Jobs");
    EXPECT_TRUE(std::filesystem::is_directory(machine.DriveC("Docs/Orbisk Jobs")));
    ASSERT_GT(GetUserAutoSaveDir(out), 0);
    EXPECT_EQ(Utf8(out), "C:\\Docs\\Orbisk Jobs\\AutoSave");

    SetString(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH, TEXT("JobsDir"), TEXT("C:\\Machine"));
    GetUserJobsDir(out);
    EXPECT_EQ(Utf8(out), "C:\\Machine");
    // The user's empty value switches the folder off, whatever the machine names.
    SetString(HKEY_CURRENT_USER, ORV_PRODUCT_KEY_PATH, TEXT("JobsDir"), TEXT(""));
    EXPECT_EQ(GetUserJobsDir(out), 0);
    EXPECT_EQ(GetUserAutoSaveDir(out), 0);
    EXPECT_TRUE(SetJobsDir(TEXT("C:\\Mine\\Jobs")));
    GetUserJobsDir(out);
    EXPECT_EQ(Utf8(out), "C:\\Mine\\Jobs");

    GetPrinterKeyPath(TEXT("\\\\srv\\HP 5"), out);
    EXPECT_EQ(Utf8(out), "Software\\Vantrel Software\\Orbisk2\\Voridevoda\\,,srv,HP 5");
    tstring longName = T(std::string(200, 'p'));
    EXPECT_EQ(GetDestPrinterKeyPath(longName.c_str(), longName.c_str(), out), 0);  // refused, not cut
    GetServerDriverDir(TEXT("\\\\srv"), TEXT("orvr232.dll"), out);
    EXPECT_EQ(Utf8(out), "\\\\srv\\print$\\w32x86\\3\\orvr232.dll");
    GetServerDriverDir(TEXT("srv"), nullptr, out);
    EXPECT_EQ(Utf8(out), "\\\\srv\\print$\\w32x86\\3");
}

// Under UTF-8 as the code page a folder of fewer than MAX_PATH characters can take more
// bytes than an 8-bit path holds. Such a folder is never cut (a cut one is another folder,
// made and written to where nobody chose): the 8-bit build refuses it and says why, the
// wide build uses it whole.
TEST_F(ProductPathsTest, AFolderTooLongInBytesIsRefusedWithItsLengthNeverCut) {
    orv::SetAnsiCodePage(CP_UTF8);
    auto text = [](const std::string& utf8) {
#ifdef UNICODE
        return orv::Utf8ToWide(utf8);
#else
        return orv::Utf8ToAnsi(utf8);
#endif
    };
    auto kanji = [](int n) {
        std::string run;
        for (int i = 0; i < n; ++i) run += "\xE6\x9D\xB1";  // three bytes, one character
        return run;
    };
    // Below drive C:, as the system and as Windows spell them.
    const std::string far = kanji(50) + "/" + kanji(50);            // C:\ and it: 304 bytes, 104 characters
    const std::string near = kanji(50) + "/" + kanji(33) + "abcd";  // 257 bytes
    auto windows = [](std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        return "C:\\" + path;
    };
    struct Case {
        const char* name;
        std::function<void(CUserProductKey&)> choose;
        std::string used;     // the folder the wide build answers
        std::string refused;  // the folder the 8-bit build names
    } cases[] = {
        // First: the documents folder is published at its first ask.
        {"the documents folder the jobs folder lies in",
         [&](CUserProductKey&) { setenv("XDG_DOCUMENTS_DIR", machine.DriveC(far).c_str(), 1); },
         far + "/Orbisk Jobs/AutoSave", far},
        {"the user's auto-save folder",
         [&](CUserProductKey& key) { key.SetString(TEXT("AutoSaveDir"), text(windows(far)).c_str()); }, far, far},
        {"one stored relative to the documents",
         [&](CUserProductKey& key) {
             setenv("XDG_DOCUMENTS_DIR", machine.DriveC(kanji(50)).c_str(), 1);
             const tstring value = text("%Personal%\\" + kanji(50));
             key.SetValue(TEXT("AutoSaveDir"), REG_EXPAND_SZ, value.c_str(),
                          static_cast<DWORD>((value.size() + 1) * sizeof(TCHAR)));
         },
         far, far},
        {"the jobs folder the auto-save folder lies in",
         [&](CUserProductKey& key) { key.SetString(TEXT("JobsDir"), text(windows(far)).c_str()); }, far + "/AutoSave",
         far},
        {"the auto-save name added to a jobs folder that fits",
         [&](CUserProductKey& key) { key.SetString(TEXT("JobsDir"), text(windows(near)).c_str()); },
         near + "/AutoSave", near + "/AutoSave"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(machine.DriveC(kanji(50)));
        std::filesystem::create_directories(machine.DriveC(far));
        {
            CUserProductKey key(1);
            key.DeleteValue(TEXT("AutoSaveDir"));
            key.DeleteValue(TEXT("JobsDir"));
            c.choose(key);
        }
        TCHAR out[MAX_PATH];
        std::string why;
        const int length = GetUserAutoSaveDir(out, why);
        unsetenv("XDG_DOCUMENTS_DIR");
#ifdef UNICODE
        EXPECT_GT(length, 0) << why;
        EXPECT_EQ(Utf8(out), windows(c.used));
        EXPECT_TRUE(std::filesystem::is_directory(machine.DriveC(c.used)));
#else
        EXPECT_EQ(length, 0) << Utf8(out);
        EXPECT_EQ(Utf8(out), "");
        EXPECT_NE(why.find(machine.DriveC(c.refused) + " is " + std::to_string(windows(c.refused).size()) +
                           " bytes long; at most 259 fit"),
                  std::string::npos)
            << why;
        // Nothing was made of a cut name: only the folders chosen, or those they lie in.
        auto chosen = [&](const std::string& folder) {
            for (const std::string& path : {far, c.refused})
                if (path == folder || path.rfind(folder + "/", 0) == 0) return true;
            return false;
        };
        for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.DriveC(kanji(50))))
            EXPECT_TRUE(chosen(entry.path().lexically_relative(machine.DriveC("")).string())) << entry.path();
#endif
    }
}

// A jobs or auto-save folder another user made first, or can change, in a documents folder
// several users share, is not used: no folder is answered, as for one that cannot be
// reached, and the refusal is said.
TEST_F(ProductPathsTest, FoldersAnotherUserCouldChangeAreNotUsed) {
    struct Case {
        const char* name;
        mode_t jobsMode, autoSaveMode;
        uid_t autoSaveOwner;  // 0: the user's own
        bool used;
    } cases[] = {
        {"the user's own", 0700, 0700, 0, true},
        {"an auto-save folder all may write", 0700, 0777, 0, false},
        {"a jobs folder all may write", 0777, 0700, 0, false},
        {"another user's auto-save folder", 0755, 0777, 65534, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.autoSaveOwner && geteuid() != 0) {
            std::printf("%s: skipped, making another user's folder needs root\n", c.name);
            continue;
        }
        const std::string docs = "Shared" + std::to_string(i++);
        const std::string jobs = machine.DriveC(docs + "/Orbisk Jobs"), autoSave = jobs + "/AutoSave";
        std::filesystem::create_directories(autoSave);
        ASSERT_EQ(chmod(jobs.c_str(), c.jobsMode) | chmod(autoSave.c_str(), c.autoSaveMode), 0);
        if (c.autoSaveOwner) {
            ASSERT_EQ(chown(autoSave.c_str(), c.autoSaveOwner, c.autoSaveOwner), 0);
        }
        SetString(HKEY_CURRENT_USER, SHELL_FOLDERS, TEXT("Personal"), T("C:\\" + docs).c_str());
        TCHAR out[MAX_PATH];
        testing::internal::CaptureStderr();
        const int length = GetUserAutoSaveDir(out);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(length > 0, c.used) << Utf8(out);
        if (c.used) continue;
        EXPECT_EQ(Utf8(out), "");
        EXPECT_NE(said.find(c.jobsMode == 0777 ? jobs : autoSave), std::string::npos) << said;
        EXPECT_NE(said.find(c.autoSaveOwner ? "belongs to another user (" : "can be written by other users"),
                  std::string::npos)
            << said;
    }
}

TEST_F(ProductPathsTest, DriverFoldersAreTheSpoolersAnswer) {
    // The spooler names the environments' folders and makes them; the version folder is
    // the installed driver's, 3 when none is installed.
    TCHAR out[MAX_PATH];
    ASSERT_GT(GetDriverDir(TEXT("orvdis2a.exe"), out), 0);
    EXPECT_EQ(Utf8(out), "C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\orvdis2a.exe");
    EXPECT_TRUE(std::filesystem::is_directory(machine.DriveC("Windows/System32/spool/drivers/W32X86")));
    ASSERT_GT(Get9xDriverDir(nullptr, out), 0);
    EXPECT_EQ(Utf8(out), "C:\\Windows\\System32\\spool\\drivers\\WIN40\\0");
}

TEST_F(ProductPathsTest, PendingDeletesAreNumberedOnce) {
    EXPECT_TRUE(AddPendingDelete(TEXT("C:\\a"), kPendingFile));
    EXPECT_TRUE(AddPendingDelete(TEXT("C:\\b"), kPendingFile));
    CRegistryKey key;
    ASSERT_TRUE(key.Open(KEY_READ | KEY_SET_VALUE, HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH TEXT("\\Delete")));
    key.DeleteValue(TEXT("File1"));  // done by the dispatcher: a gap before File2
    EXPECT_TRUE(AddPendingDelete(TEXT("C:\\B"), kPendingFile));
    EXPECT_FALSE(key.ValueExists(TEXT("File1")));
    for (int i = 0; i < 98; ++i) EXPECT_TRUE(AddPendingDelete(T("C:\\f" + std::to_string(i)).c_str(), kPendingFile));
    EXPECT_FALSE(AddPendingDelete(TEXT("C:\\one too many"), kPendingFile));
    EXPECT_TRUE(AddPendingDelete(TEXT("C:\\dir"), kPendingDir));
    key.RefreshInfo();
    EXPECT_EQ(Utf8(key.GetString(TEXT("Dir1"))), "C:\\dir");
}

TEST_F(ProductPathsTest, OperationsAtTheNextStartAreCarriedOut) {
    Make("old.dll", "old");
    Make("new.dll", "new");
    Make("gone.tmp", "x");
    Make("busy.tmp", "x");
    Make("keep.txt", "keep");
    Make("other.txt", "other");
    EXPECT_TRUE(PendingRenames().DeleteAtReboot(TEXT("C:\\gone.tmp")));
    EXPECT_TRUE(PendingRenames().DeleteAtReboot(TEXT("C:\\busy.tmp")));
    EXPECT_TRUE(PendingRenames().ReplaceAtReboot(TEXT("C:\\new.dll"), TEXT("C:\\old.dll")));
    EXPECT_TRUE(MoveFileEx(TEXT("C:\\other.txt"), TEXT("C:\\keep.txt"), MOVEFILE_DELAY_UNTIL_REBOOT));

    std::vector<std::pair<std::string, std::string>> pairs;
    LPCTSTR from = nullptr, to = nullptr;
    for (BOOL more = PendingRenames().GetFirst(&from, &to); more; more = PendingRenames().GetNext(&from, &to))
        pairs.push_back({from ? Utf8(from) : "", to ? Utf8(to) : ""});
    std::vector<std::pair<std::string, std::string>> expected = {
        {"C:\\gone.tmp", ""}, {"C:\\busy.tmp", ""}, {"C:\\new.dll", "C:\\old.dll"}, {"C:\\other.txt", "C:\\keep.txt"}};
    EXPECT_EQ(pairs, expected);

    HANDLE busy = CreateFile(TEXT("C:\\busy.tmp"), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    EXPECT_EQ(orv::RunPendingFileRenames(), 2);
    EXPECT_FALSE(Exists("gone.tmp"));
    EXPECT_EQ(TestMachine::ReadFile(machine.DriveC("old.dll")), "new");
    EXPECT_FALSE(Exists("new.dll"));
    // A plain rename never replaces a file: both stay as they were.
    EXPECT_EQ(TestMachine::ReadFile(machine.DriveC("keep.txt")), "keep");
    EXPECT_TRUE(Exists("other.txt"));
    // The file held open waits for the next time.
    EXPECT_TRUE(Exists("busy.tmp"));
    ASSERT_TRUE(PendingRenames().GetFirst(&from, &to));
    EXPECT_EQ(Utf8(from), "C:\\busy.tmp");
    EXPECT_FALSE(PendingRenames().GetNext(&from, &to));
    CloseHandle(busy);
    EXPECT_EQ(orv::RunPendingFileRenames(), 1);
    EXPECT_FALSE(Exists("busy.tmp"));
    EXPECT_FALSE(PendingRenames().GetFirst(&from, &to));
}

TEST_F(ProductPathsTest, PendingListIsWalkedWithinItsSize) {
    // Registry data written by another program need not end in two NULs.
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, ORV_SESSION_MANAGER_KEY));
    const TCHAR data[] = TEXT("\\??\\C:\\a\0!\\??\\C:\\b\0\\\\?\\UNC\\srv\\x");
    ASSERT_TRUE(key.SetValue(TEXT("PendingFileRenameOperations"), REG_MULTI_SZ, data, sizeof(data) - sizeof(TCHAR)));
    LPCTSTR from = nullptr, to = nullptr;
    ASSERT_TRUE(PendingRenames().GetFirst(&from, &to));
    EXPECT_EQ(Utf8(from), "C:\\a");
    EXPECT_EQ(Utf8(to), "C:\\b");
    ASSERT_TRUE(PendingRenames().GetNext(&from, &to));
    EXPECT_EQ(Utf8(from), "\\\\srv\\x");
    EXPECT_EQ(to, nullptr);
    EXPECT_FALSE(PendingRenames().GetNext(&from, &to));
}

TEST_F(ProductPathsTest, CustomSettingsAndTempFiles) {
    CRegistryKey machineKey, userKey;
    ASSERT_TRUE(machineKey.Create(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH TEXT("\\CustomSettings")));
    ASSERT_TRUE(userKey.Create(HKEY_CURRENT_USER, ORV_PRODUCT_KEY_PATH TEXT("\\CustomSettings")));
    userKey.SetDword(TEXT("NoShowDeleted"), 0);
    EXPECT_EQ(GetCustomSetting(TEXT("NoShowDeleted"), 7), 0u);
    machineKey.SetDword(TEXT("NoShowDeleted"), 1);
    EXPECT_EQ(GetCustomSetting(TEXT("NoShowDeleted"), 7), 1u);
    machineKey.SetString(TEXT("NoShowDeleted"), TEXT("1"));
    EXPECT_EQ(GetCustomSetting(TEXT("NoShowDeleted"), 7), 7u);

    Make("spool1.tmp", "1");
    Make("spool2.tmp", "2");
    CTempFileList list;
    list.Add(TEXT("C:\\spool1.tmp"), 70000, TRUE, TRUE);
    list.Add(TEXT("C:\\spool2.tmp"), 2, FALSE, FALSE);
    list.Add(TEXT("C:\\missing.tmp"), 3, FALSE, TRUE);
    EXPECT_EQ(list.GetDword(TEXT("C:\\spool1.tmp"), 0), 4464u | TEMPFILE_READ_WRITE | TEMPFILE_DELETE);
    EXPECT_EQ(list.CountExisting(), 2);
    list.RemoveAll(TRUE);
    EXPECT_EQ(list.CountExisting(), 0);
    EXPECT_FALSE(Exists("spool1.tmp"));
    EXPECT_TRUE(Exists("spool2.tmp"));
}

}  // namespace
