// Line art as label, chart and spreadsheet programs print it, printed by a copy of this program
// through the spooler's printer and drawn with the same calls on a memory DC here: barcodes
// rendered into 24-bit pictures at the printer's resolution and copied 1:1, a barcode and QR
// codes of one FillRect a module, a chart pasted as a picture of a few colours beside photographs, and a
// spreadsheet's grid of hairlines at 600 dpi. A barcode reader (zbarimg) reads each barcode in
// every reader's picture of the PDF (poppler, MuPDF and Ghostscript) and in the preview's, at
// the job's resolution and at half of it, the QR codes at a receipt printer's 203 dpi; the
// pictures of each case are written side by side into the machine root as
// lineart-<case>.png and grid-<case>-<dpi>.png.
#include <gtest/gtest.h>
#include <win/file.h>
#include <win/gdidraw.h>
#include <win/spool.h>
#include <win/msgbox.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "PrintedPage.h"
#include "XdmRegistry.h"

namespace orv::test::lineart {
namespace {

// ---- barcodes: a bar is true, left to right, one entry a module ----

using Modules = std::vector<bool>;

void Append(Modules& modules, const std::string& pattern) {
    for (char c : pattern) modules.push_back(c == '1');
}

// EAN-13: the left half's digits in codes of odd (L) or even (G) parity, the pattern of
// parities naming the first digit; the right half's codes (R) are L's inverse, G is R
// reversed.
const char* const kEanL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                               "0110001", "0101111", "0111011", "0110111", "0001011"};
const char* const kEanParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                    "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

// Twelve digits and their check digit.
std::string WithCheckDigit(const std::string& twelve) {
    int sum = 0;
    for (size_t k = 0; k < 12; ++k) sum += (twelve[k] - '0') * (k % 2 ? 3 : 1);
    return twelve + char('0' + (10 - sum % 10) % 10);
}

// The modules of thirteen digits.
Modules Ean13(const std::string& number) {
    auto r = [](int digit) {
        std::string code = kEanL[digit];
        for (char& c : code) c = c == '1' ? '0' : '1';
        return code;
    };
    Modules modules;
    Append(modules, "101");
    for (size_t k = 1; k <= 6; ++k) {
        const int digit = number[k] - '0';
        std::string code = kEanL[digit];
        if (kEanParity[number[0] - '0'][k - 1] == 'G') {
            code = r(digit);
            std::reverse(code.begin(), code.end());
        }
        Append(modules, code);
    }
    Append(modules, "01010");
    for (size_t k = 7; k <= 12; ++k) Append(modules, r(number[k] - '0'));
    Append(modules, "101");
    return modules;
}

// Code 128: each symbol's bar and space widths in modules, bar first; 103-105 start sets A,
// B and C, 106 the stop.
const char* const kCode128[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

// Text of set B (printable ASCII) with its check symbol.
Modules Code128(const std::string& text) {
    std::vector<int> symbols{104};
    for (char c : text) symbols.push_back(c - 32);
    int check = 104;
    for (size_t k = 1; k < symbols.size(); ++k) check += int(k) * symbols[k];
    symbols.push_back(check % 103);
    symbols.push_back(106);
    Modules modules;
    for (int s : symbols) {
        bool bar = true;
        for (const char* w = kCode128[s]; *w; ++w, bar = !bar) modules.insert(modules.end(), size_t(*w - '0'), bar);
    }
    return modules;
}

// A QR code's modules as qrencode makes them (level M, no quiet zone): rows of '1' for a
// dark module and '0'; none where qrencode is missing.
std::vector<std::string> QrModules(const std::string& text) {
    int status = -1;
    std::istringstream lines(Shell("qrencode -m 0 -l M -t ASCII '" + text + "' 2>/dev/null", &status));
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        std::string row;
        for (size_t k = 0; k + 1 < line.size() + 1; k += 2) row += line[k] == '#' ? '1' : '0';
        if (!row.empty()) rows.push_back(row);
    }
    return status == 0 ? rows : std::vector<std::string>{};
}

// A barcode as a label program makes it: a 24-bit picture of black bars on white at the
// device's resolution, `quiet` modules of white either side.
struct BarcodePicture {
    int width, height;
    std::vector<BYTE> bits;  // bottom-up rows, blue first
    BITMAPINFO info{};
};
BarcodePicture Render(const Modules& modules, int module, int quiet, int height) {
    BarcodePicture p{int(modules.size() + 2 * size_t(quiet)) * module, height, {}, {}};
    const int stride = (p.width * 3 + 3) / 4 * 4;
    p.bits.assign(size_t(stride) * height, 0xFF);
    for (int y = 0; y < height; ++y)
        for (size_t m = 0; m < modules.size(); ++m)
            if (modules[m])
                std::fill_n(&p.bits[size_t(y) * stride + (size_t(quiet) + m) * module * 3], module * 3, BYTE(0));
    p.info.bmiHeader = {sizeof(BITMAPINFOHEADER), p.width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    return p;
}

// ---- the barcode page (device units of the printable area, 300 dpi) ----

constexpr int kModule = 4, kQuiet = 11, kCodeQuiet = 10;
const std::string kEan = WithCheckDigit("400638133393"), kCodeText = "Orbisk-86";
constexpr POINT kEanPicture{150, 150}, kCodePicture{150, 600};
// Barcodes of rectangles one device unit apart: at half the resolution the edges of one lie
// between pixels, whatever the printable area's offset.
constexpr POINT kEanRects[2] = {{150, 1000}, {151, 1350}};
constexpr int kEanHeight = 348, kCodeHeight = 255, kRectsHeight = 300;
// QR codes of one FillRect a dark module, as label programs draw them (the receipt's are
// below); the second one device unit off the first's grid.
const std::string kQrText = "https://orbisk.example/r/20261218-0042";
constexpr int kQrModule = 6, kQrQuiet = 4;
constexpr POINT kQrAt[2] = {{1000, 1250}, {1331, 1251}};

// A chart pasted as a picture: bars of three colours, a grey grid of one-pixel lines and a
// black axis on white.
constexpr RECT kChart{150, 1700, 790, 2100};
constexpr COLORREF kSeries[3] = {RGB(220, 60, 40), RGB(40, 110, 200), RGB(250, 190, 20)};
constexpr COLORREF kChartGrid = RGB(190, 190, 190);

COLORREF ChartPixel(int x, int y) {  // y from the top
    const int width = kChart.right - kChart.left, height = kChart.bottom - kChart.top;
    if (x == 40 || y == height - 40) return 0;
    const int slot = (x - 60) / 60, at = (x - 60) % 60;
    if (x >= 60 && slot < 9 && at < 40) {
        const int top = 60 + (slot * 97) % 230;
        if (y >= top && y < height - 40) return kSeries[slot % 3];
    }
    if (x > 40 && y < height - 40 && y % 40 == 0 && x < width - 20) return kChartGrid;
    return RGB(255, 255, 255);
}

// Photographs: smooth light and shade with grain, far more than 256 colours.
constexpr RECT kPhotos[2] = {{1000, 150, 1600, 600}, {1000, 700, 1600, 1150}};

void CopyPicture(HDC dc, const RECT& box, COLORREF (*pixel)(int, int, int), int which) {
    const int width = box.right - box.left, height = box.bottom - box.top, stride = (width * 3 + 3) / 4 * 4;
    std::vector<BYTE> bits(size_t(stride) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF c = pixel(x, y, which);
            BYTE* p = &bits[size_t(height - 1 - y) * stride + size_t(x) * 3];
            p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
        }
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    StretchDIBits(dc, box.left, box.top, width, height, 0, 0, width, height, bits.data(), &info, DIB_RGB_COLORS,
                  SRCCOPY);
}

COLORREF PhotoPixel(int x, int y, int which) {
    const unsigned grain = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 28;
    const double light = 0.5 + 0.5 * std::sin(x / (37.0 + 11 * which)) * std::cos(y / 53.0);
    return RGB(BYTE(40 + light * 180 + grain), BYTE(80 + light * 120 + grain), BYTE(200 - light * 150 + grain));
}

// A QR code of one FillRect a dark module, its quiet zone's corner at `at`.
void DrawQr(HDC dc, POINT at, int size) {
    static const std::vector<std::string> qr = QrModules(kQrText);
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    for (size_t row = 0; row < qr.size(); ++row)
        for (size_t m = 0; m < qr[row].size(); ++m) {
            if (qr[row][m] != '1') continue;
            const int left = at.x + (kQrQuiet + int(m)) * size, top = at.y + (kQrQuiet + int(row)) * size;
            const RECT module{left, top, left + size, top + size};
            FillRect(dc, &module, black);
        }
    DeleteObject(black);
}

int QrWidth(int size) { return int(QrModules(kQrText).size() + 2 * kQrQuiet) * size; }

void DrawBarcodes(HDC dc) {
    const BarcodePicture ean = Render(Ean13(kEan), kModule, kQuiet, kEanHeight);
    StretchDIBits(dc, kEanPicture.x, kEanPicture.y, ean.width, ean.height, 0, 0, ean.width, ean.height, ean.bits.data(),
                  &ean.info, DIB_RGB_COLORS, SRCCOPY);
    const BarcodePicture code = Render(Code128(kCodeText), kModule, kCodeQuiet, kCodeHeight);
    SetDIBitsToDevice(dc, kCodePicture.x, kCodePicture.y, DWORD(code.width), DWORD(code.height), 0, 0, 0,
                      UINT(code.height), code.bits.data(), &code.info, DIB_RGB_COLORS);

    // One FillRect a dark module, as a label program draws a barcode of rectangles.
    const Modules modules = Ean13(kEan);
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    for (const POINT& at : kEanRects)
        for (size_t m = 0; m < modules.size(); ++m) {
            if (!modules[m]) continue;
            const int left = at.x + (kQuiet + int(m)) * kModule;
            const RECT bar{left, at.y, left + kModule, at.y + kRectsHeight};
            FillRect(dc, &bar, black);
        }
    DeleteObject(black);
    for (const POINT& at : kQrAt) DrawQr(dc, at, kQrModule);

    CopyPicture(dc, kChart, [](int x, int y, int) { return ChartPixel(x, y); }, 0);
    for (int k = 0; k < 2; ++k) CopyPicture(dc, kPhotos[k], PhotoPixel, k);
}

int PrintBarcodesRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-line-art") return -1;
    return PrintOneProbePage(u"Line art", DrawBarcodes);
}

const bool g_barcodeRoles = RegisterRolePlayer(PrintBarcodesRole);

// What zbarimg reads in a box of a picture (its symbols' text, a line each), or why not.
std::string ReadBarcode(const std::string& folder, const std::string& name, const Picture& picture, const RECT& box) {
    const std::string png = folder + "/read-" + name + ".png";
    WriteSideBySide(png, {&picture}, box);
    int status = -1;
    // (zbarimg says on its error output that it finds no message bus.)
    std::string out = Shell("(zbarimg -q --raw '" + png + "' 2>/dev/null)", &status);
    if (status != 0) return "nothing (zbarimg " + std::to_string(status) + ")" + out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The pixels of a box where the paper shows through between two dark ones, in a row or a
// column: the seams a reader leaves where two fills of one colour meet. (A light stretch
// between dark modules is wider than a pixel at any resolution the tests read.)
int Seams(const Picture& p, const RECT& box) {
    auto dark = [&](int x, int y) { return p.Darkest(x, y) < 24; };
    int seams = 0;
    for (int y = box.top + 1; y + 1 < box.bottom; ++y)
        for (int x = box.left + 1; x + 1 < box.right; ++x)
            if (p.Darkest(x, y) > 40 && ((dark(x - 1, y) && dark(x + 1, y)) || (dark(x, y - 1) && dark(x, y + 1))))
                ++seams;
    return seams;
}

// An image of the PDF as pdfimages lists it.
struct ListedImage {
    int width = 0, height = 0, bits = 0;
    std::string encoding;
    int ppi = 0;
};
std::vector<ListedImage> ListImages(const std::string& pdf) {
    int status = -1;
    std::istringstream lines(Shell("pdfimages -list '" + pdf + "'", &status));
    std::vector<ListedImage> images;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        int page = 0, number = 0, components = 0, object = 0, generation = 0;
        std::string type, colour, interpolate;
        ListedImage image;
        if (in >> page >> number >> type >> image.width >> image.height >> colour >> components >> image.bits >>
            image.encoding >> interpolate >> object >> generation >> image.ppi)
            images.push_back(image);
    }
    return images;
}

// How much of a line's colour a picture keeps along it, 0 to 1: at points along the line,
// the darkest pixel within one of where the line lies, against the line's own darkness.
double Kept(const Picture& p, bool horizontal, POINT from, int length, COLORREF colour) {
    const int dark = 255 - GetRValue(colour);
    double kept = 0;
    int points = 0;
    for (int along = length / 10; along < length - length / 10; along += 3, ++points) {
        int darkest = 255;
        for (int d = -1; d <= 1; ++d)
            darkest = std::min(darkest, horizontal ? p.Darkest(from.x + along, from.y + d)
                                                   : p.Darkest(from.x + d, from.y + along));
        kept += std::min(1.0, double(255 - darkest) / dark);
    }
    return points ? kept / points : 0;
}

class LineArt : public PrintedPageTest {};

TEST_F(LineArt, BarcodePicturesAndBarcodesOfRectanglesReadAtTheJobsResolutionAndAtHalfOfIt) {
    ASSERT_FALSE(QrModules(kQrText).empty()) << "qrencode (of the qrencode package) made no QR code";
    ghostscript = true;
    ASSERT_NO_FATAL_FAILURE(PrintPage("print-line-art", DrawBarcodes, "lineart"));
    const int qrWidth = QrWidth(kQrModule);
    const int eanWidth = int(Ean13(kEan).size() + 2 * kQuiet) * kModule;
    const int codeWidth = int(Code128(kCodeText).size() + 2 * kCodeQuiet) * kModule;
    struct Case {
        const char* name;
        RECT box;  // the barcode with its quiet zones
        std::string expected;
        bool scales;  // with the memory DC's mapping (SetDIBitsToDevice copies device pixels 1:1)
        // A QR code: read at a receipt printer's 203 dpi too, where the job's units fall
        // between pixels, rather than at half the job's resolution; and without seams.
        bool qr = false;
    };
    const Case cases[] = {
        {"ean13-picture", {kEanPicture.x, kEanPicture.y, kEanPicture.x + eanWidth, kEanPicture.y + kEanHeight}, kEan,
         true},
        {"code128-picture",
         {kCodePicture.x, kCodePicture.y, kCodePicture.x + codeWidth, kCodePicture.y + kCodeHeight},
         kCodeText, false},
        {"ean13-rectangles",
         {kEanRects[0].x, kEanRects[0].y, kEanRects[0].x + eanWidth, kEanRects[0].y + kRectsHeight}, kEan, true},
        {"ean13-rectangles-shifted",
         {kEanRects[1].x, kEanRects[1].y, kEanRects[1].x + eanWidth, kEanRects[1].y + kRectsHeight}, kEan, true},
        {"qr-rectangles", {kQrAt[0].x, kQrAt[0].y, kQrAt[0].x + qrWidth, kQrAt[0].y + qrWidth}, kQrText, true, true},
        {"qr-rectangles-shifted", {kQrAt[1].x, kQrAt[1].y, kQrAt[1].x + qrWidth, kQrAt[1].y + qrWidth}, kQrText, true,
         true},
    };
    for (const int at : {dpi, dpi / 2, 203}) {
        if (at != dpi) {
            ASSERT_NO_FATAL_FAILURE(TakePictures(at, DrawBarcodes));
        }
        for (const Case& c : cases) {
            if (at != dpi && c.qr != (at == 203)) continue;
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at) + " dpi");
            const RECT box = OnPaper(c.box);
            const std::string tag = std::string(c.name) + "-" + std::to_string(at);
            if (at == dpi || c.scales) {
                ASSERT_EQ(ReadBarcode(machine.Root(), tag + "-memory", memory, box), c.expected) << "the memory DC";
            }
            for (const auto& [name, picture] : Printed()) {
                EXPECT_EQ(ReadBarcode(machine.Root(), tag + "-" + name.substr(name.rfind(' ') + 1), *picture, box),
                          c.expected)
                    << name;
                if (c.qr) {
                    EXPECT_EQ(Seams(*picture, box), 0) << name;
                }
            }
            Show(c.name, c.box);
        }
    }

    // The pictures of two colours are one bit a pixel at their own resolution; the chart keeps
    // its resolution, indexed; the photographs are downsampled as the settings say (96 dpi)
    // into JPEG.
    const std::vector<ListedImage> images = ListImages(pdf);
    auto find = [&](int width, int height) -> const ListedImage* {
        for (const ListedImage& image : images)
            if (image.width == width && image.height == height) return &image;
        return nullptr;
    };
    for (const auto& [what, width, height] : {std::tuple{"the EAN-13 picture", eanWidth, kEanHeight},
                                              std::tuple{"the Code 128 picture", codeWidth, kCodeHeight}}) {
        const ListedImage* image = find(width, height);
        ASSERT_NE(image, nullptr) << what << " is not in the PDF at its size";
        EXPECT_EQ(image->bits, 1) << what;
        EXPECT_EQ(image->encoding, "image") << what;
    }
    const ListedImage* chart = find(kChart.right - kChart.left, kChart.bottom - kChart.top);
    ASSERT_NE(chart, nullptr) << "the chart is not in the PDF at its size";
    EXPECT_LE(chart->bits, 8);
    EXPECT_EQ(chart->encoding, "image");
    int photos = 0;
    for (const ListedImage& image : images) {
        if (image.encoding != "jpeg") continue;
        ++photos;
        EXPECT_NEAR(image.ppi, 96, 1);
    }
    EXPECT_EQ(photos, 2) << "the photographs are not downsampled into JPEG";
    std::printf("the PDF: %lld bytes\n", static_cast<long long>(std::filesystem::file_size(pdf)));

    // The chart's one-pixel lines keep their colours: its axes and the grid's top line.
    ASSERT_NO_FATAL_FAILURE(TakePictures(dpi, DrawBarcodes));
    const int chartWidth = kChart.right - kChart.left, chartHeight = kChart.bottom - kChart.top;
    const struct {
        const char* what;
        bool horizontal;
        POINT from;
        int length;
        COLORREF colour;
    } chartLines[] = {
        {"the upright axis", false, {kChart.left + 40, kChart.top}, chartHeight, 0},
        {"the level axis", true, {kChart.left, kChart.bottom - 40}, chartWidth, 0},
        {"the grid's top line", true, {kChart.left + 41, kChart.top + 40}, chartWidth - 62, kChartGrid},
    };
    for (const auto& line : chartLines) {
        const POINT from = OnPaper(line.from);
        ASSERT_GT(Kept(memory, line.horizontal, from, line.length, line.colour), 0.9) << line.what << " on the memory DC";
        for (const auto& [name, picture] : Printed()) {
            const double kept = Kept(*picture, line.horizontal, from, line.length, line.colour);
            std::printf("%s in %s keeps %.0f %% of its colour\n", line.what, name.c_str(), kept * 100);
            EXPECT_GE(kept, 0.8) << line.what << " in " << name;
        }
    }
    Show("chart", kChart);
}

// ---- the receipt (203 dpi) ----

// QR codes of four dots a module on a receipt printer's page; the second one dot off the
// first's grid.
constexpr int kReceiptModule = 4;
constexpr POINT kReceiptQrAt[2] = {{40, 60}, {241, 61}};

void DrawReceipt(HDC dc) {
    for (const POINT& at : kReceiptQrAt) DrawQr(dc, at, kReceiptModule);
}

int PrintReceiptRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-receipt") return -1;
    DEVMODEW receipt{};
    receipt.dmSize = sizeof receipt;
    receipt.dmFields = DM_PRINTQUALITY | DM_YRESOLUTION;
    receipt.dmPrintQuality = receipt.dmYResolution = 203;
    return PrintOneProbePage(u"Receipt", DrawReceipt, &receipt);
}

const bool g_receiptRoles = RegisterRolePlayer(PrintReceiptRole);

TEST_F(LineArt, QrCodesOfRectanglesOnAReceiptReadAtItsResolution) {
    ASSERT_FALSE(QrModules(kQrText).empty()) << "qrencode (of the qrencode package) made no QR code";
    ghostscript = true;
    ASSERT_NO_FATAL_FAILURE(PrintPage("print-receipt", DrawReceipt, "receipt"));
    ASSERT_EQ(dpi, 203);
    const int width = QrWidth(kReceiptModule);
    for (const POINT& at : kReceiptQrAt) {
        const std::string name = at.x == kReceiptQrAt[0].x ? "qr" : "qr-shifted";
        SCOPED_TRACE(name);
        const RECT code{at.x, at.y, at.x + width, at.y + width};
        ASSERT_EQ(ReadBarcode(machine.Root(), name + "-memory", memory, OnPaper(code)), kQrText) << "the memory DC";
        for (const auto& [reader, picture] : Printed())
            EXPECT_EQ(ReadBarcode(machine.Root(), name + "-" + reader.substr(reader.rfind(' ') + 1), *picture,
                                  OnPaper(code)),
                      kQrText)
                << reader;
        for (const auto& [reader, picture] : Printed()) EXPECT_EQ(Seams(*picture, OnPaper(code)), 0) << reader;
        Show(name, code);
    }
}

// ---- the spreadsheet page (600 dpi) ----

// A grid of cosmetic pens, black of width 0 and grey of width 1, and the sheet's border on
// the printable area's edges. The sheet's size: the printer DC's, or the job's when the
// memory DC draws it.
constexpr int kGridLeft = 300, kGridTop = 600, kGridRight = 3300, kGridBottom = 2400, kRowStep = 60,
              kColumnStep = 300;
constexpr COLORREF kGreyLine = RGB(160, 160, 160);
POINT g_sheet{};

void DrawGrid(HDC dc) {
    const POINT sheet = g_sheet.x ? g_sheet : POINT{GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    for (const auto& [width, colour] : {std::pair{0, RGB(0, 0, 0)}, std::pair{1, kGreyLine}}) {
        HPEN pen = CreatePen(PS_SOLID, width, colour);
        HGDIOBJ old = SelectObject(dc, pen);
        for (int y = kGridTop + width * kRowStep / 2; y <= kGridBottom; y += kRowStep) {
            MoveToEx(dc, kGridLeft, y, nullptr);
            LineTo(dc, kGridRight, y);
        }
        for (int x = kGridLeft + width * kColumnStep / 2; x <= kGridRight; x += kColumnStep) {
            MoveToEx(dc, x, kGridTop, nullptr);
            LineTo(dc, x, kGridBottom);
        }
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 0, 0, sheet.x, sheet.y);
    SelectObject(dc, oldBrush);
}

int PrintGridRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-grid-600") return -1;
    // 600 dpi stored as the printer's settings, and the settings the printer answers then
    // given to the DC, as a program takes them from its print dialog.
    XDM stored;
    InitXdmDefaults(u"Orbisk Probe", &stored);
    stored.dm.dmFields = 0;
    stored.xp.FieldMask = XDMF_RESOLUTION;
    stored.xp.Resolution = 600;
    SaveUserXdm(u"Orbisk Probe", &stored);
    std::u16string name = u"Orbisk Probe";
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return 2;
    const LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
    std::vector<BYTE> settings(size_t(std::max<LONG>(size, sizeof(DEVMODEW))));
    auto* devMode = reinterpret_cast<DEVMODEW*>(settings.data());
    const bool answered =
        size > 0 && DocumentPropertiesW(nullptr, printer, name.data(), devMode, nullptr, DM_OUT_BUFFER) == IDOK;
    ClosePrinter(printer);
    return answered ? PrintOneProbePage(u"Grid", DrawGrid, devMode) : 2;
}

const bool g_gridRoles = RegisterRolePlayer(PrintGridRole);

TEST_F(LineArt, HairlinesAt600DpiKeepTheirColourAtScreenResolutions) {
    ASSERT_NO_FATAL_FAILURE(Print("print-grid-600", "grid"));
    ASSERT_EQ(dpi, 600) << "the printer's stored resolution was not taken";
    g_sheet = printable;
    struct Line {
        bool horizontal;
        POINT from;  // in the job's units
        int length;
        COLORREF colour;
        std::string what;
    };
    std::vector<Line> lines;
    for (int width = 0; width <= 1; ++width) {
        const COLORREF colour = width ? kGreyLine : RGB(0, 0, 0);
        const std::string pen = width ? "grey pen of width 1" : "black pen of width 0";
        for (int y = kGridTop + width * kRowStep / 2; y <= kGridBottom; y += kRowStep)
            lines.push_back({true, {kGridLeft, y}, kGridRight - kGridLeft, colour, pen + ", row " + std::to_string(y)});
        for (int x = kGridLeft + width * kColumnStep / 2; x <= kGridRight; x += kColumnStep)
            lines.push_back({false, {x, kGridTop}, kGridBottom - kGridTop, colour, pen + ", column " + std::to_string(x)});
    }
    // The sheet's border, its right and bottom sides on the printable area's last column and row.
    lines.push_back({false, {0, 0}, printable.y, 0, "the border's left side"});
    lines.push_back({false, {printable.x - 1, 0}, printable.y, 0, "the border's right side"});
    lines.push_back({true, {0, printable.y - 1}, printable.x, 0, "the border's bottom side"});
    for (const int at : {72, 150}) {
        ASSERT_NO_FATAL_FAILURE(TakePictures(at, DrawGrid));
        Show("corner", {kGridLeft - 60, kGridTop - 60, kGridLeft + 700, kGridTop + 400});
        Show("right-border", {printable.x - 300, printable.y / 2 - 100, printable.x, printable.y / 2 + 100});
        for (const Line& line : lines) {
            SCOPED_TRACE(line.what + " at " + std::to_string(at) + " dpi");
            const POINT from = OnPaper(line.from);
            const int length = Shown(line.length);
            ASSERT_GT(Kept(memory, line.horizontal, from, length, line.colour), 0.9) << "the memory DC";
            for (const auto& [name, picture] : Printed()) {
                // MuPDF (1.21) draws any line thinner than about a fifth of its pixel, of width
                // 0 too, at 13 to 30 % of its colour, where the others draw one pixel: there
                // the line is only to be seen.
                const double least = name == "the PDF in mutool" ? 0.1 : 0.4;
                const double kept = Kept(*picture, line.horizontal, from, length, line.colour);
                EXPECT_GE(kept, least) << name << " keeps " << kept * 100 << " % of the line's colour";
            }
        }
    }
}

}  // namespace
}  // namespace orv::test::lineart
