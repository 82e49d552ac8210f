// Page drawing of CGdiRenderer: the page frame, drawing state, paths, shapes, clipping,
// pattern fills and bitmaps. Text is in RendererText.cpp.
#include "GdiRenderer.h"

#include <win/printdc.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteStream.h"
#include "Jpeg.h"

namespace {

// Draws one spool-file page on a device context by turning its records into GDI calls. DrawPage
// fits the page to the destination, chooses the surface, notes the DC's own objects and clip, and
// plays the page; the On handlers then run in record order. State records rebuild the selected pen
// and brush, which later shapes, paths and fills rely on. Clips are kept either as saved regions
// or on the printer driver's own stack, as escapesActive_ decides for the whole page. At the end
// the DC gets its own objects back before the page's are deleted.
constexpr int kMaxClipDepth = 8;

// The painting information of the END_PATH escape for a clip path: render mode, fill
// mode, background mode, a null pen and a null brush.
struct ClipPathInfo {
    // Eight 32-bit values of four bytes each, at offsets 0 to 28.
    BYTE bytes[32];
};

// The values are written byte by byte, low byte first, so the block depends on neither struct
// padding nor host byte order. For example, put(20, 0xFFFFFF) stores FF FF FF 00 at offsets 20 to
// 23. An offset above 28 would write past the block.
ClipPathInfo MakeClipPathInfo() {
    ClipPathInfo info{};
    auto put = [&](int at, DWORD v) {
        for (int i = 0; i < 4; ++i) info.bytes[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put(0, 0);               // render mode
    put(4, ALTERNATE);       // fill mode
    put(8, TRANSPARENT);     // background mode
    put(12, PS_NULL);        // pen: style, width, colour
    put(16, 0);
    put(20, 0xFFFFFF);
    put(24, BS_NULL);        // brush: style, colour
    put(28, 0xFFFFFF);
    return info;
}

// The mode travels as a 16-bit value, low byte first. ExtEscape gives zero for an escape the
// driver lacks and a negative number for an error, so only a positive answer counts as done. The
// clip code here does not look at the result.
BOOL ClipEscape(HDC dc, WORD mode) {
    BYTE in[2] = {static_cast<BYTE>(mode), static_cast<BYTE>(mode >> 8)};
    return ExtEscape(dc, CLIP_TO_PATH, sizeof in, reinterpret_cast<LPCSTR>(in), 0, nullptr) > 0;
}

// Asks the driver whether it implements the escape, without carrying it out.
BOOL SupportsEscape(HDC dc, int escape) {
    DWORD asked = static_cast<DWORD>(escape);
    return ExtEscape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0, nullptr) > 0;
}

RECT ToRect(const SRECT& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// An inverted rectangle counts as empty too, not just one of zero width or height.
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Rectangles that do not meet give all zeros instead of an inverted rectangle: 0 to 10 and 20 to
// 30 across would otherwise yield left 20, right 10.
RECT Intersection(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return IsEmpty(r) ? RECT{} : r;
}


}  // namespace

// ---------------------------------------------------------------------------------------
// Pens, brushes and the dither pattern

int PenStyleOfDash(BYTE dash) {
    // The exact bytes come first because the count of zero bits below would sort some of them
    // differently: 0x55 has four zero bits and would end as PS_DASH. RebuildPen uses the result
    // only to recognise PS_NULL and takes the dash lengths from elsewhere.
    switch (dash) {
    case 0: return PS_SOLID;
    case 3: return PS_DASH;
    case 0x15: return PS_DASHDOTDOT;
    case 0x1B: return PS_DASHDOT;
    case 0x55: return PS_DOT;
    case 0xFF: return PS_NULL;
    default: break;
    }
    // Zero bits are the drawn part of the period. 0x7F has one and becomes a dot, 0x0F has four
    // and becomes a dash.
    int zeros = 8 - __builtin_popcount(dash);
    switch (zeros) {
    case 1:
    case 2: return PS_DOT;
    case 5: return PS_DASHDOTDOT;
    default: return PS_DASH;  // 3, 4, 6 and 7 zero bits
    }
}

void BuildDitherRows(COLORREF color, BYTE rows[8]) {
    static const BYTE kLevels[9] = {0x00, 0x01, 0x11, 0x25, 0x55, 0x6D, 0xEB, 0x7F, 0xFF};
    // The average v is 0 to 255, so w runs from 40 to 63: w / 8 picks the base row from entries 5
    // to 7 and w % 8 the extra bits from entries 0 to 7. For v = 128, w is 51, which gives entry 6
    // for the rows and entry 3 for the extras.
    const int v = (GetRValue(color) + GetGValue(color) + GetBValue(color)) / 3;
    const int w = v / 11 + 40;
    const BYTE b = kLevels[w / 8];
    for (int i = 0; i < 8; ++i) {
        // The rotations to the right are 0, 1, 3, 6, 2, 7, 5 and 4. Each occurs once, so no two
        // rows share an offset and the pattern does not line up in columns.
        int shift = (i * (i + 1) / 2) % 8;
        rows[i] = static_cast<BYTE>(shift ? (b >> shift | b << (8 - shift)) : b);
    }
    const BYTE extra = kLevels[w % 8];
    // Each set bit k of the extra byte whitens one more pixel in row k, which gives the grey steps
    // between two base rows.
    for (int k = 0; k < 8; ++k) {
        if (!(extra >> k & 1)) continue;
        // The middle of the row's first longest run of 0 bits that a 1 bit ends.
        int bestStart = -1, bestLength = 0, runStart = -1;
        // The scan goes from the high bit down and does not wrap, so zeros that reach bit 0 are
        // not counted. Of runs of equal length the first one wins.
        for (int bit = 7; bit >= 0; --bit) {
            bool set = rows[k] >> bit & 1;
            if (!set && runStart < 0) runStart = bit;
            if (set && runStart >= 0) {
                int length = runStart - bit;
                if (length > bestLength) bestLength = length, bestStart = runStart;
                runStart = -1;
            }
        }
        // In row 0 of the v = 128 example, 0xEB has single zeros at bits 4 and 2; the first is
        // taken and the row becomes 0xFB. A row without a run that qualifies stays as it is.
        if (bestStart >= 0) rows[k] |= static_cast<BYTE>((1u << bestStart) >> (bestLength / 2));
    }
}

// Builds a packed 1-bit DIB in place: a 40-byte header, two 4-byte colours and eight rows. The
// header fields not set stay zero, which means uncompressed. The caller owns the brush.
HBRUSH CGdiRenderer::MakeDitherBrush(COLORREF color) {
    BYTE dib[40 + 8 + 32] = {};
    dib[0] = 40;  // header size
    dib[4] = 8;   // width
    dib[8] = 8;   // height
    dib[12] = 1;  // planes
    dib[14] = 1;  // bits per pixel
    dib[44] = dib[45] = dib[46] = 0xFF;  // colour 1 white; colour 0 stays black
    BYTE rows[8];
    BuildDitherRows(color, rows);
    // DIB rows are padded to four bytes, so a row's one byte of pixels sits at every fourth
    // offset. The height is positive, which makes rows[0] the bottom row.
    for (int i = 0; i < 8; ++i) dib[48 + 4 * i] = rows[i];
    return CreateDIBPatternBrushPt(dib, DIB_RGB_COLORS);
}

void CGdiRenderer::RebuildPen() {
    // GDI does not delete a pen that is selected into a DC, so the DC's own pen goes back in
    // before the old one is deleted.
    SelectObject(target_, ownPen_);
    if (pen_) DeleteObject(pen_), pen_ = nullptr;
    const VtState& s = GetState();
    const int style = PenStyleOfDash(s.dash);
    if (style == PS_NULL) {
        LOGPEN lp{PS_NULL, {0, 0}, 0};
        pen_ = CreatePenIndirect(&lp);
    } else {
        COLORREF color = 0;
        GetBrushColor(s.penColor, &color);
        // A width that scales down to 0 is raised to 1, so a thin line stays visible at any zoom.
        int width = std::max(1, ScaleX(s.penWidth, TRUE));
        LOGBRUSH lb{BS_SOLID, color & 0xFFFFFF, 0};
        // The limit of 2 keeps both values within the three styles GDI defines. Shifted by 8 and
        // 12 they land in the pen style's cap and join bits: cap 2 with join 1 gives flat ends and
        // bevelled corners.
        DWORD cap = std::min<BYTE>(s.lineCap, 2), join = std::min<BYTE>(s.lineJoin, 2);
        // A geometric pen's own dashes, each with the pen's caps, scaled as the page is.
        // Otherwise dashes as the PDF draws them: the byte's whole period, 10 page units a
        // bit; a one-pixel line is a cosmetic pen, whose dashes no cap lengthens.
        int runs[6];
        const int count = VtDashRuns(s.dash, runs);
        if (s.dashCount > 0) {
            DWORD lengths[kVtMaxDashLengths];
            // A dash or gap that scales to nothing still gets one unit, so it does not vanish from
            // the pattern. dashCount must not exceed kVtMaxDashLengths, the size of the array.
            for (int i = 0; i < s.dashCount; ++i) lengths[i] = static_cast<DWORD>(std::max(1, ScaleX(s.dashLengths[i])));
            pen_ = ExtCreatePen(PS_USERSTYLE | PS_GEOMETRIC | cap << 8 | join << 12, width, &lb, s.dashCount, lengths);
        } else if (count == 0) {
            pen_ = ExtCreatePen(PS_SOLID | PS_GEOMETRIC | cap << 8 | join << 12, width, &lb, 0, nullptr);
        } else {
            DWORD lengths[6];
            // A run of 4 bits is 40 page units long before scaling.
            for (int i = 0; i < count; ++i) lengths[i] = static_cast<DWORD>(std::max(1, ScaleX(10 * runs[i])));
            const DWORD type = width == 1 ? PS_COSMETIC : PS_GEOMETRIC | cap << 8 | join << 12;
            pen_ = ExtCreatePen(PS_USERSTYLE | type, width, &lb, static_cast<DWORD>(count), lengths);
        }
    }
    // If no pen could be made, the DC's own pen, selected at the start, stays in use.
    if (pen_) SelectObject(target_, pen_);
}

namespace {

// The bitmap information header of a packed DIB (the colour-table and row sizes need
// only width, height, depth and the colours used).
bool ReadInfoHeader(const BYTE* data, size_t size, VtBitmapInfoHeader& h) {
    // Reads the 40 bytes field by field and asks once at the end whether they were all there, so
    // the fields may be used only when the result is true.
    ByteReader in(data, size);
    h.size = in.u32();
    h.width = in.i32();
    h.height = in.i32();
    h.planes = in.u16();
    h.bitCount = in.u16();
    h.compression = in.u32();
    h.sizeImage = in.u32();
    h.xPelsPerMeter = in.i32();
    h.yPelsPerMeter = in.i32();
    h.clrUsed = in.u32();
    h.clrImportant = in.u32();
    return in.ok();
}

}  // namespace

HBRUSH CGdiRenderer::MakeBrushOfEntry(const VtBrushEntry& entry) {
    // The caller owns the brush returned. Null means a damaged entry or a refusal by GDI, and
    // RebuildBrush then falls back to white.
    const std::vector<BYTE>& p = entry.pattern;
    if (entry.style == 3) {
        // A 24-byte bitmap header, then the bits; the rows must lie inside the entry.
        ByteReader in(p.data(), p.size());
        in.skip(4);  // type
        const LONG width = in.i32(), height = in.i32();
        in.skip(4);  // bytes per row, as the recording driver counted them
        const WORD planes = in.u16(), bits = in.u16();
        in.skip(4);  // the bits' address in the printing process
        if (!in.ok() || width <= 0 || height <= 0 || planes != 1 || bits == 0 || bits > 32) return nullptr;
        // CreateBitmap expects rows padded to 16 bits: 17 pixels of 1 bit take (17 + 15) / 16 * 2
        // = 4 bytes. The sum is done in 64 bits so that a huge width from the file cannot wrap and
        // slip past the size check.
        const uint64_t stride = (static_cast<uint64_t>(width) * bits + 15) / 16 * 2;
        if (stride * static_cast<uint64_t>(height) > in.remaining()) return nullptr;
        HBITMAP bitmap = CreateBitmap(width, height, planes, bits, in.current());
        if (!bitmap) return nullptr;
        HBRUSH brush = CreatePatternBrush(bitmap);
        // A pattern brush keeps its own copy of the pixels, so the bitmap can go at once.
        DeleteObject(bitmap);
        return brush;
    }
    if (entry.style == 5) {
        // A packed DIB: its header, colour table and rows must lie inside the entry.
        VtBitmapInfoHeader h;
        if (!ReadInfoHeader(p.data(), p.size(), h) || h.width <= 0 || h.height == 0 || DibRowBytes(h) == 0 ||
            h.compression != 0)
            return nullptr;
        // A negative height marks a top-down bitmap. It is widened before the sign changes because
        // the lowest 32-bit value has no positive counterpart.
        const uint64_t rows = static_cast<uint64_t>(h.height < 0 ? -int64_t{h.height} : h.height);
        // CreateDIBPatternBrushPt gets no length and trusts the header, so this check must come
        // before it.
        if (40 + DibColorTableBytes(h) + DibRowBytes(h) * rows > p.size()) return nullptr;
        return CreateDIBPatternBrushPt(p.data(), DIB_RGB_COLORS);
    }
    LOGBRUSH lb{entry.style, entry.color & 0xFFFFFF, entry.hatch};
    // Only noted here, because the DC's background colour is shared with text; UseFillBackground
    // applies it just before a fill.
    if (entry.style == BS_HATCHED) hatchBackground_ = entry.background & 0xFFFFFF;
    return CreateBrushIndirect(&lb);
}

void CGdiRenderer::UseFillBackground() {
    // CLR_INVALID means the current brush is not hatched, and the DC's background is then left
    // alone.
    if (hatchBackground_ == CLR_INVALID) return;
    SetBkColor(target_, hatchBackground_);
    SetBkMode(target_, GetState().fillBackMode == kVtTransparent ? TRANSPARENT : OPAQUE);
}

// The gaps of a pen's dashes show what lies beneath, whatever a hatch before wanted.
void CGdiRenderer::UseStrokeBackground() { SetBkMode(target_, TRANSPARENT); }

void CGdiRenderer::RebuildBrush() {
    SelectObject(target_, ownBrush_);
    if (brush_) DeleteObject(brush_), brush_ = nullptr;
    // Must be cleared before MakeBrushOfEntry runs, which sets it again for a hatched brush.
    // Otherwise the background of an earlier hatch would show in later fills.
    hatchBackground_ = CLR_INVALID;
    const DWORD ref = GetState().brush;
    COLORREF rgb = 0;
    HGDIOBJ stock = nullptr;
    // On a monochrome bitmap a brush with a known colour becomes black, white or a dither pattern.
    // Stock brush 5 is the null brush, which paints nothing, so it is left to the next branch.
    // References that yield no colour fall through as well.
    if (memoryKind_ == kMonoMemory && ref != VT_COLOR_STOCK + 5 && GetBrushColor(ref, &rgb)) {
        if ((rgb & 0xFFFFFF) == 0)
            stock = GetStockObject(BLACK_BRUSH);
        else if ((rgb & 0xFFFFFF) == 0xFFFFFF)
            stock = GetStockObject(WHITE_BRUSH);
        else
            brush_ = MakeDitherBrush(rgb);
    } else if (ref >= VT_COLOR_STOCK && ref <= VT_COLOR_STOCK + 5) {
        // The offset is GDI's own stock index, from 0 for WHITE_BRUSH to 5 for NULL_BRUSH; an
        // offset of 4 gives BLACK_BRUSH.
        stock = GetStockObject(static_cast<int>(ref - VT_COLOR_STOCK));
    } else if (ref & VT_COLOR_RGB) {
        brush_ = CreateSolidBrush(ref & 0xFFFFFF);
    } else {
        // EnsureBrush has to succeed before the lookup. A brush that is missing or cannot be built
        // is replaced by white, so the fill still has a brush.
        const VtBrushEntry* entry = EnsureBrush(ref) ? FindBrush(ref, nullptr) : nullptr;
        if (entry) brush_ = MakeBrushOfEntry(*entry);
        if (!brush_) stock = GetStockObject(WHITE_BRUSH);
    }
    // A stock brush is selected without being stored in brush_, so the later clean-up deletes only
    // brushes made here.
    SelectObject(target_, brush_ ? static_cast<HGDIOBJ>(brush_) : stock);
}

BOOL CGdiRenderer::OnState(const VtState* state) {
    // The base class takes in the record first, because the rebuilds below read the merged state
    // through GetState, not the record itself.
    if (!CVtFile::OnState(state)) return FALSE;
    const WORD f = state->flags;
    // A GDI pen cannot be altered once made, so a change to any one of these fields means a new
    // pen built from all of them.
    if (f & (VT_STATE_LINECAP | VT_STATE_LINEJOIN | VT_STATE_PENWIDTH | VT_STATE_PENCOLOR | VT_STATE_PENWIDTH_SHORT |
             VT_STATE_DASH | VT_STATE_DASHLENGTHS))
        RebuildPen();
    if (f & VT_STATE_MITER) SetMiterLimit(target_, GetState().miterLimit, nullptr);
    if (f & VT_STATE_BRUSH) RebuildBrush();
    // When a record carries both mix fields, mix2 wins.
    if (f & VT_STATE_MIX2)
        SetROP2(target_, GetState().mix2);
    else if (f & VT_STATE_MIX)
        SetROP2(target_, GetState().mix);
    if (f & VT_STATE_FILLMODE) SetPolyFillMode(target_, GetState().fillMode);
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Page frame

// A window draws the pages on show again at every scroll, zoom and repaint: what their
// plays inflated (a packed font of many megabytes, a packed bitmap) is kept while the file
// is open, up to this many bytes, the records used longest ago going first.
constexpr size_t kKeptPackedBytes = size_t{64} << 20;

CGdiRenderer::CGdiRenderer() : CVtFile(TRUE) { SetPackedCacheLimit(kKeptPackedBytes); }

CGdiRenderer::~CGdiRenderer() {
    // Also frees objects made outside a page. The memory DC is not among them: it is made at the
    // first draw and kept for later ones.
    ReleasePageObjects();
    if (memoryDc_) DeleteDC(memoryDc_);
}

BOOL CGdiRenderer::FitPage(DWORD page, const RECT* dest, int fitMode, RECT* source, RECT* device) {
    *source = RECT{};
    *device = RECT{};
    // The table is not consulted for a mode outside 1 to 4, a page past the end or a blank page;
    // both rectangles are already empty by then.
    if (fitMode < 1 || fitMode > 4 || page >= GetNumPages(TRUE) || IsBlankPage(page)) return FALSE;
    if (ScalePage(page, dest, fitMode, source, device) && !IsEmpty(*device)) return TRUE;
    // An empty content rectangle or printable area: the printable area, then the paper.
    for (int mode : {2, 1}) {
        // The mode that has just failed is not tried again: 3 goes on to 2 and then 1, 2 goes on
        // to 1, and 1 goes on to 2.
        if (mode == fitMode) continue;
        if (ScalePage(page, dest, mode, source, device) && !IsEmpty(*device)) return TRUE;
    }
    *source = RECT{};
    *device = RECT{};
    return FALSE;
}

void CGdiRenderer::BeginTarget(HDC dc) {
    target_ = dc;
    clipDepth_ = 0;
    // Saves the DC's settings, which page records change freely. ReleasePageObjects is the
    // counterpart and has to follow once the page has been played.
    savedDc_ = SaveDC(target_);
    ownBrush_ = GetCurrentObject(target_, OBJ_BRUSH);
    ownFont_ = GetCurrentObject(target_, OBJ_FONT);
    ownPen_ = GetCurrentObject(target_, OBJ_PEN);
    ownClip_ = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn answers 1 only when the DC has a clip region. Otherwise the handle becomes null,
    // which SelectClipRgn later takes to mean no clipping.
    if (ownClip_ && GetClipRgn(target_, ownClip_) != 1) DeleteObject(ownClip_), ownClip_ = nullptr;
    SetTextAlign(target_, TA_BASELINE);
    pageBegun_ = TRUE;
}

void CGdiRenderer::ReleasePageObjects() {
    if (pageBegun_) {
        pageBegun_ = FALSE;
        // Covers every slot, since a play that stops early can leave levels saved.
        for (int i = 0; i < kMaxClipDepth; ++i)
            if (savedClips_[i]) DeleteObject(savedClips_[i]), savedClips_[i] = nullptr;
        clipDepth_ = 0;
        // The DC's own objects have to be back in place before the deletions at the end, because
        // GDI keeps an object that is still selected.
        SelectObject(target_, ownBrush_);
        SelectObject(target_, ownFont_);
        SelectObject(target_, ownPen_);
        SelectClipRgn(target_, ownClip_);
        if (ownClip_) DeleteObject(ownClip_), ownClip_ = nullptr;
        // Brings back the remaining settings, such as colours, mix mode, stretch mode and text
        // alignment.
        if (savedDc_) RestoreDC(target_, savedDc_), savedDc_ = 0;
    }
    // A damaged file can carry drawing state outside any page, read while it opens: the
    // objects made for it belong to no page but are the renderer's all the same.
    if (brush_) DeleteObject(brush_), brush_ = nullptr;
    if (font_) DeleteObject(font_), font_ = nullptr;
    if (pen_) DeleteObject(pen_), pen_ = nullptr;
}

BOOL CGdiRenderer::DrawPage(DWORD page, HDC dc, const RECT* dest, int fitMode, BOOL offScreen, HBITMAP* bitmap) {
    // A page out of range fails, while a blank page counts as drawn although the DC is not
    // touched.
    if (!dc || !dest || page >= GetNumPages(TRUE)) return FALSE;
    if (IsBlankPage(page)) return TRUE;
    RECT device{};
    if (!FitPage(page, dest, fitMode, &source_, &device)) return FALSE;
    SetMapping(&source_, &device);

    HDC caller = dc;
    // Asked of the caller's DC before any switch to an off-screen one, so the PostScript handling
    // of bitmaps still applies when the result ends up on such a printer.
    postScript_ = SupportsEscape(dc, POSTSCRIPT_PASSTHROUGH);
    const BOOL isMemory = GetObjectType(dc) == OBJ_MEMDC;
    if (!isMemory) {
        memoryKind_ = kNotMemory;
        const BOOL colorDevice = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) > 1;
        const BOOL flagged = (GetPageFlags(page) & 1) && postScript_ && !colorDevice;
        // Three things lead off screen: the caller's wish, a bitmap supplied by the caller, or a
        // page with flag bit 0 set on a PostScript device that has no colours. A DC that is itself
        // a memory DC skips this block.
        if (offScreen || (bitmap && *bitmap) || flagged) {
            const int width = dest->right - dest->left, height = dest->bottom - dest->top;
            offScreenDc_ = CreateCompatibleDC(dc);
            if (!offScreenDc_) return FALSE;
            if (bitmap && *bitmap) {
                offScreenBitmap_ = *bitmap;
            } else {
                offScreenBitmap_ = CreateCompatibleBitmap(dc, width, height);
                if (!offScreenBitmap_) {
                    DeleteDC(offScreenDc_), offScreenDc_ = nullptr;
                    return FALSE;
                }
            }
            offScreenOld_ = SelectObject(offScreenDc_, offScreenBitmap_);
            // A new bitmap has undefined contents and starts white; one supplied by the caller
            // keeps what it shows.
            if (!(bitmap && *bitmap)) PatBlt(offScreenDc_, 0, 0, width, height, WHITENESS);
            // The off-screen bitmap covers only dest, so the page moves by dest's corner: with
            // dest.left 100, a device left of 120 becomes 20. The mapping must be set again for
            // the handlers to see this.
            device = RECT{device.left - dest->left, device.top - dest->top, device.right - dest->left,
                              device.bottom - dest->top};
            SetMapping(&source_, &device);
            dc = offScreenDc_;
        }
    }
    // The renderer's own off-screen DC is left out, so drawing there keeps kNotMemory and avoids
    // the monochrome substitutions.
    if (GetObjectType(dc) == OBJ_MEMDC && dc != offScreenDc_) {
        // The bitmap selected into a memory DC decides whether it shows colours.
        HBITMAP surface = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
        BITMAP bm{};
        const BOOL color = surface && GetObject(surface, sizeof bm, &bm) ? bm.bmBitsPixel * bm.bmPlanes > 1
                                                                         : GetDeviceCaps(dc, BITSPIXEL) > 1;
        memoryKind_ = color ? kColorMemory : kMonoMemory;
    }
    // Asked of the DC actually drawn on, which may by now be the off-screen one. The answer must
    // hold for the whole page, because saved regions and driver clip levels do not mix.
    escapesActive_ = pathEscapes && SupportsEscape(dc, CLIP_TO_PATH);
    if (!memoryDc_) memoryDc_ = CreateCompatibleDC(nullptr);

    BeginTarget(dc);
    BOOL ok = Play(VT_PLAY_PAGE, page);
    // Runs whether or not the play succeeded, so a damaged page also returns the DC as it came.
    ReleasePageObjects();

    if (offScreenDc_) {
        const int width = dest->right - dest->left, height = dest->bottom - dest->top;
        // The bitmap must leave the DC before it is deleted or handed over, as a bitmap can be
        // selected into only one DC at a time.
        SelectObject(offScreenDc_, offScreenOld_);
        // With a bitmap pointer the surface goes to the caller and dc receives nothing. Without
        // one it is copied to dest and deleted.
        if (bitmap) {
            *bitmap = offScreenBitmap_;
        } else {
            BitBlt(caller, dest->left, dest->top, width, height, offScreenDc_, 0, 0, SRCCOPY);
            DeleteObject(offScreenBitmap_);
        }
        DeleteDC(offScreenDc_);
        offScreenDc_ = nullptr;
        offScreenBitmap_ = nullptr;
        offScreenOld_ = nullptr;
    }
    target_ = nullptr;
    return ok;
}

// A page starts from the reader's initial state whatever the caller's DC holds: black
// hairline pen, white brush, copy mix, winding fill, black text on white.
BOOL CGdiRenderer::OnStartPage(const BYTE block[3]) {
    // The base class goes first, since the pen, brush and colours below are taken from the state
    // it holds for the new page.
    if (!CVtFile::OnStartPage(block)) return FALSE;
    const VtState& s = GetState();
    RebuildPen();
    RebuildBrush();
    SetROP2(target_, s.mix);
    SetPolyFillMode(target_, s.fillMode);
    SetMiterLimit(target_, s.miterLimit, nullptr);
    // The mask leaves a plain RGB value; a high byte would make GDI read it as a palette
    // reference.
    SetTextColor(target_, GetTextState().textColor & 0xFFFFFF);
    SetBkColor(target_, GetTextState().backColor & 0xFFFFFF);
    SetBkMode(target_, TRANSPARENT);
    return TRUE;
}

// Unwinds the clip levels the page left open, which with escapes also balances the driver's stack.
// RestoreClip lowers the depth at each turn, so the loop ends. The page's objects are only
// deselected here; ReleasePageObjects deletes them.
BOOL CGdiRenderer::OnEndPage() {
    while (clipDepth_ > 0) RestoreClip();
    SelectObject(target_, ownBrush_);
    SelectObject(target_, ownFont_);
    SelectObject(target_, ownPen_);
    SelectClipRgn(target_, ownClip_);
    return CVtFile::OnEndPage();
}

// ---------------------------------------------------------------------------------------
// Paths and shapes

void CGdiRenderer::MapPoints(const POINTS* points, int count, POINT* out) const {
    for (int i = 0; i < count; ++i) {
        // Coordinates are widened from 16 bits first and then mapped in place, so out must have
        // room for count points.
        out[i] = POINT{points[i].x, points[i].y};
        MapPoint(&out[i]);
    }
}

BOOL CGdiRenderer::BuildPath(const VtPath& path) {
    POINT start{};
    std::vector<POINT> pts, compact;
    for (const VtSubpath& sp : path.subpaths) {
        // A subpath that is empty or reaches past the point array is skipped and the others are
        // still drawn. The sum is done in size_t so that it cannot wrap in 32 bits.
        if (sp.count == 0 || size_t{sp.first} + sp.count > path.points.size()) continue;
        pts.resize(sp.count);
        MapPoints(path.points.data() + sp.first, static_cast<int>(sp.count), pts.data());
        const bool bezier = sp.flags & VT_SUBPATH_BEZIER;
        const bool begins = sp.flags & VT_SUBPATH_BEGIN;
        if (!bezier) {
            // A subpath that begins a figure closes on its own first point, one that continues a
            // figure on the point where the figure began. Three points with both flags become
            // four.
            if (sp.flags & VT_SUBPATH_CLOSE) pts.push_back(begins ? pts.front() : start);
            compact.resize(pts.size());
            // The compacted length is known only afterwards, so the buffer starts at full size and
            // is then cut to the count returned.
            compact.resize(CompactPolyline(pts.data(), static_cast<DWORD>(pts.size()), compact.data()));
            pts.swap(compact);
            if (pts.empty()) continue;
        }
        size_t next = 0;
        if (begins) {
            // A new figure moves to its first point and remembers it for closing. A continued
            // polyline draws a line to its first point instead, and a continued curve uses its
            // first point as a control point.
            MoveToEx(target_, pts[0].x, pts[0].y, nullptr);
            start = pts[0];
            next = 1;
        } else if (!bezier) {
            LineTo(target_, pts[0].x, pts[0].y);
            next = 1;
        }
        const DWORD rest = static_cast<DWORD>(pts.size() - next);
        if (bezier) {
            // PolyBezierTo takes points in threes, two controls and an end point. Of 7 points, 6
            // are used and the last is dropped.
            DWORD whole = rest / 3 * 3;
            if (whole) PolyBezierTo(target_, pts.data() + next, whole);
            if (sp.flags & VT_SUBPATH_CLOSE) LineTo(target_, start.x, start.y);
        } else if (rest == 1) {
            LineTo(target_, pts[next].x, pts[next].y);
        } else if (rest > 1) {
            PolylineTo(target_, pts.data() + next, rest);
        }
    }
    return TRUE;
}

BOOL CGdiRenderer::PaintPath(BYTE opcode, const VtPath& path) {
    // An opcode that both strokes and fills is treated as a fill here, so a hatched brush gets its
    // background colour.
    const bool stroke = CVtFile::IsStrokeOpcode(opcode) && !CVtFile::IsFillOpcode(opcode);
    if (stroke)
        UseStrokeBackground();
    else
        UseFillBackground();
    // A lone outline needs no path bracket, because the line calls already paint with the selected
    // pen.
    if (stroke && path.subpaths.size() == 1) return BuildPath(path);  // drawn directly, no GDI path
    BeginPath(target_);
    BOOL ok = BuildPath(path);
    // The path has to be ended before GDI will paint it, and the paint call below uses it up.
    EndPath(target_);
    if (!ok) return FALSE;
    if (stroke)
        StrokePath(target_);
    else if (CVtFile::IsStrokeOpcode(opcode))
        StrokeAndFillPath(target_);
    else
        FillPath(target_);
    return TRUE;
}

BOOL CGdiRenderer::OnPath(BYTE opcode, const VtPath* path) { return PaintPath(opcode, *path); }
BOOL CGdiRenderer::OnPathEx(BYTE opcode, const VtPathEx* path) { return PaintPath(opcode, *path); }

// Arc, chord and pie: bounding rectangle corners, then start and end points.
BOOL CGdiRenderer::DrawFourPointShape(const POINTS* points, FourPointShape draw) {
    POINT p[4];
    MapPoints(points, 4, p);
    // The GDI result is not passed on, so a shape the device refuses does not stop the page.
    draw(target_, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
    return TRUE;
}

BOOL CGdiRenderer::OnArc(const POINTS* points) {
    // An arc has no interior, so it is treated like a stroke and its dash gaps stay transparent.
    UseStrokeBackground();
    return DrawFourPointShape(points, &Arc);
}

BOOL CGdiRenderer::OnChord(const POINTS* points) {
    UseFillBackground();
    return DrawFourPointShape(points, &Chord);
}

BOOL CGdiRenderer::OnPie(const POINTS* points) {
    UseFillBackground();
    return DrawFourPointShape(points, &Pie);
}

BOOL CGdiRenderer::OnEllipse(const POINTS* points) {
    POINT p[2];
    MapPoints(points, 2, p);
    UseFillBackground();
    Ellipse(target_, p[0].x, p[0].y, p[1].x, p[1].y);
    return TRUE;
}

BOOL CGdiRenderer::OnEllipse2(const POINTS* points) { return OnEllipse(points); }

BOOL CGdiRenderer::OnRectangle(const POINTS* points) {
    POINT p[2];
    MapPoints(points, 2, p);
    UseFillBackground();
    Rectangle(target_, p[0].x, p[0].y, p[1].x, p[1].y);
    return TRUE;
}

BOOL CGdiRenderer::OnRoundRect(const POINTS* points) {
    POINT p[2];
    MapPoints(points, 2, p);
    UseFillBackground();
    // The third point is the size of the corner ellipse, not a position. It is scaled only, since
    // mapping it would add the page's offset.
    RoundRect(target_, p[0].x, p[0].y, p[1].x, p[1].y, ScaleX(points[2].x, TRUE), ScaleY(points[2].y, TRUE));
    return TRUE;
}

BOOL CGdiRenderer::OnPatBlt(const VtPatBlt* patblt) {
    RECT r = ToRect(patblt->rect);
    MapRect(&r, TRUE);
    UseFillBackground();
    // The record holds a one-byte operation, while PatBlt needs the full 32-bit code.
    PatBlt(target_, r.left, r.top, r.right - r.left, r.bottom - r.top, GetRop3Code(patblt->rop));
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Clipping

void CGdiRenderer::SelectLevelClip(int level) {
    // Slot n - 1 holds the clip that was in force when level n was saved. GDI copies the region,
    // so the handle stays with the renderer, and a null handle removes clipping.
    SelectClipRgn(target_, level > 0 ? savedClips_[level - 1] : ownClip_);
}

BOOL CGdiRenderer::EscapeClipToPath(const VtPath* path, const SRECT* rects, DWORD count) {
    // Restoring and at once saving again returns to the level's clip while keeping the driver's
    // stack at the same depth. A new clip therefore replaces the last one instead of narrowing it.
    ClipEscape(target_, CLIP_RESTORE);
    SelectClipRgn(target_, nullptr);
    ClipEscape(target_, CLIP_SAVE);
    if (!path && count == 0) return TRUE;
    // Matches the fill mode that the END_PATH block announces.
    const int fillMode = SetPolyFillMode(target_, ALTERNATE);
    // With a null pen and a null brush, painting the path below puts no marks on the page.
    HGDIOBJ oldPen = SelectObject(target_, GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(target_, GetStockObject(NULL_BRUSH));
    // The order matters: the driver's bracket opens, the GDI path is built and painted inside it,
    // the bracket closes, and only then does CLIP_INCLUSIVE turn the collected path into the clip.
    ExtEscape(target_, BEGIN_PATH, 0, nullptr, 0, nullptr);
    BeginPath(target_);
    if (path) BuildPath(*path);
    for (DWORD i = 0; i < count; ++i) {
        RECT r = ToRect(rects[i]);
        MapRect(&r, TRUE);
        Rectangle(target_, r.left, r.top, r.right, r.bottom);
    }
    EndPath(target_);
    StrokeAndFillPath(target_);
    const ClipPathInfo info = MakeClipPathInfo();
    ExtEscape(target_, END_PATH, sizeof info.bytes, reinterpret_cast<LPCSTR>(info.bytes), 0, nullptr);
    ClipEscape(target_, CLIP_INCLUSIVE);
    SetPolyFillMode(target_, fillMode);
    SelectObject(target_, oldPen);
    SelectObject(target_, oldBrush);
    return TRUE;
}

BOOL CGdiRenderer::ClipToPath(const VtPath* path) {
    if (escapesActive_) return EscapeClipToPath(path, nullptr, 0);
    // Goes back to the level's clip first, so successive clip records at one level replace each
    // other. Without a path, that is the whole job.
    SelectLevelClip(clipDepth_);
    if (!path) return TRUE;
    const int fillMode = SetPolyFillMode(target_, ALTERNATE);
    BeginPath(target_);
    BOOL ok = BuildPath(*path);
    EndPath(target_);
    // Intersecting keeps the new clip inside the level's own.
    if (ok) SelectClipPath(target_, RGN_AND);
    SetPolyFillMode(target_, fillMode);
    return ok;
}

BOOL CGdiRenderer::OnClipPath(const VtPath* path) { return ClipToPath(path); }
BOOL CGdiRenderer::OnClipPathEx(const VtPathEx* path) { return ClipToPath(path); }

BOOL CGdiRenderer::OnClipRects(const SRECT* rects, DWORD count) {
    if (escapesActive_) {
        // No rectangles, or several, go through the path escapes. A single one is set as a plain
        // region below.
        if (count != 1) return EscapeClipToPath(nullptr, rects, count);
        RECT r = ToRect(rects[0]);
        MapRect(&r, TRUE);
        // Limits the rectangle to the page's device area, because the region replaces the current
        // clip instead of being intersected with it.
        r = Intersection(r, GetDeviceRect());
        HRGN region = CreateRectRgnIndirect(&r);
        SelectClipRgn(target_, region);
        DeleteObject(region);
        return TRUE;
    }
    SelectLevelClip(clipDepth_);
    if (count == 0) return TRUE;
    // Starts as an empty region that gathers the union of the rectangles. Intersecting them with
    // the clip one by one would leave only their common part.
    HRGN all = CreateRectRgn(0, 0, 0, 0);
    HRGN one = CreateRectRgn(0, 0, 0, 0);
    for (DWORD i = 0; i < count; ++i) {
        RECT r = ToRect(rects[i]);
        MapRect(&r, TRUE);
        SetRectRgn(one, r.left, r.top, r.right, r.bottom);
        CombineRgn(all, all, one, RGN_OR);
    }
    // The union is cut with the level's clip, so the record cannot open up more than the level
    // allows.
    ExtSelectClipRgn(target_, all, RGN_AND);
    DeleteObject(one);
    DeleteObject(all);
    return TRUE;
}

BOOL CGdiRenderer::OnClipReset() {
    // Inside a saved level a reset reaches back only to that level's clip, not to the whole page.
    if (clipDepth_ > 0) return OnClipRects(nullptr, 0);
    // The printable area within the page's source, inside the caller's own clip.
    RECT area = source_;
    const int page = GetCurrentPage();
    if (GetToc() && page >= 0 && static_cast<size_t>(page) < GetToc()->pages.size()) {
        const SRECT& printable = GetToc()->pages[page].printable;
        // The printable area is moved to the origin, as page coordinates start at its corner: 100
        // to 2500 across becomes 0 to 2400.
        area = Intersection(RECT{0, 0, printable.right - printable.left, printable.bottom - printable.top}, source_);
    }
    // The area's last column and row are pixels of their own: a shrunk page rounds the
    // mapped edge onto the pixel they land on, which left a sheet's border drawn along them
    // outside the clip.
    const POINT last{MapX(area.right - 1) + 1, MapY(area.bottom - 1) + 1};
    // Tested before mapping, so that an empty area is not widened by the extra pixel and keeps
    // clipping everything away.
    const bool filled = area.left < area.right && area.top < area.bottom;
    MapRect(&area, TRUE);
    if (filled) area = RECT{area.left, area.top, std::max(area.right, last.x), std::max(area.bottom, last.y)};
    if (escapesActive_) {
        ClipEscape(target_, CLIP_RESTORE);
        ClipEscape(target_, CLIP_SAVE);
    }
    SelectLevelClip(0);
    IntersectClipRect(target_, area.left, area.top, area.right, area.bottom);
    return TRUE;
}

BOOL CGdiRenderer::SaveClip() {
    if (escapesActive_) {
        ClipEscape(target_, CLIP_SAVE);
        // The driver keeps the stack here, so the limit of eight does not apply. The new depth is
        // at least 1 and serves as TRUE.
        return ++clipDepth_;
    }
    // The limit is the number of slots in savedClips_. A ninth save is reported and refused.
    if (clipDepth_ >= kMaxClipDepth) {
        ReportError(6, GetFileName(), "more than 8 nested clip levels are saved");
        return FALSE;
    }
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // As for the DC's own clip, null records that there was no clip region, and restoring it
    // removes clipping again.
    if (region && GetClipRgn(target_, region) != 1) DeleteObject(region), region = nullptr;
    savedClips_[clipDepth_++] = region;
    return clipDepth_;
}

BOOL CGdiRenderer::RestoreClip() {
    // A restore without a save goes back to the page's own clip and plays on.
    if (clipDepth_ == 0) {
        if (!escapesActive_) SelectLevelClip(0);
        return TRUE;
    }
    // Kept from before the decrement, so that leaving level 1 returns 1 and not 0, which would
    // read as a failure.
    const int depth = clipDepth_;
    if (escapesActive_) {
        ClipEscape(target_, CLIP_RESTORE);
    } else {
        // A reference, so that clearing it empties the slot itself and the final clean-up does not
        // delete the region twice.
        HRGN& region = savedClips_[clipDepth_ - 1];
        SelectClipRgn(target_, region);
        if (region) DeleteObject(region), region = nullptr;
    }
    --clipDepth_;
    return depth;
}

// ---------------------------------------------------------------------------------------
// Bitmaps

namespace {

// Cuts the source rectangle to the bitmap and the destination with it, in proportion.
// FALSE when nothing of the source lies on the bitmap.
BOOL CutSourceToBitmap(RECT& src, RECT& dst, LONG width, LONG height) {
    // A mirrored destination has a negative width or height and is cut correctly by the same
    // proportion, whereas an empty or reversed source is refused, which also rules out a division
    // by zero below.
    const LONG sw = src.right - src.left, sh = src.bottom - src.top;
    if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0) return FALSE;
    RECT cut{std::max<LONG>(src.left, 0), std::max<LONG>(src.top, 0), std::min(src.right, width),
             std::min(src.bottom, height)};
    if (cut.left >= cut.right || cut.top >= cut.bottom) return FALSE;
    const int64_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    // For a source of 50 to 150 on a bitmap 100 wide and a destination of 0 to 200, the source is
    // cut to 50 to 100 and the destination to 0 to 100. The products are 64-bit, so large
    // coordinates do not overflow.
    RECT out{static_cast<LONG>(dst.left + dw * (cut.left - src.left) / sw),
             static_cast<LONG>(dst.top + dh * (cut.top - src.top) / sh),
             static_cast<LONG>(dst.left + dw * (cut.right - src.left) / sw),
             static_cast<LONG>(dst.top + dh * (cut.bottom - src.top) / sh)};
    src = cut;
    dst = out;
    return TRUE;
}

}  // namespace

void CGdiRenderer::SetStretchModeFor(WORD bitCount) {
    if (memoryKind_ == kMonoMemory) {
        // The platform's devices are true-colour and have no palettes to select: halftone
        // stretching alone makes the grey levels a halftone palette would.
        SetStretchBltMode(target_, HALFTONE);
        // GDI asks for the brush origin to be set again after HALFTONE is chosen, or brushes may
        // be misaligned.
        SetBrushOrgEx(target_, 0, 0, nullptr);
    } else {
        // BLACKONWHITE keeps black pixels when rows are merged, so thin lines of a 1-bit image
        // survive shrinking. Colour images simply drop the surplus rows and columns.
        SetStretchBltMode(target_, bitCount == 1 ? BLACKONWHITE : COLORONCOLOR);
    }
}

BOOL CGdiRenderer::OnDdb(const VtDdb* ddb) {
    const VtBitmap& b = ddb->bitmap;
    // Rows are padded to 16 bits, as CreateBitmap reads them. The product with the height is
    // checked against bitsSize before any pixel is used.
    const uint64_t stride = (static_cast<uint64_t>(b.width) * b.bitsPixel * b.planes + 15) / 16 * 2;
    if (b.width <= 0 || b.height <= 0 || b.planes != 1 || b.bitsPixel == 0 || b.bitsPixel > 32 ||
        stride * static_cast<uint64_t>(b.height) > b.bitsSize)
        return BadRecord("its bitmap header does not match its bits");
    RECT src = ToRect(ddb->src), dst = ToRect(ddb->dest);
    MapRect(&dst, FALSE);
    // An image with no part of its source on the bitmap is skipped, and the page goes on.
    if (!CutSourceToBitmap(src, dst, b.width, b.height)) return TRUE;
    HBITMAP bitmap = CreateBitmap(b.width, b.height, b.planes, b.bitsPixel, b.bits);
    if (!bitmap) return TRUE;
    HGDIOBJ old = SelectObject(memoryDc_, bitmap);
    SetStretchModeFor(b.bitsPixel);
    DWORD rop = GetRop3Code(ddb->rop);
    // A colour image on a monochrome surface is copied plainly, whatever operation was recorded.
    if (memoryKind_ == kMonoMemory && b.bitsPixel > 1) rop = SRCCOPY;
    StretchBlt(target_, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, memoryDc_, src.left, src.top,
               src.right - src.left, src.bottom - src.top, rop);
    // The bitmap has to leave the shared memory DC before it can be deleted.
    SelectObject(memoryDc_, old);
    DeleteObject(bitmap);
    return TRUE;
}

BOOL CGdiRenderer::OnDib(const VtDibHead* head, const BYTE*, DWORD) {
    // Works on a copy, because the expansion takes a head it may change and the one passed in is
    // const.
    VtDibHead h = *head;
    if (h.header.compression == VT_BI_RLE8 || h.header.compression == VT_BI_RLE4) {
        if (!ExpandRleBitmap(&h)) return BadRecord("its run-length bitmap cannot be expanded");
    }
    // The bits come from the reader's current record, looked up after any expansion, and not from
    // the payload argument.
    const VtRecord& r = GetRecord();
    if (r.bytesRead < VT_JPEG_HEAD_SIZE + 40) return BadRecord("it is shorter than its head");
    return DrawDib(h, r.payload + VT_JPEG_HEAD_SIZE, r.bytesRead - VT_JPEG_HEAD_SIZE);
}

BOOL CGdiRenderer::OnJpeg(const VtDibHead* head, DWORD bytesLeft) {
    const VtRecord& r = GetRecord();
    void* dib = nullptr;
    // Zero bytes left means the whole image is in the record's buffer. Otherwise the JPEG data
    // still lies in the spool file and is decoded from there.
    if (bytesLeft == 0) {
        // A compressed record arrives whole in the buffer: decode it through a file.
        if (r.bytesRead <= VT_JPEG_HEAD_SIZE) return BadRecord("it holds no JPEG data");
        char folder[MAX_PATH], name[MAX_PATH];
        // GetTempFileNameA creates the file when its number argument is 0, so every path from here
        // on has to reach the DeleteFileA below.
        if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "orj", 0, name)) return BadRecord(nullptr);
        HANDLE temp = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (temp != INVALID_HANDLE_VALUE) {
            DWORD written = 0, size = r.bytesRead - VT_JPEG_HEAD_SIZE;
            // The decoder reads from a file handle, so the handle must be rewound after writing. A
            // short write leaves dib null and ends as a bad record.
            if (WriteFile(temp, r.payload + VT_JPEG_HEAD_SIZE, size, &written, nullptr) && written == size &&
                SetFilePointer(temp, 0, nullptr, FILE_BEGIN) == 0)
                dib = DecodeJpegToDib(temp, size);
            CloseHandle(temp);
        }
        DeleteFileA(name);
    } else {
        // The data goes on in the file right behind the bytes the record has already read.
        if (SetFilePointer(GetFileHandle(), static_cast<LONG>(r.payloadOffset + r.bytesRead), nullptr, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER)
            return BadRecord(nullptr);
        dib = DecodeJpegToDib(GetFileHandle(), bytesLeft);
    }
    if (!dib) return BadRecord("its JPEG data cannot be decoded");
    // The decoder returns a pointer into a global memory block that belongs to this method. Its
    // handle gives the size that bounds the drawing, and the block is freed whether or not the
    // drawing succeeds.
    HGLOBAL block = GlobalHandle(dib);
    const DWORD size = static_cast<DWORD>(GlobalSize(block));
    // Source, destination and raster operation come from the record; the bitmap header is replaced
    // by that of the decoded image.
    VtDibHead h = *head;
    const BOOL ok = ReadInfoHeader(static_cast<const BYTE*>(dib), size, h.header) && DrawDib(h, static_cast<BYTE*>(dib), size);
    GlobalUnlock(block);
    GlobalFree(block);
    return ok;
}

BOOL CGdiRenderer::DrawDib(const VtDibHead& head, const BYTE* info, DWORD infoSize) {
    const VtBitmapInfoHeader& h = head.header;
    const uint64_t table = DibColorTableBytes(h), rowBytes = DibRowBytes(h);
    const LONG height = h.height < 0 ? -h.height : h.height;
    // 1024 bytes are 256 colours of four bytes, the room in bmi.colors, so this test also guards
    // the copy below. infoSize has to cover header, colour table and rows together.
    if (h.width <= 0 || height == 0 || rowBytes == 0 || table > 1024 ||
        40 + table + rowBytes * static_cast<uint64_t>(height) > infoSize)
        return BadRecord("its bitmap header does not match its bits");

    // A private header and colour table, so that colours can be changed below without touching the
    // record.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } bmi{};
    bmi.header.biSize = 40;
    bmi.header.biWidth = h.width;
    bmi.header.biHeight = h.height;
    bmi.header.biPlanes = 1;
    bmi.header.biBitCount = h.bitCount;
    bmi.header.biCompression = BI_RGB;
    bmi.header.biClrUsed = static_cast<DWORD>(table / 4);
    std::memcpy(bmi.colors, info + 40, table);
    const BYTE* bits = info + 40 + table;

    BYTE rop = head.rop;
    // Rewrites two raster operations for 1-bit images on PostScript devices by changing the
    // colours and the operation together. It needs at least two table entries of four bytes.
    if (postScript_ && h.bitCount == 1 && table >= 8) {
        RGBQUAD& c0 = bmi.colors[0];
        RGBQUAD& c1 = bmi.colors[1];
        const bool black0 = !c0.rgbRed && !c0.rgbGreen && !c0.rgbBlue, black1 = !c1.rgbRed && !c1.rgbGreen && !c1.rgbBlue;
        if (rop == 0x88 && black0 && black1) {
            c0 = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
            rop = 0xEE;
        } else if (rop == 0xB8) {
            COLORREF brush = 0xFFFFFF;
            GetBrushColor(GetState().brush, &brush);
            const RGBQUAD old = c0;
            if ((brush & 0xFFFFFF) == 0xFFFFFF) {
                // Operation 0xB8 paints the brush where the source is black and keeps the page
                // where it is white. With a white brush that equals inverted source OR
                // destination, which is 0xBB and needs no brush.
                rop = 0xBB;
                if (c1.rgbRed == 0xFF && c1.rgbGreen == 0xFF && c1.rgbBlue == 0xFF) c1 = old;
            } else {
                // An RGBQUAD starts with blue, a COLORREF with red, hence the swapped order. Under
                // 0x88, source AND destination, colour 0 shows as the brush's colour on white
                // paper.
                c0 = RGBQUAD{GetBValue(brush), GetGValue(brush), GetRValue(brush), 0};
                rop = 0x88;
            }
        }
    }

    RECT src = ToRect(head.src), dst = ToRect(head.dest);
    MapRect(&dst, FALSE);
    if (!CutSourceToBitmap(src, dst, h.width, height)) return TRUE;
    SetStretchModeFor(h.bitCount);
    const int srcW = src.right - src.left, srcH = src.bottom - src.top;
    // StretchDIBits counts the source's y from the bottom row of a bottom-up bitmap.
    const int ySrc = h.height > 0 ? height - src.bottom : src.top;
    DWORD code = GetRop3Code(rop);
    if (memoryKind_ == kMonoMemory && h.bitCount > 1) code = SRCCOPY;
    const int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    if (StretchDIBits(target_, dst.left, dst.top, dw, dh, src.left, ySrc, srcW, srcH, bits,
                      reinterpret_cast<const BITMAPINFO*>(&bmi), DIB_RGB_COLORS, code))
        return TRUE;
    // Retry in halving bands of the source's rows, top to bottom.
    for (int band = srcH / 2; band >= 1; band /= 2) {
        bool all = true;
        for (int top = 0; top < srcH && all; top += band) {
            const int rows = std::min(band, srcH - top);
            // Both edges are worked out from the top of the image, so each band ends exactly where
            // the next begins. Five rows in bands of 2 on a height of 10 give 0 to 4, 4 to 8 and 8
            // to 10.
            const int y0 = dst.top + static_cast<int>(int64_t{dh} * top / srcH);
            const int y1 = dst.top + static_cast<int>(int64_t{dh} * (top + rows) / srcH);
            // The flip for bottom-up bitmaps is repeated for each band, counted from the band's
            // own last row.
            const int sy = h.height > 0 ? height - (src.top + top + rows) : src.top + top;
            all = StretchDIBits(target_, dst.left, y0, dw, y1 - y0, src.left, sy, srcW, rows, bits,
                                reinterpret_cast<const BITMAPINFO*>(&bmi), DIB_RGB_COLORS, code) != 0;
        }
        // A band that fails ends the pass, and the next pass starts again from the top with half
        // the rows. If single rows fail too, the image is given up and the page still goes on.
        if (all) break;
    }
    return TRUE;
}
