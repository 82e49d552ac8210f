/*
 * Reads and writes settings in INI files and in the system profile, lists the keys of a section,
 * renames keys and looks up font substitutes. Single values go through the system's profile
 * functions. RewriteEntry instead loads the file, lets Rewrite change the text in memory and puts
 * the result in place of the old file. Texts returned by the classes lie in buffers of the object,
 * so the next call can overwrite them.
 */
#include "IniFile.h"

#include <win/error.h>
#include <win/memory.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/profile.h>

#include <tchar.h>

#include <cstdarg>
#include <vector>

#include "ErrorReport.h"
#include "OsLevels.h"

namespace {

constexpr DWORD kKeyListStep = 32767;  // characters
// The 9x family answers at most 64 KB; the list then stays cut.
constexpr DWORD kKeyList9xLimit = 65536;
// Also in characters: First gives up enlarging beyond this and returns the cut list.
constexpr DWORD kKeyListLimit = 16 * 1024 * 1024;

using String = std::basic_string<TCHAR>;

// Renames "key=" lines of one section in the text of an INI file: bytes in the ANSI
// code page, or UTF-16 after a byte-order mark. Line ends become CR LF.
template <typename Char>
std::basic_string<Char> Rewrite(const std::basic_string<Char>& text, const std::basic_string<Char>& section,
                                const std::basic_string<Char>& key, const std::basic_string<Char>& newKey,
                                int& count) {
    // Section names are compared without regard to case, while the key below must match exactly.
    auto sameName = [](const std::basic_string<Char>& a, const std::basic_string<Char>& b) {
        if constexpr (sizeof(Char) == 1)
            return lstrcmpiA(a.c_str(), b.c_str()) == 0;
        else
            return lstrcmpiW(a.c_str(), b.c_str()) == 0;
    };
    auto trim = [](std::basic_string<Char> s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
        size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        return s.substr(i);
    };
    std::basic_string<Char> out;
    bool inSection = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(Char('\n'), start);
        bool ended = end != std::basic_string<Char>::npos;
        if (!ended) end = text.size();
        std::basic_string<Char> line = text.substr(start, end - start);
        if (!line.empty() && line.back() == Char('\r')) line.pop_back();
        std::basic_string<Char> t = trim(line);
        if (!t.empty() && t[0] == Char('[')) {
            size_t close = t.rfind(Char(']'));
            // For "[Main]" the bracket is found at 5, so 4 characters from index 1 give "Main".
            // Without a closing bracket the rest of the line is taken as the name.
            size_t length = close != std::basic_string<Char>::npos && close > 0 ? close - 1 : t.size() - 1;
            inSection = sameName(trim(t.substr(1, length)), section);
        } else if (inSection && line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
                   line[key.size()] == Char('=')) {
            // With key "Font" and newKey "Face", "Font=Arial" becomes "Face=Arial". "FontSize=9"
            // stays because no equals sign follows the key, and so does a line with a blank before
            // the key or the sign. Each matching line is changed, not just the first.
            line = newKey + line.substr(key.size());
            ++count;
        }
        out += line;
        // A last line without a line end stays without one.
        if (ended) out += {Char('\r'), Char('\n')};
        start = end + 1;
    }
    return out;
}

std::string ToAnsi(LPCTSTR text) {
#ifdef UNICODE
    return orv::WideToAnsi(text);
#else
    return text;
#endif
}

std::u16string ToWide(LPCTSTR text) {
#ifdef UNICODE
    return text;
#else
    return orv::AnsiToWide(text);
#endif
}

bool ReadWholeFile(LPCTSTR path, std::string& bytes) {
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[65536];
    DWORD read = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr) != 0) && read > 0) bytes.append(buffer, read);
    // CloseHandle could change the last error, which the caller puts into its message, so it is
    // saved and restored.
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return ok;
}

}  // namespace

// --- Key lists --------------------------------------------------------------------------

LPCTSTR CKeyList::First(LPCTSTR section, LPCTSTR file) {
    cursor_ = 0;
    for (DWORD size = kKeyListStep;; size += kKeyListStep) {
        LONG bytes = static_cast<LONG>(size * sizeof(TCHAR));
        // The first round allocates and later rounds enlarge. The block can move, so list is
        // fetched anew in each round.
        if (!buffer_.IsAllocated() ? !buffer_.Alloc(bytes, GMEM_MOVEABLE, 0) : !buffer_.Reserve(bytes)) return nullptr;
        LPTSTR list = reinterpret_cast<LPTSTR>(buffer_.GetPtr());
        DWORD n = file ? GetPrivateProfileString(section, nullptr, TEXT(""), list, size, file)
                       : GetProfileString(section, nullptr, TEXT(""), list, size);
        if (n == 0) return nullptr;
        // For a key list that does not fit, the system returns the size less two, for the two
        // closing NULs. A result of 32765 with 32767 characters therefore means cut, and the next
        // round tries 65534.
        bool cut = n == size - 2;
        if (!cut || size + kKeyListStep > kKeyListLimit) return list;
        // With one-byte characters, 65534 is still tried, but the step to 98301 would pass the
        // limit.
        if (OsLevel9x() && (size + kKeyListStep) * sizeof(TCHAR) >= kKeyList9xLimit) return list;
    }
}

// Must follow First, which fills the buffer and resets the cursor. With the keys "a" and "bc", the
// cursor goes from 0 to 2 and then to 5, where the second closing NUL gives null. The test before
// the step keeps further calls at the end, so they return null as well.
LPCTSTR CKeyList::Next() {
    if (!buffer_.IsAllocated()) return nullptr;
    LPTSTR list = reinterpret_cast<LPTSTR>(buffer_.GetPtr());
    LONG capacity = buffer_.GetSize() / static_cast<LONG>(sizeof(TCHAR));
    if (cursor_ >= capacity || !list[cursor_]) return nullptr;
    cursor_ += static_cast<LONG>(_tcslen(list + cursor_)) + 1;
    if (cursor_ >= capacity || !list[cursor_]) return nullptr;
    return list + cursor_;
}

// --- CProfile ---------------------------------------------------------------------------

CProfile::CProfile() { result_[0] = 0; }

CProfile::~CProfile() = default;

// An entry that is present but empty counts as missing and gives defaultText.
LPCTSTR CProfile::GetString(LPCTSTR section, LPCTSTR key, LPCTSTR defaultText) {
    DWORD n = GetProfileString(section, key, TEXT(""), result_, kResultSize);
    return n > 0 ? result_ : defaultText;
}

// --- CIniFile ---------------------------------------------------------------------------

CIniFile::CIniFile() { result_[0] = 0; }

CIniFile::CIniFile(LPCTSTR path) : CIniFile() { SetPath(path); }

CIniFile::~CIniFile() = default;

void CIniFile::SetPath(LPCTSTR path) { path_ = path ? path : TEXT(""); }

UINT CIniFile::GetInt(LPCTSTR section, LPCTSTR key, int defaultValue) {
    return GetPrivateProfileInt(section, key, defaultValue, path_.c_str());
}

// Null stands for a missing entry as well as an empty one. A caller that needs more room than
// result_ offers can use GetStringTo.
LPCTSTR CIniFile::GetString(LPCTSTR section, LPCTSTR key) {
    return GetStringTo(section, key, result_, kResultSize) > 0 ? result_ : nullptr;
}

DWORD CIniFile::GetStringTo(LPCTSTR section, LPCTSTR key, LPTSTR buffer, DWORD size) {
    return GetPrivateProfileString(section, key, TEXT(""), buffer, size, path_.c_str());
}

BOOL CIniFile::DeleteKey(LPCTSTR section, LPCTSTR key) {
    // A null text tells the system to remove the key; with a null key as well, the whole section
    // goes.
    return WritePrivateProfileString(section, key, nullptr, path_.c_str());
}

BOOL CIniFile::WriteString(LPCTSTR section, LPCTSTR key, LPCTSTR text) {
    return WritePrivateProfileString(section, key, text, path_.c_str());
}

BOOL CIniFile::WriteFormat(LPCTSTR section, LPCTSTR key, LPCTSTR format, ...) {
    // The text is formatted again in a buffer eight times larger until it fits, up to 1024 * 1024
    // characters; beyond that nothing is written. The argument list is used up by each attempt, so
    // it is started anew inside the loop.
    for (size_t size = kResultSize; size <= 1024 * 1024; size *= 8) {
        std::vector<TCHAR> text(size);
        va_list args;
        va_start(args, format);
        int n = _vsntprintf(text.data(), size, format, args);
        va_end(args);
        // A count equal to size would leave no room for the NUL, so it is treated as too long.
        if (n >= 0 && static_cast<size_t>(n) < size) return WriteString(section, key, text.data());
    }
    return FALSE;
}

// Returns the number of renamed lines. 0 means either that nothing matched or that a step failed;
// failures of the file operations are shown to the user.
int CIniFile::RewriteEntry(LPCTSTR section, LPCTSTR key, LPCTSTR newKey) {
    if (!section || !key || !*key || !newKey) return 0;
    std::string bytes;
    if (!ReadWholeFile(path_.c_str(), bytes)) {
        ErrorBoxId(IDS_FILE_OPEN_FAILED, path_.c_str(), GetLastErrorText());
        return 0;
    }
    int count = 0;
    std::string result;
    // FF FE marks UTF-16 with the low byte first, so 41 00 is read as "A". The casts to unsigned
    // keep bytes from 0x80 up from being extended with sign bits.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        std::u16string out = Rewrite(text, ToWide(section), ToWide(key), ToWide(newKey), count);
        // The mark was skipped when reading, so it is put back here.
        result = bytes.substr(0, 2);
        for (char16_t c : out) result += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    } else {
        result = Rewrite(bytes, ToAnsi(section), ToAnsi(key), ToAnsi(newKey), count);
    }
    // Without a match the file is not touched, so its line ends stay as they are too.
    if (count == 0) return 0;

    // The new text goes to a file beside the old one and then takes its place, so a
    // failed write leaves the INI file as it was.
    String folder = path_;
    size_t slash = folder.find_last_of(TEXT("\\/"));
    folder = slash == String::npos ? String(TEXT(".")) : folder.substr(0, slash);
    TCHAR temp[MAX_PATH];
    // This call also creates the file, so the failure paths below have to delete it.
    if (!GetTempFileName(folder.c_str(), TEXT("ini"), 0, temp)) {
        ErrorBoxId(IDS_FILE_CREATE_FAILED, folder.c_str(), GetLastErrorText());
        return 0;
    }
    HANDLE file = CreateFile(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ErrorBoxId(IDS_FILE_CREATE_FAILED, temp, GetLastErrorText());
        DeleteFile(temp);
        return 0;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, result.data(), static_cast<DWORD>(result.size()), &written, nullptr) &&
              written == result.size();
    if (!ok) ErrorBoxId(IDS_FILE_WRITE_FAILED, temp, GetLastErrorText());
    // The file was opened without sharing, so it must be closed before it can be moved. The
    // message above comes first because closing could change the last error.
    CloseHandle(file);
    if (ok && !MoveFileEx(temp, path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ErrorBoxId(IDS_FILE_WRITE_FAILED, path_.c_str(), GetLastErrorText());
        ok = false;
    }
    if (!ok) {
        DeleteFile(temp);
        return 0;
    }
    return count;
}

// --- Font substitution -----------------------------------------------------------------

LPCTSTR SubstituteFontName(LPTSTR face, int faceSize) {
    // Replaces face by its entry in FontSubstitutes and returns it, or returns null and leaves
    // face as it was. A substitute that does not fit with its NUL is refused, since a cut name
    // would be a different font.
    if (!face || faceSize <= 0 || !*face) return nullptr;
    TCHAR value[CProfile::kResultSize];
    DWORD n = GetProfileString(TEXT("FontSubstitutes"), face, TEXT(""), value, CProfile::kResultSize);
    if (n == 0 || n >= static_cast<DWORD>(faceSize)) return nullptr;
    _tcscpy(face, value);
    return face;
}

// Tries the plain name first and then the name with its character set. With face "Helv" and set
// 204 the second key is "Helv,204"; the value "Arial,204" then puts "Arial" into face and 204 into
// charSet.
int SubstituteFontFace(LPTSTR face, int faceSize, BYTE* charSet) {
    if (!face || !charSet) return 0;
    if (SubstituteFontName(face, faceSize)) return 1;
    TCHAR key[CProfile::kResultSize];
    if (_sntprintf(key, CProfile::kResultSize, TEXT("%s,%d"), face, static_cast<int>(*charSet)) < 0) return 0;
    TCHAR value[CProfile::kResultSize];
    if (GetProfileString(TEXT("FontSubstitutes"), key, TEXT(""), value, CProfile::kResultSize) == 0) return 0;
    LPTSTR comma = _tcschr(value, TEXT(','));
    if (comma) *comma = 0;
    size_t length = _tcslen(value);
    if (length == 0 || length >= static_cast<size_t>(faceSize)) return 0;
    _tcscpy(face, value);
    if (comma) {
        LPTSTR end = nullptr;
        unsigned long set = _tcstoul(comma + 1, &end, 10);
        // Text without digits or a number above 255 leaves the character set unchanged, while the
        // new name still counts.
        if (end != comma + 1 && set <= 255) *charSet = static_cast<BYTE>(set);
    }
    return 1;
}
