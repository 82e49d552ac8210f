// Colour glyphs: CBLC and CBDT tables, an sbix table, and COLR and CPAL tables, laid out by hand, each count,
// offset and length a damaged table gives caught before it is followed, and the installed
// colour face opened as one whose pictures decode in their colours.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../src/ColorGlyphs.h"
#include "../src/FontFace.h"

namespace {

using orv::gdi::ColorLookup;
using orv::gdi::ColorPicture;
using orv::gdi::FindColorPicture;

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

// A 3 x 2 PNG, its top row red, its bottom row half-transparent blue.
std::vector<uint8_t> SmallPng() {
    const uint8_t rgba[] = {255, 0, 0,   255, 255, 0, 0,   255, 255, 0, 0,   255,
                            0,   0, 255, 128, 0,   0, 255, 128, 0,   0, 255, 128};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3, image.height = 2, image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr);
    std::vector<uint8_t> png(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba, 0, nullptr));
    png.resize(size);
    return png;
}

// One strike of 20 pixels an em for glyphs 5 to 6, by an index subtable of format 1 (32-bit
// offsets) whose pictures are of format 17 (small metrics, then the PNG's length and bytes):
// glyph 5 the picture, glyph 6 none.
struct Tables {
    std::vector<uint8_t> cblc, cbdt;
    Tables() {
        const std::vector<uint8_t> png = SmallPng();
        Put32(cbdt, 0, 0x00030000);
        // Glyph 5 at 4: height 2, width 3, bearing x 1, bearing y 15, advance 4.
        for (uint8_t b : {2, 3, 1, 15, 4}) cbdt.push_back(b);
        Put32(cbdt, cbdt.size(), uint32_t(png.size()));
        cbdt.insert(cbdt.end(), png.begin(), png.end());
        Put16(cblc, 0, 3), Put16(cblc, 2, 0), Put32(cblc, 4, 1);
        // The strike record at 8 (48 bytes), its index subtable array at 56.
        Put32(cblc, 8, 56), Put32(cblc, 12, 8 + 8 + 12), Put32(cblc, 16, 1);
        Put16(cblc, 48, 5), Put16(cblc, 50, 6);
        cblc.resize(56);
        cblc[53] = 20, cblc[54] = 32;  // ppem y, bit depth
        Put16(cblc, 56, 5), Put16(cblc, 58, 6), Put32(cblc, 60, 8);
        // The subtable at 64: format 1, pictures of format 17 from 4 in CBDT; offsets 0, end, end.
        Put16(cblc, 64, 1), Put16(cblc, 66, 17), Put32(cblc, 68, 4);
        const uint32_t end = uint32_t(cbdt.size() - 4);
        Put32(cblc, 72, 0), Put32(cblc, 76, end), Put32(cblc, 80, end);
    }
    ColorLookup Find(unsigned glyph, ColorPicture& picture, std::string& why) const {
        return FindColorPicture(cblc.data(), cblc.size(), cbdt.data(), cbdt.size(), glyph, 20, picture, &why);
    }
};

TEST(ColorGlyphs, APictureOfTablesLaidOutByHandIsDecodedOnItsBox) {
    const Tables tables;
    ColorPicture picture;
    std::string why;
    ASSERT_EQ(tables.Find(5, picture, why), ColorLookup::Found) << why;
    ASSERT_EQ(picture.width, 3);
    ASSERT_EQ(picture.height, 2);
    // Blue, green, red, alpha: the top row red, the bottom half-transparent blue.
    EXPECT_EQ(std::vector<uint8_t>(picture.bgra.begin(), picture.bgra.begin() + 4),
              (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(picture.bgra.end() - 4, picture.bgra.end()), (std::vector<uint8_t>{255, 0, 0, 128}));
    EXPECT_DOUBLE_EQ(picture.left, 1 / 20.0);
    EXPECT_DOUBLE_EQ(picture.right, 4 / 20.0);
    EXPECT_DOUBLE_EQ(picture.top, 15 / 20.0);
    EXPECT_DOUBLE_EQ(picture.bottom, 13 / 20.0);
    EXPECT_EQ(tables.Find(6, picture, why), ColorLookup::None) << "a glyph of no picture";
    EXPECT_EQ(tables.Find(7, picture, why), ColorLookup::None) << "a glyph beyond the strike";
}

TEST(ColorGlyphs, EveryOffsetAndLengthOfDamagedTablesIsCaughtAndToldInWords) {
    struct Case {
        const char* what;
        void (*damage)(Tables&);
        const char* told;
    } cases[] = {
        {"CBLC shorter than its header", [](Tables& t) { t.cblc.resize(6); }, "shorter than its header"},
        {"more strikes than the table holds", [](Tables& t) { Put32(t.cblc, 4, 1000); }, "run past its end"},
        {"the subtable array outside CBLC", [](Tables& t) { Put32(t.cblc, 8, 0xFFFFFFF0); }, "lies outside it"},
        {"a subtable outside CBLC", [](Tables& t) { Put32(t.cblc, 60, 4000); }, "outside the CBLC table"},
        {"an unknown subtable format", [](Tables& t) { Put16(t.cblc, 64, 9); }, "unknown format 9"},
        {"the picture's offsets cut off",
         [](Tables& t) {
             t.cblc.resize(78);
             Put32(t.cblc, 12, 14);
         },
         "run past"},
        {"a picture beyond CBDT", [](Tables& t) { Put32(t.cblc, 68, 0x7FFFFFF0); }, "outside the CBDT table"},
        {"an end before its start", [](Tables& t) { Put32(t.cblc, 72, 500); }, "before its start"},
        {"CBDT cut short", [](Tables& t) { t.cbdt.resize(t.cbdt.size() - 10); }, "outside the CBDT table"},
        {"a PNG longer than its place", [](Tables& t) { Put32(t.cbdt, 9, 100000); }, "longer than its place"},
        {"a damaged PNG", [](Tables& t) { t.cbdt[13 + 20] ^= 0xFF; }, "PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tables tables;
        c.damage(tables);
        ColorPicture picture;
        std::string why;
        EXPECT_EQ(tables.Find(5, picture, why), ColorLookup::Broken);
        EXPECT_NE(why.find(c.told), std::string::npos) << why;
    }
}

// An sbix table for a face of 4 glyphs, two strikes: 20 pixels an em, where glyph 1 is the
// small PNG (its lower left corner 2 pixels right of the origin, 4 below), glyph 2 a 'dupe' of
// glyph 1, glyph 3 a JPEG; and 40 pixels an em, where glyph 1 is the PNG at the origin and the
// others have none. The 40 strike comes first, as the table's order is not the sizes'.
struct SbixTable {
    std::vector<uint8_t> bytes;
    static constexpr size_t kStrike40 = 16, kStrike20 = 16 + 24;  // each 4 + 5 offsets of 4 bytes
    SbixTable() {
        const std::vector<uint8_t> png = SmallPng();
        Put16(bytes, 0, 1), Put16(bytes, 2, 1), Put32(bytes, 4, 2), Put32(bytes, 8, kStrike40),
            Put32(bytes, 12, kStrike20);
        auto record = [&](int16_t x, int16_t y, const char* type, const std::vector<uint8_t>& data) {
            std::vector<uint8_t> r;
            Put16(r, 0, uint16_t(x)), Put16(r, 2, uint16_t(y));
            for (int k = 0; k < 4; ++k) r.push_back(uint8_t(type[k]));
            r.insert(r.end(), data.begin(), data.end());
            return r;
        };
        // Both strikes' offsets first (so that each strike's offsets are fixed), then the data.
        bytes.resize(kStrike20 + 24);
        std::vector<uint8_t> dupe;
        Put16(dupe, 0, 1);
        const std::vector<std::vector<uint8_t>> pictures40{{}, record(0, 0, "png ", png), {}, {}};
        const std::vector<std::vector<uint8_t>> pictures20{
            {}, record(2, -4, "png ", png), record(0, 0, "dupe", dupe), record(0, 0, "jpg ", {0xFF, 0xD8})};
        auto place = [&](size_t at, uint16_t ppem, const std::vector<std::vector<uint8_t>>& pictures) {
            Put16(bytes, at, ppem), Put16(bytes, at + 2, 72);
            for (size_t g = 0; g <= 4; ++g) {
                Put32(bytes, at + 4 + 4 * g, uint32_t(bytes.size() - at));
                if (g < 4) bytes.insert(bytes.end(), pictures[g].begin(), pictures[g].end());
            }
        };
        place(kStrike40, 40, pictures40);
        place(kStrike20, 20, pictures20);
    }
    // Where glyph 1's record lies in the 20 strike.
    size_t Glyph1() const {
        const size_t at = kStrike20 + 8;
        return kStrike20 + (uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                            bytes[at + 3]);
    }
    ColorLookup Find(unsigned glyph, double ppem, ColorPicture& picture, std::string& why) const {
        return orv::gdi::FindSbixPicture(bytes.data(), bytes.size(), 4, glyph, ppem, picture, &why);
    }
};

TEST(ColorGlyphs, SbixPicturesOfATableLaidOutByHandComeFromTheNearestStrike) {
    const SbixTable table;
    ColorPicture picture;
    std::string why;
    // At 16 and 20 pixels the 20 strike, its picture offset and 3 x 2 of 20 pixels an em.
    for (double ppem : {16.0, 20.0}) {
        SCOPED_TRACE(ppem);
        ASSERT_EQ(table.Find(1, ppem, picture, why), ColorLookup::Found) << why;
        EXPECT_DOUBLE_EQ(picture.left, 2 / 20.0);
        EXPECT_DOUBLE_EQ(picture.right, 5 / 20.0);
        EXPECT_DOUBLE_EQ(picture.bottom, -4 / 20.0);
        EXPECT_DOUBLE_EQ(picture.top, -2 / 20.0);
    }
    EXPECT_EQ(std::vector<uint8_t>(picture.bgra.begin(), picture.bgra.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    // Above 20 the 40 strike, and above 40 the largest.
    for (double ppem : {21.0, 300.0}) {
        ASSERT_EQ(table.Find(1, ppem, picture, why), ColorLookup::Found) << why;
        EXPECT_DOUBLE_EQ(picture.left, 0);
        EXPECT_DOUBLE_EQ(picture.right, 3 / 40.0) << ppem;
    }
    // The 'dupe' is glyph 1's picture; the JPEG is not drawn and says so; no picture is none.
    ASSERT_EQ(table.Find(2, 20, picture, why), ColorLookup::Found) << why;
    EXPECT_DOUBLE_EQ(picture.left, 2 / 20.0);  // placed as glyph 1's
    EXPECT_EQ(picture.width, 3);
    EXPECT_EQ(table.Find(3, 20, picture, why), ColorLookup::Unsupported);
    EXPECT_NE(why.find("'jpg '"), std::string::npos) << why;
    EXPECT_EQ(table.Find(0, 20, picture, why), ColorLookup::None);
    EXPECT_EQ(table.Find(2, 40, picture, why), ColorLookup::None);
    EXPECT_EQ(table.Find(4, 20, picture, why), ColorLookup::None) << "a glyph past the face's";
}

TEST(ColorGlyphs, EveryOffsetOfADamagedSbixTableIsCaughtAndToldInWords) {
    // Glyph 1's offsets in the 20 strike are at kStrike20 + 8 and + 12.
    struct Case {
        const char* what;
        void (*damage)(SbixTable&);
        const char* told;
    } cases[] = {
        {"shorter than its header", [](SbixTable& t) { t.bytes.resize(6); }, "shorter than its header"},
        {"an unknown version", [](SbixTable& t) { Put16(t.bytes, 0, 3); }, "of version 3"},
        {"no strikes", [](SbixTable& t) { Put32(t.bytes, 4, 0); }, "has no strikes"},
        {"more strikes than the table holds", [](SbixTable& t) { Put32(t.bytes, 4, 1u << 30); },
         "strikes run past its end"},
        {"a strike outside the table", [](SbixTable& t) { Put32(t.bytes, 12, 0xFFFFFFF0); },
         "strike 1 of the sbix table lies outside it"},
        {"a strike of no size", [](SbixTable& t) { Put16(t.bytes, SbixTable::kStrike20, 0); }, "has no size"},
        {"a picture ending before its start", [](SbixTable& t) { Put32(t.bytes, SbixTable::kStrike20 + 12, 0); },
         "ends before it starts"},
        {"a picture past the table",
         [](SbixTable& t) { Put32(t.bytes, SbixTable::kStrike20 + 12, 0x7FFFFFF0); }, "lies outside it"},
        {"a picture shorter than its header",
         [](SbixTable& t) { Put32(t.bytes, SbixTable::kStrike20 + 12, uint32_t(t.Glyph1() - SbixTable::kStrike20 + 6)); },
         "shorter than its header"},
        {"a damaged PNG", [](SbixTable& t) { t.bytes[t.Glyph1() + 8 + 20] ^= 0xFF; }, "PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SbixTable table;
        c.damage(table);
        ColorPicture picture;
        std::string why;
        EXPECT_EQ(table.Find(1, 20, picture, why), ColorLookup::Broken);
        EXPECT_NE(why.find(c.told), std::string::npos) << why;
    }
    // A 'dupe' of a 'dupe', and one of a glyph past the face's.
    for (uint16_t target : {2, 9}) {
        SbixTable table;
        const size_t dupeAt = table.bytes.size() - 20;  // the 'dupe' record, then the JPEG's, 10 bytes each
        ASSERT_EQ(table.bytes[dupeAt + 4], 'd');
        Put16(table.bytes, dupeAt + 8, target);
        ColorPicture picture;
        std::string why;
        EXPECT_EQ(table.Find(2, 20, picture, why), ColorLookup::Broken) << target;
        EXPECT_NE(why.find(target == 2 ? "'dupe' of a 'dupe'" : "past the face's"), std::string::npos) << why;
    }
}

// Base glyphs 4 and 9 over layers of glyphs 1 to 3, in a palette of two colours: glyph 4
// red under half-transparent green, glyph 9 the text's colour under red. A second palette
// of other colours follows, which is not used. Records in the order COLR's header gives them
// but placed after the layers, as a table may.
struct LayerTables {
    std::vector<uint8_t> colr, cpal;
    LayerTables() {
        // COLR: version 0, 2 base records at 34, layers at 14, 4 layers.
        Put16(colr, 0, 0), Put16(colr, 2, 2), Put32(colr, 4, 30), Put32(colr, 8, 14), Put16(colr, 12, 4);
        const uint16_t layers[][2] = {{1, 0}, {2, 1}, {3, 0xFFFF}, {1, 0}};
        for (size_t i = 0; i < 4; ++i) Put16(colr, 14 + 4 * i, layers[i][0]), Put16(colr, 16 + 4 * i, layers[i][1]);
        const uint16_t bases[][3] = {{4, 0, 2}, {9, 2, 2}};
        for (size_t i = 0; i < 2; ++i)
            for (size_t k = 0; k < 3; ++k) Put16(colr, 30 + 6 * i + 2 * k, bases[i][k]);
        // CPAL: version 0, 2 entries, 2 palettes, 4 records at 16; palette 0 from record 2.
        Put16(cpal, 0, 0), Put16(cpal, 2, 2), Put16(cpal, 4, 2), Put16(cpal, 6, 4), Put32(cpal, 8, 16);
        Put16(cpal, 12, 2), Put16(cpal, 14, 0);
        // Blue, green, red, alpha: two of the unused palette, then red and half-transparent green.
        for (uint8_t b : {9, 9, 9, 255, 8, 8, 8, 255, 0, 0, 255, 255, 0, 200, 0, 128}) cpal.push_back(b);
    }
    bool Read(orv::gdi::ColorLayerTables& tables, std::string& why, unsigned glyphs = 10) const {
        return tables.Read(colr.data(), colr.size(), cpal.data(), cpal.size(), glyphs, &why);
    }
};

TEST(ColorGlyphs, LayersOfTablesLaidOutByHandComeInOrderInTheFirstPalettesColours) {
    const LayerTables bytes;
    orv::gdi::ColorLayerTables tables;
    std::string why;
    ASSERT_TRUE(bytes.Read(tables, why)) << why;
    auto layers = tables.LayersOf(4);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].glyph, 1);
    EXPECT_FALSE(layers[0].textColor);
    EXPECT_EQ(std::vector<int>({layers[0].red, layers[0].green, layers[0].blue, layers[0].alpha}),
              std::vector<int>({255, 0, 0, 255}));
    EXPECT_EQ(layers[1].glyph, 2);
    EXPECT_EQ(std::vector<int>({layers[1].red, layers[1].green, layers[1].blue, layers[1].alpha}),
              std::vector<int>({0, 200, 0, 128}));
    layers = tables.LayersOf(9);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].glyph, 3);
    EXPECT_TRUE(layers[0].textColor);
    EXPECT_EQ(layers[1].glyph, 1);
    EXPECT_FALSE(layers[1].textColor);
    for (unsigned plain : {0u, 1u, 5u, 10u, 500u}) EXPECT_TRUE(tables.LayersOf(plain).empty()) << "glyph " << plain;
    // A table of version 1 is read for its records of version 0.
    LayerTables v1 = bytes;
    Put16(v1.colr, 0, 1);
    ASSERT_TRUE(v1.Read(tables, why)) << why;
    EXPECT_EQ(tables.LayersOf(9).size(), 2u);
}

TEST(ColorGlyphs, EveryCountAndOffsetOfDamagedLayerTablesIsCaughtAndToldInWords) {
    struct Case {
        const char* what;
        void (*damage)(LayerTables&);
        const char* told;
    } cases[] = {
        {"COLR shorter than its header", [](LayerTables& t) { t.colr.resize(12); }, "COLR table is shorter"},
        {"a COLR of an unknown version", [](LayerTables& t) { Put16(t.colr, 0, 2); }, "COLR table is of version 2"},
        {"more base records than the table holds", [](LayerTables& t) { Put16(t.colr, 2, 3); },
         "3 base glyph records run past its end"},
        {"base records outside COLR", [](LayerTables& t) { Put32(t.colr, 4, 0xFFFFFFFA); }, "base glyph records run"},
        {"more layers than the table holds", [](LayerTables& t) { Put16(t.colr, 12, 200); },
         "200 layer records run past"},
        {"a base glyph's layers past the layers", [](LayerTables& t) { Put16(t.colr, 40, 3); },
         "layers of base glyph 9 run past the COLR table's 4 layer records"},
        {"base records out of order", [](LayerTables& t) { Put16(t.colr, 36, 4); }, "out of order (glyph 4 after 4)"},
        {"a layer of a glyph past the face's", [](LayerTables& t) { Put16(t.colr, 18, 10); },
         "names glyph 10, past the face's 10"},
        {"a colour past the palette", [](LayerTables& t) { Put16(t.colr, 20, 2); },
         "layer 1 of the COLR table names colour 2, past the CPAL palette's 2"},
        {"no CPAL", [](LayerTables& t) { t.cpal.clear(); }, "CPAL table is missing"},
        {"a CPAL of no palettes", [](LayerTables& t) { Put16(t.cpal, 4, 0); }, "no palettes"},
        {"palettes past CPAL's end", [](LayerTables& t) { Put16(t.cpal, 4, 20); }, "20 palettes run past its end"},
        {"colour records outside CPAL", [](LayerTables& t) { Put32(t.cpal, 8, 0xFFFFFFF0); }, "lie outside it"},
        {"CPAL cut short", [](LayerTables& t) { t.cpal.resize(t.cpal.size() - 1); }, "lie outside it"},
        {"the first palette past the records", [](LayerTables& t) { Put16(t.cpal, 12, 3); },
         "first palette of the CPAL table runs past its 4 colour records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayerTables bytes;
        c.damage(bytes);
        orv::gdi::ColorLayerTables tables;
        std::string why;
        EXPECT_FALSE(bytes.Read(tables, why));
        EXPECT_NE(why.find(c.told), std::string::npos) << why;
    }
}

TEST(ColorGlyphs, TheInstalledColourFaceOpensAsOneAndItsSmileyIsYellow) {
    const std::string path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    std::string why;
    auto face = orv::gdi::FontFace::Open(orv::gdi::FontBlob::MapFile(path), 0, &why);
    ASSERT_TRUE(face) << why;
    ASSERT_TRUE(face->IsColor());
    std::lock_guard<std::recursive_mutex> guard(orv::gdi::FontLock());
    const auto picture = orv::gdi::ColorPictureOf(*face, face->GlyphOfUnicode(0x1F600));
    ASSERT_TRUE(picture);
    int yellow = 0;
    for (size_t p = 0; p + 3 < picture->bgra.size(); p += 4)
        yellow += picture->bgra[p + 3] > 200 && picture->bgra[p + 2] > 200 && picture->bgra[p + 1] > 150 &&
                  picture->bgra[p] < 100;
    EXPECT_GT(yellow, picture->width * picture->height / 4);
    // Its box: about an em and a quarter wide, standing on the baseline's descent.
    EXPECT_NEAR(picture->right - picture->left, 1.25, 0.05);
    EXPECT_GT(picture->top, 0.8);
    EXPECT_LT(picture->bottom, 0);
}

}  // namespace
