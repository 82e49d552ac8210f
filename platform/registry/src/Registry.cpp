// The registry functions: names and string data converted between the calling form and
// the UTF-16 the store keeps, buffers sized and filled as Windows fills them.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include <win/regbatch.h>
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>

#include "Sql.h"
#include "Store.h"

using orv::reg::KeyInfo;
using orv::reg::Store;
using orv::reg::Value;

namespace {

// These types alone are converted between the ANSI code page and UTF-16; data of other types
// passes through byte for byte.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A null name becomes the empty one, so the store cannot tell the two apart. For values that is
// the key's default value.
std::u16string Name(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }
std::u16string Name(LPCSTR s) { return s ? orv::AnsiToWide(s) : std::u16string(); }

// Reads two bytes per unit, low byte first: 41 00 becomes U+0041. An odd last byte is left out,
// and DataForAnsi puts it back itself.
std::u16string BytesToWide(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    // The casts to unsigned char matter where char is signed: a byte such as E9 would otherwise be
    // extended with ones and spoil the high half.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

// The inverse of BytesToWide, low byte first whatever the machine's own byte order: U+20AC becomes
// AC 20.
std::string WideToBytes(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// String data as the 8-bit calls see it: the UTF-16 units in the ANSI code page, every
// NUL kept so that terminators and REG_MULTI_SZ lists survive.
std::string DataForAnsi(DWORD type, const std::string& data) {
    if (!IsStringType(type)) return data;
    // The stored bytes 61 00 62 00 00 00 come out as "ab" and its NUL, three bytes instead of six,
    // so the sizes given to 8-bit callers must be taken from this result and not from the stored
    // data.
    std::string out = orv::WideToAnsi(BytesToWide(data));
    // Data of odd length has half a unit at its end; that byte is passed on unchanged and not
    // lost.
    if (data.size() & 1) out.push_back(data.back());
    return out;
}

// Runs a registry call; nothing thrown inside leaves it.
template <typename F>
LSTATUS Guard(F&& f) {
    // The callers take the store's lock inside f, so a failure to open the store is turned into an
    // error code here as well, and the lock is released by the time the code is returned.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    } catch (...) {
        return ERROR_GEN_FAILURE;
    }
}

// Copies data into a caller's buffer the way RegQueryValueEx and RegEnumValue do.
LSTATUS GiveData(const std::string& bytes, LPBYTE data, LPDWORD size) {
    // A buffer without a size cannot be filled, while both pointers null is a plain test for
    // existence. With a size but no buffer, the caller learns how much room is needed.
    if (data && !size) return ERROR_INVALID_PARAMETER;
    if (!size) return ERROR_SUCCESS;
    // The size would not fit a DWORD; *size is left as it was.
    if (bytes.size() > UINT32_MAX) return ERROR_MORE_DATA;
    DWORD needed = static_cast<DWORD>(bytes.size());
    if (data && *size < needed) {
        *size = needed;
        // Nothing is copied, but *size now holds the full need: a 10-byte value offered 4 bytes
        // returns with 10, and a second call with that much room succeeds.
        return ERROR_MORE_DATA;
    }
    if (data && needed) memcpy(data, bytes.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Copies a name into a buffer of *size characters; *size becomes its length.
template <typename Char, typename Text>
LSTATUS GiveName(const Text& name, Char* buffer, LPDWORD size) {
    if (!buffer || !size) return ERROR_INVALID_PARAMETER;
    // The terminator needs a place too, hence >=: a 5-character name needs *size of at least 6,
    // and 5 is returned. Unlike GiveData, a name that does not fit leaves *size unchanged, so the
    // caller must grow the buffer by guesswork or ask RegQueryInfoKey.
    if (name.size() >= *size) return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Shares OpenKey with Create; the false means that a missing key is not made.
LSTATUS Open(HKEY key, const std::u16string& subKey, REGSAM access, PHKEY result) {
    return Guard([&] {
        Store::Lock store;
        return store->OpenKey(key, subKey, access, false, result, nullptr);
    });
}

// As Open, but a missing key is made, and the disposition is passed on for the store to fill.
LSTATUS Create(HKEY key, const std::u16string& subKey, REGSAM access, PHKEY result, LPDWORD disposition) {
    return Guard([&] {
        Store::Lock store;
        return store->OpenKey(key, subKey, access, true, result, disposition);
    });
}

LSTATUS Query(HKEY key, const std::u16string& name, bool ansi, LPDWORD type, LPBYTE data, LPDWORD size) {
    return Guard([&] {
        Value value;
        {
            // The lock covers the lookup only. Conversion and copying work on the local value, so
            // they do not hold up other users of the store.
            Store::Lock store;
            if (LSTATUS rc = store->QueryValue(key, name, value)) return rc;
        }
        // The type is given even when the data then turns out not to fit.
        if (type) *type = value.type;
        return GiveData(ansi ? DataForAnsi(value.type, value.data) : value.data, data, size);
    });
}

LSTATUS Set(HKEY key, const std::u16string& name, DWORD type, const BYTE* data, DWORD size, bool ansi) {
    // Null data with size 0 passes and stores an empty value; only a null pointer that claims to
    // have bytes is refused.
    if (!data && size) return ERROR_NOACCESS;
    return Guard([&] {
        Store::Lock store;
        if (ansi && IsStringType(type)) {
            // The explicit size carries NULs inside the data along, which REG_MULTI_SZ lists need.
            // Three bytes "ab" and NUL are stored as six.
            std::string bytes =
                WideToBytes(orv::AnsiToWide(std::string(reinterpret_cast<const char*>(data), size)));
            return store->SetValue(key, name, type, bytes.data(), bytes.size());
        }
        return store->SetValue(key, name, type, data, size);
    });
}

// Char selects the form of the call: one byte wide means the ANSI code page, otherwise the UTF-16
// name is given as it is.
template <typename Char>
LSTATUS EnumKey(HKEY key, DWORD index, Char* name, LPDWORD nameSize, Char* keyClass, LPDWORD classSize,
                PFILETIME lastWrite) {
    return Guard([&] {
        std::u16string found;
        {
            Store::Lock store;
            if (LSTATUS rc = store->EnumKey(key, index, found, lastWrite)) return rc;
        }
        // Key classes are not supported, so a caller who asks gets an empty one. The old
        // *classSize must be tested before it is zeroed, as it tells whether there is room for the
        // terminator.
        if (classSize) {
            if (keyClass && *classSize) keyClass[0] = 0;
            *classSize = 0;
        }
        if constexpr (sizeof(Char) == 1)
            return GiveName(orv::WideToAnsi(found), name, nameSize);
        else
            return GiveName(found, name, nameSize);
    });
}

// Gives the name first and then the data, each with its own buffer and size.
template <typename Char>
LSTATUS EnumValue(HKEY key, DWORD index, Char* name, LPDWORD nameSize, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize) {
    return Guard([&] {
        Value value;
        {
            Store::Lock store;
            if (LSTATUS rc = store->EnumValue(key, index, value)) return rc;
        }
        LSTATUS rc;
        if constexpr (sizeof(Char) == 1)
            rc = GiveName(orv::WideToAnsi(value.name), name, nameSize);
        else
            rc = GiveName(value.name, name, nameSize);
        // A name that does not fit ends the call before type and data are touched.
        if (rc) return rc;
        if (type) *type = value.type;
        // If only the data does not fit, the name has already been written and *nameSize holds its
        // length. A caller that tries again must first set *nameSize back to the buffer's size:
        // with "abc" it is now 3, which is too small for the name and its NUL.
        return GiveData(sizeof(Char) == 1 ? DataForAnsi(value.type, value.data) : value.data, data, dataSize);
    });
}

// Collects all figures under one lock, so they describe the same state of the key. Each result
// pointer may be null.
template <typename Char>
LSTATUS QueryInfo(HKEY key, Char* keyClass, LPDWORD classSize, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                  LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                  LPDWORD securityDescriptorSize, PFILETIME lastWrite) {
    return Guard([&] {
        KeyInfo info;
        {
            Store::Lock store;
            // The store is told whether the caller is an 8-bit one, and the lengths it returns are
            // handed on below without conversion.
            if (LSTATUS rc = store->QueryInfo(key, sizeof(Char) == 1, info)) return rc;
        }
        if (classSize) {
            if (keyClass && *classSize) keyClass[0] = 0;
            *classSize = 0;
        }
        if (subKeys) *subKeys = info.subKeys;
        if (maxSubKeyLen) *maxSubKeyLen = info.maxSubKeyLen;
        if (maxClassLen) *maxClassLen = 0;
        if (values) *values = info.values;
        if (maxValueNameLen) *maxValueNameLen = info.maxValueNameLen;
        if (maxValueLen) *maxValueLen = info.maxValueLen;
        // No descriptor is reported, so its size is 0, like the class length above.
        if (securityDescriptorSize) *securityDescriptorSize = 0;
        if (lastWrite) *lastWrite = info.lastWrite;
        // The cast keeps the lambda's return type the same as that of the early return; two
        // different types would not compile.
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    });
}

template <typename Char>
LSTATUS LoadKey(HKEY key, const std::u16string& subKey, const Char* file) {
    // Tested first because building a string from a null pointer is undefined.
    if (!file) return ERROR_INVALID_PARAMETER;
    return Guard([&] {
        std::string native;
        // The path is converted before the lock is taken, so a bad one never reaches the store.
        if (!orv::ToNativePath(std::basic_string<Char>(file), native)) return static_cast<LSTATUS>(ERROR_PATH_NOT_FOUND);
        Store::Lock store;
        return store->LoadHive(key, subKey, native);
    });
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return Open(key, Name(subKey), access, result);
}
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return Open(key, Name(subKey), access, result);
}
// This older form has no access parameter and asks for whatever the caller may have.
LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    return Open(key, Name(subKey), MAXIMUM_ALLOWED, result);
}
LSTATUS RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
    return Open(key, Name(subKey), MAXIMUM_ALLOWED, result);
}

// The class, the options and the security attributes are ignored: a key asked for as volatile is
// created like any other.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
    return Create(key, Name(subKey), access, result, disposition);
}
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
    return Create(key, Name(subKey), access, result, disposition);
}
// Without a disposition the caller cannot learn whether the key was new.
LSTATUS RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    return Create(key, Name(subKey), MAXIMUM_ALLOWED, result, nullptr);
}
LSTATUS RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
    return Create(key, Name(subKey), MAXIMUM_ALLOWED, result, nullptr);
}

LSTATUS RegCloseKey(HKEY key) {
    LSTATUS rc = Guard([&] {
        Store::Lock store;
        return store->CloseKey(key);
    });
    // Comes after the lambda has released the store. Requests made with this handle are answered
    // only if the close succeeded; a thread blocked in a synchronous RegNotifyChangeKeyValue on it
    // wakes up here.
    if (rc == ERROR_SUCCESS) orv::reg::NotifyKeyClosed(key);
    return rc;
}

LSTATUS RegFlushKey(HKEY key) {
    // Every change is committed when its call returns; what the flush adds is that the
    // database file itself holds it, not only its write-ahead log.
    return Guard([&] {
        Store::Lock store;
        KeyInfo info;
        // The query serves to check the handle; its figures are not used. ERROR_ACCESS_DENIED is
        // let through, so a handle opened without the right to query can still be flushed.
        LSTATUS rc = store->QueryInfo(key, false, info);
        if (rc != ERROR_SUCCESS && rc != ERROR_ACCESS_DENIED) return rc;
        return store->Flush();
    });
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    return Query(key, Name(valueName), true, type, data, size);
}
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    return Query(key, Name(valueName), false, type, data, size);
}

// The size is in bytes of the caller's form and is not corrected for a missing terminator; string
// data is stored with exactly the NULs it came with.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    return Set(key, Name(valueName), type, data, size, true);
}
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    return Set(key, Name(valueName), type, data, size, false);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    return Guard([&] {
        Store::Lock store;
        // A null name becomes the empty one here, so it asks for the default value to be deleted.
        return store->DeleteValue(key, Name(valueName));
    });
}
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    return Guard([&] {
        Store::Lock store;
        return store->DeleteValue(key, Name(valueName));
    });
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    // Name would turn null into the empty string, and the request would then name the key itself.
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return Guard([&] {
        Store::Lock store;
        return store->DeleteKey(key, Name(subKey));
    });
}
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return Guard([&] {
        Store::Lock store;
        return store->DeleteKey(key, Name(subKey));
    });
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass,
                      LPDWORD classSize, PFILETIME lastWrite) {
    return EnumKey(key, index, name, nameSize, keyClass, classSize, lastWrite);
}
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR keyClass,
                      LPDWORD classSize, PFILETIME lastWrite) {
    return EnumKey(key, index, name, nameSize, keyClass, classSize, lastWrite);
}
LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
    // The by-value nameSize serves as the in and out size, so the length does not reach the
    // caller. Char is spelled out because it cannot be deduced from the nullptr arguments.
    return EnumKey<CHAR>(key, index, name, &nameSize, nullptr, nullptr, nullptr);
}
LSTATUS RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameSize) {
    return EnumKey<WCHAR>(key, index, name, &nameSize, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    return EnumValue(key, index, name, nameSize, type, data, dataSize);
}
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    return EnumValue(key, index, name, nameSize, type, data, dataSize);
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                         LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                         LPDWORD securityDescriptorSize, PFILETIME lastWrite) {
    return QueryInfo(key, keyClass, classSize, subKeys, maxSubKeyLen, maxClassLen, values, maxValueNameLen,
                     maxValueLen, securityDescriptorSize, lastWrite);
}
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                         LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                         LPDWORD securityDescriptorSize, PFILETIME lastWrite) {
    return QueryInfo(key, keyClass, classSize, subKeys, maxSubKeyLen, maxClassLen, values, maxValueNameLen,
                     maxValueLen, securityDescriptorSize, lastWrite);
}

// The type of the file pointer selects the conversion of the path, while the key name is already
// UTF-16 by then.
LSTATUS RegLoadKeyA(HKEY key, LPCSTR subKey, LPCSTR file) { return LoadKey(key, Name(subKey), file); }
LSTATUS RegLoadKeyW(HKEY key, LPCWSTR subKey, LPCWSTR file) { return LoadKey(key, Name(subKey), file); }

LSTATUS RegUnLoadKeyA(HKEY key, LPCSTR subKey) {
    return Guard([&] {
        Store::Lock store;
        return store->UnloadHive(key, Name(subKey));
    });
}
LSTATUS RegUnLoadKeyW(HKEY key, LPCWSTR subKey) {
    return Guard([&] {
        Store::Lock store;
        return store->UnloadHive(key, Name(subKey));
    });
}

namespace orv {

// A fixed prefix followed by the Unix user number: uid 1000 gives S-1-5-21-0-0-0-1000.
std::string UserSid(unsigned uid) { return "S-1-5-21-0-0-0-" + std::to_string(uid); }

// Uses the real user, not the effective one, so a set-user-ID program still gets the SID of the
// person who started it.
std::string CurrentUserSid() { return UserSid(static_cast<unsigned>(getuid())); }

bool CreateRegistryHive(const std::string& nativePath) {
    sqlite3* db = nullptr;
    // Exclusive creation: an existing file, hive or not, is never overwritten.
    if (access(nativePath.c_str(), F_OK) == 0) return false;
    if (sqlite3_open_v2(nativePath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // all the same; closing null does nothing.
        sqlite3_close_v2(db);
        return false;
    }
    // WAL mode has to be set before BEGIN, as SQLite does not switch to it inside a transaction.
    // The schema and the root row are then committed together.
    bool ok = orv::reg::Exec(db, "PRAGMA journal_mode = WAL; BEGIN IMMEDIATE") && orv::reg::CreateSchema(db, "main");
    if (ok) {
        // The hive's root key: parent 0 and an empty name. The inner block ends the statement's
        // life before the connection is closed.
        orv::reg::Statement s(db, "INSERT INTO keys(parent, name, fold, written) VALUES(0, ?, ?, 0)");
        ok = s.BindBlob(1, std::u16string()).BindBlob(2, std::string()).Run() && orv::reg::Exec(db, "COMMIT");
    }
    sqlite3_close_v2(db);
    // Without this a half-made file would remain, and the existence check at the top would refuse
    // every later attempt.
    if (!ok) unlink(nativePath.c_str());
    return ok;
}

// The batch lasts as long as the object, so an early return or an exception ends it too.
RegistryReadBatch::RegistryReadBatch() { Store::BeginBatch(); }

RegistryReadBatch::~RegistryReadBatch() { Store::EndBatch(); }

RegistryWriteBatch::RegistryWriteBatch() { Store::BeginWriteBatch(); }

RegistryWriteBatch::~RegistryWriteBatch() {
    // Leaving the scope without Commit, for example through an exception, ends the batch with
    // false, so it is not committed.
    if (!ended_) Store::EndWriteBatch(false);
}

bool RegistryWriteBatch::Commit() {
    if (ended_) return true;
    // Set before the batch is ended, so the destructor does not end it again, even when the commit
    // fails. A later Commit returns true without doing anything; the first result is the one to
    // check.
    ended_ = true;
    const LSTATUS rc = Store::EndWriteBatch(true);
    if (rc != ERROR_SUCCESS) SetLastError(DWORD(rc));
    return rc == ERROR_SUCCESS;
}

uint64_t RegistryGeneration() {
    try {
        Store::Lock store;
        return store->Generation();
    } catch (...) {
        // 0 stands for a store that could not be read, so callers get no error code.
        return 0;
    }
}

std::string TakeRegistryLossNotice() {
    // Read and removed under the store's lock, so two takers in one process never both tell.
    std::string text;
    try {
        Store::Lock store;
        const std::string path = orv::MachineRoot() + "/registry.db.lost";
        std::ifstream in(path, std::ios::binary);
        // No file is the normal case: nothing was lost, or the notice has been taken already.
        if (!in) return {};
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The text is read before the file is removed, and only one process can succeed in
        // removing it, so only that one returns the text.
        if (unlink(path.c_str()) != 0) return {};  // another process took it
    } catch (...) {
        return {};
    }
    return text;
}

bool RegistryLockedByAnother() { return orv::reg::LockOutlasted(); }

// Goes through SyncLog where RegFlushKey goes through Flush, and reports a failure through the
// last error.
bool MakeRegistryDurable() {
    const LSTATUS rc = Guard([] {
        Store::Lock store;
        return store->SyncLog();
    });
    if (rc != ERROR_SUCCESS) SetLastError(rc);
    return rc == ERROR_SUCCESS;
}

std::string RegistryIntegrityProblems() {
    try {
        Store::Lock store;
        const std::string problems = store->IntegrityProblems();
        // An empty result means that no damage was found, but an exception during the check also
        // returns an empty string, so it does not prove the database whole.
        if (problems.empty()) return {};
        const std::string text = "the registry database " + orv::MachineRoot() +
                                 "/registry.db is damaged (its integrity check found: " + problems +
                                 "); settings, printers or the list of kept jobs may be wrong or missing";
        std::fprintf(stderr, "registry: %s\n", text.c_str());
        return text;
    } catch (...) {
        return {};
    }
}

// Unlike TakeRegistryLossNotice this leaves its file in place, so each call returns the same text
// until EndRegistryLoss removes it.
std::string RegistryLossNotice() {
    std::ifstream in(orv::MachineRoot() + "/registry.db.lost-reason", std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : std::string();
}

void EndRegistryLoss() { unlink((orv::MachineRoot() + "/registry.db.lost-reason").c_str()); }

LSTATUS SetRegistryKeyReadOnly(HKEY key, const std::string& subKey, bool readOnly) {
    return Guard([&] {
        Store::Lock store;
        // The subkey name is taken to be in the ANSI code page, as in the 8-bit registry calls.
        return store->SetReadOnly(key, orv::AnsiToWide(subKey), readOnly);
    });
}

}  // namespace orv

// MoveFileEx of the kernel finds the pending-rename list through a weak reference; this
// one brings the list into every program that uses the registry.
[[maybe_unused]] static bool (*const g_pendingRenames)(const std::u16string&, const std::u16string&,
                                                        bool) = &orv::RecordPendingFileRename;
