// Special folders. The user's documents folder is the real one of the desktop (XDG), so
// saved files land where a Linux user looks for them; every other folder lies in the
// profiles below the machine root, as the platform's family lays them out.
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/registry.h>
#include <win/version.h>

#include <shlobj.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct Folder {
    int id;
    const char* valueName;  // in "Shell Folders"
    bool common;
    const char* relative;  // below the profile
};

const Folder kFolders[] = {
    {CSIDL_DESKTOPDIRECTORY, "Desktop", false, "Desktop"},
    {CSIDL_PROGRAMS, "Programs", false, "Start Menu\\Programs"},
    {CSIDL_STARTMENU, "Start Menu", false, "Start Menu"},
    {CSIDL_STARTUP, "Startup", false, "Start Menu\\Programs\\Startup"},
    {CSIDL_SENDTO, "SendTo", false, "SendTo"},
    {CSIDL_TEMPLATES, "Templates", false, "Templates"},
    {CSIDL_APPDATA, "AppData", false, "Application Data"},
    {CSIDL_LOCAL_APPDATA, "Local AppData", false, "Local Settings\\Application Data"},
    {CSIDL_PERSONAL, "Personal", false, nullptr},
    {CSIDL_FONTS, "Fonts", true, nullptr},
    {CSIDL_COMMON_DESKTOPDIRECTORY, "Common Desktop", true, "Desktop"},
    {CSIDL_COMMON_PROGRAMS, "Common Programs", true, "Start Menu\\Programs"},
    {CSIDL_COMMON_STARTMENU, "Common Start Menu", true, "Start Menu"},
    {CSIDL_COMMON_STARTUP, "Common Startup", true, "Start Menu\\Programs\\Startup"},
    {CSIDL_COMMON_TEMPLATES, "Common Templates", true, "Templates"},
    {CSIDL_COMMON_APPDATA, "Common AppData", true, "Application Data"},
    {CSIDL_COMMON_DOCUMENTS, "Common Documents", true, "Documents"},
};

std::string AnsiPath(const std::u16string& path);

const Folder* Find(int id) {
    if (id == CSIDL_DESKTOP) id = CSIDL_DESKTOPDIRECTORY;
    for (const auto& f : kFolders)
        if (f.id == id) return &f;
    return nullptr;
}

std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

// "$HOME/x" and "/abs" forms of user-dirs.dirs.
std::string ExpandHome(std::string value) {
    if (value.rfind("$HOME", 0) == 0) value = Home() + value.substr(5);
    return value;
}

// XDG_DOCUMENTS_DIR from the environment, else from user-dirs.dirs, else ~/Documents.
std::string DocumentsNative() {
    if (const char* e = std::getenv("XDG_DOCUMENTS_DIR"); e && *e) return ExpandHome(e);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string file = (config && *config ? std::string(config) : Home() + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (!value.empty()) return ExpandHome(value);
    }
    return Home() + "/Documents";
}

// The folder as a UTF-16 Windows path.
std::u16string PathOf(const Folder& folder) {
    if (folder.id == CSIDL_PERSONAL) return orv::ToWindowsPathW(DocumentsNative());
    if (folder.id == CSIDL_FONTS) {
        char16_t windows[MAX_PATH];
        UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
        return n > 0 && n < MAX_PATH ? std::u16string(windows) + u"\\Fonts" : std::u16string();
    }
    std::u16string profile = folder.common ? u"C:\\Documents and Settings\\All Users"
                                           : orv::AnsiToWide(orv::UserProfilePath());
    return profile + u"\\" + orv::AnsiToWide(folder.relative);
}

bool CreateChain(const std::u16string& path) {
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'\\') continue;
        std::u16string level = path.substr(0, i);
        if (GetFileAttributesW(level.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(level.c_str(), nullptr))
            return false;
    }
    return true;
}

void Publish(const Folder& folder, const std::u16string& path) {
    HKEY key = nullptr;
    const char16_t* keyPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    if (RegCreateKeyExW(folder.common ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // 8-bit readers of the value get a path they can use: the short form where the code
    // page cannot hold a name (wide readers accept it as well).
    std::u16string value = orv::AnsiToWide(AnsiPath(path));
    std::u16string name = orv::AnsiToWide(folder.valueName);
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(key);
}

HRESULT Get(int csidl, std::u16string& path) {
    const Folder* folder = Find(csidl & 0xFF);
    if (!folder) return E_INVALIDARG;
    path = PathOf(*folder);
    if (path.empty() || path.size() >= MAX_PATH) return E_FAIL;
    if ((csidl & CSIDL_FLAG_CREATE) && !CreateChain(path)) return E_FAIL;
    Publish(*folder, path);
    return S_OK;
}

// The 8-bit form of a folder: names the ANSI code page cannot hold become their short
// aliases, which every 8-bit call accepts.
std::string AnsiPath(const std::u16string& path) {
    std::string native;
    if (orv::AnsiToWide(orv::WideToAnsi(path)) == path || !orv::ToNativePath(path, native)) return orv::WideToAnsi(path);
    return orv::ToWindowsPath(native);
}

}  // namespace

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
    std::u16string result;
    HRESULT hr = Get(folder, result);
    if (path) {
        path[0] = 0;
        if (hr == S_OK) std::copy(result.c_str(), result.c_str() + result.size() + 1, path);
    }
    return hr;
}

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
    std::u16string result;
    HRESULT hr = Get(folder, result);
    std::string text = AnsiPath(result);
    if (hr == S_OK && text.size() >= MAX_PATH) hr = E_FAIL;
    if (path) {
        path[0] = 0;
        if (hr == S_OK) std::copy(text.c_str(), text.c_str() + text.size() + 1, path);
    }
    return hr;
}

BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create) {
    return SHGetFolderPathW(owner, folder | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path) == S_OK;
}

BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int folder, BOOL create) {
    return SHGetFolderPathA(owner, folder | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path) == S_OK;
}

void SHChangeNotify(LONG, UINT, LPCVOID, LPCVOID) {}

namespace orv {

void PublishShellFolders() {
    for (const auto& folder : kFolders) {
        std::u16string path;
        Get(folder.id, path);
    }
}

}  // namespace orv
