// The keys of the machine, the product and its printers, and the user hives.
#include <win/error.h>
#include <win/memory.h>
#include <win/environment.h>
#include <tchar.h>

#include <vector>

#include "OsLevels.h"
#include "SystemUtil.h"
#include "RegistryKey.h"

namespace {

// Registry paths built from printer names turn every backslash of the name into a comma.
CRegistryKey::String EscapeName(LPCTSTR name) {
    // A null name counts as empty. Printer \\srv\laser becomes ",,srv,laser", so the name stays
    // one key component instead of opening a level at each backslash.
    CRegistryKey::String escaped = name ? name : TEXT("");
    for (auto& c : escaped)
        if (c == TEXT('\\')) c = TEXT(',');
    return escaped;
}

}  // namespace

CUserHives::CUserHives(BOOL loadAll) {
    Attach(HKEY_USERS);
    if (loadAll) LoadAll();
}

// The hives go first, while the object still holds HKEY_USERS; Detach then lets go of that
// predefined root.
CUserHives::~CUserHives() {
    UnloadAll();
    Detach();
}

// Returns how many hives this call loaded and recorded; 0 also stands for Windows 9x, a failed
// allocation or an unreadable profile list. The recorded names lie end to end in names_, where
// UnloadAll finds them.
int CUserHives::LoadAll() {
    if (OsLevel9x()) return 0;
    if (!names_.IsAllocated() && !names_.Alloc(1024, GMEM_MOVEABLE, 1024)) return 0;
    CProfileListKey list;
    if (!list.GetKey()) return 0;
    EnablePrivilege(TEXT("SeRestorePrivilege"), TRUE);  // loading a hive needs it; the registry checks the file too
    int count = 0;
    for (LPCTSTR sid = list.FirstSubKey(); sid; sid = list.NextSubKey()) {
        // A hive already present under HKEY_USERS belongs to someone else. It is not recorded, so
        // UnloadAll never takes it away, and a second LoadAll does not load a hive twice.
        if (CRegistryKey::Exists(HKEY_USERS, sid)) continue;
        CProfileKey profile(sid);
        TCHAR hive[ORV_REG_MAX_KEY_NAME + 1];
        int length = profile.LoadHive(hive);
        // The terminator is written too, as UnloadAll steps by it: a 4-character name takes 5
        // TCHARs, 10 bytes in a Unicode build.
        if (length && names_.Write(hive, (length + 1) * static_cast<LONG>(sizeof(TCHAR)))) ++count;
    }
    return count;
}

void CUserHives::UnloadAll() {
    if (OsLevel9x() || !names_.IsAllocated() || names_.GetPos() == 0) return;
    const TCHAR* name = reinterpret_cast<const TCHAR*>(names_.GetPtr());
    const TCHAR* end = reinterpret_cast<const TCHAR*>(names_.GetPtr() + names_.GetPos());
    for (; name < end; name += _tcslen(name) + 1) RegUnLoadKey(HKEY_USERS, name);
    // Rewinding keeps the block for the next LoadAll and makes a second UnloadAll return at once.
    names_.SetPos(0);
}

#define ORV_PROFILE_LIST TEXT("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList")

CProfileListKey::CProfileListKey() { OpenRead(HKEY_LOCAL_MACHINE, ORV_PROFILE_LIST); }

CProfileKey::CProfileKey(LPCTSTR sid) {
    String path = String(ORV_PROFILE_LIST) + TEXT("\\") + (sid ? sid : TEXT(""));
    // Without a SID the path would name the profile list itself, so the key stays closed and
    // LoadHive returns 0.
    if (sid && *sid) OpenRead(HKEY_LOCAL_MACHINE, path.c_str());
}

// Returns the length of the loaded hive's name, or 0 with hiveName empty. A hiveName that is given
// must hold ORV_REG_MAX_KEY_NAME + 1 characters, since no size is passed.
int CProfileKey::LoadHive(LPTSTR hiveName) {
    if (hiveName) hiveName[0] = 0;
    if (!GetKey() || !GetPath()) return 0;
    BYTE* data = nullptr;
    DWORD type = 0;
    if (!QueryValue(TEXT("ProfileImagePath"), &data, &type, nullptr)) return 0;
    String folder = reinterpret_cast<LPCTSTR>(data);
    if (type == REG_EXPAND_SZ) {
        // The whole expansion or nothing: a cut folder would load another file.
        DWORD needed = ExpandEnvironmentStrings(folder.c_str(), nullptr, 0);
        if (needed == 0) return 0;
        std::vector<TCHAR> expanded(needed);
        // Both counts include the terminator. They differ if the environment changed between the
        // two calls, and then nothing is loaded.
        if (ExpandEnvironmentStrings(folder.c_str(), expanded.data(), needed) != needed) return 0;
        folder = expanded.data();
    } else if (type != REG_SZ) {
        return 0;
    }
    if (folder.empty()) return 0;
    if (folder.back() != TEXT('\\')) folder += TEXT('\\');
    String file = folder + TEXT("ntuser.dat");
    // The hive is mounted under the last component of this key's path, which is the SID the
    // constructor appended.
    LPCTSTR slash = _tcsrchr(GetPath(), TEXT('\\'));
    String name = slash ? slash + 1 : GetPath();
    if (name.empty() || name.size() > ORV_REG_MAX_KEY_NAME) return 0;
    if (RegLoadKey(HKEY_USERS, name.c_str(), file.c_str()) != ERROR_SUCCESS) return 0;
    if (hiveName) _tcscpy(hiveName, name.c_str());
    return static_cast<int>(name.size());
}

CLanManServersKey::CLanManServersKey(int mode) {
    LPCTSTR path = nullptr;
    if (OsLevelNT() == 1)
        path = TEXT("SYSTEM\\CurrentControlSet\\Control\\Print\\Providers\\LanMan Print Services\\Servers");
    else if (OsLevelNT() >= 2)
        path = TEXT("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers\\LanMan Print Services\\Servers");
    // With an NT level of 0 there is no such key, and the object stays closed.
    if (!path) return;
    if (mode == 0)
        OpenRead(HKEY_LOCAL_MACHINE, path);
    else
        Create(HKEY_LOCAL_MACHINE, path);
}

CSharedDllsKey::CSharedDllsKey() {
    Create(HKEY_LOCAL_MACHINE, TEXT("Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"));
}

DWORD CSharedDllsKey::AddRef(LPCTSTR file) {
    DWORD count = GetDword(file, 0);
    // A count at the DWORD maximum stays there, as one more would wrap it to 0.
    if (count != 0xFFFFFFFFu) SetDword(file, count + 1);
    return GetDword(file, 0);
}

// A count of 1 removes the value, 2 becomes 1, and a count of 0 is left alone, so it cannot drop
// below zero. The result is read back from the registry.
DWORD CSharedDllsKey::Release(LPCTSTR file) {
    DWORD count = GetDword(file, 0);
    if (count == 1)
        DeleteValue(file);
    else if (count > 1)
        SetDword(file, count - 1);
    return GetDword(file, 0);
}

CProductKey::CProductKey(int mode) {
    if (mode == 0)
        OpenRead(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH);
    else
        Create(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH);
}

int CUserProductKey::Open(HKEY root, int mode) {
    return mode == 0 ? OpenRead(root, ORV_PRODUCT_KEY_PATH) : Create(root, ORV_PRODUCT_KEY_PATH);
}

CRegistryKey::String CPrinterKey::PathOf(LPCTSTR printer) {
    return String(ORV_PRODUCT_KEY_PATH) + TEXT("\\Voridevoda\\") + EscapeName(printer);
}

CPrinterKey::CPrinterKey(LPCTSTR printer, int mode, HKEY root) {
    String path = PathOf(printer);
    if (mode == 0)
        OpenRead(root, path.c_str());
    else
        Create(root, path.c_str());
}

CDestPrinterKey::CDestPrinterKey(LPCTSTR printer, LPCTSTR destination, int mode, HKEY root) {
    // An empty destination would address the DestPrinters key itself, so nothing is opened.
    if (!destination || !*destination) return;
    String path = CPrinterKey::PathOf(printer) + TEXT("\\DestPrinters\\") + EscapeName(destination);
    if (mode == 0)
        OpenRead(root, path.c_str());
    else
        Create(root, path.c_str());
}
