/*
 * Turns printer names into a form without backslashes, and back, by copying into the caller's
 * buffer and swapping commas and backslashes there.
 */
#include "PrinterKeyName.h"

#include "CodePageText.h"
#include "CodePageWalk.h"

using orv::code_page::DbcsCodePage;
using orv::code_page::ReplaceSingle;

namespace {

template <typename Char>
void EscapeKeyNameT(Char* output, int size, const Char* name, Char from, Char to, UINT dbcsCodePage) {
    if (!output || size < 1) return;
    StrCopyBounded(output, size, name);
    ReplaceSingle(output, from, to, dbcsCodePage);
}

}  // namespace

void EscapeKeyName(LPSTR output, int size, LPCSTR name) {
    // 0x5C can be the second byte of a double-byte character, so the code page is passed; a comma,
    // 0x2C, cannot be one.
    EscapeKeyNameT(output, size, name, '\\', ',', DbcsCodePage(CP_ACP));
}
void EscapeKeyName(LPWSTR output, int size, LPCWSTR name) { EscapeKeyNameT<WCHAR>(output, size, name, '\\', ',', 0); }
void UnescapeKeyName(LPSTR output, int size, LPCSTR keyName) { EscapeKeyNameT(output, size, keyName, ',', '\\', 0); }
void UnescapeKeyName(LPWSTR output, int size, LPCWSTR keyName) {
    EscapeKeyNameT<WCHAR>(output, size, keyName, ',', '\\', 0);
}
