/*
 * Wraps one open registry key for reading, writing and walking its values and subkeys. Most reads
 * share three buffers, which RefreshInfo sizes for the key's longest entries on opening and after
 * each change made through the object. Names and data handed out point into these buffers, so a
 * caller must copy what it needs beyond the next read or write. Walks start with a First or Last
 * call, which refreshes the counts and sets a cursor that the Next and Prev calls move. The root
 * and path are remembered so that CloseEx can delete the key.
 */
#include "RegistryKey.h"

#include <win/error.h>

#include <tchar.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SystemUtil.h"

namespace {

// Every query leaves room for two NUL characters after the data, so that text read
// from a value stored without its terminator (or a list without its final empty
// string) ends inside the buffer instead of running into older bytes.
constexpr DWORD kTerminator = 2 * sizeof(TCHAR);
// Buffers are refused beyond this size instead of overflowing the size arithmetic.
constexpr unsigned long long kLargestBuffer = 0x40000000ull;

// The copy is released with free. Null stays null.
TCHAR* DuplicateText(LPCTSTR text) { return text ? _tcsdup(text) : nullptr; }

}  // namespace

CRegistryKey::CRegistryKey()
    : path_(nullptr),
      root_(nullptr),
      key_(nullptr),
      subKeyCount_(0),
      subKeyNameSize_(0),
      valueCount_(0),
      valueNameSize_(0),
      valueDataSize_(0),
      subKeyName_(nullptr),
      valueName_(nullptr),
      valueData_(nullptr),
      valueCursor_(0),
      subKeyCursor_(0) {}

// Close leaves the buffers and the path alone, so they are freed here.
CRegistryKey::~CRegistryKey() {
    Close();
    FreeBuffers();
    free(path_);
}

bool CRegistryKey::FormatPath(String& path, LPCTSTR format, ...) {
    // Tries 512, 2048, 8192 and 32768 characters. A longer text fails and leaves path unchanged.
    // The argument list is started anew each time, as formatting uses it up.
    for (size_t size = 512; size <= 65536; size *= 4) {
        std::vector<TCHAR> buffer(size);
        va_list args;
        va_start(args, format);
        int n = _vsntprintf(buffer.data(), size, format, args);
        va_end(args);
        // A negative result means the text did not fit; one equal to size means it fitted without
        // its terminator. Both go on to the next size.
        if (n >= 0 && static_cast<size_t>(n) < size) {
            path.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
    }
    return false;
}

void CRegistryKey::FreeBuffers() {
    free(subKeyName_);
    free(valueName_);
    free(valueData_);
    subKeyName_ = valueName_ = nullptr;
    valueData_ = nullptr;
    // With the counts at zero, the enumerating methods refuse every index until the next refresh.
    subKeyCount_ = subKeyNameSize_ = valueCount_ = valueNameSize_ = valueDataSize_ = 0;
}

// Brings the counts and buffers in line with the key. When the query itself fails, the old ones
// stay.
int CRegistryKey::RefreshInfo() {
    if (!key_) return 0;
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxData = 0;
    if (RegQueryInfoKey(key_, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxValueName,
                        &maxData, nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    // The registry reports the longest names in characters without the terminator: a name of 10
    // gets room for 12. The sums are 64-bit so that a huge size cannot wrap round to a small one.
    unsigned long long subKeySize = maxSubKey + 2ull, nameSize = maxValueName + 2ull;
    unsigned long long dataSize = maxData + static_cast<unsigned long long>(kTerminator);
    bool ok = subKeySize * sizeof(TCHAR) <= kLargestBuffer && nameSize * sizeof(TCHAR) <= kLargestBuffer &&
              dataSize <= kLargestBuffer;
    // Buffers only grow; a large enough one is kept. Replacing one invalidates pointers handed out
    // earlier. After one failure the remaining calls do nothing.
    auto grow = [&](auto*& buffer, DWORD& size, unsigned long long needed, size_t unit) {
        if (!ok || (buffer && size >= needed)) return;
        free(buffer);
        buffer = static_cast<std::remove_reference_t<decltype(buffer)>>(calloc(needed, unit));
        size = buffer ? static_cast<DWORD>(needed) : 0;
        ok = buffer != nullptr;
    };
    grow(subKeyName_, subKeyNameSize_, subKeySize, sizeof(TCHAR));
    grow(valueName_, valueNameSize_, nameSize, sizeof(TCHAR));
    grow(valueData_, valueDataSize_, dataSize, 1);
    if (!ok) {
        // No partial set of buffers is left behind, as the readers rely on size and buffer
        // matching.
        FreeBuffers();
        return 0;
    }
    subKeyCount_ = subKeys;
    valueCount_ = values;
    return 1;
}

int CRegistryKey::KeepPath(HKEY root, LPCTSTR subKey) {
    // Copied before the old path is freed, so subKey may point to that old path.
    TCHAR* copy = DuplicateText(subKey ? subKey : TEXT(""));
    if (!copy) {
        Close();
        return 0;
    }
    free(path_);
    path_ = copy;
    root_ = root;
    return 1;
}

// A key that is there but may not be read gives 0, just like a missing one.
int CRegistryKey::Exists(HKEY root, LPCTSTR subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    RegCloseKey(key);
    return 1;
}

// The key held before is closed first, even if the new one then fails to open. The access asked
// for must include querying values, or RefreshInfo fails and the key is closed again.
int CRegistryKey::Open(REGSAM access, HKEY root, LPCTSTR subKey) {
    Close();
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey, 0, access, &key) != ERROR_SUCCESS) return 0;
    key_ = key;
    if (!RefreshInfo()) {
        Close();
        return 0;
    }
    return KeepPath(root, subKey);
}

// Opens the key if it exists; otherwise creates it together with missing keys above it.
int CRegistryKey::CreatePath(HKEY root, LPCTSTR subKey) {
    Close();
    HKEY key = nullptr;
    if (RegCreateKeyEx(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, kWriteAccess, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 0;
    key_ = key;
    if (!RefreshInfo()) {
        Close();
        return 0;
    }
    return KeepPath(root, subKey);
}

// On success the object owns the handle and Close will close it. No root or path is known for it,
// so CloseEx cannot delete such a key.
int CRegistryKey::Attach(HKEY key) {
    Close();
    key_ = key;
    if (!RefreshInfo()) {
        key_ = nullptr;  // the caller still owns the handle
        return 0;
    }
    Forget();
    return 1;
}

void CRegistryKey::Forget() {
    free(path_);
    path_ = nullptr;
    root_ = nullptr;
}

// The caller must close the returned handle; the object no longer will.
HKEY CRegistryKey::Detach() {
    HKEY key = key_;
    key_ = nullptr;
    return key;
}

void CRegistryKey::Close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
}

// Mode 1 deletes the key with all below it, mode 2 only a key that is empty, and any other mode
// just closes it and keeps the remembered path.
void CRegistryKey::CloseEx(int mode) {
    bool wasOpen = key_ != nullptr;
    // Decide on the key as it is now, not as it was at the last refresh.
    bool empty = mode == 2 && wasOpen && RefreshInfo() && IsEmpty();
    // Closed before deleting, so that this handle does not keep the deleted key alive. Emptiness
    // had to be tested earlier, while the handle was open.
    Close();
    if (mode != 1 && mode != 2) return;
    if (root_ && path_) {
        if (mode == 1)
            DeleteRegKeyTree(root_, path_);
        else if (empty)
            RegDeleteKey(root_, path_);
    }
    // Without a path, a second call cannot delete a key created there in the meantime.
    Forget();
}

int CRegistryKey::QueryValue(LPCTSTR name, BYTE** data, DWORD* type, DWORD* size) {
    // The results are cleared first, so a failed read never leaves the caller with older data.
    if (data) *data = nullptr;
    if (type) *type = 0;
    if (size) *size = 0;
    if (!key_ || !valueData_) return 0;
    // The space for the terminator is held back from the query, so the memset below stays inside
    // the buffer: with two-byte characters, a value of 6 bytes has bytes 6 to 9 zeroed.
    DWORD t = 0, n = valueDataSize_ - kTerminator;
    // A value that has outgrown the buffer since the last refresh fails here like a missing one.
    if (RegQueryValueEx(key_, name, nullptr, &t, valueData_, &n) != ERROR_SUCCESS) return 0;
    memset(valueData_ + n, 0, kTerminator);
    if (data) *data = valueData_;
    if (type) *type = t;
    if (size) *size = n;
    return 1;
}

// This reads the data as well, so it overwrites text or data got from an earlier call.
int CRegistryKey::ValueExists(LPCTSTR name) { return QueryValue(name, nullptr, nullptr, nullptr); }

LPCTSTR CRegistryKey::GetString(LPCTSTR name) {
    BYTE* data = nullptr;
    DWORD type = 0;
    // Only plain strings pass: a REG_EXPAND_SZ value gives null here, while ReadString accepts it.
    if (!QueryValue(name, &data, &type, nullptr) || type != REG_SZ) return nullptr;
    return reinterpret_cast<LPCTSTR>(data);
}

LPCTSTR CRegistryKey::GetStringDefault(LPCTSTR name, LPCTSTR defaultText) {
    LPCTSTR text = GetString(name);
    return text ? text : defaultText;
}

// A null name stands for the key's unnamed default value.
LPCTSTR CRegistryKey::GetDefaultString() { return GetString(nullptr); }

DWORD CRegistryKey::GetDword(LPCTSTR name, DWORD defaultValue) {
    BYTE* data = nullptr;
    DWORD type = 0, size = 0;
    // A wrong type or a value that is too short counts as missing and gives the default.
    if (!QueryValue(name, &data, &type, &size) || type != REG_DWORD || size < sizeof(DWORD)) return defaultValue;
    DWORD value;
    memcpy(&value, data, sizeof value);
    return value;
}

const BYTE* CRegistryKey::GetBinary(LPCTSTR name, DWORD* size) {
    BYTE* data = nullptr;
    DWORD type = 0, n = 0;
    bool ok = QueryValue(name, &data, &type, &n) && type == REG_BINARY;
    if (size) *size = ok ? n : 0;
    // An empty binary value gives a pointer and size 0, a missing one or one of another type gives
    // null.
    return ok ? data : nullptr;
}

// The size is in bytes, not characters, and leaves out the zeros added after the data.
LPCTSTR CRegistryKey::GetMultiString(LPCTSTR name, DWORD* size) {
    BYTE* data = nullptr;
    DWORD type = 0, n = 0;
    bool ok = QueryValue(name, &data, &type, &n) && type == REG_MULTI_SZ;
    if (size) *size = ok ? n : 0;
    return ok ? reinterpret_cast<LPCTSTR>(data) : nullptr;
}

// Reads straight into the caller's buffer and leaves the shared ones alone. A value larger than
// size fails; a shorter one succeeds without its length being reported. The type is checked after
// the read, so the buffer may have changed even when the result is 0.
int CRegistryKey::ReadBinary(LPCTSTR name, void* buffer, DWORD size) {
    if (!key_ || !buffer) return 0;
    DWORD type = 0;
    return RegQueryValueEx(key_, name, nullptr, &type, static_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
           type == REG_BINARY;
}

// The size is in characters, terminator included. A result of 0 means either a failure or an empty
// text, and the buffer then holds an empty string if its size was valid.
int CRegistryKey::ReadString(LPCTSTR name, LPTSTR buffer, DWORD size, BOOL expand) {
    if (!buffer || size == 0 || size > kLargestBuffer / sizeof(TCHAR)) return 0;
    buffer[0] = 0;
    if (!key_ || !valueData_) return 0;
    // One character stays free for the terminator the stored text may lack.
    DWORD type = 0, bytes = (size - 1) * sizeof(TCHAR);
    if (RegQueryValueEx(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        buffer[0] = 0;
        return 0;
    }
    // The division drops half a character: 7 bytes of two-byte text are 3 whole characters, and
    // the terminator goes to index 3.
    buffer[bytes / sizeof(TCHAR)] = 0;
    // An expansion that does not fit leaves the text unexpanded, which names another place.
    if (type == REG_EXPAND_SZ && expand) {
        const DWORD needed = ExpandEnvironmentInPlace(buffer, size);
        if (needed == 0 || needed > size) {
            buffer[0] = 0;
            return 0;
        }
    }
    return static_cast<int>(_tcslen(buffer));
}

LPCTSTR CRegistryKey::EnumValue(int index, BYTE** data, DWORD* type, DWORD* size) {
    if (data) *data = nullptr;
    if (type) *type = 0;
    if (size) *size = 0;
    // The index is checked against the count of the last refresh. This is what ends a walk in both
    // directions, as the cursors may run past either end.
    if (!key_ || index < 0 || static_cast<DWORD>(index) >= valueCount_ || !valueName_ || !valueData_) return nullptr;
    // The call overwrites the sizes with the actual lengths, so it gets copies and the buffer
    // sizes stay intact.
    DWORD nameSize = valueNameSize_, t = 0, n = valueDataSize_ - kTerminator;
    if (RegEnumValue(key_, static_cast<DWORD>(index), valueName_, &nameSize, nullptr, &t, valueData_, &n) !=
        ERROR_SUCCESS)
        return nullptr;
    memset(valueData_ + n, 0, kTerminator);
    if (data) *data = valueData_;
    if (type) *type = t;
    if (size) *size = n;
    return valueName_;
}

LPCTSTR CRegistryKey::FirstValue(BYTE** data, DWORD* type, DWORD* size) {
    valueCursor_ = 0;
    if (!RefreshInfo()) return nullptr;
    return EnumValue(valueCursor_, data, type, size);
}

LPCTSTR CRegistryKey::NextValue(BYTE** data, DWORD* type, DWORD* size) {
    // No refresh here, but SetValue and DeleteValue refresh the count, so a change made during a
    // walk shifts its end.
    return EnumValue(++valueCursor_, data, type, size);
}

LPCTSTR CRegistryKey::LastValue(BYTE** data, DWORD* type, DWORD* size) {
    // If the refresh fails, the cursor is left before the first entry, not at a place from an
    // earlier walk.
    valueCursor_ = -1;
    if (!RefreshInfo()) return nullptr;
    // A key without values gives -1, which EnumValue refuses.
    valueCursor_ = static_cast<int>(valueCount_) - 1;
    return EnumValue(valueCursor_, data, type, size);
}

LPCTSTR CRegistryKey::PrevValue(BYTE** data, DWORD* type, DWORD* size) {
    return EnumValue(--valueCursor_, data, type, size);
}

// Goes on from the given entry, which may itself be the match, until the type fits or the walk
// ends with null. Data, type and size are references, so the caller ends up with those of the
// entry found.
LPCTSTR CRegistryKey::SkipTo(DWORD wanted, bool forward, LPCTSTR name, BYTE*& data, DWORD& type, DWORD& size) {
    // A DWORD value shorter than a DWORD is no number: the walk passes it by.
    while (name && (type != wanted || (wanted == REG_DWORD && size < sizeof(DWORD))))
        name = forward ? NextValue(&data, &type, &size) : PrevValue(&data, &type, &size);
    return name;
}

LPCTSTR CRegistryKey::StringWalk(LPCTSTR name, BYTE* data, DWORD type, DWORD size, LPCTSTR* text) {
    name = SkipTo(REG_SZ, true, name, data, type, size);
    // At the end of the walk both the name and the text are null.
    if (text) *text = name ? reinterpret_cast<LPCTSTR>(data) : nullptr;
    return name;
}

LPCTSTR CRegistryKey::DwordWalk(bool forward, LPCTSTR name, BYTE* data, DWORD type, DWORD size, DWORD* value) {
    name = SkipTo(REG_DWORD, forward, name, data, type, size);
    // The value stays untouched when no number is left, so callers must test the returned name.
    if (name && value) memcpy(value, data, sizeof(DWORD));
    return name;
}

LPCTSTR CRegistryKey::FirstString(LPCTSTR* text) {
    BYTE* data = nullptr;
    DWORD type = 0, size = 0;
    LPCTSTR name = FirstValue(&data, &type, &size);
    return StringWalk(name, data, type, size, text);
}

LPCTSTR CRegistryKey::NextString(LPCTSTR* text) {
    BYTE* data = nullptr;
    DWORD type = 0, size = 0;
    LPCTSTR name = NextValue(&data, &type, &size);
    return StringWalk(name, data, type, size, text);
}

LPCTSTR CRegistryKey::FirstDword(DWORD* value) {
    BYTE* data = nullptr;
    DWORD type = 0, size = 0;
    LPCTSTR name = FirstValue(&data, &type, &size);
    return DwordWalk(true, name, data, type, size, value);
}

LPCTSTR CRegistryKey::NextDword(DWORD* value) {
    BYTE* data = nullptr;
    DWORD type = 0, size = 0;
    LPCTSTR name = NextValue(&data, &type, &size);
    return DwordWalk(true, name, data, type, size, value);
}

LPCTSTR CRegistryKey::LastDword(DWORD* value) {
    BYTE* data = nullptr;
    DWORD type = 0, size = 0;
    LPCTSTR name = LastValue(&data, &type, &size);
    return DwordWalk(false, name, data, type, size, value);
}

LPCTSTR CRegistryKey::PrevDword(DWORD* value) {
    BYTE* data = nullptr;
    DWORD type = 0, size = 0;
    LPCTSTR name = PrevValue(&data, &type, &size);
    return DwordWalk(false, name, data, type, size, value);
}

LPCTSTR CRegistryKey::EnumSubKey(int index) {
    if (!key_ || index < 0 || static_cast<DWORD>(index) >= subKeyCount_ || !subKeyName_) return nullptr;
    // In characters, and set anew each time because the call replaces it with the name's length.
    DWORD size = subKeyNameSize_;
    if (RegEnumKeyEx(key_, static_cast<DWORD>(index), subKeyName_, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return nullptr;
    return subKeyName_;
}

LPCTSTR CRegistryKey::FirstSubKey() {
    subKeyCursor_ = 0;
    if (!RefreshInfo()) return nullptr;
    return EnumSubKey(subKeyCursor_);
}

LPCTSTR CRegistryKey::NextSubKey() { return EnumSubKey(++subKeyCursor_); }

LPCTSTR CRegistryKey::LastSubKey() {
    subKeyCursor_ = -1;
    if (!RefreshInfo()) return nullptr;
    subKeyCursor_ = static_cast<int>(subKeyCount_) - 1;
    return EnumSubKey(subKeyCursor_);
}

LPCTSTR CRegistryKey::PrevSubKey() { return EnumSubKey(--subKeyCursor_); }

// Data is written as given, so for strings the size must be in bytes and include the terminator.
int CRegistryKey::SetValue(LPCTSTR name, DWORD type, const void* data, DWORD size) {
    if (!key_) return 0;
    if (RegSetValueEx(key_, name, 0, type, static_cast<const BYTE*>(data), size) != ERROR_SUCCESS) return 0;
    // Makes room for a longer name or value before the next read. Its result is ignored, since the
    // write itself has succeeded.
    RefreshInfo();
    return 1;
}

int CRegistryKey::SetString(LPCTSTR name, LPCTSTR text) {
    // Null text deletes the value, so the result is 0 if there was none to delete.
    if (!text) return DeleteValue(name);
    // The terminator is stored too: with two-byte characters, three letters take 8 bytes.
    size_t bytes = (_tcslen(text) + 1) * sizeof(TCHAR);
    if (bytes > kLargestBuffer) return 0;
    return SetValue(name, REG_SZ, text, static_cast<DWORD>(bytes));
}

int CRegistryKey::SetDword(LPCTSTR name, DWORD value) { return SetValue(name, REG_DWORD, &value, sizeof value); }

int CRegistryKey::SetBinary(LPCTSTR name, const void* data, DWORD size) {
    return SetValue(name, REG_BINARY, data, size);
}

int CRegistryKey::DeleteValue(LPCTSTR name) {
    if (!key_ || RegDeleteValue(key_, name) != ERROR_SUCCESS) return 0;
    // Lowers the count at once, so that a walk going on does not ask for an index that is gone.
    RefreshInfo();
    return 1;
}
