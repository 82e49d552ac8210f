// Names, paths and messages shared by every step of the setup.
#include <win/error.h>
#include <win/module.h>
#include <strings.h>

#include <cstdio>

#include "ErrorReport.h"
#include "ProductIdentity.h"
#include "ProgressWnd.h"
#include "RegistryKey.h"
#include "Setup.h"
#include "SharedCounter.h"

std::string Setup::PathIn(int kind, const std::string& name) const { return JoinWin(folders[kind], name); }

std::string DiskName(const std::string& windowsName) {
    // Whichever of the two comes last decides: in "C:\a.dll\readme" that is the backslash, so a
    // dot in a folder's name is not taken for an extension. "orv.DLL" becomes "orv.so".
    size_t dot = windowsName.find_last_of(".\\");
    if (dot == std::string::npos || windowsName[dot] != '.') return windowsName;
    std::string ext = windowsName.substr(dot);
    if (strcasecmp(ext.c_str(), ".dll") == 0 || strcasecmp(ext.c_str(), ".drv") == 0)
        return windowsName.substr(0, dot) + ".so";
    if (strcasecmp(ext.c_str(), ".exe") == 0) return windowsName.substr(0, dot);
    return windowsName;
}

bool FileThere(const std::string& windowsPath) {
    DWORD attributes = GetFileAttributesA(windowsPath.c_str());
    // A folder of that name does not count, and a failed query reads as no file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string JoinWin(const std::string& folder, const std::string& name) {
    // Without a folder the name stays relative; a backslash put before it would point to the root
    // of the drive.
    if (folder.empty()) return name;
    return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

std::string FileTitle(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string SystemErrorText(DWORD code) {
    std::string text = GetErrorText(code);
    return text.empty() ? " (error " + std::to_string(code) + ")" : text;
}

namespace {

// A string of the resource library with its arguments; without the library, its id and the
// arguments, so that a message still says what it is about.
std::string MessageText(UINT id, std::initializer_list<std::string> given) {
    // The pointer list refers to the strings held here, so it is built only once this vector is
    // complete: growing it could move them.
    std::vector<std::string> args;
    for (const std::string& a : given) args.push_back(PathForMessage(a.c_str()));
    std::vector<LPCSTR> list;
    for (const std::string& a : args) list.push_back(a.c_str());
    char text[2048] = {};
    FormatResStringV(text, sizeof text, id, list.data(), int(list.size()));
    // The buffer starts zeroed, so an empty text means that nothing was formatted and the id and
    // arguments are shown instead.
    if (text[0]) return text;
    std::string shown = "message " + std::to_string(id);
    for (const std::string& a : args) shown += " \"" + a + "\"";
    return shown;
}

}  // namespace

void SetupLog(UINT id, std::initializer_list<std::string> args) {
    std::fprintf(stderr, "orvinst2: %s\n", MessageText(id, args).c_str());
}

int SetupMessage(UINT id, UINT style, std::initializer_list<std::string> args) {
    // Logged first, so that the reason is already on the error stream while the box waits for an
    // answer.
    SetupLog(id, args);
    std::vector<LPCSTR> list;
    for (const std::string& a : args) list.push_back(a.c_str());
    return MessageBoxIdV(id, style, list.data(), int(list.size()));
}

void SetupError(UINT id, std::initializer_list<std::string> args) { SetupMessage(id, MB_ICONERROR, args); }

// The caller owns the window. Setup::progress is a plain pointer that the functions below test
// only for null, so it must be cleared before the window is destroyed.
std::unique_ptr<CUiProgressWnd> MakeProgressWindow() {
    InitObjectNames();
    return std::make_unique<CUiProgressWnd>(GetModuleHandleA(nullptr), GetResourceInstance(), g_szSetupProgressWndClass,
                                            Identity().appTitle, 0, 0, FALSE);
}

void ProgressText(const Setup& setup, UINT id) {
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    if (setup.progress) setup.progress->SetText(TEXT("%s"), MessageText(id, {Identity().appTitle}).c_str());
}

void ProgressRange(const Setup& setup, int steps) {
    if (setup.progress && !setup.progressRangeSet) setup.progress->SetRange(0, steps, 1);
}

void ProgressStep(const Setup& setup) {
    if (setup.progress) setup.progress->StepIt();
}

std::vector<std::string> SubKeys(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    CRegistryKey key;
    if (!key.OpenRead(root, "%s", path.c_str())) return names;
    // The names are copied out before the caller sees them, so it can delete the subkeys without
    // disturbing the enumeration.
    for (LPCTSTR name = key.FirstSubKey(); name; name = key.NextSubKey()) names.push_back(name);
    return names;
}

void ForEachUserHive(const std::function<void(HKEY hive, const std::string& name)>& action) {
    // Must stay in scope until the last action has run, as it keeps the loaded hives available.
    CUserHives hives(TRUE);
    // Names are collected before any action runs, because the enumeration goes by index and
    // changes under the root could shift it.
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // Reset on each round: the call overwrites it with the length of the name found.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(HKEY_USERS, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::string user = name;
        // The suffix has 8 characters; the size test keeps the subtraction from wrapping on
        // shorter names.
        bool classes = user.size() > 8 && EqualNoCase(user.substr(user.size() - 8), "_Classes");
        if (!EqualNoCase(user, ".DEFAULT") && !classes) names.push_back(user);
    }
    for (const std::string& user : names) {
        HKEY hive = nullptr;
        // A hive that cannot be opened is skipped and the others still get their turn. The handle
        // is closed after the action, which must neither keep nor close it.
        if (RegOpenKeyExA(HKEY_USERS, user.c_str(), 0, KEY_ALL_ACCESS, &hive) != ERROR_SUCCESS) continue;
        action(hive, user);
        RegCloseKey(hive);
    }
}
