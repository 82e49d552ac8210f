// Subsets and font files: checked by FreeType and fontTools against the full fonts.
#include <win/file.h>
#include <ErrorReport.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TestMachine.h"
#include "TtfBytes.h"
#include "TtfSubglyphs.h"
#include "TtfTestSupport.h"

using namespace ttftest;

namespace {

// The PDF writer's table filter: what a font file embedded in a PDF keeps.
class CPdfLikeTtf : public CTtf {
public:
    BOOL IsTableWanted(const char tag[4], BOOL forLoading) override {
        static const char* const kept[] = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                           "hmtx", "loca", "maxp", "name", "post", "prep"};
        for (const char* k : kept)
            if (std::memcmp(k, tag, 4) == 0) return TRUE;
        return forLoading && (std::memcmp(tag, "OS/2", 4) == 0 || std::memcmp(tag, "GSUB", 4) == 0);
    }
};

TtfFaceName Face(SHORT platform, SHORT encoding, SHORT language, const std::u16string& name) {
    TtfFaceName face = {platform, encoding, language, {}};
    if (platform == 1) {
        for (size_t i = 0; i < name.size(); ++i) face.name[i] = static_cast<BYTE>(name[i]);
    } else {
        std::memcpy(face.name, name.data(), 2 * name.size());
    }
    return face;
}

struct Subset {
    std::vector<BYTE> file;
    std::vector<WORD> codes, oldGlyphs, newGlyphs;
};

// Slots for the text's characters (slot k is byte 0x20 + k), cut to a subset and written.
Subset MakeSubset(const std::vector<BYTE>& image, const std::u16string& text) {
    CPdfLikeTtf font;
    EXPECT_TRUE(Load(font, image));
    Subset s;
    for (char16_t c : text) {
        s.codes.push_back(c);
        s.oldGlyphs.push_back(font.GetGlyphIndex(c));
    }
    s.newGlyphs = s.oldGlyphs;
    EXPECT_TRUE(font.CreateSubset(s.codes.data(), s.newGlyphs.data(), static_cast<int>(s.codes.size()),
                                  TTF_SUBSET_CMAP_BYTE | TTF_SUBSET_CMAP_UNICODE));
    const TtfFaceName faces[] = {Face(1, 0, 0, u"Subset Face"), Face(3, 1, 0x409, u"Subset Face")};
    EXPECT_TRUE(font.SetFaceNames(faces, 2, FALSE, FALSE));
    font.DropUnwantedTables();
    EXPECT_TRUE(font.GetFontFileData(&s.file));
    return s;
}

// fontTools' verdict on a subset; empty when it has nothing to say.
std::string CheckWithFontTools(const std::string& original, const Subset& s, const std::string& folder) {
    const std::string path = folder + "/subset.ttf";
    orv::test::TestMachine::WriteFile(path, std::string(s.file.begin(), s.file.end()));
    std::string command = std::string(TTF_PYTHON) + " " + TTF_CHECK_SCRIPT + " " + original + " " + path;
    for (size_t k = 0; k < s.oldGlyphs.size(); ++k)
        if (s.oldGlyphs[k]) command += " " + std::to_string(s.oldGlyphs[k]) + ":" + std::to_string(s.newGlyphs[k]);
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "cannot run " + command;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    return status == 0 ? std::string() : "fontTools: " + output;
}

class TtfSubset : public orv::test::MachineTest {};

}  // namespace

TEST_F(TtfSubset, SubsetsDrawLikeTheFullFonts) {
    // Accented letters are composites in these fonts; their parts come along unasked.
    const std::u16string text = u"Helo,Wrd!\u00C4\u00E9\u00FC\u20AC\u00C5\u0141 0123";  // each once
    for (const std::string& path : {kLiberationSans, kLiberationSerifBold, kDejaVuSans, kDejaVuSerifBoldItalic}) {
        SCOPED_TRACE(path);
        const std::vector<BYTE> image = ReadBytes(path);
        const Subset s = MakeSubset(image, text);
        FtFace full(image), subset(s.file);
        ASSERT_TRUE(subset.Ok());
        EXPECT_STREQ(subset->family_name, "Subset Face");
        for (size_t k = 0; k < s.codes.size(); ++k) {
            EXPECT_EQ(subset.Outline(s.newGlyphs[k]), full.Outline(s.oldGlyphs[k])) << "code " << s.codes[k];
            EXPECT_EQ(FT_Get_Char_Index(subset.Get(), s.codes[k]), s.newGlyphs[k]);
        }
        EXPECT_EQ(CheckWithFontTools(path, s, machine.Root()), "");

        // The whole file and every table carry their checksums.
        TtfSpan file(s.file);
        EXPECT_EQ(TtfTableChecksum(s.file.data(), static_cast<DWORD>(s.file.size())), 0xB1B0AFBAu);
        const WORD n = file.U16(4);
        EXPECT_EQ(n, 12);
        EXPECT_EQ(file.U16(6), 128);
        EXPECT_EQ(file.U16(8), 3);
        EXPECT_EQ(file.U16(10), 64);
    }
}

TEST_F(TtfSubset, TwoGlyphs) {
    CPdfLikeTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kLiberationSans)));
    WORD codes[] = {'A', 'B'}, glyphs[] = {font.GetGlyphIndex('A'), font.GetGlyphIndex('B')};
    TtfHorzMetrics a;
    font.GetHorMetric(glyphs[0], &a);
    ASSERT_TRUE(font.CreateSubset(codes, glyphs, 2, TTF_SUBSET_CMAP_UNICODE));
    EXPECT_EQ(glyphs[0], 2);
    EXPECT_EQ(glyphs[1], 3);
    EXPECT_EQ(font.GetNumGlyphs(), 4);
    EXPECT_EQ(font.FindTable("hhea")->Span().U16(34), 4);
    const bool longLoca = font.FindTable("head")->Span().I16(50) != 0;
    EXPECT_EQ(font.FindTable("loca")->Length(), 5u * (longLoca ? 4 : 2));
    TtfHorzMetrics metric;
    for (WORD g : {0, 1}) {
        EXPECT_EQ(font.GetGlyphData(g, nullptr, nullptr), 0u);
        ASSERT_TRUE(font.GetHorMetric(g, &metric));
        EXPECT_EQ(metric.advanceWidth, 0);
    }
    ASSERT_TRUE(font.GetHorMetric(2, &metric));
    EXPECT_EQ(metric.advanceWidth, a.advanceWidth);
    EXPECT_EQ(font.GetGlyphIndex('A'), 2);
    EXPECT_EQ(font.GetCodeFromGlyph(3), 'B');
    EXPECT_TRUE(font.FindTable("GSUB")->Empty());  // it names the old glyphs
}

// Codes whose gaps are at most 4 share a segment of the format 4 subtable.
TEST_F(TtfSubset, CharacterMapSegments) {
    struct Case {
        std::vector<WORD> codes;
        WORD segCount, searchRange, entrySelector, rangeShift;
    } cases[] = {
        {{0x41, 0x42, 0x46}, 2, 4, 1, 0},
        {{0x41, 0x42, 0x47}, 3, 4, 1, 2},
        {{}, 1, 2, 0, 0},
    };
    for (const Case& c : cases) {
        CPdfLikeTtf font;
        ASSERT_TRUE(Load(font, ReadBytes(kLiberationSans)));
        std::vector<WORD> codes = c.codes, glyphs;
        for (WORD code : codes) glyphs.push_back(font.GetGlyphIndex(code));
        if (codes.empty()) codes.push_back(0), glyphs.push_back(font.GetGlyphIndex('x'));
        ASSERT_TRUE(font.CreateSubset(codes.data(), glyphs.data(), static_cast<int>(codes.size()),
                                      TTF_SUBSET_CMAP_BYTE | TTF_SUBSET_CMAP_UNICODE));
        TtfSpan cmap = font.FindTable("cmap")->Span();
        ASSERT_EQ(cmap.U16(2), 2);
        EXPECT_EQ(cmap.U32(4), 0x00010000u);  // (1, 0) first, then (3, 1)
        EXPECT_EQ(cmap.U32(12), 0x00030001u);
        const DWORD f4 = cmap.U32(16);
        EXPECT_EQ(cmap.U16(f4 + 6), 2 * c.segCount);
        EXPECT_EQ(cmap.U16(f4 + 8), c.searchRange);
        EXPECT_EQ(cmap.U16(f4 + 10), c.entrySelector);
        EXPECT_EQ(cmap.U16(f4 + 12), c.rangeShift);
        for (size_t k = 0; k < c.codes.size(); ++k) {
            EXPECT_EQ(font.GetGlyphIndex(c.codes[k]), glyphs[k]);
            EXPECT_EQ(font.GetGlyphIndex(c.codes[k] + 1) != 0, k + 1 < c.codes.size() && c.codes[k + 1] == c.codes[k] + 1);
        }
        EXPECT_TRUE(font.HasByteCmap());
    }
}

// A subset of blank glyphs only: loca ends at 0 and glyf holds no more than that.
TEST_F(TtfSubset, BlankGlyphsOnly) {
    const std::vector<BYTE> image = ReadBytes(kLiberationSans);
    const Subset s = MakeSubset(image, u" ");
    ASSERT_NE(s.newGlyphs[0], 0);
    FtFace subset(s.file);
    ASSERT_TRUE(subset.Ok());
    EXPECT_EQ(CheckWithFontTools(kLiberationSans, s, machine.Root()), "");
}

// Parts of a composite glyph that the slots do not hold are added after the slots.
TEST_F(TtfSubset, CompositePartsComeAlong) {
    const std::vector<BYTE> image = ReadBytes(kDejaVuSans);
    const Subset s = MakeSubset(image, u"\u00C4");
    FtFace full(image), subset(s.file);
    ASSERT_TRUE(subset.Ok());
    EXPECT_EQ(s.newGlyphs[0], 2);
    EXPECT_GT(subset->num_glyphs, 3);
    EXPECT_EQ(subset.Outline(2), full.Outline(s.oldGlyphs[0]));
    EXPECT_EQ(CheckWithFontTools(kDejaVuSans, s, machine.Root()), "");
}

// A turned slot holds its glyph as a column of vertical text shows it: turned a quarter
// anticlockwise, each point (x, y) at (ascent - y, x - descent); a plain slot of the same
// glyph keeps it as it is. A composite glyph turns whole.
TEST_F(TtfSubset, TurnedSlotsHoldTheirGlyphsUprightForAColumn) {
    struct Case {
        std::string path;
        char16_t character;
        bool verticalForm;
        int ascent, descent;  // OS/2's Windows ascent and descent
    } cases[] = {
        {kIpaMincho, u'\u7E26', false, 1802, 455},  // 縦
        {kIpaMincho, u'\u3001', true, 1802, 455},   // the vertical form of 、
        {kDejaVuSans, u'\u00C4', false, 1901, 483},  // Ä, of two parts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.character));
        const std::vector<BYTE> image = ReadBytes(c.path);
        CPdfLikeTtf font;
        ASSERT_TRUE(Load(font, image));
        int ascent = 0, descent = 0;
        font.GetCellExtent(&ascent, &descent);
        EXPECT_EQ(ascent, c.ascent);
        EXPECT_EQ(descent, c.descent);
        WORD glyph = font.GetGlyphIndex(c.character);
        if (c.verticalForm) glyph = font.GetVerticalGlyph(glyph);
        WORD codes[] = {c.character, c.character}, glyphs[] = {glyph, glyph};
        const BYTE turned[] = {0, 1};
        ASSERT_TRUE(font.CreateSubset(codes, glyphs, 2, TTF_SUBSET_CMAP_BYTE, turned));
        std::vector<BYTE> file;
        ASSERT_TRUE(font.GetFontFileData(&file));
        FtFace full(image), subset(file);
        ASSERT_TRUE(subset.Ok());
        const std::vector<long> original = full.Outline(glyph);
        const int points = full->glyph->outline.n_points;
        ASSERT_GT(points, 2);
        EXPECT_EQ(subset.Outline(glyphs[0]), original);
        // The advance, then x, y and the on-curve bit of each point, then the contours' ends.
        std::vector<long> upright = original;
        for (int i = 0; i < points; ++i) {
            upright[1 + 3 * i] = c.ascent - original[2 + 3 * i];
            upright[2 + 3 * i] = original[1 + 3 * i] - c.descent;
        }
        EXPECT_EQ(subset.Outline(glyphs[1]), upright);
    }
}

TEST_F(TtfSubset, FaceNamesAreRebuilt) {
    CPdfLikeTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kLiberationSans)));
    const TtfFaceName faces[] = {Face(3, 1, 0x409, u"Gamma"), Face(1, 0, 0, u"Gamma")};
    ASSERT_TRUE(font.SetFaceNames(faces, 2, TRUE, TRUE));
    auto name = [&](WORD platform, WORD encoding, WORD language, WORD id) {
        BYTE buffer[300] = {};
        const int length = font.GetName(platform, encoding, language, id, buffer, sizeof buffer);
        if (platform == 1) return std::u16string(buffer, buffer + length);
        return std::u16string(reinterpret_cast<char16_t*>(buffer), length / 2);
    };
    for (WORD platform : {1, 3}) {
        const WORD encoding = platform == 3 ? 1 : 0, language = platform == 3 ? 0x409 : 0;
        EXPECT_EQ(name(platform, encoding, language, 1), u"Gamma");
        EXPECT_EQ(name(platform, encoding, language, 2), u"Bold Italic");
        EXPECT_EQ(name(platform, encoding, language, 3), u"Vantrel Orbisk: Gamma Bold Italic");
        EXPECT_EQ(name(platform, encoding, language, 4), u"Gamma Bold Italic");
        EXPECT_EQ(name(platform, encoding, language, 6), u"LiberationSans");
    }
    // Records are sorted, as readers search them.
    TtfSpan table = font.FindTable("name")->Span();
    auto key = [&](DWORD i) {
        const DWORD r = 6 + 12 * i;
        return std::make_tuple(table.U16(r), table.U16(r + 2), table.U16(r + 4), table.U16(r + 6));
    };
    for (DWORD i = 1; i < table.U16(2); ++i) EXPECT_LT(key(i - 1), key(i));
}

TEST(TtfFontFile, TablesArePaddedAndSorted) {
    const BYTE five[] = {1, 2, 3, 4, 5}, four[] = {0, 0, 0, 7};
    const std::vector<BYTE> file = TtfBuildFontFile(0x00010000, {{{'z', 'z', 'z', 'z'}, four, 4}, {{'a', 'a', 'a', 'a'}, five, 5}});
    TtfSpan f(file);
    ASSERT_EQ(file.size(), 12u + 32 + 8 + 4);
    EXPECT_TRUE(f.TagIs(12, "aaaa"));
    EXPECT_EQ(f.U32(12 + 8), 44u);
    EXPECT_EQ(f.U32(12 + 12), 5u);
    EXPECT_EQ(f.U32(12 + 4), 0x01020304u + 0x05000000u);
    EXPECT_EQ(f.U32(28 + 8), 52u);
    EXPECT_EQ(f.U32(48), 0x05000000u);  // the 5th byte, then three zero bytes
    EXPECT_EQ(f.U16(6), 32);
    EXPECT_EQ(f.U16(8), 1);
    EXPECT_EQ(f.U16(10), 0);
}

// The component walk of composite glyphs: argument and transform sizes, and glyphs that
// end too early.
TEST(TtfSubglyphs, ComponentsAndRemap) {
    auto glyph = [](std::initializer_list<WORD> words) {
        TtfWriter w;
        for (WORD v : words) w.U16(v);
        return w.Take();
    };
    // Header (contours -1, box), then: words + scale (more), bytes + 2x2 (more), bytes +
    // x/y scale (more), bytes, a repeat of the first part.
    std::vector<BYTE> composite = glyph({0xFFFF, 0, 0, 0, 0,                  //
                                         0x0029, 7, 1, 2, 3,                  // 4 + 4 + 2 bytes
                                         0x00A0, 9, 0x0102, 1, 2, 3, 4,       // 4 + 2 + 8 bytes
                                         0x0060, 11, 0x0102, 1, 2,            // 4 + 2 + 4 bytes
                                         0x0020, 7, 0x0102,                   // 4 + 2 bytes
                                         0x0000, 13, 0x0102});
    CTtfSubglyphs parts(composite.data(), static_cast<DWORD>(composite.size()));
    EXPECT_EQ(parts.GetComponentCount(), 4);
    std::vector<WORD> seen;
    for (WORD c = parts.FirstComponent(); c; c = parts.NextComponent()) seen.push_back(c);
    EXPECT_EQ(seen, (std::vector<WORD>{7, 9, 11, 13}));
    const WORD from[] = {9, 7, 11, 13}, to[] = {3, 2, 4, 5};
    parts.Remap(composite.data(), from, to, 4);
    TtfSpan g(composite);
    EXPECT_EQ(g.U16(12), 2);
    EXPECT_EQ(g.U16(22), 3);
    EXPECT_EQ(g.U16(36), 4);
    EXPECT_EQ(g.U16(46), 2);
    EXPECT_EQ(g.U16(52), 5);

    // Too short for a composite header: no part. A list whose first part is whole but says
    // more follow, then ends: that one part.
    struct Cut {
        std::vector<BYTE> data;
        std::vector<WORD> parts;
    } cuts[] = {{glyph({0xFFFF, 0, 0}), {}}, {glyph({0xFFFF, 0, 0, 0, 0, 0x0020, 7, 1}), {7}}};
    for (const Cut& c : cuts) {
        CTtfSubglyphs cut(c.data.data(), static_cast<DWORD>(c.data.size()));
        EXPECT_EQ(cut.GetComponentCount(), static_cast<int>(c.parts.size()));
        std::vector<WORD> found;
        for (WORD k = cut.FirstComponent(); k; k = cut.NextComponent()) found.push_back(k);
        EXPECT_EQ(found, c.parts);
    }
}
