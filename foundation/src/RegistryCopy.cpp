// Copying values and key trees, and renaming keys by copying.
#include <win/wstring.h>
#include <vector>

#include "RegistryKey.h"
#include "SystemUtil.h"

namespace {

// Empty parts are dropped, so doubled, leading and closing backslashes make no difference to a
// comparison.
std::vector<CRegistryKey::String> SplitKeyPath(LPCTSTR path) {
    std::vector<CRegistryKey::String> parts;
    CRegistryKey::String part;
    for (LPCTSTR p = path; *p; ++p) {
        if (*p == TEXT('\\')) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += *p;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// True when one path is the other or lies below it.
bool PathsOverlap(LPCTSTR a, LPCTSTR b) {
    // Whole parts are compared: Soft and Software do not overlap, Software and software\X do. An
    // empty path overlaps with every other.
    auto pa = SplitKeyPath(a), pb = SplitKeyPath(b);
    size_t n = std::min(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i)
        if (lstrcmpi(pa[i].c_str(), pb[i].c_str()) != 0) return false;
    return true;
}

// Copies values and, when recursive, subkeys; counts what could not be copied.
int CopyTree(CRegistryKey& source, CRegistryKey& destination, bool recursive, int& failures) {
    // Returns the number of values copied, subkeys included. The one failure counter runs through
    // all levels; a subkey that cannot be opened or created adds one, whatever it holds.
    int copied = 0;
    DWORD values = source.GetValueCount();
    for (DWORD i = 0; i < values; ++i) {
        BYTE* data = nullptr;
        DWORD type = 0, size = 0;
        // Name and data point into source's buffers, so destination must be another object: its
        // SetValue may replace its own buffers.
        LPCTSTR name = source.EnumValue(static_cast<int>(i), &data, &type, &size);
        if (name && destination.SetValue(name, type, data, size))
            ++copied;
        else
            ++failures;
    }
    if (!recursive) return copied;
    DWORD subKeys = source.GetSubKeyCount();
    for (DWORD i = 0; i < subKeys; ++i) {
        LPCTSTR found = source.EnumSubKey(static_cast<int>(i));
        if (!found) {
            ++failures;
            continue;
        }
        // Copied, because the found name lies in a buffer that the next enumeration overwrites.
        CRegistryKey::String name = found;
        CRegistryKey from, to;
        if (!from.Open(KEY_READ, source.GetKey(), name.c_str()) || !to.Create(destination.GetKey(), name.c_str())) {
            ++failures;
            continue;
        }
        copied += CopyTree(from, to, true, failures);
    }
    return copied;
}

}  // namespace

int CopyRegValue(CRegistryKey& source, LPCTSTR name, CRegistryKey& destination) {
    BYTE* data = nullptr;
    DWORD type = 0, size = 0;
    return source.QueryValue(name, &data, &type, &size) && destination.SetValue(name, type, data, size);
}

int MoveRegValue(CRegistryKey& source, LPCTSTR name, CRegistryKey& destination) {
    // The source value is deleted only after the copy has succeeded.
    return CopyRegValue(source, name, destination) && source.DeleteValue(name);
}

int CopyRegKey(CRegistryKey& source, CRegistryKey& destination, BOOL recursive) {
    int failures = 0;
    // The caller gets only the count of copied values, not the failures.
    return CopyTree(source, destination, recursive != FALSE, failures);
}

int RenameRegKey(HKEY parent, LPCTSTR from, LPCTSTR to) {
    if (!from || !to) return 0;
    // Deleting the target first would take the source with it when one lies in the other.
    if (PathsOverlap(from, to)) return 0;
    CRegistryKey source;
    if (!source.Open(KEY_READ, parent, from)) return 0;
    // An existing target is replaced, not merged with the source.
    if (CRegistryKey::Exists(parent, to) && !DeleteRegKeyTree(parent, to)) return 0;
    CRegistryKey target;
    if (!target.Create(parent, to)) return 0;
    int failures = 0;
    int copied = CopyTree(source, target, true, failures);
    // The source goes only when all of it arrived.
    if (copied == 0 || failures) return 0;
    // An open handle would hold up the key's final removal.
    source.Close();
    return DeleteRegKeyTree(parent, from);
}
