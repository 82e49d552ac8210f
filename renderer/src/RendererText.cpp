// Text of CGdiRenderer: the device font, fitting each run to the width it had when it was
// printed, and putting the glyphs on the device.
#include <algorithm>
#include <win/gdidraw.h>
#include <win/gditext.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GdiRenderer.h"

namespace {

bool IsBlank(unsigned c) { return c == 9 || c == 10 || c == 13 || c == 32; }

bool IsBlackOrWhiteText(COLORREF c) { return c == 0 || c == 0xFFFFFF; }

int Sum(const std::vector<int>& v) {
    int64_t total = 0;
    for (int x : v) total += x;
    return static_cast<int>(total);
}

}  // namespace

BOOL CGdiRenderer::SetAntiAlias(int level) {
    antiAlias_ = level == kAntiAlias17 || level == kAntiAlias256 ? level : kAntiAliasOff;
    return TRUE;
}

BOOL CGdiRenderer::UseGlyphBitmaps() const {
    const VtFontEntry* font = GetCurrentFont();
    if (embFontGraphics && font && font->logFont.lfClipPrecision == 0x80) return TRUE;
    if (antiAlias_ && memoryKind_ != kMonoMemory && GetDeviceCaps(target_, BITSPIXEL) > 1) return TRUE;
    return FALSE;
}

void CGdiRenderer::SelectTextFont() {
    const VtFontEntry* entry = GetCurrentFont();
    if (!entry || !target_) return;
    // The device font keeps the font's rotation: rotated and vertical text stays so on
    // every target, glyph bitmaps included (they are used for unrotated fonts only).
    LOGFONTA lf = entry->logFont;
    lf.lfHeight = ScaleY(lf.lfHeight, TRUE);
    lf.lfWidth = ScaleX(lf.lfWidth);
    SelectObject(target_, ownFont_);
    if (font_) DeleteObject(font_), font_ = nullptr;
    font_ = CreateFontIndirectA(&lf);
    if (font_) SelectObject(target_, font_);
}

BOOL CGdiRenderer::OnTextState(const BYTE* payload, DWORD length) {
    if (!CVtFile::OnTextState(payload, length)) return FALSE;
    const BYTE flags = length ? payload[0] : 0;
    const VtTextState& s = GetTextState();
    if (flags & 0x80) SelectTextFont();
    if (flags & 0x40) SetTextColor(target_, s.textColor & 0xFFFFFF);
    if (flags & 0x20) SetBkColor(target_, s.backColor & 0xFFFFFF);
    return TRUE;
}

BOOL CGdiRenderer::OnTextOut(const char* text, int length, POINTS ref, const int* widths) {
    VtTextInfo info;
    info.ref = ref;
    info.narrow = text;
    info.narrowLength = static_cast<WORD>(std::clamp(length, 0, 0xFFFF));
    info.narrowWidths = widths;
    info.state = &GetTextState();
    const VtFontEntry* font = GetCurrentFont();
    info.font = font ? &font->logFont : nullptr;
    info.languageInfo = font ? font->languageInfo : 0;
    return OnTextOutW(&info);
}

BOOL CGdiRenderer::OnTextOutW(const VtTextInfo* text) {
    // 8-bit text is drawn as the characters its job's code page makes of it, as the PDF
    // has them; the device font's character set would read the bytes by the system's page.
    // A symbol font's bytes are its glyphs' codes and stay bytes.
    const VtFontEntry* current = GetCurrentFont();
    if (text->narrow && text->narrowLength && !text->wide && !text->glyphs &&
        !(current && current->logFont.lfCharSet == SYMBOL_CHARSET)) {
        std::vector<int> advances;
        const std::u16string decoded = DecodeNarrow(text->narrow, text->narrowLength, text->narrowWidths, &advances);
        if (decoded.empty() || decoded.size() > 0xFFFF) return TRUE;
        VtTextInfo wide = *text;
        wide.narrow = nullptr;
        wide.narrowLength = 0;
        wide.narrowWidths = nullptr;
        wide.wide = decoded.data();
        wide.wideLength = static_cast<WORD>(decoded.size());
        wide.wideWidths = advances.data();
        return OnTextOutW(&wide);
    }
    CVtFile::OnTextOutW(text);
    if (!target_) return TRUE;
    const char* narrow = text->narrow;
    const WCHAR* wide = text->wide;
    const WORD* glyphs = text->glyphs;
    int count = narrow ? text->narrowLength : text->wideLength;
    const int* widths = narrow ? text->narrowWidths : text->wideWidths;
    if (count <= 0 || !widths || (!narrow && !wide && !glyphs)) return TRUE;
    std::vector<int> recorded(widths, widths + count);
    auto charAt = [&](int i) -> unsigned { return narrow ? static_cast<BYTE>(narrow[i]) : glyphs ? glyphs[i] : wide[i]; };
    const VtFontEntry* font = GetCurrentFont();
    auto blankAt = [&](int i) {
        if (glyphs) return font && glyphs[i] == font->spaceGlyph;
        return IsBlank(charAt(i));
    };

    // Leading and trailing blanks are drawn as single spaces.
    int x = text->ref.x;
    const int y = text->ref.y;
    int first = 0;
    while (first < count && !glyphs && blankAt(first)) x += recorded[first++];
    int end = count;
    if (narrow) {
        while (end > first && blankAt(end - 1)) --end;
    } else if (end > first && blankAt(end - 1)) {
        --end;
    }
    const VtTextState& state = GetTextState();
    const COLORREF color = state.textColor & 0xFFFFFF;
    const BOOL colored = !IsBlackOrWhiteText(color);
    // Memory DCs, and coloured text of type 1, get filled outlines, which have no background.
    const BOOL outlines = memoryKind_ != kNotMemory || (colored && coloredTextType == 1);
    SetBkMode(target_, outlines || (state.backColor & 0xFFFFFF) == 0xFFFFFF ? TRANSPARENT : state.backMode);
    SetBkColor(target_, state.backColor & 0xFFFFFF);
    if (first > 0 && !outlines) ExtTextOutA(target_, MapX(text->ref.x), MapY(y), 0, nullptr, " ", 1, nullptr);
    if (end < count && end > first && !outlines) {
        int at = x;
        for (int i = first; i < end; ++i) at += recorded[i];
        ExtTextOutA(target_, MapX(at), MapY(y), 0, nullptr, " ", 1, nullptr);
    }
    // A blank's own width where the run records none after it (its last glyph).
    auto ownWidth = [&](int i) {
        int w = 0;
        if (glyphs || recorded[i] != 0) return recorded[i];
        const UINT c = charAt(i);
        if (!(narrow ? GetCharWidth32A(GetMeasureDC(), c, c, &w) : GetCharWidth32W(GetMeasureDC(), c, c, &w))) w = 0;
        return std::max(w, 0);
    };
    const bool background = outlines && state.backMode == OPAQUE && (state.backColor & 0xFFFFFF) != 0xFFFFFF;
    const int n = end - first;
    if (n <= 0) {
        // Blanks alone (a turned line comes glyph by glyph) still have their cells' background.
        if (background) {
            int total = 0;
            for (int i = 0; i < count; ++i) total += ownWidth(i);
            FillTextBackground(MapX(text->ref.x), MapY(y), ScaleX(total));
        }
        return TRUE;
    }
    if (narrow) narrow += first;
    if (wide) wide += first;
    if (glyphs) glyphs += first;
    std::vector<int> run(recorded.begin() + first, recorded.begin() + end);
    // The last advance is the last character's own width.
    if (!glyphs) {
        int w = 0;
        UINT c = narrow ? static_cast<BYTE>(narrow[n - 1]) : wide[n - 1];
        if (!narrow && n >= 2 && wide[n - 2] >= 0xD800 && wide[n - 2] < 0xDC00 && c >= 0xDC00 && c < 0xE000)
            c = 0x10000 + ((wide[n - 2] - 0xD800u) << 10) + (c - 0xDC00);  // a character beyond U+FFFF
        if ((narrow ? GetCharWidth32A(GetMeasureDC(), c, c, &w) : GetCharWidth32W(GetMeasureDC(), c, c, &w)) && w > 0)
            run.back() = w;
    }
    // Every glyph where the PDF puts it; the device font's own widths, rounded at small
    // sizes, would add up along the run and close or open word spaces.
    std::vector<int> device = IsScaling() ? PlaceAdvances(run.data(), n, x, [this](int v) { return MapX(v); }) : run;

    const int dx = MapX(x), dy = MapY(y);
    if (background) {
        // The cell spans the blanks around the run too, as the printed background did.
        int trailing = 0;
        for (int i = end; i < count; ++i) trailing += ownWidth(i);
        const int start = MapX(text->ref.x);
        FillTextBackground(start, dy, dx - start + Sum(device) + ScaleX(trailing));
    }
    COLORREF restore = CLR_INVALID;
    if (outlines) {
        // Transparent text in the text colour paints the glyphs' filled outlines, with the
        // platform's anti-aliased edges (a path of the same glyphs, filled, loses them).
        restore = SetTextColor(target_, color);
    } else if (colored && coloredTextType == 2) {
        restore = SetTextColor(target_, 0);
    } else if (UseGlyphBitmaps() && !glyphs && font && font->logFont.lfEscapement == 0) {
        if (DrawGlyphBitmaps(target_, dx, dy, narrow, wide, n, device)) return TRUE;
    }
    const UINT options = glyphs ? ETO_GLYPH_INDEX : 0;
    // Filled outlines go where the page puts them, between pixels too, in the font's exact
    // size: put on whole pixels, the glyph before a space of a small font could move half a
    // pixel into it and the word after half a pixel back, leaving it one pixel of paper.
    if (outlines && IsScaling() && font && font->logFont.lfEscapement == 0 &&
        DrawRunExactly(x, y, options, narrow, glyphs ? reinterpret_cast<LPCWSTR>(glyphs) : wide, n, run.data())) {
        if (restore != CLR_INVALID) SetTextColor(target_, restore);
        return TRUE;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        BOOL ok = narrow ? ExtTextOutA(target_, dx, dy, options, nullptr, narrow, n, device.data())
                         : ExtTextOutW(target_, dx, dy, options, nullptr, glyphs ? reinterpret_cast<LPCWSTR>(glyphs) : wide,
                                       n, device.data());
        if (ok) break;
    }
    if (restore != CLR_INVALID) SetTextColor(target_, restore);
    return TRUE;
}

BOOL CGdiRenderer::DrawRunExactly(int x, int y, UINT options, const char* narrow, const WCHAR* text, int count,
                                  const int* advances) {
    // The world transform maps the page onto the device; the run is given in page units, in
    // the font it was recorded with, and the device rounds nothing before the glyph's pixels.
    const VtFontEntry* entry = GetCurrentFont();
    if (!entry) return FALSE;
    double sx, sy, ox, oy;
    GetExactMapping(&sx, &sy, &ox, &oy);
    const int mode = SetGraphicsMode(target_, GM_ADVANCED);
    if (!mode) return FALSE;
    XFORM old{};
    const XFORM page{static_cast<float>(sx), 0, 0, static_cast<float>(sy), static_cast<float>(ox),
                     static_cast<float>(oy)};
    HFONT pageFont = nullptr;
    BOOL ok = GetWorldTransform(target_, &old) && SetWorldTransform(target_, &page);
    if (ok) ok = (pageFont = CreateFontIndirectA(&entry->logFont)) != nullptr;
    HGDIOBJ previous = ok ? SelectObject(target_, pageFont) : nullptr;
    if (ok && previous) {
        ok = narrow ? ExtTextOutA(target_, x, y, options, nullptr, narrow, count, advances)
                    : ExtTextOutW(target_, x, y, options, nullptr, text, count, advances);
        SelectObject(target_, previous);
    } else {
        ok = FALSE;
    }
    if (pageFont) DeleteObject(pageFont);
    SetWorldTransform(target_, &old);
    SetGraphicsMode(target_, mode);
    return ok;
}

void CGdiRenderer::FillTextBackground(int x, int y, int length) {
    TEXTMETRICW tm{};
    if (length <= 0 || !GetTextMetricsW(target_, &tm)) return;
    const VtFontEntry* font = GetCurrentFont();
    const double angle = (font ? font->logFont.lfEscapement : 0) * 3.14159265358979323846 / 1800;
    const double c = std::cos(angle), s = std::sin(angle);
    // Along the baseline (c, -s); up from it (-s, -c).
    auto at = [&](double along, double up) {
        return POINT{static_cast<LONG>(std::lround(x + along * c - up * s)),
                     static_cast<LONG>(std::lround(y - along * s - up * c))};
    };
    // A turned run comes glyph by glyph: each cell reaches a pixel back under the one
    // before, so that the rounded edges of two turned cells leave no gap between them.
    const double back = angle != 0 ? -1 : 0;
    const POINT corners[4] = {at(back, tm.tmAscent), at(length, tm.tmAscent), at(length, -tm.tmDescent),
                              at(back, -tm.tmDescent)};
    HRGN cell = CreatePolygonRgn(corners, 4, WINDING);
    HBRUSH brush = CreateSolidBrush(GetTextState().backColor & 0xFFFFFF);
    if (cell && brush) FillRgn(target_, cell, brush);
    if (brush) DeleteObject(brush);
    if (cell) DeleteObject(cell);
}

BOOL CGdiRenderer::DrawGlyphBitmaps(HDC glyphDc, int x, int y, const char* narrow, const WCHAR* wide, int count,
                                    const std::vector<int>& advances) {
    // One-bit glyphs, or grey ones of 17 (level 4) or 65 (level 8) coverage levels.
    const bool grey = antiAlias_ != kAntiAliasOff && memoryKind_ != kMonoMemory;
    const UINT format = !grey ? GGO_BITMAP : antiAlias_ == kAntiAlias17 ? GGO_GRAY4_BITMAP : GGO_GRAY8_BITMAP;
    const COLORREF text = GetTextState().textColor & 0xFFFFFF;
    static const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } bmi{};
    bmi.header.biSize = 40;
    bmi.header.biPlanes = 1;
    bmi.header.biBitCount = grey ? 8 : 1;
    // Coverage as the share of the text colour over white: level 0 white, the top level the
    // text colour itself (64 for the grey format, 1 for the one-bit format).
    const int top = format == GGO_GRAY4_BITMAP ? 16 : format == GGO_GRAY8_BITMAP ? 64 : 1;
    for (int i = 0; i <= top; ++i) {
        auto mix = [&](int c) { return static_cast<BYTE>(255 - (255 - c) * i / top); };
        bmi.colors[i] = RGBQUAD{mix(GetBValue(text)), mix(GetGValue(text)), mix(GetRValue(text)), 0};
    }
    bmi.header.biClrUsed = top + 1;
    for (int i = 0; i < count; ++i) {
        UINT c = narrow ? static_cast<BYTE>(narrow[i]) : wide[i];
        GLYPHMETRICS gm{};
        DWORD size = narrow ? GetGlyphOutlineA(glyphDc, c, format, &gm, 0, nullptr, &identity)
                            : GetGlyphOutlineW(glyphDc, c, format, &gm, 0, nullptr, &identity);
        if (size == GDI_ERROR) return i > 0;
        if (size > 0) {
            if (glyphBuffer_.size() < size) glyphBuffer_.resize(size);
            DWORD got = narrow ? GetGlyphOutlineA(glyphDc, c, format, &gm, size, glyphBuffer_.data(), &identity)
                               : GetGlyphOutlineW(glyphDc, c, format, &gm, size, glyphBuffer_.data(), &identity);
            const LONG w = static_cast<LONG>(gm.gmBlackBoxX), h = static_cast<LONG>(gm.gmBlackBoxY);
            const size_t stride = grey ? (w + 3) / 4 * 4 : (w + 31) / 32 * 4;
            if (got == GDI_ERROR || stride * h > size) return i > 0;
            bmi.header.biWidth = w;
            bmi.header.biHeight = -h;  // the outline's rows come top-down
            // SRCAND keeps what lies under the glyph's white box: the glyph darkens only.
            StretchDIBits(target_, x + gm.gmptGlyphOrigin.x, y - gm.gmptGlyphOrigin.y, w, h, 0, 0, w, h,
                          glyphBuffer_.data(), reinterpret_cast<const BITMAPINFO*>(&bmi), DIB_RGB_COLORS, SRCAND);
        }
        x += advances[i];
    }
    return TRUE;
}
