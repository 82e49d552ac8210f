// The spooler's store: registry keys and values, folders, names and the handle table.
#include <win/file.h>
#include <win/codepage.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "Spooler.h"
#include <win/places.h>

namespace orv::spooler {

// ---- Key --------------------------------------------------------------------------------
Key& Key::operator=(Key&& other) noexcept {
    // Moving a Key onto itself has to be skipped, since the next line would close the handle that
    // is to be kept. The source ends up null, so its destructor does not close the handle a second
    // time.
    if (this != &other) {
        if (key_) RegCloseKey(key_);
        key_ = other.key_;
        other.key_ = nullptr;
    }
    return *this;
}

Key::~Key() {
    if (key_) RegCloseKey(key_);
}

LSTATUS Key::Open(HKEY root, const WString& path, REGSAM access, Key& out) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, access, &key);
    // The assignment closes whatever key `out` held before. After a failure `out` is null, so a
    // caller cannot go on working with its previous key.
    out = Key(status == ERROR_SUCCESS ? key : nullptr);
    return status;
}

LSTATUS Key::Create(HKEY root, const WString& path, Key& out, DWORD* disposition) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition);
    out = Key(status == ERROR_SUCCESS ? key : nullptr);
    return status;
}

bool Key::String(const char16_t* name, WString& out) const {
    out.clear();
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return false;
    // A stored string need not end in a terminator, so one spare zero unit is kept behind it. A
    // value of 6 bytes gets 4 units, of which the second query may fill 3.
    std::vector<WCHAR> data(size / sizeof(WCHAR) + 1, 0);
    DWORD bytes = static_cast<DWORD>((data.size() - 1) * sizeof(WCHAR));
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes) != ERROR_SUCCESS)
        return false;
    size_t units = std::min<size_t>(bytes / sizeof(WCHAR), data.size() - 1);
    out.assign(data.data(), units);
    // A single string is cut at its first terminator: "RAW", stored as 8 bytes, comes back with 3
    // units. A multi-string keeps its inner terminators, because MultiString splits at them.
    if (type != REG_MULTI_SZ) out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return true;
}

DWORD Key::Dword(const char16_t* name, DWORD fallback) const {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return fallback;
    return value;
}

bool Key::Binary(const char16_t* name, std::vector<BYTE>& out) const {
    out.clear();
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    out.resize(size);
    if (RegQueryValueExW(key_, name, nullptr, &type, out.data(), &size) != ERROR_SUCCESS) {
        out.clear();
        return false;
    }
    out.resize(std::min<size_t>(size, out.size()));
    return true;
}

std::vector<WString> Key::MultiString(const char16_t* name) const {
    WString all;
    if (!String(name, all)) return {};
    // SplitMultiWide reads until it meets an empty string, and the stored data may lack the
    // closing terminators. Surplus ones change nothing, as splitting stops at the first empty
    // string.
    all.push_back(u'\0');
    all.push_back(u'\0');
    return SplitMultiWide(all.c_str());
}

LSTATUS Key::SetString(const char16_t* name, const WString& value) const {
    return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

LSTATUS Key::SetDword(const char16_t* name, DWORD value) const {
    return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LSTATUS Key::SetBinary(const char16_t* name, const void* data, size_t size) const {
    return RegSetValueExW(key_, name, 0, REG_BINARY, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

LSTATUS Key::SetMultiString(const char16_t* name, const std::vector<WString>& values) const {
    WString joined;
    // The values "a" and "bc" become a, 0, b, c, 0, 0: six units, 12 bytes. An empty string among
    // the values would read back as the end of the list.
    for (const WString& v : values) joined += v + u'\0';
    joined.push_back(u'\0');
    return RegSetValueExW(key_, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                          static_cast<DWORD>(joined.size() * sizeof(WCHAR)));
}

std::vector<WString> Key::SubKeys() const { return SubKeysOf(key_); }

std::vector<WString> SubKeysOf(HKEY key) {
    // The names are gathered before anything is done with them, so DeleteTree can remove subkeys
    // without shifting the index this loop counts on.
    std::vector<WString> names;
    WCHAR name[ORV_REG_MAX_KEY_NAME + 1];
    for (DWORD i = 0;; ++i) {
        // The call replaces `size` with the length of the name it found, so the full capacity is
        // set again in each round.
        DWORD size = ORV_REG_MAX_KEY_NAME + 1;
        LSTATUS status = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) break;
        names.emplace_back(name, std::min<DWORD>(size, ORV_REG_MAX_KEY_NAME));
    }
    return names;
}

LSTATUS DeleteTree(HKEY root, const WString& path) {
    Key key;
    LSTATUS status = Key::Open(root, path, KEY_ALL_ACCESS, key);
    if (status != ERROR_SUCCESS) return status;
    // Subkeys go first, because RegDeleteKeyW refuses a key that still has some. The first failure
    // ends the walk, and what was deleted up to then stays deleted.
    for (const WString& sub : key.SubKeys()) {
        status = DeleteTree(key.get(), sub);
        if (status != ERROR_SUCCESS) return status;
    }
    key = Key();
    return RegDeleteKeyW(root, path.c_str());
}

LSTATUS CopyTree(HKEY from, HKEY to) {
    std::vector<WCHAR> name(16384);
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = static_cast<DWORD>(name.size()), type = 0, dataSize = 0;
        LSTATUS status = RegEnumValueW(from, i, name.data(), &nameSize, nullptr, &type, nullptr, &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) return status;
        std::vector<BYTE> data(dataSize);
        // The first call told the size of the data, but it also replaced `nameSize` with the
        // length of the name. Without this reset the second call would find the name buffer too
        // small.
        nameSize = static_cast<DWORD>(name.size());
        status = RegEnumValueW(from, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
        if (status != ERROR_SUCCESS) return status;
        status = RegSetValueExW(to, name.data(), 0, type, data.data(), std::min<DWORD>(dataSize, data.size()));
        if (status != ERROR_SUCCESS) return status;
    }
    for (const WString& sub : SubKeysOf(from)) {
        Key a, b;
        LSTATUS status = Key::Open(from, sub, KEY_READ, a);
        if (status == ERROR_SUCCESS) status = Key::Create(to, sub, b);
        if (status == ERROR_SUCCESS) status = CopyTree(a.get(), b.get());
        if (status != ERROR_SUCCESS) return status;
    }
    return ERROR_SUCCESS;
}

// ---- names --------------------------------------------------------------------------------
WString Lower(WString s) {
    // Only A to Z are folded, so the result does not depend on a locale, and accented letters keep
    // their case. SameName therefore takes "TEST PRINTER" and "Test Printer" as equal.
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return s;
}

bool SameName(const WString& a, const WString& b) { return a.size() == b.size() && Lower(a) == Lower(b); }

WString FromAnsi(const char* s) { return s ? AnsiToWide(s) : WString(); }
WString FromWide(const WCHAR* s) { return s ? WString(s) : WString(); }
std::string ToAnsi(const WString& s) { return WideToAnsi(s); }

std::vector<WString> SplitMultiWide(const WCHAR* list) {
    std::vector<WString> out;
    if (!list) return out;
    while (*list) {
        WString item(list);
        list += item.size() + 1;
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<WString> SplitMultiAnsi(const char* list) {
    std::vector<WString> out;
    if (!list) return out;
    while (*list) {
        std::string item(list);
        list += item.size() + 1;
        out.push_back(AnsiToWide(item));
    }
    return out;
}

std::vector<WString> SplitCommas(const WString& s) {
    std::vector<WString> out;
    size_t start = 0;
    // With `<=`, a comma at the very end leads to one more round, whose empty part is dropped.
    // "TEST1:, LPT1:," gives "TEST1:" and "LPT1:".
    while (start <= s.size()) {
        size_t comma = s.find(u',', start);
        WString part = s.substr(start, comma == WString::npos ? WString::npos : comma - start);
        while (!part.empty() && part.front() == u' ') part.erase(0, 1);
        while (!part.empty() && part.back() == u' ') part.pop_back();
        if (!part.empty()) out.push_back(part);
        if (comma == WString::npos) break;
        start = comma + 1;
    }
    return out;
}

// ---- folders ---------------------------------------------------------------------------
WString SystemFolder() { return u"C:\\Windows\\System32"; }
WString SpoolFolder() { return u"C:\\Windows\\System32\\spool\\PRINTERS"; }

WString EnvironmentFolder(const WString& environment) {
    if (SameName(environment, kNtEnvironment)) return u"W32X86";
    if (SameName(environment, k9xEnvironment)) return u"WIN40";
    return {};
}

WString DriverDirectory(const WString& environment) {
    return u"C:\\Windows\\System32\\spool\\drivers\\" + EnvironmentFolder(environment);
}

WString DriverVersionDirectory(const WString& environment, DWORD version) {
    return DriverDirectory(environment) + u"\\" + Utf8ToWide(std::to_string(version));
}

WString JoinPath(const WString& folder, const WString& name) {
    if (folder.empty()) return name;
    return folder.back() == u'\\' ? folder + name : folder + u"\\" + name;
}

WString FileNamePart(const WString& path) {
    // The colon counts as a separator too, so "C:a.dll" gives "a.dll". A path that ends in a
    // backslash gives an empty name.
    size_t cut = path.find_last_of(u"\\/:");
    return cut == WString::npos ? path : path.substr(cut + 1);
}

bool MakeFolders(const WString& folder) {
    std::string native;
    if (!ToNativePath(folder, native)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // A folder that is there already (the common case) costs one call; the walk from the
    // top only makes what is missing, each folder the user's alone whatever the umask.
    const bool there = MakeFolder(native) || errno == EEXIST;
    // `errno` still comes from MakeFolder here, so no other call may be put in between. The walk
    // is tried only for ENOENT, a missing parent; other errors go to the caller at once.
    if (!there && (errno != ENOENT || !MakeMissingFolders(native))) {
        orv::SetLastErrorFromErrno();
        return false;
    }
    // Every user of the machine spools their jobs into one folder: like /tmp, anyone may add
    // files there and no one may touch another's (each job file is private to its user).
    struct stat st;
    if (folder == SpoolFolder() && stat(native.c_str(), &st) == 0 && st.st_uid == geteuid() &&
        (st.st_mode & 07777) != 01777)
        chmod(native.c_str(), 01777);
    return true;
}

bool ExistingNativeFile(const WString& windowsPath, std::string& native) {
    struct stat st{};
    if (!ToNativePath(windowsPath, native)) return false;
    if (stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    // Looking for the slash as well confines the search to the last part of the path. In
    // "/a.b/file" the slash is found last, so the dot in the folder's name is not taken for an
    // extension.
    size_t dot = native.find_last_of("./");
    if (dot == std::string::npos || native[dot] != '.') return false;
    std::string ext = native.substr(dot);
    for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (ext != ".dll" && ext != ".drv") return false;
    // A Windows library name stands for the native library beside it: "testgraf.dll" is answered
    // with "testgraf.so" when no file has the exact name.
    std::string library = native.substr(0, dot) + ".so";
    if (stat(library.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        native = library;
        return true;
    }
    return false;
}

HMODULE LoadSpoolerLibrary(const WString& folder, const WString& name) {
    if (name.empty()) return nullptr;
    // A name with a folder of its own is loaded as it stands.
    if (name.find_first_of(u"\\/") == WString::npos && !folder.empty()) {
        std::string native;
        // If the file is missing from the folder, or is there but does not load, control falls
        // through to loading the bare name. The last error then comes from that second attempt.
        if (ExistingNativeFile(JoinPath(folder, name), native)) {
            if (HMODULE module = LoadLibraryW(JoinPath(folder, name).c_str())) return module;
        }
    }
    return LoadLibraryW(name.c_str());
}

WString Environment(const WCHAR* given) {
    // Null and empty both mean the NT environment. A known name comes back in the constant's own
    // spelling whatever its case was, and an unknown one as an empty string, which callers have to
    // check for.
    WString env = given && *given ? WString(given) : WString(kNtEnvironment);
    if (SameName(env, kNtEnvironment)) return kNtEnvironment;
    if (SameName(env, k9xEnvironment)) return k9xEnvironment;
    return {};
}

// ---- settings records -----------------------------------------------------------
namespace {
constexpr size_t kMinPublicW = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
constexpr size_t kMinPublicA = offsetof(DEVMODEA, dmFields) + sizeof(DWORD);
}  // namespace

bool ValidDevModeW(const BYTE* data, size_t size) {
    if (!data || size < kMinPublicW) return false;
    WORD publicSize, extra;
    // The bytes need not be aligned for a DEVMODEW, hence the copies. The sum below is made in
    // size_t, so a large private part cannot wrap a 16-bit value and pass.
    std::memcpy(&publicSize, data + offsetof(DEVMODEW, dmSize), sizeof publicSize);
    std::memcpy(&extra, data + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
    return publicSize >= kMinPublicW && publicSize <= sizeof(DEVMODEW) && size_t(publicSize) + extra <= size;
}

std::vector<BYTE> DevModeBytes(const DEVMODEW* dm) {
    // Only the sizes the record states can be checked here. The caller must make sure that dmSize
    // plus dmDriverExtra bytes really lie behind the pointer.
    if (!dm || dm->dmSize < kMinPublicW || dm->dmSize > sizeof(DEVMODEW)) return {};
    const BYTE* p = reinterpret_cast<const BYTE*>(dm);
    return std::vector<BYTE>(p, p + dm->dmSize + dm->dmDriverExtra);
}

std::vector<BYTE> DevModeBytesFromAnsi(const DEVMODEA* a) {
    if (!a || a->dmSize < kMinPublicA) return {};
    // A public part longer than this platform knows keeps the fields it knows.
    const size_t publicSize = std::min<size_t>(a->dmSize, sizeof(DEVMODEA));
    DEVMODEA full{};
    std::memcpy(&full, a, publicSize);
    DEVMODEW w{};
    auto name = AnsiToWide(std::string(reinterpret_cast<const char*>(full.dmDeviceName),
                                       strnlen(reinterpret_cast<const char*>(full.dmDeviceName), CCHDEVICENAME)));
    std::copy_n(name.begin(), std::min<size_t>(name.size(), CCHDEVICENAME - 1), w.dmDeviceName);
    w.dmSpecVersion = full.dmSpecVersion;
    w.dmDriverVersion = full.dmDriverVersion;
    w.dmDriverExtra = full.dmDriverExtra;
    w.dmFields = full.dmFields;
    // The fields between the two names have the same layout in both records and are copied as one
    // block. The names differ in width, so they are converted one by one.
    std::memcpy(&w.dmOrientation, &full.dmOrientation,
                offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmOrientation));
    auto form = AnsiToWide(std::string(reinterpret_cast<const char*>(full.dmFormName),
                                       strnlen(reinterpret_cast<const char*>(full.dmFormName), CCHFORMNAME)));
    std::copy_n(form.begin(), std::min<size_t>(form.size(), CCHFORMNAME - 1), w.dmFormName);
    std::memcpy(&w.dmLogPixels, &full.dmLogPixels, sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
    // Only the two names grow, by one byte for each of their 32 + 32 units, so a public part of
    // 156 bytes becomes 220. A record that came in shorter stays shorter by the same amount.
    w.dmSize = static_cast<WORD>(publicSize + (sizeof(DEVMODEW) - sizeof(DEVMODEA)));
    std::vector<BYTE> out(reinterpret_cast<const BYTE*>(&w), reinterpret_cast<const BYTE*>(&w) + w.dmSize);
    // The private part starts after the public size the caller stated, not after the clipped one.
    // With dmSize 160, 156 public bytes are copied but the private bytes are read from offset 160.
    const BYTE* extra = reinterpret_cast<const BYTE*>(a) + a->dmSize;
    out.insert(out.end(), extra, extra + a->dmDriverExtra);
    return out;
}

std::vector<BYTE> DevModeToAnsi(const std::vector<BYTE>& wide) {
    if (!ValidDevModeW(wide.data(), wide.size())) return {};
    DEVMODEW w{};
    WORD publicSize;
    std::memcpy(&publicSize, wide.data() + offsetof(DEVMODEW, dmSize), sizeof publicSize);
    std::memcpy(&w, wide.data(), publicSize);
    // The narrow record will be smaller by the width of the two names. A wide record that would
    // then no longer reach through dmFields is refused before the subtraction further down.
    if (publicSize < sizeof(DEVMODEW) - sizeof(DEVMODEA) + kMinPublicA) return {};
    DEVMODEA a{};
    std::string name = WideToAnsi(WString(w.dmDeviceName, std::char_traits<char16_t>::length(
                                                              WString(w.dmDeviceName, CCHDEVICENAME).c_str())));
    std::memcpy(a.dmDeviceName, name.data(), std::min<size_t>(name.size(), CCHDEVICENAME - 1));
    a.dmSpecVersion = w.dmSpecVersion;
    a.dmDriverVersion = w.dmDriverVersion;
    a.dmDriverExtra = w.dmDriverExtra;
    a.dmFields = w.dmFields;
    std::memcpy(&a.dmOrientation, &w.dmOrientation, offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmOrientation));
    WString formW(w.dmFormName, CCHFORMNAME);
    std::string form = WideToAnsi(WString(formW.c_str()));
    std::memcpy(a.dmFormName, form.data(), std::min<size_t>(form.size(), CCHFORMNAME - 1));
    std::memcpy(&a.dmLogPixels, &w.dmLogPixels, sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
    a.dmSize = static_cast<WORD>(publicSize - (sizeof(DEVMODEW) - sizeof(DEVMODEA)));
    std::vector<BYTE> out(reinterpret_cast<const BYTE*>(&a), reinterpret_cast<const BYTE*>(&a) + a.dmSize);
    out.insert(out.end(), wide.begin() + publicSize, wide.begin() + publicSize + w.dmDriverExtra);
    return out;
}

bool MayAdministerPrinters() {
    Key key;
    // The right is tested by trying: Create asks for full access, which a user who may only read
    // the key does not get. If the key is missing, this makes it.
    if (Key::Create(HKEY_LOCAL_MACHINE, kPrintersKey, key) != ERROR_SUCCESS) return false;
    return true;
}

// ---- handles ------------------------------------------------------------------------
namespace {
struct HandleTable {
    std::map<uintptr_t, std::unique_ptr<PrinterHandle>> handles;
    // NewHandle adds 4 before using the value, so the first handle is 0x5004. The count does not
    // go back when a handle is closed, so a stale handle is not found instead of reaching a newer
    // printer.
    uintptr_t next = 0x5000;
};
HandleTable& Handles() {
    static HandleTable* table = new HandleTable;
    return *table;
}
}  // namespace

std::recursive_mutex& HandleLock() {
    // The lock is recursive because NewHandle and TakeHandle take it themselves, also for a caller
    // that holds it already. It is not deleted, so calls made during exit still find it.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

HANDLE NewHandle(std::unique_ptr<PrinterHandle> handle) {
    std::lock_guard<std::recursive_mutex> guard(HandleLock());
    uintptr_t value = Handles().next += 4;
    Handles().handles[value] = std::move(handle);
    return reinterpret_cast<HANDLE>(value);
}

PrinterHandle* FindHandle(HANDLE handle) {
    // No lock is taken here, and the table keeps ownership. The caller has to hold HandleLock for
    // the lookup and for as long as it uses the pointer, since TakeHandle may remove the entry.
    auto& table = Handles().handles;
    auto found = table.find(reinterpret_cast<uintptr_t>(handle));
    if (found == table.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second.get();
}

std::unique_ptr<PrinterHandle> TakeHandle(HANDLE handle) {
    std::lock_guard<std::recursive_mutex> guard(HandleLock());
    auto& table = Handles().handles;
    auto found = table.find(reinterpret_cast<uintptr_t>(handle));
    if (found == table.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto taken = std::move(found->second);
    table.erase(found);
    return taken;
}

}  // namespace orv::spooler
