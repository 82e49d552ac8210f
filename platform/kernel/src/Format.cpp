// The printf family with the platform's conventions (see win/wstring.h).
#include <win/codepage.h>
#include <win/wstring.h>

#include <climits>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>

namespace {

// Collects output up to a limit and remembers the full length it would have had.
template <typename Ch>
class Sink {
public:
    // The limit counts the characters that may be stored and leaves no room for a terminator; the
    // callers see to that. With a limit of 0 the pointer is never written through, so it may be
    // null.
    Sink(Ch* out, size_t limit) : out_(out), limit_(limit) {}
    void Put(Ch c) {
        if (length_ < limit_) out_[length_] = c;
        ++length_;
    }
    // The rest of the run is added without looping. With a limit of 4, a length of 2 and n of 10,
    // two characters are stored and the remaining 8 only counted, which gives 12.
    void Repeat(Ch c, size_t n) {
        // A width of two billion only counts once the buffer is full.
        for (; n && length_ < limit_; --n) Put(c);
        length_ += n;
    }
    size_t Length() const { return length_; }

private:
    Ch* out_;
    size_t limit_;
    // May run past limit_; the callers compare the two to detect text that did not fit.
    size_t length_ = 0;
};

// One parsed conversion. A precision of -1 means none was given, which differs from 0: a zero
// value with precision 0 prints no digits at all.
struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;
    enum Size { Default, Short, Char, Long32, Long64, Pointer, Wide, Narrow } size = Default;
};

// Created on first use and kept for the life of the process, so callers must not free it.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

// `zeros` leading zeros of a number's precision go between the prefix and the digits.
template <typename Ch>
void PutPadded(Sink<Ch>& sink, const Spec& spec, const std::u16string& prefix, const std::u16string& body,
               bool numeric, size_t zeros = 0) {
    // The precision's zeros count towards the width before any padding is worked out.
    size_t len = prefix.size() + zeros + body.size();
    // The comparison comes before the subtraction because these are unsigned: text longer than the
    // width would otherwise wrap to a huge pad.
    size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > len ? spec.width - len : 0;
    // Padding spaces go before the sign, padding zeros after it: 42 under %+6d gives three spaces
    // and +42, under %+06d it gives +00042. The left flag overrides zero padding.
    if (!spec.left && !(spec.zero && numeric)) sink.Repeat(' ', pad);
    for (WCHAR c : prefix) sink.Put(static_cast<Ch>(c));
    if (!spec.left && spec.zero && numeric) sink.Repeat('0', pad);
    sink.Repeat('0', zeros);
    for (WCHAR c : body) sink.Put(static_cast<Ch>(c));
    if (spec.left) sink.Repeat(' ', pad);
}

// Narrow text in the ANSI code page: kept byte for byte in the 8-bit functions,
// converted in the wide ones.
// A precision bounds what is read: the text need not be terminated within it.
template <typename Ch>
std::u16string FromNarrow(const char* s, int precision) {
    size_t n = !s ? 0 : precision >= 0 ? strnlen(s, static_cast<size_t>(precision)) : std::strlen(s);
    std::string text(s ? s : "", n);
    // Each byte travels in its own 16-bit unit, and PutPadded casts it back to a byte, so no code
    // page conversion takes place on this path.
    if constexpr (sizeof(Ch) == 1) {
        std::u16string raw;
        for (unsigned char c : text) raw.push_back(c);
        return raw;
    } else {
        return orv::AnsiToWide(text);
    }
}

// The counterpart of FromNarrow. The precision counts UTF-16 units of the source, before any
// conversion to the ANSI code page.
template <typename Ch>
std::u16string FromWide(const WCHAR* s, int precision) {
    size_t n = 0;
    // The precision is tested before s[n] is read, so text without a terminator is not read beyond
    // it.
    if (s)
        while ((precision < 0 || n < static_cast<size_t>(precision)) && s[n]) ++n;
    std::u16string text(s ? s : u"", n);
    if constexpr (sizeof(Ch) == 1) {
        std::u16string raw;
        for (unsigned char c : orv::WideToAnsi(text)) raw.push_back(c);
        return raw;
    } else {
        return text;
    }
}

// The digits of a width or precision; a number beyond INT_MAX stays at INT_MAX.
template <typename Ch>
int ReadNumber(const Ch*& p) {
    // Moves the caller's pointer past the digits. With no digits the result is 0, so "%.f" means
    // precision 0.
    int n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int digit = *p - '0';
        // The test runs before the multiplication so that it cannot overflow: 214748364 followed
        // by 7 still fits as 2147483647, while followed by 8 it becomes INT_MAX.
        n = n > (INT_MAX - digit) / 10 ? INT_MAX : n * 10 + digit;
    }
    return n;
}

// The engine behind all the entry points. It stores at most limit characters, writes no terminator
// and returns the length the whole text needs, so Bounded and Snprintf can each apply their own
// rule for truncation. The arguments are read from a copy of the caller's list.
template <typename Ch>
size_t FormatInto(Ch* out, size_t limit, const Ch* format, va_list args) {
    Sink<Ch> sink(out, limit);
    va_list ap;
    va_copy(ap, args);
    for (const Ch* p = format; *p; ++p) {
        if (*p != '%') {
            sink.Put(*p);
            continue;
        }
        // Remembers the percent sign so that an unknown conversion can be copied out whole.
        const Ch* start = p++;
        if (*p == '%') {
            sink.Put('%');
            continue;
        }
        Spec spec;
        // Flags may come in any order and repeat. Leading zeros are taken here, so "%05d" reaches
        // the width as 5 with the zero flag set.
        for (;; ++p) {
            if (*p == '-') spec.left = true;
            else if (*p == '+') spec.plus = true;
            else if (*p == ' ') spec.space = true;
            else if (*p == '#') spec.alt = true;
            else if (*p == '0') spec.zero = true;
            else break;
        }
        if (*p == '*') {
            int width = va_arg(ap, int);
            // A negative width from an argument means left alignment with its absolute value.
            // INT_MIN has no positive counterpart in an int, hence INT_MAX.
            if (width < 0) {
                spec.left = true;
                width = width == INT_MIN ? INT_MAX : -width;
            }
            spec.width = width;
            ++p;
        } else {
            spec.width = ReadNumber(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                int precision = va_arg(ap, int);
                spec.precision = precision < 0 ? -1 : precision;  // a negative one counts as none
                ++p;
            } else {
                spec.precision = ReadNumber(p);
            }
        }
        if (*p == 'h') {
            ++p;
            spec.size = Spec::Short;
            if (*p == 'h') {
                ++p;
                spec.size = Spec::Char;
            }
        } else if (*p == 'l') {
            ++p;
            spec.size = Spec::Long32;  // long is 32 bits on the platform
            if (*p == 'l') {
                ++p;
                spec.size = Spec::Long64;
            }
        } else if (*p == 'L' || *p == 'q') {
            ++p;
            spec.size = Spec::Long64;
        } else if (*p == 'w') {
            ++p;
            spec.size = Spec::Wide;
        } else if (*p == 'z' || *p == 't' || *p == 'j') {
            ++p;
            spec.size = Spec::Pointer;
        } else if (*p == 'I') {
            ++p;
            if (p[0] == '6' && p[1] == '4') {
                p += 2;
                spec.size = Spec::Long64;
            } else if (p[0] == '3' && p[1] == '2') {
                p += 2;
                spec.size = Spec::Long32;
            } else {
                spec.size = Spec::Pointer;
            }
        }
        Ch type = *p;
        // The format ended inside a conversion: "50%" yields just "50".
        if (!type) {
            --p;
            break;
        }
        switch (type) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
            case 'p': {
                bool isSigned = type == 'd' || type == 'i';
                unsigned long long magnitude;
                bool negative = false;
                if (type == 'p') {
                    magnitude = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
                    // Pointers print at full width, 16 digits where they are 8 bytes, whatever
                    // precision the format gave.
                    spec.precision = 2 * sizeof(void*);
                } else if (spec.size == Spec::Long64 || spec.size == Spec::Pointer) {
                    long long v = va_arg(ap, long long);
                    negative = isSigned && v < 0;
                    // Negating in unsigned arithmetic keeps the lowest 64-bit value defined; its
                    // magnitude does not fit in a long long.
                    magnitude = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
                } else {
                    int v = va_arg(ap, int);
                    // Short and char arguments arrive promoted to int and are cut back here: 65535
                    // prints as -1 with %hd and as 65535 with %hu.
                    if (spec.size == Spec::Short) v = isSigned ? static_cast<short>(v) : static_cast<unsigned short>(v);
                    if (spec.size == Spec::Char) v = isSigned ? static_cast<signed char>(v) : static_cast<unsigned char>(v);
                    negative = isSigned && v < 0;
                    // Unsigned conversions pass through a 32-bit type first, so -1 under %x gives
                    // ffffffff and not sixteen digits.
                    magnitude = isSigned ? (negative ? 0ULL - static_cast<long long>(v) : static_cast<unsigned long long>(v))
                                         : static_cast<unsigned int>(v);
                }
                unsigned base = (type == 'x' || type == 'X' || type == 'p') ? 16 : type == 'o' ? 8 : 10;
                const char* digits = (type == 'x') ? "0123456789abcdef" : "0123456789ABCDEF";
                std::u16string body;
                // A zero value leaves the body empty; the precision decides below whether a digit
                // appears.
                while (magnitude) {
                    body.insert(body.begin(), static_cast<WCHAR>(digits[magnitude % base]));
                    magnitude /= base;
                }
                size_t zeros = 0;
                // A precision cancels zero padding: 5 under %08.3d becomes five spaces and 005.
                // The zeros stay a count and are not added to the body, so a huge precision
                // allocates nothing.
                if (spec.precision >= 0) {
                    if (body.size() < static_cast<size_t>(spec.precision)) zeros = spec.precision - body.size();
                    spec.zero = false;
                } else if (body.empty()) {
                    body = u"0";
                }
                std::u16string prefix;
                if (negative) prefix = u"-";
                else if (isSigned && spec.plus) prefix = u"+";
                else if (isSigned && spec.space) prefix = u" ";
                // Zero gets no hex prefix, whether its body is empty or a single 0.
                if (spec.alt && base == 16 && type != 'p' && !body.empty() && body != u"0") prefix += type == 'x' ? u"0x" : u"0X";
                // Octal needs only one leading 0, and zeros from the precision already supply it:
                // 8 under %#o gives 010, under %#.3o also 010.
                if (spec.alt && base == 8 && zeros == 0 && (body.empty() || body[0] != '0')) body.insert(body.begin(), u'0');
                PutPadded(sink, spec, prefix, body, true, zeros);
                break;
            }
            case 'c':
            case 'C': {
                int v = va_arg(ap, int);
                // The lower-case letter means the function's own character width and the capital
                // the other one; a size prefix then overrides both.
                bool wide = (type == 'C') != (sizeof(Ch) == 2);
                if (spec.size == Spec::Short || spec.size == Spec::Char || spec.size == Spec::Narrow) wide = false;
                if (spec.size == Spec::Long32 || spec.size == Spec::Wide) wide = true;
                std::u16string body;
                if (wide) {
                    WCHAR w[2] = {static_cast<WCHAR>(v), 0};
                    body = FromWide<Ch>(w, -1);
                } else {
                    char c[2] = {static_cast<char>(v), 0};
                    body = FromNarrow<Ch>(c, -1);
                    // FromNarrow stops at a terminator and would return nothing, so a zero
                    // character is put in by hand and counts as one.
                    if (v == 0) body = std::u16string(1, u'\0');
                }
                PutPadded(sink, spec, u"", body, false);
                break;
            }
            case 's':
            case 'S':
            case 'Z': {
                bool wide = (type == 'S') != (sizeof(Ch) == 2);
                if (spec.size == Spec::Short || spec.size == Spec::Char) wide = false;
                if (spec.size == Spec::Long32 || spec.size == Spec::Wide) wide = true;
                std::u16string body;
                if (wide) {
                    const WCHAR* s = va_arg(ap, const WCHAR*);
                    body = s ? FromWide<Ch>(s, spec.precision) : std::u16string(u"(null)");
                } else {
                    const char* s = va_arg(ap, const char*);
                    body = s ? FromNarrow<Ch>(s, spec.precision) : std::u16string(u"(null)");
                }
                PutPadded(sink, spec, u"", body, false);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                // A long double is passed differently from a double, so it must be read as its own
                // type before it is converted.
                double v = (spec.size == Spec::Long64) ? static_cast<double>(va_arg(ap, long double)) : va_arg(ap, double);
                // The C library works out the digits; a field beyond a megabyte is no
                // number anyone reads, and would have it allocate without bound.
                constexpr int kFieldLimit = 1 << 20;
                int width = std::min(spec.width, kFieldLimit), precision = std::min(spec.precision, kFieldLimit);
                // Large enough: five flags, two numbers of at most seven digits, the percent sign,
                // dot, letter and terminator come to 23.
                char fmt[48];
                std::string flags;
                if (spec.left) flags += '-';
                if (spec.plus) flags += '+';
                if (spec.space) flags += ' ';
                if (spec.alt) flags += '#';
                if (spec.zero) flags += '0';
                if (precision >= 0)
                    std::snprintf(fmt, sizeof fmt, "%%%s%d.%d%c", flags.c_str(), width, precision, static_cast<char>(type));
                else
                    std::snprintf(fmt, sizeof fmt, "%%%s%d%c", flags.c_str(), width, static_cast<char>(type));
                locale_t previous = uselocale(CLocale());  // numbers in PDF and INI files never take a comma
                // The first call only measures; the second writes into a string of that size, its
                // terminator landing on the string's own.
                int n = std::snprintf(nullptr, 0, fmt, v);
                std::string text(n > 0 ? n : 0, '\0');
                if (n > 0) std::snprintf(text.data(), text.size() + 1, fmt, v);
                // uselocale changes the calling thread's locale, so the previous one has to be put
                // back before anything else runs.
                uselocale(previous);
                // The C library has already applied width and flags, so PutPadded is bypassed.
                for (char c : text) sink.Put(static_cast<Ch>(static_cast<unsigned char>(c)));
                break;
            }
            case 'n': {
                int* where = va_arg(ap, int*);
                // Counts the characters produced so far, including those that did not fit.
                if (where) *where = static_cast<int>(sink.Length());
                break;
            }
            default:
                // An unknown conversion is copied as it stands.
                for (const Ch* q = start; q <= p; ++q) sink.Put(*q);
                break;
        }
    }
    va_end(ap);
    return sink.Length();
}

// In characters, terminator included, so at most 1023 of text.
constexpr size_t kWsprintfLimit = 1024;

// Always terminates a usable buffer and returns what was stored, not what was needed: seven
// characters into a size of 5 store four and return 4.
template <typename Ch>
int Bounded(Ch* out, size_t size, const Ch* format, va_list args) {
    if (!out || size == 0) return 0;
    size_t len = FormatInto(out, size - 1, format, args);
    size_t written = len < size - 1 ? len : size - 1;
    out[written] = 0;
    return static_cast<int>(written);
}

// No buffer and a count of 0 asks for the length the text needs.
template <typename Ch>
int Snprintf(Ch* out, size_t count, const Ch* format, va_list args) {
    // A null buffer is accepted only together with a count of 0.
    if (!out && count) {
        errno = EINVAL;
        return -1;
    }
    size_t len = FormatInto(out, count, format, args);
    // A longer text cannot be expressed in the return type, even when only its length was asked
    // for.
    if (len > INT_MAX) return -1;
    if (!out) return static_cast<int>(len);
    if (len < count) {
        out[len] = 0;
        return static_cast<int>(len);
    }
    if (len == count) return static_cast<int>(len);  // fits exactly: no terminator
    // Too long: the buffer holds the first count characters without a terminator. With a count of
    // 4, "abcde" ends here, while "abc" returned 3 with one.
    return -1;
}

}  // namespace

// No size is passed in, so the caller's buffer must have room for the result, up to kWsprintfLimit
// characters.
int wvsprintfA(LPSTR out, LPCSTR format, va_list args) { return Bounded(out, kWsprintfLimit, format, args); }
int wvsprintfW(LPWSTR out, LPCWSTR format, va_list args) { return Bounded(out, kWsprintfLimit, format, args); }

int wsprintfA(LPSTR out, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintfA(out, format, args);
    va_end(args);
    return n;
}

int wsprintfW(LPWSTR out, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintfW(out, format, args);
    va_end(args);
    return n;
}

int _vsnprintf(char* out, size_t count, const char* format, va_list args) { return Snprintf(out, count, format, args); }

int _snprintf(char* out, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = _vsnprintf(out, count, format, args);
    va_end(args);
    return n;
}

// The count is in WCHAR units, not bytes.
int _vsnwprintf(WCHAR* out, size_t count, const WCHAR* format, va_list args) {
    return Snprintf(out, count, format, args);
}

int _snwprintf(WCHAR* out, size_t count, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(out, count, format, args);
    va_end(args);
    return n;
}

// Here the size includes the terminator, unlike the count of the _snprintf family; a null buffer
// or a size of 0 returns 0 and writes nothing.
int FormatBoundedA(LPSTR out, size_t size, LPCSTR format, va_list args) { return Bounded(out, size, format, args); }
int FormatBoundedW(LPWSTR out, size_t size, LPCWSTR format, va_list args) { return Bounded(out, size, format, args); }
