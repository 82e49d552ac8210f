// printf-style formats filled with checked arguments. The format may come from the
// resource library or a window's text, so it is never trusted: each conversion takes the
// next argument only when the argument is of the kind the conversion reads (%s a text,
// %d %i %u %x %X %o %c an integer, %e %f %g a number); otherwise the conversion stays
// in the text as written. The result is cut to a number of characters.
#pragma once

#include <win/types.h>

#include <cstdint>
#include <string>

class FormatArg {
public:
    enum Kind { Integer, Number, Text };
    FormatArg(int v) : kind_(Integer), integer_(v) {}
    FormatArg(long v) : kind_(Integer), integer_(v) {}
    FormatArg(long long v) : kind_(Integer), integer_(v) {}
    FormatArg(unsigned v) : kind_(Integer), integer_(v) {}
    FormatArg(unsigned long v) : kind_(Integer), integer_(static_cast<long long>(v)) {}
    FormatArg(unsigned long long v) : kind_(Integer), integer_(static_cast<long long>(v)) {}
    FormatArg(double v) : kind_(Number), number_(v) {}
    FormatArg(const char* v) : kind_(Text), narrow_(v ? v : "") {}
    FormatArg(const WCHAR* v) : kind_(Text), wide_(v ? v : u"") {}
    FormatArg(char* v) : FormatArg(static_cast<const char*>(v)) {}
    FormatArg(WCHAR* v) : FormatArg(static_cast<const WCHAR*>(v)) {}

    Kind kind() const { return kind_; }
    long long integer() const { return integer_; }
    double number() const { return number_; }
    // The text in the width of the build.
    std::basic_string<TCHAR> text() const;

private:
    Kind kind_;
    long long integer_ = 0;
    double number_ = 0;
    const char* narrow_ = nullptr;
    const WCHAR* wide_ = nullptr;
};

// The filled format, at most maxChars characters.
std::basic_string<TCHAR> FormatCheckedV(LPCTSTR format, const FormatArg* args, size_t count, size_t maxChars);

template <typename... Args>
std::basic_string<TCHAR> FormatChecked(LPCTSTR format, size_t maxChars, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatCheckedV(format, list, sizeof...(Args), maxChars);
}
