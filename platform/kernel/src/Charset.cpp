// Character sets, their code pages and their bits in a font signature.
#include <win/error.h>
#include <win/codepage.h>
#include <win/gdirecords.h>

namespace {

// Ties a charset to its code page and to the number of its bit in the first code-page word of a
// font signature.
struct CharsetEntry {
    UINT charset;
    UINT codePage;
    int csbBit;
};

// Entries stand in rising order of csbBit. The search stops at the first match, so for a signature
// with several bits the lowest listed bit decides: bits 1 and 2 together give 1250.
const CharsetEntry kCharsets[] = {
    {ANSI_CHARSET, 1252, 0},        {EASTEUROPE_CHARSET, 1250, 1}, {RUSSIAN_CHARSET, 1251, 2},
    {GREEK_CHARSET, 1253, 3},       {TURKISH_CHARSET, 1254, 4},    {HEBREW_CHARSET, 1255, 5},
    {ARABIC_CHARSET, 1256, 6},      {BALTIC_CHARSET, 1257, 7},     {VIETNAMESE_CHARSET, 1258, 8},
    {THAI_CHARSET, 874, 16},        {SHIFTJIS_CHARSET, 932, 17},   {GB2312_CHARSET, 936, 18},
    {HANGEUL_CHARSET, 949, 19},     {CHINESEBIG5_CHARSET, 950, 20}, {JOHAB_CHARSET, 1361, 21},
    {SYMBOL_CHARSET, CP_SYMBOL, 31},
};

}  // namespace

BOOL TranslateCharsetInfo(DWORD* source, LPCHARSETINFO info, DWORD flags) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const CharsetEntry& e : kCharsets) {
        bool match = false;
        switch (flags) {
        case TCI_SRCCHARSET:
            // For this kind of lookup and the next the caller passes a number in the pointer
            // argument, so source must not be dereferenced.
            match = static_cast<UINT>(reinterpret_cast<UINT_PTR>(source)) == e.charset;
            break;
        case TCI_SRCCODEPAGE:
            match = static_cast<UINT>(reinterpret_cast<UINT_PTR>(source)) == e.codePage;
            break;
        case TCI_SRCFONTSIG:
            // The first code page the signature names answers.
            match = source && (source[0] & (1u << e.csbBit)) != 0;
            break;
        // Unknown flags fail on the first entry, before info is written.
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (match) {
            *info = CHARSETINFO{};
            info->ciCharset = e.charset;
            info->ciACP = e.codePage;
            // The answer names just the matched code page: 932 yields 1u << 17, which is 0x20000.
            info->fs.fsCsb[0] = 1u << e.csbBit;
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
