// Colour glyphs: the PNG bitmaps of a face's CBLC and CBDT tables or of its sbix table, decoded
// to straight-alpha BGRA, and the layers of a face's COLR and CPAL tables, outline glyphs each filled with a
// colour. Every count, offset and length the tables give is checked against the tables
// before it is followed; a picture or layer that cannot be had says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv::gdi {

class FontFace;
struct DevicePath;

struct ColorPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;  // rows top down, straight alpha
    // The box the picture fills, in ems from the glyph's origin, y up.
    double left = 0, top = 0, right = 0, bottom = 0;
};

enum class ColorLookup {
    None,    // the face has no picture of the glyph
    Found,
    Broken,  // the tables or the picture are damaged; `why` says how
    Unsupported,  // a picture of a kind not drawn (JPEG, TIFF); `why` says which
};

// Whether the bytes of a face's CBLC table describe strikes that lie inside it: the face
// then counts as a colour face. `why` says what is wrong otherwise.
bool ColorTablesUsable(const uint8_t* cblc, size_t cblcSize, std::string* why);

// The picture of `glyph` in the strike nearest above `ppem` (the largest when none is),
// from the tables' bytes.
ColorLookup FindColorPicture(const uint8_t* cblc, size_t cblcSize, const uint8_t* cbdt, size_t cbdtSize,
                             unsigned glyph, double ppem, ColorPicture& out, std::string* why);

// Whether the bytes of a face's sbix table describe strikes that lie inside it, each with the
// places of the pictures of the face's `glyphCount` glyphs. `why` says what is wrong otherwise.
bool SbixTableUsable(const uint8_t* sbix, size_t sbixSize, unsigned glyphCount, std::string* why);

// The PNG picture of `glyph` in the sbix strike nearest above `ppem` (the largest when none
// is), a 'dupe' record followed once.
ColorLookup FindSbixPicture(const uint8_t* sbix, size_t sbixSize, unsigned glyphCount, unsigned glyph, double ppem,
                            ColorPicture& out, std::string* why);

// The picture of a glyph of a colour face, kept with the face once decoded; null when the
// face has none or it is broken, which is told once a face on the standard error, naming
// it, unless the caller tells it itself (`tell` false). A picture of a kind not drawn is none
// (the glyph is drawn as its outline), told so once a face, or given in `unsupported` for the
// caller to tell. The picture is of the strike nearest above `ppem`, the pixels an em it is
// drawn at (the largest strike when none is, or by default: a page is printed finer than any).
// The caller holds the font lock.
std::shared_ptr<const ColorPicture> ColorPictureOf(const FontFace& face, unsigned glyph, bool* broken = nullptr,
                                                   bool tell = true, bool* unsupported = nullptr, double ppem = 65535);

// Adds the box drawn for a glyph whose picture is damaged: a frame inside its advance, from
// the baseline most of the way up to the ascent, at (ox, oy) on a baseline turned by
// (c, sn), to be filled with the alternate rule.
void AddColorGlyphBox(DevicePath& path, double ox, double oy, double c, double sn, double advance, double ascent);

// One layer of a colour glyph: an outline glyph filled with a colour of the palette, or the
// text's own colour.
struct ColorLayer {
    uint16_t glyph = 0;
    bool textColor = false;
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;  // straight alpha; unused for textColor
};

// The layered glyphs of a face (COLR, version 0 records; the paint graphs of version 1 are
// not read) in the colours of its first palette (CPAL), read and checked whole once.
class ColorLayerTables {
public:
    // Reads and checks the tables: false with `why` (naming the table and what is wrong) when
    // any record lies outside its table, the base glyphs are not in order, a layer names a
    // glyph past the face's `glyphCount` or a colour past the palette.
    bool Read(const uint8_t* colr, size_t colrSize, const uint8_t* cpal, size_t cpalSize, unsigned glyphCount,
              std::string* why);
    // The layers of a glyph, bottom first; empty when it is drawn as its own outline.
    std::vector<ColorLayer> LayersOf(unsigned glyph) const;

private:
    struct Base {
        uint16_t glyph, first, count;
    };
    std::vector<Base> bases_;  // in glyph order
    std::vector<ColorLayer> layers_;
};

// Whether a face's tables have the records of layered glyphs (a COLR table with base glyphs
// and a CPAL table): the face then counts as a colour face. Damage is found when first drawn.
bool ColorLayersPresent(const uint8_t* colr, size_t colrSize);

// The layer tables of a face that has them, read once and kept with the face; null when it has
// none or they are damaged, which is told once a face on the standard error, naming it, unless
// the caller tells it itself (`tell` false). The caller holds the font lock.
std::shared_ptr<const ColorLayerTables> ColorLayersOf(const FontFace& face, bool* broken = nullptr, bool tell = true);

}  // namespace orv::gdi
