// Raster operations as programs draw them: each in a cell of its own over a background of
// coloured stripes and a word, printed by a copy of this program through the spooler's
// printer, and the same calls drawn on a memory DC here. The PDF (vt2pdf, pdftoppm) and the
// preview's image (vtrender drawing as the page display does) are compared with the memory
// DC cell by cell; a picture of every cell, memory DC beside PDF beside preview, is written
// to the build tree's screenshots folder.
#include <gtest/gtest.h>
#include <win/file.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PageImageFiles.h"
#include "ProbePrinter.h"
#include "VtFormat.h"

using namespace orv;
using namespace orv::test;

namespace rasterops {

constexpr int kCell = 240, kPicture = 200, kInset = 20, kStep = 270;
constexpr POINT kFirstCell{150, 150};
constexpr COLORREF kBrushColour = RGB(0, 128, 255);

// The pictures and the mask of the cells: made alike in both processes.
struct Sources {
    HDC dc = nullptr;
    HBITMAP picture = nullptr, shape = nullptr, maskDib = nullptr, maskBits = nullptr;
};

bool InCircle(int x, int y) {
    const int dx = x - kPicture / 2, dy = y - kPicture / 2;
    return dx * dx + dy * dy < 90 * 90;
}

// A picture of many colours (a photograph, as far as the driver can tell), whole or black
// outside a circle; a one-bit picture black inside the circle; and a mask bitmap whose 1 bits
// are the circle.
HBITMAP Picture(HDC dc, bool shaped) {
    BITMAPINFO info{{sizeof(BITMAPINFOHEADER), kPicture, -kPicture, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, {}};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const int stride = (kPicture * 3 + 3) / 4 * 4;
    for (int y = 0; y < kPicture; ++y)
        for (int x = 0; x < kPicture; ++x) {
            BYTE* p = static_cast<BYTE*>(bits) + size_t(y) * stride + size_t(x) * 3;
            const bool in = !shaped || InCircle(x, y);
            p[0] = in ? BYTE(40 + (x + y) / 2) : 0;            // blue
            p[1] = in ? BYTE(30 + y * 200 / kPicture) : 0;     // green
            p[2] = in ? BYTE(255 - x * 200 / kPicture) : 0;    // red
        }
    return bitmap;
}

Sources MakeSources(HDC like) {
    Sources s;
    s.dc = CreateCompatibleDC(like);
    s.picture = Picture(s.dc, false);
    s.shape = Picture(s.dc, true);
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } mono{{sizeof(BITMAPINFOHEADER), kPicture, -kPicture, 1, 1, BI_RGB, 0, 0, 0, 0, 0},
           {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    void* bits = nullptr;
    s.maskDib = CreateDIBSection(s.dc, reinterpret_cast<BITMAPINFO*>(&mono), DIB_RGB_COLORS, &bits, nullptr, 0);
    const int stride = (kPicture + 31) / 32 * 4;
    std::vector<BYTE> circle(size_t(stride) * kPicture, 0);
    for (int y = 0; y < kPicture; ++y)
        for (int x = 0; x < kPicture; ++x) {
            BYTE& byte = static_cast<BYTE*>(bits)[size_t(y) * stride + x / 8];
            if (InCircle(x, y))
                byte = BYTE(byte & ~(0x80 >> (x % 8)));  // black: the page goes
            else
                byte = BYTE(byte | (0x80 >> (x % 8)));
            if (InCircle(x, y)) circle[size_t(y) * ((kPicture + 15) / 16 * 2) + x / 8] |= BYTE(0x80 >> (x % 8));
        }
    s.maskBits = CreateBitmap(kPicture, kPicture, 1, 1, circle.data());
    return s;
}

void FreeSources(Sources& s) {
    DeleteDC(s.dc);
    for (HBITMAP b : {s.picture, s.shape, s.maskDib, s.maskBits}) DeleteObject(b);
}

// A picture of fine detail (a checkerboard of three-pixel squares over a gradient) at half
// its size, drawn stretched from memory as programs draw pictures they hold as DIBs.
void StretchPicture(HDC dc, POINT at, DWORD rop) {
    constexpr int kHalf = kPicture / 2, kStride = (kHalf * 3 + 3) / 4 * 4;
    BITMAPINFO info{{sizeof(BITMAPINFOHEADER), kHalf, -kHalf, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, {}};
    std::vector<BYTE> bits(size_t(kStride) * kHalf);
    for (int y = 0; y < kHalf; ++y)
        for (int x = 0; x < kHalf; ++x) {
            BYTE* p = &bits[size_t(y) * kStride + size_t(x) * 3];
            const bool light = (x / 3 + y / 3) % 2;
            p[0] = light ? BYTE(x) : BYTE(160 + y / 2);
            p[1] = light ? BYTE(255 - y) : BYTE(y / 2);
            p[2] = light ? 255 : BYTE(x / 2);
        }
    StretchDIBits(dc, at.x, at.y, kPicture, kPicture, 0, 0, kHalf, kHalf, bits.data(), &info, DIB_RGB_COLORS, rop);
}

void Blit(HDC dc, POINT at, Sources& s, HBITMAP bitmap, DWORD rop) {
    HGDIOBJ old = SelectObject(s.dc, bitmap);
    BitBlt(dc, at.x, at.y, kPicture, kPicture, s.dc, 0, 0, rop);
    SelectObject(s.dc, old);
}

// One cell: what is drawn over its background. A picture that an operation combines with
// the page keeps its exact colours, so the preview shows such a cell as the memory DC does
// (`exact`); a picture copied may lose a little, as the settings allow.
struct Cell {
    const char* name;
    void (*draw)(HDC dc, POINT at, Sources& s);
    bool exact = true;
};
const Cell kCells[] = {
    {"a transparent picture: mask SRCAND, picture SRCPAINT",
     [](HDC dc, POINT at, Sources& s) {
         Blit(dc, at, s, s.maskDib, SRCAND);
         Blit(dc, at, s, s.shape, SRCPAINT);
     }},
    {"NOTSRCCOPY", [](HDC dc, POINT at, Sources& s) { Blit(dc, at, s, s.picture, NOTSRCCOPY); }, false},
    {"PatBlt DSTINVERT", [](HDC dc, POINT at, Sources&) { PatBlt(dc, at.x, at.y, kPicture, kPicture, DSTINVERT); }},
    {"SRCINVERT", [](HDC dc, POINT at, Sources& s) { Blit(dc, at, s, s.picture, SRCINVERT); }},
    {"SRCERASE", [](HDC dc, POINT at, Sources& s) { Blit(dc, at, s, s.picture, SRCERASE); }},
    {"NOTSRCERASE", [](HDC dc, POINT at, Sources& s) { Blit(dc, at, s, s.picture, NOTSRCERASE); }},
    {"MERGECOPY", [](HDC dc, POINT at, Sources& s) { Blit(dc, at, s, s.picture, MERGECOPY); }, false},
    {"MERGEPAINT", [](HDC dc, POINT at, Sources& s) { Blit(dc, at, s, s.picture, MERGEPAINT); }},
    {"PATPAINT", [](HDC dc, POINT at, Sources& s) { Blit(dc, at, s, s.picture, PATPAINT); }},
    {"PatBlt PATINVERT", [](HDC dc, POINT at, Sources&) { PatBlt(dc, at.x, at.y, kPicture, kPicture, PATINVERT); }},
    {"MaskBlt: the picture through the circle, the page kept elsewhere",
     [](HDC dc, POINT at, Sources& s) {
         HGDIOBJ old = SelectObject(s.dc, s.picture);
         MaskBlt(dc, at.x, at.y, kPicture, kPicture, s.dc, 0, 0, s.maskBits, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029));
         SelectObject(s.dc, old);
     },
     false},
    {"XOR, mask AND, XOR",
     [](HDC dc, POINT at, Sources& s) {
         Blit(dc, at, s, s.picture, SRCINVERT);
         Blit(dc, at, s, s.maskDib, SRCAND);
         Blit(dc, at, s, s.picture, SRCINVERT);
     }},
    {"XOR, mask AND, XOR, the picture stretched",
     [](HDC dc, POINT at, Sources& s) {
         StretchPicture(dc, at, SRCINVERT);
         Blit(dc, at, s, s.maskDib, SRCAND);
         StretchPicture(dc, at, SRCINVERT);
     }},
};
constexpr int kColumns = 4;

RECT CellBox(size_t k) {
    const LONG x = kFirstCell.x + LONG(k % kColumns) * kStep, y = kFirstCell.y + LONG(k / kColumns) * kStep;
    return {x, y, x + kCell, y + kCell};
}

std::string Word(size_t k) { return "Rop" + std::to_string(10 + k); }

void DrawPage(HDC dc) {
    Sources sources = MakeSources(dc);
    HBRUSH brush = CreateSolidBrush(kBrushColour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HFONT font = CreateFontW(-70, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const COLORREF stripes[4] = {RGB(230, 40, 40), RGB(250, 220, 0), RGB(0, 200, 200), RGB(255, 255, 255)};
    for (size_t k = 0; k < std::size(kCells); ++k) {
        const RECT box = CellBox(k);
        for (int i = 0; i < 4; ++i) {
            HBRUSH stripe = CreateSolidBrush(stripes[i]);
            const RECT part{box.left + i * kCell / 4, box.top, box.left + (i + 1) * kCell / 4, box.bottom};
            FillRect(dc, &part, stripe);
            DeleteObject(stripe);
        }
        const std::string word = Word(k);
        const std::u16string text(word.begin(), word.end());
        TextOutW(dc, box.left + 25, box.top + 80, text.c_str(), int(text.size()));
        kCells[k].draw(dc, POINT{box.left + kInset, box.top + kInset}, sources);
    }
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    FreeSources(sources);
}

int PrintPageRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-raster-operations") return -1;
    return PrintOneProbePage(u"Raster operations", DrawPage);
}

const bool g_printPageRoles = RegisterRolePlayer(PrintPageRole);

// An image as rows of red, green, blue.
struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};



// The page on a memory DC of the paper's size, its printable area at `offset`.
Rgb DrawnOnMemory(int width, int height, POINT offset) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* memory = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, width, height, WHITENESS);
    SetViewportOrgEx(dc, offset.x, offset.y, nullptr);
    DrawPage(dc);
    GdiFlush();
    Rgb out{width, height, std::vector<unsigned char>(size_t(width) * height * 3)};
    const int stride = (width * 3 + 3) / 4 * 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const BYTE* p = static_cast<BYTE*>(memory) + size_t(y) * stride + size_t(x) * 3;
            unsigned char* q = &out.rgb[(size_t(y) * width + x) * 3];
            q[0] = p[2], q[1] = p[1], q[2] = p[0];
        }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return out;
}

// The share of a box's pixels of `b` whose colours differ by more than 96 in a channel from
// the pixel of `a` there, or from every pixel of `a` up to `slack` pixels away (a PDF reader
// smooths a picture it places between pixels).
double Differs(const Rgb& a, const Rgb& b, const RECT& box, int slack) {
    long differ = 0, all = 0;
    auto near = [](const unsigned char* p, const unsigned char* q) {
        return std::abs(p[0] - q[0]) <= 96 && std::abs(p[1] - q[1]) <= 96 && std::abs(p[2] - q[2]) <= 96;
    };
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x, ++all) {
            bool matched = false;
            for (int dy = -slack; dy <= slack && !matched; ++dy)
                for (int dx = -slack; dx <= slack && !matched; ++dx) matched = near(a.At(x + dx, y + dy), b.At(x, y));
            differ += !matched;
        }
    return all ? double(differ) / double(all) : 1.0;
}

// Every cell in a row: memory DC, PDF, preview.
void WriteCells(const std::string& path, const std::vector<const Rgb*>& images, const std::vector<RECT>& boxes) {
    const int gap = 10, width = int(images.size()) * (kCell + gap), height = int(boxes.size()) * (kCell + gap);
    std::vector<unsigned char> out(size_t(width) * height * 3, 128);
    for (size_t row = 0; row < boxes.size(); ++row)
        for (size_t column = 0; column < images.size(); ++column)
            for (int y = 0; y < kCell; ++y)
                for (int x = 0; x < kCell; ++x) {
                    const unsigned char* p = images[column]->At(boxes[row].left + x, boxes[row].top + y);
                    unsigned char* q = &out[((row * (kCell + gap) + y) * size_t(width) + column * (kCell + gap) + x) * 3];
                    std::memcpy(q, p, 3);
                }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = unsigned(width);
    image.height = unsigned(height);
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, path.c_str(), 0, out.data(), 0, nullptr);
}

class RasterOperations : public MachineTest {
protected:
    void SetUp() override { ASSERT_EQ(AddProbePrinter(machine), ""); }
};

TEST_F(RasterOperations, ThePdfAndThePreviewShowWhatTheMemoryDcDrew) {
    std::u16string file;
    ASSERT_TRUE(PrintInCopy(machine, "print-raster-operations", file));
    bool clean = false;
    std::vector<BYTE> toc;
    for (const Record& r : Walk(ReadWindowsFile(file), &clean))
        if (r.opcode == VTOP_TOC) toc = r.payload;
    ASSERT_TRUE(clean);
    ASSERT_GE(toc.size(), 52u + 28u);
    auto i16 = [&toc](size_t at) { return int(SHORT(U16(&toc[at]))); };
    const int dpi = U16(&toc[30]), width = i16(52 + 8), height = i16(52 + 10);
    const POINT offset{i16(52 + 12), i16(52 + 14)};
    ASSERT_GT(dpi, 0);

    std::string spool;
    ASSERT_TRUE(ToNativePath(file, spool));
    const std::string pdf = machine.Root() + "/raster.pdf", prefix = machine.Root() + "/raster";
    int status = -1;
    std::string out = Shell(std::string(ORV_VT2PDF) + " -o '" + pdf + "' '" + spool + "'", &status);
    ASSERT_EQ(status, 0) << out;
    out = Shell("pdftoppm -r " + std::to_string(dpi) + " -f 1 -l 1 '" + pdf + "' '" + prefix + "'", &status);
    ASSERT_EQ(status, 0) << out;
    Rgb fromPdf, preview;
    ASSERT_TRUE(ReadPpm(prefix + "-1.ppm", fromPdf));
    out = Shell(std::string(ORV_VTRENDER) + " --as-preview --page 1 --dpi " + std::to_string(dpi) + " '" + spool +
                    "' '" + prefix + "-preview.png'",
                &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(ReadPng(prefix + "-preview.png", preview));
    const Rgb drawn = DrawnOnMemory(width, height, offset);
    for (const Rgb* image : {&fromPdf, &preview}) {
        ASSERT_EQ(image->width, width);
        ASSERT_EQ(image->height, height);
    }

    std::vector<RECT> boxes;
    for (size_t k = 0; k < std::size(kCells); ++k) {
        const RECT cell = CellBox(k);
        boxes.push_back({cell.left + offset.x, cell.top + offset.y, cell.right + offset.x, cell.bottom + offset.y});
    }
    CreateDirectoryA(ORV_SCREENSHOT_DIR, nullptr);
    WriteCells(std::string(ORV_SCREENSHOT_DIR) + "/raster-operations.png", {&drawn, &fromPdf, &preview}, boxes);

    // The words beneath the pictures are the PDF's text still.
    const std::string text = Shell("pdftotext -f 1 -l 1 '" + pdf + "' -", &status);
    ASSERT_EQ(status, 0) << text;
    for (size_t k = 0; k < std::size(kCells); ++k) {
        SCOPED_TRACE(kCells[k].name);
        EXPECT_NE(text.find(Word(k)), std::string::npos) << text;
        // The PDF reader smooths the stripes' edges and the words its own way: a few per cent.
        const double inPdf = Differs(drawn, fromPdf, boxes[k], 1), inPreview = Differs(drawn, preview, boxes[k], 0);
        std::printf("%-66s PDF %5.2f %%, preview %5.2f %% of the cell differ\n", kCells[k].name, inPdf * 100,
                    inPreview * 100);
        EXPECT_LT(inPdf, 0.05) << "in the PDF";
        EXPECT_LT(inPreview, kCells[k].exact ? 0.002 : 0.05) << "in the preview";
    }
}

}  // namespace rasterops
