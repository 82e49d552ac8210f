// interim: see PdfCString.h.
#include "PdfCString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Fills text_ by printf-style formatting, or through a raw buffer that GetBuffer lends and
// ReleaseBuffer cuts to its final length.
void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        text_.clear();
        return;
    }
    text_.assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text_.data(), text_.size(), format, again);
    va_end(again);
    text_.resize(static_cast<size_t>(n));
}

char* CString::GetBuffer(int n) {
    if (n > GetLength()) text_.resize(static_cast<size_t>(n));
    return text_.data();
}

void CString::ReleaseBuffer(int n) {
    // A negative n keeps the text up to its first zero byte.
    if (n < 0) n = static_cast<int>(std::strlen(text_.c_str()));
    text_.resize(static_cast<size_t>(n));
}
