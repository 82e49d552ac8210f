// A printer graphics driver for the engine's tests. It reads every object it is given
// through the engine services, as a real driver does, and writes what it saw as one text
// line per hook to its printer with EngWritePrinter, or appends it to the file that
// ORV_DDIREC_OUTPUT names: a spooler's printer takes bytes only inside a document, and a
// test reads the hooks of the whole context. Environment switches make hooks answer FALSE
// (ORV_DDIREC_REFUSE) or DDI_ERROR (ORV_DDIREC_ERROR), each a comma list of hook names,
// and ORV_DDIREC_HOOKS gives the surface's hook flags (hexadecimal).
#include <win/error.h>
#include <win/printdc.h>
#include <win/ddi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The driver's state for one device context. RecEnablePDEV allocates it and returns its address as
// the DHPDEV, RecEnableSurface passes the same address as the DHSURF, and the hooks that get a
// surface find it again through FromSurface. RecDisablePDEV deletes it, so no surface may still
// lead here by then.
struct Pdev {
    // FromSurface compares against the same literal, so a change here must be made there too.
    ULONG signature = 0x52454344;
    // Null until RecCompletePDEV runs, and needed by RecEnableSurface to associate the surface.
    HDEV hdev = nullptr;
    // Set once the surface is created and associated, so null tells RecDisableSurface that there
    // is nothing to delete.
    HSURF hsurf = nullptr;
    HANDLE printer = nullptr;
    HPALETTE palette = nullptr;
    LONG resolution = 300;
    // The whole sheet in device pixels, margins included, which is also the size of the device
    // surface.
    SIZEL paper{};
    bool documentOpen = false;
    // Pages finished in the current document. RecSendPage counts them, RecResetPDEV carries them
    // over and RecEndDoc sets them back to zero.
    int pages = 0;
    int generation = 0;  // how many resets the job went through
};

// What RecRealizeBrush leaves in the memory the engine keeps with a brush, and BrushText prints
// later. It must stay plain data, because that memory is handed back as raw bytes with no
// constructor or destructor run.
struct Rbrush {
    ULONG kind;
    ULONG colour;
    ULONG background;
    // Size of the pattern bitmap, zero when the realization came without one.
    LONG width, height;
    ULONG format;
};

// The environment is read anew at each call, so a test can flip a switch between two drawing
// calls. Names match whole and exactly: blanks around a comma are not trimmed, so "DrvBitBlt,
// DrvTextOut" does not list DrvTextOut.
bool Listed(const char* variable, const char* hook) {
    const char* list = std::getenv(variable);
    if (!list) return false;
    // The added commas give the first and last names the same borders as the middle ones.
    // "DrvFillPath" becomes ",DrvFillPath,", in which ",DrvFill," is not found.
    std::string all = std::string(",") + list + ",";
    return all.find(std::string(",") + hook + ",") != std::string::npos;
}

// The answer of a drawing hook: TRUE, or what the test asked for.
BOOL Answer(const char* hook) {
    // The error list is asked first, so a hook named in both lists answers DDI_ERROR.
    if (Listed("ORV_DDIREC_ERROR", hook)) return static_cast<BOOL>(DDI_ERROR);
    return Listed("ORV_DDIREC_REFUSE", hook) ? FALSE : TRUE;
}

// Gives the driver's state behind a device surface, or null for a null surface, for a bitmap and
// for a surface whose state lacks the signature. Callers must test the result before they log or
// touch anything.
Pdev* FromSurface(SURFOBJ* surface) {
    if (!surface || surface->iType != STYPE_DEVICE || !surface->dhpdev) return nullptr;
    auto* pdev = reinterpret_cast<Pdev*>(surface->dhpdev);
    return pdev->signature == 0x52454344 ? pdev : nullptr;
}

// Adds one line to the log. The file is opened and closed for each line, so a test can read a
// complete log between hooks and several contexts can append to the same one.
void Write(HANDLE printer, const std::string& line) {
    std::string text = line + "\n";
    // An empty value counts as unset and leaves the output with the printer.
    if (const char* file = std::getenv("ORV_DDIREC_OUTPUT"); file && *file) {
        // Binary append keeps what earlier contexts wrote and leaves the line ends as they are.
        if (FILE* out = std::fopen(file, "ab")) {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        // With a file named, nothing goes to the printer, even if the file could not be opened.
        return;
    }
    DWORD written = 0;
    EngWritePrinter(printer, text.data(), static_cast<DWORD>(text.size()), &written);
}

// Declared apart from the definition because GCC does not take the attribute on a definition. It
// lets the compiler check the arguments, which start at position 2, against the format at position
// 1.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 1023 characters is cut off by the buffer. Lists of unknown length, such as points or
// glyphs, are therefore built by appending many short results instead of one long call.
std::string Format(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string Utf8(const WCHAR* text, size_t max = 256) {
    std::string out;
    // The limit is tested before the character is read, so a counted string without a terminator
    // is not read past its end.
    for (size_t k = 0; text && k < max && text[k]; ++k) {
        char16_t c = text[k];
        if (c < 0x80) out += static_cast<char>(c);
        else out += Format("\\u%04x", c);
    }
    return out;
}

// Lists the path's flags, bounds and every record of its enumeration. Coordinates are printed as
// the raw 28.4 fixed-point numbers, 16 to the pixel, so 10.5 appears as 168.
std::string PathText(PATHOBJ* path) {
    std::string out;
    RECTFX bounds;
    PATHOBJ_vGetBounds(path, &bounds);
    out += Format(" fl=%u curves=%u bounds=%d,%d,%d,%d", path->fl, path->cCurves, bounds.xLeft, bounds.yTop,
                  bounds.xRight, bounds.yBottom);
    // Goes back to the first record, whatever enumeration ran before.
    PATHOBJ_vEnumStart(path);
    PATHDATA data;
    BOOL more;
    do {
        // FALSE means that no more records follow, but this one still holds points. That is why
        // the record is printed before the loop tests the answer.
        more = PATHOBJ_bEnum(path, &data);
        out += Format(" [%x:", data.flags);
        for (ULONG k = 0; k < data.count; ++k) out += Format("%s%d,%d", k ? " " : "", data.pptfx[k].x, data.pptfx[k].y);
        out += "]";
    } while (more);
    return out;
}

// Describes the clip by its complexity. A trivial clip needs no numbers, for a single rectangle
// the bounds are the clip itself, and anything else is enumerated.
std::string ClipText(CLIPOBJ* clip) {
    if (!clip) return " clip=none";
    switch (clip->iDComplexity) {
    case DC_TRIVIAL: return " clip=trivial";
    case DC_RECT:
        return Format(" clip=rect:%d,%d,%d,%d", clip->rclBounds.left, clip->rclBounds.top, clip->rclBounds.right,
                      clip->rclBounds.bottom);
    default: break;
    }
    // Small batches, so that several rounds are needed.
    std::string out = " clip=complex:";
    // A fixed direction, rightwards and then down, gives the rectangles an order that a test can
    // compare.
    ULONG count = CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    out += Format("%u", count);
    // Has the layout that CLIPOBJ_bEnum fills: a count followed by the rectangles. With room for
    // three, a clip of seven rectangles takes at least three rounds.
    struct {
        ULONG c;
        RECTL arcl[3];
    } batch;
    // Printed for the test, and also the bound of the loop: an enumeration that kept answering
    // TRUE would stop after 10000 rounds instead of hanging.
    int rounds = 0;
    BOOL more;
    do {
        more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        ++rounds;
        for (ULONG k = 0; k < batch.c; ++k)
            out += Format(" %d,%d,%d,%d", batch.arcl[k].left, batch.arcl[k].top, batch.arcl[k].right,
                          batch.arcl[k].bottom);
    } while (more && rounds < 10000);
    out += Format(" rounds=%d", rounds);
    // The path obtained here belongs to the caller and has to be released with EngDeletePath.
    if (PATHOBJ* path = CLIPOBJ_ppoGetPath(clip)) {
        out += Format(" clippath=%u", path->cCurves);
        EngDeletePath(path);
    }
    return out;
}

// Describes a brush, and may cause its realization on the way. Callers build this text before they
// call Write, so a RealizeBrush line stands before the line of the drawing hook that needed it.
std::string BrushText(BRUSHOBJ* brush) {
    if (!brush) return " brush=none";
    // The value 0xFFFFFFFF means that the brush is no single colour, so it has to be realized.
    if (brush->iSolidColor != 0xFFFFFFFF) return Format(" brush=solid:%06x", brush->iSolidColor);
    // If the brush has no realization yet, the engine calls RecRealizeBrush from inside this call.
    auto* realized = static_cast<Rbrush*>(BRUSHOBJ_pvGetRbrush(brush));
    if (!realized) return " brush=unrealized";
    return Format(" brush=kind%u:%06x:%06x:%dx%d:f%u", realized->kind, realized->colour, realized->background,
                  realized->width, realized->height, realized->format);
}

std::string LineText(LINEATTRS* line) {
    if (!line) return " line=none";
    std::string out = Format(" line=fl%u:join%u:cap%u:", line->fl, line->iJoin, line->iEndCap);
    // The width is a union: geometric lines hold a float in it and cosmetic ones an integer.
    // Reading the wrong member would print a bit pattern as a number. The style entries below
    // follow the same rule.
    out += (line->fl & LA_GEOMETRIC) ? Format("w%g", static_cast<double>(line->elWidth.e))
                                     : Format("w%d", line->elWidth.l);
    out += Format(":miter%g:styles%u", static_cast<double>(line->eMiterLimit), line->cstyle);
    for (ULONG k = 0; k < line->cstyle; ++k)
        out += (line->fl & LA_GEOMETRIC) ? Format(",%g", static_cast<double>(line->pstyle[k].e))
                                         : Format(",%d", line->pstyle[k].l);
    return out;
}

// The colours of a source's corner pixels inside a rectangle, through the translation.
std::string SourceText(SURFOBJ* source, XLATEOBJ* xlate, const RECTL& r) {
    if (!source) return " src=none";
    std::string out = Format(" src=%dx%d:f%u:%s", source->sizlBitmap.cx, source->sizlBitmap.cy,
                             source->iBitmapFormat, (source->fjBitmap & BMF_TOPDOWN) ? "topdown" : "bottomup");
    // A device surface has no pixels in memory to sample, so the text ends after its size and
    // format.
    if (source->iType != STYPE_BITMAP || !source->pvScan0) return out + ":device";
    // Reads one pixel and translates its colour. A position outside the bitmap gives the marker
    // 0xDEADBEEF untranslated, so a source rectangle that overhangs the bitmap shows in the log
    // and reads no foreign memory.
    auto pixel = [&](LONG x, LONG y) -> ULONG {
        if (x < 0 || y < 0 || x >= source->sizlBitmap.cx || y >= source->sizlBitmap.cy) return 0xDEADBEEF;
        // pvScan0 is the top row and lDelta is negative for bottom-up bitmaps, so the product must
        // be signed. With lDelta -8, row 2 starts 16 bytes before pvScan0.
        const BYTE* row = static_cast<const BYTE*>(source->pvScan0) + ptrdiff_t(y) * source->lDelta;
        ULONG value = 0;
        switch (source->iBitmapFormat) {
        // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5.
        case BMF_1BPP: value = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
        // The even pixel of a pair is in the high half of the byte, so x = 5 is the low half of
        // byte 2.
        case BMF_4BPP: value = (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4; break;
        case BMF_8BPP: value = row[x]; break;
        case BMF_16BPP: value = row[x * 2] | row[x * 2 + 1] << 8; break;
        case BMF_24BPP: value = row[x * 3] | row[x * 3 + 1] << 8 | ULONG(row[x * 3 + 2]) << 16; break;
        // Copied rather than read through a ULONG pointer, which avoids any demand on alignment.
        case BMF_32BPP: std::memcpy(&value, row + x * 4, 4); break;
        }
        return XLATEOBJ_iXlate(xlate, value);
    };
    // Right and bottom are exclusive, so the last pixel inside is one less on each axis.
    out += Format(" corners=%06x,%06x,%06x,%06x", pixel(r.left, r.top), pixel(r.right - 1, r.top),
                  pixel(r.left, r.bottom - 1), pixel(r.right - 1, r.bottom - 1));
    return out;
}

// ---- the hooks -------------------------------------------------------------------------------

DHPDEV RecEnablePDEV(DEVMODEW* devmode, LPWSTR, ULONG patternCount, HSURF* patterns, ULONG capsSize, GDIINFO* caps,
                     ULONG devInfoSize, DEVINFO* devInfo, HDEV, LPWSTR deviceName, HANDLE printer) {
    // Owned by the engine's handle from here on and freed in RecDisablePDEV.
    auto* pdev = new Pdev;
    pdev->printer = printer;
    // A DEVMODE member counts only when its bit in dmFields is set. Without a positive vertical
    // resolution the default of 300 stays, and the one value serves both axes.
    if (devmode && (devmode->dmFields & DM_YRESOLUTION) && devmode->dmYResolution > 0)
        pdev->resolution = devmode->dmYResolution;
    bool landscape = devmode && (devmode->dmFields & DM_ORIENTATION) && devmode->dmOrientation == DMORIENT_LANDSCAPE;
    // A4 with 1/6-inch margins all round.
    LONG width = 210 * pdev->resolution * 10 / 254, height = 297 * pdev->resolution * 10 / 254;
    // Swapped before anything is derived from the size, so the margins, the printable area and the
    // surface all follow the orientation.
    if (landscape) std::swap(width, height);
    pdev->paper = {width, height};
    // At 300 dots per inch the portrait sheet is 2480 by 3507 pixels and the margin 50, which
    // leaves 2380 by 3407 printable.
    LONG margin = pdev->resolution / 6;

    GDIINFO info{};
    info.ulVersion = 0x5000;
    info.ulTechnology = DT_RASPRINTER;
    // Back from pixels to whole millimetres, rounded down: 2380 * 254 / 3000 gives 201.
    info.ulHorzSize = static_cast<ULONG>((width - 2 * margin) * 254 / (pdev->resolution * 10));
    info.ulVertSize = static_cast<ULONG>((height - 2 * margin) * 254 / (pdev->resolution * 10));
    info.ulHorzRes = width - 2 * margin;
    info.ulVertRes = height - 2 * margin;
    info.cBitsPixel = 24;
    info.cPlanes = 1;
    info.ulNumColors = 0x4000;
    info.ulLogPixelsX = info.ulLogPixelsY = pdev->resolution;
    info.flTextCaps = 0x1DFF;
    info.ulAspectX = info.ulAspectY = pdev->resolution;
    // The diagonal of a square pixel grid, the resolution times the square root of two: 300 gives
    // 424.
    info.ulAspectXY = pdev->resolution * 1414 / 1000;
    info.xStyleStep = info.yStyleStep = info.denStyleStep = 1;
    info.ptlPhysOffset = {margin, margin};
    info.szlPhysSize = {width, height};
    info.ulPrimaryOrder = PRIMARY_ORDER_CBA;
    info.ulHTPatternSize = HT_PATSIZE_SUPERCELL_M;
    info.ulHTOutputFormat = HT_FORMAT_24BPP;
    // The caller states how large its structure is. A shorter one gets the leading part, and
    // nothing is written beyond it.
    std::memcpy(caps, &info, std::min<size_t>(capsSize, sizeof info));

    DEVINFO dev{};
    dev.flGraphicsCaps = 0x20A13F;
    // A negative height asks for a character height rather than a cell height. Twelve points at
    // 300 dots per inch give -50.
    dev.lfDefaultFont.lfHeight = -(12 * pdev->resolution) / 72;
    dev.lfDefaultFont.lfWeight = 400;
    dev.lfDefaultFont.lfCharSet = DEFAULT_CHARSET;
    // The size of the literal includes its terminator, which is copied along.
    std::memcpy(dev.lfDefaultFont.lfFaceName, u"Courier New", sizeof u"Courier New");
    dev.lfAnsiVarFont = dev.lfAnsiFixFont = dev.lfDefaultFont;
    dev.cFonts = 2;
    dev.iDitherFormat = BMF_24BPP;
    // An RGB palette has no colour entries, hence the zero count. The handle is kept in the Pdev
    // because the driver must delete it itself.
    pdev->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    dev.hpalDefault = pdev->palette;
    std::memcpy(devInfo, &dev, std::min<size_t>(devInfoSize, sizeof dev));
    // Clears every slot of the caller's array, since this driver supplies no hatch surfaces of its
    // own.
    for (ULONG k = 0; k < patternCount; ++k) patterns[k] = nullptr;

    // The device name inside a DEVMODE is a field of 32 characters, so the limit holds even if it
    // is full and has no terminator.
    Write(printer, Format("EnablePDEV device=%s devmode=%s res=%d landscape=%d palette=%d", Utf8(deviceName).c_str(),
                          devmode ? Utf8(devmode->dmDeviceName, 32).c_str() : "-", pdev->resolution, landscape ? 1 : 0,
                          pdev->palette ? 1 : 0));
    return reinterpret_cast<DHPDEV>(pdev);
}

// The engine's handle arrives only after RecEnablePDEV has returned, and has to be stored before
// RecEnableSurface uses it.
void RecCompletePDEV(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<Pdev*>(dhpdev)->hdev = hdev; }

// Creates the surface that the drawing hooks receive. A failure at either engine call returns null
// and leaves hsurf null and the log without a line.
HSURF RecEnableSurface(DHPDEV dhpdev) {
    auto* pdev = reinterpret_cast<Pdev*>(dhpdev);
    HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), pdev->paper, BMF_24BPP);
    if (!surface) return nullptr;
    // These flags decide which drawing calls the engine sends to this driver and which it carries
    // out itself.
    FLONG hooks = 0x4EB;
    // The number may have a 0x prefix. Text that is no hexadecimal number gives 0, with which no
    // drawing call is hooked.
    if (const char* text = std::getenv("ORV_DDIREC_HOOKS")) hooks = std::strtoul(text, nullptr, 16);
    if (!EngAssociateSurface(surface, pdev->hdev, hooks)) {
        // The surface is not yet stored in the Pdev, so RecDisableSurface could not release it
        // later.
        EngDeleteSurface(surface);
        return nullptr;
    }
    pdev->hsurf = surface;
    Write(pdev->printer, Format("EnableSurface size=%dx%d hooks=%x", pdev->paper.cx, pdev->paper.cy, hooks));
    return surface;
}

void RecDisableSurface(DHPDEV dhpdev) {
    auto* pdev = reinterpret_cast<Pdev*>(dhpdev);
    if (pdev->hsurf) EngDeleteSurface(pdev->hsurf);
    // Keeps a second call from deleting the same surface again.
    pdev->hsurf = nullptr;
    Write(pdev->printer, "DisableSurface");
}

void RecDisablePDEV(DHPDEV dhpdev) {
    auto* pdev = reinterpret_cast<Pdev*>(dhpdev);
    // Written before the delete because the printer handle is in the Pdev. open=1 means that the
    // context goes away in the middle of a document.
    Write(pdev->printer, Format("DisablePDEV open=%d", pdev->documentOpen ? 1 : 0));
    EngDeletePalette(pdev->palette);
    delete pdev;
}

// Moves the state of a running job from the old Pdev to the one made for the new DEVMODE. Page
// numbers go on from there: after two sent pages the next StartPage line reads page=3 with the
// generation one higher.
BOOL RecResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
    auto* from = reinterpret_cast<Pdev*>(oldPdev);
    auto* to = reinterpret_cast<Pdev*>(newPdev);
    to->documentOpen = from->documentOpen;
    to->pages = from->pages;
    to->generation = from->generation + 1;
    // The document now belongs to the new Pdev, so the old one reports open=0 when it is disabled.
    from->documentOpen = false;
    Write(to->printer, Format("ResetPDEV pages=%d generation=%d res=%d", to->pages, to->generation, to->resolution));
    return Answer("DrvResetPDEV");
}

// Like the other hooks that end in Answer with a line written before it, this one updates its
// state and logs first, so a refused call still shows in the log. A surface that is not this
// driver's gives FALSE and no line.
BOOL RecStartDoc(SURFOBJ* surface, LPWSTR name, DWORD job) {
    Pdev* pdev = FromSurface(surface);
    if (!pdev) return FALSE;
    pdev->documentOpen = true;
    Write(pdev->printer, Format("StartDoc name=%s job=%u", Utf8(name).c_str(), job));
    return Answer("DrvStartDoc");
}

BOOL RecStartPage(SURFOBJ* surface) {
    Pdev* pdev = FromSurface(surface);
    if (!pdev) return FALSE;
    // The page being started is not counted yet, hence the one added. RecSendPage does the
    // counting, so both lines of a page show the same number.
    Write(pdev->printer, Format("StartPage page=%d generation=%d", pdev->pages + 1, pdev->generation));
    return Answer("DrvStartPage");
}

BOOL RecSendPage(SURFOBJ* surface) {
    Pdev* pdev = FromSurface(surface);
    if (!pdev) return FALSE;
    ++pdev->pages;
    Write(pdev->printer, Format("SendPage page=%d", pdev->pages));
    return Answer("DrvSendPage");
}

BOOL RecEndDoc(SURFOBJ* surface, FLONG flags) {
    Pdev* pdev = FromSurface(surface);
    if (!pdev) return FALSE;
    // Logged before the count is cleared, so that the line shows the total and the next document
    // starts again at page 1.
    Write(pdev->printer, Format("EndDoc flags=%u pages=%d", flags, pdev->pages));
    pdev->documentOpen = false;
    pdev->pages = 0;
    return Answer("DrvEndDoc");
}

BOOL RecStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ*, BRUSHOBJ* brush, POINTL*,
                   LINEATTRS* line, MIX mix) {
    Pdev* pdev = FromSurface(surface);
    // The path hooks report a foreign surface as DDI_ERROR, where the blit and text hooks return
    // FALSE.
    if (!pdev) return static_cast<BOOL>(DDI_ERROR);
    Write(pdev->printer, "StrokePath" + PathText(path) + ClipText(clip) + BrushText(brush) + LineText(line) +
                             Format(" mix=%04x", mix));
    return Answer("DrvStrokePath");
}

BOOL RecFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, MIX mix,
                 FLONG options) {
    Pdev* pdev = FromSurface(surface);
    if (!pdev) return static_cast<BOOL>(DDI_ERROR);
    // A missing brush origin is printed as -1,-1.
    Write(pdev->printer, "FillPath" + PathText(path) + ClipText(clip) + BrushText(brush) +
                             Format(" origin=%d,%d mix=%04x options=%u", origin ? origin->x : -1,
                                    origin ? origin->y : -1, mix, options));
    return Answer("DrvFillPath");
}

BOOL RecStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ*, BRUSHOBJ* stroke,
                          LINEATTRS* line, BRUSHOBJ* fill, POINTL*, MIX mix, FLONG options) {
    Pdev* pdev = FromSurface(surface);
    if (!pdev) return static_cast<BOOL>(DDI_ERROR);
    // The word fill stands before the second brush text, so that a test can tell it from the
    // stroke's.
    Write(pdev->printer, "StrokeAndFillPath" + PathText(path) + ClipText(clip) + BrushText(stroke) + LineText(line) +
                             " fill" + BrushText(fill) + Format(" mix=%04x options=%u", mix, options));
    return Answer("DrvStrokeAndFillPath");
}

// Runs inside BRUSHOBJ_pvGetRbrush, usually while BrushText builds another hook's line. On success
// it leaves an Rbrush with the brush, and on FALSE BrushText gets nothing to print.
BOOL RecRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate, ULONG hatch) {
    Pdev* pdev = FromSurface(target);
    if (!pdev) return FALSE;
    // Asked before the allocation, so a refused realization leaves neither memory nor a log line.
    if (!Answer("DrvRealizeBrush")) return FALSE;
    // The memory belongs to the brush and the engine releases it, so the driver must not delete
    // it.
    auto* realized = static_cast<Rbrush*>(BRUSHOBJ_pvAllocRbrush(brush, sizeof(Rbrush)));
    if (!realized) return FALSE;
    // A value below HS_DDI_MAX is the index of a standard hatch, and any other value means an
    // ordinary pattern.
    realized->kind = hatch < HS_DDI_MAX ? BS_HATCHED : BS_DIBPATTERN;
    // A hatch takes its foreground from index 1 and its background from index 0. For other
    // patterns both colours come from index 0.
    realized->colour = XLATEOBJ_iXlate(xlate, hatch < HS_DDI_MAX ? 1 : 0);
    realized->background = XLATEOBJ_iXlate(xlate, 0);
    realized->width = pattern ? pattern->sizlBitmap.cx : 0;
    realized->height = pattern ? pattern->sizlBitmap.cy : 0;
    realized->format = pattern ? pattern->iBitmapFormat : 0;
    Write(pdev->printer, Format("RealizeBrush hatch=%d pattern=%dx%d:f%u", static_cast<int>(hatch), realized->width,
                                realized->height, realized->format));
    return TRUE;
}

BOOL RecBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect,
               POINTL* from, POINTL*, BRUSHOBJ* brush, POINTL*, ROP4 rop) {
    Pdev* pdev = FromSurface(target);
    if (!pdev) return FALSE;
    // The source area has the size of the destination: from 5,5 with a destination of 10,20,30,50
    // gives 5,5,25,35. Without a source point the rectangle is all zero.
    RECTL src = from ? RECTL{from->x, from->y, from->x + rect->right - rect->left, from->y + rect->bottom - rect->top}
                     : RECTL{};
    Write(pdev->printer, Format("BitBlt rop=%04x dest=%d,%d,%d,%d mask=%d", rop, rect->left, rect->top, rect->right,
                                rect->bottom, mask ? 1 : 0) +
                             SourceText(source, xlate, src) + ClipText(clip) + BrushText(brush));
    return Answer("DrvBitBlt");
}

BOOL RecCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* from) {
    // Reading the device back: this driver keeps no pixels, so the page is white.
    if (source && source->iType == STYPE_DEVICE) {
        if (Pdev* pdev = FromSurface(source))
            Write(pdev->printer, Format("CopyBits readback=%d,%d,%d,%d", rect->left, rect->top, rect->right,
                                        rect->bottom));
        // The result comes straight from the engine, so the switches for DrvCopyBits do not affect
        // reading back.
        return EngEraseSurface(target, rect, 0xFFFFFFFF);
    }
    Pdev* pdev = FromSurface(target);
    if (!pdev) return FALSE;
    // Here the source point is read without a test, unlike in RecBitBlt, so it must be present.
    RECTL src{from->x, from->y, from->x + rect->right - rect->left, from->y + rect->bottom - rect->top};
    Write(pdev->printer, Format("CopyBits dest=%d,%d,%d,%d", rect->left, rect->top, rect->right, rect->bottom) +
                             SourceText(source, xlate, src) + ClipText(clip));
    return Answer("DrvCopyBits");
}

BOOL RecStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ*, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT*,
                   POINTL*, RECTL* dest, RECTL* src, POINTL*, ULONG mode) {
    Pdev* pdev = FromSurface(target);
    if (!pdev) return FALSE;
    Write(pdev->printer, Format("StretchBlt dest=%d,%d,%d,%d from=%d,%d,%d,%d mode=%u", dest->left, dest->top,
                                dest->right, dest->bottom, src->left, src->top, src->right, src->bottom, mode) +
                             SourceText(source, xlate, *src) + ClipText(clip));
    return Answer("DrvStretchBlt");
}

BOOL RecTextOut(SURFOBJ* surface, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL*, RECTL* opaque, BRUSHOBJ* fore,
                BRUSHOBJ* back, POINTL*, MIX mix) {
    Pdev* pdev = FromSurface(surface);
    if (!pdev) return FALSE;
    std::string out = Format("TextOut glyphs=%u accel=%x charinc=%u bk=%d,%d,%d,%d cp=%u", text->cGlyphs,
                             text->flAccel, text->ulCharInc, text->rclBkGround.left, text->rclBkGround.top,
                             text->rclBkGround.right, text->rclBkGround.bottom, STROBJ_dwGetCodePage(text));
    // The text is bounded by the glyph count, because it need not end with a terminator.
    out += " text=" + Utf8(text->pwszOrg, text->cGlyphs);
    out += " at=";
    // Without a position array the list after "at=" stays empty, and the enumeration below is what
    // still reaches the glyphs.
    if (text->pgp) {
        for (ULONG k = 0; k < text->cGlyphs; ++k)
            out += Format("%s%u@%d,%d", k ? ";" : "", text->pgp[k].hg, text->pgp[k].ptl.x, text->pgp[k].ptl.y);
    }
    // The same glyphs once more by enumeration.
    STROBJ_vEnumStart(text);
    ULONG count, total = 0;
    GLYPHPOS* glyphs;
    BOOL more;
    do {
        // The count is added before the answer is tested, because the batch that comes with FALSE
        // holds glyphs too.
        more = STROBJ_bEnum(text, &count, &glyphs);
        total += count;
    } while (more);
    out += Format(" enumerated=%u", total);
    IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (ifi) {
        // The family name is stored as a byte offset from the start of the metrics, so the pointer
        // is computed in bytes before it is cast.
        out += " family=" + Utf8(reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName));
        out += Format(" weight=%u sel=%x fstype=%x em=%d avg=%d charset=%u pitch=%x info=%x", ifi->usWinWeight,
                      ifi->fsSelection, ifi->fsType, ifi->fwdUnitsPerEm, ifi->fwdAveCharWidth, ifi->jWinCharSet,
                      ifi->jWinPitchAndFamily, ifi->flInfo);
        XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
        XFORML m{};
        ULONG kind = XFORMOBJ_iGetXform(xform, &m);
        // A vertical vector one em long, sent through the font's transform, shows size and
        // rotation in device units together. With 2048 units per em and a plain scale of 50/2048
        // it comes out as 0,-50.
        POINTL up{0, -ifi->fwdUnitsPerEm}, image{};
        XFORMOBJ_bApplyXform(xform, XF_LTOL, 1, &up, &image);
        out += Format(" xform=%u:%.4f,%.4f,%.4f,%.4f up=%d,%d", kind, static_cast<double>(m.eM11),
                      static_cast<double>(m.eM12), static_cast<double>(m.eM21), static_cast<double>(m.eM22), image.x,
                      image.y);
    }
    ULONG size = 0;
    auto* file = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(font, &size));
    // The first four bytes are shown only if the file is there and long enough, and are zeros
    // otherwise.
    out += Format(" file=%u:%02x%02x%02x%02x ttuniq=%zu font=%u type=%x", size, file && size >= 4 ? file[0] : 0,
                  file && size >= 4 ? file[1] : 0, file && size >= 4 ? file[2] : 0, file && size >= 4 ? file[3] : 0,
                  static_cast<size_t>(font->iTTUniq), font->iUniq, font->flFontType);
    // One allocation for each font, made at its first text and kept in the driver's own slot.
    // RecDestroyFont frees it, so both must agree on the type.
    if (!font->pvConsumer) font->pvConsumer = new ULONG(font->iUniq);
    // A missing brush prints the same ffffffff as a brush that is not solid.
    out += Format(" fore=%06x back=%06x", fore ? fore->iSolidColor : 0xFFFFFFFF, back ? back->iSolidColor : 0xFFFFFFFF);
    if (opaque) out += Format(" opaque=%d,%d,%d,%d", opaque->left, opaque->top, opaque->right, opaque->bottom);
    out += ClipText(clip) + Format(" mix=%04x", mix);
    Write(pdev->printer, out);
    return Answer("DrvTextOut");
}

void RecDestroyFont(FONTOBJ* font) {
    delete static_cast<ULONG*>(font->pvConsumer);
    // Cleared so that no later use finds the freed pointer.
    font->pvConsumer = nullptr;
}

ULONG RecEscape(SURFOBJ* surface, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
    Pdev* pdev = FromSurface(surface);
    if (!pdev) return 0;
    ULONG answer = 0;
    if (escape == QUERYESCSUPPORT && in && inSize >= 4) {
        ULONG asked;
        // Copied because the caller's buffer carries no promise of alignment.
        std::memcpy(&asked, in, 4);
        // This list has to match the escapes answered below, or the query would deny one that
        // works.
        answer = (asked == QUERYESCSUPPORT || asked == PASSTHROUGH || asked == GETTECHNOLOGY || asked == 4096 ||
                  asked == 4097 || asked == 4098)
                     ? 1
                     : 0;
    } else if (escape == GETTECHNOLOGY && out && outSize >= 9) {
        // Nine bytes are the eight letters and the terminator, while the answer counts the letters
        // alone.
        std::memcpy(out, "Recorder", 9);
        answer = 8;
    } else if (escape == PASSTHROUGH || escape == 4096 || escape == 4097 || escape == 4098) {
        answer = 1;
    }
    std::string bytes;
    // Shows at most the first 16 bytes of the input. The full length is printed beside them.
    for (ULONG k = 0; in && k < inSize && k < 16; ++k) bytes += Format("%02x", static_cast<const BYTE*>(in)[k]);
    Write(pdev->printer, Format("Escape esc=%u in=%u:%s out=%u answer=%u", escape, inSize, bytes.c_str(), outSize, answer));
    return answer;
}

ULONG RecDrawEscape(SURFOBJ* surface, ULONG escape, CLIPOBJ*, RECTL* rect, ULONG inSize, PVOID) {
    Pdev* pdev = FromSurface(surface);
    if (!pdev) return 0;
    Write(pdev->printer, Format("DrawEscape esc=%u in=%u rect=%d,%d,%d,%d", escape, inSize, rect ? rect->left : 0,
                                rect ? rect->top : 0, rect ? rect->right : 0, rect ? rect->bottom : 0));
    return 0;
}

// Drops the hook's own signature, since the table holds one pointer type for all. The index alone
// tells the engine how to call it, so the compiler cannot notice a hook paired with the wrong
// index.
template <class F>
DRVFN Entry(ULONG index, F hook) {
    return DRVFN{index, reinterpret_cast<void (*)()>(hook)};
}

// DrvEnableDriver hands out the address of this table, so it must outlive that call and cannot be
// a local.
DRVFN hooks[] = {
    Entry(INDEX_DrvEnablePDEV, RecEnablePDEV),
    Entry(INDEX_DrvResetPDEV, RecResetPDEV),
    Entry(INDEX_DrvCompletePDEV, RecCompletePDEV),
    Entry(INDEX_DrvDisablePDEV, RecDisablePDEV),
    Entry(INDEX_DrvEnableSurface, RecEnableSurface),
    Entry(INDEX_DrvDisableSurface, RecDisableSurface),
    Entry(INDEX_DrvSendPage, RecSendPage),
    Entry(INDEX_DrvStartPage, RecStartPage),
    Entry(INDEX_DrvStartDoc, RecStartDoc),
    Entry(INDEX_DrvEndDoc, RecEndDoc),
    Entry(INDEX_DrvBitBlt, RecBitBlt),
    Entry(INDEX_DrvStretchBlt, RecStretchBlt),
    Entry(INDEX_DrvCopyBits, RecCopyBits),
    Entry(INDEX_DrvTextOut, RecTextOut),
    Entry(INDEX_DrvDestroyFont, RecDestroyFont),
    Entry(INDEX_DrvStrokePath, RecStrokePath),
    Entry(INDEX_DrvFillPath, RecFillPath),
    Entry(INDEX_DrvStrokeAndFillPath, RecStrokeAndFillPath),
    Entry(INDEX_DrvRealizeBrush, RecRealizeBrush),
    Entry(INDEX_DrvEscape, RecEscape),
    Entry(INDEX_DrvDrawEscape, RecDrawEscape),
};

}  // namespace

// The entry point found by name, and so exported even in a build that hides its symbols. The
// engine gets all other hooks from the table returned here.
extern "C" __attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG version, ULONG size, DRVENABLEDATA* data) {
    if (version < DDI_DRIVER_VERSION_NT4) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    // The size is tested before anything is written, so a short or null buffer is left untouched.
    if (size < sizeof(DRVENABLEDATA) || !data) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    data->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    // Counted from the array, so a new hook needs nothing more than its entry in the table.
    data->c = sizeof hooks / sizeof hooks[0];
    data->pdrvfn = hooks;
    return TRUE;
}

// Nothing is left to free: the table is static and each Pdev goes with its own RecDisablePDEV.
extern "C" __attribute__((visibility("default"))) void DrvDisableDriver() {}
