// The profile functions over IniText: files read whole and replaced whole, so that a
// reader never sees half a write and a writer that fails leaves the file as it was.
// Writers of one file take turns through a lock on the file itself.
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/chartext.h>
#include <win/registry.h>
#include <win/profile.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "IniText.h"
#include <win/places.h>
#include <win/durable.h>

using orv::profile::IniText;
using orv::profile::Trim;

namespace {

// WIN.INI sections that the NT family keeps in the registry.
struct MappedSection {
    // Compared through SameName, so case does not matter.
    const char16_t* section;
    HKEY root;
    // The key under root whose values stand for the section's entries: value name as key, value
    // data as text.
    const char16_t* path;
};

// Sections of WIN.INI not listed here are read from and written to the file like those of any
// other INI file.
const MappedSection kWinIniMapping[] = {
    {u"Windows", HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows"},
    {u"Devices", HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices"},
    {u"PrinterPorts", HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\PrinterPorts"},
    {u"Extensions", HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Extensions"},
    {u"Intl", HKEY_CURRENT_USER, u"Control Panel\\International"},
    {u"Desktop", HKEY_CURRENT_USER, u"Control Panel\\Desktop"},
    {u"FontSubstitutes", HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes"},
    {u"Fonts", HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"},
    {u"Ports", HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports"},
};

const char16_t kWinIni[] = u"C:\\Windows\\win.ini";

// An INI file: where it is and whether it is WIN.INI.
struct Target {
    // The path after ToNativePath, ready for open and stat.
    std::string native;
    bool winIni = false;
};

// Turns the caller's file name into a native path. Null stands for WIN.INI, while an empty name
// fails. "app.ini" becomes C:\Windows\app.ini, but a name with a slash, backslash or colon is
// passed on as given.
bool Resolve(const std::u16string* file, Target& target) {
    std::u16string path = file ? *file : kWinIni;
    if (path.empty()) return false;
    // A bare file name lives in the Windows folder.
    if (path.find_first_of(u"\\/:") == std::u16string::npos) path = u"C:\\Windows\\" + path;
    if (!orv::ToNativePath(path, target.native)) return false;
    std::string winIni;
    // The native forms are compared without case, so WIN.INI is also recognized when the caller
    // names it by path. If its own path cannot be converted, the target counts as an ordinary
    // file.
    target.winIni = orv::ToNativePath(std::u16string(kWinIni), winIni) && strcasecmp(winIni.c_str(), target.native.c_str()) == 0;
    return true;
}

// Null means the section lives in the file. Otherwise the pointer leads into the static table, so
// it stays valid and nobody frees it.
const MappedSection* Mapped(const Target& target, const std::u16string& section) {
    if (!target.winIni) return nullptr;
    for (const auto& m : kWinIniMapping)
        if (orv::profile::SameName(m.section, section)) return &m;
    return nullptr;
}

// --- Files -----------------------------------------------------------------------------

struct FileText {
    std::u16string text;
    // Carried from Decode to Encode, so that an edit writes the file back in the encoding it had.
    bool wide = false;  // UTF-16 with a byte-order mark, else the ANSI code page
};

// Appends up to the end of the file. A read broken off by a signal is repeated; after another
// error, bytes may hold a part of the file, so callers must drop it.
bool ReadAll(int fd, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// The bytes FF FE at the start mark UTF-16, low byte first, and are not part of the text. Shorter
// or other content, an empty file included, takes the code page path, so a newly created file is
// written as ANSI.
FileText Decode(const std::string& bytes) {
    FileText file;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        file.wide = true;
        // Starts behind the mark; an odd byte at the end is left out.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            file.text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                      (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    } else {
        file.text = orv::StoredTextToWide(bytes);
    }
    return file;
}

// The reverse of Decode. The mark has to be written again because Decode took it off; without it
// the next read would take the UTF-16 bytes for code page text.
std::string Encode(const std::u16string& text, bool wide) {
    if (!wide) return orv::WideToAnsi(text);
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// A missing file reads as an empty one.
IniText ReadIni(const Target& target) {
    int fd = open(target.native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return IniText();
    std::string bytes;
    bool ok = ReadAll(fd, bytes);
    close(fd);
    // A failed read gives an empty text rather than the part that was read.
    return ok ? IniText(Decode(bytes).text) : IniText();
}

// One write may take fewer bytes than asked, so it goes on from done until the rest is out. A
// return of 0 counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Locks the file, lets `edit` change its text and replaces the file when it changed.
template <typename Edit>
BOOL EditIni(const Target& target, bool createIfMissing, Edit edit) {
    struct stat st;
    if (!createIfMissing && stat(target.native.c_str(), &st) != 0) return TRUE;  // nothing to delete
    // A settings file is never another user's to change, whatever the umask: the user's
    // alone in the machine root, readable by others at most elsewhere.
    const mode_t mode = orv::NewFileMode(target.native) & 0644;
    // Whoever can open the file can lock it, also another user who may read it: the lock is
    // waited for only so long, then the file counts as in use.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int fd = -1;
    // Each round opens the path afresh and locks what it finds there. The deadline above is shared
    // by the rounds, so retries do not lengthen the wait.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const bool existed = stat(target.native.c_str(), &st) == 0;
        fd = open(target.native.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, mode);
        if (fd < 0) {
            orv::SetLastErrorFromErrno();
            return FALSE;
        }
        // The umask may have cut the mode given to open, so a file that was missing gets its exact
        // bits here.
        if (!existed) fchmod(fd, mode);
        // A file system without locks leaves the file unlocked, as before.
        int held;
        // Polls every millisecond, because a blocking flock could not keep to the deadline.
        while ((held = flock(fd, LOCK_EX | LOCK_NB)) != 0 && (errno == EINTR || errno == EWOULDBLOCK) &&
               std::chrono::steady_clock::now() < deadline)
            usleep(1000);
        if (held != 0 && (errno == EINTR || errno == EWOULDBLOCK)) {
            close(fd);
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
        // Another writer may have replaced the file while this one waited for the lock.
        struct stat locked, current;
        // Replacing gives the path a new inode, while the lock just won may be on the old one. An
        // edit made from that old file would undo the other writer's change, so inode and device
        // must match or the round starts again.
        if (fstat(fd, &locked) == 0 && stat(target.native.c_str(), &current) == 0 && locked.st_ino == current.st_ino &&
            locked.st_dev == current.st_dev)
            break;
        close(fd);
        fd = -1;
    }
    // The path was replaced in each of the 100 rounds; this is reported like a lock that could not
    // be had.
    if (fd < 0) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    std::string bytes;
    // Taken from the locked descriptor; its mode decides the write check below and is later copied
    // to the replacement.
    struct stat info{};
    if (fstat(fd, &info) != 0 || !ReadAll(fd, bytes)) {
        orv::SetLastErrorFromErrno();
        close(fd);
        return FALSE;
    }
    // A file without write permission stays as it is, as a read-only file would on
    // Windows, although replacing it needs only the folder's permission. The owner's
    // write bit decides, as it does for the file calls, so root is refused too.
    if (!(info.st_mode & S_IWUSR)) {
        SetLastError(ERROR_ACCESS_DENIED);
        close(fd);
        return FALSE;
    }
    // Catches what the owner's write bit does not show, such as a file of another user or a file
    // system mounted read-only.
    if (access(target.native.c_str(), W_OK) != 0) {
        orv::SetLastErrorFromErrno();
        close(fd);
        return FALSE;
    }
    FileText file = Decode(bytes);
    IniText ini(file.text);
    // The edit found nothing to change, so the file keeps its contents and its inode.
    if (!edit(ini)) {
        close(fd);
        return TRUE;
    }
    // Beside the target, so that the rename stays within one folder. mkstemp replaces the six X in
    // place, after which temp holds the real name.
    std::string temp = target.native + ".XXXXXX";
    int out = mkstemp(temp.data());
    bool ok = out >= 0;
    if (ok) {
        // mkstemp creates the file for its owner alone, so the old file's permission bits are put
        // on before it takes over the name.
        ok = fchmod(out, info.st_mode & 07777) == 0 && WriteAll(out, Encode(ini.Text(), file.wide));
        // close stands first so that it runs after a failed write too. Its own failure counts, as
        // some file systems report write errors only then.
        ok = close(out) == 0 && ok;
        ok = ok && orv::RenameIntoPlace(temp, target.native);
        if (!ok) {
            // Before unlink, which could overwrite errno.
            orv::SetLastErrorFromErrno();
            unlink(temp.c_str());
        }
    } else {
        orv::SetLastErrorFromErrno();
    }
    // Ends the lock. A writer waiting on the old file now gets it, sees another inode under the
    // path and opens again.
    close(fd);
    return ok ? TRUE : FALSE;
}

// --- The registry side of WIN.INI -----------------------------------------------------

std::vector<std::pair<std::u16string, std::u16string>> MappedEntries(const MappedSection& m) {
    std::vector<std::pair<std::u16string, std::u16string>> entries;
    HKEY key = nullptr;
    if (RegOpenKeyExW(m.root, m.path, 0, KEY_READ, &key) != ERROR_SUCCESS) return entries;
    for (DWORD i = 0;; ++i) {
        WCHAR name[ORV_REG_MAX_VALUE_NAME + 1];
        DWORD nameSize = ORV_REG_MAX_VALUE_NAME + 1, type = 0, size = 0;
        // Asks for the name, type and data size only; the data follows in a second call. Any
        // result but success ends the list.
        if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::u16string value;
        // Values of other types, or whose data cannot be read, keep their name with an empty text.
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            // Two bytes more than needed, so the buffer is not empty even for a value of size 0.
            std::vector<BYTE> data(size + 2);
            DWORD n = size;
            if (RegQueryValueExW(key, name, nullptr, nullptr, data.data(), &n) == ERROR_SUCCESS) {
                // Registry strings may or may not be stored with their NUL, so the units are
                // joined first and NULs at the end are then removed.
                for (DWORD j = 0; j + 1 < n; j += 2) value.push_back(static_cast<char16_t>(data[j] | (data[j + 1] << 8)));
                while (!value.empty() && value.back() == 0) value.pop_back();
            }
        }
        // On return nameSize counts the name without its NUL.
        entries.emplace_back(std::u16string(name, nameSize), value);
    }
    RegCloseKey(key);
    return entries;
}

// A null key clears the section, a null text deletes one value, and otherwise the text is stored.
// A failing registry code becomes the last error.
BOOL WriteMapped(const MappedSection& m, const std::u16string* key, const std::u16string* text) {
    HKEY handle = nullptr;
    LSTATUS rc = RegCreateKeyExW(m.root, m.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (rc == ERROR_SUCCESS) {
        if (!key) {
            // MappedEntries collects the names before the first delete; deleting during the
            // enumeration would shift the indexes and skip values. Results of the single deletes
            // are not looked at.
            for (const auto& entry : MappedEntries(m)) RegDeleteValueW(handle, entry.first.c_str());
        } else if (!text) {
            rc = RegDeleteValueW(handle, key->c_str());
            // Deleting a value that is not there counts as done, as it does for a missing key in a
            // file.
            if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
        } else {
            // The size is in bytes and includes the NUL: "abc" is stored as (3 + 1) * 2 = 8 bytes.
            rc = RegSetValueExW(handle, key->c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                                static_cast<DWORD>((text->size() + 1) * sizeof(WCHAR)));
        }
        RegCloseKey(handle);
    }
    if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));
    return rc == ERROR_SUCCESS;
}

// --- The functions in UTF-16 ----------------------------------------------------------

std::optional<std::u16string> Opt(LPCWSTR s) { return s ? std::optional<std::u16string>(s) : std::nullopt; }
// Null must stay apart from an empty string: a null name asks for a list or a deletion, while an
// empty one is looked up as a name.
std::optional<std::u16string> Opt(LPCSTR s) {
    return s ? std::optional<std::u16string>(orv::AnsiToWide(s)) : std::nullopt;
}

// Takes off one pair of equal quotes: "a" in double or single quotes gives a. Mixed quotes stay,
// and so does a lone quote character, which the size test keeps from counting as both ends.
std::u16string Unquote(const std::u16string& value) {
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
        return value.substr(1, value.size() - 2);
    return value;
}

// A value, or the list the request asks for; `found` tells a value from a default.
struct Answer {
    // Tells callers to read list instead of value; found is then left false.
    bool isList = false;
    bool found = false;
    std::u16string value;
    std::vector<std::u16string> list;
};

// Without a section the answer lists the section names, without a key the keys of the section,
// else it is one value. A path that cannot be resolved gives an answer with nothing found, so the
// caller's default applies.
Answer Lookup(const std::optional<std::u16string>& section, const std::optional<std::u16string>& key,
              const std::optional<std::u16string>& file) {
    Answer answer;
    Target target;
    if (!Resolve(file ? &*file : nullptr, target)) return answer;
    if (!section) {
        answer.isList = true;
        answer.list = ReadIni(target).SectionNames();
        return answer;
    }
    if (const MappedSection* m = Mapped(target, *section)) {
        for (const auto& [name, value] : MappedEntries(*m)) {
            if (!key) {
                answer.list.push_back(name);
            } else if (orv::profile::SameName(name, *key)) {
                answer.found = true;
                answer.value = Unquote(Trim(value));
                // The first match wins, as in IniText::Find.
                break;
            }
        }
        // Set after the loop, so a mapped section without entries still answers with an empty list
        // and not with the default.
        answer.isList = !key;
        return answer;
    }
    IniText ini = ReadIni(target);
    if (!key) {
        answer.isList = true;
        for (const auto& entry : ini.Entries(*section)) answer.list.push_back(entry.key);
        return answer;
    }
    IniText::Entry entry;
    if (ini.Find(*section, *key, entry)) {
        answer.found = true;
        answer.value = Unquote(entry.value);
    }
    return answer;
}

// The leftmost null decides: no section does nothing, no key deletes the section, no text deletes
// the key. Mapped sections go to the registry and leave the file alone.
BOOL Write(const std::optional<std::u16string>& section, const std::optional<std::u16string>& key,
           const std::optional<std::u16string>& text, const std::optional<std::u16string>& file) {
    Target target;
    if (!Resolve(file ? &*file : nullptr, target)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!section) return TRUE;  // nothing is cached, so there is nothing to flush
    if (const MappedSection* m = Mapped(target, *section))
        return WriteMapped(*m, key ? &*key : nullptr, text ? &*text : nullptr);
    if (!key) return EditIni(target, false, [&](IniText& ini) { return ini.DeleteSection(*section); });
    if (!text) return EditIni(target, false, [&](IniText& ini) { return ini.DeleteKey(*section, *key); });
    // Setting may create the file, deleting may not. The callback returns true even when the value
    // was the same, so the file is rewritten in that case too.
    return EditIni(target, true, [&](IniText& ini) {
        ini.Set(*section, *key, *text);
        return true;
    });
}

// --- Handing results out --------------------------------------------------------------

template <typename Char>
std::basic_string<Char> Out(const std::u16string& text) {
    if constexpr (sizeof(Char) == 1)
        return orv::WideToAnsi(text);
    else
        return text;
}

// Copies what fits and returns the count without the NUL: "hello" into a buffer of 4 gives "hel"
// and 3.
template <typename Char>
DWORD GiveValue(const std::basic_string<Char>& value, Char* buffer, DWORD size) {
    // Must come before size - 1, which would wrap around for 0.
    if (!buffer || size == 0) return 0;
    size_t n = std::min<size_t>(value.size(), size - 1);
    std::copy(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// Writes the names one after another, each ended by NUL, with a further NUL at the end. The result
// leaves out that last NUL; a list that was cut returns size - 2.
template <typename Char>
DWORD GiveList(const std::vector<std::u16string>& items, Char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    // There is no room for two NULs, and size - 2 below would wrap around.
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    size_t pos = 0;
    for (const auto& wide : items) {
        std::basic_string<Char> item = Out<Char>(wide);
        // Each name needs its NUL, and the list one more.
        if (pos + item.size() + 2 > size) {
            size_t room = pos < size - 2 ? size - 2 - pos : 0;  // after a name that fit exactly: none
            std::copy(item.begin(), item.begin() + static_cast<std::ptrdiff_t>(room), buffer + pos);
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        std::copy(item.begin(), item.end(), buffer + pos);
        pos += item.size();
        buffer[pos++] = 0;
    }
    buffer[pos] = 0;
    // An empty list still ends in two NULs; the size is at least 2 here.
    if (pos == 0) buffer[1] = 0;
    return static_cast<DWORD>(pos);
}

// Shared by the string and the section name functions: Lookup decides between list and value, and
// the Give functions fill the buffer. Exceptions end here, because the callers use a C interface.
template <typename Char>
DWORD GetString(const Char* section, const Char* key, const Char* defaultText, Char* buffer, DWORD size,
                const Char* file) {
    try {
        Answer answer = Lookup(Opt(section), Opt(key), Opt(file));
        if (answer.isList) return GiveList(answer.list, buffer, size);
        if (answer.found) return GiveValue(Out<Char>(answer.value), buffer, size);
        // The default loses its trailing blanks, as the value would.
        std::basic_string<Char> fallback = defaultText ? defaultText : std::basic_string<Char>();
        while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t')) fallback.pop_back();
        return GiveValue(fallback, buffer, size);
    } catch (...) {
        if (buffer && size) buffer[0] = 0;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// Reads a sign, an optional 0x and digits up to the first other character: "12px" gives 12, "0x1F"
// gives 31, and text without digits gives 0.
UINT ParseInt(const std::u16string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    unsigned long long n = 0;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        int digit = c >= u'0' && c <= u'9' ? c - u'0'
                    : base == 16 && c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : base == 16 && c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                            : -1;
        if (digit < 0) break;
        // Capped at each step, so n * base cannot overflow 64 bits however long the number is.
        n = std::min<unsigned long long>(n * base + digit, 0xFFFFFFFFull);
    }
    // Negative numbers wrap around: "-5" gives 0xFFFFFFFB, which is -5 again when read as an INT.
    return negative ? static_cast<UINT>(0u - static_cast<UINT>(n)) : static_cast<UINT>(n);
}

template <typename Char>
UINT GetInt(const Char* section, const Char* key, INT defaultValue, const Char* file) {
    // A null name would make Lookup answer with a list, which has no number to give.
    if (!section || !key) return static_cast<UINT>(defaultValue);
    try {
        Answer answer = Lookup(Opt(section), Opt(key), Opt(file));
        // The default is for a missing key; a value that is there but is no number gives 0.
        return answer.found ? ParseInt(answer.value) : static_cast<UINT>(defaultValue);
    } catch (...) {
        return static_cast<UINT>(defaultValue);
    }
}

// Hands out key=value lines. A null section or an unusable path leaves lines empty, so the buffer
// gets an empty list.
template <typename Char>
DWORD GetSection(const Char* section, Char* buffer, DWORD size, const Char* file) {
    try {
        std::vector<std::u16string> lines;
        Target target;
        std::optional<std::u16string> path = Opt(file);
        if (section && Resolve(path ? &*path : nullptr, target)) {
            std::u16string name = *Opt(section);
            if (const MappedSection* m = Mapped(target, name)) {
                // Registry text goes out as stored, neither trimmed nor unquoted.
                for (const auto& [key, value] : MappedEntries(*m)) lines.push_back(key + u"=" + value);
            } else {
                for (const auto& entry : ReadIni(target).Entries(name)) lines.push_back(entry.line);
            }
        }
        return GiveList(lines, buffer, size);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// Keeps exceptions from leaving the C interface and reports them as a lack of memory.
template <typename Char>
BOOL WriteString(const Char* section, const Char* key, const Char* text, const Char* file) {
    try {
        return Write(Opt(section), Opt(key), Opt(text), Opt(file));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                               LPCSTR file) {
    // A null file must be stopped here, since further down it stands for WIN.INI. The buffer is
    // then left untouched.
    return file ? GetString(section, key, defaultText, buffer, size, file) : 0;
}
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR buffer, DWORD size,
                               LPCWSTR file) {
    return file ? GetString(section, key, defaultText, buffer, size, file) : 0;
}
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file) {
    return file ? GetInt(section, key, defaultValue, file) : static_cast<UINT>(defaultValue);
}
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR file) {
    return file ? GetInt(section, key, defaultValue, file) : static_cast<UINT>(defaultValue);
}
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file) {
    return file ? GetSection(section, buffer, size, file) : 0;
}
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR file) {
    return file ? GetSection(section, buffer, size, file) : 0;
}
DWORD GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file) {
    // A null section makes Lookup list the section names. The character type has to be spelled
    // out, as it cannot be deduced from nullptr.
    return file ? GetString<CHAR>(nullptr, nullptr, nullptr, buffer, size, file) : 0;
}
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR file) {
    return file ? GetString<WCHAR>(nullptr, nullptr, nullptr, buffer, size, file) : 0;
}
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR text, LPCSTR file) {
    // A null file is refused, so this call cannot change WIN.INI by accident; WriteProfileStringA
    // passes null on purpose.
    return file ? WriteString(section, key, text, file) : FALSE;
}
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR text, LPCWSTR file) {
    return file ? WriteString(section, key, text, file) : FALSE;
}

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size) {
    // The null file leads Resolve to WIN.INI, and with it to the mapped registry sections.
    return GetString<CHAR>(section, key, defaultText, buffer, size, nullptr);
}
DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR buffer, DWORD size) {
    return GetString<WCHAR>(section, key, defaultText, buffer, size, nullptr);
}
UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue) {
    return GetInt<CHAR>(section, key, defaultValue, nullptr);
}
UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue) {
    return GetInt<WCHAR>(section, key, defaultValue, nullptr);
}
BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR text) {
    // With a null section this returns TRUE without touching the file.
    return WriteString<CHAR>(section, key, text, nullptr);
}
BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR text) {
    return WriteString<WCHAR>(section, key, text, nullptr);
}
