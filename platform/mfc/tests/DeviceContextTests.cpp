// CDC and CFont over the platform's device contexts.
#include <afxwin.h>
#include <gtest/gtest.h>

namespace {

// Checks that the wrapper objects and the handles beneath them stay in step while fonts, pens and
// brushes are selected, queried and put back. Selecting returns the previous object, often a
// temporary wrapper, which has to be selected back before the temporary wrappers are freed and
// before the test's own object is deleted.
TEST(CDC, SelectsFontsAndAnswersTextQueries) {
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_EQ(CDC::FromHandle(dc.m_hDC), &dc);

    CFont font;
    LOGFONT lf{};
    lf.lfHeight = -1000;
    lf.lfCharSet = ANSI_CHARSET;
    lstrcpy(lf.lfFaceName, TEXT("Arial"));
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    EXPECT_FALSE(font.CreateFontIndirect(&lf)) << "one handle per object";

    CFont* previous = dc.SelectObject(&font);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->m_hObject, GetStockObject(SYSTEM_FONT)) << "a temporary wrapper of the stock font";
    EXPECT_EQ(dc.GetCurrentFont(), &font) << "the owning object, not a wrapper";

    CString face;
    dc.GetTextFace(face);
    // Arial was asked for, and the name reported is that of the font realized in its place.
    EXPECT_EQ(face, CString(TEXT("Liberation Sans")));
    TEXTMETRIC tm{};
    ASSERT_TRUE(dc.GetTextMetrics(&tm));
    EXPECT_GT(tm.tmAscent, 800);
    int width = 0;
    ASSERT_TRUE(dc.GetCharWidth('W', 'W', &width));
    CSize extent = dc.GetTextExtent(CString(TEXT("WW")));
    EXPECT_EQ(extent.cx, 2 * width);
    EXPECT_EQ(extent.cy, tm.tmHeight);
    // With no buffer, the call answers with the size it would need.
    EXPECT_GT(dc.GetOutlineTextMetrics(0, nullptr), 0u);
    EXPECT_NE(dc.GetFontData(0, 0, nullptr, 0), GDI_ERROR);

    LOGFONT back{};
    font.GetLogFont(&back);
    EXPECT_EQ(back.lfHeight, -1000);

    // This comes before DeleteTempMap, because "previous" is a temporary wrapper and would dangle
    // afterwards. It also frees the font from the context so that it can be deleted.
    dc.SelectObject(previous);
    CGdiObject::DeleteTempMap();
    EXPECT_TRUE(font.DeleteObject());
    EXPECT_EQ(font.m_hObject, nullptr);
}

TEST(CDC, AttachedScreenContextIsReleasedByItsOwner) {
    CDC dc;
    ASSERT_TRUE(dc.Attach(GetDC(nullptr)));
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 96);
    CFont font;
    // The size is in tenths of a point: 120 is 12 points, and 12 * 96 / 72 = 16 pixels. The height
    // is negative because it measures the character, not the cell.
    ASSERT_TRUE(font.CreatePointFont(120, TEXT("Times New Roman"), &dc));
    LOGFONT lf{};
    font.GetLogFont(&lf);
    EXPECT_EQ(lf.lfHeight, -16) << "12 points at 96 dpi";
    CFont* old = dc.SelectObject(&font);
    dc.SetTextColor(RGB(1, 2, 3));
    EXPECT_EQ(dc.GetTextColor(), RGB(1, 2, 3));
    dc.SelectObject(old);
    // The screen context came from GetDC and must go back through ReleaseDC, so the object gives
    // up the handle before its destructor can delete it.
    HDC handle = dc.Detach();
    EXPECT_EQ(dc.m_hDC, nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, handle), 1);
    CDC::DeleteTempMap();
}

TEST(CDC, PensAndBrushesSelectLikeFonts) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CPen pen(PS_SOLID, 2, RGB(255, 0, 0));
    CBrush brush(RGB(0, 0, 255));
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    EXPECT_EQ(oldPen->GetSafeHandle(), GetStockObject(BLACK_PEN));
    EXPECT_EQ(oldBrush->GetSafeHandle(), GetStockObject(WHITE_BRUSH));
    LOGPEN lp{};
    pen.GetObject(sizeof lp, &lp);
    EXPECT_EQ(lp.lopnWidth.x, 2);
    // Both stock objects go back in before the pen and brush are destroyed at the end of the test.
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    EXPECT_NE(dc.SelectStockObject(NULL_BRUSH), nullptr);
    CGdiObject::DeleteTempMap();
}

}  // namespace
