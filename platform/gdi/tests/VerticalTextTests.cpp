// Vertical writing: which characters stand upright in a column, the vertical forms a GSUB
// table gives, and a face named with "@" on a memory DC: each character that stands upright
// is drawn exactly as the face without "@" draws its vertical form upright, the others as
// that face draws them turned with the line.
#include <win/verticaltext.h>
#include <win/gdidraw.h>
#include <win/gditext.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "RasterTestSupport.h"

namespace {

using orv::test::Canvas;

TEST(VerticalText, CharactersStandUprightAsUnicodesVerticalOrientationSays) {
    const std::pair<char32_t, bool> cases[] = {
        // Latin, digits, Greek, Cyrillic, half-width ｱ, the em dash
        {U'A', false}, {U'7', false}, {U'\u00E9', false}, {U'\u03B1', false}, {U'\u0416', false},
        {U'\uFF71', false}, {U'\u2014', false},
        // 縦 あ ア 가 、 「 ー Ａ × ① ○ 𠮟 and an emoji
        {U'\u7E26', true}, {U'\u3042', true}, {U'\u30A2', true}, {U'\uAC00', true}, {U'\u3001', true},
        {U'\u300C', true}, {U'\u30FC', true}, {U'\uFF21', true}, {U'\u00D7', true}, {U'\u2460', true},
        {U'\u25CB', true}, {U'\U00020B9F', true}, {U'\U0001F600', true},
        // the edges of the CJK blocks
        {U'\u2E7F', false}, {U'\u2E80', true}, {U'\uA4CF', true}, {U'\uA4D0', false},
    };
    for (const auto& [c, upright] : cases) EXPECT_EQ(orv::StandsUprightInColumn(c), upright) << std::hex << uint32_t(c);
}

// A GSUB table whose features each substitute one glyph for another, in the order given.
std::vector<uint8_t> Gsub(const std::vector<std::tuple<const char*, uint16_t, uint16_t>>& features) {
    std::vector<uint8_t> out;
    auto u16 = [&](size_t v) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    };
    const size_t n = features.size(), featureList = 10, lookupList = featureList + 2 + 12 * n;
    u16(1), u16(0), u16(0), u16(featureList), u16(lookupList);
    u16(n);
    for (size_t i = 0; i < n; ++i) {
        out.insert(out.end(), std::get<0>(features[i]), std::get<0>(features[i]) + 4);
        u16(2 + 6 * n + 6 * i);
    }
    for (size_t i = 0; i < n; ++i) u16(0), u16(1), u16(i);  // one lookup each
    u16(n);
    for (size_t i = 0; i < n; ++i) u16(2 + 2 * n + 20 * i);
    for (const auto& [tag, from, to] : features) {
        u16(1), u16(0), u16(1), u16(8);                // a single substitution, one subtable
        u16(1), u16(6), u16(uint16_t(to - from));      // by a delta
        u16(1), u16(1), u16(from);                     // over one glyph
    }
    return out;
}

TEST(VerticalText, VerticalFormsAreTheVertFeaturesAndVrt2OnlyWithoutIt) {
    using Forms = std::vector<std::pair<uint16_t, uint16_t>>;
    const struct {
        std::vector<std::tuple<const char*, uint16_t, uint16_t>> features;
        Forms forms;
    } cases[] = {
        {{{"vrt2", 5, 6}, {"vert", 5, 7}, {"vert", 9, 4}}, {{5, 7}, {9, 4}}},
        {{{"vrt2", 5, 6}}, {{5, 6}}},
        {{{"liga", 5, 6}}, {}},
        {{{"vert", 5, 7}, {"vert", 5, 8}}, {{5, 7}}},  // the first lookup's substitution counts
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> table = Gsub(c.features);
        Forms forms{{1, 1}};
        EXPECT_TRUE(orv::ReadVerticalForms(table.data(), table.size(), forms));
        EXPECT_EQ(forms, c.forms);
    }
    // Cut short, the table names a coverage outside it.
    const std::vector<uint8_t> whole = Gsub({{"vert", 5, 7}});
    Forms forms;
    EXPECT_FALSE(orv::ReadVerticalForms(whole.data(), whole.size() - 2, forms));
    EXPECT_TRUE(forms.empty());
}

constexpr int kSize = 48;

HFONT Mincho(bool vertical, int angle) {
    return CreateFontW(-kSize, 0, angle, angle, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                       vertical ? u"@IPAMincho" : u"IPAMincho");
}

// The GSUB table of the font selected in dc, and its vertical form of glyph.
WORD VerticalForm(HDC dc, WORD glyph) {
    const DWORD tag = 'G' | 'S' << 8 | 'U' << 16 | DWORD('B') << 24;
    const DWORD size = GetFontData(dc, tag, 0, nullptr, 0);
    std::vector<uint8_t> table(size == GDI_ERROR ? 0 : size);
    std::vector<std::pair<uint16_t, uint16_t>> forms;
    if (table.empty() || GetFontData(dc, tag, 0, table.data(), size) != size ||
        !orv::ReadVerticalForms(table.data(), table.size(), forms))
        return glyph;
    for (const auto& [from, to] : forms)
        if (from == glyph) return to;
    return glyph;
}

bool SamePixels(const Canvas& a, const Canvas& b, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (a.Raw(x, y) != b.Raw(x, y)) return false;
    return true;
}

// 縦、A down a column from (x, y), by characters or by glyph indices, against the face
// without "@": 縦 and the vertical form of 、 upright where the column's cells put them, A
// turned with the line.
TEST(VerticalText, AnAtFaceStandsCjkUprightInItsVerticalFormsAndTurnsLatin) {
    const std::u16string text = u"\u7E26\u3001A";
    constexpr int kWidth = 120, kHeight = 220, x = 50, y = 20;
    Canvas reference(kWidth, kHeight, 24);
    HDC dc = reference.Dc();
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    HFONT upright = Mincho(false, 0), turned = Mincho(false, 2700);
    SelectObject(dc, upright);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    WORD glyphs[3] = {};
    ASSERT_EQ(GetGlyphIndicesW(dc, text.c_str(), 3, glyphs, GGI_MARK_NONEXISTING_GLYPHS), 3u);
    const WORD shown[2] = {VerticalForm(dc, glyphs[0]), VerticalForm(dc, glyphs[1])};
    EXPECT_EQ(shown[0], glyphs[0]) << "縦 has no vertical form";
    EXPECT_NE(shown[1], glyphs[1]) << "、 has one";
    INT advances[3] = {};
    for (int k = 0; k < 3; ++k) GetCharWidth32W(dc, text[k], text[k], &advances[k]);
    // Upright, a character's origin lies the descent left of the column's baseline and the
    // ascent below its cell's top.
    ExtTextOutW(dc, x - tm.tmDescent, y + tm.tmAscent, ETO_GLYPH_INDEX, nullptr,
                reinterpret_cast<LPCWSTR>(&shown[0]), 1, nullptr);
    ExtTextOutW(dc, x - tm.tmDescent, y + advances[0] + tm.tmAscent, ETO_GLYPH_INDEX, nullptr,
                reinterpret_cast<LPCWSTR>(&shown[1]), 1, nullptr);
    SelectObject(dc, turned);
    TextOutW(dc, x, y + advances[0] + advances[1], u"A", 1);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));

    HFONT column = Mincho(true, 2700);
    for (const bool byGlyph : {false, true}) {
        SCOPED_TRACE(byGlyph ? "glyph indices" : "characters");
        Canvas canvas(kWidth, kHeight, 24);
        HDC c = canvas.Dc();
        SetTextAlign(c, TA_BASELINE);
        SetBkMode(c, TRANSPARENT);
        SelectObject(c, column);
        const LPCWSTR indices = reinterpret_cast<LPCWSTR>(glyphs);
        ASSERT_TRUE(byGlyph ? ExtTextOutW(c, x, y, ETO_GLYPH_INDEX, nullptr, indices, 3, nullptr)
                            : TextOutW(c, x, y, text.c_str(), 3));
        EXPECT_TRUE(SamePixels(canvas, reference, kWidth, kHeight)) << canvas.Picture() << "\n" << reference.Picture();
        SelectObject(c, GetStockObject(SYSTEM_FONT));
    }

    // The outlines say the same: 縦 in the column is the upright one turned a quarter
    // anticlockwise, its box from the ascent along the line and the descent below it.
    static const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS plain{}, vertical{};
    HDC measure = reference.Dc();
    SelectObject(measure, upright);
    ASSERT_NE(GetGlyphOutlineW(measure, text[0], GGO_METRICS, &plain, 0, nullptr, &identity), GDI_ERROR);
    SelectObject(measure, column);
    ASSERT_NE(GetGlyphOutlineW(measure, text[0], GGO_METRICS, &vertical, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_EQ(vertical.gmBlackBoxX, plain.gmBlackBoxY);
    EXPECT_EQ(vertical.gmBlackBoxY, plain.gmBlackBoxX);
    EXPECT_EQ(vertical.gmptGlyphOrigin.x, tm.tmAscent - plain.gmptGlyphOrigin.y);
    EXPECT_EQ(vertical.gmptGlyphOrigin.y, LONG(plain.gmptGlyphOrigin.x + plain.gmBlackBoxX) - tm.tmDescent);
    EXPECT_EQ(vertical.gmCellIncX, plain.gmCellIncX);

    // And so does text in a path.
    auto path = [&](HFONT font, int px, int py) {
        SelectObject(measure, font);
        BeginPath(measure);
        TextOutW(measure, px, py, text.c_str(), 1);
        EndPath(measure);
        const int n = GetPath(measure, nullptr, nullptr, 0);
        std::vector<POINT> points(size_t(std::max(n, 0)));
        std::vector<BYTE> kinds(points.size());
        if (n > 0) GetPath(measure, points.data(), kinds.data(), n);
        std::vector<LONG> out;
        for (size_t i = 0; i < points.size(); ++i) out.insert(out.end(), {points[i].x, points[i].y, LONG(kinds[i])});
        return out;
    };
    const std::vector<LONG> inColumn = path(column, x, y);
    EXPECT_GT(inColumn.size(), 30u);
    EXPECT_EQ(inColumn, path(upright, x - tm.tmDescent, y + tm.tmAscent));
    SelectObject(measure, GetStockObject(SYSTEM_FONT));
    for (HFONT font : {upright, turned, column}) DeleteObject(font);
}

}  // namespace
