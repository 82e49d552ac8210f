// Realised fonts: pixel metrics of a face at the size and style a LOGFONT asks for.
#include "FontInstance.h"

#include "SymbolFaces.h"

#include <win/codepage.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include FT_OUTLINE_H

namespace orv::gdi {

std::u16string FontInstance::SymbolToUnicode(const char16_t* text, size_t count) const {
    return SymbolTextToUnicode(symbolFace_, text, count);
}

FT_UInt FontInstance::GlyphOfCodeShown(UINT code, bool wide) const {
    if (symbolStandIn_ && code <= 0xFFFF)
        if (const char16_t shown = SymbolCodeCharacter(symbolFace_, static_cast<char16_t>(code))) return GlyphOfUnicode(shown);
    return wide ? GlyphOfUnicode(code) : GlyphOfAnsiCode(code);
}

// The match must hold a face, since it is dereferenced at once. Size and width scale are settled
// before the metrics, because X() and Y() multiply by em_ and xScale_.
FontInstance::FontInstance(const LOGFONTW& font, FontMatch match)
    : face_(std::move(match.face)),
      simulateBold_(match.simulateBold),
      simulateItalic_(match.simulateItalic),
      vertical_(font.lfFaceName[0] == u'@') {
    const FontFace& f = *face_;
    double upem = f.head.unitsPerEm;
    // At least 1, because a cell height is divided by this sum and a font may give zero for both
    // parts.
    int cellUnits = std::max(1, f.AscentUnits() + f.DescentUnits());
    // Negative heights are em heights, positive ones cell heights; 0 asks for the
    // default size. Sizes are bounded so that every metric fits a LONG.
    double height = std::min(std::fabs(static_cast<double>(font.lfHeight)), 100000.0);
    // With 2048 units an em and a cell of 2288 units, a height of -16 gives an em of 16 pixels,
    // while +16 gives 16 * 2048 / 2288, about 14.32.
    if (font.lfHeight < 0) em_ = height;
    else em_ = (font.lfHeight == 0 ? 16.0 : height) * upem / cellUnits;
    if (em_ < 1e-3) em_ = 1e-3;
    // The width scale is the wanted average width over the natural one: 1000 units of 2000 at an
    // em of 20 make 10 pixels, so a width of 5 gives 0.5.
    if (font.lfWidth != 0) {
        double average = f.os2.present && f.os2.xAvgCharWidth > 0 ? f.os2.xAvgCharWidth
                                                                  : f.AdvanceUnits(f.GlyphOfUnicode(u'x'));
        double wanted = std::min(std::fabs(static_cast<double>(font.lfWidth)), 100000.0);
        if (average > 0) xScale_ = wanted / (average * em_ / upem);
    }

    BYTE requested = font.lfCharSet == DEFAULT_CHARSET ? AnsiCharset() : font.lfCharSet;
    if (f.IsSymbol()) charset_ = SYMBOL_CHARSET;
    else if (requested != SYMBOL_CHARSET && f.Covers(requested)) charset_ = requested;
    else if (f.Covers(ANSI_CHARSET)) charset_ = ANSI_CHARSET;
    else {
        charset_ = ANSI_CHARSET;
        // The first covered charset in fallback order wins; a face that covers none stays at
        // ANSI_CHARSET.
        for (BYTE c : KnownCharsets())
            if (c != SYMBOL_CHARSET && f.Covers(c)) {
                charset_ = c;
                break;
            }
    }
    codePage_ = charset_ == SYMBOL_CHARSET ? CP_SYMBOL : CharsetCodePage(charset_);
    // A Symbol-encoded text shown by another face: its bytes are codes of the encoding.
    const SymbolFaceKind named = SymbolFaceOf(font.lfFaceName);
    symbolStandIn_ = !f.IsSymbol() && named != SymbolFaceKind::None;
    if (symbolStandIn_) symbolFace_ = named;

    bool anyByte = false;
    // The counter is an int because a BYTE would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b)
        if (GlyphOfByte(static_cast<BYTE>(b))) {
            if (!anyByte) firstByte_ = static_cast<BYTE>(b);
            lastByte_ = static_cast<BYTE>(b);
            anyByte = true;
        }

    TEXTMETRICW& tm = metrics_;
    tm.tmAscent = Y(f.AscentUnits());
    tm.tmDescent = Y(f.DescentUnits());
    // Summed from the rounded parts, so that the three fields agree: 14.4 and 3.4 give 14 + 3 =
    // 17, not 18.
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(std::lround(em_)));
    int gap = f.hhea.lineGap;
    // The gap shrinks by whatever the win cell already adds over the hhea one: a gap of 67 with
    // cells of 2320 and 2288 units leaves 35. The hhea descender is normally negative, hence the
    // subtraction.
    if (f.os2.present) gap -= (f.AscentUnits() + f.DescentUnits()) - (f.hhea.ascender - f.hhea.descender);
    tm.tmExternalLeading = std::max<LONG>(0, Y(gap));
    int average = f.os2.present && f.os2.xAvgCharWidth > 0 ? f.os2.xAvgCharWidth
                                                           : f.AdvanceUnits(f.GlyphOfUnicode(u'x'));
    tm.tmAveCharWidth = X(average);
    tm.tmMaxCharWidth = X(f.hhea.advanceWidthMax);
    tm.tmWeight = simulateBold_ ? std::min<LONG>(font.lfWeight, 1000) : f.Weight();
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = f.FirstUnicode();
    tm.tmLastChar = f.LastUnicode();
    // The OS/2 table has break and default characters only from version 2 on.
    tm.tmBreakChar = f.os2.present && f.os2.version >= 2 ? f.os2.breakChar : 0x20;
    tm.tmDefaultChar = f.os2.present && f.os2.version >= 2 && f.os2.defaultChar ? f.os2.defaultChar : tm.tmFirstChar;
    tm.tmItalic = f.IsItalic() || simulateItalic_ ? 255 : 0;
    tm.tmUnderlined = font.lfUnderline ? 255 : 0;
    tm.tmStruckOut = font.lfStrikeOut ? 255 : 0;
    // TMPF_FIXED_PITCH means the reverse of its name: the bit is set for variable pitch.
    tm.tmPitchAndFamily = static_cast<BYTE>((f.IsFixedPitch() ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                            f.Family());
    tm.tmCharSet = charset_;
}

LONG FontInstance::X(double units) const {
    return static_cast<LONG>(std::lround(units * em_ * xScale_ / face_->head.unitsPerEm));
}

LONG FontInstance::Y(double units) const {
    return static_cast<LONG>(std::lround(units * em_ / face_->head.unitsPerEm));
}

// The result lies in the face's glyph slot, so the next glyph load overwrites it. The caller holds
// the font lock until done with the outline, and handles null for an index out of range, a failed
// load or a glyph without an outline.
FT_Outline* FontInstance::LoadOutline(FT_UInt glyph, bool upright) const {
    FT_Face face = face_->Ft();
    if (upright) glyph = face_->VerticalForm(glyph);
    if (glyph >= static_cast<FT_UInt>(face->num_glyphs)) return nullptr;
    // Sizes are in 26.6 fixed point, so an em of 14.32 pixels becomes 916; only the width carries
    // xScale_.
    face_->UseSize(std::lround(em_ * xScale_ * 64), std::lround(em_ * 64));
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    FT_Outline* outline = &face->glyph->outline;
    if (simulateItalic_) {
        // Shifts each point right by about 0.21 of its height, so the baseline stays in place.
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
        FT_Outline_Transform(outline, &shear);
    }
    // The strength is a 24th of the em: 64 units, one pixel, at an em of 24.
    if (simulateBold_) FT_Outline_Embolden(outline, static_cast<FT_Pos>(std::lround(em_ * 64 / 24)));
    if (upright) {
        // Turns a quarter counterclockwise, (x, y) to (-y, x), then moves the cell back to start
        // at x = 0. With ascent 14 and descent 3, the point (2, 14) goes to (-14, 2) and then (0,
        // -1). Slant and weight come first, as they work along the glyph's own axes.
        FT_Matrix quarter{0, -0x10000, 0x10000, 0};
        FT_Outline_Transform(outline, &quarter);
        FT_Outline_Translate(outline, metrics_.tmAscent * 64, -metrics_.tmDescent * 64);
    }
    return outline;
}

TEXTMETRICA FontInstance::MetricsA() const {
    TEXTMETRICA a{};
    const TEXTMETRICW& w = metrics_;
    // The two forms share their leading LONG fields.
    std::memcpy(&a, &w, offsetof(TEXTMETRICA, tmFirstChar));
    // The 8-bit form describes the bytes of the realised code page.
    a.tmFirstChar = firstByte_;
    a.tmLastChar = lastByte_;
    // Space serves only if it lies within the byte range; otherwise the first byte does.
    a.tmBreakChar = 0x20 >= firstByte_ && 0x20 <= lastByte_ ? 0x20 : firstByte_;
    a.tmDefaultChar = lastByte_ >= 0x1F && firstByte_ <= 0x1F ? 0x1F : firstByte_;
    a.tmItalic = w.tmItalic;
    a.tmUnderlined = w.tmUnderlined;
    a.tmStruckOut = w.tmStruckOut;
    a.tmPitchAndFamily = w.tmPitchAndFamily;
    a.tmCharSet = w.tmCharSet;
    return a;
}

std::u16string FontInstance::Widen(const char* text, int count) const {
    std::u16string out;
    if (count <= 0) return out;
    // The BYTE cast stops a signed char from going negative: byte 0xB7 becomes U+F0B7.
    if (codePage_ == CP_SYMBOL || symbolStandIn_) {
        for (int i = 0; i < count; ++i) out.push_back(static_cast<char16_t>(0xF000 + static_cast<BYTE>(text[i])));
        return out;
    }
    // The first call only measures; a failed conversion returns an empty string.
    int needed = MultiByteToWideChar(codePage_, 0, text, count, nullptr, 0);
    if (needed <= 0) return out;
    out.resize(static_cast<size_t>(needed));
    MultiByteToWideChar(codePage_, 0, text, count, out.data(), needed);
    return out;
}

FT_UInt FontInstance::GlyphOfAnsiCode(UINT code) const {
    if (code <= 0xFF) return GlyphOfByte(static_cast<BYTE>(code));
    char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    std::u16string wide = Widen(pair, 2);
    // A double-byte code must make exactly one character: 0x82A0 in code page 932 is U+3042, while
    // a pair that converts to two characters gives glyph 0.
    return wide.size() == 1 ? GlyphOfUnicode(wide[0]) : 0;
}

}  // namespace orv::gdi
