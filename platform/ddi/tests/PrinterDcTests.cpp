// Printer device contexts over the recording driver: CreateDC on a spooler's printer, device
// caps from the driver, documents, pages, escapes, ResetDC and AbortDoc, and drawing that
// arrives at the driver as its hooks with the objects it reads.
#include <win/file.h>
#include <win/sync.h>
#include <win/process.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "../../gdi/src/FontInstance.h"
#include "../../gdi/src/GdiObjects.h"
#include "Engine.h"
#include "RecordingDriverTest.h"
#include "TestMachine.h"
#include "TestPrinters.h"
#include "Waiting.h"

using namespace orv;

namespace {

using orv::test::DriverSwitch;
using orv::test::Lines;

// The hook names of a log file ("hook|digest|answer" lines).
std::vector<std::string> LoggedHooks(const std::string& path) {
    std::vector<std::string> hooks;
    // A line without a bar gives find's npos, and substr then keeps the whole line, so a bare hook
    // name also works.
    for (const std::string& line : Lines(path)) hooks.push_back(line.substr(0, line.find('|')));
    return hooks;
}

// Gives the first line that begins with start, or an empty string when none does. rfind with
// position 0 can match only at the line's beginning, so "EndDoc" does not hit a line that merely
// contains it. With several documents in one output this is the earliest one's line; tests that
// want a later one index from the end.
std::string Find(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0) return line;
    return {};
}

bool Has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

DEVMODEW Settings(short resolution, short orientation = DMORIENT_PORTRAIT) {
    // Zeroing the whole structure also ends dmDeviceName, because the copy below writes the name's
    // letters without a terminator.
    DEVMODEW settings{};
    std::u16string name = u"Test Printer";
    std::copy(name.begin(), name.end(), settings.dmDeviceName);
    settings.dmSize = sizeof settings;
    // Only the fields flagged here count as set. The horizontal resolution is left unflagged, and
    // the caps test shows that LOGPIXELSX follows the vertical one.
    settings.dmFields = DM_YRESOLUTION | DM_ORIENTATION;
    settings.dmYResolution = resolution;
    settings.dmOrientation = orientation;
    return settings;
}

class PrinterDcTest : public test::MachineTest {
protected:
    void SetUp() override {
        output = machine.Root() + "/printer.out";
        // The recording driver's output path travels in the environment, so children made by fork
        // inherit it and write to the file that the parent's tests read. It is set before the
        // driver is installed or any context is opened.
        setenv("ORV_DDIREC_OUTPUT", output.c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(test::InstallTestLibraries(
            machine, {ORV_DDI_TEST_DRIVER, ORV_SPOOLER_TEST_INTERFACE, ORV_SPOOLER_TEST_MONITOR, ""}));
        ASSERT_NO_FATAL_FAILURE(test::AddTestPrinter(u"Test Driver", u"testgraf.dll", u"Test Printer"));
        // Empties the log after the installation steps, so hook counts in a test start from its
        // own calls.
        ddi::ClearHookLog();
    }
    void TearDown() override { unsetenv("ORV_DDIREC_OUTPUT"); }

    HDC Open(short resolution = 300) {
        DEVMODEW settings = Settings(resolution);
        return CreateDCW(nullptr, u"Test Printer", nullptr, &settings);
    }

    // Gives tests the device behind a context, so that they can call its drawing methods directly
    // instead of through the platform's functions. Such callers have to build their own
    // DrawContext with a clip region. The handle must be a live one, since the lookup is
    // dereferenced at once.
    gdi::DrawDevice& Device(HDC dc) { return *gdi::HandleTable::Instance().FindDc(dc)->device; }

    std::string output;
};

// A program that never asks for the hook log prints a page of drawing: 0 when its log
// stayed empty, 2 when the page did not print, 3 when its calls were kept.
int PlayUnloggedPrint(const std::string& role, const std::vector<std::string>&) {
    // The answer -1 says that the role belongs to another player, so several can be registered
    // side by side.
    if (role != "print-unlogged") return -1;
    DEVMODEW settings = Settings(300);
    HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, &settings);
    DOCINFOW info{sizeof info, u"Unlogged", nullptr, nullptr, 0};
    // The chain stops at the first call that fails, and the later calls are then not made.
    // Rectangle, LineTo and TextOutW give the engine several kinds of hook call that it could have
    // kept.
    const bool ok = dc && StartDocW(dc, &info) > 0 && StartPage(dc) > 0 && Rectangle(dc, 10, 10, 200, 100) &&
                    LineTo(dc, 300, 300) && TextOutW(dc, 50, 50, u"Text", 4) && EndPage(dc) > 0 && EndDoc(dc) > 0;
    if (dc) DeleteDC(dc);
    // The log is asked for here for the first time, after the printing and the deletion of the
    // context, so the question itself cannot cause earlier calls to be kept. A failed print is
    // reported first: with 2 the state of the log is not looked at.
    return !ok ? 2 : ddi::HookLog().empty() ? 0 : 3;
}

// The constant exists for its initialiser, which registers the role during static initialisation,
// before the program gets to running roles or tests.
const bool g_printRoles = test::RegisterRolePlayer(PlayUnloggedPrint);

// Builds a closed square in the device's fixed-point units, 16 to a pixel. Square(10, 10, 20) has
// its corners at pixels 10,10 and 30,30, which are 160,160 and 480,480 in the path. CloseFigure
// supplies the fourth side.
gdi::DevicePath Square(LONG left, LONG top, LONG size) {
    gdi::DevicePath path;
    path.MoveTo(gdi::FixFromPixel(left, top));
    path.LineTo(gdi::FixFromPixel(left + size, top));
    path.LineTo(gdi::FixFromPixel(left + size, top + size));
    path.LineTo(gdi::FixFromPixel(left, top + size));
    path.CloseFigure();
    return path;
}

}  // namespace

TEST_F(PrinterDcTest, CreateDcFindsTheSpoolersPrinterAndAnswersCapsFromItsDriver) {
    HDC dc = Open(600);
    ASSERT_TRUE(dc);
    // Settings flagged only the vertical resolution, so 600 on the horizontal axis shows that the
    // driver applies the one value to both.
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), 100);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4960 - 200);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
    EXPECT_TRUE(DeleteDC(dc));

    // 8-bit settings reach the driver in their wide form.
    DEVMODEA narrow{};
    std::strcpy(reinterpret_cast<char*>(narrow.dmDeviceName), "Test Printer");
    narrow.dmSize = sizeof narrow;
    // Only the orientation is flagged, so the res=300 expected below is the driver's own default
    // and not something the caller asked for.
    narrow.dmFields = DM_ORIENTATION;
    narrow.dmOrientation = DMORIENT_LANDSCAPE;
    dc = CreateDCA("WINSPOOL", "Test Printer", nullptr, &narrow);
    ASSERT_TRUE(dc);
    EXPECT_GT(GetDeviceCaps(dc, PHYSICALWIDTH), GetDeviceCaps(dc, PHYSICALHEIGHT));
    DeleteDC(dc);
    EXPECT_EQ(Find(Lines(output), "EnablePDEV").size() > 0, true);
    // A context that is opened and deleted without a document leaves four lines: EnablePDEV,
    // EnableSurface, DisableSurface and DisablePDEV. The fourth line from the end is therefore the
    // EnablePDEV of the second context; Find would have returned the first context's line.
    EXPECT_TRUE(Has(Lines(output)[Lines(output).size() - 4], "devmode=Test Printer res=300 landscape=1"));

    // Clearing the error first makes sure that the code read below was set by the failing
    // CreateDCW and is not left over.
    SetLastError(0);
    EXPECT_FALSE(CreateDCW(nullptr, u"No Such Printer", nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

// A whole document printed by another process, whose hook log and printer output the
// test reads afterwards.
TEST_F(PrinterDcTest, ADocumentWithEscapesAndAResetBetweenPagesArrivesInOrder) {
    std::string log = machine.Root() + "/hooks.log";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The log file is named before the context is opened, because opening it loads the driver
        // and DrvEnableDriver has to be the first entry.
        ddi::SetHookLogFile(log);
        HDC dc = Open(300);
        DOCINFOW info{sizeof info, u"Quarterly report", nullptr, nullptr, 0};
        // The child gathers its results in ok and reports them through its exit code, since a
        // gtest failure recorded in a forked child would not reach the parent.
        bool ok = dc && StartDocW(dc, &info) > 0 && StartPage(dc) > 0;
        DWORD asked = GETTECHNOLOGY;
        ok = ok && Escape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), nullptr) == 1;
        // The answer 8 is the length of "Recorder" without its terminator. The buffer starts
        // zeroed and has 16 bytes, so the comparison below finds an ended string.
        char technology[16] = {};
        ok = ok && ExtEscape(dc, GETTECHNOLOGY, 0, nullptr, sizeof technology, technology) == 8 &&
             std::strcmp(technology, "Recorder") == 0;
        // The literal is split because a hex escape takes in all hex digits that follow: "\x00A"
        // would be a single character. The bytes are 02 00 41 00 42 00 00 00, and sizeof alias - 1
        // drops the compiler's own terminator to leave those eight.
        const char alias[] = "\x02\x00" "A\0B\0\0\0";
        ok = ok && ExtEscape(dc, PASSTHROUGH, sizeof alias - 1, alias, 0, nullptr) == 1;
        // The number 4242 is one the driver does not handle, so the answer is 0, yet the call
        // still reaches it as DrvDrawEscape.
        ok = ok && DrawEscape(dc, 4242, 0, nullptr) == 0;
        ok = ok && EndPage(dc) > 0;
        DEVMODEW finer = Settings(600);
        // The reset falls between EndPage and StartPage, as it is refused inside a page. The
        // handle stays the same while the device behind it changes, so the caps answer 600
        // straight away.
        ok = ok && ResetDCW(dc, &finer) == dc && GetDeviceCaps(dc, LOGPIXELSX) == 600;
        ok = ok && StartPage(dc) > 0 && EndPage(dc) > 0 && EndDoc(dc) > 0 && DeleteDC(dc);
        // _exit leaves without running destructors or exit handlers, so the child does not tear
        // down the fixture and the test machine that the parent still uses.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // On a reset the new device is enabled complete with its surface before DrvResetPDEV, and the
    // old one is taken down only afterwards. Both exist during that call, which is how the
    // document's state can pass from one to the other. There is no second DrvStartDoc, because the
    // document goes on.
    EXPECT_EQ(LoggedHooks(log),
              (std::vector<std::string>{"DrvEnableDriver", "DrvEnablePDEV", "DrvCompletePDEV", "DrvEnableSurface",
                                        "DrvStartDoc", "DrvStartPage", "DrvEscape", "DrvEscape", "DrvEscape",
                                        "DrvDrawEscape", "DrvSendPage", "DrvEnablePDEV", "DrvCompletePDEV",
                                        "DrvEnableSurface", "DrvResetPDEV", "DrvDisableSurface", "DrvDisablePDEV",
                                        "DrvStartPage", "DrvSendPage", "DrvEndDoc", "DrvDisableSurface",
                                        "DrvDisablePDEV", "DrvDisableDriver"}));
    auto lines = Lines(output);
    EXPECT_TRUE(Has(Find(lines, "StartDoc"), "name=Quarterly report job="));
    // The input is the asked escape number as four little-endian bytes: 14 hex is 20,
    // GETTECHNOLOGY. The escape itself is 8, QUERYESCSUPPORT.
    EXPECT_EQ(Find(lines, "Escape esc=8"), "Escape esc=8 in=4:14000000 out=0 answer=1");
    EXPECT_EQ(Find(lines, "Escape esc=19"), "Escape esc=19 in=8:0200410042000000 out=0 answer=1");
    EXPECT_EQ(Find(lines, "ResetPDEV"), "ResetPDEV pages=1 generation=1 res=600");
    EXPECT_EQ(Find(lines, "StartPage page=2"), "StartPage page=2 generation=1");
    // The count of two includes the page sent before the reset, so it was carried over to the new
    // device. Flags 0 marks a normal end; the aborted documents in the next test show 1.
    EXPECT_EQ(Find(lines, "EndDoc"), "EndDoc flags=0 pages=2");
}

TEST_F(PrinterDcTest, AbortDocAndDeletingAContextInADocumentEndItAsAborted) {
    HDC dc = Open();
    DOCINFOA info{sizeof info, "doc", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_EQ(StartPage(dc), SP_ERROR) << "one page at a time";
    EXPECT_EQ(ResetDCW(dc, nullptr), nullptr) << "no reset inside a page";
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_EQ(EndDoc(dc), SP_ERROR) << "the document is gone";
    // The count is 0 because the page was still open when the document was aborted, and a page
    // counts once it has been sent.
    EXPECT_EQ(Find(Lines(output), "EndDoc"), "EndDoc flags=1 pages=0");

    // An abort procedure that says stop ends the document after the page.
    ASSERT_GT(StartDocA(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    // The procedure is consulted in EndPage after the page has gone to the driver, which is why
    // the line expected below says pages=1 although the document is aborted.
    ASSERT_GT(SetAbortProc(dc, [](HDC, int) -> BOOL { return FALSE; }), 0);
    EXPECT_EQ(EndPage(dc), SP_APPABORT);
    EXPECT_EQ(Lines(output).back(), "EndDoc flags=1 pages=1");
    // Removes the procedure so that it plays no part in the third document, which is to be ended
    // by DeleteDC alone.
    SetAbortProc(dc, nullptr);

    ASSERT_GT(StartDocA(dc, &info), 0);
    DeleteDC(dc);
    auto lines = Lines(output);
    // The last three lines are EndDoc, DisableSurface and DisablePDEV: the document is ended while
    // its surface still exists. The open=0 in the final line means that no device is left enabled.
    EXPECT_EQ(lines[lines.size() - 3], "EndDoc flags=1 pages=0");
    EXPECT_EQ(lines.back(), "DisablePDEV open=0");
}

TEST_F(PrinterDcTest, DrawingReachesTheDriverAsPathsWithClipsBrushesAndPens) {
    HDC dc = Open();
    DOCINFOW info{sizeof info, u"shapes", nullptr, nullptr, 0};
    gdi::DrawDevice& device = Device(dc);
    // A region as large as the device cuts nothing off, and the driver sees it as a trivial clip.
    gdi::Region everything(device.Bounds());
    gdi::DrawContext context;
    context.clip = &everything;
    gdi::DevicePen pen;
    pen.color = RGB(255, 0, 0);
    EXPECT_FALSE(device.StrokePath(Square(10, 10, 20), pen, context)) << "no page is open";
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);

    // A line in a cosmetic red pen, unclipped.
    gdi::DevicePath line;
    line.MoveTo(gdi::FixFromPixel(10, 20));
    line.LineTo(gdi::FixFromPixel(110, 20));
    EXPECT_TRUE(device.StrokePath(line, pen, context));
    std::string stroke = Lines(output).back();
    // Coordinates are in sixteenths of a pixel: 10,20 becomes 160,320 and 110 becomes 1760. The
    // flags before the points are hexadecimal: 3 is a figure that begins and ends in this record,
    // 8 is added when it is closed and 10 when its points are Béziers, which makes 1b for the
    // ellipse below.
    EXPECT_TRUE(Has(stroke, "StrokePath fl=0 curves=1 bounds=160,320,1760,320 [3:160,320 1760,320] clip=trivial"))
        << stroke;
    // Colours are printed as hexadecimal numbers with red in the low byte, so RGB(255, 0, 0) reads
    // 0000ff. The mix repeats the raster operation for foreground and background: R2_COPYPEN is
    // 13, hence 0d0d, and R2_MERGEPEN further down is 15, hence 0f0f.
    EXPECT_TRUE(Has(stroke, "brush=solid:0000ff line=fl0:join0:cap0:w1:miter10:styles0 mix=0d0d")) << stroke;

    // An ellipse's Béziers filled in a hatch through a clip of two rectangles.
    gdi::DevicePath ellipse;
    // The points are given in fixed units, so 800 is 50 pixels and the shape is a circle of radius
    // 400 about 400,400. A quarter circle's control points lie about 0.5523 of the radius from its
    // ends, 221 here, which gives 400 + 221 = 621 and 400 - 221 = 179.
    ellipse.MoveTo({800, 400});
    ellipse.BezierTo({800, 621}, {621, 800}, {400, 800});
    ellipse.BezierTo({179, 800}, {0, 621}, {0, 400});
    ellipse.BezierTo({0, 179}, {179, 0}, {400, 0});
    ellipse.BezierTo({621, 0}, {800, 179}, {800, 400});
    ellipse.CloseFigure();
    gdi::Region twoBands(RECT{0, 0, 30, 20});
    // The second rectangle starts at the row where the first one ends and is shifted sideways, so
    // the two cannot merge into one and the clip stays complex.
    twoBands.Unite(RECT{20, 20, 50, 40});
    gdi::DrawContext clipped = context;
    clipped.clip = &twoBands;
    clipped.fillMode = WINDING;
    gdi::DeviceBrush hatch;
    hatch.style = BS_HATCHED;
    hatch.hatch = HS_DIAGCROSS;
    hatch.color = RGB(0, 0, 255);
    EXPECT_TRUE(device.FillPath(ellipse, hatch, clipped));
    auto lines = Lines(output);
    std::string fill = lines.back();
    // The driver asks for the hatch to be realized while it is handling the fill, so this line
    // stands just before the FillPath line that uses it.
    EXPECT_EQ(lines[lines.size() - 2], "RealizeBrush hatch=5 pattern=8x8:f1");
    EXPECT_TRUE(Has(fill, "FillPath fl=1 curves=4 bounds=0,0,800,800 [1b:800,400 800,621 621,800 400,800 179,800 0,621 "
                          "0,400 0,179 179,0 400,0 621,0 800,179 800,400]"))
        << fill;
    EXPECT_TRUE(Has(fill, "clip=complex:2 0,0,30,20 20,20,50,40 rounds=1 clippath=6")) << fill;
    EXPECT_TRUE(Has(fill, "brush=kind2:ff0000:ffffff:8x8:f1")) << fill;
    EXPECT_TRUE(Has(fill, "options=2")) << fill;

    // A geometric dashed pen and a solid brush together, with a clip rectangle.
    gdi::Region box(RECT{0, 0, 15, 100});
    gdi::DrawContext boxed = context;
    boxed.clip = &box;
    boxed.rop2 = R2_MERGEPEN;
    gdi::DevicePen wide;
    wide.geometric = true;
    wide.width = 4;
    wide.style = PS_DASH;
    wide.endCap = PS_ENDCAP_FLAT;
    wide.join = PS_JOIN_MITER;
    gdi::DeviceBrush solid;
    solid.color = RGB(1, 2, 3);
    EXPECT_TRUE(device.StrokeAndFillPath(Square(10, 10, 20), wide, solid, boxed));
    std::string both = Lines(output).back();
    // The box reaches down to 100, but the driver gets a clip cut to the reach of the drawing. The
    // bottom of 51 equals the square's edge at 30, plus 20 for a mitre of limit 10 on half the
    // pen's width of 4, plus 1 because the bottom edge is exclusive.
    EXPECT_TRUE(Has(both, "clip=rect:0,0,15,51")) << both;
    // The dash pattern has two entries that scale with the pen: a dash of three widths, 12, and a
    // gap of one width, 4.
    EXPECT_TRUE(Has(both, "line=fl9:join2:cap2:w4:miter10:styles2,12,4 fill brush=solid:030201 mix=0f0f")) << both;
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
}

TEST_F(PrinterDcTest, BitmapsOfEveryDepthAndPatternFillsReachTheBlitHooks) {
    HDC dc = Open();
    DOCINFOW info{sizeof info, u"bits", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    gdi::DrawDevice& device = Device(dc);
    gdi::Region everything(device.Bounds());
    gdi::DrawContext context;
    context.clip = &everything;
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        auto surface = gdi::Surface::Make(3, 2, bits, true);
        ASSERT_TRUE(surface) << bits;
        if (bits <= 8) {
            // The colour table gets 2, 16 or 256 black entries, and entry 1 is then made red.
            // RGBQUAD stores blue first, so its third value is the red one.
            surface->palette.assign(size_t(1) << bits, RGBQUAD{0, 0, 0, 0});
            surface->palette[1] = RGBQUAD{0, 0, 255, 0};  // red
        }
        // Only the top left pixel is coloured. In the corners expected below it comes first and
        // the other three are black, so a picture that arrived upside down or mirrored would be
        // noticed.
        surface->SetPixel(0, 0, surface->PixelOf(RGB(255, 0, 0)));
        gdi::BlitRequest copy;
        copy.source = surface.get();
        copy.src = {0, 0, 3, 2};
        copy.dest = {100, 100, 103, 102};
        // The copy operation's code CC is given twice, for foreground and background. The pattern
        // fill further down uses F0 in the same way, which needs a brush and no source.
        copy.rop4 = 0xCCCC;
        EXPECT_TRUE(device.BitBlt(copy, context)) << bits;
        std::string line = Lines(output).back();
        EXPECT_TRUE(Has(line, "CopyBits dest=100,100,103,102 src=3x2:f")) << bits << ": " << line;
        EXPECT_TRUE(Has(line, "bottomup corners=0000ff,000000,000000,000000")) << bits << ": " << line;

        gdi::BlitRequest stretch = copy;
        // The source stays 3 x 2 while the destination is 300 x 200; the difference in size is
        // what turns the same request from a CopyBits into a StretchBlt.
        stretch.dest = {0, 0, 300, 200};
        EXPECT_TRUE(device.BitBlt(stretch, context));
        EXPECT_TRUE(Has(Lines(output).back(), "StretchBlt dest=0,0,300,200 from=0,0,3,2 mode=3")) << bits;
    }
    gdi::DeviceBrush solid;
    solid.color = RGB(9, 8, 7);
    gdi::BlitRequest pattern;
    pattern.dest = {5, 6, 50, 60};
    pattern.brush = &solid;
    pattern.rop4 = 0xF0F0;
    EXPECT_TRUE(device.BitBlt(pattern, context));
    EXPECT_EQ(Lines(output).back(), "BitBlt rop=f0f0 dest=5,6,50,60 mask=0 src=none clip=trivial brush=solid:070809");
    DeleteDC(dc);
}

TEST_F(PrinterDcTest, TextArrivesWithItsFontFileMetricsAndPositions) {
    HDC dc = Open();
    DOCINFOW info{sizeof info, u"text", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    gdi::DrawDevice& device = Device(dc);
    gdi::Region everything(device.Bounds());
    gdi::DrawContext context;
    context.clip = &everything;
    HFONT font = CreateFontW(-50, 0, 0, 0, FW_NORMAL, 0, 1, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
    auto object = gdi::HandleTable::Instance().FindAs<gdi::FontObject>(font, OBJ_FONT);
    ASSERT_TRUE(object);

    gdi::DeviceText text;
    text.font = object;
    text.text = u"Hi";
    text.glyphs = {object->instance->GlyphOfUnicode('H'), object->instance->GlyphOfUnicode('i')};
    LONG advance = object->instance->Advance(text.glyphs[0]);
    // The second glyph stands exactly one natural advance after the first, the spacing text has
    // when the caller gives no widths of its own.
    text.positions = {{200, 300}, {200 + advance, 300}};
    text.foreColor = RGB(0, 128, 0);
    EXPECT_TRUE(device.TextOut(text, context));
    std::string first = Find(Lines(output), "TextOut");
    EXPECT_TRUE(Has(first, "glyphs=2 accel=2 charinc=0")) << first;
    EXPECT_TRUE(Has(first, "text=Hi at=")) << first;
    EXPECT_TRUE(Has(first, "@200,300;")) << first;
    EXPECT_TRUE(Has(first, "enumerated=2 family=Liberation Sans weight=400")) << first;
    EXPECT_TRUE(Has(first, "sel=40 fstype=")) << first << " (the file's own style, not the underline)";
    // The up vector has the length of the 50-pixel em. Device y grows downward, so upright text
    // has 0,-50; after the quarter turn of 900 tenths of a degree below, up points left and reads
    // -50,0.
    EXPECT_TRUE(Has(first, "up=0,-50")) << first;
    EXPECT_TRUE(Has(first, ":00010000 ttuniq=")) << first;
    EXPECT_TRUE(Has(first, "fore=008000")) << first;

    // Positions of an lpDx, turned text, glyph indices and an opaque box.
    text.positions = {{200, 300}, {290, 300}};
    text.escapement = 900;
    // Only the characters are cleared. The glyph indices from the first call stay, so the driver
    // still gets two glyphs, now without text behind them.
    text.text.clear();
    text.options = ETO_OPAQUE;
    text.rect = {190, 200, 400, 320};
    text.backColor = RGB(255, 255, 0);
    EXPECT_TRUE(device.TextOut(text, context));
    std::string turned = Lines(output).back();
    EXPECT_TRUE(Has(turned, "glyphs=2 accel=102")) << turned;
    EXPECT_TRUE(Has(turned, "@290,300 enumerated=2")) << turned;
    EXPECT_TRUE(Has(turned, "up=-50,0")) << turned;
    EXPECT_TRUE(Has(turned, "back=00ffff opaque=190,200,400,320")) << turned;
    DeleteDC(dc);
    DeleteObject(font);
    // The log is read after DeleteDC because the fonts are destroyed together with the device, and
    // an earlier look would miss those calls.
    auto hooks = ddi::HookLog();
    EXPECT_EQ(std::count_if(hooks.begin(), hooks.end(), [](const ddi::HookCall& c) { return c.hook == "DrvDestroyFont"; }),
              2)
        << "one font object for each angle, each destroyed with the device";
}

TEST_F(PrinterDcTest, TextIsClippedToThePrintableAreaNotToThePaper) {
    // The recording driver's surface is the whole paper; its margins are not drawn on. Text
    // that runs past the printable area's right or bottom edge comes with a clip that ends there.
    HDC dc = Open();
    DOCINFOW info{sizeof info, u"margins", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    // Checks the premise: if the printable area were as wide as the paper, a clip at either limit
    // would look the same.
    ASSERT_LT(width, GetDeviceCaps(dc, PHYSICALWIDTH));
    HRGN beyond = CreateRectRgn(-500, -500, 9000, 9000);
    struct Case {
        const char* name;
        HRGN clip;
        int x, y;
        RECTL expected;
    } cases[] = {
        {"past the right edge", nullptr, width - 20, 200, {width - 20, 200, width, 216}},
        {"past the bottom edge", nullptr, 100, height - 8, {100, height - 8, 136, height}},
        {"a clip region beyond the paper", beyond, width - 20, 200, {width - 20, 200, width, 216}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null region removes the clip of the previous case, so the first two cases depend on
        // the printable area alone.
        SelectClipRgn(dc, c.clip);
        ASSERT_TRUE(TextOutW(dc, c.x, c.y, u"Edge", 4));
        const std::string line = Lines(output).back();
        // The word is 36 pixels wide and 16 high in the default font. Started 20 pixels before the
        // right edge it is cut to 20, and started 8 above the bottom edge it is cut to 8.
        const std::string expected = "clip=rect:" + std::to_string(c.expected.left) + "," + std::to_string(c.expected.top) +
                                     "," + std::to_string(c.expected.right) + "," + std::to_string(c.expected.bottom);
        EXPECT_TRUE(Has(line, "TextOut")) << line;
        EXPECT_TRUE(Has(line, expected)) << line;
    }
    EndPage(dc);
    EndDoc(dc);
    DeleteDC(dc);
    DeleteObject(beyond);
}

TEST_F(PrinterDcTest, ARefusedHookGetsOneSimulationAndDdiErrorNone) {
    HDC dc = Open();
    DOCINFOW info{sizeof info, u"refused", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    gdi::DrawDevice& device = Device(dc);
    gdi::Region everything(device.Bounds());
    gdi::DrawContext context;
    context.clip = &everything;
    gdi::DeviceBrush solid;
    solid.color = RGB(0, 0, 0);
    {
        DriverSwitch refuse("ORV_DDIREC_REFUSE", "DrvFillPath");
        ddi::ClearHookLog();
        device.FillPath(Square(10, 10, 20), solid, context);
    }
    // The path has no curves to flatten: the engine reads the band back, draws on it and
    // copies it to the device, and never asks for the fill again.
    std::vector<std::string> hooks;
    for (const auto& call : ddi::HookLog()) hooks.push_back(call.hook);
    ASSERT_GE(hooks.size(), 3u);
    EXPECT_EQ(hooks[0], "DrvFillPath");
    EXPECT_EQ(hooks[1], "DrvCopyBits");
    EXPECT_EQ(hooks.back(), "EngSimulate");
    EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "DrvFillPath"), 1);
    EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "EngSimulate"), 1);
    // The band is read back into a bitmap of its own, so its corner is 0,0. Its size of 21 comes
    // from the bounds 10 to 31, which is the square's edge at 30 plus one for the exclusive end.
    EXPECT_TRUE(Has(Find(Lines(output), "CopyBits readback"), "CopyBits readback=0,0,21,21"));
    // The band the engine painted: the square in the brush's black on the page's white,
    // its right and bottom edges left out.
    EXPECT_TRUE(Has(Find(Lines(output), "CopyBits dest=10,10,31,31"), "corners=000000,ffffff,ffffff,ffffff"))
        << Find(Lines(output), "CopyBits dest");
    {
        DriverSwitch error("ORV_DDIREC_ERROR", "DrvFillPath");
        ddi::ClearHookLog();
        EXPECT_FALSE(device.FillPath(Square(10, 10, 20), solid, context));
    }
    // An error is not a refusal: the engine passes the failure on to the caller, and the log holds
    // the one DrvFillPath with no readback and no simulation after it.
    EXPECT_EQ(ddi::HookLog().size(), 1u);
    DeleteDC(dc);
}

namespace {

// A 2 x 2 bottom-up DIB of a depth: its top row red, its bottom row blue.
std::vector<BYTE> TwoRowDib(int bits, std::vector<BYTE>& pixels) {
    // The buffer has room for the header and a full table of 256 colours, so one layout serves all
    // depths. The pixels are handed back through the parameter, the header and colours as the
    // result.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = 2;
    header->biHeight = 2;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bits);
    header->biCompression = BI_RGB;
    auto* colors = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
    if (bits <= 8) {
        // Tells readers that the table holds two entries, where a zero would mean the full number
        // for the depth.
        header->biClrUsed = 2;
        colors[0] = RGBQUAD{255, 0, 0, 0};  // blue
        colors[1] = RGBQUAD{0, 0, 255, 0};  // red
    }
    std::vector<BYTE> blue, red;  // one pixel
    switch (bits) {
    // The first row in memory is the bottom one, so the blue row with index 0 comes first. Rows
    // are padded to four bytes. C0 sets the two highest bits, which are the two pixels at one bit
    // each; 11 in the next case is index 1 in both halves of a byte.
    case 1: pixels = {0x00, 0, 0, 0, 0xC0, 0, 0, 0}; return info;
    case 4: pixels = {0x00, 0, 0, 0, 0x11, 0, 0, 0}; return info;
    case 8: pixels = {0, 0, 0, 0, 1, 1, 0, 0}; return info;
    // Without masks a 16-bit pixel has five bits for each colour, stored low byte first: blue is
    // 001F and red is 7C00.
    case 16: blue = {0x1F, 0x00}, red = {0x00, 0x7C}; break;
    case 24: blue = {255, 0, 0}, red = {0, 0, 255}; break;
    default: blue = {255, 0, 0, 0}, red = {0, 0, 255, 0}; break;
    }
    // Rounds a row up to whole 32-bit units. Two pixels of 24 bits are 48 bits, (48 + 31) / 32 is
    // 2, and the stride is 8 bytes, of which two are padding. At 16 bits it is 4.
    size_t stride = (2 * bits + 31) / 32 * 4;
    pixels.assign(2 * stride, 0);
    for (int x = 0; x < 2; ++x) {
        std::copy(blue.begin(), blue.end(), pixels.begin() + x * blue.size());
        std::copy(red.begin(), red.end(), pixels.begin() + stride + x * red.size());
    }
    return info;
}

}  // namespace

// An application prints through the platform's drawing calls in its own process; the
// test reads what the driver saw, hook by hook.
TEST_F(PrinterDcTest, AnApplicationsDrawingArrivesAsTheDriversHooksInOrder) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HDC dc = Open(300);
        DOCINFOW info{sizeof info, u"Drawing", nullptr, nullptr, 0};
        bool ok = dc && StartDocW(dc, &info) > 0 && StartPage(dc) > 0;
        HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
        HGDIOBJ oldPen = SelectObject(dc, red);
        ok = ok && MoveToEx(dc, 10, 20, nullptr) && LineTo(dc, 110, 20);
        SelectObject(dc, oldPen);
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        HGDIOBJ oldBrush = SelectObject(dc, green);
        POINT triangle[3] = {{200, 200}, {300, 200}, {250, 280}};
        ok = ok && Polygon(dc, triangle, 3);
        ok = ok && Ellipse(dc, 400, 100, 500, 150);
        // A clip made of an elliptic path, then a pattern fill through it.
        ok = ok && BeginPath(dc) && Ellipse(dc, 600, 600, 660, 660) && EndPath(dc) && SelectClipPath(dc, RGN_COPY);
        // The filled square from 590 to 690 is larger than the ellipse from 600 to 660, so the
        // clip decides what is painted and has to reach the driver.
        ok = ok && PatBlt(dc, 590, 590, 100, 100, PATCOPY);
        ok = ok && SelectClipRgn(dc, nullptr) != ERROR;
        SelectObject(dc, oldBrush);
        for (int bits : {1, 4, 8, 16, 24, 32}) {
            std::vector<BYTE> pixels;
            std::vector<BYTE> dib = TwoRowDib(bits, pixels);
            auto* header = reinterpret_cast<const BITMAPINFO*>(dib.data());
            // The result counts source rows, so it is 2 here and also in the stretched call that
            // follows, whose destination is 40 rows high.
            ok = ok && StretchDIBits(dc, 1000, 1000, 2, 2, 0, 0, 2, 2, pixels.data(), header, DIB_RGB_COLORS, SRCCOPY) == 2;
            ok = ok && StretchDIBits(dc, 1000, 1100, 40, 40, 0, 0, 2, 2, pixels.data(), header, DIB_RGB_COLORS, SRCCOPY) == 2;
        }
        ok = ok && ExtTextOutW(dc, 100, 1500, 0, nullptr, u"Hello", 5, nullptr);
        INT dx[5] = {30, 30, 30, 30, 30};
        ok = ok && ExtTextOutW(dc, 100, 1600, 0, nullptr, u"Hello", 5, dx);
        DWORD asked = POSTSCRIPT_PASSTHROUGH;
        ok = ok && ExtEscape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0, nullptr) == 0;
        ok = ok && EndPage(dc) > 0;
        DEVMODEW landscape = Settings(600, DMORIENT_LANDSCAPE);
        ok = ok && ResetDCW(dc, &landscape) == dc;
        ok = ok && StartPage(dc) > 0 && MoveToEx(dc, 0, 0, nullptr) && LineTo(dc, 50, 50) && EndPage(dc) > 0;
        // The third page is drawn on but never ended. AbortDoc leaves it uncounted, and the parent
        // expects pages=2 and no SendPage after the last StartPage.
        ok = ok && StartPage(dc) > 0 && Rectangle(dc, 10, 10, 20, 20) && AbortDoc(dc) > 0;
        ok = ok && DeleteDC(dc);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a drawing call failed";

    auto lines = Lines(output);
    std::vector<std::string> kinds;
    // kinds runs parallel to lines, one entry for each, so an index found in one can be used in
    // the other.
    for (const std::string& line : lines) kinds.push_back(line.substr(0, line.find(' ')));
    // The document's frame, drawing left out.
    std::vector<std::string> frame;
    for (const std::string& kind : kinds)
        if (kind != "StrokePath" && kind != "FillPath" && kind != "StrokeAndFillPath" && kind != "BitBlt" &&
            kind != "CopyBits" && kind != "StretchBlt" && kind != "TextOut" && kind != "RealizeBrush")
            frame.push_back(kind);
    EXPECT_EQ(frame, (std::vector<std::string>{"EnablePDEV", "EnableSurface", "StartDoc", "StartPage", "Escape",
                                               "SendPage", "EnablePDEV", "EnableSurface", "ResetPDEV",
                                               "DisableSurface", "DisablePDEV", "StartPage", "SendPage", "StartPage",
                                               "EndDoc", "DisableSurface", "DisablePDEV"}));
    EXPECT_EQ(Find(lines, "EndDoc"), "EndDoc flags=1 pages=2");

    // Page 1 in the order drawn.
    size_t k = std::find(kinds.begin(), kinds.end(), "StartPage") - kinds.begin() + 1;
    // Moves forward to the next line of the wanted kind, returns it and leaves k just behind it.
    // Since k never goes back, a drawing call that arrived too early is not found, and the empty
    // string makes the check on it fail.
    auto next = [&](const std::string& kind) -> std::string {
        while (k < kinds.size() && kinds[k] != kind) ++k;
        return k < kinds.size() ? lines[k++] : std::string();
    };
    std::string line = next("StrokePath");
    EXPECT_TRUE(Has(line, "[3:160,320 1760,320]") && Has(line, "brush=solid:0000ff")) << line;
    // Read without next, so the triangle has to follow the line directly, whichever path hook
    // brought it. The ellipse is then taken from the line after that.
    line = lines[k];
    EXPECT_TRUE(Has(line, "[b:3200,3200 4800,3200 4000,4480]")) << "the triangle, closed: " << line;
    EXPECT_TRUE(Has(line, "brush=solid:00ff00")) << line;
    line = lines[++k];
    EXPECT_TRUE(Has(line, "fl=1 curves=4")) << "the ellipse as Béziers: " << line;
    line = next("BitBlt");
    EXPECT_TRUE(Has(line, "rop=f0f0 dest=590,590,690,690")) << line;
    EXPECT_TRUE(Has(line, "clip=complex:")) << "clipped to the elliptic path: " << line;
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        line = next("CopyBits");
        EXPECT_TRUE(Has(line, "dest=1000,1000,1002,1002")) << bits << ": " << line;
        // The top row is red and the bottom row blue at all six depths, which shows that the
        // bottom-up rows and the colour tables were read correctly.
        EXPECT_TRUE(Has(line, "corners=0000ff,0000ff,ff0000,ff0000")) << bits << ": " << line;
        line = next("StretchBlt");
        EXPECT_TRUE(Has(line, "dest=1000,1100,1040,1140 from=0,0,2,2")) << bits << ": " << line;
        EXPECT_TRUE(Has(line, "corners=0000ff,0000ff,ff0000,ff0000")) << bits << ": " << line;
    }
    line = next("TextOut");
    EXPECT_TRUE(Has(line, "glyphs=5 accel=2") && Has(line, "text=Hello")) << line;
    EXPECT_TRUE(Has(line, "@100,")) << line;
    line = next("TextOut");
    // With 30 for each character the five glyphs start at 100, 130, 160, 190 and 220.
    EXPECT_TRUE(Has(line, "@100,") && Has(line, "@130,") && Has(line, "@220,")) << "positions of lpDx: " << line;
    EXPECT_TRUE(Has(next("Escape"), "answer=0"));
}

// The engine keeps no hook calls for a program that never looks at them: a long document
// would otherwise hold a description of every call in memory.
TEST_F(PrinterDcTest, AProgramThatNeverAsksForTheHookLogKeepsNone) {
    void* process = nullptr;
    ASSERT_TRUE(test::StartCopy(machine, "print-unlogged", "", &process));
    ASSERT_EQ(WaitForSingleObject(process, test::kPatienceMs), WAIT_OBJECT_0) << "the printing copy did not end";
    // Starts as a failure, so that an exit code that could not be fetched does not pass for
    // success.
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    EXPECT_EQ(code, 0u) << "2: the page did not print; 3: its hook calls were kept";
    // An empty log would prove nothing if no drawing had taken place, so the driver's output has
    // to contain the text that the copy printed.
    EXPECT_FALSE(Find(Lines(output), "TextOut").empty()) << "the driver drew the page";
}
