// A logical font realised on one face at a pixel size: the answers of every text call
// on a device context that has the font selected.
#pragma once

#include "FontCatalog.h"
#include "SymbolFaces.h"

namespace orv::gdi {

class FontInstance {
public:
    FontInstance(const LOGFONTW& font, FontMatch match);

    const FontFace& Face() const { return *face_; }
    std::shared_ptr<FontFace> SharedFace() const { return face_; }
    bool SimulateBold() const { return simulateBold_; }
    bool SimulateItalic() const { return simulateItalic_; }
    bool Vertical() const { return vertical_; }
    double Em() const { return em_; }
    // Horizontal stretch asked for by lfWidth (1 for the natural width).
    double XScale() const { return xScale_; }
    // The charset the font was realised in and the code page of its 8-bit text.
    BYTE Charset() const { return charset_; }
    UINT CodePage() const { return codePage_; }

    // Font units to pixels, rounded; X applies the width of the LOGFONT.
    LONG X(double units) const;
    LONG Y(double units) const;

    FT_UInt GlyphOfByte(BYTE byte) const { return face_->GlyphOfByte(byte, codePage_); }
    FT_UInt GlyphOfUnicode(uint32_t code) const { return face_->GlyphOfUnicode(code); }
    // Pixel advance of a glyph (glyph 0 for codes without one).
    LONG Advance(FT_UInt glyph) const { return X(face_->AdvanceUnits(glyph)); }
    // 8-bit text to UTF-16 in the font's code page, one unit per byte for symbol fonts.
    std::u16string Widen(const char* text, int count) const;
    // A symbol face asked for (Symbol, Wingdings, Marlett) and a face without a symbol map
    // given: the text's codes (0x20-0xFF, or U+F020-U+F0FF) are the characters they show in
    // the face asked for.
    bool SymbolStandIn() const { return symbolStandIn_; }
    // Text for such a face: each code as the Unicode character it shows.
    std::u16string SymbolToUnicode(const char16_t* text, size_t count) const;
    // The glyph of one code of the 16-bit or 8-bit calls, as the text is drawn: for such a
    // face the character the code shows.
    FT_UInt GlyphOfCodeShown(UINT code, bool wide) const;
    // A code of the 8-bit calls: a byte, or a double-byte code above 0xFF.
    FT_UInt GlyphOfAnsiCode(UINT code) const;

    // Loads a glyph's outline into the face's glyph slot at the font's size (pixels in 26.6,
    // y up, from the pen), with the simulated italic and bold; null when the glyph has no
    // outline. A glyph `upright` in a column of a vertical font is shown in its vertical
    // form, turned a quarter anticlockwise against the line, its em box filling the cell
    // from the pen on: the ascent along the line to its baseline, its left side the descent
    // below the line's. The caller holds the font lock.
    FT_Outline* LoadOutline(FT_UInt glyph, bool upright) const;

    const TEXTMETRICW& MetricsW() const { return metrics_; }
    TEXTMETRICA MetricsA() const;

private:
    std::shared_ptr<FontFace> face_;
    bool simulateBold_, simulateItalic_, vertical_, symbolStandIn_ = false;
    SymbolFaceKind symbolFace_ = SymbolFaceKind::None;
    double em_ = 16, xScale_ = 1;
    BYTE charset_ = ANSI_CHARSET;
    UINT codePage_ = 1252;
    TEXTMETRICW metrics_{};
    BYTE firstByte_ = 0, lastByte_ = 0;
};

struct DevicePath;

// Appends the outline of a glyph of the font (upright in a column: LoadOutline), as closed
// figures, to a device path: its origin at (ox, oy), its baseline turned by the angle whose
// cosine and sine are c and s, scaled by the device's share of the mapping. False when the
// glyph has no outline. The caller holds the font lock.
bool AppendGlyphPath(const FontInstance& font, UINT glyph, bool upright, double ox, double oy, double c, double s,
                     double scaleX, double scaleY, DevicePath& path);

}  // namespace orv::gdi
