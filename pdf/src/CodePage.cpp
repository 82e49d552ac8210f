// CCodePage: the byte-to-glyph tables of one font, and the two fixed character sets.
#include "CodePage.h"

#include <Ttf.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// Code page 1252 from 0x80 to 0x9F; the five codes it leaves unassigned are 0.
const WORD kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

const CWinAnsiCodePage g_winAnsiCodePage;
const CMacRomanCodePage g_macRomanCodePage;

CCodePage::CCodePage() {
    std::memset(codes_, 0, sizeof codes_);
    std::memset(glyphs_, 0, sizeof glyphs_);
    IndexGlyphs();
}

void CCodePage::IndexGlyphs() {
    std::iota(byGlyph_, byGlyph_ + 224, 0);
    std::stable_sort(byGlyph_, byGlyph_ + 224, [this](BYTE a, BYTE b) { return glyphs_[a] < glyphs_[b]; });
}

CCodePage::~CCodePage() = default;

CWinAnsiCodePage::CWinAnsiCodePage() {
    for (int b = 0x20; b <= 0xFF; ++b) codes_[b - 32] = b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : b;
    codes_[0x7F - 32] = 0;
}

CMacRomanCodePage::CMacRomanCodePage() { std::memcpy(codes_, g_ttfByteToUnicode, sizeof codes_); }

BOOL CCodePage::BuildFromFont(HDC dc, CTtf* ttf) {
    if (ttf->UseGdiGlyphs(dc)) {
        char bytes[224];
        for (int b = 0; b < 224; ++b) bytes[b] = static_cast<char>(b + 32);
        GCP_RESULTSA results{};
        results.lStructSize = sizeof results;
        results.lpGlyphs = reinterpret_cast<LPWSTR>(glyphs_);
        results.nGlyphs = 224;
        // A plain table lookup: one glyph per byte. Reordering, ligatures or double-byte
        // pairing (the font's language flags) would shift the table against the bytes.
        if (!GetCharacterPlacementA(dc, bytes, 224, 0, &results, 0)) {
            IndexGlyphs();
            return FALSE;
        }
    } else {
        std::memset(glyphs_, 0, sizeof glyphs_);
        for (int b = 32; b < 128; ++b) glyphs_[b - 32] = ttf->GetGlyphIndex(static_cast<WORD>(b));
    }
    for (int i = 0; i < 224; ++i) codes_[i] = glyphs_[i] ? ttf->GetCodeFromGlyph(glyphs_[i]) : 0;
    IndexGlyphs();
    return TRUE;
}

BOOL CCodePage::FindGlyph(WORD glyph, char* byte, WORD* charCode) const {
    const BYTE* at = std::lower_bound(byGlyph_, byGlyph_ + 224, glyph,
                                      [this](BYTE index, WORD g) { return glyphs_[index] < g; });
    if (at != byGlyph_ + 224 && glyphs_[*at] == glyph) {
        if (byte) *byte = static_cast<char>(*at + 32);
        if (charCode) *charCode = codes_[*at];
        return TRUE;
    }
    if (byte) *byte = 0;
    if (charCode) *charCode = 0;
    return FALSE;
}
