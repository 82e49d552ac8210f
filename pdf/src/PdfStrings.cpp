// PDF string syntax (literal and hexadecimal strings, escapes), the string writers that
// apply the security handler, and PDF names.
#include "PdfFile.h"
#include <win/chartext.h>

#include <ErrorReport.h>

#include <cstring>
#include <vector>

#include "Rc4.h"

namespace {

// Text with a character of more than one byte (a double-byte or UTF-8 ANSI code page) goes
// out as UTF-16; single bytes keep their 8-bit form.
bool HasDbcsLeadByte(const char* text) {
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length;) {
        const size_t step = orv::CharLength(text + i, length - i);
        // With UTF-8 as the code page, a high byte counts even when CharLength reports a single
        // byte for it, so such text never takes the 8-bit form.
        if (step > 1 || (GetACP() == CP_UTF8 && static_cast<BYTE>(text[i]) >= 0x80)) return true;
        // Stepping by whole characters keeps a trail byte from being tested as the start of a
        // character.
        i += step;
    }
    return false;
}

bool IsNameDelimiter(BYTE c) {
    // strchr also finds the terminating zero of its list, so a zero byte has to be ruled out
    // separately.
    return std::strchr("()<>[]{}/%#", c) != nullptr && c != 0;
}

}  // namespace

// A negative n means that the bytes end at a zero. The bytes 4A 0F become <4A0F>.
CString CPdfFile::ToHexString(const unsigned char* bytes, int n) {
    if (n < 0) n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(bytes)));
    static const char kDigits[] = "0123456789ABCDEF";
    CString result("<");
    for (int i = 0; i < n; ++i) {
        result += kDigits[bytes[i] >> 4];
        result += kDigits[bytes[i] & 0x0F];
    }
    result += '>';
    return result;
}

// The leading FEFF is the byte order mark by which a reader recognises UTF-16: the euro sign alone
// becomes <FEFF20AC>. Surrogate pairs go out as two units. A negative n means zero-terminated
// text.
CString CPdfFile::ToUnicodeHexString(const WORD* text, int n) {
    if (n < 0) {
        n = 0;
        while (text[n] != 0) ++n;
    }
    CString result("<FEFF");
    char unit[8];
    for (int i = 0; i < n; ++i) {
        std::snprintf(unit, sizeof(unit), "%04X", text[i]);
        result += unit;
    }
    result += '>';
    return result;
}

void CPdfFile::AppendEscaped(std::string& out, char c, BOOL octalHigh) {
    const BYTE b = static_cast<BYTE>(c);
    switch (b) {
        // Line ends must be escaped, because a reader takes a bare carriage return inside a
        // literal string for a line feed, which would also corrupt encrypted bytes.
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '(':
        case ')':
        case '\\':
            out += '\\';
            out += c;
            return;
        default:
            if (b >= 128 && octalHigh) {
                // Always three digits, so that a digit following in the text is not read as part
                // of the escape: 0xE9 becomes \351.
                const char octal[4] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + (b >> 3 & 7)),
                                       static_cast<char>('0' + (b & 7))};
                out.append(octal, 4);
                return;
            }
            out += c;
    }
}

CString CPdfFile::EscapeChar(char c, BOOL octalHigh) {
    std::string text;
    AppendEscaped(text, c, octalHigh);
    return CString(text.data(), static_cast<int>(text.size()));
}

CString CPdfFile::ToLiteralString(const CString& text) {
    CString result("(");
    // Counts by length instead of stopping at a zero, since encrypted text may contain zero bytes.
    // High bytes stay raw.
    for (int i = 0; i < text.GetLength(); ++i) result += EscapeChar(text[i], 0);
    result += ')';
    return result;
}

CString CPdfFile::ConvertTextToPdf(const char* text) {
    if (HasDbcsLeadByte(text)) {
        int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
        // A failed conversion yields an empty string object, so the surrounding dictionary keeps
        // its syntax.
        if (units <= 0) return CString("()");
        std::vector<WCHAR> wide(static_cast<size_t>(units));
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units);
        return ToUnicodeHexString(reinterpret_cast<const WORD*>(wide.data()), -1);
    }
    CString result("(");
    for (const char* p = text; *p != '\0'; ++p) result += EscapeChar(*p, 1);
    result += ')';
    return result;
}

// Writes the string to output_, unlike the overload that returns it. With an empty key it simply
// writes that overload's result.
BOOL CPdfFile::ConvertTextToPdf(const char* text, const CString& objectKey) {
    if (objectKey.IsEmpty()) return output_.WriteString(ConvertTextToPdf(text));
    if (HasDbcsLeadByte(text)) {
        int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
        // If the conversion fails, one zero unit remains, and WriteWideText writes a string
        // holding only the byte order mark.
        std::vector<WCHAR> wide(static_cast<size_t>(units > 0 ? units : 1), 0);
        if (units > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units);
        return WriteWideText(wide.data(), objectKey);
    }
    CString encrypted = CRc4(objectKey).CryptString(text);
    // Encryption comes before escaping because a reader removes the escapes first and then
    // decrypts.
    CString literal = ToLiteralString(encrypted);
    return output_.Write(static_cast<const char*>(literal), literal.GetLength());
}

BOOL CPdfFile::WriteWideText(const WCHAR* text, const CString& objectKey) {
    std::vector<BYTE> bytes = {0xFE, 0xFF};
    for (const WCHAR* p = text; *p != 0; ++p) {
        bytes.push_back(static_cast<BYTE>(*p >> 8));
        bytes.push_back(static_cast<BYTE>(*p & 0xFF));
    }
    // Without a key the byte order mark is copied as it is and escaping starts behind it. With a
    // key the mark is encrypted too, and its bytes may then be parentheses or backslashes, so
    // escaping starts at 0.
    size_t first = 2;
    if (!objectKey.IsEmpty()) {
        CRc4(objectKey).Crypt(bytes.data(), static_cast<int>(bytes.size()), bytes.data());
        first = 0;
    }
    CString literal("(");
    literal += CString(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(first));
    for (size_t i = first; i < bytes.size(); ++i) literal += EscapeChar(static_cast<char>(bytes[i]), 0);
    literal += ')';
    return output_.Write(static_cast<const char*>(literal), literal.GetLength());
}

CString CPdfFile::EscapePdfName(const char* name) {
    // A name token ends at white space and delimiters, and "#" starts an escape, so every
    // byte outside the printable range, every delimiter and "#" itself is written as #XX.
    CString result("/");
    char escaped[4];
    for (const char* p = name; *p != '\0'; ++p) {
        BYTE c = static_cast<BYTE>(*p);
        // "A B" becomes /A#20B.
        if (c <= 0x20 || c >= 0x7F || IsNameDelimiter(c)) {
            std::snprintf(escaped, sizeof(escaped), "#%02X", c);
            result += escaped;
            // A character of several bytes is escaped whole.
            for (size_t n = orv::CharLength(p, ::strnlen(p, 4)); n > 1; --n) {
                // A trail byte can lie in the printable range, where the test above would leave it
                // plain. Advancing p here also makes the outer loop go on behind the character;
                // strnlen keeps the step within the name.
                ++p;
                std::snprintf(escaped, sizeof(escaped), "#%02X", static_cast<BYTE>(*p));
                result += escaped;
            }
        } else {
            result += *p;
        }
    }
    return result;
}
