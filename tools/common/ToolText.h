// The text a command-line tool takes and prints, in the encoding of the user's locale: its
// arguments become UTF-16 or ANSI text, refused with the reason where a character would be
// lost; what it prints from the system's text is given back in the locale's encoding.
#pragma once

#include <string>

namespace orv::tool {

// Takes the locale's character set from the environment (LC_ALL, LC_CTYPE, LANG); every
// tool calls it first. Under the C locale the character set is taken as UTF-8.
void UseLocaleEncoding();

// Takes `set` (an iconv name) as the character set in use instead, as for a locale of it.
void SetLocaleEncoding(const std::string& set);

// The name of the character set in use ("UTF-8", "ISO-8859-1", "EUC-JP").
const std::string& LocaleEncoding();

// The offset of the first byte of `bytes` that begins no text of the locale's character set
// (a byte out of place, or a character cut off at the end); std::string::npos when all is text.
size_t FirstNonText(const std::string& bytes);

// An argument as UTF-16; false, with the reason, for bytes that are no text of the locale's
// character set.
bool ArgumentToWide(const std::string& argument, std::u16string& wide, std::string& why);

// An argument in the ANSI code page; false, with the reason naming the characters, where
// the code page lacks some of them.
bool ArgumentToAnsi(const std::string& argument, std::string& ansi, std::string& why);

// Text for standard output and error: from UTF-16 or the ANSI code page into the locale's
// character set, where a character it lacks is shown as "?".
std::string WideToLocale(const std::u16string& wide);
std::string AnsiToLocale(const std::string& ansi);

}  // namespace orv::tool
