// Printer device contexts. A printer context draws through a printer device, which hands
// every call in device terms to the printer-driver engine: the engine turns it into the
// driver's hooks, and draws with the raster device on bitmap bands whatever the driver
// leaves to it. Documents, pages and escapes go to the driver the same way.
#include <win/error.h>
#include <win/codepage.h>
#include <win/module.h>
#include <win/printdc.h>
#include <win/gdidraw.h>
#include <win/spool.h>
#include <win/ddi.h>
#include <win/spool.h>
#include <win/devmodeconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <atomic>
#include <mutex>
#include <optional>
#include <tuple>

#include "../../ddi/src/Engine.h"
#include "FontFace.h"
#include "FontInstance.h"
#include "GdiObjects.h"
#include "RasterOps.h"
#include "Widen.h"

namespace orv::gdi {

namespace {

using ddi::FillBrush;
using ddi::LinePen;

std::vector<RECTL> ClipRects(const DrawContext& context) {
    return context.clip ? context.clip->Rects() : std::vector<RECTL>{};
}

// The second byte is what the pixels a hatch brush leaves get: nothing under a transparent
// background, the foreground's mix otherwise.
MIX MixOf(const DrawContext& context) {
    const int background = context.bkMode == TRANSPARENT ? R2_NOP : context.rop2;
    return static_cast<MIX>(context.rop2 | background << 8);
}

// The same for a blit: a hatch brush's gaps keep the page (0xAA) under a transparent background.
DWORD Rop4Of(const BlitRequest& request, const DrawContext& context) {
    const BYTE fore = static_cast<BYTE>(request.rop4);
    const bool hatch = request.brush && request.brush->style == BS_HATCHED;
    if (!hatch || context.bkMode != TRANSPARENT || static_cast<BYTE>(request.rop4 >> 8) != fore) return request.rop4;
    constexpr DWORD kKeep = 0xAA;
    return fore | kKeep << 8;
}

void PathPoints(const DevicePath& path, std::vector<POINTFIX>& points, std::vector<BYTE>& kinds) {
    points.resize(path.points.size());
    for (size_t k = 0; k < path.points.size(); ++k) points[k] = {path.points[k].x, path.points[k].y};
    kinds = path.types;  // the same point kinds as the engine's
}

LinePen PenOf(const DevicePen& pen) {
    LinePen out;
    if (pen.style == PS_NULL) {
        out.color = CLR_INVALID;
        return out;
    }
    out.color = pen.color;
    out.geometric = pen.geometric;
    out.width = pen.geometric ? static_cast<float>(pen.width) : 1.0f;
    out.join = pen.join == PS_JOIN_BEVEL ? JOIN_BEVEL : pen.join == PS_JOIN_MITER ? JOIN_MITER : JOIN_ROUND;
    out.endCap = pen.endCap == PS_ENDCAP_SQUARE ? ENDCAP_SQUARE : pen.endCap == PS_ENDCAP_FLAT ? ENDCAP_BUTT : ENDCAP_ROUND;
    out.miterLimit = static_cast<float>(pen.miterLimit);
    // Dashes and gaps as the raster device draws them: in device pixels for geometric pens;
    // a cosmetic stock style in steps of three pixels, eight to its period, so that the
    // driver's eight-bit mask holds the whole of it (dash-dot included).
    std::vector<double> style = DashPattern(pen);
    bool stock = pen.style >= PS_DASH && pen.style <= PS_DASHDOTDOT;
    for (double length : style) {
        FLOAT_LONG value;
        if (pen.geometric)
            value.e = static_cast<float>(length);
        else
            value.l = static_cast<LONG>(stock ? std::max(1.0, std::round(length / 3)) : length);
        out.style.push_back(value);
    }
    return out;
}

FillBrush BrushOf(const DeviceBrush& brush, const DrawContext& context) {
    FillBrush out(brush.style, brush.color);
    out.hatch = brush.hatch;
    out.background = context.bkColor;
    out.origin = brush.origin;
    if ((brush.style == BS_PATTERN || brush.style == BS_DIBPATTERN) && brush.pattern) {
        const Surface& tile = *brush.pattern;
        out.width = tile.width;
        out.height = tile.height;
        out.bitsPerPixel = tile.bitsPerPixel;
        out.bits = tile.scan0;
        out.stride = tile.stride;
        out.key = brush.pattern.get();
        std::copy(tile.masks, tile.masks + 3, out.masks);
        if (brush.style == BS_PATTERN && tile.bitsPerPixel == 1) {
            out.palette = {context.textColor, context.bkColor};
        } else {
            for (const RGBQUAD& q : tile.palette) out.palette.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
        }
    } else if (brush.style == BS_PATTERN || brush.style == BS_DIBPATTERN) {
        out.style = BS_NULL;  // a pattern brush without its tile paints nothing
    }
    return out;
}

ddi::SourceBitmap SourceOf(const Surface& surface) {
    ddi::SourceBitmap out;
    out.width = surface.width;
    out.height = surface.height;
    out.bitsPerPixel = surface.bitsPerPixel;
    out.scan0 = surface.scan0;
    out.stride = surface.stride;
    std::copy(surface.masks, surface.masks + 3, out.masks);
    for (const RGBQUAD& q : surface.palette) out.palette.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
    return out;
}

// The engine's band as a surface the raster device can paint.
std::shared_ptr<Surface> BandSurface(SURFOBJ* band) {
    auto surface = std::make_shared<Surface>();
    surface->width = band->sizlBitmap.cx;
    surface->height = band->sizlBitmap.cy;
    surface->bitsPerPixel = ddi::FormatBits(band->iBitmapFormat);
    surface->scan0 = static_cast<BYTE*>(band->pvScan0);
    surface->stride = band->lDelta;
    return surface;
}

DevicePath Moved(const DevicePath& path, LONG dx, LONG dy) {
    DevicePath out = path;
    for (FixPoint& p : out.points) {
        p.x -= dx * kFixOne;
        p.y -= dy * kFixOne;
    }
    return out;
}

RECT MovedRect(RECT r, LONG dx, LONG dy) { return {r.left - dx, r.top - dy, r.right - dx, r.bottom - dy}; }

// The brush with its origin moved with the band, so that patterns stay where the page has them.
DeviceBrush MovedBrush(DeviceBrush brush, LONG dx, LONG dy) {
    brush.origin = {brush.origin.x - dx, brush.origin.y - dy};
    return brush;
}

// Raster drawing of one call on a band: the same call, moved so that the band's corner
// is the origin, clipped to what the call's clip leaves of the band.
template <class Draw>
ddi::Simulation OnBand(const DrawContext& context, int logPixels, Draw draw) {
    return [&context, logPixels, draw](SURFOBJ* band, const RECTL& area) {
        auto device = MakeRasterDevice(BandSurface(band), logPixels);
        Region clip = context.clip ? *context.clip : Region(area);
        clip.Intersect(area);
        clip.Offset(-area.left, -area.top);
        DrawContext moved = context;
        moved.clip = &clip;
        return draw(*device, moved, area.left, area.top);
    };
}

// ---- fonts as the driver sees them --------------------------------------------------------

// One id for each font file for as long as it is open; an id is never given twice, so a
// driver that keeps files by id never mistakes a later file for an earlier one.
ULONG_PTR FileIdOf(const std::shared_ptr<FontFace>& face) {
    static std::mutex lock;
    static auto& ids = *new std::map<const FontFace*, std::pair<std::weak_ptr<FontFace>, ULONG_PTR>>;
    static ULONG_PTR next = 0;
    std::lock_guard<std::mutex> guard(lock);
    auto& entry = ids[face.get()];
    if (entry.first.expired() || entry.first.lock() != face) entry = {face, ++next};
    return entry.second;
}

// IFIMETRICS of a realised font, with its names stored behind it.
std::vector<uint8_t> MakeIfiMetrics(const FontObject& font) {
    const FontInstance& instance = *font.instance;
    const FontFace& face = instance.Face();
    const FaceNames& names = face.Names();
    std::u16string full = names.full.empty() ? names.family : names.full;
    std::u16string unique = names.unique.empty() ? full : names.unique;
    // A vertical font is a face of its own, named with "@" as it was asked for.
    const std::u16string mark = instance.Vertical() ? u"@" : u"";
    std::vector<std::u16string> strings = {mark + names.family, names.style, mark + full, unique};
    size_t size = sizeof(IFIMETRICS);
    for (const auto& s : strings) size += (s.size() + 1) * sizeof(WCHAR);
    std::vector<uint8_t> out(size, 0);
    auto* ifi = reinterpret_cast<IFIMETRICS*>(out.data());
    size_t offset = sizeof(IFIMETRICS);
    PTRDIFF* fields[] = {&ifi->dpwszFamilyName, &ifi->dpwszStyleName, &ifi->dpwszFaceName, &ifi->dpwszUniqueName};
    for (size_t k = 0; k < strings.size(); ++k) {
        *fields[k] = static_cast<PTRDIFF>(offset);
        std::memcpy(out.data() + offset, strings[k].c_str(), (strings[k].size() + 1) * sizeof(WCHAR));
        offset += (strings[k].size() + 1) * sizeof(WCHAR);
    }
    const TEXTMETRICW& tm = instance.MetricsW();
    ifi->cjThis = static_cast<ULONG>(size);
    ifi->lItalicAngle = static_cast<LONG>(face.post.italicAngle / 65536.0 * 10);
    ifi->jWinCharSet = instance.Charset();
    ifi->jWinPitchAndFamily = static_cast<BYTE>((face.IsFixedPitch() ? FIXED_PITCH : VARIABLE_PITCH) | face.Family());
    ifi->usWinWeight = static_cast<USHORT>(face.Weight());
    ifi->flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_RETURNS_OUTLINES;
    USHORT selection = 0;
    if (face.IsItalic()) selection |= FM_SEL_ITALIC;
    if (face.Weight() >= FW_BOLD) selection |= FM_SEL_BOLD;
    // Underline and strike-out of the logical font are not the file's: the context draws
    // them itself, after the glyphs.
    if (!selection) selection |= FM_SEL_REGULAR;
    ifi->fsSelection = selection;
    ifi->fsType = face.os2.fsType;
    ifi->fwdUnitsPerEm = static_cast<FWORD>(face.head.unitsPerEm);
    ifi->fwdLowestPPEm = static_cast<FWORD>(face.head.lowestRecPPEM);
    ifi->fwdWinAscender = static_cast<FWORD>(face.AscentUnits());
    ifi->fwdWinDescender = static_cast<FWORD>(face.DescentUnits());
    ifi->fwdMacAscender = face.hhea.ascender;
    ifi->fwdMacDescender = face.hhea.descender;
    ifi->fwdMacLineGap = face.hhea.lineGap;
    ifi->fwdTypoAscender = face.os2.typoAscender;
    ifi->fwdTypoDescender = face.os2.typoDescender;
    ifi->fwdTypoLineGap = face.os2.typoLineGap;
    ifi->fwdAveCharWidth = face.os2.xAvgCharWidth;
    ifi->fwdMaxCharInc = static_cast<FWORD>(face.hhea.advanceWidthMax);
    ifi->fwdCapHeight = face.os2.capHeight;
    ifi->fwdXHeight = face.os2.xHeight;
    ifi->fwdSubscriptXSize = face.os2.ySubscriptXSize;
    ifi->fwdSubscriptYSize = face.os2.ySubscriptYSize;
    ifi->fwdSubscriptXOffset = face.os2.ySubscriptXOffset;
    ifi->fwdSubscriptYOffset = face.os2.ySubscriptYOffset;
    ifi->fwdSuperscriptXSize = face.os2.ySuperscriptXSize;
    ifi->fwdSuperscriptYSize = face.os2.ySuperscriptYSize;
    ifi->fwdSuperscriptXOffset = face.os2.ySuperscriptXOffset;
    ifi->fwdSuperscriptYOffset = face.os2.ySuperscriptYOffset;
    ifi->fwdUnderscoreSize = face.post.underlineThickness;
    ifi->fwdUnderscorePosition = face.post.underlinePosition;
    ifi->fwdStrikeoutSize = face.os2.yStrikeoutSize;
    ifi->fwdStrikeoutPosition = face.os2.yStrikeoutPosition;
    ifi->chFirstChar = static_cast<BYTE>(std::min<WCHAR>(tm.tmFirstChar, 0xFF));
    ifi->chLastChar = static_cast<BYTE>(std::min<WCHAR>(tm.tmLastChar, 0xFF));
    ifi->chDefaultChar = static_cast<BYTE>(std::min<WCHAR>(tm.tmDefaultChar, 0xFF));
    ifi->chBreakChar = static_cast<BYTE>(std::min<WCHAR>(tm.tmBreakChar, 0xFF));
    ifi->wcFirstChar = face.FirstUnicode();
    ifi->wcLastChar = face.LastUnicode();
    ifi->wcDefaultChar = tm.tmDefaultChar;
    ifi->wcBreakChar = tm.tmBreakChar;
    ifi->ptlBaseline = {1, 0};
    ifi->ptlAspect = {1, 1};
    ifi->ptlCaret = {face.hhea.caretSlopeRun, face.hhea.caretSlopeRise};
    ifi->rclFontBox = {face.head.xMin, face.head.yMax, face.head.xMax, face.head.yMin};
    std::memcpy(&ifi->panose, face.os2.panose, sizeof ifi->panose);
    return out;
}

}  // namespace

// ---- document events ------------------------------------------------------------------------

// The interface library of a printer of the spooler, told of the context's life and its
// documents (DrvDocumentEvent), each event only when the library's filter asks for it.
class DocumentEvents {
public:
    DocumentEvents(const std::u16string& printer, HANDLE spooler) : spooler_(spooler) {
        // The spooler keeps the library loaded for the process's life.
        if (HMODULE module = spooler::LoadPrinterInterface(printer))
            proc_ = ddi::DriverLibrary::ProcAs<PFN_DrvDocumentEvent>(GetProcAddress(module, "DrvDocumentEvent"));
        if (!proc_) return;
        // Room for every event; a library that asks for more slots or answers no filter
        // gets every event.
        constexpr UINT kSlots = 32;
        std::vector<BYTE> buffer(offsetof(DOCEVENT_FILTER, aDocEventCall) + kSlots * sizeof(DWORD), 0);
        auto* filter = reinterpret_cast<DOCEVENT_FILTER*>(buffer.data());
        filter->cbSize = static_cast<UINT>(buffer.size());
        filter->cElementsAllocated = kSlots;
        int answer = proc_(spooler_, nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, static_cast<ULONG>(buffer.size()),
                           filter);
        bool fits = filter->cElementsNeeded <= kSlots && filter->cElementsReturned <= kSlots;
        if (answer == DOCUMENTEVENT_SUCCESS && fits) {
            filtered_ = true;
            wanted_.assign(filter->aDocEventCall, filter->aDocEventCall + filter->cElementsReturned);
        }
    }
    DocumentEvents(const DocumentEvents&) = delete;
    DocumentEvents& operator=(const DocumentEvents&) = delete;

    // The library's answer; DOCUMENTEVENT_SUCCESS when it does not take the event.
    int Send(HDC dc, int event, ULONG inSize = 0, void* in = nullptr, ULONG outSize = 0, void* out = nullptr) const {
        if (!proc_ || (filtered_ && std::find(wanted_.begin(), wanted_.end(), DWORD(event)) == wanted_.end()))
            return DOCUMENTEVENT_SUCCESS;
        return proc_(spooler_, dc, event, inSize, in, outSize, out);
    }

private:
    HANDLE spooler_ = nullptr;
    PFN_DrvDocumentEvent proc_ = nullptr;
    bool filtered_ = false;
    std::vector<DWORD> wanted_;
};

// ---- the printer device ---------------------------------------------------------------------

class PrinterDevice : public DrawDevice {
public:
    PrinterDevice(std::shared_ptr<ddi::DriverLibrary> library, std::unique_ptr<ddi::PrinterPdev> pdev, HANDLE port,
                  std::u16string name, std::unique_ptr<DocumentEvents> events)
        : library_(std::move(library)), pdev_(std::move(pdev)), port_(port), name_(std::move(name)),
          events_(std::move(events)) {}

    ~PrinterDevice() override {
        // A context deleted in the middle of a document ends it as an aborted one.
        if (documentOpen_) {
            events_->Send(dc_, DOCUMENTEVENT_ABORTDOC);
            pdev_->EndDoc(true);
            ddi::EndPortDocument(port_, true);
        }
        events_->Send(dc_, DOCUMENTEVENT_DELETEDC);
        pdev_.reset();
        ddi::ClosePrinterPort(port_);
    }

    // The context this device draws for, named in its document events.
    void SetDc(HDC dc) { dc_ = dc; }

    int Caps(int index) const override { return pdev_->Caps(index); }
    RECT Bounds() const override { return pdev_->Bounds(); }

    bool StrokePath(const DevicePath& path, const DevicePen& pen, const DrawContext& context) override {
        if (!Drawable()) return false;
        std::vector<POINTFIX> points;
        std::vector<BYTE> kinds;
        PathPoints(path, points, kinds);
        auto simulate = OnBand(context, Caps(LOGPIXELSX), [&](DrawDevice& band, const DrawContext& moved, LONG dx, LONG dy) {
            return band.StrokePath(Moved(path, dx, dy), pen, moved);
        });
        return pdev_->StrokePath(points, kinds, ClipRects(context), PenOf(pen), MixOf(context), simulate);
    }

    bool FillPath(const DevicePath& path, const DeviceBrush& brush, const DrawContext& context) override {
        if (!Drawable()) return false;
        std::vector<POINTFIX> points;
        std::vector<BYTE> kinds;
        PathPoints(path, points, kinds);
        auto simulate = OnBand(context, Caps(LOGPIXELSX), [&](DrawDevice& band, const DrawContext& moved, LONG dx, LONG dy) {
            return band.FillPath(Moved(path, dx, dy), MovedBrush(brush, dx, dy), moved);
        });
        return pdev_->FillPath(points, kinds, ClipRects(context), BrushOf(brush, context), MixOf(context),
                               context.fillMode == WINDING, simulate);
    }

    bool StrokeAndFillPath(const DevicePath& path, const DevicePen& pen, const DeviceBrush& brush,
                           const DrawContext& context) override {
        if (!Drawable()) return false;
        std::vector<POINTFIX> points;
        std::vector<BYTE> kinds;
        PathPoints(path, points, kinds);
        auto simulate = OnBand(context, Caps(LOGPIXELSX), [&](DrawDevice& band, const DrawContext& moved, LONG dx, LONG dy) {
            return band.StrokeAndFillPath(Moved(path, dx, dy), pen, MovedBrush(brush, dx, dy), moved);
        });
        return pdev_->StrokeAndFillPath(points, kinds, ClipRects(context), PenOf(pen), BrushOf(brush, context),
                                        MixOf(context), context.fillMode == WINDING, simulate);
    }

    bool BitBlt(const BlitRequest& request, const DrawContext& context) override {
        if (!Drawable()) return false;
        auto simulate = OnBand(context, Caps(LOGPIXELSX), [&](DrawDevice& band, const DrawContext& moved, LONG dx, LONG dy) {
            BlitRequest shifted = request;
            shifted.dest = MovedRect(request.dest, dx, dy);
            DeviceBrush brush;
            if (request.brush) {
                brush = MovedBrush(*request.brush, dx, dy);
                shifted.brush = &brush;
            }
            return band.BitBlt(shifted, moved);
        });
        std::vector<RECTL> clip = ClipRects(context);
        std::optional<FillBrush> brush;
        if (request.brush) brush = BrushOf(*request.brush, context);
        if (request.mask) return MaskedBlit(request, context);
        const DWORD rop4 = Rop4Of(request, context);
        if (!request.source) return pdev_->PatBlt(request.dest, clip, brush ? &*brush : nullptr, rop4, simulate);
        ddi::SourceBitmap source = SourceOf(*request.source);
        if (request.source->bitsPerPixel == 1 && request.source->palette.empty())
            source.palette = {context.textColor, context.bkColor};
        return pdev_->Blit(source, request.src, request.dest, clip, brush ? &*brush : nullptr, rop4, simulate);
    }

    // A blit through a mask is two blits, each of one operation through the pixels its mask
    // bits select: the driver gets what it records (a picture under a clip), and the pixels
    // where an operation leaves the destination are not touched. A band drawn by the engine
    // could not keep them: it starts from what the driver can read back of the page, white.
    bool MaskedBlit(const BlitRequest& request, const DrawContext& context) {
        RECT area = request.dest;
        if (area.left > area.right) std::swap(area.left, area.right);
        if (area.top > area.bottom) std::swap(area.top, area.bottom);
        const Region within = context.clip ? *context.clip : Region(Bounds());
        RECT box = within.Bounds();
        box = {std::max(box.left, area.left), std::max(box.top, area.top), std::min(box.right, area.right),
               std::min(box.bottom, area.bottom)};
        if (box.left >= box.right || box.top >= box.bottom) return true;
        // The mask lies over the destination unstretched; pixels beyond it select the
        // foreground operation.
        const Surface& mask = *request.mask;
        std::vector<RECT> runs;
        for (LONG y = box.top; y < box.bottom; ++y) {
            const int64_t my = int64_t{request.maskOrigin.y} + (y - area.top);
            LONG start = -1;
            for (LONG x = box.left; x <= box.right; ++x) {
                bool fore = false;
                if (x < box.right) {
                    const int64_t mx = int64_t{request.maskOrigin.x} + (x - area.left);
                    fore = mx < 0 || my < 0 || mx >= mask.width || my >= mask.height ||
                           mask.GetPixel(static_cast<int>(mx), static_cast<int>(my)) != 0;
                }
                if (fore && start < 0) start = x;
                if (!fore && start >= 0) runs.push_back({start, y, x, y + 1}), start = -1;
            }
        }
        Region foreground = Region::FromRects(runs), background(box);
        background.Subtract(foreground);
        const BYTE operations[2] = {static_cast<BYTE>(request.rop4), static_cast<BYTE>(request.rop4 >> 8)};
        Region* parts[2] = {&foreground, &background};
        for (int k = 0; k < 2; ++k) {
            const BYTE rop = operations[k];
            constexpr BYTE kKeep = 0xAA;
            if (rop == kKeep) continue;
            parts[k]->Intersect(within);
            if (parts[k]->Empty()) continue;
            BlitRequest one = request;
            one.mask = nullptr;
            one.rop4 = rop | static_cast<DWORD>(rop) << 8;
            if (!RopUsesSource(rop)) one.source = nullptr;
            if (!RopUsesPattern(rop)) one.brush = nullptr;
            DrawContext part = context;
            part.clip = parts[k];
            if (!BitBlt(one, part)) return false;
        }
        return true;
    }

    bool TextOut(const DeviceText& text, const DrawContext& context) override {
        if (!Drawable()) return false;
        if (!text.font || !text.font->instance || text.glyphs.size() != text.positions.size()) return false;
        const FontInstance& instance = *text.font->instance;
        ddi::GlyphRun run;
        // One glyph for each character; the driver gets one code for each UTF-16 unit, the
        // second unit of a character beyond U+FFFF at its first's place.
        auto paired = [&](size_t i) {
            return text.text[i] >= 0xD800 && text.text[i] < 0xDC00 && i + 1 < text.text.size() &&
                   text.text[i + 1] >= 0xDC00 && text.text[i + 1] < 0xE000;
        };
        size_t characters = 0;
        for (size_t i = 0; i < text.text.size(); ++i, ++characters) i += paired(i);
        if (!text.glyphText.empty()) {
            // Shaped: the glyphs from the left, each with the characters it stands for.
            run.glyphs.assign(text.glyphs.begin(), text.glyphs.end());
            run.positions.assign(text.positions.begin(), text.positions.end());
            run.glyphIndices = true;
            for (UINT glyph : text.glyphs) run.text.push_back(static_cast<char16_t>(glyph));
            run.glyphText = text.glyphText;
            if (text.typedAt.size() == text.glyphs.size()) {
                // In the order the clusters were typed, each cluster's glyphs from the left:
                // every glyph stays where it stands, and a reader of the printed page that
                // takes glyphs in the order they come reads the text as typed.
                std::vector<size_t> order(text.glyphs.size());
                for (size_t k = 0; k < order.size(); ++k) order[k] = k;
                std::stable_sort(order.begin(), order.end(),
                                 [&](size_t a, size_t b) { return text.typedAt[a] < text.typedAt[b]; });
                for (size_t k = 0; k < order.size(); ++k) {
                    run.glyphs[k] = text.glyphs[order[k]];
                    run.positions[k] = text.positions[order[k]];
                    run.text[k] = static_cast<char16_t>(text.glyphs[order[k]]);
                    run.glyphText[k] = text.glyphText[order[k]];
                }
            }
        } else if (!text.text.empty() && characters == text.glyphs.size()) {
            run.text = text.text;
            for (size_t i = 0, k = 0; i < text.text.size(); ++i, ++k) {
                const int units = paired(i) ? 2 : 1;
                run.glyphs.insert(run.glyphs.end(), units, text.glyphs[k]);
                run.positions.insert(run.positions.end(), units, text.positions[k]);
                i += units - 1;
            }
        } else {
            run.glyphs.assign(text.glyphs.begin(), text.glyphs.end());
            run.positions.assign(text.positions.begin(), text.positions.end());
            // Without the characters the driver gets the glyph indices themselves.
            run.glyphIndices = true;
            for (UINT glyph : text.glyphs) run.text.push_back(static_cast<char16_t>(glyph));
        }
        run.foreColor = text.foreColor;
        run.opaqueColor = text.backColor;
        run.background = RunBox(text, instance);
        if (text.options & ETO_OPAQUE) {
            run.opaque = true;
            run.opaqueRect = text.rect;
        } else if (text.opaqueBackground) {
            run.opaque = true;
            run.opaqueRect = run.background;
        }
        Region clipped = context.clip ? *context.clip : Region(Bounds());
        if (text.options & ETO_CLIPPED) clipped.Intersect(text.rect);
        DrawContext textContext = context;
        textContext.clip = &clipped;
        auto simulate = OnBand(textContext, Caps(LOGPIXELSX), [&](DrawDevice& band, const DrawContext& moved, LONG dx, LONG dy) {
            DeviceText shifted = text;
            for (POINT& p : shifted.positions) p = {p.x - dx, p.y - dy};
            shifted.rect = MovedRect(text.rect, dx, dy);
            shifted.decorations = Moved(text.decorations, dx, dy);
            return band.TextOut(shifted, moved);
        });
        if (!pdev_->TextOut(FontOf(text), run, clipped.Rects(), simulate)) return false;
        if (text.decorations.Empty()) return true;
        // Underline and strike-out are the context's own drawing, filled in the text colour.
        DeviceBrush solid;
        solid.color = text.foreColor;
        DrawContext fill = textContext;
        fill.rop2 = R2_COPYPEN;
        fill.fillMode = WINDING;
        return FillPath(text.decorations, solid, fill);
    }

    // ---- documents -------------------------------------------------------------------------

    int StartDoc(const std::u16string& name) {
        if (documentOpen_) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return SP_ERROR;
        }
        std::u16string document = name;
        DOCINFOW info{sizeof info, document.c_str(), nullptr, nullptr, 0};
        DOCINFOW* infoPointer = &info;
        if (events_->Send(dc_, DOCUMENTEVENT_STARTDOCPRE, sizeof infoPointer, &infoPointer) == DOCUMENTEVENT_FAILURE) {
            SetLastError(ERROR_PRINT_CANCELLED);
            return SP_ERROR;
        }
        static std::atomic<DWORD> nextJob{0};
        DWORD job = 0;
        if (!ddi::StartPortDocument(port_, name, job)) return SP_ERROR;
        if (job == 0) job = ++nextJob;  // a printer without the spooler numbers its own documents
        if (!pdev_->StartDoc(name, job)) {
            DWORD error = GetLastError();  // the driver's reason, not the port's
            ddi::EndPortDocument(port_, true);
            SetLastError(error);
            return SP_ERROR;
        }
        documentOpen_ = true;
        LONG id = static_cast<LONG>(job);
        events_->Send(dc_, DOCUMENTEVENT_STARTDOCPOST, sizeof id, &id);
        return static_cast<int>(job);
    }

    int StartPage() {
        if (!documentOpen_ || pageOpen_) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return SP_ERROR;
        }
        if (events_->Send(dc_, DOCUMENTEVENT_STARTPAGE) == DOCUMENTEVENT_FAILURE) {
            SetLastError(ERROR_PRINT_CANCELLED);
            return SP_ERROR;
        }
        if (!ddi::PortPage(port_, true) || !pdev_->StartPage()) return SP_ERROR;
        pageOpen_ = true;
        return 1;
    }

    int EndPage() {
        if (!pageOpen_) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return SP_ERROR;
        }
        pageOpen_ = false;
        events_->Send(dc_, DOCUMENTEVENT_ENDPAGE);
        bool sent = pdev_->SendPage();
        return ddi::PortPage(port_, false) && sent ? 1 : SP_ERROR;
    }

    int EndDoc() {
        if (!documentOpen_) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return SP_ERROR;
        }
        bool sent = !pageOpen_ || EndPage() > 0;
        events_->Send(dc_, DOCUMENTEVENT_ENDDOCPRE);
        documentOpen_ = false;
        bool ended = pdev_->EndDoc(false);
        const DWORD error = GetLastError();
        bool done = ddi::EndPortDocument(port_, false) && ended && sent;
        events_->Send(dc_, DOCUMENTEVENT_ENDDOCPOST);
        if (!ended) SetLastError(error);  // the driver's reason reaches the program
        return done ? 1 : SP_ERROR;
    }

    int AbortDoc() {
        if (!documentOpen_) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return SP_ERROR;
        }
        events_->Send(dc_, DOCUMENTEVENT_ABORTDOC);
        documentOpen_ = pageOpen_ = false;
        bool ended = pdev_->EndDoc(true);
        return ddi::EndPortDocument(port_, true) && ended ? 1 : SP_ERROR;
    }

    // A new device with new settings takes over the running document.
    bool Reset(const DEVMODEW* settings) {
        if (pageOpen_) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        DEVMODEW* replacement = nullptr;
        const DEVMODEW* given = settings;
        if (events_->Send(dc_, DOCUMENTEVENT_RESETDCPRE, sizeof given, &given, sizeof replacement, &replacement) ==
            DOCUMENTEVENT_FAILURE) {
            SetLastError(ERROR_PRINT_CANCELLED);
            return false;
        }
        auto fresh = ddi::PrinterPdev::Enable(library_, replacement ? replacement : settings, name_, port_);
        bool reset = fresh && fresh->ResetFrom(*pdev_);
        if (reset) pdev_ = std::move(fresh);
        // The library takes back the settings it gave, whether or not they were used.
        events_->Send(dc_, DOCUMENTEVENT_RESETDCPOST, sizeof replacement, &replacement);
        if (fresh && !reset) SetLastError(ERROR_GEN_FAILURE);
        return reset;
    }

    ddi::PrinterPdev& Pdev() { return *pdev_; }
    const DocumentEvents& Events() const { return *events_; }
    bool DocumentOpen() const { return documentOpen_; }
    ABORTPROC abortProc = nullptr;

private:
    bool Drawable() const {
        if (pageOpen_) return true;
        SetLastError(ERROR_INVALID_PARAMETER);  // drawing on a printer needs an open page
        return false;
    }

    // The box of a run: from each glyph's origin its advance along the baseline, from the
    // ascent above it to the descent below it, turned with the text.
    RECTL RunBox(const DeviceText& text, const FontInstance& instance) const {
        if (text.glyphs.empty()) return {0, 0, 0, 0};  // an opaque box alone has no run
        const TEXTMETRICW& tm = instance.MetricsW();
        double angle = text.escapement * M_PI / 1800.0;
        double c = std::cos(angle), s = std::sin(angle);
        double ascent = tm.tmAscent * text.scaleY, descent = tm.tmDescent * text.scaleY;
        double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
        for (size_t k = 0; k < text.glyphs.size(); ++k) {
            double advance = instance.Advance(text.glyphs[k]) * text.scaleX;
            const double along[2] = {0, advance}, across[2] = {-ascent, descent};
            for (double a : along) {
                for (double b : across) {
                    // Along the baseline (c, -s), across it downwards (s, c).
                    double x = text.positions[k].x + a * c + b * s;
                    double y = text.positions[k].y - a * s + b * c;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        }
        return {static_cast<LONG>(std::floor(left)), static_cast<LONG>(std::floor(top)),
                static_cast<LONG>(std::ceil(right)), static_cast<LONG>(std::ceil(bottom))};
    }

    // The font of a run as the engine hands it on, one for each logical font realised on
    // one face, angle and scale: a program that makes the same font again for every page
    // gets the one realisation, and the driver describes it once in a job.
    const ddi::FontSource& FontOf(const DeviceText& text) {
        LOGFONTW logical = text.font->logFontW;
        // What follows the face name's end is not part of the font.
        auto end = std::find(logical.lfFaceName, logical.lfFaceName + LF_FACESIZE, u'\0');
        std::fill(end, logical.lfFaceName + LF_FACESIZE, u'\0');
        FontKey key{std::string(reinterpret_cast<const char*>(&logical), sizeof logical),
                    text.font->instance->SharedFace().get(), text.escapement, text.scaleX, text.scaleY};
        auto found = fonts_.find(key);
        if (found != fonts_.end()) return found->second;
        const FontInstance& instance = *text.font->instance;
        const FontFace& face = instance.Face();
        ddi::FontSource source;
        // One key for each font, angle and scale; it holds the font, so no later font takes
        // its address while the engine caches it.
        source.key = std::make_shared<std::shared_ptr<FontObject>>(text.font);
        source.ifi = MakeIfiMetrics(*text.font);
        double em = instance.Em() * text.scaleY / std::max<int>(1, face.head.unitsPerEm);
        double sx = em * instance.XScale() * text.scaleX / text.scaleY, sy = em;
        double angle = text.escapement * M_PI / 1800.0;
        source.xform = {static_cast<FLOATL>(sx * std::cos(angle)), static_cast<FLOATL>(-sx * std::sin(angle)),
                        static_cast<FLOATL>(sy * std::sin(angle)), static_cast<FLOATL>(sy * std::cos(angle)), 0, 0};
        source.type = FO_TYPE_TRUETYPE | (instance.SimulateBold() ? FO_SIM_BOLD : 0) |
                      (instance.SimulateItalic() ? FO_SIM_ITALIC : 0);
        source.cxMax = static_cast<ULONG>(instance.MetricsW().tmMaxCharWidth * text.scaleX);
        source.file = instance.SharedFace();
        source.fileData = face.Blob().Data();
        source.fileSize = static_cast<ULONG>(face.Blob().Size());
        source.fileId = FileIdOf(instance.SharedFace());
        source.fileIdentity = [face = instance.SharedFace()](ORV_FILE_IDENTITY& identity) {
            return face->Blob().Identity(identity);
        };
        source.faceReference = [face = instance.SharedFace()](ORV_FACE_REFERENCE& reference) {
            std::lock_guard<std::recursive_mutex> guard(FontLock());
            return face->Reference(reference);
        };
        source.codePage = instance.CodePage();
        return fonts_[key] = source;
    }

    std::shared_ptr<ddi::DriverLibrary> library_;
    std::unique_ptr<ddi::PrinterPdev> pdev_;
    HANDLE port_;
    std::u16string name_;
    std::unique_ptr<DocumentEvents> events_;
    HDC dc_ = nullptr;
    bool documentOpen_ = false;
    bool pageOpen_ = false;
    using FontKey = std::tuple<std::string, const void*, LONG, double, double>;
    std::map<FontKey, ddi::FontSource> fonts_;
};

namespace {

PrinterDevice* PrinterOf(HDC dc) {
    auto context = HandleTable::Instance().FindDc(dc);
    auto* printer = context ? dynamic_cast<PrinterDevice*>(context->device.get()) : nullptr;
    if (!printer) SetLastError(ERROR_INVALID_HANDLE);
    return printer;
}

HDC CreatePrinterDc(const std::u16string& device, const DEVMODEW* settings) {
    std::string library;
    if (!ddi::FindPrinterDriver(orv::WideToUtf8(device), library)) return nullptr;  // the spooler said why
    auto driver = ddi::DriverLibrary::Load(library);
    if (!driver) return nullptr;
    // The context's documents are the printer's spooler jobs, and its interface library
    // hears of them.
    HANDLE port = ddi::OpenSpoolerPort(device);
    if (!port) return nullptr;
    auto events = std::make_unique<DocumentEvents>(device, port);
    std::u16string deviceName = device;
    DOCEVENT_CREATEDCPRE pre{nullptr, deviceName.data(), const_cast<DEVMODEW*>(settings), FALSE};
    DEVMODEW* replacement = nullptr;
    if (events->Send(nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof replacement, &replacement) ==
        DOCUMENTEVENT_FAILURE) {
        ddi::ClosePrinterPort(port);
        SetLastError(ERROR_PRINT_CANCELLED);
        return nullptr;
    }
    auto pdev = ddi::PrinterPdev::Enable(driver, replacement ? replacement : settings, device, port);
    HDC dc = nullptr;
    std::shared_ptr<PrinterDevice> printer;
    if (pdev) {
        printer = std::make_shared<PrinterDevice>(driver, std::move(pdev), port, device, std::move(events));
        dc = static_cast<HDC>(NewDeviceContext(OBJ_DC, printer)->Handle());
        printer->SetDc(dc);
        // The library takes back the settings it gave.
        printer->Events().Send(dc, DOCUMENTEVENT_CREATEDCPOST, sizeof replacement, &replacement);
    } else {
        events->Send(nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof replacement, &replacement);
        ddi::ClosePrinterPort(port);
    }
    return dc;
}

bool IsDisplay(const std::u16string& name) {
    std::u16string upper = name;
    for (char16_t& c : upper) c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
    return upper == u"DISPLAY";
}

int GdiEscape(PrinterDevice& printer, int escape, int inSize, LPCSTR in, LPVOID out) {
    auto point = [&](LONG x, LONG y) {
        if (!out) return SP_ERROR;
        POINT p{x, y};
        std::memcpy(out, &p, sizeof p);
        return 1;
    };
    ddi::PrinterPdev& pdev = printer.Pdev();
    switch (escape) {
    case NEWFRAME: return printer.EndPage() > 0 ? printer.StartPage() : SP_ERROR;
    case STARTDOC: {
        std::string name = in && inSize > 0 ? std::string(in, strnlen(in, static_cast<size_t>(inSize))) : std::string();
        return printer.StartDoc(orv::AnsiToWide(name)) > 0 ? printer.StartPage() : SP_ERROR;
    }
    case ENDDOC: return printer.EndDoc();
    case ABORTDOC: return printer.AbortDoc();
    case SETABORTPROC: return 1;
    case GETPHYSPAGESIZE: return point(pdev.Caps(PHYSICALWIDTH), pdev.Caps(PHYSICALHEIGHT));
    case GETPRINTINGOFFSET: return point(pdev.Caps(PHYSICALOFFSETX), pdev.Caps(PHYSICALOFFSETY));
    case GETSCALINGFACTOR: return point(pdev.Caps(SCALINGFACTORX), pdev.Caps(SCALINGFACTORY));
    case QUERYESCSUPPORT: {
        if (!in || inSize < static_cast<int>(sizeof(DWORD))) return 0;
        DWORD asked;
        std::memcpy(&asked, in, sizeof asked);
        switch (asked) {
        case NEWFRAME:
        case STARTDOC:
        case ENDDOC:
        case ABORTDOC:
        case SETABORTPROC:
        case GETPHYSPAGESIZE:
        case GETPRINTINGOFFSET:
        case GETSCALINGFACTOR:
        case QUERYESCSUPPORT: return 1;
        default: break;
        }
        return static_cast<int>(pdev.Escape(QUERYESCSUPPORT, sizeof asked, &asked, 0, nullptr));
    }
    default:
        return static_cast<int>(pdev.Escape(static_cast<ULONG>(escape), inSize > 0 ? static_cast<ULONG>(inSize) : 0,
                                            in, 0, out));
    }
}

}  // namespace

}  // namespace orv::gdi

using namespace orv::gdi;

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW* settings) {
    if ((driver && IsDisplay(driver)) || (device && IsDisplay(device))) return GetDC(nullptr);
    if (!device || !*device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePrinterDc(device, settings);
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* settings) {
    std::vector<BYTE> wide = orv::spooler::DevModeBytesFromAnsi(settings);
    std::u16string d = driver ? orv::AnsiToWide(driver) : u"", n = device ? orv::AnsiToWide(device) : u"";
    std::u16string o = output ? orv::AnsiToWide(output) : u"";
    return CreateDCW(driver ? d.c_str() : nullptr, device ? n.c_str() : nullptr, output ? o.c_str() : nullptr,
                     wide.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(wide.data()));
}

HDC ResetDCW(HDC dc, const DEVMODEW* settings) {
    PrinterDevice* printer = PrinterOf(dc);
    return printer && printer->Reset(settings) ? dc : nullptr;
}

HDC ResetDCA(HDC dc, const DEVMODEA* settings) {
    std::vector<BYTE> wide = orv::spooler::DevModeBytesFromAnsi(settings);
    return ResetDCW(dc, wide.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(wide.data()));
}

int StartDocW(HDC dc, const DOCINFOW* info) {
    PrinterDevice* printer = PrinterOf(dc);
    if (!printer) return SP_ERROR;
    return printer->StartDoc(info && info->lpszDocName ? std::u16string(info->lpszDocName) : std::u16string());
}

int StartDocA(HDC dc, const DOCINFOA* info) {
    PrinterDevice* printer = PrinterOf(dc);
    if (!printer) return SP_ERROR;
    return printer->StartDoc(info && info->lpszDocName ? orv::AnsiToWide(info->lpszDocName) : std::u16string());
}

int StartPage(HDC dc) {
    PrinterDevice* printer = PrinterOf(dc);
    return printer ? printer->StartPage() : SP_ERROR;
}

int EndPage(HDC dc) {
    PrinterDevice* printer = PrinterOf(dc);
    if (!printer) return SP_ERROR;
    int result = printer->EndPage();
    // The application's abort procedure may cancel the document after each page.
    if (result > 0 && printer->abortProc && !printer->abortProc(dc, 0)) {
        printer->AbortDoc();
        return SP_APPABORT;
    }
    return result;
}

int EndDoc(HDC dc) {
    PrinterDevice* printer = PrinterOf(dc);
    return printer ? printer->EndDoc() : SP_ERROR;
}

int AbortDoc(HDC dc) {
    PrinterDevice* printer = PrinterOf(dc);
    return printer ? printer->AbortDoc() : SP_ERROR;
}

int SetAbortProc(HDC dc, ABORTPROC proc) {
    PrinterDevice* printer = PrinterOf(dc);
    if (!printer) return SP_ERROR;
    printer->abortProc = proc;
    return 1;
}

int Escape(HDC dc, int escape, int inSize, LPCSTR in, LPVOID out) {
    PrinterDevice* printer = PrinterOf(dc);
    if (!printer) return 0;
    if (inSize < 0 || (inSize > 0 && !in)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    return GdiEscape(*printer, escape, inSize, in, out);
}

int ExtEscape(HDC dc, int escape, int inSize, LPCSTR in, int outSize, LPSTR out) {
    PrinterDevice* printer = PrinterOf(dc);
    if (!printer) return 0;
    if (inSize < 0 || outSize < 0 || (inSize > 0 && !in) || (outSize > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return static_cast<int>(printer->Pdev().Escape(static_cast<ULONG>(escape), static_cast<ULONG>(inSize), in,
                                                   static_cast<ULONG>(outSize), out));
}

int DrawEscape(HDC dc, int escape, int inSize, LPCSTR in) {
    PrinterDevice* printer = PrinterOf(dc);
    if (!printer) return 0;
    if (inSize < 0 || (inSize > 0 && !in)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    RECT bounds = printer->Bounds();
    return static_cast<int>(printer->Pdev().DrawEscape(static_cast<ULONG>(escape), bounds, static_cast<ULONG>(inSize), in));
}
