// The renderer library as its callers load it: exports bound by name, page drawing into
// memory DCs checked by pixels, clipping, early stops and the objects a page leaves.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <win/file.h>
#include <win/wstring.h>
#include <win/module.h>
#include <win/printdc.h>
#include <win/gdidraw.h>
#include <win/msgbox.h>

#include "GdiRenderer.h"
#include "RendererTestSupport.h"
#include "TestMachine.h"

using renderer::test::GdiObjectCount;
using renderer::test::MemoryCanvas;
using renderer::test::OnePageJob;
using renderer::test::RendererApi;
using vt::test::Payload;
using vt::test::VtBuilder;

namespace {

const char* const kExports[] = {
    "VtAntiAlias",        "VtClearCallback",      "VtCloseFile",         "VtDeleteAllPages",     "VtDeletePage",
    "VtDetachEmbeddedFonts", "VtDrawPage",        "VtDumpEmbFaceNames",  "VtEnablePathEscapes",  "VtEnableXorReduction",
    "VtEnumFonts",        "VtGetAppData",         "VtGetComputerName",   "VtGetDocContent",      "VtGetDriverVer",
    "VtGetEmbFaceNames",  "VtGetFileHandle",      "VtGetFileName",       "VtGetFileSize",        "VtGetFileVer",
    "VtGetJobName",       "VtGetModuleName",      "VtGetNumEmbeddedFonts", "VtGetNumPages",      "VtGetOrientation",
    "VtGetPageContent",   "VtGetPageRect",        "VtGetPaperRect",      "VtGetPaperSize",       "VtGetPaperTray",
    "VtGetPaperTrayMap",  "VtGetPrintToFile",     "VtGetReadWrite",      "VtGetResolution",      "VtGetToc",
    "VtInsertPage",       "VtIsBlankPage",        "VtIsDeletedPage",     "VtIsFileDeleted",      "VtIsUnicode",
    "VtOpenFile",         "VtParseObjects",       "VtScalePage",         "VtSetAppData",         "VtSetCallback",
    "VtSetColoredTextType", "VtSetEmbFontGraphics", "VtSetJobName",      "VtSetReadWrite",       "VtSetRespaceText",
    "VtSetToc",           "VtUndeleteAllPages",   "VtUndeletePage",
};

// Colour references of state records.
DWORD Rgb(COLORREF c) { return VT_COLOR_RGB | c; }

// A solid fill without an outline: null pen (dash 255) and the fill colour.
void SolidFill(VtBuilder& b, COLORREF color) {
    b.StateDelta(VT_STATE_DASH | VT_STATE_BRUSH, Payload().U8(0xFF).U32(Rgb(color)));
}

void FillRect(VtBuilder& b, int l, int t, int r, int bottom) {
    b.PathEx(VTOP_FILLPATHEX, {{POINTS{SHORT(l), SHORT(t)}, POINTS{SHORT(r), SHORT(t)}, POINTS{SHORT(r), SHORT(bottom)},
                               POINTS{SHORT(l), SHORT(bottom)}}});
}

class RendererLibrary : public orv::test::MachineTest {
protected:
    void SetUp() override { ASSERT_TRUE(api.Load()) << "orvdes2a cannot be loaded or lacks an entry"; }

    void* Open(const std::vector<BYTE>& bytes, const char* name = "job.vane") {
        orv::test::TestMachine::WriteFile(machine.DriveC(name), std::string(bytes.begin(), bytes.end()));
        void* h = api.OpenFile((std::string("C:\\") + name).c_str(), FALSE, FALSE);
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
        return h;
    }

    void TearDown() override {
        for (void* h : handles) api.CloseFile(h);
    }

    // An A4 page at 600 dpi drawn whole (fit mode 1) on a canvas of 72 dpi: the page's
    // drawing point (x, y) lands at ((x + 100) * 0.12, (y + 100) * 0.12).
    static int At(int v) { return (v + 100) * 12 / 100; }

    RendererApi api;
    std::vector<void*> handles;
};

TEST_F(RendererLibrary, ExportsExactlyTheInterfaceByName) {
    // Every name is found by GetProcAddress, and the library defines no other Vt function.
    std::set<std::string> wanted(std::begin(kExports), std::end(kExports));
    EXPECT_EQ(wanted.size(), 53u);
    for (const std::string& name : wanted)
        EXPECT_NE(GetProcAddress(api.module, name.c_str()), nullptr) << name;
    FILE* nm = popen("nm -D --defined-only orvdes2a.so", "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> found;
    char line[1024];
    while (std::fgets(line, sizeof line, nm)) {
        char type = 0, name[900] = {};
        if (std::sscanf(line, "%*s %c %899s", &type, name) == 2 && type == 'T' && std::string(name).rfind("Vt", 0) == 0)
            found.insert(name);
    }
    pclose(nm);
    EXPECT_EQ(found, wanted);
}

TEST_F(RendererLibrary, NullHandlesAnswerNeutrally) {
    RECT r{1, 2, 3, 4}, s{1, 2, 3, 4};
    RECT dest{0, 0, 100, 100};
    EXPECT_FALSE(api.DrawPage(nullptr, 0, nullptr, &dest, 1, FALSE, nullptr));
    EXPECT_FALSE(api.ScalePage(nullptr, 0, &dest, 1, &r, &s));
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(s.bottom, 0);
    EXPECT_EQ(api.GetOrientation(nullptr, 5), 1);
    EXPECT_STREQ(api.GetJobName(nullptr), "");
    void* data = &r;
    int size = 7;
    EXPECT_FALSE(api.GetAppData(nullptr, 0, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(api.OpenFile(nullptr, FALSE, FALSE), nullptr);
    EXPECT_EQ(api.OpenFile("C:\\missing.vane", FALSE, FALSE), nullptr);
    // Without a page the paper is the product's default, as its resource library names it (A4).
    auto paperSize = reinterpret_cast<void(WINAPI*)(void*, DWORD, short*, int*)>(
        reinterpret_cast<void*>(GetProcAddress(api.module, "VtGetPaperSize")));
    ASSERT_NE(paperSize, nullptr);
    short paper = 0;
    int paperExtent[2] = {5, 5};
    paperSize(nullptr, 0, &paper, paperExtent);
    EXPECT_EQ(paper, 9);
    EXPECT_EQ(paperExtent[0], 0);
    EXPECT_EQ(paperExtent[1], 0);
}

TEST_F(RendererLibrary, FillsAndClipsLandWhereTheMappingPutsThem) {
    void* h = Open(OnePageJob([](VtBuilder& b) {
        SolidFill(b, RGB(255, 0, 0));
        FillRect(b, 900, 900, 1900, 1900);
        // Clip to one rectangle, then fill a large one: only the clip shows.
        b.Record(VTOP_CLIPRECTS, Payload().Rect(2900, 900, 3900, 1900));
        SolidFill(b, RGB(0, 0, 255));
        FillRect(b, 0, 0, 4700, 6700);
        b.Record(VTOP_CLIPRESET);
    }));
    MemoryCanvas canvas(595, 842);
    RECT dest{0, 0, 595, 842};
    ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
    EXPECT_EQ(canvas.Pixel(At(1400), At(1400)), RGB(255, 0, 0));
    EXPECT_EQ(canvas.Pixel(At(880), At(1400)), RGB(255, 255, 255));
    EXPECT_EQ(canvas.Pixel(At(3400), At(1400)), RGB(0, 0, 255));
    EXPECT_EQ(canvas.Pixel(At(3400), At(2500)), RGB(255, 255, 255));  // outside the clip
    EXPECT_EQ(canvas.Pixel(At(2400), At(1400)), RGB(255, 255, 255));
}

TEST_F(RendererLibrary, ClipResetStaysInsideTheCallersClip) {
    void* h = Open(OnePageJob([](VtBuilder& b) {
        b.Record(VTOP_CLIPRESET);
        SolidFill(b, RGB(0, 128, 0));
        FillRect(b, 0, 0, 4700, 6700);
    }));
    MemoryCanvas canvas(595, 842);
    HRGN mine = CreateRectRgn(0, 0, 300, 842);
    SelectClipRgn(canvas.dc(), mine);
    RECT dest{0, 0, 595, 842};
    ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
    EXPECT_EQ(canvas.Pixel(200, 400), RGB(0, 128, 0));
    EXPECT_EQ(canvas.Pixel(400, 400), RGB(255, 255, 255));
    // The caller's clip is the caller's again afterwards.
    HRGN after = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(canvas.dc(), after), 1);
    EXPECT_TRUE(EqualRgn(after, mine));
    DeleteObject(after);
    DeleteObject(mine);
}

TEST_F(RendererLibrary, NestedClipLevels) {
    // Eight saved levels restore in order; a ninth save ends the page; a restore without a
    // save goes back to the page's own clip and the page plays on.
    auto job = [](int saves, int restores) {
        return OnePageJob([=](VtBuilder& b) {
            for (int i = 0; i < saves; ++i) {
                b.Record(VTOP_SAVECLIP);
                b.Record(VTOP_CLIPRECTS, Payload().Rect(900 + 100 * i, 900, 3900, 3900));
            }
            for (int i = 0; i < restores; ++i) b.Record(VTOP_RESTORECLIP);
            SolidFill(b, RGB(0, 0, 0));
            FillRect(b, 0, 0, 4700, 6700);
        });
    };
    RECT dest{0, 0, 595, 842};
    {
        MemoryCanvas canvas(595, 842);
        EXPECT_TRUE(api.DrawPage(Open(job(8, 7), "eight.vane"), 0, canvas.dc(), &dest, 1, FALSE, nullptr));
        // Back at level 1: the first clip rectangle holds.
        EXPECT_EQ(canvas.Pixel(At(950), At(1000)), RGB(0, 0, 0));
        EXPECT_EQ(canvas.Pixel(At(850), At(1000)), RGB(255, 255, 255));
    }
    {
        MemoryCanvas canvas(595, 842);
        EXPECT_FALSE(api.DrawPage(Open(job(9, 0), "nine.vane"), 0, canvas.dc(), &dest, 1, FALSE, nullptr));
    }
    {
        MemoryCanvas canvas(595, 842);
        EXPECT_TRUE(api.DrawPage(Open(job(1, 3), "extra.vane"), 0, canvas.dc(), &dest, 1, FALSE, nullptr));
        EXPECT_EQ(canvas.Pixel(At(300), At(300)), RGB(0, 0, 0));
    }
}

int StopAt(CVtFile*, VtRecord* record, DWORD_PTR user) {
    return record->opcode == static_cast<BYTE>(user) ? 0 : 1;
}

TEST_F(RendererLibrary, APageStoppedEarlyFreesEverythingItMade) {
    // Clip levels saved, a pen, a brush and a font made, then a callback stops the page.
    void* h = Open(OnePageJob([](VtBuilder& b) {
        b.Font(1, "Arial", -100);
        b.TextState(1);
        b.StateDelta(VT_STATE_PENWIDTH | VT_STATE_PENCOLOR | VT_STATE_BRUSH,
                     Payload().U16(10).U32(Rgb(RGB(0, 0, 255))).U32(Rgb(RGB(0, 255, 0))));
        for (int i = 0; i < 4; ++i) {
            b.Record(VTOP_SAVECLIP);
            b.Record(VTOP_CLIPRECTS, Payload().Rect(900, 900, 3900, 3900));
        }
        FillRect(b, 1000, 1000, 2000, 2000);
        b.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(100, 100, 200, 200));
    }));
    MemoryCanvas canvas(595, 842);
    RECT dest{0, 0, 595, 842};
    HGDIOBJ brush = GetCurrentObject(canvas.dc(), OBJ_BRUSH), pen = GetCurrentObject(canvas.dc(), OBJ_PEN);
    // The first page draws the file's objects once; count after it.
    ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
    const size_t before = GdiObjectCount();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(api.SetCallback(h, 0, reinterpret_cast<void*>(&StopAt), VTOP_PATBLT));
        EXPECT_FALSE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
        EXPECT_EQ(GdiObjectCount(), before) << "round " << round;
        api.ClearCallback(h, 0);
        EXPECT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
        EXPECT_EQ(GdiObjectCount(), before) << "round " << round;
    }
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_BRUSH), brush);
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PEN), pen);
    EXPECT_FALSE(api.SetCallback(h, 2, reinterpret_cast<void*>(&StopAt), 0));
}

TEST_F(RendererLibrary, ADamagedFileFreesTheObjectsItsStateMadeWhileOpening) {
    // "VANE", a version record and a trailer pointer of 5, which lands on a byte read as a
    // drawing-state record while the file opens: a pen or brush made outside any page.
    const unsigned char bytes[] = {0x56, 0x41, 0x4e, 0x45, 0x01, 0x0d, 0x05, 0x31, 0xd4, 0x05,
                                   0x00, 0x00, 0x00, 0x69, 0x69, 0x05, 0x00, 0x00, 0x00};
    orv::test::TestMachine::WriteFile(machine.DriveC("damaged.vane"), std::string(std::begin(bytes), std::end(bytes)));
    // A first opening may make what the process keeps for good (stock objects, caches);
    // what counts is that no further file adds to it.
    if (void* h = api.OpenFile("C:\\damaged.vane", FALSE, FALSE)) api.CloseFile(h);
    const size_t before = GdiObjectCount();
    for (int round = 0; round < 3; ++round) {
        if (void* h = api.OpenFile("C:\\damaged.vane", FALSE, FALSE)) api.CloseFile(h);
        EXPECT_EQ(GdiObjectCount(), before) << "round " << round;
    }
}

// The library's report of a file it cannot read is in words: a box that names only a
// message number is what a library without its resources shows.
TEST_F(RendererLibrary, AFileItCannotReadIsReportedInWords) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut short", std::string("VANE\x01", 5)},
        {"not a job", "%PDF-1.4 not a print job"},
    };
    orv::SetMessageBoxScript([](const orv::MessageBoxRecord&) { return IDOK; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orv::test::TestMachine::WriteFile(machine.DriveC("unreadable.vane"), c.bytes);
        orv::TakeMessageBoxes();
        if (void* h = api.OpenFile("C:\\unreadable.vane", FALSE, FALSE)) api.CloseFile(h);
        std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
        ASSERT_FALSE(boxes.empty()) << "the file was not reported";
        for (const auto& box : boxes) EXPECT_NE(box.text.rfind("Message ", 0), 0u) << box.text;
    }
    orv::SetMessageBoxScript({});
}

TEST_F(RendererLibrary, OffScreenDrawingHandsBackTheBitmap) {
    void* h = Open(OnePageJob([](VtBuilder& b) {
        SolidFill(b, RGB(255, 0, 0));
        FillRect(b, 900, 900, 1900, 1900);
    }));
    MemoryCanvas screenLike(595, 842);
    RECT dest{0, 0, 595, 842};
    HBITMAP kept = nullptr;
    ASSERT_TRUE(api.DrawPage(h, 0, screenLike.dc(), &dest, 1, FALSE, nullptr));  // the handle's own objects
    const size_t before = GdiObjectCount();
    ASSERT_TRUE(api.DrawPage(h, 0, screenLike.dc(), &dest, 1, TRUE, &kept));
    // A memory DC is drawn on directly; the caller's bitmap pointer stays as it was.
    EXPECT_EQ(kept, nullptr);
    EXPECT_EQ(screenLike.Pixel(At(1400), At(1400)), RGB(255, 0, 0));
    EXPECT_EQ(GdiObjectCount(), before);
}

TEST_F(RendererLibrary, MonochromeMemoryDcDithersColouredBrushes) {
    void* h = Open(OnePageJob([](VtBuilder& b) {
        SolidFill(b, RGB(0x80, 0x80, 0x80));
        FillRect(b, 900, 900, 2900, 2900);
        SolidFill(b, RGB(0, 0, 0));
        FillRect(b, 3000, 900, 4000, 1900);
    }));
    MemoryCanvas canvas(595, 842, 1);
    RECT dest{0, 0, 595, 842};
    ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
    BYTE rows[8];
    BuildDitherRows(RGB(0x80, 0x80, 0x80), rows);
    int expected = 0;
    for (BYTE r : rows) expected += __builtin_popcount(r);
    // Any 8 x 8 block of the fill holds each row and column of the pattern once.
    int white = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) white += canvas.Pixel(At(1400) + x, At(1400) + y) == 0xFFFFFF;
    EXPECT_EQ(white, expected);
    EXPECT_EQ(canvas.Pixel(At(3500), At(1400)), 0u);  // black takes the black brush
}

TEST_F(RendererLibrary, ScalePageFitsAndFallsBack) {
    VtBuilder b;
    b.StartDoc();
    b.StartPage(9, 1, 4960, 7016);
    b.EndPage();
    b.StartPage(9, 1, 4960, 7016);
    b.EndPage();
    b.BlankPage();
    b.EndDoc();
    b.toc.pages[1].content = SRECT{32767, 32767, -32768, -32768};  // drawn nothing
    void* h = Open(b.Finish());
    RECT source, device;
    RECT wide{0, 0, 2 * 4760, 6816};
    ASSERT_TRUE(api.ScalePage(h, 0, &wide, 2, &source, &device));
    EXPECT_EQ(source.right - source.left, 4760);
    EXPECT_EQ(device.top, 0);
    EXPECT_EQ(device.bottom, 6816);
    EXPECT_EQ(device.left, (wide.right - (device.right - device.left)) / 2);
    // An empty content rectangle falls back to the printable area.
    ASSERT_TRUE(api.ScalePage(h, 1, &wide, 3, &source, &device));
    EXPECT_EQ(source.right, 4760);
    // A blank page and an unknown fit mode give two empty rectangles.
    EXPECT_FALSE(api.ScalePage(h, 2, &wide, 1, &source, &device));
    EXPECT_EQ(device.right, 0);
    EXPECT_FALSE(api.ScalePage(h, 0, &wide, 7, &source, &device));
    EXPECT_EQ(source.right, 0);
    MemoryCanvas canvas(100, 100);
    RECT dest{0, 0, 100, 100};
    EXPECT_TRUE(api.DrawPage(h, 2, canvas.dc(), &dest, 1, FALSE, nullptr));   // blank: nothing to draw
    EXPECT_FALSE(api.DrawPage(h, 3, canvas.dc(), &dest, 1, FALSE, nullptr));  // beyond the count
    EXPECT_FALSE(api.DrawPage(h, 0, canvas.dc(), &dest, 9, FALSE, nullptr));
}

// A VTOP_DIB record: head, header, colour table, bits.
std::vector<BYTE> DibRecord(BYTE rop, SRECT src, SRECT dst, LONG width, LONG height, WORD bitCount,
                            const std::vector<BYTE>& tableAndBits) {
    Payload p;
    p.U8(rop).Rect(src).Rect(dst);
    p.U32(40).U32(static_cast<DWORD>(width)).U32(static_cast<DWORD>(height)).U16(1).U16(bitCount);
    p.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    p.Raw(tableAndBits);
    return p;
}

TEST_F(RendererLibrary, AShrunkOneBitBitmapKeepsItsThinLines) {
    // 400 x 400 one-bit pixels with a line of one pixel every 20 columns, shrunk about four
    // times (as a scanned page at 50 dpi): every line still shows, whichever index the ink is.
    constexpr int kSize = 400, kStride = 52, kLines = kSize / 20;
    for (const BYTE ink : {0, 1}) {
        SCOPED_TRACE("ink at index " + std::to_string(ink));
        std::vector<BYTE> data(8, 0);
        const int paper = 1 - ink;
        data[4 * paper] = data[4 * paper + 1] = data[4 * paper + 2] = 0xFF;  // white, the ink black
        for (int y = 0; y < kSize; ++y)
            for (int byte = 0; byte < kStride; ++byte) {
                BYTE bits = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = byte * 8 + bit;
                    if ((x < kSize && x % 20 == 10 ? ink : paper) == 1) bits |= BYTE(0x80 >> bit);
                }
                data.push_back(bits);
            }
        void* h = Open(OnePageJob([&](VtBuilder& b) {
            b.Record(VTOP_DIB, DibRecord(0xCC, SRECT{0, 0, kSize, kSize}, SRECT{900, 900, 1700, 1700}, kSize, kSize, 1,
                                         data));
        }), ink ? "one.vane" : "zero.vane");
        MemoryCanvas canvas(595, 842);
        RECT dest{0, 0, 595, 842};
        ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
        std::string row;
        int lines = 0;
        for (int x = At(900); x < At(1700); ++x) {
            const bool dark = canvas.Pixel(x, At(1300)) == RGB(0, 0, 0);
            lines += dark && (row.empty() || row.back() == '.');
            row += dark ? '#' : '.';
        }
        EXPECT_EQ(lines, kLines) << row;
    }
}

TEST_F(RendererLibrary, BitmapsAreCutToTheirOwnPixels) {
    // A 2 x 2 24-bit bitmap (bottom-up: blue, green / red, white), drawn whole, then with a
    // source rectangle reaching far outside it, and with a header that claims more rows
    // than the record holds.
    const std::vector<BYTE> pixels = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0,       // bottom row: blue, green
                                      0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};  // top row: red, white
    void* h = Open(OnePageJob([&](VtBuilder& b) {
        b.Record(VTOP_DIB, DibRecord(0xCC, SRECT{0, 0, 2, 2}, SRECT{900, 900, 1900, 1900}, 2, 2, 24, pixels));
        b.Record(VTOP_DIB, DibRecord(0xCC, SRECT{-2, -2, 30000, 4}, SRECT{2900, 900, 3900, 1900}, 2, 2, 24, pixels));
    }));
    MemoryCanvas canvas(595, 842);
    RECT dest{0, 0, 595, 842};
    ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
    EXPECT_EQ(canvas.Pixel(At(1100), At(1100)), RGB(255, 0, 0));
    EXPECT_EQ(canvas.Pixel(At(1700), At(1700)), RGB(0, 255, 0));
    EXPECT_EQ(canvas.Pixel(At(1100), At(1700)), RGB(0, 0, 255));

    void* bad = Open(OnePageJob([&](VtBuilder& b) {
        b.Record(VTOP_DIB, DibRecord(0xCC, SRECT{0, 0, 2, 200}, SRECT{900, 900, 1900, 1900}, 2, 200, 24, pixels));
    }), "bad.vane");
    EXPECT_FALSE(api.DrawPage(bad, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
}

TEST_F(RendererLibrary, TextIsDrawnInItsColourOnMemoryDcs) {
    void* h = Open(OnePageJob([](VtBuilder& b) {
        b.Font(1, "Arial", -400);
        b.TextState(1);
        b.Record(VTOP_TEXTSTATE, Payload().U8(0x40).U32(RGB(255, 0, 0)));
        std::vector<SHORT> widths(5, 220);
        widths.back() = 0;
        b.TextRunWide(1000, 1500, u"HHHHH", widths);
    }));
    MemoryCanvas canvas(595, 842);
    RECT dest{0, 0, 595, 842};
    ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
    // Red glyph pixels above the baseline, inside the run's box, and nothing else.
    int red = 0;
    for (int y = At(1000); y <= At(1600); ++y)
        for (int x = At(900); x <= At(2300); ++x) red += canvas.Pixel(x, y) == RGB(255, 0, 0);
    EXPECT_GT(red, 50);
    EXPECT_EQ(canvas.CountColor(RGB(255, 0, 0)), red);
}

TEST_F(RendererLibrary, OpaqueTextBackgroundsShowOnMemoryDcs) {
    // The recorded background mode decides, on memory DCs as on other targets: an opaque
    // run paints its cell in the background colour under the glyphs, a transparent one not.
    for (BYTE mode : {2, 1}) {
        SCOPED_TRACE("background mode " + std::to_string(mode));
        void* h = Open(OnePageJob([mode](VtBuilder& b) {
            b.Font(1, "Arial", -400);
            b.TextState(1);
            b.Record(VTOP_TEXTSTATE, Payload().U8(0x28).U32(RGB(255, 255, 0)).U8(mode));
            std::vector<SHORT> widths(5, 250);
            b.TextRunWide(1000, 1500, u"H H H", widths);
        }));
        MemoryCanvas canvas(595, 842);
        RECT dest{0, 0, 595, 842};
        ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
        const int yellow = canvas.CountColor(RGB(255, 255, 0));
        if (mode == 2) {
            // The cell: five advances wide, from the ascent to the descent, the spaces too.
            EXPECT_EQ(canvas.Pixel(At(1000 + 250 + 125), At(1500) - 5), RGB(255, 255, 0));
            EXPECT_EQ(canvas.Pixel(At(1000 + 1250) - 3, At(1500) + 2), RGB(255, 255, 0));
            EXPECT_GT(yellow, 1000);
            EXPECT_EQ(canvas.Pixel(At(1000) - 3, At(1500) - 5), RGB(255, 255, 255));
        } else {
            EXPECT_EQ(yellow, 0);
        }
        EXPECT_GT(canvas.CountColor(RGB(255, 0, 0)), 50);  // the glyphs on top, in the text colour
    }
}

TEST_F(RendererLibrary, WordSpacesKeepTheirPlaceAtEveryScale) {
    // A line recorded with the advances of a 600-dpi font, shown at the fit zooms of a
    // window and at 100 %: each word space keeps a blank column where it lies, and the
    // line ends where its advances say, whatever the device font's rounded widths.
    const std::u16string line = u"Orbisk sample page 1";
    for (int height : {100, 160}) {
        HDC measure = CreateCompatibleDC(nullptr);
        HFONT font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
        HGDIOBJ old = SelectObject(measure, font);
        std::vector<SHORT> widths;
        for (char16_t c : line) {
            INT w = 0;
            GetCharWidth32W(measure, c, c, &w);
            widths.push_back(SHORT(w));
        }
        SelectObject(measure, old);
        DeleteObject(font);
        DeleteDC(measure);
        const int x0 = 600, y0 = 1000;
        void* h = Open(OnePageJob([&](VtBuilder& b) {
            b.Font(1, "Arial", -height);
            b.TextState(1);
            b.TextRunWide(x0, y0, line, widths);
        }));
        for (int dpi : {50, 52, 53, 96}) {
            SCOPED_TRACE("a font of " + std::to_string(height) + " units at " + std::to_string(dpi) + " dpi");
            const int across = 4960 * dpi / 600, down = 7016 * dpi / 600;
            MemoryCanvas canvas(across, down);
            RECT dest{0, 0, across, down};
            ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
            auto column = [&](int page) { return (page + 100) * dpi / 600; };
            auto blank = [&](int x) {
                for (int y = column(y0 - height * 9 / 10); y <= column(y0 + height / 4); ++y)
                    if (canvas.Pixel(x, y) != RGB(255, 255, 255)) return false;
                return true;
            };
            int at = x0, spaces = 0, inked = -1;
            for (size_t i = 0; i < line.size(); ++i) {
                if (line[i] == u' ') {
                    // As many blank columns as the space is wide, give or take the rounding.
                    int run = 0, longest = 0;
                    for (int x = column(at) - 1; x <= column(at + widths[i]) + 2; ++x)
                        longest = std::max(longest, run = blank(x) ? run + 1 : 0);
                    EXPECT_GE(longest, widths[i] * dpi / 600 - 1) << "space " << i;
                    ++spaces;
                }
                at += widths[i];
            }
            EXPECT_EQ(spaces, 3);
            for (int x = 0; x < across; ++x)
                if (!blank(x)) inked = x;
            // The last glyph's ink ends inside its own advance.
            EXPECT_LE(inked, column(at) + 1);
            EXPECT_GT(inked, column(at - widths.back()));
        }
    }
}

TEST_F(RendererLibrary, NarrowWordSpacesStayOpenBetweenPixels) {
    // The sample document's serif line as printdemo records it at 300 dpi: a font 50 units
    // high whose spaces are 13 units. At 437 to 465 pixels across (the window's fit zooms)
    // a space is under 2.5 pixels: a glyph put on the nearest pixel, half a pixel into the
    // space on either side, left the space between "text" and "at" one pixel of paper.
    const std::u16string line = u"Serif text at fifty units";
    const std::vector<SHORT> widths{28, 22, 17, 14, 17, 13, 14, 22, 25, 14, 13, 22, 14,
                                    13, 17, 14, 17, 14, 25, 13, 25, 25, 14, 14, 19};
    ASSERT_EQ(widths.size(), line.size());
    // At (150, 345) of a printable area 75 units in; the builder's lies 100 units in.
    const int x0 = 125, y0 = 320, height = 50;
    void* h = Open(OnePageJob(
        [&](VtBuilder& b) {
            b.Font(1, "Times New Roman", -height);
            b.TextState(1);
            b.Record(VTOP_TEXTSTATE, Payload().U8(0x40).U32(RGB(0, 0, 160)));
            b.TextRunWide(x0, y0, line, widths);
        },
        2480, 3508));
    for (int across : {437, 453, 465}) {
        SCOPED_TRACE(std::to_string(across) + " pixels across");
        const int down = MulDiv(3508, across, 2480);
        MemoryCanvas canvas(across, down);
        RECT dest{0, 0, across, down};
        ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
        const double scale = across / 2480.0;
        auto column = [&](double page) { return static_cast<int>((page + 100) * scale); };
        // How much of a column is paper: 1 where all its pixels are white, 0 where its darkest
        // is half inked or more (an anti-aliased edge counts for what it covers).
        auto paper = [&](int x) {
            int lightest = 255;
            for (int y = column(y0 - height); y <= column(y0 + height / 3); ++y) {
                COLORREF c = canvas.Pixel(x, y);
                lightest = std::min<int>(lightest, (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3);
            }
            return std::max(0.0, (lightest - 128) / 127.0);
        };
        int at = x0, spaces = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == u' ') {
                // As much paper between the words as the space is wide.
                double seen = 0;
                for (int x = column(at) - 1; x <= column(at + widths[i]) + 1; ++x) seen += paper(x);
                EXPECT_GE(seen, widths[i] * scale) << "the space after character " << i - 1;
                ++spaces;
            }
            at += widths[i];
        }
        EXPECT_EQ(spaces, 4);
        int blue = 0;
        for (int x = column(x0); x <= column(at); ++x) blue += paper(x) < 0.5;
        EXPECT_GT(blue, (column(at) - column(x0)) / 2) << "the words are drawn";
    }
}

TEST_F(RendererLibrary, AppDataAndJobName) {
    VtBuilder b;
    b.StartDoc();
    b.StartPage();
    b.EndPage();
    b.EndDoc();
    b.extraTrailer.push_back({VTOP_APPDATA, Payload().U32(0x1234).U8(7).U8(8)});
    void* h = Open(b.Finish());
    void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(api.GetAppData(h, 0x1234, &data, &size));
    ASSERT_EQ(size, 2);
    EXPECT_EQ(static_cast<BYTE*>(data)[1], 8);
    EXPECT_FALSE(api.GetAppData(h, 0x4321, &data, &size));
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(api.GetJobName(h), "Test document");
    unsigned count = 99;
    EXPECT_FALSE(api.EnumFonts(h, nullptr, &count));
    EXPECT_EQ(count, 0u);
}

}  // namespace

namespace {

// A font record like the builder's, with a transform turned a quarter left.
std::vector<BYTE> RotatedFont(DWORD id, int height) {
    Payload p(true);
    p.U32(id).U32(0).U32(0).U32(0).U32(0).U32(400);
    p.U8(0).U8(0).U8(0).U8(0).U8(0).U8(0x20).U8(0).U8(0);
    p.Str("Arial");
    p.Zeros(4 + 20 + 8 + 64 - p.bytes().size());
    p.F32(0).F32(-1).F32(1).F32(0).Zeros(8).Point(-height, 0).Point(0, -height / 2);
    return p;
}

TEST_F(RendererLibrary, RotatedTextStaysRotatedOnMemoryDcs) {
    void* h = Open(OnePageJob([](VtBuilder& b) {
        b.Record(VTOP_FONT, RotatedFont(1, 400));
        b.TextState(1);
        std::vector<SHORT> widths(8, 250);
        widths.back() = 0;
        b.TextRunWide(2000, 4000, u"HHHHHHHH", widths);
    }));
    MemoryCanvas canvas(595, 842);
    RECT dest{0, 0, 595, 842};
    ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
    int left = 10000, right = -1, top = 10000, bottom = -1;
    for (int y = 0; y < 842; ++y)
        for (int x = 0; x < 595; ++x)
            if (canvas.Pixel(x, y) != RGB(255, 255, 255))
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_GE(right, 0) << "nothing drawn";
    // Eight letters up the page from the origin: the ink is tall and narrow, above it.
    EXPECT_GT(bottom - top, 3 * (right - left));
    EXPECT_LE(bottom, At(4000) + 2);
}

}  // namespace

namespace {

using AntiAliasFn = BOOL(WINAPI*)(void*, int);

TEST_F(RendererLibrary, AntiAliasedTextOnTheScreenIsDrawnAsGreyGlyphs) {
    // Glyph bitmaps serve colour devices that are not memory DCs; full coverage is the text
    // colour itself, and what lies under a glyph's box stays (the box is ANDed on).
    auto antiAlias = reinterpret_cast<AntiAliasFn>(reinterpret_cast<void*>(GetProcAddress(api.module, "VtAntiAlias")));
    ASSERT_NE(antiAlias, nullptr);
    void* h = Open(OnePageJob([](VtBuilder& b) {
        SolidFill(b, RGB(255, 255, 0));
        FillRect(b, 900, 900, 3900, 1700);
        b.Font(1, "Arial", -600);
        b.TextState(1);
        std::vector<SHORT> widths(4, 450);
        widths.back() = 0;
        b.TextRunWide(1000, 1500, u"HHHH", widths);
    }));
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    RECT dest{0, 0, 595, 842};
    PatBlt(screen, 0, 0, 595, 842, WHITENESS);
    for (int level : {4, 8}) {
        SCOPED_TRACE("level " + std::to_string(level));
        EXPECT_TRUE(antiAlias(h, level));
        ASSERT_TRUE(api.DrawPage(h, 0, screen, &dest, 1, FALSE, nullptr));
        int red = 0, yellow = 0, edge = 0;
        for (int y = At(900); y < At(1700); ++y)
            for (int x = At(900); x < At(3900); ++x) {
                const COLORREF c = GetPixel(screen, x, y) & 0xFFFFFF;
                red += c == RGB(255, 0, 0);
                yellow += c == RGB(255, 255, 0);
                edge += c != RGB(255, 0, 0) && c != RGB(255, 255, 0) && c != RGB(255, 255, 255);
            }
        EXPECT_GT(red, 100);      // glyph cores in the text colour (the builder's text state: red)
        EXPECT_GT(yellow, 1000);  // the fill around and between the glyphs
        EXPECT_GT(edge, 0);       // edges between the two
    }
    ReleaseDC(nullptr, screen);
}

}  // namespace
