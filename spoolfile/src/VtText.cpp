/*
 * Turns payload bytes into strings, converts UTF-16 to 8-bit text and shortens text to whole
 * characters of a given code page.
 */
#include "VtText.h"
#include <win/chartext.h>

namespace vt {

std::u16string PayloadWide(const BYTE* payload, size_t length) {
    std::u16string wide;
    // Units are little-endian, and an odd last byte is left out: the bytes 41 00 42 give just
    // U+0041.
    for (size_t i = 0; i + 2 <= length; i += 2) {
        char16_t unit = static_cast<char16_t>(payload[i] | payload[i + 1] << 8);
        if (unit == 0) break;
        wide.push_back(unit);
    }
    return wide;
}

std::string PayloadNarrow(const BYTE* payload, size_t length) {
    size_t end = 0;
    while (end < length && payload[end] != 0) ++end;
    return std::string(reinterpret_cast<const char*>(payload), end);
}

std::string WideToText(const std::u16string& wide, UINT codePage) {
    if (wide.empty()) return {};
    // The first call only measures the result; a conversion that fails gives an empty text.
    int size = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

void CutText(std::string& text, size_t max, UINT codePage) {
    text.resize(orv::WholeCharacters(text.data(), text.size(), max, codePage));
}

}  // namespace vt
