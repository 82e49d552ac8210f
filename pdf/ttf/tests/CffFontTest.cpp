// Faces with CFF outlines: the CFF table's glyph count and character set read from bytes
// laid out by hand, damage refused with where it lies; and a subset of an installed
// CID-keyed face, read back by FreeType as the bare CFF program a PDF embeds.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CffFont.h"
#include "TtfTestSupport.h"

namespace {

const std::string kNotoSansCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// A CFF table of four glyphs, each an empty charstring: header, Name INDEX ("A"), Top DICT
// INDEX, empty String and Global Subr INDEXes, the character set, the CharStrings INDEX.
struct CffLayout {
    bool ros = true;                 // CID-keyed
    std::vector<BYTE> charset = {2, 0x01, 0x00, 0x00, 0x01, 0x20, 0x00, 0x00, 0x00};  // CIDs 256, 257, 8192
    BYTE nameOffSize = 1;
    int charStringsShift = 0;        // moves the CharStrings offset the Top DICT gives
    int charsetShift = 0;            // moves the charset offset the Top DICT gives
    std::vector<BYTE> topExtra;      // bytes appended to the Top DICT
    size_t cut = 0;                  // bytes cut off the end

    // The layout with one thing changed.
    CffLayout Charset(std::vector<BYTE> v) const { CffLayout l = *this; l.charset = std::move(v); return l; }
    CffLayout NoRos() const { CffLayout l = *this; l.ros = false; return l; }
    CffLayout NameOffSize(BYTE v) const { CffLayout l = *this; l.nameOffSize = v; return l; }
    CffLayout CharStringsShift(int v) const { CffLayout l = *this; l.charStringsShift = v; return l; }
    CffLayout CharsetShift(int v) const { CffLayout l = *this; l.charsetShift = v; return l; }
    CffLayout TopExtra(std::vector<BYTE> v) const { CffLayout l = *this; l.topExtra = std::move(v); return l; }
    CffLayout Cut(size_t v) const { CffLayout l = *this; l.cut = v; return l; }

    std::vector<BYTE> Bytes() const {
        std::vector<BYTE> top;
        if (ros) top = {0x1C, 0x01, 0x87, 0x1C, 0x01, 0x88, 0x8B, 0x0C, 0x1E};
        const size_t topSize = top.size() + 12 + topExtra.size();
        const size_t charsetAt = 4 + 6 + 5 + topSize + 2 + 2;
        const size_t charStringsAt = charsetAt + charset.size();
        auto int32 = [&](size_t v, BYTE op) {
            top.insert(top.end(), {0x1D, 0, 0, BYTE(v >> 8), BYTE(v), op});
        };
        int32(charsetAt + charsetShift, 0x0F);
        int32(charStringsAt + charStringsShift, 0x11);
        top.insert(top.end(), topExtra.begin(), topExtra.end());
        std::vector<BYTE> b = {1, 0, 4, 1, 0, 1, nameOffSize, 1, 2, 'A', 0, 1, 1, 1, BYTE(1 + top.size())};
        b.insert(b.end(), top.begin(), top.end());
        b.insert(b.end(), {0, 0, 0, 0});
        b.insert(b.end(), charset.begin(), charset.end());
        b.insert(b.end(), {0, 4, 1, 1, 2, 3, 4, 5, 0x0E, 0x0E, 0x0E, 0x0E});
        b.resize(b.size() - cut);
        return b;
    }
};

TEST(CffFont, GlyphsAndTheirCidsReadFromBytesLaidOutByHand) {
    const struct {
        const char* what;
        CffLayout layout;
        bool cidKeyed;
        std::vector<WORD> cids;
    } cases[] = {
        {"ranges of two-byte counts", CffLayout(), true, {0, 256, 257, 8192}},
        {"ranges of one-byte counts", CffLayout().Charset({1, 0x01, 0x00, 0x01, 0x20, 0x00, 0x00}), true, {0, 256, 257, 8192}},
        {"one CID a glyph", CffLayout().Charset({0, 0x00, 0x07, 0x00, 0x03, 0xFF, 0xFF}), true, {0, 7, 3, 65535}},
        {"no ROS: glyph numbers", CffLayout().NoRos(), false, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> table = c.layout.Bytes();
        CffGlyphs glyphs;
        std::string why;
        ASSERT_TRUE(ReadCffGlyphs(table.data(), table.size(), &glyphs, &why)) << why;
        EXPECT_EQ(glyphs.cidKeyed, c.cidKeyed);
        EXPECT_EQ(glyphs.cidOfGlyph, c.cids);
    }
}

TEST(CffFont, CidsBecomeGlyphNumbersInEveryCharacterSetFormat) {
    const struct {
        const char* what;
        CffLayout layout;
    } cases[] = {
        {"ranges of two-byte counts", CffLayout()},
        {"ranges of one-byte counts", CffLayout().Charset({1, 0x01, 0x00, 0x01, 0x20, 0x00, 0x00})},
        {"one CID a glyph", CffLayout().Charset({0, 0x00, 0x07, 0x00, 0x03, 0xFF, 0xFF})},
        {"no ROS: left alone", CffLayout().NoRos()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> table = c.layout.Bytes();
        const size_t size = table.size();
        CffGlyphs glyphs;
        std::string why;
        ASSERT_TRUE(NumberCffCidsByGlyph(&table, &glyphs, &why)) << why;
        EXPECT_EQ(glyphs.cidOfGlyph, (std::vector<WORD>{0, 1, 2, 3}));
        EXPECT_EQ(table.size(), size);
        // Only the character set changed: the charstrings that follow it are whole.
        EXPECT_EQ(std::vector<BYTE>(table.end() - 4, table.end()), (std::vector<BYTE>{0x0E, 0x0E, 0x0E, 0x0E}));
    }
}

TEST(CffFont, DamageIsRefusedWithWhereItLies) {
    const struct {
        const char* what;
        CffLayout layout;
        const char* reason;
    } cases[] = {
        {"an offset size of 5", CffLayout().NameOffSize(5), "Name INDEX"},
        {"CharStrings past the end", CffLayout().CharStringsShift(200), "CharStrings INDEX"},
        {"CharStrings' data cut short", CffLayout().Cut(2), "CharStrings INDEX"},
        {"a character set past the end", CffLayout().CharsetShift(1000), "character set"},
        {"a character set of format 3", CffLayout().Charset({3, 0, 0, 0, 0, 0, 0, 0, 0}), "unknown format"},
        {"a reserved byte in the Top DICT", CffLayout().TopExtra({0xFF}), "Top DICT"},
        {"an escape without its operator", CffLayout().TopExtra({0x0C}), "Top DICT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> table = c.layout.Bytes();
        CffGlyphs glyphs;
        std::string why;
        EXPECT_FALSE(ReadCffGlyphs(table.data(), table.size(), &glyphs, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    CffGlyphs glyphs;
    std::string why;
    EXPECT_FALSE(ReadCffGlyphs(nullptr, 0, &glyphs, &why));
    EXPECT_FALSE(why.empty());
}

TEST(CffFont, ASubsetOfACidKeyedFaceHoldsItsGlyphsUnderTheirCids) {
    // Read whole, not byte by byte: the collection is twenty megabytes.
    std::ifstream in(kNotoSansCjk, std::ios::binary | std::ios::ate);
    std::vector<BYTE> font(in ? size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(font.data()), std::streamsize(font.size()));
    ASSERT_FALSE(font.empty()) << kNotoSansCjk;
    ttftest::FtFace whole(font);
    ASSERT_TRUE(whole.Ok());
    // U+20BB7, which no TrueType face installed has, and U+6F22.
    const std::vector<WORD> glyphs = {WORD(FT_Get_Char_Index(whole.Get(), 0x20BB7)),
                                      WORD(FT_Get_Char_Index(whole.Get(), 0x6F22))};
    ASSERT_NE(glyphs[0], 0);
    ASSERT_NE(glyphs[1], 0);
    std::vector<BYTE> program;
    std::vector<WORD> cids;
    std::string why;
    ASSERT_TRUE(SubsetCffFont(font, glyphs, &program, &cids, &why)) << why;
    EXPECT_LT(program.size(), 20000u) << "a subset, not the face's megabytes";
    CffGlyphs read;
    ASSERT_TRUE(ReadCffGlyphs(program.data(), program.size(), &read, &why)) << why;
    EXPECT_TRUE(read.cidKeyed);
    // Glyph 0, the two, and what a variation sequence of theirs draws.
    EXPECT_GE(read.cidOfGlyph.size(), 3u);
    EXPECT_LT(read.cidOfGlyph.size(), 8u);
    // Each glyph's CID is its glyph number in the subset.
    for (size_t g = 0; g < read.cidOfGlyph.size(); ++g) EXPECT_EQ(read.cidOfGlyph[g], g);
    ASSERT_EQ(cids.size(), 2u);
    EXPECT_NE(cids[0], cids[1]);
    for (WORD cid : cids) EXPECT_TRUE(cid > 0 && cid < read.cidOfGlyph.size()) << cid;

    // FreeType reads the bare program as a CID-keyed font, glyphs by CID, with the outlines
    // of the whole face.
    ttftest::FtFace bare(program);
    ASSERT_TRUE(bare.Ok());
    for (size_t k = 0; k < glyphs.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(FT_Load_Glyph(bare.Get(), cids[k], FT_LOAD_NO_SCALE), 0);
        const short points = bare->glyph->outline.n_points;
        ASSERT_EQ(FT_Load_Glyph(whole.Get(), glyphs[k], FT_LOAD_NO_SCALE), 0);
        EXPECT_GT(points, 20);
        EXPECT_EQ(points, whole->glyph->outline.n_points);
    }

    // A font that is no font is refused with a reason.
    EXPECT_FALSE(SubsetCffFont(std::vector<BYTE>(64, 0), glyphs, &program, &cids, &why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
