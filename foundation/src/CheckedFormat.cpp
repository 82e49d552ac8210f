/*
 * Formats text in the manner of printf, but checks every conversion against the kind of argument
 * it meets. The format is walked once: plain characters are copied, numbers go through snprintf
 * with a rebuilt specification, and characters and strings are placed by hand. An argument is used
 * up only when its conversion is taken; on a mismatch or a missing argument the conversion stays
 * in the output as written. The result is cut to maxChars.
 */
#include "CheckedFormat.h"

#include <win/codepage.h>

#include <algorithm>
#include <cstdio>

namespace {

using tstring = std::basic_string<TCHAR>;

// Copies unit by unit, which is right for ASCII only.
tstring Widen(const std::string& ascii) { return tstring(ascii.begin(), ascii.end()); }

}  // namespace

// The text of the other width is converted to TCHAR. If the pointer tested first is null, the
// second must not be, as it goes straight into a string.
tstring FormatArg::text() const {
#ifdef UNICODE
    return narrow_ ? orv::AnsiToWide(narrow_) : tstring(wide_);
#else
    return wide_ ? orv::WideToAnsi(wide_) : tstring(narrow_);
#endif
}

tstring FormatCheckedV(LPCTSTR format, const FormatArg* args, size_t count, size_t maxChars) {
    tstring out;
    size_t next = 0;
    const TCHAR* p = format ? format : TEXT("");
    // The limit is tested between steps, so one field may run past it; the resize at the end trims
    // the excess.
    while (*p && out.size() < maxChars) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        if (p[1] == '%') {
            out.push_back('%');
            p += 2;
            continue;
        }
        // %[flags][width][.precision][length]conversion; '*' widths are not taken.
        const TCHAR* start = p++;
        // The specification is rebuilt without its length modifier, because the integer is always
        // passed as 64 bits: "%-5ld" is collected as "%-5" and becomes "%-5lld".
        std::string spec = "%";
        bool left = false;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
            // Strings are padded by hand further down and need to know the side.
            left |= *p == '-';
            spec.push_back(static_cast<char>(*p++));
        }
        // Widths and precisions of up to three digits, so that no field outgrows the buffer.
        size_t width = 0, precision = tstring::npos;
        for (int digits = 0; *p >= '0' && *p <= '9' && digits < 3; ++digits) {
            width = width * 10 + static_cast<size_t>(*p - '0');
            spec.push_back(static_cast<char>(*p++));
        }
        if (*p == '.') {
            spec.push_back(static_cast<char>(*p++));
            // A point without digits means precision zero, so "%.s" gives no text.
            precision = 0;
            for (int digits = 0; *p >= '0' && *p <= '9' && digits < 3; ++digits) {
                precision = precision * 10 + static_cast<size_t>(*p - '0');
                spec.push_back(static_cast<char>(*p++));
            }
        }
        while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'I' || *p == '6' || *p == '4' || *p == 'z') ++p;
        TCHAR c = *p;
        // The format ended inside a conversion; what was read is kept as text.
        if (!c) {
            out.append(start, p);
            break;
        }
        ++p;
        // Once the arguments run out arg is null, which fails the test in every case below.
        const FormatArg* arg = next < count ? &args[next] : nullptr;
        char buffer[512];
        int n = -1;
        switch (c) {
            case 'd':
            case 'i':
                if (arg && arg->kind() == FormatArg::Integer)
                    n = std::snprintf(buffer, sizeof buffer, (spec + "lld").c_str(), arg->integer());
                break;
            // With "%x", -1 gives ffffffff, while a value below INT32_MIN keeps all 64 bits.
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                if (arg && arg->kind() == FormatArg::Integer)
                    // A negative int reads as its 32-bit pattern, as it would from an int argument.
                    n = std::snprintf(buffer, sizeof buffer, (spec + "ll" + static_cast<char>(c)).c_str(),
                                      static_cast<unsigned long long>(arg->integer()) &
                                          (arg->integer() < 0 && arg->integer() >= INT32_MIN ? 0xFFFFFFFFull : ~0ull));
                break;
            case 'c':
                // Width and flags have no effect here. The continue goes on with the outer loop
                // and so passes by the handling of n.
                if (arg && arg->kind() == FormatArg::Integer) {
                    out.push_back(static_cast<TCHAR>(arg->integer()));
                    ++next;
                    continue;
                }
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
                if (arg && (arg->kind() == FormatArg::Number || arg->kind() == FormatArg::Integer)) {
                    double v = arg->kind() == FormatArg::Number ? arg->number() : static_cast<double>(arg->integer());
                    n = std::snprintf(buffer, sizeof buffer, (spec + static_cast<char>(c)).c_str(), v);
                }
                break;
            case 's':
            case 'S':
                if (arg && arg->kind() == FormatArg::Text) {
                    tstring text = arg->text();
                    // Precision cuts before width pads: "abcdef" gives two blanks and "abc" for
                    // "%5.3s", and "abc" and two blanks for "%-5.3s".
                    if (precision < text.size()) text.resize(precision);
                    if (!left && text.size() < width) out.append(width - text.size(), ' ');
                    out += text;
                    if (left && text.size() < width) out.append(width - text.size(), ' ');
                    ++next;
                    continue;
                }
                break;
            default:
                break;
        }
        if (n < 0) {
            out.append(start, p);  // not taken: the conversion stays as written
            continue;
        }
        // snprintf answers the length it wanted, not what it stored: "%.600f" of 1 wants 602
        // characters, of which the buffer keeps 511.
        out += Widen(std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1)));
        ++next;
    }
    if (out.size() > maxChars) out.resize(maxChars);
    return out;
}
