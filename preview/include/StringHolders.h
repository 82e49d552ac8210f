// Owned strings, line splitting and the counted strings of archives.
#pragma once

#include <afx.h>

#include <cstdarg>

// Owns one string; the base of objects kept in lists for their text.
class CStringHolder {
public:
    CStringHolder() = default;
    explicit CStringHolder(LPCSTR text) : m_text(text) {}
    virtual ~CStringHolder();

    CString m_text;
};

// A string holder filled by a printf-style format.
class CFormatString : public CStringHolder {
public:
    CFormatString() = default;
    CFormatString(LPCSTR format, ...);
    void Format(LPCSTR format, ...);
    void FormatV(LPCSTR format, va_list args);
};

// Splits a text at CR LF or LF into lines; the number of lines. With dbcs a lead byte of
// the ANSI code page keeps its trail byte, whatever that byte is.
int SplitLines(LPCSTR text, BOOL dbcs, CStringArray* lines);

// A string stored as a 16-bit byte count followed by the bytes; empty (and the archive
// failed) when the bytes run out.
CString ArchiveReadString(CArchive& archive);
// The same, but on a Japanese system the count is in characters and a lead byte brings
// its trail byte; FALSE when the bytes run out (the text is then empty).
BOOL ArchiveReadStringDbcs(CString& text, CArchive& archive);
// The same read with the choice made by the caller.
BOOL ArchiveReadCountedString(CString& text, CArchive& archive, BOOL countsCharacters);
// Writes a 16-bit byte count and the bytes; a text longer than 65,535 bytes is cut to
// fit (never inside a double-byte character). FALSE when the archive fails.
BOOL ArchiveWriteString(CArchive& archive, LPCSTR text);
