// Bitmaps and DIB sections, regions and paths, against layouts worked out by hand.
#include <win/error.h>
#include <win/file.h>
#include <win/sync.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "RasterTestSupport.h"
#include "TestMachine.h"

namespace {

using orv::test::Canvas;
using orv::test::MachineTest;
using orv::test::Rows;
using orv::test::TestMachine;

using DibSectionFiles = MachineTest;

TEST(DibSections, RowsLieTopDownOrBottomUpAsAsked) {
    for (bool bottomUp : {false, true}) {
        Canvas canvas(8, 4, 8, bottomUp);
        SetPixel(canvas.Dc(), 1, 0, RGB(255, 0, 0));
        const BYTE* firstRowInMemory = canvas.Bits();
        const BYTE* lastRowInMemory = canvas.Bits() + canvas.Stride() * 3;
        EXPECT_EQ((bottomUp ? lastRowInMemory : firstRowInMemory)[1], 2) << "palette index of red";
        EXPECT_EQ((bottomUp ? firstRowInMemory : lastRowInMemory)[1], 1);
        DIBSECTION section{};
        ASSERT_EQ(GetObjectW(canvas.Bitmap(), sizeof section, &section), int(sizeof section));
        EXPECT_EQ(section.dsBm.bmBits, canvas.Bits());
        EXPECT_EQ(section.dsBmih.biHeight, bottomUp ? 4 : -4);
        EXPECT_EQ(section.dsBm.bmWidthBytes, 8);
    }
}

TEST(DibSections, BitfieldsPlaceTheChannelsByTheirMasks) {
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header = {sizeof(BITMAPINFOHEADER), 2, -1, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0};
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    SelectObject(dc, bitmap);
    SetPixel(dc, 0, 0, RGB(255, 0, 0));
    SetPixel(dc, 1, 0, RGB(0, 255, 255));
    const BYTE* p = static_cast<const BYTE*>(bits);
    EXPECT_EQ(p[0] | p[1] << 8, 0xF800);
    EXPECT_EQ(p[2] | p[3] << 8, 0x07FF);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST(DibSections, BadHeadersAreRefused) {
    BITMAPINFOHEADER bad[] = {
        {sizeof(BITMAPINFOHEADER), 0, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0},
        {sizeof(BITMAPINFOHEADER), 4, 1, 1, 7, BI_RGB, 0, 0, 0, 0, 0},
        {sizeof(BITMAPINFOHEADER), 4, 1, 1, 24, BI_BITFIELDS, 0, 0, 0, 0, 0},
        {sizeof(BITMAPINFOHEADER), 100000, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0},
        {12, 4, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0},
        {sizeof(BITMAPINFOHEADER), 4, 1, 1, 8, BI_RLE8, 0, 0, 0, 0, 0},
    };
    for (auto& header : bad) {
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0),
                  nullptr);
        EXPECT_EQ(bits, nullptr);
    }
}

TEST(DibSections, GetAndSetDIBitsConvertBetweenDepths) {
    Canvas canvas(4, 2, 24);
    // Bottom-up 1-bit picture, rows from the bottom: "#..#" then ".##.".
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } info{{sizeof(BITMAPINFOHEADER), 4, 2, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    const BYTE rows[8] = {0x60, 0, 0, 0, 0x90, 0, 0, 0};
    EXPECT_EQ(SetDIBits(canvas.Dc(), canvas.Bitmap(), 0, 2, rows, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
              2);
    EXPECT_EQ(canvas.Picture(), Rows({".##.", "#..#"}));

    // Read back as 8 bits: the table is a standard one, the values are its indices.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } grey{};
    grey.header = {sizeof(BITMAPINFOHEADER), 4, -2, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    BYTE out[8] = {};
    EXPECT_EQ(GetDIBits(canvas.Dc(), canvas.Bitmap(), 0, 2, out, reinterpret_cast<BITMAPINFO*>(&grey), DIB_RGB_COLORS),
              2);
    auto colorOf = [&](BYTE index) {
        return RGB(grey.colors[index].rgbRed, grey.colors[index].rgbGreen, grey.colors[index].rgbBlue);
    };
    EXPECT_EQ(colorOf(out[0]), RGB(255, 255, 255));
    EXPECT_EQ(colorOf(out[1]), RGB(0, 0, 0));
    EXPECT_EQ(colorOf(out[4]), RGB(0, 0, 0));

    // With no bits the call describes the bitmap.
    BITMAPINFO describe{};
    describe.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_TRUE(GetDIBits(canvas.Dc(), canvas.Bitmap(), 0, 0, nullptr, &describe, DIB_RGB_COLORS));
    EXPECT_EQ(describe.bmiHeader.biWidth, 4);
    EXPECT_EQ(describe.bmiHeader.biBitCount, 24);
    EXPECT_EQ(describe.bmiHeader.biSizeImage, 24u);
}

TEST(DibSections, ABandOfScanLinesLiesAtTheStartOfTheBuffer) {
    // Five rows, one pixel wide; image row y (from the top) is blue 10 * (y + 1).
    Canvas canvas(1, 5, 24);
    for (int y = 0; y < 5; ++y) SetPixel(canvas.Dc(), 0, y, RGB(0, 0, 10 * (y + 1)));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 5, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // A 32-bit row is its pixel, B G R x; the value of each buffer row is its blue byte.
    struct Case {
        LONG height;  // bottom-up when positive
        UINT start, lines;
        int answered;
        std::vector<int> blues;  // by buffer row; the rest of the buffer stays untouched
    } cases[] = {
        // Bottom-up: scan line 0 is the bottom row (50), buffer rows go up from there.
        {5, 1, 2, 2, {40, 30}},
        {5, 0, 5, 5, {50, 40, 30, 20, 10}},
        {5, 4, 3, 1, {10}},  // past the top: the lines there are
        // Top-down: scan line 0 is the top row.
        {-5, 1, 2, 2, {20, 30}},
        {-5, 3, 9, 2, {40, 50}},
        {5, 5, 1, 0, {}},
    };
    for (const Case& c : cases) {
        info.bmiHeader.biHeight = c.height;
        DWORD buffer[6];
        std::fill(std::begin(buffer), std::end(buffer), 0xDEADBEEFu);
        EXPECT_EQ(GetDIBits(canvas.Dc(), canvas.Bitmap(), c.start, c.lines, buffer, &info, DIB_RGB_COLORS), c.answered)
            << c.height << " " << c.start;
        for (size_t i = 0; i < 6; ++i) {
            if (i < c.blues.size())
                EXPECT_EQ(buffer[i] & 0xFF, static_cast<DWORD>(c.blues[i])) << c.height << " " << c.start << " row " << i;
            else
                EXPECT_EQ(buffer[i], 0xDEADBEEFu) << c.height << " " << c.start << " row " << i;
        }
    }
    // SetDIBits reads its band from the buffer's start too: one line at scan line 1 of a
    // bottom-up picture is image row 3.
    info.bmiHeader.biHeight = 5;
    const DWORD red = 0x00FF0000;
    EXPECT_EQ(SetDIBits(canvas.Dc(), canvas.Bitmap(), 1, 1, &red, &info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(GetPixel(canvas.Dc(), 0, 3), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.Dc(), 0, 4), RGB(0, 0, 50));
    EXPECT_EQ(GetPixel(canvas.Dc(), 0, 0), RGB(0, 0, 10));
}

TEST(DibSections, StretchDIBitsDrawsBottomUpPicturesUpright) {
    Canvas canvas(4, 2, 24);
    struct {
        BITMAPINFOHEADER header;
    } info{{sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0}};
    const DWORD pixels[4] = {0x0000FF, 0x000000, 0xFF0000, 0x00FF00};  // bottom row: blue black; top: red green
    EXPECT_EQ(StretchDIBits(canvas.Dc(), 0, 0, 4, 2, 0, 0, 2, 2, pixels, reinterpret_cast<BITMAPINFO*>(&info),
                            DIB_RGB_COLORS, SRCCOPY),
              2);
    EXPECT_EQ(canvas.Picture(), Rows({"rrgg", "bb##"}));
    canvas.Clear();
    // The lower row only: y counts from the bottom of a bottom-up picture.
    StretchDIBits(canvas.Dc(), 0, 0, 2, 1, 0, 0, 2, 1, pixels, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                  SRCCOPY);
    EXPECT_EQ(canvas.Picture(), Rows({"b#..", "...."}));
    canvas.Clear();
    EXPECT_EQ(SetDIBitsToDevice(canvas.Dc(), 1, 0, 2, 2, 0, 0, 0, 2, pixels, reinterpret_cast<BITMAPINFO*>(&info),
                                DIB_RGB_COLORS),
              2);
    EXPECT_EQ(canvas.Picture(), Rows({".rg.", ".b#."}));
}

TEST(DibSections, AOneBitDibKeepsItsColourTableWhereAOneBitBitmapTakesTheDcsColours) {
    // Black and white, 0 black and 1 white; the DC's text colour red, its background blue.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } info{{sizeof(BITMAPINFOHEADER), 2, 1, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    const DWORD bits = 0x40;  // pixel 0 is 0, pixel 1 is 1
    const auto dib = reinterpret_cast<const BITMAPINFO*>(&info);
    struct Case {
        const char* name;
        std::function<void(HDC)> draw;
        const char* picture;
    } cases[] = {
        {"StretchDIBits", [&](HDC dc) { StretchDIBits(dc, 0, 0, 2, 1, 0, 0, 2, 1, &bits, dib, DIB_RGB_COLORS, SRCCOPY); },
         "#."},
        {"SetDIBitsToDevice", [&](HDC dc) { SetDIBitsToDevice(dc, 0, 0, 2, 1, 0, 0, 0, 1, &bits, dib, DIB_RGB_COLORS); },
         "#."},
        {"BitBlt of a one-bit bitmap",
         [&](HDC dc) {
             void* pixels = nullptr;
             HDC memory = CreateCompatibleDC(dc);
             HBITMAP bitmap = CreateDIBSection(memory, dib, DIB_RGB_COLORS, &pixels, nullptr, 0);
             std::memcpy(pixels, &bits, 4);
             HGDIOBJ old = SelectObject(memory, bitmap);
             BitBlt(dc, 0, 0, 2, 1, memory, 0, 0, SRCCOPY);
             SelectObject(memory, old);
             DeleteObject(bitmap);
             DeleteDC(memory);
         },
         "rb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(2, 1, 24);
        SetTextColor(canvas.Dc(), RGB(255, 0, 0));
        SetBkColor(canvas.Dc(), RGB(0, 0, 255));
        c.draw(canvas.Dc());
        EXPECT_EQ(canvas.Picture(), Rows({c.picture}));
    }
}

// A DIB section whose pixels lie in a file, from an offset inside it: what the file holds
// is drawn, drawing reaches the file, and pixels that would leave the mapping are refused.
TEST_F(DibSectionFiles, PixelsLieInTheFileMappingAtTheOffset) {
    const std::string path = "C:\\section.bin";
    const DWORD offset = 65536 + 16;  // past the first granule of the mapping
    std::string bytes(offset + 16, '\0');
    const DWORD blueGreen[2] = {0x0000FF, 0x00FF00};  // the first row, as the file holds it
    std::memcpy(&bytes[offset], blueGreen, sizeof blueGreen);
    TestMachine::WriteFile(machine.DriveC("section.bin"), bytes);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    BITMAPINFOHEADER info{sizeof(BITMAPINFOHEADER), 2, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, mapping,
                                      offset);
    ASSERT_NE(bitmap, nullptr) << GetLastError();
    DIBSECTION section{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof section, &section), int(sizeof section));
    EXPECT_EQ(section.dshSection, mapping);
    EXPECT_EQ(section.dsOffset, offset);
    EXPECT_EQ(section.dsBm.bmBits, bits);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 0));
    SetPixel(dc, 1, 1, RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bitmap));
    // The section may go before the bitmap; the mapping stays until its last view goes.
    struct Case {
        DWORD offset;
        LONG height;
    } refused[] = {{offset + 2, -2}, {offset, -3}};  // not on a DWORD; rows past the end
    for (const Case& c : refused) {
        info.biHeight = c.height;
        SetLastError(0);
        EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, mapping,
                                   c.offset),
                  nullptr)
            << c.offset << " " << c.height;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(bits, nullptr);
    }
    CloseHandle(mapping);
    CloseHandle(file);
    const std::string written = TestMachine::ReadFile(machine.DriveC("section.bin"));
    ASSERT_EQ(written.size(), bytes.size());
    DWORD last = 0;
    std::memcpy(&last, &written[offset + 12], 4);
    EXPECT_EQ(last & 0xFFFFFF, 0xFF0000u) << "the red pixel reached the file";
}

// A bitmap drawn under a world transform turned by 30 degrees comes out turned: each pixel
// whose centre the transform takes back into the rectangle has the picture's pixel there,
// and the rest of the box around the turned rectangle keeps what it had.
TEST(Coordinates, BitmapsDrawnUnderATurnedWorldTransformComeOutTurned) {
    // Eight by four: the left half red, the right half blue; drawn twice as large.
    DWORD pixels[4][8];
    for (auto& row : pixels)
        for (int x = 0; x < 8; ++x) row[x] = x < 4 ? 0xFF0000 : 0x0000FF;
    BITMAPINFOHEADER info{sizeof(BITMAPINFOHEADER), 8, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    const double angle = 30 * 3.14159265358979323846 / 180, c = std::cos(angle), s = std::sin(angle);
    const XFORM turn{float(c), float(s), float(-s), float(c), 20, 4};
    auto expected = [&](int px, int py, char& code) {
        // The device pixel's centre back in logical units, where the picture lies at (0, 0)
        // to (16, 8); centres next to an edge may fall either way.
        const double dx = px + 0.5 - turn.eDx, dy = py + 0.5 - turn.eDy;
        const double lx = turn.eM11 * dx + turn.eM12 * dy, ly = turn.eM21 * dx + turn.eM22 * dy;
        for (double edge : {lx, lx - 8, lx - 16, ly, ly - 8})
            if (std::fabs(edge) < 0.05) return false;
        code = lx < 0 || lx >= 16 || ly < 0 || ly >= 8 ? '.' : lx < 8 ? 'r' : 'b';
        return true;
    };
    HDC source = CreateCompatibleDC(nullptr);
    void* sourceBits = nullptr;
    HBITMAP picture = CreateDIBSection(source, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &sourceBits,
                                       nullptr, 0);
    ASSERT_NE(picture, nullptr);
    std::memcpy(sourceBits, pixels, sizeof pixels);
    HGDIOBJ oldPicture = SelectObject(source, picture);
    const std::function<void(HDC)> draws[] = {
        [&](HDC dc) {
            EXPECT_EQ(StretchDIBits(dc, 0, 0, 16, 8, 0, 0, 8, 4, pixels, reinterpret_cast<BITMAPINFO*>(&info),
                                    DIB_RGB_COLORS, SRCCOPY),
                      4);
        },
        [&](HDC dc) { EXPECT_TRUE(StretchBlt(dc, 0, 0, 16, 8, source, 0, 0, 8, 4, SRCCOPY)); },
    };
    for (const auto& draw : draws) {
        Canvas canvas(40, 30, 24);
        SetGraphicsMode(canvas.Dc(), GM_ADVANCED);
        ASSERT_TRUE(SetWorldTransform(canvas.Dc(), &turn));
        draw(canvas.Dc());
        int compared = 0, turnedRed = 0;
        std::string wrong;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                char want = 0;
                if (!expected(x, y, want)) continue;
                ++compared;
                turnedRed += want == 'r';
                if (canvas.Code(x, y) != want)
                    wrong += std::to_string(x) + "," + std::to_string(y) + " is " + canvas.Code(x, y) + " not " + want + "\n";
            }
        EXPECT_GT(compared, 1100);
        EXPECT_GT(turnedRed, 50);
        EXPECT_EQ(wrong, "") << canvas.Picture();
    }
    SelectObject(source, oldPicture);
    DeleteObject(picture);
    DeleteDC(source);
}

// A turned transfer over a rectangle far larger than the bitmap it lands on (its box wider
// than any bitmap may be) draws the bitmap's pixels as a small one would: the middle of the
// rectangle's top edge lies in the bitmap, where the stretched picture's two halves meet,
// and a clip set before the turn keeps the right quarter.
TEST(Coordinates, TurnedTransfersFarLargerThanTheirBitmapDrawItsPixels) {
    const double angle = 0.3, c = std::cos(angle), s = std::sin(angle);
    constexpr double kSide = 100000;
    // Logical (kSide / 2, 0) lands on device (8, 8).
    const XFORM turn{float(c), float(s), float(-s), float(c), float(8 - kSide / 2 * c), float(8 - kSide / 2 * s)};
    // Left half red, right half blue.
    const DWORD pixels[2] = {0xFF0000, 0x0000FF};
    BITMAPINFOHEADER info{sizeof(BITMAPINFOHEADER), 2, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    Canvas picture(2, 1, 32);
    std::memcpy(picture.Bits(), pixels, sizeof pixels);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const int side = static_cast<int>(kSide);
    const struct {
        const char* what;
        std::function<BOOL(HDC)> draw;
        bool halves;  // the picture's halves; else red throughout
    } cases[] = {
        {"PatBlt", [&](HDC dc) { return PatBlt(dc, 0, 0, side, side, PATCOPY); }, false},
        {"StretchBlt", [&](HDC dc) { return StretchBlt(dc, 0, 0, side, side, picture.Dc(), 0, 0, 2, 1, SRCCOPY); }, true},
        {"StretchDIBits",
         [&](HDC dc) {
             return StretchDIBits(dc, 0, 0, side, side, 0, 0, 2, 1, pixels, reinterpret_cast<BITMAPINFO*>(&info),
                                  DIB_RGB_COLORS, SRCCOPY) != 0;
         },
         true},
        {"FillRect",
         [&](HDC dc) {
             const RECT all{0, 0, side, side};
             return FillRect(dc, &all, red) != 0;
         },
         false},
    };
    for (const auto& k : cases) {
        Canvas canvas(16, 16, 24);
        IntersectClipRect(canvas.Dc(), 0, 0, 12, 16);
        SetGraphicsMode(canvas.Dc(), GM_ADVANCED);
        ASSERT_TRUE(SetWorldTransform(canvas.Dc(), &turn));
        SelectObject(canvas.Dc(), red);
        EXPECT_TRUE(k.draw(canvas.Dc())) << k.what;
        SelectObject(canvas.Dc(), GetStockObject(WHITE_BRUSH));
        std::string wrong;
        int inside = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The pixel's centre back in logical units; centres next to an edge may fall
                // either way.
                const double dx = x + 0.5 - turn.eDx, dy = y + 0.5 - turn.eDy;
                const double lx = turn.eM11 * dx + turn.eM12 * dy, ly = turn.eM21 * dx + turn.eM22 * dy;
                if (std::fabs(ly) < 0.05 || (k.halves && std::fabs(lx - kSide / 2) < 0.05)) continue;
                const bool in = x < 12 && ly >= 0;
                inside += in;
                const char want = !in ? '.' : k.halves && lx >= kSide / 2 ? 'b' : 'r';
                if (canvas.Code(x, y) != want)
                    wrong += std::to_string(x) + "," + std::to_string(y) + " is " + canvas.Code(x, y) + " not " + want + "\n";
            }
        EXPECT_GT(inside, 60) << k.what;
        EXPECT_EQ(wrong, "") << k.what << "\n" << canvas.Picture();
    }
    DeleteObject(red);
}

TEST(Regions, CombineAndRegionData) {
    HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), out = CreateRectRgn(0, 0, 0, 0);
    struct {
        int mode;
        int type;
        std::vector<RECT> rects;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, {{2, 2, 4, 4}}},
        {RGN_OR, COMPLEXREGION, {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}},
        {RGN_DIFF, COMPLEXREGION, {{0, 0, 4, 2}, {0, 2, 2, 4}}},
        {RGN_XOR, COMPLEXREGION, {{0, 0, 4, 2}, {0, 2, 2, 4}, {4, 2, 6, 4}, {2, 4, 6, 6}}},
        {RGN_COPY, SIMPLEREGION, {{0, 0, 4, 4}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.type) << c.mode;
        DWORD size = GetRegionData(out, 0, nullptr);
        ASSERT_EQ(size, sizeof(RGNDATAHEADER) + c.rects.size() * sizeof(RECT));
        std::vector<BYTE> data(size);
        auto* region = reinterpret_cast<RGNDATA*>(data.data());
        ASSERT_EQ(GetRegionData(out, size, region), size);
        EXPECT_EQ(region->rdh.nCount, c.rects.size());
        for (size_t i = 0; i < c.rects.size(); ++i) {
            RECT r;
            std::memcpy(&r, data.data() + sizeof(RGNDATAHEADER) + i * sizeof(RECT), sizeof r);
            EXPECT_TRUE(r.left == c.rects[i].left && r.top == c.rects[i].top && r.right == c.rects[i].right &&
                        r.bottom == c.rects[i].bottom)
                << "mode " << c.mode << " rect " << i;
        }
        // Back through ExtCreateRegion gives the same region.
        HRGN copy = ExtCreateRegion(nullptr, size, region);
        EXPECT_TRUE(EqualRgn(copy, out));
        DeleteObject(copy);
    }
    // A count that runs past the given size is refused.
    std::vector<BYTE> lying(sizeof(RGNDATAHEADER) + sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATA*>(lying.data());
    header->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, 1000, 0, {}};
    EXPECT_EQ(ExtCreateRegion(nullptr, static_cast<DWORD>(lying.size()), header), nullptr);
    EXPECT_EQ(GetRegionData(out, 4, reinterpret_cast<RGNDATA*>(lying.data())), 0u);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(out);
}

TEST(Regions, ShapesAndPainting) {
    // A 4x4 ellipse region keeps the middle and loses the corners.
    HRGN ellipse = CreateEllipticRgn(0, 0, 4, 4);
    EXPECT_TRUE(PtInRegion(ellipse, 1, 1));
    EXPECT_TRUE(PtInRegion(ellipse, 2, 2));
    EXPECT_FALSE(PtInRegion(ellipse, 0, 0));
    EXPECT_FALSE(PtInRegion(ellipse, 3, 3));
    EXPECT_FALSE(PtInRegion(ellipse, 4, 2));
    POINT triangle[] = {{0, 0}, {4, 0}, {0, 4}};
    HRGN polygon = CreatePolygonRgn(triangle, 3, ALTERNATE);
    RECT box{};
    EXPECT_EQ(GetRgnBox(polygon, &box), COMPLEXREGION);
    EXPECT_TRUE(box.left == 0 && box.top == 0 && box.right == 4 && box.bottom == 4);

    Canvas canvas(6, 4, 8);
    EXPECT_TRUE(FillRgn(canvas.Dc(), polygon, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    EXPECT_EQ(canvas.Picture(), Rows({"####..", "###...", "##....", "#....."}));
    canvas.Clear();
    HRGN square = CreateRectRgn(1, 0, 5, 4);
    EXPECT_TRUE(FrameRgn(canvas.Dc(), square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 1, 1));
    EXPECT_EQ(canvas.Picture(), Rows({".####.", ".#..#.", ".#..#.", ".####."}));
    DeleteObject(ellipse);
    DeleteObject(polygon);
    DeleteObject(square);
}

TEST(Paths, RecordedFiguresComeBackAsGetPathGivesThem) {
    Canvas canvas(16, 16, 24);
    HDC dc = canvas.Dc();
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), -1) << "no path yet";
    BeginPath(dc);
    MoveToEx(dc, 1, 1, nullptr);
    LineTo(dc, 10, 1);
    LineTo(dc, 10, 8);
    CloseFigure(dc);
    Ellipse(dc, 0, 0, 9, 9);
    EndPath(dc);
    int count = GetPath(dc, nullptr, nullptr, 0);
    ASSERT_EQ(count, 3 + 13);
    std::vector<POINT> points(static_cast<size_t>(count));
    std::vector<BYTE> types(static_cast<size_t>(count));
    ASSERT_EQ(GetPath(dc, points.data(), types.data(), count), count);
    EXPECT_EQ(types[0], PT_MOVETO);
    EXPECT_EQ(types[1], PT_LINETO);
    EXPECT_EQ(types[2], PT_LINETO | PT_CLOSEFIGURE);
    EXPECT_EQ(points[2].x, 10);
    EXPECT_EQ(points[2].y, 8);
    EXPECT_EQ(types[3], PT_MOVETO);
    EXPECT_EQ(types[4], PT_BEZIERTO) << "ellipses are curves";
    EXPECT_EQ(types[15], PT_BEZIERTO | PT_CLOSEFIGURE);

    EXPECT_TRUE(FlattenPath(dc));
    count = GetPath(dc, nullptr, nullptr, 0);
    points.resize(static_cast<size_t>(count));
    types.resize(static_cast<size_t>(count));
    GetPath(dc, points.data(), types.data(), count);
    for (BYTE type : types) EXPECT_NE(type & ~PT_CLOSEFIGURE, PT_BEZIERTO);

    // PathToRegion and FillPath give the same pixels.
    HRGN region = PathToRegion(dc);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), -1) << "the path is used up";
    BeginPath(dc);
    POINT p[] = {{2, 2}, {12, 3}, {5, 12}};
    Polygon(dc, p, 3);
    EndPath(dc);
    HRGN triangle = PathToRegion(dc);
    BeginPath(dc);
    Polygon(dc, p, 3);
    EndPath(dc);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(FillPath(dc));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(canvas.Code(x, y) == '#', PtInRegion(triangle, x, y) != 0) << x << "," << y;
    DeleteObject(region);
    DeleteObject(triangle);
}

TEST(Paths, WidenPathOutlinesTheStroke) {
    Canvas canvas(16, 8, 24);
    HDC dc = canvas.Dc();
    LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 4, &brush, 0, nullptr);
    SelectObject(dc, pen);
    BeginPath(dc);
    MoveToEx(dc, 2, 4, nullptr);
    LineTo(dc, 12, 4);
    EndPath(dc);
    EXPECT_TRUE(WidenPath(dc));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SetPolyFillMode(dc, WINDING);
    EXPECT_TRUE(FillPath(dc));
    EXPECT_EQ(canvas.Picture(), Rows({"................", "................", "..##########....", "..##########....",
                                      "..##########....", "..##########....", "................",
                                      "................"}));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

TEST(Paths, DashedGeometricPensLeaveGapsAndWideCosmeticStylesDrawSolid) {
    // Geometric dashes are three pen widths long with gaps of one: with a 2-pixel pen, 6
    // drawn and 2 left along the line, also when the line is stroked as a path and when
    // the page is scaled. A wide pen of CreatePen draws every style solid.
    LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
    struct Case {
        HPEN pen;
        bool asPath;
        int scale;
        bool gaps;
    } cases[] = {
        {ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 2, &brush, 0, nullptr), false, 1, true},
        {ExtCreatePen(PS_GEOMETRIC | PS_DOT | PS_ENDCAP_FLAT, 2, &brush, 0, nullptr), true, 1, true},
        {ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 1, &brush, 0, nullptr), false, 2, true},
        {CreatePen(PS_DASH, 2, RGB(0, 0, 0)), false, 1, false},
        {ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_ROUND, 2, &brush, 0, nullptr), false, 1, true},
    };
    for (const Case& c : cases) {
        Canvas canvas(24, 6, 24);
        HDC dc = canvas.Dc();
        SelectObject(dc, c.pen);
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 1, 1, nullptr);
        SetViewportExtEx(dc, c.scale, c.scale, nullptr);
        if (c.asPath) BeginPath(dc);
        MoveToEx(dc, 0, 3 / c.scale, nullptr);
        LineTo(dc, 24 / c.scale, 3 / c.scale);
        if (c.asPath) {
            EndPath(dc);
            EXPECT_TRUE(StrokePath(dc));
        }
        std::string row;
        for (int x = 0; x < 24; ++x) row += canvas.Code(x, c.scale == 2 ? 2 : 3);
        EXPECT_EQ(row.find('.') != std::string::npos, c.gaps) << row;
        EXPECT_NE(row.find('#'), std::string::npos) << row;
        SelectObject(dc, GetStockObject(BLACK_PEN));
        DeleteObject(c.pen);
    }
}

TEST(Paths, GeometricUserStylesAreLogicalLengthsWhateverTheWidth) {
    // Dashes of 5 and gaps of 3 logical units with a pen 2 wide and flat ends: 5 pixels
    // drawn, 3 left; twice that where a unit is two pixels.
    LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
    const DWORD style[] = {5, 3};
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        Canvas canvas(32, 8, 24);
        HDC dc = canvas.Dc();
        HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 2, &brush, 2, style);
        SelectObject(dc, pen);
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 1, 1, nullptr);
        SetViewportExtEx(dc, scale, scale, nullptr);
        MoveToEx(dc, 0, 2, nullptr);
        LineTo(dc, 32 / scale, 2);
        std::string row;
        for (int x = 0; x < 32; ++x) row += canvas.Code(x, 2 * scale);
        EXPECT_EQ(row, scale == 1 ? "#####...#####...#####...#####..." : "##########......##########......");
        SelectObject(dc, GetStockObject(BLACK_PEN));
        DeleteObject(pen);
    }
}

TEST(Coordinates, MappingModesAndTransforms) {
    HDC dc = CreateCompatibleDC(nullptr);
    SetMapMode(dc, MM_LOMETRIC);
    POINT p[] = {{254, -254}, {0, 0}};
    EXPECT_TRUE(LPtoDP(dc, p, 2));
    EXPECT_EQ(p[0].x, 96);
    EXPECT_EQ(p[0].y, 96);
    EXPECT_TRUE(DPtoLP(dc, p, 1));
    EXPECT_EQ(p[0].x, 254);
    EXPECT_EQ(p[0].y, -254);

    SetMapMode(dc, MM_ISOTROPIC);
    SetWindowExtEx(dc, 100, 100, nullptr);
    SetViewportExtEx(dc, 400, 200, nullptr);
    SIZE viewport{};
    GetViewportExtEx(dc, &viewport);
    EXPECT_EQ(viewport.cx, 200) << "one unit as wide as it is high";
    EXPECT_EQ(viewport.cy, 200);

    SetMapMode(dc, MM_TEXT);
    EXPECT_FALSE(SetWorldTransform(dc, nullptr));
    XFORM turn{0, 1, -1, 0, 10, 0};  // 90 degrees, then 10 to the right
    EXPECT_FALSE(SetWorldTransform(dc, &turn)) << "only in the advanced mode";
    SetGraphicsMode(dc, GM_ADVANCED);
    EXPECT_TRUE(SetWorldTransform(dc, &turn));
    POINT q{3, 0};
    LPtoDP(dc, &q, 1);
    EXPECT_EQ(q.x, 10);
    EXPECT_EQ(q.y, 3);
    XFORM scale{2, 0, 0, 2, 0, 0};
    EXPECT_TRUE(ModifyWorldTransform(dc, &scale, MWT_RIGHTMULTIPLY));
    q = {3, 0};
    LPtoDP(dc, &q, 1);
    EXPECT_EQ(q.x, 20);
    EXPECT_EQ(q.y, 6);
    XFORM singular{0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(SetWorldTransform(dc, &singular));
    EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), 0) << "not while the transform turns";
    ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), GM_ADVANCED);

    // SaveDC and RestoreDC keep mapping, colours and objects; a bad level fails.
    int level = SaveDC(dc);
    SetMapMode(dc, MM_TWIPS);
    SetTextColor(dc, RGB(1, 2, 3));
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    SelectObject(dc, pen);
    DeleteObject(pen);  // kept by the selection
    EXPECT_TRUE(RestoreDC(dc, level));
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_FALSE(RestoreDC(dc, 5));
    DeleteDC(dc);
}

}  // namespace
