// The non-client metrics in both widths: the sizes the frame is drawn with and the font of
// the dialogs, for a whole record and for the older one without the padded border.
#include <gtest/gtest.h>
#include <win/resources.h>
#include <win/error.h>
#include <win/codepage.h>
#include <win/module.h>
#include <win/user.h>
#include <win/gdibitmap.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// The test program's own icons, laid out as the build lays out a module's: one sound, one
// with a key its palette lacks, one with too few pixels.
const OrvIconResource kTestIcons[] = {
    {7, 3, 2, "rff0000" "b0000ff", "r.b" "brr"},
    {8, 2, 2, "rff0000", "rx.r"},
    {9, 2, 2, "rff0000", "rrr"},
};

extern "C" __attribute__((visibility("default"))) const OrvIconResource* OrvIconTable(uint32_t* count) {
    *count = sizeof kTestIcons / sizeof kTestIcons[0];
    return kTestIcons;
}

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

// What a pixel of a drawn icon looks like.
char KindOf(uint32_t pixel) {
    const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    if (pixel == 0x00FF00) return '.';  // the background, untouched
    if (r > 220 && g > 220 && b > 220) return 'w';
    if (r < 60 && g < 60 && b < 60) return 'k';
    if (b > r + 60 && b > g) return 'b';
    if (r > g + 80 && r > b + 80) return 'r';
    if (r > 200 && g > 140 && b < 100) return 'y';
    return '?';
}

TEST(StandardIconTest, EachIconHasItsShapeAndGlyphAtBothSizes) {
    struct Probe {
        float u, v;  // in units of the icon's side
        char kind;
    };
    struct Case {
        LPCTSTR icon;
        std::vector<Probe> probes;
    } cases[] = {
        {IDI_QUESTION, {{0.03f, 0.03f, '.'}, {0.5f, 0.1f, 'b'}, {0.3f, 0.62f, 'b'}, {0.5f, 0.58f, 'w'}, {0.5f, 0.76f, 'w'}}},
        {IDI_INFORMATION, {{0.97f, 0.97f, '.'}, {0.5f, 0.27f, 'w'}, {0.5f, 0.6f, 'w'}, {0.25f, 0.6f, 'b'}}},
        {IDI_ERROR, {{0.03f, 0.97f, '.'}, {0.5f, 0.5f, 'w'}, {0.5f, 0.2f, 'r'}, {0.2f, 0.5f, 'r'}}},
        {IDI_WARNING, {{0.1f, 0.1f, '.'}, {0.5f, 0.27f, 'y'}, {0.5f, 0.45f, 'k'}, {0.5f, 0.8f, 'k'}, {0.3f, 0.8f, 'y'}}},
        {IDI_APPLICATION, {{0.5f, 0.03f, '.'}, {0.5f, 0.2f, 'b'}, {0.5f, 0.6f, 'w'}}},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    for (int size : {32, 16}) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(target, nullptr);
        auto* out = static_cast<uint32_t*>(bits);
        HGDIOBJ old = SelectObject(dc, target);
        for (const Case& c : cases) {
            std::fill(out, out + size * size, 0x00FF00u);
            ASSERT_TRUE(DrawIconEx(dc, 0, 0, LoadIcon(nullptr, c.icon), size, size, 0, nullptr, DI_NORMAL));
            GdiFlush();
            for (const Probe& p : c.probes) {
                const int x = static_cast<int>(p.u * static_cast<float>(size));
                const int y = static_cast<int>(p.v * static_cast<float>(size));
                const uint32_t pixel = out[y * size + x] & 0xFFFFFF;
                EXPECT_EQ(KindOf(pixel), p.kind) << "icon " << reinterpret_cast<uintptr_t>(c.icon) << " at " << size
                                                 << " px, pixel " << x << "," << y << " is " << std::hex << pixel;
            }
        }
        SelectObject(dc, old);
        DeleteObject(target);
    }
    DeleteDC(dc);
}

// A check box's tick grows with the box: about seven ninths of the box's inside across and
// down, around its middle, from the classic 13-pixel box up to one of 104 pixels.
TEST(FrameControlTest, TheCheckMarkScalesToTheBox) {
    HDC dc = CreateCompatibleDC(nullptr);
    for (int size : {13, 26, 53, 104}) {
        SCOPED_TRACE(size);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(target, nullptr);
        HGDIOBJ old = SelectObject(dc, target);
        RECT box{0, 0, size, size};
        ASSERT_TRUE(DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED));
        GdiFlush();
        // The tick's pixels (the text colour) inside the box's two-pixel edge.
        const auto* out = static_cast<const uint32_t*>(bits);
        const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
        const uint32_t ink = GetRValue(text) << 16 | GetGValue(text) << 8 | GetBValue(text);
        int left = size, right = -1, top = size, bottom = -1;
        for (int y = 2; y < size - 2; ++y)
            for (int x = 2; x < size - 2; ++x)
                if ((out[y * size + x] & 0xFFFFFF) == ink)
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        const double inside = size - 4, across = right - left + 1, down = bottom - top + 1;
        EXPECT_NEAR(across / inside, 7.0 / 9, 0.1) << across << " of " << inside;
        EXPECT_NEAR(down / inside, 7.0 / 9, 0.1) << down << " of " << inside;
        EXPECT_NEAR((left + right + 1) / 2.0, size / 2.0, 1 + inside / 20);
        EXPECT_NEAR((top + bottom + 1) / 2.0, size / 2.0, 1 + inside / 20);
        SelectObject(dc, old);
        DeleteObject(target);
    }
    DeleteDC(dc);
}

TEST(ModuleIconTest, IconsByNumberComeFromTheModulesTableSharedAndChecked) {
    HINSTANCE self = GetModuleHandleA(nullptr);
    HICON icon = LoadIconA(self, MAKEINTRESOURCEA(7));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(7)), icon) << "LoadIcon shares one icon per number";
    EXPECT_TRUE(DestroyIcon(icon));  // a shared icon outlives its callers' DestroyIcon

    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(target, nullptr);
    auto* out = static_cast<uint32_t*>(bits);
    std::fill(out, out + 6, 0x00FF00u);
    HGDIOBJ old = SelectObject(dc, target);
    ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    GdiFlush();
    std::vector<uint32_t> drawn(out, out + 6);
    for (uint32_t& pixel : drawn) pixel &= 0xFFFFFF;
    EXPECT_EQ(drawn, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000}));
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);

    struct Case {
        UINT id;
        DWORD error;
    } refused[] = {{8, ERROR_INVALID_DATA}, {9, ERROR_INVALID_DATA}, {10, ERROR_RESOURCE_NAME_NOT_FOUND}};
    for (const Case& c : refused) {
        SetLastError(0);
        EXPECT_EQ(LoadIconA(self, MAKEINTRESOURCEA(c.id)), nullptr) << c.id;
        EXPECT_EQ(GetLastError(), c.error) << c.id;
    }
    EXPECT_EQ(LoadIconA(self, "NAMED"), nullptr);
    // The system's icons that dialog templates name stay what they are.
    EXPECT_EQ(LoadIconA(self, MAKEINTRESOURCEA(32512)), LoadIconA(nullptr, IDI_APPLICATION));
}

}  // namespace
