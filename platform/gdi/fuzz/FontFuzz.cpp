// Font bytes from outside (fonts embedded in print jobs) through every font service:
// adding the image, selecting it, metrics, placement, font data, glyph outlines and colour
// glyphs.
#include <win/gdi.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../src/FontFace.h"

namespace {

// Feeds each input to the GDI font services as an in-memory font. The entry point installs the
// bytes, opens the same bytes as a FontBlob to learn the family names, then selects each of up to
// four faces at three heights into one device context kept for the whole run. This function
// queries whatever font is selected there, so selection must come first. Its results are dropped,
// since only the calls matter.
void Exercise(HDC dc) {
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    UINT size = GetOutlineTextMetricsA(dc, 0, nullptr);
    if (size > 0 && size < (1u << 20)) {
        std::vector<char> otm(size);
        GetOutlineTextMetricsA(dc, size, reinterpret_cast<OUTLINETEXTMETRICA*>(otm.data()));
    }
    char bytes[224];
    // The codes run from 0x20 to 0x20 + 223 = 0xFF, so control codes are left out.
    for (int i = 0; i < 224; ++i) bytes[i] = static_cast<char>(0x20 + i);
    WCHAR glyphs[224];
    int dx[224];
    GCP_RESULTSA results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs;
    results.lpDx = dx;
    results.nGlyphs = 224;
    GetCharacterPlacementA(dc, bytes, 224, 0, &results, 0);
    int widths[256];
    GetCharWidthA(dc, 0, 255, widths);
    ABC abc[256];
    GetCharABCWidthsA(dc, 0, 255, abc);
    DWORD pairs = GetKerningPairsW(dc, 0, nullptr);
    if (pairs < 100000) {
        std::vector<KERNINGPAIR> kerning(pairs);
        GetKerningPairsW(dc, pairs, kerning.data());
    }
    DWORD whole = GetFontData(dc, 0, 0, nullptr, 0);
    if (whole != GDI_ERROR && whole < (1u << 26)) {
        std::vector<char> data(whole);
        GetFontData(dc, 0, 0, data.data(), whole);
    }
    // A FIXED holds its fraction first, so {0, 1} is 1.0 and the matrix leaves outlines unscaled
    // and unrotated.
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    for (UINT glyph = 0; glyph < 8; ++glyph) {
        GLYPHMETRICS gm{};
        for (UINT format : {GGO_NATIVE, GGO_GRAY8_BITMAP, GGO_BITMAP}) {
            DWORD need = GetGlyphOutlineW(dc, glyph, format | GGO_GLYPH_INDEX, &gm, 0, nullptr, &identity);
            // Zero means there is nothing to fetch, and the cap of 16 MiB bounds the buffer a
            // font's own numbers can ask for.
            if (need == GDI_ERROR || need == 0 || need > (1u << 24)) continue;
            std::vector<uint8_t> buffer(need);
            GetGlyphOutlineW(dc, glyph, format | GGO_GLYPH_INDEX, &gm, need, buffer.data(), &identity);
        }
        // A colour face's tables (layers, pictures) are read when a glyph is first asked for.
        if (OrvIsColorFace(dc)) {
            ORV_COLOR_LAYER layers[16];
            ORV_COLOR_GLYPH info{};
            OrvGetColorLayers(dc, glyph, layers, 16);
            OrvGetColorGlyph(dc, glyph, &info, 0, nullptr);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HDC dc = GetDC(nullptr);
    if (size == 0 || size > (1u << 24)) return 0;
    DWORD faces = 0;
    HANDLE fonts = AddFontMemResourceEx(const_cast<uint8_t*>(data), static_cast<DWORD>(size), nullptr, &faces);
    if (!fonts) return 0;
    // Select each face by its own family name: fonts added at run time come first.
    auto blob = orv::gdi::FontBlob::Copy(data, size);
    for (int i = 0, n = orv::gdi::FontFace::CountFaces(*blob); i < n && i < 4; ++i) {
        auto face = orv::gdi::FontFace::Open(blob, i, nullptr);
        if (!face) continue;
        for (LONG height : {-1000, -24, 30}) {
            LOGFONTW lf{};
            lf.lfHeight = height;
            lf.lfCharSet = DEFAULT_CHARSET;
            // Cut to 31 units, so the zeroed LOGFONTW keeps a terminator after the longest name.
            std::u16string family = face->Names().family.substr(0, LF_FACESIZE - 1);
            std::copy(family.begin(), family.end(), lf.lfFaceName);
            HFONT font = CreateFontIndirectW(&lf);
            HGDIOBJ old = SelectObject(dc, font);
            Exercise(dc);
            // The old font goes back first, because a font should not be deleted while a context
            // has it selected.
            SelectObject(dc, old);
            DeleteObject(font);
        }
    }
    RemoveFontMemResourceEx(fonts);
    return 0;
}
