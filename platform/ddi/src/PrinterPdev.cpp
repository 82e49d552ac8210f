// The device a driver makes for one printer device context: its life (DrvEnablePDEV to
// DrvDisablePDEV), documents and pages, escapes, and every drawing call turned into the
// driver's hooks with engine objects. A hook that answers FALSE asks the engine to do the
// work: the engine flattens curves once, or draws into bitmap bands and copies those to
// the device; it never asks the same hook twice for one call.
#include <win/error.h>
#include <win/codepage.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "Engine.h"

namespace orv::ddi {

namespace {

// The mutex is created on first use, so it exists before any device does. FromHdev, Enable and the
// destructor take it around each use of Live(), which has no locking of its own.
std::mutex& LiveLock() {
    static std::mutex lock;
    return lock;
}

// The set is allocated once and never freed, so a device destroyed late in process exit still
// finds it there when its destructor erases itself.
std::set<const PrinterPdev*>& Live() {
    static auto* live = new std::set<const PrinterPdev*>;
    return *live;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 511 characters is cut, with the terminating zero kept, so a very long
// document or device name shortens its log line and does not overrun the buffer.
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// DDI_ERROR has to be tested first: it is not zero, so the plain test below would log it as TRUE.
std::string Answer(BOOL result) {
    if (static_cast<ULONG>(result) == DDI_ERROR) return "DDI_ERROR";
    return result ? "TRUE" : "FALSE";
}

std::string Rect(const RECTL& r) { return Format("(%d,%d,%d,%d)", r.left, r.top, r.right, r.bottom); }

const char* ClipKind(const CLIPOBJ& clip) {
    switch (clip.iDComplexity) {
    case DC_TRIVIAL: return "trivial";
    case DC_RECT: return "rect";
    default: return "complex";
    }
}

// A solid colour of 0xFFFFFFFF marks a brush that is not solid. The engine object then has no more
// to tell, so the hatch or the pattern size comes from the caller's FillBrush.
std::string BrushDigest(const BRUSHOBJ* brush, const FillBrush* desc) {
    if (!brush || !desc) return "none";
    if (brush->iSolidColor != 0xFFFFFFFF) return Format("solid:0x%06x", brush->iSolidColor);
    if (desc->style == BS_HATCHED) return Format("hatch:%u:0x%06x", desc->hatch, desc->color);
    return Format("pattern:%dx%dx%d", desc->width, desc->height, desc->bitsPerPixel);
}

// Right and bottom edges are exclusive, so a rectangle with equal edges holds no pixel. Inverted
// edges count as empty too, which is how callers recognise that Intersect found no overlap.
bool Empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// Rectangles that do not overlap give inverted edges and not a zero rectangle: columns 0 to 10 and
// 20 to 30 give left 20, right 10. Test the result with Empty before taking a width from it.
RECTL Intersect(const RECTL& a, const RECTL& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Whole pixels a path can touch, widened by a pen's reach beyond its points.
RECTL PathArea(const RECTFX& bounds, double reach) {
    // Path coordinates are in sixteenths of a pixel. With xLeft 20 and xRight 40 (1.25 and 2.5
    // pixels) and no reach, the area runs from 1 to 4; a reach of 1.5 grows it by 2 on each side,
    // to -1 and 6. The extra 1 is for the exclusive edge: a point at exactly 32 sixteenths lies in
    // pixel 2, which a right edge of 2 would leave out.
    LONG grow = static_cast<LONG>(std::ceil(reach));
    return {static_cast<LONG>(std::floor(bounds.xLeft / 16.0)) - grow,
            static_cast<LONG>(std::floor(bounds.yTop / 16.0)) - grow,
            static_cast<LONG>(std::ceil(bounds.xRight / 16.0)) + grow + 1,
            static_cast<LONG>(std::ceil(bounds.yBottom / 16.0)) + grow + 1};
}

// How far a pen's ink reaches beyond the path: a cosmetic pen stays in the pixels of its
// points; a geometric one reaches half its width, times the miter limit at sharp joins
// and the square root of 2 at square caps.
double PenReach(const LinePen& pen) {
    // The factor 1.5 is the square root of 2 rounded up, and it is also the least a miter join
    // gets. A width of 10 reaches 7.5 pixels with round joins and 50 with a miter limit of 10. Too
    // small a reach would cut ink off, because the result bounds both the clip and the simulated
    // area.
    if (!pen.geometric) return 0;
    double factor = pen.join == JOIN_MITER ? std::max(1.5, static_cast<double>(pen.miterLimit)) : 1.5;
    return pen.width / 2 * factor;
}

// The 8 x 8 tile of a hatch style, one bit a pixel, 1 where the hatch line is.
void HatchTile(ULONG hatch, BYTE rows[8]) {
    // The highest bit of a row is its leftmost pixel. HS_CROSS gives 0xFF in row 3 and 0x10 in the
    // others; HS_FDIAGONAL starts 0x80, 0x40, 0x20. A hatch value outside the six styles leaves
    // the whole tile zero.
    for (int y = 0; y < 8; ++y) {
        BYTE row = 0;
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (hatch) {
            case HS_HORIZONTAL: on = y == 3; break;
            case HS_VERTICAL: on = x == 3; break;
            case HS_FDIAGONAL: on = x == y; break;
            case HS_BDIAGONAL: on = x == 7 - y; break;
            case HS_CROSS: on = y == 3 || x == 3; break;
            case HS_DIAGCROSS: on = x == y || x == 7 - y; break;
            }
            if (on) row |= BYTE(0x80 >> x);
        }
        rows[y] = row;
    }
}

// The part `visible` of a blit's destination as a bitmap of the source's format, each
// pixel the source pixel that falls on it (a mirrored rectangle mirrors). Null when the
// part is larger than a bitmap may be.
std::unique_ptr<EngineSurface> StretchedPart(const SourceBitmap& source, ULONG format, const RECTL& src,
                                             const RECTL& dest, const RECTL& visible) {
    // The caller passes a `visible` that is not empty and lies inside the destination. Only that
    // part is built, so a hugely enlarged image costs no more memory than the piece of it that
    // shows.
    const LONG width = visible.right - visible.left, height = visible.bottom - visible.top;
    auto out = MakeBitmapSurface(width, height, format, true);
    if (!out) return nullptr;
    const int bits = source.bitsPerPixel, bytes = bits / 8;
    // These sizes keep their sign. In a destination running from 8 to 0 the width is -8, and pixel
    // 0 lies at (0.5 - 8) / -8 = 0.94 of the way, so with four source columns it takes column 3:
    // that is the mirroring. Neither size may be zero, which the caller's empty test on the
    // ordered rectangle ensures.
    const double destWidth = dest.right - dest.left, destHeight = dest.bottom - dest.top;
    // Maps a fraction of the destination to a source index. Callers measure from pixel centres, so
    // two columns stretched to four land at 0.25, 0.75, 1.25 and 1.75 and give 0, 0, 1, 1. The
    // clamp keeps reads inside the bitmap where the source rectangle reaches beyond it: the edge
    // pixel repeats there.
    auto sourceAt = [](double at, LONG from, LONG to, LONG limit) {
        const double v = std::floor(from + at * (to - from));
        return static_cast<LONG>(std::clamp(v, 0.0, static_cast<double>(limit - 1)));
    };
    // The column for each x is the same in every row, so it is worked out once here, outside the
    // row loop.
    std::vector<LONG> columns(static_cast<size_t>(width));
    for (LONG x = 0; x < width; ++x)
        columns[size_t(x)] = sourceAt((visible.left + x + 0.5 - dest.left) / destWidth, src.left, src.right, source.width);
    BYTE* to = static_cast<BYTE*>(out->obj.pvScan0);
    for (LONG y = 0; y < height; ++y, to += out->obj.lDelta) {
        const LONG sy = sourceAt((visible.top + y + 0.5 - dest.top) / destHeight, src.top, src.bottom, source.height);
        const BYTE* row = source.scan0 + source.stride * sy;
        for (LONG x = 0; x < width; ++x) {
            const LONG sx = columns[size_t(x)];
            if (bits >= 8) {
                std::memcpy(to + size_t(x) * bytes, row + size_t(sx) * bytes, size_t(bytes));
                continue;
            }
            // Pixels smaller than a byte are packed with the leftmost in the high bits. At 4 bits,
            // source pixel 3 is in byte 1 with shift 0, the low half; at 1 bit, pixel 10 is in
            // byte 1 with shift 5. The result is put in with OR, which relies on the output bits
            // starting as zero.
            const int perByte = 8 / bits, mask = (1 << bits) - 1;
            const int value = (row[sx / perByte] >> ((perByte - 1 - sx % perByte) * bits)) & mask;
            to[x / perByte] |= BYTE(value << ((perByte - 1 - x % perByte) * bits));
        }
    }
    return out;
}

constexpr ULONG kColorOnColor = 3;  // the stretch mode a plain copy asks for
constexpr size_t kBandBytes = 4u << 20;  // pixels of one simulation band

}  // namespace

// The handle is only compared with the registered addresses and is not followed, so a stale or
// foreign value gives null. The lock ends with the return, so the caller has to keep the device
// from being destroyed while it uses the pointer.
PrinterPdev* PrinterPdev::FromHdev(HDEV device) {
    auto* pdev = reinterpret_cast<PrinterPdev*>(device);
    std::lock_guard<std::mutex> guard(LiveLock());
    return Live().count(pdev) ? pdev : nullptr;
}

// Builds the device in the order the driver expects: DrvEnablePDEV, DrvCompletePDEV if there is
// one, then DrvEnableSurface. Each result is stored as soon as it is known, so an early return
// lets the destructor undo just the steps that were reached. DrvEnablePDEV and DrvEnableSurface
// are called without a null test: the library must have both.
std::unique_ptr<PrinterPdev> PrinterPdev::Enable(std::shared_ptr<DriverLibrary> library, const DEVMODEW* devmode,
                                                 const std::u16string& deviceName, HANDLE printer) {
    // The hooks are fetched before `library` is moved into the device, after which the parameter
    // is empty.
    auto enablePdev = library->Hook<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
    auto completePdev = library->Hook<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
    auto enableSurface = library->Hook<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);

    std::unique_ptr<PrinterPdev> pdev(new PrinterPdev);
    pdev->library_ = std::move(library);
    pdev->printer_ = printer;
    {
        // The device is registered before the first driver call, so FromHdev already knows the
        // handle that DrvEnablePDEV is given. The lock is dropped again before the driver runs,
        // because the mutex is not recursive and a lookup made during the call would otherwise
        // deadlock.
        std::lock_guard<std::mutex> guard(LiveLock());
        Live().insert(pdev.get());
    }

    // The driver may read the settings and the name in place; both are copies of its own.
    std::vector<BYTE> settings;
    if (devmode) {
        size_t size = size_t(devmode->dmSize) + devmode->dmDriverExtra;
        // The structure has to reach at least to dmFields, since dmSize and dmDriverExtra, which
        // give the full size, lie before it. The public part and the driver's private part
        // together may take 64 KB at most.
        if (devmode->dmSize < offsetof(DEVMODEW, dmFields) || size > 0x10000) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Settings of an older, shorter form read as zeros where the current form is longer.
        settings.assign(size + sizeof(DEVMODEW), 0);
        // The private part follows the public one directly, at offset dmSize, and one copy of
        // `size` bytes keeps that layout.
        std::memcpy(settings.data(), devmode, size);
    }
    std::u16string name = deviceName;
    HSURF patterns[HS_DDI_MAX] = {};
    // The driver fills gdiInfo_ and devInfo_ in place. Caps answers from them afterwards, so they
    // are not settled before this call returns.
    pdev->dhpdev_ = enablePdev(settings.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(settings.data()), nullptr,
                               HS_DDI_MAX, patterns, sizeof pdev->gdiInfo_, &pdev->gdiInfo_, sizeof pdev->devInfo_,
                               &pdev->devInfo_, pdev->Hdev(), name.data(), printer);
    LogHook("DrvEnablePDEV",
            Format("device=%s devmode=%d patterns=%d caps=%zu devinfo=%zu", WideToUtf8(deviceName).c_str(),
                   devmode ? 1 : 0, HS_DDI_MAX, sizeof pdev->gdiInfo_, sizeof pdev->devInfo_),
            pdev->dhpdev_ ? "dhpdev" : "null");
    if (!pdev->dhpdev_) {
        // An error code that is already set is passed on to the caller; ERROR_BAD_DRIVER is used
        // only when there is none.
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_BAD_DRIVER);
        return nullptr;
    }
    if (completePdev) {
        completePdev(pdev->dhpdev_, pdev->Hdev());
        LogHook("DrvCompletePDEV", "", "");
    }
    // The handle is kept in hsurf_ before the surface is checked. A surface that is turned down
    // below is then still given back through DrvDisableSurface by the destructor.
    pdev->hsurf_ = enableSurface(pdev->dhpdev_);
    LogHook("DrvEnableSurface", "", pdev->hsurf_ ? "hsurf" : "null");
    EngineSurface* surface = pdev->hsurf_ ? FindSurface(pdev->hsurf_) : nullptr;
    if (!surface || surface->obj.hdev != pdev->Hdev()) {
        // No surface, or one the engine never made or that was never associated with this
        // device: nothing can be drawn on it.
        SetLastError(ERROR_BAD_DRIVER);
        return nullptr;
    }
    pdev->surface_ = &surface->obj;
    return pdev;
}

// Teardown runs in the reverse order of setup: fonts, surface, device. It also serves an Enable
// that failed halfway, which is why each step looks at what exists. Fonts that ResetFrom handed to
// another device are no longer in fonts_ and are not reported to the driver here.
PrinterPdev::~PrinterPdev() {
    if (auto destroyFont = library_->Hook<PFN_DrvDestroyFont>(INDEX_DrvDestroyFont)) {
        for (auto& [key, font] : fonts_) {
            destroyFont(&font.second->obj);
            LogHook("DrvDestroyFont", Format("font=%u", font.second->obj.iUniq), "");
        }
    }
    if (hsurf_) {
        library_->Hook<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(dhpdev_);
        LogHook("DrvDisableSurface", "", "");
    }
    if (dhpdev_) {
        library_->Hook<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(dhpdev_);
        LogHook("DrvDisablePDEV", "", "");
    }
    // The device is unregistered last, so its handle can still be resolved while the driver runs
    // its disabling hooks.
    std::lock_guard<std::mutex> guard(LiveLock());
    Live().erase(this);
}

// Answers from what the driver reported in DrvEnablePDEV, apart from a few fixed values for work
// the engine does itself. An index that is not listed gives 0.
int PrinterPdev::Caps(int index) const {
    const GDIINFO& g = gdiInfo_;
    switch (index) {
    case DRIVERVERSION: return static_cast<int>(g.ulVersion);
    case TECHNOLOGY: return static_cast<int>(g.ulTechnology);
    case HORZSIZE: return static_cast<int>(g.ulHorzSize);
    case VERTSIZE: return static_cast<int>(g.ulVertSize);
    case HORZRES:
    case DESKTOPHORZRES: return static_cast<int>(g.ulHorzRes);
    case VERTRES:
    case DESKTOPVERTRES: return static_cast<int>(g.ulVertRes);
    case BITSPIXEL: return static_cast<int>(g.cBitsPixel);
    case PLANES: return static_cast<int>(g.cPlanes);
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMFONTS: return static_cast<int>(devInfo_.cFonts);
    // The answer -1 stands for more colours than a palette device counts. One plane of 24 bits
    // gives -1; one plane of 8 bits gives the driver's own ulNumColors.
    case NUMCOLORS: return g.cBitsPixel * g.cPlanes > 8 ? -1 : static_cast<int>(g.ulNumColors);
    case CURVECAPS: return 0x1FF;      // every curve: the engine draws what the driver leaves
    case LINECAPS: return 0xFE;
    case POLYGONALCAPS: return 0xFF;
    case TEXTCAPS: return static_cast<int>(g.flTextCaps);
    case CLIPCAPS: return 1;  // CP_RECTANGLE
    case RASTERCAPS:
        // A driver that leaves flRaster at zero gets a basic set of blit capabilities, so programs
        // do not take the device for one that cannot print bitmaps.
        return g.flRaster ? static_cast<int>(g.flRaster)
                          : RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case ASPECTX: return static_cast<int>(g.ulAspectX);
    case ASPECTY: return static_cast<int>(g.ulAspectY);
    case ASPECTXY: return static_cast<int>(g.ulAspectXY);
    case LOGPIXELSX: return static_cast<int>(g.ulLogPixelsX);
    case LOGPIXELSY: return static_cast<int>(g.ulLogPixelsY);
    case PHYSICALWIDTH: return g.szlPhysSize.cx;
    case PHYSICALHEIGHT: return g.szlPhysSize.cy;
    case PHYSICALOFFSETX: return g.ptlPhysOffset.x;
    case PHYSICALOFFSETY: return g.ptlPhysOffset.y;
    case COLORRES: return g.cBitsPixel * g.cPlanes > 8 ? 0 : static_cast<int>(g.cBitsPixel);
    case BLTALIGNMENT: return static_cast<int>(g.ulBltAlignment);
    default: return 0;
    }
}

// ---- documents and pages ------------------------------------------------------------------

bool PrinterPdev::StartDoc(const std::u16string& name, DWORD jobId) {
    // The four document and page hooks are optional, and a missing one counts as success. When the
    // hook exists, just the value TRUE is success; DDI_ERROR, though not zero, fails.
    auto hook = library_->Hook<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
    if (!hook) return true;
    // The hook takes a writable string, so it gets a copy. An empty name is passed as null.
    std::u16string copy = name;
    BOOL result = hook(surface_, copy.empty() ? nullptr : copy.data(), jobId);
    LogHook("DrvStartDoc", Format("doc=%s job=%u", WideToUtf8(name).c_str(), jobId), Answer(result));
    return result == TRUE;
}

bool PrinterPdev::StartPage() {
    auto hook = library_->Hook<PFN_DrvStartPage>(INDEX_DrvStartPage);
    if (!hook) return true;
    BOOL result = hook(surface_);
    LogHook("DrvStartPage", "", Answer(result));
    return result == TRUE;
}

bool PrinterPdev::SendPage() {
    auto hook = library_->Hook<PFN_DrvSendPage>(INDEX_DrvSendPage);
    if (!hook) return true;
    BOOL result = hook(surface_);
    LogHook("DrvSendPage", "", Answer(result));
    return result == TRUE;
}

// The driver is called for an aborted job as well as for a finished one, and ED_ABORTDOC is what
// tells them apart.
bool PrinterPdev::EndDoc(bool abort) {
    auto hook = library_->Hook<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
    if (!hook) return true;
    BOOL result = hook(surface_, abort ? ED_ABORTDOC : 0);
    LogHook("DrvEndDoc", Format("flags=0x%x", abort ? ED_ABORTDOC : 0), Answer(result));
    return result == TRUE;
}

// The driver's answer is returned unchanged, negative values included. Without a hook the answer
// is 0, which for an escape means it is not supported. A null `in` or `out` makes its size 0
// whatever the caller passed, so the driver never sees a length without a buffer.
ULONG PrinterPdev::Escape(ULONG escape, ULONG inSize, const void* in, ULONG outSize, void* out) {
    auto hook = library_->Hook<PFN_DrvEscape>(INDEX_DrvEscape);
    if (!hook) return 0;
    // The driver gets its own copy of the input, which it may not change in the caller's.
    std::vector<BYTE> input(static_cast<const BYTE*>(in), static_cast<const BYTE*>(in) + (in ? inSize : 0));
    ULONG result = hook(surface_, escape, static_cast<ULONG>(input.size()), input.empty() ? nullptr : input.data(),
                        out ? outSize : 0, out);
    LogHook("DrvEscape", Format("esc=%u in=%zu out=%u", escape, input.size(), out ? outSize : 0),
            Format("%d", static_cast<int>(result)));
    return result;
}

// Unlike Escape, this passes a clip, made from the whole device surface and the given rectangle.
// The program's own clip list is not a parameter and plays no part here.
ULONG PrinterPdev::DrawEscape(ULONG escape, const RECTL& rect, ULONG inSize, const void* in) {
    auto hook = library_->Hook<PFN_DrvDrawEscape>(INDEX_DrvDrawEscape);
    if (!hook) return 0;
    std::vector<BYTE> input(static_cast<const BYTE*>(in), static_cast<const BYTE*>(in) + (in ? inSize : 0));
    RECTL bounds = rect;
    auto clip = EngineClip::Make({Bounds()}, bounds);
    ULONG result = hook(surface_, escape, &clip->obj, &bounds, static_cast<ULONG>(input.size()),
                        input.empty() ? nullptr : input.data());
    LogHook("DrvDrawEscape", Format("esc=%u in=%zu", escape, input.size()), Format("%d", static_cast<int>(result)));
    return result;
}

// Called on the new device while the old one still exists, since DrvResetPDEV takes both driver
// handles. After the fonts are swapped, the old device's map is empty, so its destructor does not
// make the driver destroy fonts this device goes on using.
bool PrinterPdev::ResetFrom(PrinterPdev& old) {
    auto hook = library_->Hook<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
    if (!hook) return true;
    // Comparing addresses is enough because devices of the same driver share one library object. A
    // driver handle means nothing to a different driver, so it must not be passed across.
    if (&old.Library() != &Library()) return false;  // the job belongs to another driver
    BOOL result = hook(old.dhpdev_, dhpdev_);
    LogHook("DrvResetPDEV", "", Answer(result));
    if (result != TRUE) return false;
    // The job goes on here, and with it the fonts the driver has seen in it: realised at
    // the same resolution they are the same fonts, which the driver describes once a job.
    if (fonts_.empty() && old.Caps(LOGPIXELSX) == Caps(LOGPIXELSX) && old.Caps(LOGPIXELSY) == Caps(LOGPIXELSY))
        fonts_.swap(old.fonts_);
    return true;
}

// ---- brushes -------------------------------------------------------------------------------

RealizedBrush* PrinterPdev::Realize(const FillBrush& brush) {
    // Brushes are cached for the life of the device, so a driver realises a pattern once however
    // many calls use it. Patterns are matched by `key` and not by their pixels, so changed pixels
    // need a new key. The cache holds pointers, so a brush handed out earlier stays where it is
    // when the vector grows.
    for (auto& cached : brushes_) {
        if (cached->style == brush.style && cached->color == brush.color && cached->hatch == brush.hatch &&
            cached->background == brush.background && cached->key == brush.key)
            return cached.get();
    }
    auto realized = std::make_unique<RealizedBrush>();
    realized->style = brush.style;
    realized->color = brush.color;
    realized->background = brush.background;
    realized->hatch = brush.hatch;
    realized->key = brush.key;
    if (brush.style == BS_HATCHED) {
        auto tile = MakeBitmapSurface(8, 8, BMF_1BPP, true);
        BYTE rows[8];
        HatchTile(brush.hatch, rows);
        for (int y = 0; y < 8; ++y) static_cast<BYTE*>(tile->obj.pvScan0)[y * tile->obj.lDelta] = rows[y];
        realized->pattern = std::move(tile);
        // The order of the two colours follows the tile's bits: 0 is the space between the lines
        // and takes the background, 1 is the line and takes the brush colour.
        realized->xlate = EngineXlate::Make(1, {brush.background, brush.color}, nullptr);
    } else {
        // A bit depth without a format, a brush without pixels or a bitmap that cannot be made
        // gives null, and nothing is cached. The drawing hook is still called then, with a brush
        // that is not solid and has no realisation.
        ULONG format = FormatOfBits(brush.bitsPerPixel);
        auto tile = format && brush.bits ? MakeBitmapSurface(brush.width, brush.height, format, true) : nullptr;
        if (!tile) return nullptr;
        // This is the data in one row rounded up to whole bytes, without padding: 9 pixels of 1
        // bit take 2 bytes. Source and tile may pad their rows differently, so each advances by
        // its own stride and just these bytes are copied.
        ptrdiff_t rowBytes = (ptrdiff_t(brush.width) * brush.bitsPerPixel + 7) / 8;
        for (int y = 0; y < brush.height; ++y)
            std::memcpy(static_cast<BYTE*>(tile->obj.pvScan0) + y * tile->obj.lDelta, brush.bits + y * brush.stride,
                        rowBytes);
        realized->pattern = std::move(tile);
        realized->xlate = EngineXlate::Make(brush.bitsPerPixel, brush.palette, brush.masks);
    }
    brushes_.push_back(std::move(realized));
    return brushes_.back().get();
}

// Reached from BRUSHOBJ_pvGetRbrush when the driver first asks for its form of a brush. The driver
// stores that form through BRUSHOBJ_pvAllocRbrush, which puts it in the cached brush, where later
// calls find it.
bool PrinterPdev::CallRealizeBrush(EngineBrush& brush) {
    RealizedBrush* realized = brush.realized;
    auto hook = library_->Hook<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush);
    if (!realized || !hook) return false;
    // Set before the hook runs, so a driver that asks for the brush again from inside
    // DrvRealizeBrush does not start a second realisation.
    realized->tried = true;
    // A pattern that is no hatch is passed as 0xFFFFFFFF, because 0 is itself a valid hatch style.
    ULONG hatch = realized->style == BS_HATCHED ? realized->hatch : 0xFFFFFFFF;
    SURFOBJ* pattern = realized->pattern ? &realized->pattern->obj : nullptr;
    BOOL result = hook(&brush.obj, surface_, pattern, nullptr, &realized->xlate->obj, hatch);
    if (HookLogOn())
        LogHook("DrvRealizeBrush",
                Format("style=%u hatch=%d pattern=%dx%d", realized->style, static_cast<int>(hatch),
                       pattern ? pattern->sizlBitmap.cx : 0, pattern ? pattern->sizlBitmap.cy : 0),
                Answer(result));
    return result == TRUE;
}

// Sets up the brush object for one drawing call. A null brush, and one of style BS_NULL, get the
// marker 0xFFFFFFFF and no realisation, so a driver that asks for one gets null.
void PrinterPdev::PrepareBrush(EngineBrush& out, const FillBrush* brush) {
    out.pdev = this;
    if (!brush || brush->style == BS_NULL) {
        out.obj.iSolidColor = 0xFFFFFFFF;
        return;
    }
    if (brush->style == BS_SOLID) {
        // Keeping the low 24 bits means a solid colour can never equal the marker 0xFFFFFFFF: the
        // highest it can be is 0x00FFFFFF.
        out.obj.iSolidColor = brush->color & 0xFFFFFF;
        return;
    }
    out.obj.iSolidColor = 0xFFFFFFFF;
    out.realized = Realize(*brush);
    // Memory from an earlier realisation is attached at once, so BRUSHOBJ_pvGetRbrush returns it
    // without calling the driver.
    if (out.realized && out.realized->memory) out.obj.pvRbrush = out.realized->memory.get();
}

// ---- drawing -------------------------------------------------------------------------------

EngineFont* PrinterPdev::FontFor(const FontSource& source) {
    // Fonts are found by the address of the source's key. Each entry also holds the key itself, so
    // that address cannot be given to another font while the entry exists.
    auto found = fonts_.find(source.key.get());
    if (found != fonts_.end()) return found->second.second.get();
    // One counter serves all devices in the process and starts giving numbers at 1. Fonts can
    // therefore move between devices in ResetFrom without two of them sharing an iUniq, the number
    // a driver uses to recognise a font.
    static std::atomic<ULONG> nextFont{0};
    auto font = std::make_unique<EngineFont>();
    font->obj.iUniq = ++nextFont;
    font->obj.iFace = 1;
    font->obj.cxMax = source.cxMax;
    font->obj.flFontType = source.type;
    font->obj.iTTUniq = source.fileId;
    font->obj.iFile = source.fileId;
    font->obj.sizLogResPpi = {Caps(LOGPIXELSX), Caps(LOGPIXELSY)};
    font->ifi = source.ifi;
    font->xform.m = source.xform;
    font->fileData = source.fileData;
    font->fileSize = source.fileSize;
    font->keepAlive = source.file;
    font->fileIdentity = source.fileIdentity;
    font->faceReference = source.faceReference;
    EngineFont* raw = font.get();
    fonts_[source.key.get()] = {source.key, std::move(font)};
    return raw;
}

// Two things are needed: the driver asked for this kind of call when it associated the surface,
// and its table has the function. Having the function alone is not enough for the engine to call
// it.
bool PrinterPdev::Hooked(FLONG flag, ULONG index) const {
    EngineSurface* device = EngineSurface::From(surface_);
    return device && (device->hooks & flag) && library_->Hook<void (*)()>(index);
}

// Does the work of a call the driver left to the engine. Each band is a bitmap that is filled with
// what the device shows, drawn on by `simulate` and sent back through the driver's copy hook. A
// failure ends the loop at once, and bands sent before it stay on the device.
bool PrinterPdev::RunSimulation(const char* hook, const RECTL& area, const std::vector<RECTL>& clip,
                                const Simulation& simulate) {
    RECTL target = Intersect(area, Bounds());
    // Takes in all the clip rectangles that hold pixels; an empty one would stretch the bounds for
    // nothing. Rectangles (0,0,10,10) and (50,50,60,60) give (0,0,60,60). The gap between them is
    // drawn in the band too, and the band's own clip keeps it off the device.
    RECTL clipBounds{0, 0, 0, 0};
    bool anyClip = false;
    for (const RECTL& r : clip) {
        if (Empty(r)) continue;
        clipBounds = anyClip ? RECTL{std::min(clipBounds.left, r.left), std::min(clipBounds.top, r.top),
                                     std::max(clipBounds.right, r.right), std::max(clipBounds.bottom, r.bottom)}
                             : r;
        anyClip = true;
    }
    target = Intersect(target, clipBounds);
    // With nothing to show, the call succeeds without a band. A null `simulate` means the engine
    // has no way to do the work, so the answer is FALSE even when nothing would be visible.
    if (!anyClip || Empty(target) || !simulate) {
        LogHook("EngSimulate", Format("hook=%s bands=0", hook), simulate ? "TRUE" : "FALSE");
        return simulate != nullptr;
    }
    auto copyBits = library_->Hook<PFN_DrvCopyBits>(INDEX_DrvCopyBits);
    auto bitBlt = library_->Hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
    EngineSurface* device = EngineSurface::From(surface_);
    // Bands use the device's own format where a pixel is at least a whole byte. A device of 1 or 4
    // bits gets bands of 24 bits, and the driver reduces the colours when they are copied.
    ULONG format = FormatBits(surface_->iBitmapFormat) >= 8 ? surface_->iBitmapFormat : BMF_24BPP;
    int bits = FormatBits(format);
    LONG width = target.right - target.left;
    // Rows are padded to 32 bits. A band 5000 pixels wide at 24 bits has rows of 15000 bytes, so
    // 279 rows fit in the 4 MB. The maximum with 1 keeps the loop moving when a single row is
    // larger than that.
    size_t rowBytes = size_t((int64_t(width) * bits + 31) / 32 * 4);
    LONG bandRows = static_cast<LONG>(std::max<size_t>(1, kBandBytes / rowBytes));
    int bands = 0;
    for (LONG top = target.top; top < target.bottom; top += bandRows) {
        RECTL band{target.left, top, target.right, std::min(target.bottom, top + bandRows)};
        auto surface = MakeBitmapSurface(band.right - band.left, band.bottom - band.top, format, false);
        if (!surface) return false;
        RECTL local{0, 0, band.right - band.left, band.bottom - band.top};
        // What the device already shows under the band, as far as its driver can say.
        POINTL from{band.left, band.top};
        BOOL read = FALSE;
        // The copy hook is used in reverse here, with the device as the source. Operations that
        // mix with what is beneath need these pixels.
        if (copyBits && (device->hooks & HOOK_COPYBITS)) {
            read = copyBits(&surface->obj, surface_, nullptr, nullptr, &local, &from);
            LogHook("DrvCopyBits", Format("dest=%s src=device clip=none", Rect(local).c_str()), Answer(read));
        }
        // A driver that cannot read its page back, as is common for printers, gets a band that
        // starts white like paper.
        if (read != TRUE) EngEraseSurface(&surface->obj, &local, 0xFFFFFFFF);
        // The band is passed in device coordinates, but the bitmap's pixel (0,0) is the band's top
        // left corner. The drawing has to be moved by -band.left and -band.top to land in the
        // right place.
        if (!simulate(&surface->obj, band)) {
            LogHook("EngSimulate", Format("hook=%s bands=%d drawn=0", hook, bands + 1), "FALSE");
            return false;
        }
        auto bandClip = EngineClip::Make(clip, band);
        std::vector<ULONG> none;
        auto xlate = EngineXlate::Make(bits, none, nullptr);
        POINTL origin{0, 0};
        RECTL dest = band;
        BOOL sent = FALSE;
        // DrvCopyBits is preferred, and DrvBitBlt with a plain copy stands in for it. With neither
        // hooked, `sent` stays FALSE and the whole simulation fails, as there is no way to reach
        // the device.
        if (copyBits && (device->hooks & HOOK_COPYBITS)) {
            sent = copyBits(surface_, &surface->obj, &bandClip->obj, &xlate->obj, &dest, &origin);
            LogHook("DrvCopyBits", Format("dest=%s src=%dbpp clip=%s", Rect(dest).c_str(), bits, ClipKind(bandClip->obj)),
                    Answer(sent));
        } else if (bitBlt && (device->hooks & HOOK_BITBLT)) {
            sent = bitBlt(surface_, &surface->obj, nullptr, &bandClip->obj, &xlate->obj, &dest, &origin, nullptr,
                          nullptr, nullptr, 0xCCCC);
            LogHook("DrvBitBlt", Format("rop=0xcccc dest=%s src=%dbpp clip=%s", Rect(dest).c_str(), bits,
                                        ClipKind(bandClip->obj)),
                    Answer(sent));
        }
        if (sent != TRUE) {
            LogHook("EngSimulate", Format("hook=%s bands=%d", hook, bands + 1), "FALSE");
            return false;
        }
        ++bands;
    }
    LogHook("EngSimulate", Format("hook=%s bands=%d", hook, bands), "TRUE");
    return true;
}

namespace {

// Holds the pen in the form the hooks take. attrs.pstyle points into this object's own copy of the
// dash lengths, so the object has to stay in place until the last hook call that uses it has
// returned.
struct LineAttrs {
    LINEATTRS attrs{};
    std::vector<FLOAT_LONG> style;
    EngineXform xform;
    LineAttrs(const LinePen& pen) : style(pen.style) {
        attrs.fl = (pen.geometric ? LA_GEOMETRIC : 0) | (style.empty() ? 0 : LA_STYLED);
        attrs.iJoin = pen.join;
        attrs.iEndCap = pen.endCap;
        // The width is a union: a geometric pen is read as a floating point number, a cosmetic one
        // as an integer. Filling the wrong member would give the driver a meaningless width.
        if (pen.geometric)
            attrs.elWidth.e = pen.width;
        else
            attrs.elWidth.l = 1;
        attrs.eMiterLimit = pen.miterLimit;
        attrs.cstyle = static_cast<ULONG>(style.size());
        attrs.pstyle = style.empty() ? nullptr : style.data();
    }
};

std::string PathDigest(const EnginePath& path, const CLIPOBJ& clip) {
    return Format("points=%zu curves=%u beziers=%d clip=%s", path.points.size(), path.obj.cCurves,
                  (path.obj.fl & PO_BEZIERS) ? 1 : 0, ClipKind(clip));
}

}  // namespace

// The brush of style BS_NULL makes the shared body see a stroke alone. The winding flag is passed
// as false and has no effect, since it is used just for fills.
bool PrinterPdev::StrokePath(const std::vector<POINTFIX>& points, const std::vector<BYTE>& kinds,
                             const std::vector<RECTL>& clip, const LinePen& pen, MIX mix, const Simulation& simulate) {
    return StrokeAndFillPath(points, kinds, clip, pen, FillBrush(BS_NULL, 0), mix, false, simulate);
}

// The colour CLR_INVALID makes the shared body see a fill alone; the other values of the pen are
// then not passed to the driver.
bool PrinterPdev::FillPath(const std::vector<POINTFIX>& points, const std::vector<BYTE>& kinds,
                           const std::vector<RECTL>& clip, const FillBrush& brush, MIX mix, bool winding,
                           const Simulation& simulate) {
    LinePen none;
    none.color = CLR_INVALID;
    return StrokeAndFillPath(points, kinds, clip, none, brush, mix, winding, simulate);
}

// One body for the three path hooks: a stroke without a brush is DrvStrokePath, a fill
// without a pen DrvFillPath. The pen's colour arrives in `pen.color`; a null pen is a
// LinePen whose color is CLR_INVALID.
bool PrinterPdev::StrokeAndFillPath(const std::vector<POINTFIX>& points, const std::vector<BYTE>& kinds,
                                    const std::vector<RECTL>& clip, const LinePen& pen, const FillBrush& brush,
                                    MIX mix, bool winding, const Simulation& simulate) {
    bool stroke = pen.color != CLR_INVALID;
    bool fill = brush.style != BS_NULL;
    // Nothing to draw counts as success, here and for an empty or fully clipped path below, so the
    // driver is not called for something that leaves no mark.
    if (!stroke && !fill) return true;
    auto path = EnginePath::Make(points, kinds);
    if (path->points.empty()) return true;
    RECTL area = PathArea(path->bounds, stroke ? PenReach(pen) : 0);
    auto clipObj = EngineClip::Make(clip, area);
    if (Empty(clipObj->obj.rclBounds)) return true;  // nothing of it can be seen

    const char* name = stroke && fill ? "DrvStrokeAndFillPath" : stroke ? "DrvStrokePath" : "DrvFillPath";
    ULONG index = stroke && fill ? INDEX_DrvStrokeAndFillPath : stroke ? INDEX_DrvStrokePath : INDEX_DrvFillPath;
    FLONG needed = stroke && fill ? HOOK_STROKEANDFILLPATH : stroke ? HOOK_STROKEPATH : HOOK_FILLPATH;
    LineAttrs attrs(pen);
    // Both brushes live until the method returns. Memory the driver attaches to a solid brush in
    // the first call is thus still there if the path is offered again as lines.
    EngineBrush strokeBrush, fillBrush;
    FillBrush penBrush{BS_SOLID, pen.color};
    PrepareBrush(strokeBrush, stroke ? &penBrush : nullptr);
    PrepareBrush(fillBrush, fill ? &brush : nullptr);
    POINTL origin = brush.origin;
    FLONG options = winding ? FP_WINDINGMODE : FP_ALTERNATEMODE;

    // Makes one attempt at the hook and returns the driver's raw answer, because the caller has to
    // tell TRUE, FALSE and DDI_ERROR apart. The clip, pen and brushes are the same in both
    // attempts; just the path differs.
    auto call = [&](EnginePath& p) -> BOOL {
        BOOL result = FALSE;
        if (stroke && fill) {
            auto hook = library_->Hook<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath);
            result = hook(surface_, &p.obj, &clipObj->obj, &attrs.xform.obj, &strokeBrush.obj, &attrs.attrs,
                          &fillBrush.obj, &origin, mix, options);
        } else if (stroke) {
            auto hook = library_->Hook<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
            result = hook(surface_, &p.obj, &clipObj->obj, &attrs.xform.obj, &strokeBrush.obj, &origin, &attrs.attrs,
                          mix);
        } else {
            auto hook = library_->Hook<PFN_DrvFillPath>(INDEX_DrvFillPath);
            result = hook(surface_, &p.obj, &clipObj->obj, &fillBrush.obj, &origin, mix, options);
        }
        if (!HookLogOn()) return result;
        std::string digest = PathDigest(p, clipObj->obj);
        if (stroke)
            digest += Format(" pen=0x%06x width=%g geometric=%d styled=%d", pen.color & 0xFFFFFF,
                             static_cast<double>(pen.width), pen.geometric ? 1 : 0, pen.style.empty() ? 0 : 1);
        if (fill)
            digest += " brush=" + BrushDigest(&fillBrush.obj, &brush) + (winding ? " mode=winding" : " mode=alternate");
        digest += Format(" mix=0x%04x", mix);
        LogHook(name, digest, Answer(result));
        return result;
    };

    // DDI_ERROR ends the call as a failure with no further attempt, and TRUE ends it as done.
    // FALSE on a path with curves leads to one more try with lines; FALSE on a path of lines goes
    // straight to the simulation.
    if (Hooked(needed, index)) {
        BOOL result = call(*path);
        if (static_cast<ULONG>(result) == DDI_ERROR) return false;
        if (result == TRUE) return true;
        if (path->obj.fl & PO_BEZIERS) {
            // The driver may take the same path as lines.
            std::vector<POINTFIX> flatPoints;
            std::vector<BYTE> flatKinds;
            EnginePath::Flatten(points, kinds, flatPoints, flatKinds);
            auto flat = EnginePath::Make(flatPoints, flatKinds);
            LogHook("EngSimulate", Format("hook=%s flatten=%zu", name, flat->points.size()), "");
            result = call(*flat);
            if (static_cast<ULONG>(result) == DDI_ERROR) return false;
            if (result == TRUE) return true;
        }
    }
    return RunSimulation(name, area, clip, simulate);
}

// A fill that needs no source bitmap. The driver gets null for source, mask and colour
// translation, so `rop` must be an operation that does not read a source.
bool PrinterPdev::PatBlt(const RECTL& dest, const std::vector<RECTL>& clip, const FillBrush* brush, ROP4 rop,
                         const Simulation& simulate) {
    RECTL area = dest;
    // A program may give the corners in either order. They are put in order first, since Empty
    // would take a reversed rectangle for one without pixels.
    if (area.left > area.right) std::swap(area.left, area.right);
    if (area.top > area.bottom) std::swap(area.top, area.bottom);
    auto clipObj = EngineClip::Make(clip, area);
    if (Empty(area) || Empty(clipObj->obj.rclBounds)) return true;
    EngineSurface* device = EngineSurface::From(surface_);
    auto hook = library_->Hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
    if (hook && device && (device->hooks & HOOK_BITBLT)) {
        EngineBrush engineBrush;
        PrepareBrush(engineBrush, brush);
        POINTL origin = brush ? brush->origin : POINTL{0, 0};
        RECTL target = area;
        BOOL result = hook(surface_, nullptr, nullptr, &clipObj->obj, nullptr, &target, nullptr, nullptr,
                           brush ? &engineBrush.obj : nullptr, &origin, rop);
        if (HookLogOn())
            LogHook("DrvBitBlt",
                    Format("rop=0x%04x dest=%s src=none brush=%s clip=%s", rop, Rect(target).c_str(),
                           BrushDigest(brush ? &engineBrush.obj : nullptr, brush).c_str(), ClipKind(clipObj->obj)),
                    Answer(result));
        if (static_cast<ULONG>(result) == DDI_ERROR) return false;
        if (result == TRUE) return true;
    }
    return RunSimulation("DrvBitBlt", area, clip, simulate);
}

// Offers the bitmap to one hook at most, chosen by size and operation: a plain copy of equal size
// to DrvCopyBits, else an equal size to DrvBitBlt; a plain copy that is scaled to DrvStretchBlt,
// else a scaled one to DrvBitBlt after stretching it here. If none fits or the driver declines,
// the bands of RunSimulation take over.
bool PrinterPdev::Blit(const SourceBitmap& source, const RECTL& src, const RECTL& dest, const std::vector<RECTL>& clip,
                       const FillBrush* brush, ROP4 rop, const Simulation& simulate) {
    // `area` has its edges in order and serves for clipping, while `dest` keeps the direction the
    // caller gave, from which mirroring is recognised.
    RECTL area = dest;
    if (area.left > area.right) std::swap(area.left, area.right);
    if (area.top > area.bottom) std::swap(area.top, area.bottom);
    auto clipObj = EngineClip::Make(clip, area);
    if (Empty(area) || Empty(clipObj->obj.rclBounds)) return true;
    ULONG format = FormatOfBits(source.bitsPerPixel);
    if (!format || !source.scan0 || source.width <= 0 || source.height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }

    // The caller's pixels as an engine bitmap, without a copy.
    EngineSurface bitmap;
    // The object borrows the caller's memory, so those pixels must stay in place until the hook
    // returns. scan0 is the top row whichever way the bitmap is stored, while pvBits is the lowest
    // address. For three rows with stride -8, scan0 is at offset 16, pvBits works out as offset 0,
    // and cjBits is 24.
    SURFOBJ& so = bitmap.obj;
    so.sizlBitmap = {source.width, source.height};
    so.iBitmapFormat = format;
    so.iType = STYPE_BITMAP;
    so.pvScan0 = source.scan0;
    so.lDelta = static_cast<LONG>(source.stride);
    so.cjBits = static_cast<ULONG>(std::abs(source.stride) * source.height);
    so.pvBits = source.stride > 0 ? source.scan0 : source.scan0 + source.stride * (source.height - 1);
    so.fjBitmap = source.stride > 0 ? BMF_TOPDOWN : 0;
    auto xlate = EngineXlate::Make(source.bitsPerPixel, source.palette, source.masks);

    // The sizes are compared with their signs. A source 4 wide going to a destination from 4 to 0
    // compares 4 with -4, so it counts as a stretch and is mirrored and not copied straight.
    bool sameSize = src.right - src.left == dest.right - dest.left && src.bottom - src.top == dest.bottom - dest.top;
    RECTL target = dest, from = src;
    POINTL sourcePoint{src.left, src.top};
    std::string digest;
    if (HookLogOn())
        digest = Format("rop=0x%04x dest=%s src=%s bpp=%d clip=%s", rop, Rect(dest).c_str(), Rect(src).c_str(),
                        source.bitsPerPixel, ClipKind(clipObj->obj));
    BOOL result = FALSE;
    const char* name = "DrvBitBlt";
    bool called = false;
    // Just the low 16 bits of the operation are compared, so anything above them does not keep a
    // plain copy from the copying hooks.
    if (sameSize && (rop & 0xFFFF) == 0xCCCC && Hooked(HOOK_COPYBITS, INDEX_DrvCopyBits)) {
        name = "DrvCopyBits";
        result = library_->Hook<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(surface_, &so, &clipObj->obj, &xlate->obj,
                                                                     &target, &sourcePoint);
        called = true;
    } else if (sameSize && Hooked(HOOK_BITBLT, INDEX_DrvBitBlt)) {
        EngineBrush engineBrush;
        PrepareBrush(engineBrush, brush);
        POINTL origin = brush ? brush->origin : POINTL{0, 0};
        result = library_->Hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(surface_, &so, nullptr, &clipObj->obj, &xlate->obj,
                                                                 &target, &sourcePoint, nullptr,
                                                                 brush ? &engineBrush.obj : nullptr, &origin, rop);
        called = true;
    } else if (!sameSize && (rop & 0xFFFF) == 0xCCCC && Hooked(HOOK_STRETCHBLT, INDEX_DrvStretchBlt)) {
        name = "DrvStretchBlt";
        POINTL halftone{0, 0};
        result = library_->Hook<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(
            surface_, &so, nullptr, &clipObj->obj, &xlate->obj, nullptr, &halftone, &target, &from, nullptr,
            kColorOnColor);
        called = true;
    } else if (!sameSize && Hooked(HOOK_BITBLT, INDEX_DrvBitBlt)) {
        // Any other operation: the source is stretched first and the driver gets a 1:1
        // blit with the operation, which works on what is beneath as the device has it.
        RECTL visible = Intersect(area, clipObj->obj.rclBounds);
        // If nothing is visible or the stretched bitmap cannot be made, `called` stays false and
        // the work goes to RunSimulation.
        auto stretched = Empty(visible) ? nullptr : StretchedPart(source, format, src, dest, visible);
        if (stretched) {
            EngineBrush engineBrush;
            PrepareBrush(engineBrush, brush);
            // The stretched bitmap begins at the corner of `visible`, so the source point is (0,0)
            // and not the corner of `src`.
            POINTL origin = brush ? brush->origin : POINTL{0, 0}, start{0, 0};
            result = library_->Hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(surface_, &stretched->obj, nullptr, &clipObj->obj,
                                                                     &xlate->obj, &visible, &start, nullptr,
                                                                     brush ? &engineBrush.obj : nullptr, &origin, rop);
            if (HookLogOn()) digest += " stretched=" + Rect(visible);
            called = true;
        }
    }
    if (called) {
        LogHook(name, digest, Answer(result));
        if (static_cast<ULONG>(result) == DDI_ERROR) return false;
        if (result == TRUE) return true;
    }
    return RunSimulation(name, area, clip, simulate);
}

// Turns one run of placed glyphs into the engine's string object. The optional opaque rectangle
// goes along in the same call, so the driver paints the background and then the text.
bool PrinterPdev::TextOut(const FontSource& source, const GlyphRun& run, const std::vector<RECTL>& clip,
                          const Simulation& simulate) {
    // Glyphs and positions are parallel lists, and the loop below reads both with one index, so
    // lists of different length are not drawn.
    if (run.glyphs.size() != run.positions.size()) return true;
    if (run.glyphs.empty()) {
        // No string, so nothing for DrvTextOut: the engine paints the opaque rectangle
        // itself, as a solid pattern fill, the way a program fills a box with its background.
        if (!run.opaque) return true;
        const FillBrush solid(BS_SOLID, run.opaqueColor);
        return PatBlt(run.opaqueRect, clip, &solid, 0xF0F0, simulate);
    }
    // The area covers the text background and the opaque rectangle together. Clipping to the text
    // alone would cut off an opaque box that is larger than its text.
    RECTL area = run.background;
    if (run.opaque) {
        area = {std::min(area.left, run.opaqueRect.left), std::min(area.top, run.opaqueRect.top),
                std::max(area.right, run.opaqueRect.right), std::max(area.bottom, run.opaqueRect.bottom)};
    }
    auto clipObj = EngineClip::Make(clip, area);
    if (Empty(area) || Empty(clipObj->obj.rclBounds)) return true;
    EngineFont* font = FontFor(source);

    EngineString text;
    text.codePage = source.codePage;
    text.text = run.text;
    // The text for each glyph is passed on just when there is exactly one entry per glyph;
    // otherwise the list stays empty, as its entries could not be matched to glyphs.
    if (run.glyphText.size() == run.glyphs.size()) text.glyphText = run.glyphText;
    text.glyphs.resize(run.glyphs.size());
    // A single glyph has no step, so equalSteps starts false for it.
    bool horizontal = true, equalSteps = run.glyphs.size() > 1;
    for (size_t k = 0; k < run.glyphs.size(); ++k) {
        text.glyphs[k].hg = run.glyphs[k];
        text.glyphs[k].ptl = run.positions[k];
        if (k > 0) {
            horizontal = horizontal && run.positions[k].y == run.positions[0].y;
            equalSteps = equalSteps && run.positions[k].x - run.positions[k - 1].x ==
                                           run.positions[1].x - run.positions[0].x;
        }
    }
    text.obj.cGlyphs = static_cast<ULONG>(text.glyphs.size());
    text.obj.flAccel = (horizontal ? SO_HORIZONTAL : 0) | (run.glyphIndices ? SO_GLYPHINDEX_TEXTOUT : 0);
    // The size is checked before the bytes are read as IFIMETRICS, so a font without full metrics
    // counts as not fixed in pitch. The low two bits of the field hold the pitch and the rest the
    // family.
    bool fixedPitch = source.ifi.size() >= sizeof(IFIMETRICS) &&
                      (reinterpret_cast<const IFIMETRICS*>(source.ifi.data())->jWinPitchAndFamily & 3) == FIXED_PITCH;
    LONG step = run.glyphs.size() > 1 ? run.positions[1].x - run.positions[0].x : 0;
    // Zero tells the driver to use each glyph's own position. A fixed pitch font with x at 100,
    // 160 and 220 on one line gives 60; with 221 as the last it gives 0. Text running to the left
    // has a negative step and gives 0 as well.
    text.obj.ulCharInc = fixedPitch && horizontal && equalSteps && step > 0 ? static_cast<ULONG>(step) : 0;
    text.obj.rclBkGround = run.background;
    // The string points into text.glyphs and text.text, so both are filled first and must not
    // change size before the driver is done with them.
    text.obj.pgp = text.glyphs.data();
    text.obj.pwszOrg = text.text.empty() ? nullptr : text.text.data();

    EngineSurface* device = EngineSurface::From(surface_);
    auto hook = library_->Hook<PFN_DrvTextOut>(INDEX_DrvTextOut);
    if (hook && device && (device->hooks & HOOK_TEXTOUT)) {
        EngineBrush fore, opaque;
        FillBrush foreBrush{BS_SOLID, run.foreColor}, opaqueBrush{BS_SOLID, run.opaqueColor};
        PrepareBrush(fore, &foreBrush);
        PrepareBrush(opaque, &opaqueBrush);
        RECTL opaqueRect = run.opaqueRect;
        POINTL origin{0, 0};
        BOOL result = hook(surface_, &text.obj, &font->obj, &clipObj->obj, nullptr, run.opaque ? &opaqueRect : nullptr,
                           &fore.obj, &opaque.obj, &origin, 0x0D0D);
        if (HookLogOn())
            LogHook("DrvTextOut",
                    Format("glyphs=%u font=%u fore=0x%06x opaque=%d clip=%s background=%s", text.obj.cGlyphs,
                           font->obj.iUniq, run.foreColor & 0xFFFFFF, run.opaque ? 1 : 0, ClipKind(clipObj->obj),
                           Rect(run.background).c_str()),
                    Answer(result));
        if (static_cast<ULONG>(result) == DDI_ERROR) return false;
        if (result == TRUE) return true;
    }
    return RunSimulation("DrvTextOut", area, clip, simulate);
}

}  // namespace orv::ddi

using namespace orv::ddi;

// Gives the driver zeroed memory for its form of a brush and makes it the brush's current
// realisation. Calling it again for the same brush frees the earlier block, so a pointer from the
// first call must not be used afterwards. A size of 0 or above 64 MB gives null and leaves any
// earlier block in place.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG size) {
    EngineBrush* engine = EngineBrush::From(brush);
    if (!engine || size == 0 || size > (64u << 20)) return nullptr;
    // The nothrow form turns a lack of memory into null, which the driver can test, where an
    // exception would have to pass through the driver's code.
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[size]());
    if (!memory) return nullptr;
    // A hatch or pattern brush stores the block in the device's cache, where it outlives this
    // drawing call. A brush without a cached form, such as a solid one, keeps the block itself and
    // loses it when the call ends.
    std::unique_ptr<uint8_t[]>& slot = engine->realized ? engine->realized->memory : engine->memory;
    slot = std::move(memory);
    engine->obj.pvRbrush = slot.get();
    return slot.get();
}

// A driver calls this while it draws to get the form it made of a brush. The first call for a
// pattern leads back into the driver through DrvRealizeBrush; later ones return the stored block.
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush) {
    EngineBrush* engine = EngineBrush::From(brush);
    if (!engine) return nullptr;
    if (engine->obj.pvRbrush) return engine->obj.pvRbrush;
    // One realisation for each brush: a driver that failed once is not asked again.
    if (engine->realized && !engine->realized->tried && engine->pdev) engine->pdev->CallRealizeBrush(*engine);
    // The field is read again because DrvRealizeBrush sets it through BRUSHOBJ_pvAllocRbrush. It
    // is still null if the driver allocated nothing, or if the brush is solid and has no block of
    // its own.
    return engine->obj.pvRbrush;
}

// A solid brush gives its colour and a hatched one the colour of its lines. The value 0xFFFFFFFF
// means there is no colour to give, as for a null brush.
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush) {
    EngineBrush* engine = EngineBrush::From(brush);
    if (!engine) return 0xFFFFFFFF;
    if (engine->obj.iSolidColor != 0xFFFFFFFF) return engine->obj.iSolidColor;
    return engine->realized ? engine->realized->color & 0xFFFFFF : 0xFFFFFFFF;
}
