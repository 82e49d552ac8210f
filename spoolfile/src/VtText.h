// Text helpers of the reader: payload strings to 8-bit text, and cutting text without
// splitting a double-byte character.
#pragma once

#include <win/codepage.h>

#include <string>

namespace vt {

// UTF-16 units of a payload up to the first NUL or its end.
std::u16string PayloadWide(const BYTE* payload, size_t length);
// Bytes of a payload up to the first NUL or its end.
std::string PayloadNarrow(const BYTE* payload, size_t length);
// UTF-16 to 8-bit text in the code page (0: the ANSI code page).
std::string WideToText(const std::u16string& wide, UINT codePage);
// Cuts text to at most max bytes, never between a lead byte and its trail byte.
void CutText(std::string& text, size_t max, UINT codePage = CP_ACP);

}  // namespace vt
