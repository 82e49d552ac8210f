// CProfile reads WIN.INI and CIniFile reads and writes one private INI file, each
// handing results back from a buffer of its own; and the WIN.INI font substitutions.
#pragma once

#include <win/types.h>

#include <iterator>
#include <string>

#include "GlobalMemory.h"
#include "StringIds.h"

// The key names of a section, walked one by one from a buffer that grows until the
// whole list fits.
class CKeyList {
public:
    // file null: WIN.INI.
    LPCTSTR First(LPCTSTR section, LPCTSTR file);
    LPCTSTR Next();

private:
    CGlobalMemory buffer_;
    LONG cursor_ = 0;  // in characters
};

class CProfile {
public:
    static constexpr int kResultSize = 512;  // characters

    CProfile();
    ~CProfile();
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;

    LPCTSTR GetFirstKey(LPCTSTR section) { return keys_.First(section, nullptr); }
    LPCTSTR GetNextKey() { return keys_.Next(); }
    // The value when it has any character, else the default (null stays null).
    LPCTSTR GetString(LPCTSTR section, LPCTSTR key, LPCTSTR defaultText);

private:
    CKeyList keys_;
    TCHAR result_[kResultSize];
};

class CIniFile {
public:
    static constexpr int kResultSize = 512;  // characters

    CIniFile();
    explicit CIniFile(LPCTSTR path);
    ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    void SetPath(LPCTSTR path);
    LPCTSTR GetPath() const { return path_.c_str(); }

    LPCTSTR GetFirstKey(LPCTSTR section) { return keys_.First(section, path_.c_str()); }
    LPCTSTR GetNextKey() { return keys_.Next(); }
    UINT GetInt(LPCTSTR section, LPCTSTR key, int defaultValue);
    // Null when the value is empty or missing.
    LPCTSTR GetString(LPCTSTR section, LPCTSTR key);
    DWORD GetStringTo(LPCTSTR section, LPCTSTR key, LPTSTR buffer, DWORD size);
    BOOL DeleteKey(LPCTSTR section, LPCTSTR key);
    BOOL WriteString(LPCTSTR section, LPCTSTR key, LPCTSTR text);
    // The whole formatted value is written, however long.
    BOOL WriteFormat(LPCTSTR section, LPCTSTR key, LPCTSTR format, ...);
    // Renames every "key=" line (exact case, at the start of the line) of the section to
    // "newKey="; the file's other lines stay byte for byte. Several keys of one name are
    // possible this way, which the profile functions cannot write. Returns the count.
    int RewriteEntry(LPCTSTR section, LPCTSTR key, LPCTSTR newKey);

private:
    std::basic_string<TCHAR> path_;
    CKeyList keys_;
    TCHAR result_[kResultSize];
};

// The WIN.INI [FontSubstitutes] entry named by the face replaces it; the face buffer
// holds faceSize characters. Returns the face, or null when there is no substitute or
// it does not fit (a cut name would be another face).
LPCTSTR SubstituteFontName(LPTSTR face, int faceSize);
// The substitution of a face alone, else of "face,charset"; nonzero when substituted.
int SubstituteFontFace(LPTSTR face, int faceSize, BYTE* charSet);
// For a LOGFONT: its face name and character set.
template <typename LogFont>
int SubstituteFont(LogFont* font) {
    return SubstituteFontFace(font->lfFaceName, static_cast<int>(std::size(font->lfFaceName)), &font->lfCharSet);
}
