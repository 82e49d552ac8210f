/*
 * Asks for the shell's special folders by CSIDL and checks the path, the folder on disk and the
 * copy published in the registry. The fixture points the documents folder at a Cyrillic name,
 * which gives the 8-bit calls a path that one code page cannot spell and another can. One test
 * covers the wide calls, the other the same folder through 8-bit ones.
 */
#include <shlobj.h>
#include <win/error.h>
#include <win/registry.h>
#include <win/codepage.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "TestMachine.h"

namespace {

class ShellFoldersTest : public orv::test::MachineTest {
protected:
    void SetUp() override {
        // Only the name is set here; the folder itself is made by the first call that passes
        // CSIDL_FLAG_CREATE.
        documents_ = machine.Root() + "/home/Документы";
        setenv("XDG_DOCUMENTS_DIR", documents_.c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_DOCUMENTS_DIR"); }
    std::string documents_;
};

TEST_F(ShellFoldersTest, FoldersLieInTheProfilesAndArePublished) {
    char16_t path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    std::u16string programs = path;
    EXPECT_EQ(programs.rfind(u"C:\\Documents and Settings\\", 0), 0u);
    // The part between the two checks is the user's own folder, which differs by machine, so only
    // the ends are compared. "\Start Menu\Programs" is 20 characters long.
    EXPECT_EQ(programs.substr(programs.size() - 20), u"\\Start Menu\\Programs");
    EXPECT_NE(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_STARTUP, FALSE));
    EXPECT_EQ(std::u16string(path), u"C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup");
    // A number that names no folder is an error of the argument, not a missing folder.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7f, nullptr, 0, path), E_INVALIDARG);

    // The documents folder is the real one, whatever its name.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::u16string(path), orv::ToWindowsPathW(documents_));
    EXPECT_TRUE(std::filesystem::is_directory(documents_));

    orv::PublishShellFolders();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    // The registry counts in bytes, so this is the size of the whole array and not MAX_PATH.
    DWORD type = 0, size = sizeof(path);
    ASSERT_EQ(RegQueryValueExW(key, u"Common Programs", nullptr, &type, reinterpret_cast<BYTE*>(path), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(path), u"C:\\Documents and Settings\\All Users\\Start Menu\\Programs");
    RegCloseKey(key);
}

TEST_F(ShellFoldersTest, EightBitCallsReachADocumentsFolderOutsideTheCodePage) {
    orv::SetAnsiCodePage(1252);
    char path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    std::string folder = path;
    // Code page 1252 has no Cyrillic letters. A "?" would make a path that opens nothing, so the
    // folder must come back under a short name, known by its "~".
    EXPECT_EQ(folder.find('?'), std::string::npos) << folder;
    EXPECT_NE(folder.find('~'), std::string::npos) << folder;
    std::string file = folder + "\\report.pdf";
    // The short name has to work as a path and not just look like one: the file made through it
    // must appear in the real folder, checked by native path below.
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << file << " " << GetLastError();
    CloseHandle(h);
    EXPECT_TRUE(std::filesystem::exists(documents_ + "/report.pdf"));

    char shortPath[MAX_PATH];
    EXPECT_GT(GetShortPathNameA(folder.c_str(), shortPath, MAX_PATH), 0u);
    // A path that is already short comes back unchanged.
    EXPECT_EQ(std::string(shortPath), folder);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((orv::ToWindowsPath(machine.Root() + "/home") + "\\*").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    while (found.cFileName[0] == '.') ASSERT_TRUE(FindNextFileA(find, &found));
    // The directory listing must give the same short name as the folder call, or a program that
    // compares the two would see two folders.
    EXPECT_EQ(folder.substr(folder.rfind('\\') + 1), found.cAlternateFileName);
    FindClose(find);

    // Under the Cyrillic code page the folder keeps its own name.
    orv::SetAnsiCodePage(1251);
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, path), S_OK);
    // The path is compared in UTF-8, where each of the nine Cyrillic letters takes 2 bytes, hence
    // the last 18.
    EXPECT_EQ(orv::AnsiToUtf8(path).substr(orv::AnsiToUtf8(path).size() - 18), "Документы");
    orv::SetAnsiCodePage(0);
}

}  // namespace
