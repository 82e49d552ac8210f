#include "SystemUtil.h"

#include <tchar.h>

#include <cstdlib>

#include "ErrorReport.h"
#include "InterimOsLevels.h"
#include "RegistryKey.h"

DWORD ExpandEnvironmentInPlace(LPTSTR buffer, DWORD size) {
    TCHAR* copy = _tcsdup(buffer);
    if (!copy) {
        ErrorBoxText(TEXT("_tcsdup failed"));
        return 0;
    }
    DWORD needed = ExpandEnvironmentStrings(copy, buffer, size);
    free(copy);
    return needed;
}

int DeleteRegKeyTree(HKEY root, LPCTSTR subKey) {
    // On the 9x family one delete takes the whole tree; the NT family deletes only keys
    // without subkeys, so the tree is taken apart from its leaves.
    if (OsLevel9x()) return RegDeleteKey(root, subKey) == ERROR_SUCCESS;
    {
        CRegistryKey key;
        if (!key.Open(KEY_READ | DELETE, root, subKey)) return 0;
        while (key.EnumSubKey(0)) {
            CRegistryKey::String child = key.EnumSubKey(0);
            if (!DeleteRegKeyTree(key.GetKey(), child.c_str())) return 0;
            if (!key.RefreshInfo()) return 0;
        }
    }
    return RegDeleteKey(root, subKey) == ERROR_SUCCESS;
}
