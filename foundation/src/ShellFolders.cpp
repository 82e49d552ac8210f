/*
 * Reads shell folder paths and values of the Windows setup key from the registry, and returns the
 * length of the text found. When the first read finds nothing under the current user or the local
 * machine, the folders are published and read once more; any other root gets a single read. Output
 * buffers must hold MAX_PATH characters, and a result of 0 comes with an empty string.
 */
#include "ShellFolders.h"
#include <win/wstring.h>

#include <shlobj.h>

#include "RegistryKey.h"

#define SHELL_FOLDERS_KEY TEXT("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")
#define WINDOWS_SETUP_KEY TEXT("Software\\Microsoft\\Windows\\CurrentVersion")

namespace {

int ReadShellFolder(HKEY root, LPCTSTR valueName, LPTSTR output) {
    output[0] = 0;
    CRegistryKey key;
    if (!key.Open(KEY_READ, root, SHELL_FOLDERS_KEY)) return 0;
    if (!key.ReadString(valueName, output, MAX_PATH, FALSE)) {
        output[0] = 0;
        return 0;
    }
    return lstrlen(output);
}

}  // namespace

int GetShellFolder(HKEY root, LPCTSTR valueName, LPTSTR output) {
    if (int length = ReadShellFolder(root, valueName, output)) return length;
    // The user's shell publishes the folders at the first ask of a session, as a logon does.
    if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE) return 0;
    orv::PublishShellFolders();
    return ReadShellFolder(root, valueName, output);
}

int GetUserShellFolder(LPCTSTR valueName, LPTSTR output) { return GetShellFolder(HKEY_CURRENT_USER, valueName, output); }

int GetCommonProgramsDir(LPTSTR output) {
    return GetShellFolder(HKEY_LOCAL_MACHINE, TEXT("Common Programs"), output);
}

// Compares each string value as a whole, ignoring case, so a subfolder or an added trailing
// separator does not match.
BOOL IsShellFolderOf(HKEY root, LPCTSTR path) {
    CRegistryKey key;
    if (!key.Open(KEY_READ, root, SHELL_FOLDERS_KEY)) return 0;
    LPCTSTR text = nullptr;
    for (LPCTSTR name = key.FirstString(&text); name; name = key.NextString(&text))
        if (text && lstrcmpi(text, path) == 0) return 1;
    return 0;
}

BOOL IsCommonShellFolder(LPCTSTR path) { return IsShellFolderOf(HKEY_LOCAL_MACHINE, path); }

// The expand flag goes on to ReadString; the shell folder reads pass FALSE there.
int GetWindowsSetupValue(LPCTSTR valueName, LPTSTR output, BOOL expand) {
    output[0] = 0;
    CRegistryKey key;
    if (!key.Open(KEY_READ, HKEY_LOCAL_MACHINE, WINDOWS_SETUP_KEY)) return 0;
    if (!key.ReadString(valueName, output, MAX_PATH, expand)) {
        output[0] = 0;
        return 0;
    }
    return lstrlen(output);
}
