// Text of CGdiRenderer: the device font, fitting each run to the width it had when it was
// printed, and putting the glyphs on the device.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GdiRenderer.h"

namespace {

bool IsBlank(unsigned c) { return c == 9 || c == 10 || c == 13 || c == 32; }

bool IsBlackOrWhiteText(COLORREF c) { return c == 0 || c == 0xFFFFFF; }

// Adds `amount` to the advances in `slots`, amount / n each and the remainder as single
// units spread evenly. Advances never fall below 1.
void Spread(std::vector<int>& advances, const std::vector<int>& slots, int amount, int limit) {
    const int n = static_cast<int>(slots.size());
    if (n == 0 || amount == 0) return;
    int each = amount / n, remainder = amount % n;
    if (limit > 0 && std::abs(each) > limit) each = each < 0 ? -limit : limit, remainder = 0;
    int error = n / 2 + 1;
    for (int slot : slots) {
        int add = each;
        if (remainder) {
            error -= std::abs(remainder);
            if (error <= 0) add += remainder < 0 ? -1 : 1, error += n;
        }
        advances[slot] += add;
        if (advances[slot] < 0) advances[slot] = 1;
    }
}

int Sum(const std::vector<int>& v) {
    int64_t total = 0;
    for (int x : v) total += x;
    return static_cast<int>(total);
}

}  // namespace

// The blanks' share of a fitting difference: `amount` over the blanks, at most `limit`
// each; returns what is left for every character.
int SpreadOverBlanks(std::vector<int>& advances, const std::vector<int>& blanks, int amount, int limit) {
    if (blanks.empty()) return amount;
    const int before = Sum(advances);
    Spread(advances, blanks, amount, limit);
    return amount - (Sum(advances) - before);
}

void SpreadOverAll(std::vector<int>& advances, int amount) {
    std::vector<int> all(advances.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    Spread(advances, all, amount, 0);
}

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

void CGdiRenderer::FitAdvances(const char* narrow, const WCHAR* wide, const WORD* glyphs, int count,
                               const int* recorded, std::vector<int>& device) {
    device.assign(recorded, recorded + count);
    if (!IsScaling()) return;
    // Natural widths in page units (the measuring font) and on the device.
    std::vector<int> natural(count, 0), onDevice(count, 0);
    HDC measure = GetMeasureDC();
    for (int i = 0; i < count; ++i) {
        int w = 0, d = 0;
        if (glyphs) {
            w = recorded[i];
            d = ScaleX(recorded[i]);
        } else {
            UINT c = narrow ? static_cast<BYTE>(narrow[i]) : wide[i];
            if (narrow) {
                GetCharWidth32A(measure, c, c, &w);
                GetCharWidth32A(target_, c, c, &d);
            } else {
                GetCharWidth32W(measure, c, c, &w);
                GetCharWidth32W(target_, c, c, &d);
            }
        }
        natural[i] = w;
        onDevice[i] = d;
    }
    int recordedTotal = 0;
    for (int i = 0; i < count; ++i) {
        device[i] = (recorded[i] == natural[i] || (narrow && i > 0 && recorded[i] == 0)) && recorded[i] != 0
                        ? onDevice[i]
                        : ScaleX(recorded[i]);
        recordedTotal += recorded[i];
    }
    // What the device font lacks or has too much, over the spaces first, then over all.
    const int missing = ScaleX(recordedTotal - UnscaleX(Sum(device)));
    std::vector<int> spaces;
    for (int i = 0; i < count; ++i)
        if (!glyphs && (narrow ? narrow[i] == ' ' : wide[i] == u' ')) spaces.push_back(i);
    int spaceWidth = 0;
    if (narrow)
        GetCharWidth32A(target_, ' ', ' ', &spaceWidth);
    else
        GetCharWidth32W(target_, u' ', u' ', &spaceWidth);
    const int limit = spaceWidth / 2 < 3 ? 2 : spaceWidth / 2;
    const int left = SpreadOverBlanks(device, spaces, missing, limit);
    SpreadOverAll(device, left);
}

BOOL CGdiRenderer::OnTextOutW(const VtTextInfo* text) {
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
    const int n = end - first;
    if (n <= 0) return TRUE;
    if (narrow) narrow += first;
    if (wide) wide += first;
    if (glyphs) glyphs += first;
    std::vector<int> run(recorded.begin() + first, recorded.begin() + end);
    // The last advance is the last character's own width.
    if (!glyphs) {
        int w = 0;
        UINT c = narrow ? static_cast<BYTE>(narrow[n - 1]) : wide[n - 1];
        if ((narrow ? GetCharWidth32A(GetMeasureDC(), c, c, &w) : GetCharWidth32W(GetMeasureDC(), c, c, &w)) && w > 0)
            run.back() = w;
    }
    std::vector<int> device;
    FitAdvances(narrow, wide, glyphs, n, run.data(), device);

    const int dx = MapX(x), dy = MapY(y);
    COLORREF restore = CLR_INVALID;
    bool inPath = false;
    if (outlines) {
        inPath = BeginPath(target_) != FALSE;
    } else if (colored && coloredTextType == 2) {
        restore = SetTextColor(target_, 0);
    } else if (UseGlyphBitmaps() && !glyphs && font && font->logFont.lfEscapement == 0) {
        if (DrawGlyphBitmaps(target_, dx, dy, narrow, wide, n, device)) return TRUE;
    }
    const UINT options = glyphs ? ETO_GLYPH_INDEX : 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        BOOL ok = narrow ? ExtTextOutA(target_, dx, dy, options, nullptr, narrow, n, device.data())
                         : ExtTextOutW(target_, dx, dy, options, nullptr, glyphs ? reinterpret_cast<LPCWSTR>(glyphs) : wide,
                                       n, device.data());
        if (ok) break;
    }
    if (restore != CLR_INVALID) SetTextColor(target_, restore);
    if (inPath && EndPath(target_)) {
        // The glyphs' outlines, filled in the text colour.
        HBRUSH brush = CreateSolidBrush(color);
        HGDIOBJ oldBrush = SelectObject(target_, brush);
        const int oldFill = SetPolyFillMode(target_, WINDING);
        FillPath(target_);
        SetPolyFillMode(target_, oldFill);
        SelectObject(target_, oldBrush);
        DeleteObject(brush);
    } else if (inPath) {
        AbortPath(target_);
    }
    return TRUE;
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
