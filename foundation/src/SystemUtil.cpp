#include "SystemUtil.h"

#include <tchar.h>

#include <cstdlib>

#include "ErrorReport.h"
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
    // The registry deletes only keys without subkeys, as the NT family does; the tree is
    // taken apart from its leaves.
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
