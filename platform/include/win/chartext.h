// The ANSI code page a process starts with, and 8-bit text walked by whole characters: a
// character of the ANSI code page takes one byte, two (a lead and a trail byte) or, where the
// page is UTF-8, up to four.
#pragma once

#include <cstddef>
#include <string>

#include <win/codepage.h>

namespace orv {

// The ANSI code page a process starts with: `setting` (ORV2_ACP) where it names a code page
// we convert, else UTF-8 where the locale's character set is UTF-8, so that nothing typed is
// lost, else the page of the locale's language (AnsiCodePageOfLocale).
UINT StartupAnsiCodePage(const char* setting, const std::string& locale);
// The user's locale name: LC_ALL, else LC_CTYPE, else LANG ("" when none is set).
std::string UserLocaleName();
// Bytes of the character that starts at `p` (`left` bytes on): a whole UTF-8 sequence, a
// lead byte with its trail byte, else 1; 0 at the end.
size_t CharLength(const char* p, size_t left, UINT codePage = CP_ACP);
// The longest start of `text` (`length` bytes) of at most `max` bytes that cuts no
// character in two.
size_t WholeCharacters(const char* text, size_t length, size_t max, UINT codePage = CP_ACP);
// Whether every character of `text` has a form of its own in the code page (no default
// character stands in for it), and which characters have none, each once.
bool FitsCodePage(const std::u16string& text, UINT codePage = CP_ACP);
std::u16string CharactersOutside(const std::u16string& text, UINT codePage = CP_ACP);
// 8-bit text a file kept: in the ANSI code page, but where that is UTF-8 and the bytes are
// no UTF-8, in the legacy page of the user's locale, which an earlier run wrote them in.
std::u16string StoredTextToWide(const std::string& bytes);

}  // namespace orv
