// The engine against the recording driver, loaded through LoadLibrary: the life of a
// device, the objects the driver reads through the engine services, and what happens
// when the driver refuses a hook.
#include <win/error.h>
#include <win/file.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Engine.h"
#include "RecordingDriverTest.h"
#include "TestMachine.h"

using namespace orv::ddi;

namespace {

using orv::test::DriverSwitch;
using orv::test::Lines;

// Runs the engine against a driver that records what it is asked, and compares two traces: the
// hook names in the engine's log, which this function lists in call order, and the lines in the
// output file behind the printer port. The fixture switches the log on, loads the driver and opens
// the port; a test then enables a device on them and often clears the log just before the calls it
// checks. Paths, clips and bitmaps that need no device are tested without the fixture.
std::vector<std::string> Hooks() {
    std::vector<std::string> names;
    for (const HookCall& call : HookLog()) names.push_back(call.hook);
    return names;
}

// Devices made by Enable are locals of the test bodies, so they are gone before TearDown closes
// the port they print to.
class EngineTest : public orv::test::MachineTest {
protected:
    void SetUp() override {
        // Comes before the load, because clearing also switches the log on and DrvEnableDriver is
        // expected as its first entry.
        ClearHookLog();
        output = machine.Root() + "/printer.out";
        library = DriverLibrary::Load(ORV_DDI_TEST_DRIVER);
        ASSERT_TRUE(library);
        port = OpenPrinterPort(output);
    }
    void TearDown() override { ClosePrinterPort(port); }

    std::unique_ptr<PrinterPdev> Enable(short resolution = 300) {
        DEVMODEW settings{};
        std::u16string name = u"Recorder";
        std::copy(name.begin(), name.end(), settings.dmDeviceName);
        settings.dmSize = sizeof settings;
        settings.dmFields = DM_YRESOLUTION;
        settings.dmYResolution = resolution;
        return PrinterPdev::Enable(library, &settings, u"Recorder", port);
    }

    std::string output;
    std::shared_ptr<DriverLibrary> library;
    HANDLE port = nullptr;
};

}  // namespace

TEST_F(EngineTest, DeviceLivesThroughTheHooksInOrderAndAnswersCapsFromItsGdiInfo) {
    {
        auto pdev = Enable(600);
        ASSERT_TRUE(pdev);
        EXPECT_EQ(pdev->Caps(LOGPIXELSX), 600);
        EXPECT_EQ(pdev->Caps(TECHNOLOGY), DT_RASPRINTER);
        EXPECT_EQ(pdev->Caps(PHYSICALOFFSETX), 100);
        EXPECT_EQ(pdev->Caps(PHYSICALWIDTH), 4960);
        // The printable width leaves out 200 of the 4960 units and comes to 4760; the offset of
        // 100 is tested above.
        EXPECT_EQ(pdev->Caps(HORZRES), 4960 - 200);
        EXPECT_EQ(pdev->Caps(NUMCOLORS), -1);
        EXPECT_EQ(pdev->Surface()->iType, STYPE_DEVICE);
    }
    // The device was destroyed at the end of the block above, so its two disable hooks are in the
    // list. DrvDisableDriver is not, as the fixture still holds the library.
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"DrvEnableDriver", "DrvEnablePDEV", "DrvCompletePDEV", "DrvEnableSurface",
                                                 "DrvDisableSurface", "DrvDisablePDEV"}));
    auto lines = Lines(output);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "EnablePDEV device=Recorder devmode=Recorder res=600 landscape=0 palette=1");
    EXPECT_EQ(lines[1], "EnableSurface size=4960x7015 hooks=4eb");

    // The library goes, with DrvDisableDriver, when no device holds it any more.
    ClearHookLog();
    library.reset();
    EXPECT_EQ(Hooks(), std::vector<std::string>{"DrvDisableDriver"});
}

TEST_F(EngineTest, LoadingFailsClearlyForAMissingLibrary) {
    EXPECT_FALSE(DriverLibrary::Load("/nonexistent/driver.so"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(EnginePath, FiguresAreCutIntoBatchesOfLinesAndOfBeziers) {
    // A move, a line, a curve, a line back and a close: three batches of one subpath.
    std::vector<POINTFIX> points = {{0, 0}, {160, 0}, {200, 40}, {200, 120}, {160, 160}, {0, 160}};
    std::vector<BYTE> kinds = {kPointMove, kPointLine, kPointBezier, kPointBezier, kPointBezier,
                               BYTE(kPointLine | kPointClose)};
    auto path = EnginePath::Make(points, kinds);
    EXPECT_EQ(path->obj.fl & PO_BEZIERS, static_cast<FLONG>(PO_BEZIERS));
    // The line, the curve and the line back; the side drawn by the close flag is not counted.
    EXPECT_EQ(path->obj.cCurves, 3u);
    struct Expected {
        FLONG flags;
        std::vector<LONG> xs;
    } expected[] = {{PD_BEGINSUBPATH, {0, 160}},
                    {PD_BEZIERS, {200, 200, 160}},
                    {PD_ENDSUBPATH | PD_CLOSEFIGURE, {0}}};
    PATHOBJ_vEnumStart(&path->obj);
    PATHDATA data;
    for (size_t k = 0; k < 3; ++k) {
        // TRUE means that more batches follow, so the last batch arrives together with FALSE and
        // must still be read. A batch lists only new points: the curve starts where the line
        // ended, at (160, 0), and adds three.
        BOOL more = PATHOBJ_bEnum(&path->obj, &data);
        EXPECT_EQ(more, k < 2 ? TRUE : FALSE);
        EXPECT_EQ(data.flags, expected[k].flags) << k;
        ASSERT_EQ(data.count, expected[k].xs.size()) << k;
        for (size_t i = 0; i < data.count; ++i) EXPECT_EQ(data.pptfx[i].x, expected[k].xs[i]);
    }
    RECTFX bounds;
    PATHOBJ_vGetBounds(&path->obj, &bounds);
    EXPECT_EQ(bounds.xRight, 200);
    EXPECT_EQ(bounds.yBottom, 160);

    std::vector<POINTFIX> flat;
    std::vector<BYTE> flatKinds;
    EnginePath::Flatten(points, kinds, flat, flatKinds);
    auto lines = EnginePath::Make(flat, flatKinds);
    EXPECT_EQ(lines->obj.fl & PO_BEZIERS, 0u);
    // If the curve became N lines, flat holds the move, the first line, N curve points and the
    // last line, N + 3 in all. The index is then 2 + N - 1, the last of the curve's points.
    EXPECT_EQ(lines->points[2 + (flat.size() - 4)].x, 160) << "the curve ends where it ended";
    EXPECT_EQ(flatKinds.back(), BYTE(kPointLine | kPointClose));
}

TEST(EngineClip, ComplexityAndEnumerationInEveryDirection) {
    RECTL drawing{0, 0, 100, 100};
    EXPECT_EQ(EngineClip::Make({{-10, -10, 200, 200}}, drawing)->obj.iDComplexity, DC_TRIVIAL);
    auto single = EngineClip::Make({{10, 10, 200, 50}}, drawing);
    EXPECT_EQ(single->obj.iDComplexity, DC_RECT);
    EXPECT_EQ(single->obj.rclBounds.right, 100) << "bounds stay inside the drawing";

    std::vector<RECTL> bands = {{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {5, 20, 25, 30}};
    auto clip = EngineClip::Make(bands, drawing);
    ASSERT_EQ(clip->obj.iDComplexity, DC_COMPLEX);
    EXPECT_EQ(CLIPOBJ_cEnumStart(&clip->obj, FALSE, CT_RECTANGLES, CD_LEFTUP, 0), 5u);
    // A limit below the number of rectangles is answered with 0xFFFFFFFF instead of the count; the
    // enumeration it starts still yields all five.
    EXPECT_EQ(CLIPOBJ_cEnumStart(&clip->obj, FALSE, CT_RECTANGLES, CD_LEFTUP, 4), 0xFFFFFFFFu);
    // A count followed by rectangles, the layout CLIPOBJ_bEnum fills. Room for two makes five
    // rectangles take three rounds: 2, 2 and 1.
    struct {
        ULONG c;
        RECTL arcl[2];
    } buffer;
    std::vector<RECTL> seen;
    BOOL more;
    int rounds = 0;
    do {
        more = CLIPOBJ_bEnum(&clip->obj, sizeof buffer, reinterpret_cast<ULONG*>(&buffer));
        seen.insert(seen.end(), buffer.arcl, buffer.arcl + buffer.c);
        ++rounds;
    } while (more);
    EXPECT_EQ(rounds, 3);
    ASSERT_EQ(seen.size(), 5u);
    // Bottom band first, right to left inside a band.
    EXPECT_EQ(seen[0].top, 20);
    EXPECT_EQ(seen[1].left, 20);
    EXPECT_EQ(seen[2].left, 0);

    PATHOBJ* outline = CLIPOBJ_ppoGetPath(&clip->obj);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->cCurves, 5u * 3);  // one closed figure a rectangle
    EngDeletePath(outline);
}

TEST_F(EngineTest, RefusedCurvesAreFlattenedOnceThenDrawnInBands) {
    auto pdev = Enable();
    ASSERT_TRUE(pdev);
    ASSERT_TRUE(pdev->StartDoc(u"doc", 1));
    ASSERT_TRUE(pdev->StartPage());
    std::vector<POINTFIX> points = {{160, 160}, {320, 160}, {480, 320}, {480, 480}};
    std::vector<BYTE> kinds = {kPointMove, kPointBezier, kPointBezier, kPointBezier};
    LinePen pen;
    int simulated = 0;
    // Draws nothing and reports success, but counts its calls and checks that the band's bitmap is
    // as wide as the area it covers.
    Simulation simulate = [&](SURFOBJ* band, const RECTL& area) {
        ++simulated;
        EXPECT_EQ(band->sizlBitmap.cx, area.right - area.left);
        return true;
    };
    {
        DriverSwitch refuse("ORV_DDIREC_REFUSE", "DrvStrokePath");
        ClearHookLog();
        EXPECT_TRUE(pdev->StrokePath(points, kinds, {pdev->Bounds()}, pen, 0x0D0D, simulate));
    }
    // The first EngSimulate entry stands between the refused curve and the second try with lines;
    // the last belongs to the bands drawn once the lines are refused too. The callback runs only
    // for the bands, hence one call against two entries.
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"DrvStrokePath", "EngSimulate", "DrvStrokePath", "DrvCopyBits",
                                                 "DrvCopyBits", "EngSimulate"}));
    EXPECT_EQ(simulated, 1);
    auto log = HookLog();
    EXPECT_NE(log[0].digest.find("beziers=1"), std::string::npos);
    EXPECT_NE(log[2].digest.find("beziers=0"), std::string::npos);
    EXPECT_EQ(log[5].digest, "hook=DrvStrokePath bands=1");

    // DDI_ERROR fails the call with no simulation at all.
    {
        DriverSwitch error("ORV_DDIREC_ERROR", "DrvStrokePath");
        ClearHookLog();
        simulated = 0;
        EXPECT_FALSE(pdev->StrokePath(points, kinds, {pdev->Bounds()}, pen, 0x0D0D, simulate));
    }
    EXPECT_EQ(Hooks(), std::vector<std::string>{"DrvStrokePath"});
    EXPECT_EQ(simulated, 0);
}

TEST_F(EngineTest, BandsOfARefusedCopyFailTheCallWithoutAnotherTry) {
    auto pdev = Enable();
    ASSERT_TRUE(pdev);
    pdev->StartDoc(u"doc", 1);
    pdev->StartPage();
    DriverSwitch refuse("ORV_DDIREC_REFUSE", "DrvFillPath,DrvCopyBits");
    ClearHookLog();
    std::vector<POINTFIX> square = {{0, 0}, {160, 0}, {160, 160}, {0, 160}};
    std::vector<BYTE> kinds = {kPointMove, kPointLine, kPointLine, BYTE(kPointLine | kPointClose)};
    EXPECT_FALSE(pdev->FillPath(square, kinds, {pdev->Bounds()}, FillBrush(BS_SOLID, RGB(1, 2, 3)), 0x0D0D, false,
                                [](SURFOBJ*, const RECTL&) { return true; }));
    // The square has no curves to flatten, so DrvFillPath is not tried a second time and the bands
    // follow directly. The callback returns true, so the failure comes from the refused copies.
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"DrvFillPath", "DrvCopyBits", "DrvCopyBits", "EngSimulate"}));
}

TEST_F(EngineTest, ABrushIsRealisedOnceForEveryUse) {
    auto pdev = Enable();
    ASSERT_TRUE(pdev);
    pdev->StartDoc(u"doc", 1);
    pdev->StartPage();
    FillBrush hatch(BS_HATCHED, RGB(255, 0, 0));
    hatch.hatch = HS_CROSS;
    std::vector<POINTFIX> square = {{0, 0}, {160, 0}, {160, 160}, {0, 160}};
    std::vector<BYTE> kinds = {kPointMove, kPointLine, kPointLine, BYTE(kPointLine | kPointClose)};
    ClearHookLog();
    // The same brush object serves both fills, so the second uses the realisation made for the
    // first. No simulation is passed, since the driver accepts both calls.
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(pdev->FillPath(square, kinds, {pdev->Bounds()}, hatch, 0x0D0D, true, {}));
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"DrvRealizeBrush", "DrvFillPath", "DrvFillPath"}));
    auto lines = Lines(output);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 1].find("brush=kind2:0000ff:ffffff:8x8:f1"), std::string::npos) << lines.back();
    EXPECT_NE(lines[lines.size() - 1].find("options=2"), std::string::npos);
}

TEST_F(EngineTest, BitmapsOfEveryDepthReachTheDriverWithTheirColours) {
    auto pdev = Enable();
    ASSERT_TRUE(pdev);
    pdev->StartDoc(u"doc", 1);
    pdev->StartPage();
    // 2 x 2 bitmaps, top-down: red, green / blue, white as each depth stores them.
    struct Case {
        // Rows are padded to 4 bytes, or take 8 at 24 and 32 bits. At 1 bit, 0x40 starts with the
        // bits 0 and 1, palette entries red and green; at 4 bits, 0x23 is entries 2 and 3, blue
        // and white.
        int bits;
        std::vector<BYTE> rows;  // 4-byte rows
        std::vector<ULONG> palette;
    } cases[] = {
        {1, {0x40, 0, 0, 0, 0x40, 0, 0, 0}, {RGB(255, 0, 0), RGB(0, 255, 0)}},
        {4, {0x01, 0, 0, 0, 0x23, 0, 0, 0}, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)}},
        {8, {0, 1, 0, 0, 2, 3, 0, 0}, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)}},
        {16, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}, {}},
        {24, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}, {}},
        {32, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}, {}},
    };
    for (const Case& c : cases) {
        SourceBitmap bitmap;
        bitmap.width = bitmap.height = 2;
        bitmap.bitsPerPixel = c.bits;
        std::vector<BYTE> bits = c.rows;
        // Every case has two rows, so 8 bytes give a stride of 4 and 16 give 8. The stride is
        // positive, and the driver's line is expected to say topdown.
        bitmap.stride = static_cast<ptrdiff_t>(bits.size() / 2);
        bitmap.scan0 = bits.data();
        bitmap.palette = c.palette;
        EXPECT_TRUE(pdev->Blit(bitmap, {0, 0, 2, 2}, {10, 10, 12, 12}, {pdev->Bounds()}, nullptr, 0xCCCC, {}));
        std::string last = Lines(output).back();
        // One bit can name only two colours, so both rows read red, green there. Colours print
        // with blue in the highest byte: red is 0000ff and blue is ff0000.
        std::string expected = c.bits == 1 ? "corners=0000ff,00ff00,0000ff,00ff00"
                                           : "corners=0000ff,00ff00,ff0000,ffffff";
        EXPECT_NE(last.find("CopyBits dest=10,10,12,12"), std::string::npos) << c.bits << ": " << last;
        EXPECT_NE(last.find(expected), std::string::npos) << c.bits << ": " << last;
        EXPECT_NE(last.find("topdown"), std::string::npos);
    }
    // A different size stretches.
    std::vector<BYTE> bits = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    SourceBitmap bitmap;
    bitmap.width = bitmap.height = 2;
    bitmap.scan0 = bits.data();
    bitmap.stride = 8;
    ClearHookLog();
    // The source is 2 x 2 and the target 20 x 20, so the stretching hook is expected; the equal
    // sizes above were recorded as CopyBits.
    EXPECT_TRUE(pdev->Blit(bitmap, {0, 0, 2, 2}, {0, 0, 20, 20}, {pdev->Bounds()}, nullptr, 0xCCCC, {}));
    EXPECT_EQ(Hooks(), std::vector<std::string>{"DrvStretchBlt"});
}

TEST_F(EngineTest, ResetMovesTheRunningJobToTheNewDevice) {
    auto first = Enable(300);
    ASSERT_TRUE(first);
    first->StartDoc(u"doc", 7);
    first->StartPage();
    // One finished page for the new device to take over: the reset reports pages=1, and the next
    // page started is number 2.
    first->SendPage();
    auto second = Enable(600);
    ASSERT_TRUE(second);
    ClearHookLog();
    // The job has to change hands before first.reset(), so that the old device is disabled with no
    // document open and the job goes on in the new one.
    ASSERT_TRUE(second->ResetFrom(*first));
    first.reset();
    EXPECT_TRUE(second->StartPage());
    auto lines = Lines(output);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ResetPDEV pages=1 generation=1 res=600"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DisablePDEV open=0"), lines.end()) << "the old device owns no job";
    EXPECT_EQ(lines.back(), "StartPage page=2 generation=1");
}

TEST_F(EngineTest, WritesGoToThePrinterOutputAndFailOnAStaleHandle) {
    DWORD written = 0;
    char bytes[] = "abc";
    EXPECT_TRUE(EngWritePrinter(port, bytes, 3, &written));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(orv::test::TestMachine::ReadFile(output), "abc");
    // Opened and closed only to get a number that no longer names a port. Numbers go up and are
    // not reused, so the write misses although another port on the same file is still open.
    HANDLE stale = OpenPrinterPort(output);
    ClosePrinterPort(stale);
    EXPECT_FALSE(EngWritePrinter(stale, bytes, 3, &written));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(EngineSurfaces, BitmapsOverCallerPixelsEraseInTheirOwnRowOrder) {
    // 4 x 2, 8 bits, bottom-up: the top row is the second row in memory.
    BYTE pixels[8] = {};
    // The rows are 4 bytes apart and BMF_TOPDOWN is not given, so y = 0 lies at pixels + 4.
    HSURF handle = EngCreateBitmap(SIZEL{4, 2}, 4, BMF_8BPP, 0, pixels);
    ASSERT_TRUE(handle);
    SURFOBJ* surface = EngLockSurface(handle);
    // The right edge is exclusive: columns 1 and 2 of the top row, bytes 5 and 6 in memory, become
    // 7.
    RECTL top{1, 0, 3, 1};
    EXPECT_TRUE(EngEraseSurface(surface, &top, 7));
    // Clipped to {0, 1, 4, 2}, the whole bottom row, which is bytes 0 to 3.
    RECTL beyond{-5, 1, 100, 100};
    EXPECT_TRUE(EngEraseSurface(surface, &beyond, 9)) << "erasing stops at the edges";
    EngUnlockSurface(surface);
    EXPECT_EQ(std::vector<BYTE>(pixels, pixels + 8), (std::vector<BYTE>{9, 9, 9, 9, 0, 7, 7, 0}));
    EXPECT_TRUE(EngDeleteSurface(handle));
    EXPECT_FALSE(EngDeleteSurface(handle));
    // Four pixels of 8 bits need 4 bytes a row, so a distance of 3 is refused before a handle is
    // made.
    EXPECT_FALSE(EngCreateBitmap(SIZEL{4, 2}, 3, BMF_8BPP, 0, pixels)) << "rows shorter than the width";
}
