// Realised fonts: pixel metrics of a face at the size and style a LOGFONT asks for.
#include "FontInstance.h"

#include <win/codepage.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include FT_OUTLINE_H

namespace orv::gdi {

namespace {

// The characters of the Symbol encoding's codes 0x20-0xFF (0 where it has none).
constexpr char16_t kSymbolCharacters[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212,
    0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399,
    0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5,
    0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    // 0x80-0x9F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0-0xFF
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191,
    0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,
    0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283,
    0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x27E8, 0x00AE, 0x00A9, 0x2122, 0x2211,
    0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, 0,      0x27E9, 0x222B, 0x2320,
    0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,
};

bool IsSymbolFace(const LOGFONTW& font) {
    static constexpr char16_t kName[] = u"symbol";
    for (size_t i = 0; i < std::size(kName); ++i) {
        const char16_t c = i < LF_FACESIZE ? font.lfFaceName[i] : 0;
        if ((c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c) != kName[i]) return false;
    }
    return true;
}

}  // namespace

std::u16string FontInstance::SymbolToUnicode(const char16_t* text, size_t count) {
    std::u16string out(text, count);
    for (char16_t& c : out) {
        const char16_t code = c >= 0xF020 && c <= 0xF0FF ? char16_t(c - 0xF000) : c;
        if (code >= 0x20 && code <= 0xFF && kSymbolCharacters[code - 0x20] != 0) c = kSymbolCharacters[code - 0x20];
    }
    return out;
}

FontInstance::FontInstance(const LOGFONTW& font, FontMatch match)
    : face_(std::move(match.face)),
      simulateBold_(match.simulateBold),
      simulateItalic_(match.simulateItalic),
      vertical_(font.lfFaceName[0] == u'@') {
    const FontFace& f = *face_;
    double upem = f.head.unitsPerEm;
    int cellUnits = std::max(1, f.AscentUnits() + f.DescentUnits());
    // Negative heights are em heights, positive ones cell heights; 0 asks for the
    // default size. Sizes are bounded so that every metric fits a LONG.
    double height = std::min(std::fabs(static_cast<double>(font.lfHeight)), 100000.0);
    if (font.lfHeight < 0) em_ = height;
    else em_ = (font.lfHeight == 0 ? 16.0 : height) * upem / cellUnits;
    if (em_ < 1e-3) em_ = 1e-3;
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
        for (BYTE c : KnownCharsets())
            if (c != SYMBOL_CHARSET && f.Covers(c)) {
                charset_ = c;
                break;
            }
    }
    codePage_ = charset_ == SYMBOL_CHARSET ? CP_SYMBOL : CharsetCodePage(charset_);
    // A Symbol-encoded text shown by another face: its bytes are codes of the encoding.
    symbolStandIn_ = !f.IsSymbol() && IsSymbolFace(font);

    bool anyByte = false;
    for (int b = 0; b < 256; ++b)
        if (GlyphOfByte(static_cast<BYTE>(b))) {
            if (!anyByte) firstByte_ = static_cast<BYTE>(b);
            lastByte_ = static_cast<BYTE>(b);
            anyByte = true;
        }

    TEXTMETRICW& tm = metrics_;
    tm.tmAscent = Y(f.AscentUnits());
    tm.tmDescent = Y(f.DescentUnits());
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(std::lround(em_)));
    int gap = f.hhea.lineGap;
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
    tm.tmBreakChar = f.os2.present && f.os2.version >= 2 ? f.os2.breakChar : 0x20;
    tm.tmDefaultChar = f.os2.present && f.os2.version >= 2 && f.os2.defaultChar ? f.os2.defaultChar : tm.tmFirstChar;
    tm.tmItalic = f.IsItalic() || simulateItalic_ ? 255 : 0;
    tm.tmUnderlined = font.lfUnderline ? 255 : 0;
    tm.tmStruckOut = font.lfStrikeOut ? 255 : 0;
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

FT_Outline* FontInstance::LoadOutline(FT_UInt glyph, bool upright) const {
    FT_Face face = face_->Ft();
    if (upright) glyph = face_->VerticalForm(glyph);
    if (glyph >= static_cast<FT_UInt>(face->num_glyphs)) return nullptr;
    face_->UseSize(std::lround(em_ * xScale_ * 64), std::lround(em_ * 64));
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    FT_Outline* outline = &face->glyph->outline;
    if (simulateItalic_) {
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
        FT_Outline_Transform(outline, &shear);
    }
    if (simulateBold_) FT_Outline_Embolden(outline, static_cast<FT_Pos>(std::lround(em_ * 64 / 24)));
    if (upright) {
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
    if (codePage_ == CP_SYMBOL || symbolStandIn_) {
        for (int i = 0; i < count; ++i) out.push_back(static_cast<char16_t>(0xF000 + static_cast<BYTE>(text[i])));
        return out;
    }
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
    return wide.size() == 1 ? GlyphOfUnicode(wide[0]) : 0;
}

}  // namespace orv::gdi
