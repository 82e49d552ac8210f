// Paths, clips, transforms, colour translation, glyph runs and fonts as the driver reads
// them through the engine services.
#include "EngineObjects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace orv::ddi {

namespace {

// Turns point lists, rectangles and pixel formats into objects a driver can query, then answers
// the driver's calls on them. A service takes the driver's public pointer, goes through From and
// Unwrap to the engine object around it and reads what was stored there; a null or wrongly tagged
// pointer gets a neutral or failing answer. Enumeration state is a cursor inside the object, so
// one object supports one running enumeration at a time. The bEnum calls return TRUE only while
// more remains, so the final batch arrives together with FALSE. Path points and glyphs are handed
// out as pointers into the engine object and last no longer than it does.
template <class T, class Public>
T* Unwrap(Public* object) {
    if (!object) return nullptr;
    // Valid only because obj is the first member of the engine types: both pointers then have the
    // same address. Putting a member before obj would break every service here.
    T* engine = reinterpret_cast<T*>(object);
    // The tag lies behind the public structure, so the pointer must refer to memory readable that
    // far even when the object turns out to be of another kind.
    return engine->tag == T::kTag ? engine : nullptr;
}

}  // namespace

// The From functions give another view of the same object; nothing is allocated and ownership does
// not change.
EnginePath* EnginePath::From(PATHOBJ* path) { return Unwrap<EnginePath>(path); }
EngineClip* EngineClip::From(CLIPOBJ* clip) { return Unwrap<EngineClip>(clip); }
EngineXform* EngineXform::From(XFORMOBJ* xform) { return Unwrap<EngineXform>(xform); }
EngineXlate* EngineXlate::From(XLATEOBJ* xlate) { return Unwrap<EngineXlate>(xlate); }
EngineBrush* EngineBrush::From(BRUSHOBJ* brush) { return Unwrap<EngineBrush>(brush); }
EngineString* EngineString::From(STROBJ* text) { return Unwrap<EngineString>(text); }
EngineFont* EngineFont::From(FONTOBJ* font) { return Unwrap<EngineFont>(font); }
EngineSurface* EngineSurface::From(SURFOBJ* surface) { return Unwrap<EngineSurface>(surface); }

int FormatBits(ULONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

// The inverse of FormatBits for the depths listed; any other depth, 15 for example, gives 0, which
// callers must test for.
ULONG FormatOfBits(int bits) {
    switch (bits) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    case 32: return BMF_32BPP;
    default: return 0;
    }
}

// ---- paths -------------------------------------------------------------------------------

std::unique_ptr<EnginePath> EnginePath::Make(const std::vector<POINTFIX>& points, const std::vector<BYTE>& kinds) {
    auto path = std::make_unique<EnginePath>();
    // When the vectors differ in length, the surplus entries of the longer one are ignored.
    size_t n = std::min(points.size(), kinds.size());
    path->points.reserve(n);
    bool any = false;
    constexpr FIX kMax = std::numeric_limits<FIX>::max(), kMin = std::numeric_limits<FIX>::min();
    // Starts inside out, so the first point sets all four sides.
    RECTFX bounds{kMax, kMax, kMin, kMin};
    size_t i = 0;
    while (i < n) {
        // One figure: a move, then lines and curves up to the next move.
        size_t figureStart = path->batches.size();
        size_t start = path->points.size();
        path->points.push_back(points[i]);
        // Batches hold an index into points rather than an address; PATHOBJ_bEnum makes the
        // pointer when it is asked.
        Batch current{PD_BEGINSUBPATH, start, 1};
        bool closed = (kinds[i] & kPointClose) != 0;
        ++i;
        // A closed point ends the figure too, so the point after it starts a new one whatever its
        // kind.
        while (i < n && (kinds[i] & ~kPointClose) != kPointMove && !closed) {
            BYTE kind = kinds[i] & ~kPointClose;
            // A curve needs all three of its points; a Bézier point with fewer than two after it
            // falls to the other branch and is kept as a line end.
            if (kind == kPointBezier && i + 2 < n) {
                bool inBeziers = (current.flags & PD_BEZIERS) != 0;
                // The start point alone does not make a line batch. A curve straight after the
                // move joins the same batch, which then has 1 + 3 points and both PD_BEGINSUBPATH
                // and PD_BEZIERS.
                if (!inBeziers && current.count > (current.flags & PD_BEGINSUBPATH ? 1u : 0u)) {
                    path->batches.push_back(current);
                    current = Batch{0, path->points.size(), 0};
                }
                current.flags |= PD_BEZIERS;
                for (int k = 0; k < 3; ++k) path->points.push_back(points[i + k]);
                current.count += 3;
                closed = (kinds[i + 2] & kPointClose) != 0;
                i += 3;
                path->obj.cCurves += 1;
                path->obj.fl |= PO_BEZIERS;
            } else {
                if (current.flags & PD_BEZIERS) {
                    // The new batch has no PD_BEGINSUBPATH: its first line runs from the last
                    // point of the batch just stored.
                    path->batches.push_back(current);
                    current = Batch{0, path->points.size(), 0};
                }
                path->points.push_back(points[i]);
                current.count += 1;
                closed = (kinds[i] & kPointClose) != 0;
                ++i;
                path->obj.cCurves += 1;
            }
        }
        // Closing is only a flag on the last batch; no point is added for the line back to the
        // start.
        current.flags |= PD_ENDSUBPATH | (closed ? PD_CLOSEFIGURE : 0);
        path->batches.push_back(current);
        (void)figureStart;
        // Bézier control points count as well, so the bounds enclose the curve but can be larger
        // than it.
        for (size_t k = start; k < path->points.size(); ++k) {
            const POINTFIX& p = path->points[k];
            bounds.xLeft = std::min(bounds.xLeft, p.x);
            bounds.yTop = std::min(bounds.yTop, p.y);
            bounds.xRight = std::max(bounds.xRight, p.x);
            bounds.yBottom = std::max(bounds.yBottom, p.y);
            any = true;
        }
    }
    path->bounds = any ? bounds : RECTFX{0, 0, 0, 0};
    return path;
}

// Curves are evaluated at equal parameter steps from the last point already written, and other
// points are copied. The output vectors are cleared first, so they must not be the input vectors.
void EnginePath::Flatten(const std::vector<POINTFIX>& points, const std::vector<BYTE>& kinds,
                         std::vector<POINTFIX>& flatPoints, std::vector<BYTE>& flatKinds) {
    flatPoints.clear();
    flatKinds.clear();
    size_t n = std::min(points.size(), kinds.size());
    for (size_t i = 0; i < n;) {
        BYTE kind = kinds[i] & ~kPointClose;
        if (kind == kPointBezier && i + 2 < n && !flatPoints.empty()) {
            POINTFIX p0 = flatPoints.back(), p1 = points[i], p2 = points[i + 1], p3 = points[i + 2];
            // Enough segments that none strays more than about a quarter pixel from the curve.
            double length = std::hypot(double(p1.x - p0.x), double(p1.y - p0.y)) +
                            std::hypot(double(p2.x - p1.x), double(p2.y - p1.y)) +
                            std::hypot(double(p3.x - p2.x), double(p3.y - p2.y));
            // The length of the control polygon is in sixteenths of a pixel, so 1600 means 100
            // pixels and gives sqrt(100) * 2 = 20 segments. The lower limit keeps a curve of zero
            // length as one segment; the upper limit is reached at 16384 pixels.
            int steps = std::clamp(static_cast<int>(std::sqrt(length / 16.0) * 2), 1, 256);
            for (int k = 1; k <= steps; ++k) {
                double t = double(k) / steps, u = 1 - t;
                double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
                double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
                // The last point is taken as it is, so rounding cannot open a gap to the next
                // segment.
                flatPoints.push_back(k == steps ? p3 : POINTFIX{LONG(std::lround(x)), LONG(std::lround(y))});
                flatKinds.push_back(kPointLine);
            }
            // The close flag sits on the curve's third point and has to move to its last segment,
            // or the figure would come out open.
            if (kinds[i + 2] & kPointClose) flatKinds.back() |= kPointClose;
            i += 3;
        } else {
            flatPoints.push_back(points[i]);
            // A Bézier point without a full curve or without a starting point becomes a line,
            // keeping its close flag, so no Bézier kind is left in the output.
            flatKinds.push_back(kind == kPointBezier ? BYTE(kPointLine | (kinds[i] & kPointClose)) : kinds[i]);
            ++i;
        }
    }
}

// ---- clips ---------------------------------------------------------------------------------

std::unique_ptr<EngineClip> EngineClip::Make(std::vector<RECTL> rects, const RECTL& drawing) {
    auto clip = std::make_unique<EngineClip>();
    // Only what the drawing can touch matters to the driver.
    std::vector<RECTL> kept;
    kept.reserve(rects.size());
    for (const RECTL& r : rects) {
        RECTL c{std::max(r.left, drawing.left), std::max(r.top, drawing.top), std::min(r.right, drawing.right),
                std::min(r.bottom, drawing.bottom)};
        // Right and bottom are exclusive, so a rectangle that merely touches the drawing's edge
        // has no area and is dropped.
        if (c.left < c.right && c.top < c.bottom) kept.push_back(c);
    }
    RECTL bounds{0, 0, 0, 0};
    if (!kept.empty()) {
        bounds = kept.front();
        for (const RECTL& r : kept) {
            bounds.left = std::min(bounds.left, r.left);
            bounds.top = std::min(bounds.top, r.top);
            bounds.right = std::max(bounds.right, r.right);
            bounds.bottom = std::max(bounds.bottom, r.bottom);
        }
    }
    clip->obj.rclBounds = bounds;
    bool coversDrawing = kept.size() == 1 && bounds.left <= drawing.left && bounds.top <= drawing.top &&
                         bounds.right >= drawing.right && bounds.bottom >= drawing.bottom;
    if (coversDrawing) {
        clip->obj.iDComplexity = DC_TRIVIAL;
    } else if (kept.size() <= 1) {
        // An empty clip is a rectangle with nothing in it, so nothing is drawn.
        clip->obj.iDComplexity = DC_RECT;
        clip->obj.iFComplexity = FC_RECT;
    } else {
        clip->obj.iDComplexity = DC_COMPLEX;
        clip->obj.iFComplexity = FC_COMPLEX;
    }
    clip->obj.iMode = TC_RECTANGLES;
    clip->rects = std::move(kept);
    // An empty clip still enumerates one rectangle, which has no area; CLIPOBJ_ppoGetPath skips
    // it.
    if (clip->rects.empty()) clip->rects.push_back(RECTL{0, 0, 0, 0});
    return clip;
}

// ---- transforms and colours ------------------------------------------------------------------

std::unique_ptr<EngineXlate> EngineXlate::Make(int bitsPerPixel, const std::vector<ULONG>& palette,
                                               const DWORD* masks) {
    auto xlate = std::make_unique<EngineXlate>();
    xlate->obj.iDstType = PAL_RGB;
    if (bitsPerPixel <= 8) {
        xlate->table = palette;
        // The table gets one entry for each possible pixel value: a 4-bit source with 10 colours
        // is filled up to 16 with black, and surplus colours are cut off.
        xlate->table.resize(size_t(1) << bitsPerPixel, 0);
        xlate->obj.flXlate = XO_TABLE;
        xlate->obj.iSrcType = PAL_INDEXED;
        xlate->obj.cEntries = static_cast<ULONG>(xlate->table.size());
        // Points into the object's own table, so the table must not be resized after this.
        xlate->obj.pulXlate = xlate->table.data();
        return xlate;
    }
    bool explicitMasks = masks && (masks[0] | masks[1] | masks[2]);
    if (bitsPerPixel == 16) {
        // Five bits per channel is the layout of a 16-bit source that brings no masks.
        static const DWORD k555[3] = {0x7C00, 0x03E0, 0x001F};
        std::memcpy(xlate->masks, explicitMasks ? masks : k555, sizeof xlate->masks);
        xlate->obj.iSrcType = PAL_BITFIELDS;
    } else if (bitsPerPixel == 32 && explicitMasks) {
        std::memcpy(xlate->masks, masks, sizeof xlate->masks);
        xlate->obj.iSrcType = PAL_BITFIELDS;
    } else {
        // Masks passed for a 24-bit source are not used; the member's default masks stay in force
        // here and Translate works with those.
        xlate->obj.iSrcType = PAL_BGR;  // blue in the low byte of the pixel value
    }
    return xlate;
}

// Direct pixels are split by mask and each channel is stretched to 0 to 255. With the red mask
// 0x7C00 the shift is 10 and the maximum 31, so a red of 16 becomes 16 * 255 / 31 = 131 and 31
// becomes 255.
ULONG EngineXlate::Translate(ULONG pixel) const {
    if (obj.flXlate & XO_TABLE) return pixel < table.size() ? table[pixel] : 0;
    ULONG channel[3];
    for (int c = 0; c < 3; ++c) {
        DWORD mask = masks[c];
        // Counting the trailing zeros of 0 is undefined and the division would be by zero, so a
        // channel without a mask is answered as 0.
        if (!mask) {
            channel[c] = 0;
            continue;
        }
        int shift = __builtin_ctz(mask);
        DWORD max = mask >> shift;
        channel[c] = static_cast<ULONG>(((pixel & mask) >> shift) * 255 / max);
    }
    return channel[0] | channel[1] << 8 | channel[2] << 16;
}

}  // namespace orv::ddi

using namespace orv::ddi;

// ---- engine services over the objects ----------------------------------------------------------

void EngDeletePath(PATHOBJ* path) {
    EnginePath* engine = EnginePath::From(path);
    // Only paths handed over by CLIPOBJ_ppoGetPath are freed; a path without that mark stays with
    // its owner, and the call does nothing.
    if (engine && engine->driverOwned) delete engine;
}

void PATHOBJ_vEnumStart(PATHOBJ* path) {
    if (EnginePath* engine = EnginePath::From(path)) engine->cursor = 0;
}

// Hands out one batch per call. With two batches the first call returns TRUE and the second FALSE,
// both with points, so a driver must use the data before it tests the result. A path without
// batches gives FALSE and a count of 0.
BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data) {
    EnginePath* engine = EnginePath::From(path);
    if (!data) return FALSE;
    *data = PATHDATA{};
    if (!engine || engine->cursor >= engine->batches.size()) return FALSE;
    const EnginePath::Batch& batch = engine->batches[engine->cursor++];
    data->flags = batch.flags;
    data->count = batch.count;
    data->pptfx = engine->points.data() + batch.first;
    return engine->cursor < engine->batches.size() ? TRUE : FALSE;
}

void PATHOBJ_vGetBounds(PATHOBJ* path, PRECTFX bounds) {
    EnginePath* engine = EnginePath::From(path);
    if (bounds) *bounds = engine ? engine->bounds : RECTFX{0, 0, 0, 0};
}

// Takes a copy of the rectangles in the order asked for and rewinds. The return value is their
// number, or 0xFFFFFFFF when there are more than a nonzero limit; the enumeration itself is not
// cut short by the limit.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL, ULONG type, ULONG direction, ULONG limit) {
    EngineClip* engine = EngineClip::From(clip);
    if (!engine || type != CT_RECTANGLES) return 0;
    engine->ordered = engine->rects;
    bool up = direction == CD_RIGHTUP || direction == CD_LEFTUP;
    bool left = direction == CD_LEFTDOWN || direction == CD_LEFTUP;
    // Right and down is the order the rectangles already have, so only the other directions need
    // sorting: first by top, then by left within the same top.
    if (up || left) {
        std::stable_sort(engine->ordered.begin(), engine->ordered.end(), [&](const RECTL& a, const RECTL& b) {
            if (a.top != b.top) return up ? a.top > b.top : a.top < b.top;
            return left ? a.left > b.left : a.left < b.left;
        });
    }
    engine->cursor = 0;
    ULONG count = static_cast<ULONG>(engine->ordered.size());
    return (limit == 0 || count <= limit) ? count : 0xFFFFFFFF;
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG size, ULONG* buffer) {
    EngineClip* engine = EngineClip::From(clip);
    if (!buffer || size < sizeof(ULONG)) return FALSE;
    auto* out = reinterpret_cast<ENUMRECTS*>(buffer);
    out->c = 0;
    if (!engine) return FALSE;
    // Lets a driver enumerate without calling CLIPOBJ_cEnumStart first; it then gets the stored
    // order.
    if (engine->ordered.empty() && engine->cursor == 0) engine->ordered = engine->rects;
    // The count at the front takes its share of the buffer: 100 bytes hold 4 for the count and six
    // rectangles of 16.
    size_t room = (size - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    size_t left = engine->ordered.size() - std::min(engine->cursor, engine->ordered.size());
    size_t take = std::min(room, left);
    for (size_t k = 0; k < take; ++k) out->arcl[k] = engine->ordered[engine->cursor + k];
    out->c = static_cast<ULONG>(take);
    engine->cursor += take;
    return engine->cursor < engine->ordered.size() ? TRUE : FALSE;
}

// The clip as a path: one closed figure per rectangle, which covers the same pixels
// under either fill mode because the rectangles never overlap.
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip) {
    EngineClip* engine = EngineClip::From(clip);
    if (!engine) return nullptr;
    std::vector<POINTFIX> points;
    std::vector<BYTE> kinds;
    for (const RECTL& r : engine->rects) {
        if (r.left >= r.right || r.top >= r.bottom) continue;
        // Whole pixels become 28.4 units, so an edge at 10 becomes 160. The corners run clockwise
        // from the top left.
        POINTFIX corners[4] = {{r.left * 16, r.top * 16},
                               {r.right * 16, r.top * 16},
                               {r.right * 16, r.bottom * 16},
                               {r.left * 16, r.bottom * 16}};
        BYTE figure[4] = {kPointMove, kPointLine, kPointLine, kPointLine | kPointClose};
        points.insert(points.end(), corners, corners + 4);
        kinds.insert(kinds.end(), figure, figure + 4);
    }
    auto path = EnginePath::Make(points, kinds);
    // Marks the path so that EngDeletePath frees it. After the release below nothing in the engine
    // owns it, and the driver has to give it back through that call.
    path->driverOwned = true;
    return &path.release()->obj;
}

ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color) {
    EngineXlate* engine = EngineXlate::From(xlate);
    // Without an engine translation the colour passes through unchanged.
    return engine ? engine->Translate(color) : color;
}

// Tests from the most general form down, so a scale that also has an offset is reported as
// GX_SCALE. The comparisons are exact: a factor slightly off 1 is already a scale.
ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* out) {
    EngineXform* engine = EngineXform::From(xform);
    if (!engine) return DDI_ERROR;
    const XFORML& m = engine->m;
    if (out) *out = m;
    if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
    if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
    return (m.eDx != 0 || m.eDy != 0) ? GX_OFFSET : GX_IDENTITY;
}

// Points are row vectors: x becomes x * m11 + y * m21 + dx. Input and output may be the same
// array, because both coordinates are computed before either is stored.
BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, PVOID in, PVOID out) {
    EngineXform* engine = EngineXform::From(xform);
    if (!engine || !in || !out || mode > XF_INV_FXTOL) return FALSE;
    double m11 = engine->m.eM11, m12 = engine->m.eM12, m21 = engine->m.eM21, m22 = engine->m.eM22;
    double dx = engine->m.eDx, dy = engine->m.eDy;
    bool inverse = mode == XF_INV_LTOL || mode == XF_INV_FXTOL;
    if (inverse) {
        double det = m11 * m22 - m12 * m21;
        // A transform that flattens the plane has no inverse, so the call fails before any point
        // is written.
        if (det == 0) return FALSE;
        double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
        // The offset is undone after the inverse scale. For a scale of 2 and an offset of 10, the
        // inverse is 0.5 and -5, so 30 goes back to 15 - 5 = 10.
        double idx = -(dx * i11 + dy * i21), idy = -(dx * i12 + dy * i22);
        m11 = i11, m12 = i12, m21 = i21, m22 = i22, dx = idx, dy = idy;
    }
    // Fixed-point input is divided by 16 before the transform and fixed-point output multiplied
    // after it, so the offsets are always applied in whole units.
    double inScale = mode == XF_INV_FXTOL ? 1.0 / 16 : 1.0;
    double outScale = mode == XF_LTOFX ? 16.0 : 1.0;
    auto* src = static_cast<const POINTL*>(in);
    auto* dst = static_cast<POINTL*>(out);
    for (ULONG k = 0; k < count; ++k) {
        double x = src[k].x * inScale, y = src[k].y * inScale;
        double tx = (x * m11 + y * m21 + dx) * outScale, ty = (x * m12 + y * m22 + dy) * outScale;
        // Written as a negated test so that NaN fails as well as a value too large for a LONG.
        // Points before the failing one have already been stored.
        if (!(std::fabs(tx) < 2147483647.0 && std::fabs(ty) < 2147483647.0)) return FALSE;
        dst[k].x = static_cast<LONG>(std::lround(tx));
        dst[k].y = static_cast<LONG>(std::lround(ty));
    }
    return TRUE;
}

void STROBJ_vEnumStart(STROBJ* text) {
    if (EngineString* engine = EngineString::From(text)) engine->cursor = 0;
}

BOOL STROBJ_bEnum(STROBJ* text, ULONG* count, PGLYPHPOS* glyphs) {
    EngineString* engine = EngineString::From(text);
    if (count) *count = 0;
    if (glyphs) *glyphs = nullptr;
    // Also the answer for an empty run or one already enumerated to its end; the outputs were
    // cleared above, so the driver sees 0 glyphs.
    if (!engine || !count || !glyphs || engine->cursor >= engine->glyphs.size()) return FALSE;
    // Batches of at most 64 glyphs, as a driver must expect several.
    size_t take = std::min<size_t>(64, engine->glyphs.size() - engine->cursor);
    *glyphs = engine->glyphs.data() + engine->cursor;
    *count = static_cast<ULONG>(take);
    // A run of 150 glyphs comes as 64, 64 and 22, with TRUE, TRUE and FALSE.
    engine->cursor += take;
    return engine->cursor < engine->glyphs.size() ? TRUE : FALSE;
}

DWORD STROBJ_dwGetCodePage(STROBJ* text) {
    EngineString* engine = EngineString::From(text);
    return engine ? engine->codePage : 0;
}

// The glyph argument is a position in the run, not a glyph handle. Null means that no text is
// recorded for it, as in a run that was not shaped; otherwise the text belongs to the string
// object.
LPCWSTR STROBJ_pwszGlyphText(STROBJ* text, ULONG glyph, ULONG* count) {
    EngineString* engine = EngineString::From(text);
    if (count) *count = 0;
    if (!engine || glyph >= engine->glyphText.size() || engine->glyphText[glyph].empty()) return nullptr;
    if (count) *count = static_cast<ULONG>(engine->glyphText[glyph].size());
    return reinterpret_cast<LPCWSTR>(engine->glyphText[glyph].c_str());
}

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font) {
    EngineFont* engine = EngineFont::From(font);
    return engine && !engine->ifi.empty() ? reinterpret_cast<IFIMETRICS*>(engine->ifi.data()) : nullptr;
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font) {
    EngineFont* engine = EngineFont::From(font);
    // The inner transform carries its own tag, so the driver can pass this pointer to the
    // XFORMOBJ_ services. It belongs to the font and must not be freed.
    return engine ? &engine->xform.obj : nullptr;
}

// Gives the font file's bytes without copying them; they stay the engine's. A font without file
// data answers null and a size of 0.
PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, ULONG* size) {
    EngineFont* engine = EngineFont::From(font);
    if (size) *size = engine && engine->fileData ? engine->fileSize : 0;
    return engine ? const_cast<void*>(engine->fileData) : nullptr;
}

BOOL FONTOBJ_bFaceReference(FONTOBJ* font, ORV_FACE_REFERENCE* reference) {
    EngineFont* engine = EngineFont::From(font);
    // The order of the tests matters: calling an empty std::function would throw, so its presence
    // is checked before the call. A font without file data has no reference to give.
    return engine && reference && engine->fileData && engine->faceReference && engine->faceReference(*reference);
}

BOOL FONTOBJ_bFileIdentity(FONTOBJ* font, ORV_FILE_IDENTITY* identity) {
    EngineFont* engine = EngineFont::From(font);
    return engine && identity && engine->fileData && engine->fileIdentity && engine->fileIdentity(*identity);
}
