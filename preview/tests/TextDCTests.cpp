/*
 * Checks that selecting a font into a CScreenDC refreshes the metrics the object keeps, by
 * comparing them with what GDI reports for the same context.
 */
#include <TextDC.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TextDCTest, ScreenContextKeepsTheSelectedFontsMetrics) {
    CScreenDC dc;
    ASSERT_NE(nullptr, dc.GetSafeHdc());
    LOGFONTA lf{};
    lf.lfHeight = -1000;
    lstrcpyA(lf.lfFaceName, "Arial");
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    CFont* previous = dc.SelectObject(&font);
    ASSERT_NE(nullptr, previous);
    TEXTMETRICA direct{};
    ASSERT_TRUE(::GetTextMetricsA(dc.GetSafeHdc(), &direct));
    EXPECT_EQ(direct.tmAscent, dc.m_textMetrics.tmAscent);
    EXPECT_EQ(direct.tmHeight + direct.tmExternalLeading, dc.m_lineHeight);
    EXPECT_GT(dc.m_textMetrics.tmAscent, 800);
    int widths[3] = {};
    ASSERT_TRUE(dc.GetCharWidths('a', 'c', widths));
    EXPECT_EQ(widths[1], dc.GetCharWidth('b'));
    EXPECT_GT(widths[0], 0);
    // A range whose first character lies after its last is refused.
    EXPECT_FALSE(dc.GetCharWidths('c', 'a', widths));
    OUTLINETEXTMETRICA* outline = dc.GetOutlineMetrics();
    ASSERT_NE(nullptr, outline);
    EXPECT_EQ(direct.tmAscent, outline->otmTextMetrics.tmAscent);
    // The caller owns the block GetOutlineMetrics returns and releases it with free.
    std::free(outline);
    // font is destroyed before dc, so it must be out of the context by then.
    dc.SelectObject(previous);
}

}  // namespace
