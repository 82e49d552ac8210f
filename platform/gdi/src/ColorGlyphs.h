// Colour pictures of glyphs: the PNG bitmaps of a face's CBLC and CBDT tables, decoded to
// straight-alpha BGRA. Every offset and length the tables give is checked against the
// tables before it is followed; a picture that cannot be had says why.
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
};

// Whether the bytes of a face's CBLC table describe strikes that lie inside it: the face
// then counts as a colour face. `why` says what is wrong otherwise.
bool ColorTablesUsable(const uint8_t* cblc, size_t cblcSize, std::string* why);

// The picture of `glyph` in the strike nearest above `ppem` (the largest when none is),
// from the tables' bytes.
ColorLookup FindColorPicture(const uint8_t* cblc, size_t cblcSize, const uint8_t* cbdt, size_t cbdtSize,
                             unsigned glyph, double ppem, ColorPicture& out, std::string* why);

// The picture of a glyph of a colour face, kept with the face once decoded; null when the
// face has none or it is broken, which is told once a face on the standard error, naming
// it, unless the caller tells it itself (`tell` false). The caller holds the font lock.
std::shared_ptr<const ColorPicture> ColorPictureOf(const FontFace& face, unsigned glyph, bool* broken = nullptr,
                                                   bool tell = true);

// Adds the box drawn for a glyph whose picture is damaged: a frame inside its advance, from
// the baseline most of the way up to the ascent, at (ox, oy) on a baseline turned by
// (c, sn), to be filled with the alternate rule.
void AddColorGlyphBox(DevicePath& path, double ox, double oy, double c, double sn, double advance, double ascent);

}  // namespace orv::gdi
