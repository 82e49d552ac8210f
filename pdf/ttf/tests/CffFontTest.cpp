// Faces with CFF outlines: the CFF table's glyph count and character set read from bytes
// laid out by hand, damage refused with where it lies; a subset of an installed CID-keyed
// face, read back by FreeType as the bare CFF program a PDF embeds; and glyphs turned for
// vertical text, from a program laid out by hand and from the installed face, held against
// FreeType's reading of the glyphs they were turned from.
#include <gtest/gtest.h>

#include <cmath>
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

// The whole collection of the installed CID-keyed face.
std::vector<BYTE> NotoSansCjk() {
    // Read whole, not byte by byte: the collection is twenty megabytes.
    std::ifstream in(kNotoSansCjk, std::ios::binary | std::ios::ate);
    std::vector<BYTE> font(in ? size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(font.data()), std::streamsize(font.size()));
    return font;
}

// Glyph `turned` of one program is glyph `glyph` of another turned a quarter anticlockwise
// and moved by the ascent along the baseline and the descent below it: every point (x, y)
// of the one is (ascent - y, x - descent) of the other, within FreeType's rounding.
::testing::AssertionResult IsTurned(const ttftest::FtFace& from, unsigned glyph, const ttftest::FtFace& to,
                                    unsigned turned, int ascent, int descent) {
    if (FT_Load_Glyph(from.Get(), glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING))
        return ::testing::AssertionFailure() << "glyph " << glyph << " does not load";
    const FT_Outline& a = from->glyph->outline;
    std::vector<FT_Vector> points(a.points, a.points + a.n_points);
    std::vector<short> ends(a.contours, a.contours + a.n_contours);
    if (FT_Load_Glyph(to.Get(), turned, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING))
        return ::testing::AssertionFailure() << "turned glyph " << turned << " does not load";
    const FT_Outline& b = to->glyph->outline;
    if (b.n_points != a.n_points || b.n_contours != a.n_contours)
        return ::testing::AssertionFailure() << "glyph " << glyph << ": " << a.n_points << " points in "
                                             << a.n_contours << " contours, turned " << b.n_points << " in "
                                             << b.n_contours;
    for (int c = 0; c < b.n_contours; ++c)
        if (b.contours[c] != ends[c]) return ::testing::AssertionFailure() << "contour " << c << " ends elsewhere";
    for (int i = 0; i < b.n_points; ++i) {
        const long x = ascent - points[i].y, y = points[i].x - descent;
        if (std::labs(b.points[i].x - x) > 1 || std::labs(b.points[i].y - y) > 1)
            return ::testing::AssertionFailure() << "glyph " << glyph << ", point " << i << ": (" << b.points[i].x
                                                 << ", " << b.points[i].y << ") where (" << x << ", " << y
                                                 << ") was due";
    }
    if (a.n_points == 0) return ::testing::AssertionFailure() << "glyph " << glyph << " has no outline";
    return ::testing::AssertionSuccess();
}

// A CID-keyed CFF program laid out by hand: one font DICT whose Private DICT has a local
// subroutine, a global subroutine, FDSelect in format 3, and glyphs that between them use
// every drawing operator, hints with a mask, widths and both kinds of subroutine call.
struct HandProgram {
    std::vector<std::vector<BYTE>> glyphs;

    static void Number(std::vector<BYTE>& out, int v) {
        if (v >= -107 && v <= 107) out.push_back(BYTE(v + 139));
        else out.insert(out.end(), {28, BYTE(v >> 8), BYTE(v)});
    }
    static std::vector<BYTE> Charstring(std::initializer_list<std::vector<int>> parts) {
        // Each part: operands, then the operator (an escaped one as 1200 + its code); a hint
        // mask is of one byte (no more than eight stems).
        std::vector<BYTE> out;
        for (const auto& part : parts) {
            for (size_t k = 0; k + 1 < part.size(); ++k) Number(out, part[k]);
            const int op = part.back();
            if (op >= 1200) out.insert(out.end(), {12, BYTE(op - 1200)});
            else out.push_back(BYTE(op));
            if (op == 19 || op == 20) out.push_back(0xE0);
        }
        return out;
    }

    HandProgram() {
        glyphs = {
            Charstring({{14}}),
            // A width, stems, a mask with a vstem list before it, curves that alternate.
            Charstring({{500, 10, 20, 600, 30, 18}, {40, 50, 19}, {100, 100, 21}, {50, 20, 30, 40, 5, 31},
                        {60, 10, 20, 30, 40, 10, 20, 30, 30}, {-50, -60, 5}, {14}}),
            // Local and global subroutines; curves of one direction with a first odd operand.
            Charstring({{-107, 10}, {-107, 29}, {5, 10, 20, 30, 40, 27}, {6, 10, 20, 30, 40, 26}, {14}}),
            // The four flexes.
            Charstring({{0, 300, 21},
                        {10, 5, 20, 5, 30, 0, 30, 0, 20, -5, 10, -5, 50, 1235},
                        {10, 20, 5, 30, 30, 20, 10, 1234},
                        {10, 5, 20, 5, 30, 30, 20, 5, 10, 1236},
                        {10, 5, 20, 5, 30, 0, 30, 0, 20, -5, 10, 1237},
                        {14}}),
            // Lines across and up in turn, a width before a moveto of one operand.
            Charstring({{400, 200, 22}, {100, 50, -100, 6}, {40, 4}, {70, 20, 7}, {14}}),
        };
    }

    std::vector<BYTE> Bytes() const {
        const std::vector<BYTE> local = Charstring({{10, 20, 21}, {30, 40, 50, 60, 70, 80, 5, 5, 24}, {11}});
        const std::vector<BYTE> global = Charstring({{5, 5, 10, 0, 10, 20, 30, 40, 25}, {11}});
        auto index = [](const std::vector<std::vector<BYTE>>& items) {
            std::vector<BYTE> out{BYTE(items.size() >> 8), BYTE(items.size()), 2};
            size_t offset = 1;
            out.insert(out.end(), {BYTE(offset >> 8), BYTE(offset)});
            for (const auto& item : items) offset += item.size(), out.insert(out.end(), {BYTE(offset >> 8), BYTE(offset)});
            for (const auto& item : items) out.insert(out.end(), item.begin(), item.end());
            return out;
        };
        auto int32 = [](std::vector<BYTE>& out, size_t v) { out.insert(out.end(), {29, 0, 0, BYTE(v >> 8), BYTE(v)}); };
        const std::vector<BYTE> strings = index({{'A', 'd', 'o', 'b', 'e'}, {'I', 'd', 'e', 'n', 't', 'i', 't', 'y'}});
        const std::vector<BYTE> globals = index({global});
        const std::vector<BYTE> charStrings = index(glyphs);
        const std::vector<BYTE> privateDict = {139, 21, 143, 19};  // nominal width 0; subroutines right after
        const size_t n = glyphs.size();
        const std::vector<BYTE> charset = {2, 0, 1, BYTE((n - 2) >> 8), BYTE(n - 2)};
        const std::vector<BYTE> fdSelect = {3, 0, 1, 0, 0, 0, BYTE(n >> 8), BYTE(n)};
        // Top DICT: ROS (Adobe, Identity, 0), then four offsets of five bytes each.
        const size_t topSize = 9 + 4 * 5 + 6;
        const std::vector<BYTE> head = {1, 0, 4, 1, 0, 1, 1, 1, 2, 'A'};
        const size_t topIndexSize = 2 + 1 + 4 + topSize;
        const size_t charsetAt = head.size() + topIndexSize + strings.size() + globals.size();
        const size_t fdSelectAt = charsetAt + charset.size(), charStringsAt = fdSelectAt + fdSelect.size();
        const size_t fdArrayAt = charStringsAt + charStrings.size();
        const size_t fontDictSize = 5 + 5 + 1;
        const size_t privateAt = fdArrayAt + 2 + 1 + 4 + fontDictSize;
        std::vector<BYTE> top = {0x1C, 0x01, 0x87, 0x1C, 0x01, 0x88, 0x8B, 12, 30};
        int32(top, charsetAt), top.push_back(15);
        int32(top, fdSelectAt), top.insert(top.end(), {12, 37});
        int32(top, charStringsAt), top.push_back(17);
        int32(top, fdArrayAt), top.insert(top.end(), {12, 36});
        std::vector<BYTE> fontDict;
        int32(fontDict, privateDict.size()), int32(fontDict, privateAt), fontDict.push_back(18);
        std::vector<BYTE> out = head;
        const std::vector<BYTE> tops = index({top}), fonts = index({fontDict}), locals = index({local});
        for (const auto* part : {&tops, &strings, &globals, &charset, &fdSelect, &charStrings, &fonts, &privateDict, &locals})
            out.insert(out.end(), part->begin(), part->end());
        EXPECT_EQ(top.size(), topSize);
        EXPECT_EQ(fontDict.size(), fontDictSize);
        return out;
    }
};

TEST(CffFont, TurnedGlyphsOfAProgramLaidOutByHandAreItsOutlinesAQuarterTurned) {
    const HandProgram hand;
    const std::vector<BYTE> original = hand.Bytes();
    ttftest::FtFace before(original);
    ASSERT_TRUE(before.Ok()) << "FreeType does not read the program laid out by hand";
    std::vector<BYTE> program = original;
    std::vector<WORD> added;
    std::string why;
    const std::vector<WORD> turn = {1, 2, 3, 4, 2};
    ASSERT_TRUE(AddTurnedCffGlyphs(&program, turn, 880, 120, &added, &why)) << why;
    ASSERT_EQ(added, (std::vector<WORD>{5, 6, 7, 8, 9}));
    CffGlyphs read;
    ASSERT_TRUE(ReadCffGlyphs(program.data(), program.size(), &read, &why)) << why;
    EXPECT_TRUE(read.cidKeyed);
    for (size_t g = 0; g < read.cidOfGlyph.size(); ++g) EXPECT_EQ(read.cidOfGlyph[g], g);
    ttftest::FtFace after(program);
    ASSERT_TRUE(after.Ok());
    EXPECT_EQ(after->num_glyphs, 10);
    for (size_t k = 0; k < turn.size(); ++k) EXPECT_TRUE(IsTurned(before, turn[k], after, added[k], 880, 120));
    // The glyphs that were there are as they were.
    for (unsigned g = 0; g < 5; ++g) EXPECT_EQ(before.Outline(g), after.Outline(g)) << g;

    // What cannot be turned is refused with the reason, the program left as it was.
    const struct {
        const char* what;
        std::vector<BYTE> charstring;
        const char* reason;
    } refused[] = {
        {"a call of a subroutine that does not exist", HandProgram::Charstring({{5, 10}, {14}}), "does not exist"},
        {"an arithmetic operator", HandProgram::Charstring({{1, 2, 1210}, {14}}), "arithmetic"},
        {"an accented character", HandProgram::Charstring({{0, 0, 65, 97, 14}}), "accented"},
        {"a charstring cut inside a number", {28, 1}, "inside a number"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        HandProgram damaged;
        damaged.glyphs[1] = r.charstring;
        std::vector<BYTE> bytes = damaged.Bytes();
        const std::vector<BYTE> kept = bytes;
        EXPECT_FALSE(AddTurnedCffGlyphs(&bytes, {1}, 880, 120, &added, &why));
        EXPECT_NE(why.find(r.reason), std::string::npos) << why;
        EXPECT_EQ(bytes, kept);
    }
    std::vector<BYTE> plain = CffLayout().NoRos().Bytes();
    EXPECT_FALSE(AddTurnedCffGlyphs(&plain, {1}, 880, 120, &added, &why));
    EXPECT_NE(why.find("not CID-keyed"), std::string::npos) << why;
}

TEST(CffFont, TurnedGlyphsOfASubsetOfTheInstalledFaceAreItsOutlinesAQuarterTurned) {
    const std::vector<BYTE> font = NotoSansCjk();
    ASSERT_FALSE(font.empty()) << kNotoSansCjk;
    ttftest::FtFace whole(font);
    ASSERT_TRUE(whole.Ok());
    // Kana, ideographs, punctuation and full-width letters: the face's glyphs of many a
    // font DICT and every kind of charstring it has.
    std::vector<WORD> glyphs;
    for (char32_t c = 0x3001; c < 0x30FF; c += 3) glyphs.push_back(WORD(FT_Get_Char_Index(whole.Get(), c)));
    for (char32_t c = 0x4E00; c < 0x9FA0; c += 97) glyphs.push_back(WORD(FT_Get_Char_Index(whole.Get(), c)));
    for (char32_t c = 0xFF01; c < 0xFF5E; c += 5) glyphs.push_back(WORD(FT_Get_Char_Index(whole.Get(), c)));
    std::vector<BYTE> program;
    std::vector<WORD> cids;
    std::string why;
    ASSERT_TRUE(SubsetCffFont(font, glyphs, &program, &cids, &why)) << why;
    const std::vector<BYTE> untouched = program;  // FreeType reads it where it lies
    ttftest::FtFace subset(untouched);
    ASSERT_TRUE(subset.Ok());
    std::vector<WORD> turn;
    for (WORD cid : cids)
        if (cid != 0) turn.push_back(cid);
    ASSERT_GT(turn.size(), 200u);
    std::vector<WORD> added;
    ASSERT_TRUE(AddTurnedCffGlyphs(&program, turn, 1160, 288, &added, &why)) << why;
    ASSERT_EQ(added.size(), turn.size());
    ttftest::FtFace after(program);
    ASSERT_TRUE(after.Ok());
    for (size_t k = 0; k < turn.size(); ++k) EXPECT_TRUE(IsTurned(subset, turn[k], after, added[k], 1160, 288));
}

}  // namespace
