// The non-client metrics in both widths: the sizes the frame is drawn with and the font of
// the dialogs, for a whole record and for the older one without the padded border.
#include <gtest/gtest.h>
#include <windows.h>
#include "win/ncmetrics.h"

#include <cstddef>
#include <cstring>

namespace {

TEST(NonClientMetricsTest, BothWidthsAnswerTheFramesSizesAndTheSystemFont) {
    LOGFONTW system{};
    ASSERT_TRUE(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof system, &system));

    NONCLIENTMETRICSW wide{};
    wide.cbSize = sizeof wide;
    wide.iPaddedBorderWidth = 99;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof wide, &wide, 0));
    EXPECT_EQ(wide.iScrollWidth, GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(wide.iScrollHeight, GetSystemMetrics(SM_CYHSCROLL));
    EXPECT_EQ(wide.iBorderWidth, GetSystemMetrics(SM_CXBORDER));
    EXPECT_EQ(wide.iCaptionHeight, GetSystemMetrics(SM_CYCAPTION) - 1);
    EXPECT_EQ(wide.iMenuHeight, GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(wide.iPaddedBorderWidth, 0);
    for (const LOGFONTW* f : {&wide.lfCaptionFont, &wide.lfSmCaptionFont, &wide.lfMenuFont, &wide.lfStatusFont,
                              &wide.lfMessageFont}) {
        EXPECT_EQ(f->lfHeight, system.lfHeight);
        EXPECT_EQ(std::u16string(f->lfFaceName), std::u16string(system.lfFaceName));
    }

    // The narrow record carries the same values, the face name in the ANSI code page.
    NONCLIENTMETRICSA narrow{};
    narrow.cbSize = offsetof(NONCLIENTMETRICSA, iPaddedBorderWidth);  // an older caller's record
    narrow.iPaddedBorderWidth = 77;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, narrow.cbSize, &narrow, 0));
    EXPECT_EQ(narrow.iPaddedBorderWidth, 77) << "past the caller's record nothing is written";
    EXPECT_EQ(narrow.iScrollWidth, wide.iScrollWidth);
    EXPECT_EQ(narrow.lfMessageFont.lfHeight, system.lfHeight);
    EXPECT_EQ(orv::AnsiToWide(narrow.lfMessageFont.lfFaceName), std::u16string(system.lfFaceName));

    // A record of any other size is refused untouched.
    NONCLIENTMETRICSW bad{};
    bad.cbSize = sizeof bad - 8;
    SetLastError(0);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, bad.cbSize, &bad, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(bad.iScrollWidth, 0);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 0, nullptr, 0));
}

}  // namespace
