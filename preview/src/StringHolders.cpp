// Owned strings, line splitting and the counted strings of archives.
#include "StringHolders.h"
#include <win/chartext.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ProductIdentity.h"

CStringHolder::~CStringHolder() = default;

CFormatString::CFormatString(LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CFormatString::Format(LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// The constructor and Format both end here. The va_list still belongs to the caller, which opened
// it and closes it after this returns.
void CFormatString::FormatV(LPCSTR format, va_list args) { m_text.FormatV(format, args); }

// Returns the number of lines, which is at least 1: a null or empty text gives one empty line, and
// "a\r\nb\n" gives "a", "b" and "", so 3. The array is resized to exactly that count, dropping
// what it held.
int SplitLines(LPCSTR text, BOOL dbcs, CStringArray* lines) {
    if (!text) text = "";
    // Every LF (outside a double-byte character) ends a line; a CR right before it goes.
    std::vector<std::pair<LPCSTR, LPCSTR>> spans;
    LPCSTR start = text;
    LPCSTR p = text;
    while (*p) {
        // The test of p[1] keeps a lead byte at the very end of the text from carrying p past the
        // terminator.
        if (dbcs && IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) {
            p += 2;
            continue;
        }
        if (*p == '\n') {
            // With p at the start of a line there is no CR of this line to drop, and at the start
            // of the text p[-1] would lie before the buffer.
            LPCSTR end = p > start && p[-1] == '\r' ? p - 1 : p;
            spans.emplace_back(start, end);
            start = p + 1;
        }
        ++p;
    }
    spans.emplace_back(start, p);
    lines->SetSize(static_cast<INT_PTR>(spans.size()));
    for (size_t i = 0; i < spans.size(); ++i)
        lines->SetAt(static_cast<INT_PTR>(i), CString(spans[i].first, static_cast<int>(spans[i].second - spans[i].first)));
    return static_cast<int>(spans.size());
}

// Reads a 16-bit count, then the text. With countsCharacters a double-byte character counts once,
// so a count of 2 can take 3 or 4 bytes. The text is set only after the last read succeeded and
// stays empty on failure.
BOOL ArchiveReadCountedString(CString& text, CArchive& archive, BOOL countsCharacters) {
    text.Empty();
    WORD count = 0;
    archive >> count;
    std::string bytes;
    bytes.reserve(count);
    for (WORD i = 0; i < count && !archive.IsFailed(); ++i) {
        BYTE byte = 0;
        archive >> byte;
        bytes += static_cast<char>(byte);
        if (countsCharacters && IsDBCSLeadByte(byte)) {
            archive >> byte;
            bytes += static_cast<char>(byte);
        }
    }
    if (archive.IsFailed()) return FALSE;
    text = CString(bytes.data(), static_cast<int>(bytes.size()));
    return TRUE;
}

CString ArchiveReadString(CArchive& archive) {
    CString text;
    ArchiveReadCountedString(text, archive, FALSE);
    return text;
}

BOOL ArchiveReadStringDbcs(CString& text, CArchive& archive) {
    return ArchiveReadCountedString(text, archive, lstrcmpi(Identity().languageName, "Japanese") == 0);
}

BOOL ArchiveWriteString(CArchive& archive, LPCSTR text) {
    size_t length = text ? strlen(text) : 0;
    if (length > 0xFFFF) {
        // The count has 16 bits: a longer text is cut, never inside a character, so that what
        // follows it in the archive still reads back.
        length = orv::WholeCharacters(text, length, 0xFFFF);
    }
    // A null text goes out as a zero count with no bytes after it.
    archive << static_cast<WORD>(length);
    archive.Write(text, static_cast<UINT>(length));
    return !archive.IsFailed();
}
