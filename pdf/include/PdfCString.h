// interim: the class library's 8-bit string, reduced to what the PDF writer uses, until
// platform/mfc lands; then this header only includes the class library's string.
// Binary-safe: keys and encrypted strings hold any byte, zeros included.
#pragma once

#include <windows.h>

#include <string>

class CString {
public:
    CString() = default;
    CString(const char* text) : text_(text ? text : "") {}
    CString(const char* data, int n) : text_(data, n > 0 ? static_cast<size_t>(n) : 0) {}
    CString(char c, int repeat) : text_(repeat > 0 ? static_cast<size_t>(repeat) : 0, c) {}

    int GetLength() const { return static_cast<int>(text_.size()); }
    BOOL IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }
    char GetAt(int i) const { return text_[static_cast<size_t>(i)]; }
    char operator[](int i) const { return GetAt(i); }
    operator const char*() const { return text_.c_str(); }

    CString& operator=(const char* text) { text_ = text ? text : ""; return *this; }
    CString& operator+=(const CString& other) { text_ += other.text_; return *this; }
    CString& operator+=(const char* text) { if (text) text_ += text; return *this; }
    CString& operator+=(char c) { text_ += c; return *this; }
    friend CString operator+(CString a, const CString& b) { a += b; return a; }
    friend CString operator+(CString a, const char* b) { a += b; return a; }
    friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }

    // printf formatting through the platform's rules.
    void Format(const char* format, ...);

    // Room for n bytes (the string is resized to at least n); ReleaseBuffer sets the length,
    // -1 meaning up to the first zero byte.
    char* GetBuffer(int n);
    void ReleaseBuffer(int n = -1);

private:
    std::string text_;
};
