// One page of what programs draw (text turned to six angles, figures that mix lines and
// curves, text in an opaque box, pens of every style, a black and white one-bit picture of
// thin lines, and calls programs make every day: a box filled by ExtTextOut without text,
// pictures with channel masks and run-length codes, a stretched SRCPAINT, mixes that are a
// colour, turned text on an opaque background, characters no installed face has) printed by a copy of this program through
// the spooler's printer, and the same calls drawn on a memory DC here. The job file is read by hand:
// glyph origins, path entries and pen states against the memory DC's own layout; then
// the PDF (vt2pdf, pdftoppm) and the renderer's image (vtrender) against its pixels. And
// printdemo's sample page: its heading's word spaces in the PDF and in the renderer's image
// at the page display's zooms.
#include <gtest/gtest.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PageImageFiles.h"
#include "ProbePrinter.h"
#include "VtFormat.h"

using namespace orv;
using namespace orv::test;

namespace {

constexpr int kAngles[] = {0, 30, 45, 90, 180, 270};

struct TurnedLine {
    int angle;
    POINT origin;
};
// Where each angle's line starts, in device units of the printable area (300 dpi).
constexpr TurnedLine kTurned[] = {{0, {150, 150}},   {30, {150, 900}},   {45, {900, 900}},
                                  {90, {150, 2000}}, {180, {2250, 250}}, {270, {2250, 600}}};

std::u16string TurnedText(int angle) {
    std::string text = "Turned by " + std::to_string(angle) + " degrees";
    return std::u16string(text.begin(), text.end());
}

HFONT TurnedFont(int angle) {
    return CreateFontW(-60, 0, angle * 10, angle * 10, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
}

// The figures, each one drawing call, or one path painted whole, in the order they print.
struct Figure {
    const char* name;
    void (*shape)(HDC);
    bool path;  // the shape is a path's content, stroked and filled
};
const Figure kFigures[] = {
    {"lines and a curve in one figure",
     [](HDC dc) {
         MoveToEx(dc, 700, 1300, nullptr);
         LineTo(dc, 1100, 1300);
         const POINT curve[3] = {{1300, 1300}, {1300, 1700}, {1100, 1700}};
         PolyBezierTo(dc, curve, 3);
         LineTo(dc, 700, 1700);
         CloseFigure(dc);
     },
     true},
    {"pie", [](HDC dc) { Pie(dc, 1400, 1300, 1900, 1800, 1900, 1550, 1650, 1300); }, false},
    {"rounded rectangle", [](HDC dc) { RoundRect(dc, 400, 1900, 900, 2300, 120, 120); }, false},
    {"curve",
     [](HDC dc) {
         const POINT curve[4] = {{1000, 1900}, {1200, 1700}, {1400, 2300}, {1600, 1900}};
         PolyBezier(dc, curve, 4);
     },
     false},
    {"collinear polyline",
     [](HDC dc) {
         const POINT line[4] = {{1700, 1900}, {1800, 1900}, {1900, 1900}, {1900, 2000}};
         Polyline(dc, line, 4);
     },
     false},
};

void DrawFigure(HDC dc, const Figure& figure) {
    if (!figure.path) return figure.shape(dc);
    BeginPath(dc);
    figure.shape(dc);
    EndPath(dc);
    StrokeAndFillPath(dc);
}

// The pens, each drawing one line; expected: the recorded style mask and pen width.
struct PenCase {
    const char* name;
    HPEN (*make)();
    bool loEnglish;
    BYTE mask;
    WORD width;
};
const PenCase kPens[] = {
    {"cosmetic dash", [] { return CreatePen(PS_DASH, 1, RGB(0, 0, 0)); }, false, 0x03, 1},
    {"cosmetic dot", [] { return CreatePen(PS_DOT, 1, RGB(0, 0, 0)); }, false, 0x55, 1},
    {"cosmetic dash-dot", [] { return CreatePen(PS_DASHDOT, 1, RGB(0, 0, 0)); }, false, 0x1B, 1},
    {"cosmetic dash-dot-dot", [] { return CreatePen(PS_DASHDOTDOT, 0, RGB(0, 0, 0)); }, false, 0x15, 1},
    // One logical unit that the mapping makes three pixels wide keeps its dashes.
    {"dash of width 1 in hundredths of an inch", [] { return CreatePen(PS_DASH, 1, RGB(0, 0, 0)); }, true, 0x03, 3},
    {"dash of width 2 in hundredths of an inch", [] { return CreatePen(PS_DASH, 2, RGB(0, 0, 0)); }, true, 0x00, 6},
    {"geometric dash",
     [] {
         LOGBRUSH brush{BS_SOLID, RGB(0, 0, 160), 0};
         return ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 12, &brush, 0, nullptr);
     },
     false, 0x03, 12},
    // A period of eight pixels or less is the byte itself; a longer one is scaled into it
    // (12, 4, 2, 4 of 22: 4, 1, 1, 1 and the first dash again).
    {"cosmetic user style that fits the byte",
     [] {
         LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
         const DWORD style[2] = {3, 1};
         return ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &brush, 2, style);
     },
     false, 0x11, 1},
    {"cosmetic user style longer than the byte",
     [] {
         LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
         const DWORD style[4] = {12, 4, 2, 4};
         return ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &brush, 4, style);
     },
     false, 0x0A, 1},
};

// The whole page; the same calls on the printer and on the memory DC.
// A one-bit picture, black and white in its colour table, of one-pixel lines 20 pixels
// apart, drawn 1:1 (a scanned form, say); the DC's background colour is not white then.
constexpr RECT kThinLines{1950, 1400, 2250, 1700};
constexpr int kThinLineCount = 15;
void DrawThinLines(HDC dc) {
    constexpr int kSize = 300, kStride = 40;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } info{{sizeof(BITMAPINFOHEADER), kSize, kSize, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    std::vector<BYTE> bits(size_t(kStride) * kSize, 0xFF);
    for (int y = 0; y < kSize; ++y)
        for (int x = 10; x < kSize; x += 20) bits[size_t(y) * kStride + x / 8] &= BYTE(~(0x80 >> (x % 8)));
    StretchDIBits(dc, kThinLines.left, kThinLines.top, kSize, kSize, 0, 0, kSize, kSize, bits.data(),
                  reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
}

// Calls programs make every day, each in a box of its own below the pens.
constexpr RECT kSolidBox{150, 3010, 350, 3110};     // ExtTextOut(ETO_OPAQUE) without text
constexpr RECT kMaskedBox{400, 3010, 600, 3110};    // 32 bits, red in the low byte
constexpr RECT kRle8Box{650, 3010, 810, 3090};      // run-length pictures, ten times their size
constexpr RECT kRle4Box{850, 3010, 1010, 3090};
constexpr RECT kStretchedBox{1050, 3010, 1250, 3110};  // SRCPAINT stretched over blue
constexpr RECT kMixBoxes[3] = {{1320, 3030, 1420, 3090}, {1450, 3030, 1550, 3090}, {1580, 3030, 1680, 3090}};
constexpr int kMixes[3] = {R2_BLACK, R2_WHITE, R2_NOTCOPYPEN};
constexpr COLORREF kMixColour = RGB(0, 160, 255);
constexpr RECT kMixBackground{1300, 3010, 1700, 3110};
constexpr POINT kTurnedOpaque{1760, 3170};  // Arial 24 pt turned by 20 degrees, on yellow
constexpr COLORREF kSolidColour = RGB(0, 150, 80), kTurnedBack = RGB(255, 230, 0);
// Characters no installed face has, among ones Arial has.
constexpr POINT kScripts{150, 3220};
// Text the PDF must not embolden nor leave upright where the memory DC does not: Arial's
// CJK characters from the face that supplies them (a medium one), and a face without bold
// and italic asked for both.
struct StyledWord {
    const char* what;
    const char16_t* face;
    const char16_t* text;
    int weight;
    bool italic;
    RECT box;  // around the word, its baseline 60 above the bottom
};
const StyledWord kStyledWords[] = {
    {"CJK characters of Arial", u"Arial", u"\u6F22\u5B57\u6587\u5B57", FW_NORMAL, false, {150, 3260, 520, 3380}},
    {"IPAMincho asked bold italic", u"IPAMincho", u"Mincho", FW_BOLD, true, {600, 3260, 1000, 3380}},
};
const std::u16string kScriptsText = u"Thai \u0E44\u0E17\u0E22 Devanagari \u0939\u093F\u0928\u094D\u0926\u0940";

// The colours of the run-length pictures: white, red, green, blue.
struct RunLengthInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[16];
};
RunLengthInfo RunLengthHeader(bool four, DWORD codes) {
    RunLengthInfo info{{sizeof(BITMAPINFOHEADER), 16, 8, 1, WORD(four ? 4 : 8), DWORD(four ? BI_RLE4 : BI_RLE8), codes,
                        0, 0, 4, 0},
                       {{255, 255, 255, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}}};
    return info;
}
// Rows from the bottom: red then green halves; blue over the whole row, its run cut at the
// row's end; two rows skipped by a move; an absolute run of red, green, blue, blue; the
// end of the picture with rows left white.
const std::vector<BYTE> kRle8Codes = {8, 1, 8, 2, 0, 0, 40, 3, 0, 0, 0, 2, 0, 2, 0, 4, 1, 2, 3, 3, 0, 1};
const std::vector<BYTE> kRle4Codes = {8, 0x11, 8, 0x22, 0, 0, 40, 0x33, 0, 0, 0, 2, 0, 2, 0, 4, 0x12, 0x33, 0, 1};
// The pixel (from the top left) of the picture each box shows, and its colour.
struct Probe {
    int x, y;
    COLORREF colour;
};
constexpr Probe kRunLengthProbes[] = {{2, 7, RGB(255, 0, 0)}, {12, 7, RGB(0, 255, 0)}, {15, 6, RGB(0, 0, 255)},
                                      {0, 3, RGB(255, 0, 0)},  {1, 3, RGB(0, 255, 0)},  {3, 3, RGB(0, 0, 255)},
                                      {8, 3, RGB(255, 255, 255)}, {5, 0, RGB(255, 255, 255)}};

void DrawCommonCalls(HDC dc) {
    // CDC::FillSolidRect's call.
    SetBkColor(dc, kSolidColour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &kSolidBox, nullptr, 0, nullptr);

    // Red in the left half, blue in the right, through masks of their own.
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } masked{{sizeof(BITMAPINFOHEADER), 20, 20, 1, 32, BI_BITFIELDS, 0, 0, 0, 0, 0}, {0xFF, 0xFF00, 0xFF0000}};
    std::vector<DWORD> pixels(20 * 20);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 20 < 10 ? 0x0000FFu : 0xFF0000u;
    StretchDIBits(dc, kMaskedBox.left, kMaskedBox.top, 200, 100, 0, 0, 20, 20, pixels.data(),
                  reinterpret_cast<BITMAPINFO*>(&masked), DIB_RGB_COLORS, SRCCOPY);

    RunLengthInfo rle8 = RunLengthHeader(false, DWORD(kRle8Codes.size()));
    StretchDIBits(dc, kRle8Box.left, kRle8Box.top, 160, 80, 0, 0, 16, 8, kRle8Codes.data(),
                  reinterpret_cast<BITMAPINFO*>(&rle8), DIB_RGB_COLORS, SRCCOPY);
    RunLengthInfo rle4 = RunLengthHeader(true, DWORD(kRle4Codes.size()));
    StretchDIBits(dc, kRle4Box.left, kRle4Box.top, 160, 80, 0, 0, 16, 8, kRle4Codes.data(),
                  reinterpret_cast<BITMAPINFO*>(&rle4), DIB_RGB_COLORS, SRCCOPY);

    // Black and magenta squares ORed over blue: blue and magenta (what the PDF shows too,
    // where black is transparent).
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &kStretchedBox, blue);
    DeleteObject(blue);
    HDC source = CreateCompatibleDC(dc);
    BITMAPINFO squares{{sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, {}};
    void* bits = nullptr;
    HBITMAP tile = CreateDIBSection(source, &squares, DIB_RGB_COLORS, &bits, nullptr, 0);
    const BYTE rows[2][8] = {{0, 0, 0, 255, 0, 255, 0, 0}, {255, 0, 255, 0, 0, 0, 0, 0}};  // bottom-up, blue first
    std::memcpy(bits, rows, sizeof rows);
    HGDIOBJ oldTile = SelectObject(source, tile);
    StretchBlt(dc, kStretchedBox.left, kStretchedBox.top, 200, 100, source, 0, 0, 2, 2, SRCPAINT);
    SelectObject(source, oldTile);
    DeleteObject(tile);
    DeleteDC(source);

    // Mixes that are a colour of their own, over grey.
    HBRUSH grey = CreateSolidBrush(RGB(160, 160, 160));
    FillRect(dc, &kMixBackground, grey);
    DeleteObject(grey);
    HPEN pen = CreatePen(PS_SOLID, 5, kMixColour);
    HBRUSH brush = CreateSolidBrush(kMixColour);
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
    for (int i = 0; i < 3; ++i) {
        const int old = SetROP2(dc, kMixes[i]);
        Rectangle(dc, kMixBoxes[i].left, kMixBoxes[i].top, kMixBoxes[i].right, kMixBoxes[i].bottom);
        SetROP2(dc, old);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);

    // Turned text on an opaque background.
    HFONT turned = CreateFontW(-100, 0, 200, 200, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    HGDIOBJ oldFont = SelectObject(dc, turned);
    const int mode = SetBkMode(dc, OPAQUE);
    SetBkColor(dc, kTurnedBack);
    TextOutW(dc, kTurnedOpaque.x, kTurnedOpaque.y, u"Opaque", 6);
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
    DeleteObject(turned);

    HFONT arial = CreateFontW(-50, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    oldFont = SelectObject(dc, arial);
    TextOutW(dc, kScripts.x, kScripts.y, kScriptsText.c_str(), int(kScriptsText.size()));
    SelectObject(dc, oldFont);
    DeleteObject(arial);

    for (const StyledWord& word : kStyledWords) {
        HFONT styled = CreateFontW(-80, 0, 0, 0, word.weight, word.italic, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, word.face);
        oldFont = SelectObject(dc, styled);
        const std::u16string text = word.text;
        TextOutW(dc, word.box.left + 10, word.box.bottom - 60, text.c_str(), int(text.size()));
        SelectObject(dc, oldFont);
        DeleteObject(styled);
    }
}

void DrawPage(HDC dc) {
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    for (const TurnedLine& line : kTurned) {
        HFONT font = TurnedFont(line.angle);
        HGDIOBJ old = SelectObject(dc, font);
        std::u16string text = TurnedText(line.angle);
        TextOutW(dc, line.origin.x, line.origin.y, text.c_str(), int(text.size()));
        SelectObject(dc, old);
        DeleteObject(font);
    }
    HPEN outline = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    HBRUSH fill = CreateSolidBrush(RGB(120, 180, 255));
    HGDIOBJ oldPen = SelectObject(dc, outline), oldBrush = SelectObject(dc, fill);
    for (const Figure& figure : kFigures) DrawFigure(dc, figure);
    SelectObject(dc, oldBrush);
    DeleteObject(fill);
    // Text in an opaque box wider and taller than its cell.
    HFONT font = CreateFontW(-50, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkColor(dc, RGB(255, 230, 0));
    const RECT box{150, 2340, 1000, 2430};
    ExtTextOutW(dc, 200, 2400, ETO_OPAQUE, &box, u"In an opaque box", 16, nullptr);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    DrawCommonCalls(dc);
    SetTextAlign(dc, TA_BASELINE);
    int y = 2500;
    for (const PenCase& c : kPens) {
        HPEN pen = c.make();
        SelectObject(dc, pen);
        if (c.loEnglish) {
            // Hundredths of an inch on a 300-dpi page, y growing upwards, as MM_LOENGLISH
            // maps them on the printer; spelled out so that the memory DC, whatever its own
            // resolution, maps them alike.
            int saved = SaveDC(dc);
            SetMapMode(dc, MM_ANISOTROPIC);
            SetWindowExtEx(dc, 100, 100, nullptr);
            SetViewportExtEx(dc, 300, -300, nullptr);
            MoveToEx(dc, 50, -y / 3, nullptr);
            LineTo(dc, 700, -y / 3);
            RestoreDC(dc, saved);
        } else {
            MoveToEx(dc, 150, y, nullptr);
            LineTo(dc, 2100, y);
        }
        SelectObject(dc, outline);
        DeleteObject(pen);
        y += 60;
    }
    SelectObject(dc, oldPen);
    DeleteObject(outline);
    DrawThinLines(dc);
}

int PrintPageRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-fidelity-page") return -1;
    return PrintOneProbePage(u"Fidelity page", DrawPage);
}

const bool g_printPageRoles = RegisterRolePlayer(PrintPageRole);

// ---- the job file, read by hand ----

SHORT I16(const BYTE* p) { return SHORT(U16(p)); }

// A VtPathEx count: u8, or 254 and a u16.
bool Count(const std::vector<BYTE>& p, size_t& at, DWORD& n) {
    if (at >= p.size()) return false;
    n = p[at++];
    if (n != 254) return true;
    if (at + 2 > p.size()) return false;
    n = U16(&p[at]);
    at += 2;
    return true;
}

// A recorded path as GetPath types its points: move, line or curve, the close flag on the
// figure's last point.
struct TypedPoint {
    BYTE type;
    POINT p;
};
std::vector<TypedPoint> PathPoints(const std::vector<BYTE>& payload) {
    std::vector<TypedPoint> out;
    size_t at = 1;
    DWORD entries = 0;
    if (!Count(payload, at, entries)) return {};
    for (DWORD e = 0; e < entries; ++e) {
        if (at >= payload.size()) return {};
        BYTE flags = payload[at++];
        DWORD n = 0;
        if (!Count(payload, at, n) || at + 4 * size_t(n) > payload.size()) return {};
        for (DWORD i = 0; i < n; ++i, at += 4) {
            BYTE type = (flags & 0x01) && i == 0 ? PT_MOVETO : (flags & 0x10) ? PT_BEZIERTO : PT_LINETO;
            out.push_back({type, {I16(&payload[at]), I16(&payload[at + 2])}});
        }
        if ((flags & 0x08) && !out.empty()) out.back().type |= PT_CLOSEFIGURE;
    }
    return out;
}

// The pen fields of the graphics state as the records of a page set them.
struct PenState {
    BYTE dash = 0;
    WORD width = 0;
};
void ApplyStateDelta(const std::vector<BYTE>& p, PenState& pen) {
    if (p.size() < 2) return;
    const WORD flags = U16(p.data());
    size_t at = 2;
    // Widths of the fields from bit 15 down to bit 1.
    static const std::map<int, int> widths = {{15, 1}, {14, 1}, {13, 4}, {12, 2}, {7, 4}, {6, 1},
                                              {5, 1},  {4, 1},  {3, 4},  {2, 1},  {1, 1}};
    for (int bit = 15; bit >= 1; --bit) {
        if (!(flags & (1 << bit))) continue;
        auto width = widths.find(bit);
        if (width == widths.end() || at + width->second > p.size()) return;
        if (bit == 12) pen.width = U16(&p[at]);
        if (bit == 5) pen.width = p[at];
        if (bit == 4) pen.dash = p[at];
        at += width->second;
    }
}

// ---- images ----

struct Raster {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};



// The page drawn on a memory DC of the paper's size, its printable area at `offset`.
struct MemoryPage {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    BYTE* bits = nullptr;
    int width, height, stride;

    MemoryPage(int w, int h) : width(w), height(h), stride((w * 3 + 3) / 4 * 4) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<BYTE*>(memory);
        old = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    ~MemoryPage() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Draws the test page, moved as the printer's printable area lies on its paper.
    void DrawPageAt(POINT offset) {
        SetViewportOrgEx(dc, offset.x, offset.y, nullptr);
        DrawPage(dc);
        GdiFlush();
    }
    // Red, green, blue of a pixel (the DIB holds blue first).
    void Rgb(int x, int y, int out[3]) const {
        const BYTE* p = bits + size_t(y) * stride + size_t(x) * 3;
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
    }
};

// The share of all pixels, and of the pixels inked in either image, whose colours differ
// by more than `threshold` in a channel.
struct Difference {
    double ofAll = 1, ofInked = 1;
};
Difference Compare(const MemoryPage& drawn, const Raster& other, int threshold = 96) {
    const int w = std::min(drawn.width, other.width), h = std::min(drawn.height, other.height);
    long differ = 0, inked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int a[3];
            drawn.Rgb(x, y, a);
            const unsigned char* b = other.At(x, y);
            inked += (a[0] & a[1] & a[2]) != 255 || (b[0] & b[1] & b[2]) != 255;
            differ += std::abs(a[0] - b[0]) > threshold || std::abs(a[1] - b[1]) > threshold ||
                      std::abs(a[2] - b[2]) > threshold;
        }
    return {double(differ) / (double(w) * h), inked ? double(differ) / double(inked) : 0.0};
}

// The columns of rows [top, bottom) that hold ink (some channel darker than mid-grey), as
// '#' and '.' so that a failure shows the line.
std::string InkedColumns(const Raster& image, int top, int bottom) {
    std::string columns(size_t(image.width), '.');
    for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* p = image.At(x, y);
            if (std::min({p[0], p[1], p[2]}) < 128) columns[size_t(x)] = '#';
        }
    return columns;
}

// The blank runs between the first and the last ink of a line's columns, [begin, end).
std::vector<std::pair<int, int>> Gaps(const std::string& columns) {
    std::vector<std::pair<int, int>> gaps;
    const size_t first = columns.find('#'), last = columns.rfind('#');
    if (first == std::string::npos) return gaps;
    for (size_t x = first; x < last;) {
        if (columns[x] == '#') {
            ++x;
            continue;
        }
        const size_t end = columns.find('#', x);
        gaps.push_back({int(x), int(end)});
        x = end;
    }
    return gaps;
}

class DrawingFidelity : public MachineTest {
protected:
    void SetUp() override { ASSERT_EQ(AddProbePrinter(machine), ""); }

    // Prints the page in a copy of this program; the records of the job file it handed over.
    void Print() {
        ASSERT_TRUE(PrintInCopy(machine, "print-fidelity-page", file));
        bool clean = false;
        records = Walk(ReadWindowsFile(file), &clean);
        ASSERT_TRUE(clean);
        for (const Record& r : records)
            if (r.opcode == VTOP_TOC) toc = r.payload;
        ASSERT_GE(toc.size(), 52u + 28u);
    }

    // The page's printable-area origin on the paper, and the paper's size, from the table of contents.
    struct Paper {
        int dpi, width, height;
        POINT offset;
    };
    Paper PaperOf() const {
        return {U16(&toc[30]), I16(&toc[52 + 8]), I16(&toc[52 + 10]), {I16(&toc[52 + 12]), I16(&toc[52 + 14])}};
    }

    // The job as the PDF shows it (vt2pdf, pdftoppm) and as the renderer draws it, at the
    // job's resolution.
    void Images(Raster& fromPdf, Raster& rendered, const std::string& name) {
        const Paper paper = PaperOf();
        std::string spool;
        ASSERT_TRUE(ToNativePath(file, spool));
        const std::string pdf = machine.Root() + "/" + name + ".pdf", prefix = machine.Root() + "/" + name;
        int status = -1;
        std::string out = Shell(std::string(ORV_VT2PDF) + " -o '" + pdf + "' '" + spool + "'", &status);
        ASSERT_EQ(status, 0) << out;
        out = Shell("pdftoppm -r " + std::to_string(paper.dpi) + " -f 1 -l 1 '" + pdf + "' '" + prefix + "'", &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_TRUE(ReadPpm(prefix + "-1.ppm", fromPdf));
        out = Shell(std::string(ORV_VTRENDER) + " --page 1 --dpi " + std::to_string(paper.dpi) + " '" + spool + "' '" +
                        prefix + "-render.png'",
                    &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_TRUE(ReadPng(prefix + "-render.png", rendered));
    }

    std::u16string file;
    std::vector<Record> records;
    std::vector<BYTE> toc;
};

// A colour against a pixel, each channel within `tolerance`.
bool Near(COLORREF expected, const int got[3], int tolerance = 40) {
    return std::abs(int(GetRValue(expected)) - got[0]) <= tolerance &&
           std::abs(int(GetGValue(expected)) - got[1]) <= tolerance &&
           std::abs(int(GetBValue(expected)) - got[2]) <= tolerance;
}
std::string Colour(const int c[3]) {
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}
void RgbOf(const Raster& image, int x, int y, int out[3]) {
    const unsigned char* p = image.At(x, y);
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
}

// A bitmap record's head: operation, source and destination rectangles, the picture's header.
struct BitmapHead {
    BYTE rop;
    RECT dest;
    WORD bits;
    DWORD compression;
};
bool HeadOf(const Record& r, BitmapHead& head) {
    if (r.opcode != VTOP_DIB || r.payload.size() < 17 + 40) return false;
    const BYTE* p = r.payload.data();
    head.rop = p[0];
    head.dest = {I16(p + 9), I16(p + 11), I16(p + 13), I16(p + 15)};
    head.bits = U16(p + 17 + 14);
    head.compression = U32(p + 17 + 16);
    return true;
}
bool Within(const RECT& got, const RECT& expected, int slack = 1) {
    return std::abs(got.left - expected.left) <= slack && std::abs(got.top - expected.top) <= slack &&
           std::abs(got.right - expected.right) <= slack && std::abs(got.bottom - expected.bottom) <= slack;
}

TEST_F(DrawingFidelity, TurnedTextIsRecordedWhereTheMemoryDcPutsEachGlyph) {
    ASSERT_NO_FATAL_FAILURE(Print());
    // Glyph origins rebuilt from the text runs, by the font of the text state before them;
    // each line has a font of its own, in the order of the lines.
    std::vector<DWORD> fontOrder;
    std::map<DWORD, std::vector<POINT>> origins;
    DWORD font = 0;
    for (const Record& r : records) {
        if (r.opcode == VTOP_TEXTSTATE && r.payload.size() >= 5 && (r.payload[0] & 0x80)) {
            font = U32(&r.payload[1]);
            if (!origins.count(font)) fontOrder.push_back(font), origins[font];
        }
        if (r.opcode != VTOP_TEXTRUN || r.payload.size() < 2) continue;
        const BYTE flags = r.payload[0], n = r.payload[1];
        size_t at = 2 + 2 * size_t(n) + ((flags & 0x40) ? 2 : 0);
        ASSERT_LE(at + 4 + 2 * size_t(n), r.payload.size());
        POINT p{I16(&r.payload[at]), I16(&r.payload[at + 2])};
        at += 4;
        for (int i = 0; i < n; ++i) {
            if (i) p.x += I16(&r.payload[at + 2 * (i - 1)]);
            origins[font].push_back(p);
        }
    }
    ASSERT_GE(fontOrder.size(), std::size(kTurned));  // the turned lines come first

    // Where the memory DC puts each glyph: the run's extents along its baseline, turned.
    HDC memory = CreateCompatibleDC(nullptr);
    for (size_t k = 0; k < std::size(kTurned); ++k) {
        const TurnedLine& line = kTurned[k];
        SCOPED_TRACE("turned by " + std::to_string(line.angle));
        HFONT turned = TurnedFont(line.angle);
        HGDIOBJ old = SelectObject(memory, turned);
        const std::u16string text = TurnedText(line.angle);
        std::vector<LONG> extents(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            SIZE size{};
            ASSERT_TRUE(GetTextExtentPoint32W(memory, text.c_str(), int(i + 1), &size));
            extents[i] = size.cx;
        }
        SelectObject(memory, old);
        DeleteObject(turned);
        const std::vector<POINT>& got = origins[fontOrder[k]];
        ASSERT_EQ(got.size(), text.size());
        const double a = line.angle * 3.14159265358979323846 / 180;
        for (size_t i = 0; i < text.size(); ++i) {
            const double along = i ? extents[i - 1] : 0;
            const double x = line.origin.x + along * std::cos(a), y = line.origin.y - along * std::sin(a);
            EXPECT_LE(std::fabs(got[i].x - x), 1.0) << "glyph " << i;
            EXPECT_LE(std::fabs(got[i].y - y), 1.0) << "glyph " << i;
        }
    }
    DeleteDC(memory);
}

TEST_F(DrawingFidelity, FiguresKeepTheirLinesAndCurvesApart) {
    ASSERT_NO_FATAL_FAILURE(Print());
    std::vector<const Record*> paths;
    for (const Record& r : records)
        if (r.opcode == VTOP_STROKEPATHEX || r.opcode == VTOP_STROKEFILLPATHEX || r.opcode == VTOP_FILLPATHEX)
            paths.push_back(&r);
    // The figures are the page's first paths.
    ASSERT_GE(paths.size(), std::size(kFigures));
    HDC memory = CreateCompatibleDC(nullptr);
    for (size_t k = 0; k < std::size(kFigures); ++k) {
        const Figure& figure = kFigures[k];
        SCOPED_TRACE(figure.name);
        const std::vector<TypedPoint> got = PathPoints(paths[k]->payload);
        ASSERT_FALSE(got.empty());
        std::vector<TypedPoint> expected;
        if (std::string(figure.name) == "collinear polyline") {
            // A point that only continues a straight line is left out.
            expected = {{PT_MOVETO, {1700, 1900}}, {PT_LINETO, {1900, 1900}}, {PT_LINETO, {1900, 2000}}};
        } else {
            // The memory DC's own path of the same call.
            BeginPath(memory);
            figure.shape(memory);
            EndPath(memory);
            const int n = GetPath(memory, nullptr, nullptr, 0);
            ASSERT_GT(n, 0);
            std::vector<POINT> points(n);
            std::vector<BYTE> types(n);
            ASSERT_EQ(GetPath(memory, points.data(), types.data(), n), n);
            for (int i = 0; i < n; ++i) expected.push_back({types[i], points[i]});
        }
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, expected[i].type) << "point " << i;
            EXPECT_LE(std::abs(got[i].p.x - expected[i].p.x), 1) << "point " << i;
            EXPECT_LE(std::abs(got[i].p.y - expected[i].p.y), 1) << "point " << i;
        }
    }
    DeleteDC(memory);
}

TEST_F(DrawingFidelity, EveryPenStyleIsRecordedWithItsDashes) {
    ASSERT_NO_FATAL_FAILURE(Print());
    // The pens' lines are the page's last strokes, one each.
    PenState pen;
    std::vector<PenState> strokes;
    for (const Record& r : records) {
        if (r.opcode == VTOP_STARTPAGE) pen = PenState{};
        if (r.opcode == VTOP_STATEDELTA) ApplyStateDelta(r.payload, pen);
        if (r.opcode == VTOP_STROKEPATHEX) strokes.push_back(pen);
    }
    ASSERT_GE(strokes.size(), std::size(kPens));
    const size_t first = strokes.size() - std::size(kPens);
    for (size_t k = 0; k < std::size(kPens); ++k) {
        SCOPED_TRACE(kPens[k].name);
        EXPECT_EQ(strokes[first + k].dash, kPens[k].mask);
        EXPECT_EQ(strokes[first + k].width, kPens[k].width);
    }
    // The table of contents names a largest record that every record, the table itself
    // included, fits.
    size_t largest = 0;
    for (const Record& r : records) largest = std::max(largest, r.payload.size());
    EXPECT_GE(U32(&toc[6]), largest);
}

TEST_F(DrawingFidelity, ThePdfAndTheRenderersImageShowWhatTheMemoryDcDrew) {
    ASSERT_NO_FATAL_FAILURE(Print());
    const int dpi = U16(&toc[30]);
    const int paperWidth = I16(&toc[52 + 8]), paperHeight = I16(&toc[52 + 10]);
    const POINT offset{I16(&toc[52 + 12]), I16(&toc[52 + 14])};
    ASSERT_GT(dpi, 0);
    ASSERT_GT(paperWidth, 0);
    ASSERT_GT(paperHeight, 0);

    MemoryPage drawn(paperWidth, paperHeight);
    drawn.DrawPageAt(offset);

    std::string spool;
    ASSERT_TRUE(ToNativePath(file, spool));
    const std::string pdf = machine.Root() + "/fidelity.pdf", prefix = machine.Root() + "/fidelity";
    int status = -1;
    std::string out = Shell(std::string(ORV_VT2PDF) + " -o '" + pdf + "' '" + spool + "'", &status);
    ASSERT_EQ(status, 0) << out;
    out = Shell("pdftoppm -r " + std::to_string(dpi) + " -f 1 -l 1 '" + pdf + "' '" + prefix + "'", &status);
    ASSERT_EQ(status, 0) << out;
    Raster fromPdf;
    ASSERT_TRUE(ReadPpm(prefix + "-1.ppm", fromPdf));
    out = Shell(std::string(ORV_VTRENDER) + " --page 1 --dpi " + std::to_string(dpi) + " '" + spool + "' '" + prefix +
                    "-render.png'",
                &status);
    ASSERT_EQ(status, 0) << out;
    Raster rendered;
    ASSERT_TRUE(ReadPng(prefix + "-render.png", rendered));

    // At 50 dpi the preview's picture, six times smaller, keeps every line.
    out = Shell(std::string(ORV_VTRENDER) + " --page 1 --dpi 50 '" + spool + "' '" + prefix + "-50.png'", &status);
    ASSERT_EQ(status, 0) << out;
    Raster small;
    ASSERT_TRUE(ReadPng(prefix + "-50.png", small));
    const int row = (offset.y + (kThinLines.top + kThinLines.bottom) / 2) * 50 / dpi;
    std::string columns;
    int lines = 0;
    for (int x = (offset.x + kThinLines.left) * 50 / dpi; x < (offset.x + kThinLines.right) * 50 / dpi; ++x) {
        const bool dark = std::max({small.At(x, row)[0], small.At(x, row)[1], small.At(x, row)[2]}) < 128;
        lines += dark && (columns.empty() || columns.back() == '.');
        columns += dark ? '#' : '.';
    }
    EXPECT_EQ(lines, kThinLineCount) << columns;

    for (const auto& [name, raster] : {std::pair<const char*, const Raster*>{"the PDF", &fromPdf},
                                       std::pair<const char*, const Raster*>{"vtrender", &rendered}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(raster->width, paperWidth);
        EXPECT_EQ(raster->height, paperHeight);
        const Difference d = Compare(drawn, *raster);
        std::printf("%s against the memory DC: %.3f %% of all pixels, %.2f %% of the inked ones differ\n", name,
                    d.ofAll * 100, d.ofInked * 100);
        EXPECT_LT(d.ofAll, 0.01) << "of the inked pixels " << d.ofInked * 100 << " % differ";
    }
}

TEST_F(DrawingFidelity, TheSampleHeadingShowsThePdfsWordSpacesAtTheFitZoomAndAt100Percent) {
    // printdemo's sample page, as the document window shows it.
    std::u16string file;
    int status = -1;
    {
        TestDispatcher dispatcher;
        const std::string printed =
            Shell("ORV2_ROOT='" + machine.Root() + "' " ORV_PRINTDEMO " --printer 'Orbisk Probe' --pages 1", &status);
        ASSERT_EQ(status, 0) << printed;
        file = AwaitHandedOver(dispatcher);
        ASSERT_FALSE(file.empty()) << "printdemo's job file was not handed over";
    }
    std::string spool;
    ASSERT_TRUE(ToNativePath(file, spool));
    const std::string pdf = machine.Root() + "/sample.pdf", prefix = machine.Root() + "/sample";
    std::string out = Shell(std::string(ORV_VT2PDF) + " -o '" + pdf + "' '" + spool + "'", &status);
    ASSERT_EQ(status, 0) << out;

    // The sheet's width for A4 at fit zooms of the window between 53 and 60 %, where the
    // device font's rounded widths once closed word spaces, and at 100 % (96 dpi).
    for (const int width : {425, 434, 455, 470, 794}) {
        SCOPED_TRACE(std::to_string(width) + " pixels wide");
        const std::string at = prefix + "-" + std::to_string(width);
        out = Shell(std::string(ORV_VTRENDER) + " --page 1 --width " + std::to_string(width) + " '" + spool + "' '" +
                        at + "-preview.png'",
                    &status);
        ASSERT_EQ(status, 0) << out;
        Raster preview;
        ASSERT_TRUE(ReadPng(at + "-preview.png", preview));
        out = Shell("pdftoppm -f 1 -l 1 -singlefile -scale-to-x " + std::to_string(preview.width) + " -scale-to-y " +
                        std::to_string(preview.height) + " '" + pdf + "' '" + at + "-pdf'",
                    &status);
        ASSERT_EQ(status, 0) << out;
        Raster fromPdf;
        ASSERT_TRUE(ReadPpm(at + "-pdf.ppm", fromPdf));
        ASSERT_EQ(fromPdf.width, preview.width);

        // The heading is the page's first line: its rows in the PDF's image.
        int top = 0;
        while (top < fromPdf.height && InkedColumns(fromPdf, top, top + 1).find('#') == std::string::npos) ++top;
        int bottom = top;
        while (bottom < fromPdf.height && InkedColumns(fromPdf, bottom, bottom + 1).find('#') != std::string::npos)
            ++bottom;
        ASSERT_LT(top, bottom) << "the PDF's image has no heading";
        const std::string expected = InkedColumns(fromPdf, top - 1, bottom + 1);
        const std::string shown = InkedColumns(preview, top - 1, bottom + 1);
        const std::string trace = "\nPDF:     " + expected.substr(0, expected.rfind('#') + 2) +
                                  "\npreview: " + shown.substr(0, expected.rfind('#') + 2);

        // "Orbisk sample page 1": its three word spaces are the PDF's widest gaps.
        std::vector<std::pair<int, int>> spaces = Gaps(expected);
        ASSERT_GE(spaces.size(), 3u) << trace;
        std::sort(spaces.begin(), spaces.end(),
                  [](auto a, auto b) { return a.second - a.first > b.second - b.first; });
        spaces.resize(3);
        const int narrowest = spaces.back().second - spaces.back().first;
        // Each space is blank in the preview too, and the next word starts within a pixel.
        for (const auto& [begin, end] : spaces) {
            const size_t blank = shown.find('.', size_t(begin - 1));
            EXPECT_LE(int(blank), end) << "the space at " << begin << " is closed" << trace;
            const size_t next = shown.find('#', blank);
            EXPECT_LE(std::abs(int(next) - end), 1) << "the word after " << begin << trace;
        }
        // No gap within a word is as wide as a space.
        int wide = 0;
        for (const auto& [begin, end] : Gaps(shown)) wide += end - begin >= narrowest;
        EXPECT_LE(wide, 3) << trace;
        EXPECT_LE(std::abs(int(shown.find('#')) - int(expected.find('#'))), 1) << trace;
        EXPECT_LE(std::abs(int(shown.rfind('#')) - int(expected.rfind('#'))), 1) << trace;
    }
}

TEST_F(DrawingFidelity, CommonCallsAreRecordedAndTheRendererDrawsThemAsTheMemoryDc) {
    ASSERT_NO_FATAL_FAILURE(Print());
    // The records: the opaque box of a run without text as a pattern fill, each picture
    // once, the stretched SRCPAINT as a 1:1 bitmap with its operation.
    bool solidFill = false;
    std::vector<BitmapHead> heads;
    for (const Record& r : records) {
        if (r.opcode == VTOP_PATBLT && r.payload.size() >= 9 && r.payload[0] == 0xF0) {
            const RECT box{I16(&r.payload[1]), I16(&r.payload[3]), I16(&r.payload[5]) + 1, I16(&r.payload[7]) + 1};
            solidFill = solidFill || Within(box, kSolidBox);
        }
        BitmapHead head;
        if (HeadOf(r, head)) heads.push_back(head);
    }
    EXPECT_TRUE(solidFill) << "no pattern fill of the opaque box of ExtTextOut without text";
    auto bitmapAt = [&](const RECT& box) -> const BitmapHead* {
        for (const BitmapHead& h : heads)
            if (Within(h.dest, box) || Within(h.dest, {box.left, box.top, box.right - 1, box.bottom - 1})) return &h;
        return nullptr;
    };
    for (const RECT& box : {kMaskedBox, kRle8Box, kRle4Box})
        EXPECT_NE(bitmapAt(box), nullptr) << "no bitmap record at " << box.left << ", " << box.top;
    const BitmapHead* stretched = bitmapAt(kStretchedBox);
    ASSERT_NE(stretched, nullptr) << "the stretched SRCPAINT was not recorded as a bitmap over its box";
    EXPECT_EQ(stretched->rop, 0xEE);

    const Paper paper = PaperOf();
    MemoryPage drawn(paper.width, paper.height);
    drawn.DrawPageAt(paper.offset);
    Raster fromPdf, rendered;
    ASSERT_NO_FATAL_FAILURE(Images(fromPdf, rendered, "common"));

    // Points inside each box, their colours as they must be, on the memory DC and in the
    // renderer's image.
    struct Point {
        const char* what;
        POINT at;
        COLORREF colour;
    };
    std::vector<Point> points = {
        {"the opaque box of a run without text", {250, 3060}, kSolidColour},
        {"red through its mask", {450, 3060}, RGB(255, 0, 0)},
        {"blue through its mask", {550, 3060}, RGB(0, 0, 255)},
        {"magenta ORed over blue", {1100, 3030}, RGB(255, 0, 255)},
        {"black ORed over blue", {1200, 3030}, RGB(0, 0, 255)},
        {"black ORed over blue, below", {1100, 3090}, RGB(0, 0, 255)},
        {"magenta ORed over blue, below", {1200, 3090}, RGB(255, 0, 255)},
    };
    for (const RECT& box : {kRle8Box, kRle4Box})
        for (const Probe& probe : kRunLengthProbes)
            points.push_back({&box == &kRle8Box ? "a run-length pixel (RLE8)" : "a run-length pixel (RLE4)",
                              {box.left + probe.x * 10 + 5, box.top + probe.y * 10 + 5},
                              probe.colour});
    for (const Point& point : points) {
        const int x = paper.offset.x + point.at.x, y = paper.offset.y + point.at.y;
        SCOPED_TRACE(std::string(point.what) + " at " + std::to_string(point.at.x) + ", " + std::to_string(point.at.y));
        int memory[3], shown[3];
        drawn.Rgb(x, y, memory);
        RgbOf(rendered, x, y, shown);
        EXPECT_TRUE(Near(point.colour, memory)) << "the memory DC shows " << Colour(memory);
        EXPECT_TRUE(Near(point.colour, shown)) << "the renderer shows " << Colour(shown);
    }
}

TEST_F(DrawingFidelity, ThePdfShowsMixesAndTurnedBackgroundsAsTheMemoryDc) {
    ASSERT_NO_FATAL_FAILURE(Print());
    const Paper paper = PaperOf();
    MemoryPage drawn(paper.width, paper.height);
    drawn.DrawPageAt(paper.offset);
    Raster fromPdf, rendered;
    ASSERT_NO_FATAL_FAILURE(Images(fromPdf, rendered, "mixes"));

    // The text layer holds the characters drawn, those shown by a substitute glyph too.
    int status = -1;
    const std::string text =
        Shell("pdftotext -enc UTF-8 -f 1 -l 1 '" + machine.Root() + "/mixes.pdf' -", &status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find(orv::WideToUtf8(kScriptsText)), std::string::npos) << text;

    // Bold and italic as the face and the call give them: about as much ink as the memory
    // DC's, and most of it where the memory DC has it (the PDF slants a little more than
    // the memory DC, so not all of it).
    for (const StyledWord& word : kStyledWords) {
        SCOPED_TRACE(word.what);
        long memoryInk = 0, pdfInk = 0, both = 0;
        for (int y = word.box.top; y < word.box.bottom; ++y)
            for (int x = word.box.left; x < word.box.right; ++x) {
                int memory[3], shown[3];
                drawn.Rgb(paper.offset.x + x, paper.offset.y + y, memory);
                RgbOf(fromPdf, paper.offset.x + x, paper.offset.y + y, shown);
                const bool a = std::min({memory[0], memory[1], memory[2]}) < 128;
                const bool b = std::min({shown[0], shown[1], shown[2]}) < 128;
                memoryInk += a, pdfInk += b, both += a && b;
            }
        ASSERT_GT(memoryInk, 500) << "the memory DC drew no word";
        std::printf("%s: ink %ld on the memory DC, %ld in the PDF, %ld in both\n", word.what, memoryInk, pdfInk, both);
        EXPECT_LT(std::abs(double(pdfInk) / double(memoryInk) - 1), 0.15);
        EXPECT_GT(double(both) / double(memoryInk), 0.6);
    }

    // The middle of each mixed rectangle: black, white, the inverse of the brush.
    const COLORREF inverse = ~kMixColour & 0xFFFFFF;
    const COLORREF mixed[3] = {RGB(0, 0, 0), RGB(255, 255, 255), inverse};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("mix " + std::to_string(kMixes[i]));
        const RECT& box = kMixBoxes[i];
        // The middle and the edge the pen strokes.
        for (const POINT at : {POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2}, POINT{box.left + 1, (box.top + box.bottom) / 2}}) {
            const int x = paper.offset.x + at.x, y = paper.offset.y + at.y;
            int memory[3], shown[3];
            drawn.Rgb(x, y, memory);
            RgbOf(fromPdf, x, y, shown);
            EXPECT_TRUE(Near(mixed[i], memory)) << "the memory DC shows " << Colour(memory);
            EXPECT_TRUE(Near(mixed[i], shown)) << "the PDF shows " << Colour(shown) << " at " << at.x << ", " << at.y;
        }
    }

    // The turned opaque background: the box around the run, pixel by pixel, where the
    // memory DC's pixels two apart agree (the edges' anti-aliasing and a pixel's difference
    // in the cell's height aside). A staircase of upright boxes differs along a quarter of
    // the band, seams between the glyphs' bands along its width.
    const RECT around{kTurnedOpaque.x - 40, kTurnedOpaque.y - 160, kTurnedOpaque.x + 330, kTurnedOpaque.y + 40};
    auto isBack = [](const int c[3]) { return Near(kTurnedBack, c, 8); };
    auto memoryBack = [&](int x, int y) {
        int c[3];
        drawn.Rgb(paper.offset.x + x, paper.offset.y + y, c);
        return isBack(c);
    };
    long differ = 0, back = 0;
    for (int y = around.top; y < around.bottom; ++y)
        for (int x = around.left; x < around.right; ++x) {
            const bool expected = memoryBack(x, y);
            bool settled = true;
            for (int dy = -2; dy <= 2 && settled; dy += 2)
                for (int dx = -2; dx <= 2 && settled; dx += 2) settled = memoryBack(x + dx, y + dy) == expected;
            if (!settled) continue;
            int shown[3];
            RgbOf(fromPdf, paper.offset.x + x, paper.offset.y + y, shown);
            back += expected;
            differ += expected != isBack(shown);
        }
    ASSERT_GT(back, 10000) << "the memory DC drew no background";
    EXPECT_LT(double(differ) / double(back), 0.02) << differ << " of " << back << " background pixels differ";
}

}  // namespace
