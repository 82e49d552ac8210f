// The symbol faces programs name (Symbol, Wingdings, Marlett) and the Unicode characters
// their codes show, for a system where the named face is not installed: its text is drawn
// as those characters from a face that has them, and keeps them as its text.
#pragma once

#include <win/types.h>

#include <string>

namespace orv::gdi {

enum class SymbolFaceKind { None, Symbol, Wingdings, Marlett };

// The symbol face a LOGFONT names (case-insensitively), None for any other face.
SymbolFaceKind SymbolFaceOf(const WCHAR* faceName);

// The character code 0x20-0xFF (or U+F020-U+F0FF, as a symbol font's map names it) shows in
// that face; 0 where the table has none.
char16_t SymbolCodeCharacter(SymbolFaceKind kind, char16_t code);

// Text in that face: each code the table knows as its character, the rest as they are.
std::u16string SymbolTextToUnicode(SymbolFaceKind kind, const char16_t* text, size_t count);

}  // namespace orv::gdi
