// Region objects and the clip and meta regions of device contexts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "GdiObjects.h"
#include "Scanline.h"
#include "Shapes.h"

namespace orv::gdi {

namespace {

// Serves GDI's region and clipping calls by turning handles into shared objects and working on the
// Region inside them. FindRegion sets the last error for a bad handle, so its callers just return
// their own failure value. Curved and turned shapes become a DevicePath that the scanline filler
// turns into a region, while plain rectangles skip that step. A context's state holds an optional
// clip and an optional meta region, both in device pixels, so logical coordinates are mapped
// before they touch either. Calls that change the clip report the kind of the context's effective
// clip, not of the region just stored.
std::shared_ptr<RegionObject> FindRegion(HRGN region) {
    auto found = HandleTable::Instance().FindAs<RegionObject>(region, OBJ_REGION);
    if (!found) SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

HRGN AddRegion(Region region) {
    return static_cast<HRGN>(HandleTable::Instance().Add(std::make_shared<RegionObject>(std::move(region))));
}

// Sorts the edges, since Region treats a reversed rectangle as empty: corners (10, 10) and (0, 0)
// become {0, 0, 10, 10}.
RECT Normalized(int l, int t, int r, int b) {
    return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

}  // namespace

// Decides by the number of boxes pixman needs, without copying them as Rects() does. An L shape
// takes two boxes and is therefore complex.
int RegionType(const Region& region) {
    if (region.Empty()) return NULLREGION;
    int count = 0;
    pixman_region32_rectangles(const_cast<pixman_region32_t*>(region.Raw()), &count);
    return count == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// A logical rectangle on a context as device pixels: its corners mapped, right and
// bottom exclusive; a turned mapping gives the turned shape.
Region LogicalRectRegion(const DcObject& dc, int l, int t, int r, int b) {
    Matrix m = dc.state.transform.WorldToDevice();
    // Without rotation the result is still an upright rectangle, so two opposite corners are
    // enough. A mirrored axis swaps them, which Normalized puts right below.
    if (!m.Rotates()) {
        double x0, y0, x1, y1;
        m.Apply(l, t, x0, y0);
        m.Apply(r, b, x1, y1);
        // The clamp comes before the cast because converting a double beyond LONG's range is
        // undefined.
        auto clampRound = [](double v) {
            return static_cast<LONG>(std::clamp(std::nearbyint(v), -double(kDeviceLimit), double(kDeviceLimit)));
        };
        return Region(Normalized(clampRound(x0), clampRound(y0), clampRound(x1), clampRound(y1)));
    }
    // Four straight sides mapped by one matrix do not cross each other, so the fill mode makes no
    // difference to this shape.
    DevicePath path;
    PathBuilder(path, m).Rect(l, t, r, b);
    return PathRegion(path, ALTERNATE, ScanLimit());
}

}  // namespace orv::gdi

using namespace orv::gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return AddRegion(Region(Normalized(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
    // The edges are sorted first because RoundRect limits its radii by r - l and b - t; reversed
    // edges would make these negative and give square corners.
    RECT r = Normalized(left, top, right, bottom);
    DevicePath path;
    PathBuilder(path, PixelCentres()).RoundRect(r.left, r.top, r.right, r.bottom, width, height);
    return AddRegion(PathRegion(path, WINDING, ScanLimit()));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    RECT r = Normalized(left, top, right, bottom);
    DevicePath path;
    PathBuilder(path, PixelCentres()).Ellipse(r.left, r.top, r.right, r.bottom);
    return AddRegion(PathRegion(path, WINDING, ScanLimit()));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode) {
    if (!points || !counts || polygons <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DevicePath path;
    PathBuilder build(path, Matrix{});
    // The points of all polygons lie in one run, so p carries on from one polygon to the next:
    // counts {3, 4} use points 0 to 2, then 3 to 6.
    const POINT* p = points;
    for (int i = 0; i < polygons; ++i) {
        // A negative count may turn up after some polygons are built; the handle is made only at
        // the end, so nothing but the local path is dropped.
        if (counts[i] < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        for (int j = 0; j < counts[i]; ++j, ++p) {
            if (j == 0)
                build.MoveTo(p->x, p->y);
            else
                build.LineTo(p->x, p->y);
        }
        build.Close();
    }
    // All polygons are filled as one path, so the mode decides what happens where they overlap:
    // with ALTERNATE, an area inside two of them is a hole.
    return AddRegion(PathRegion(path, fillMode, ScanLimit()));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    return CreatePolyPolygonRgn(points, &count, 1, fillMode);
}

HRGN ExtCreateRegion(const XFORM* xform, DWORD size, const RGNDATA* data) {
    if (!data || size < sizeof(RGNDATAHEADER) || data->rdh.dwSize < sizeof(RGNDATAHEADER) ||
        data->rdh.iType != RDH_RECTANGLES || data->rdh.nCount > (size - data->rdh.dwSize) / sizeof(RECT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BYTE* base = reinterpret_cast<const BYTE*>(data) + data->rdh.dwSize;
    std::vector<RECT> rects(data->rdh.nCount);
    if (!rects.empty()) std::memcpy(rects.data(), base, rects.size() * sizeof(RECT));
    // Without a transform the rectangles go straight to pixman, and empty or reversed ones are
    // dropped on the way.
    if (!xform) return AddRegion(Region::FromRects(rects));
    Matrix m = Matrix::From(*xform);
    DevicePath path;
    PathBuilder build(path, m);
    // Each rectangle becomes a figure of one path. Rectangles with sorted corners all run the same
    // way round, so WINDING keeps their overlaps filled where ALTERNATE would cut holes.
    for (const RECT& r : rects) build.Rect(r.left, r.top, r.right, r.bottom);
    return AddRegion(PathRegion(path, WINDING, ScanLimit()));
}

int CombineRgn(HRGN dest, HRGN first, HRGN second, int mode) {
    auto target = FindRegion(dest);
    auto a = FindRegion(first);
    if (!target || !a) return ERROR;
    // The work is done on a copy, so dest may be the same handle as first or second, and a failure
    // further down leaves dest as it was.
    Region result = a->region;
    // Copying returns before the second handle is looked up, so callers may pass null for it in
    // this mode.
    if (mode == RGN_COPY) {
        target->region = std::move(result);
        return RegionType(target->region);
    }
    auto b = FindRegion(second);
    if (!b) return ERROR;
    switch (mode) {
    case RGN_AND: result.Intersect(b->region); break;
    case RGN_OR: result.Unite(b->region); break;
    case RGN_XOR: result.Xor(b->region); break;
    case RGN_DIFF: result.Subtract(b->region); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return ERROR;
    }
    target->region = std::move(result);
    return RegionType(target->region);
}

BOOL SetRectRgn(HRGN handle, int left, int top, int right, int bottom) {
    auto region = FindRegion(handle);
    if (!region) return FALSE;
    // Replaces the contents of the existing object, so the handle stays the same.
    region->region = Region(Normalized(left, top, right, bottom));
    return TRUE;
}

int OffsetRgn(HRGN handle, int x, int y) {
    auto region = FindRegion(handle);
    if (!region) return ERROR;
    region->region.Offset(x, y);
    return RegionType(region->region);
}

int GetRgnBox(HRGN handle, LPRECT rect) {
    auto region = FindRegion(handle);
    if (!region || !rect) return ERROR;
    *rect = region->region.Bounds();
    return RegionType(region->region);
}

DWORD GetRegionData(HRGN handle, DWORD size, LPRGNDATA data) {
    auto region = FindRegion(handle);
    if (!region) return 0;
    std::vector<RECT> rects = region->region.Rects();
    // Callers usually call twice: with null data to learn the size, then with a buffer that large.
    // Two rectangles need 32 + 2 * 16 = 64 bytes. A buffer that is too small is left untouched.
    DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    if (!data) return needed;
    if (size < needed) {
        SetLastError(ERROR_MORE_DATA);
        return 0;
    }
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    data->rdh.rcBound = region->region.Bounds();
    if (!rects.empty())
        std::memcpy(reinterpret_cast<BYTE*>(data) + sizeof(RGNDATAHEADER), rects.data(), rects.size() * sizeof(RECT));
    return needed;
}

BOOL EqualRgn(HRGN first, HRGN second) {
    auto a = FindRegion(first), b = FindRegion(second);
    return a && b && a->region == b->region;
}

BOOL PtInRegion(HRGN handle, int x, int y) {
    auto region = FindRegion(handle);
    return region && region->region.Contains(x, y);
}

BOOL RectInRegion(HRGN handle, const RECT* rect) {
    auto region = FindRegion(handle);
    if (!region || !rect) return FALSE;
    // Intersects answers false for a reversed rectangle, so the edges are sorted first.
    return region->region.Intersects(Normalized(rect->left, rect->top, rect->right, rect->bottom));
}

// ---- clipping -------------------------------------------------------------------------------

int ExtSelectClipRgn(HDC dc, HRGN handle, int mode) {
    auto context = FindDc(dc);
    if (!context) return ERROR;
    DcState& s = context->state;
    // A null handle removes the clip altogether, which is not the same as selecting an empty
    // region: that one stays set and admits no pixel. Only RGN_COPY has a meaning without a
    // region.
    if (!handle) {
        if (mode != RGN_COPY) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
        s.clip.reset();
        return RegionType(context->EffectiveClip());
    }
    auto region = FindRegion(handle);
    if (!region) return ERROR;
    // With no clip set, the modes combine with the whole device area, so RGN_DIFF on a fresh
    // context cuts a hole in the surface. A context without a device starts from an empty region.
    Region current = s.clip ? *s.clip : Region(context->device ? context->device->Bounds() : RECT{});
    switch (mode) {
    case RGN_COPY: current = region->region; break;
    case RGN_AND: current.Intersect(region->region); break;
    case RGN_OR: current.Unite(region->region); break;
    case RGN_XOR: current.Xor(region->region); break;
    case RGN_DIFF: current.Subtract(region->region); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return ERROR;
    }
    // Stored only once the mode is known to be valid; an unknown mode returns above with the old
    // clip in place.
    s.clip = std::move(current);
    return RegionType(context->EffectiveClip());
}

int SelectClipRgn(HDC dc, HRGN region) { return ExtSelectClipRgn(dc, region, RGN_COPY); }

static int ClipRect(HDC dc, int left, int top, int right, int bottom, bool exclude) {
    auto context = FindDc(dc);
    if (!context) return ERROR;
    // The rectangle is mapped with the transform in force now. The clip keeps the resulting
    // pixels, so later changes to the mapping do not move it.
    Region rect = LogicalRectRegion(*context, left, top, right, bottom);
    DcState& s = context->state;
    Region current = s.clip ? *s.clip : Region(context->device ? context->device->Bounds() : RECT{});
    if (exclude)
        current.Subtract(rect);
    else
        current.Intersect(rect);
    s.clip = std::move(current);
    return RegionType(context->EffectiveClip());
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    return ClipRect(dc, left, top, right, bottom, false);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    return ClipRect(dc, left, top, right, bottom, true);
}

int OffsetClipRgn(HDC dc, int x, int y) {
    auto context = FindDc(dc);
    if (!context) return ERROR;
    Matrix m = context->state.transform.WorldToDevice();
    // The offset is a distance, not a position, so only the scaling and turning parts of the
    // matrix apply and its translation is left out. At a scale of 2, an x of 3 moves the clip 6
    // pixels. Without a clip there is nothing to move.
    if (context->state.clip)
        context->state.clip->Offset(static_cast<LONG>(std::lround(x * m.m11 + y * m.m21)),
                                    static_cast<LONG>(std::lround(x * m.m12 + y * m.m22)));
    return RegionType(context->EffectiveClip());
}

int GetClipBox(HDC dc, LPRECT rect) {
    auto context = FindDc(dc);
    if (!context || !rect) return ERROR;
    Region clip = context->EffectiveClip();
    RECT box = clip.Bounds();
    // The box is found in device pixels but reported in logical units. A mapping with a flipped
    // axis swaps the corners, so they are sorted again afterwards.
    POINT corners[2] = {{box.left, box.top}, {box.right, box.bottom}};
    DPtoLP(dc, corners, 2);
    *rect = Normalized(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    return RegionType(clip);
}

int GetClipRgn(HDC dc, HRGN handle) {
    auto context = FindDc(dc);
    auto region = FindRegion(handle);
    // Three answers: -1 for a bad handle, 0 when no clip is set, which leaves the caller's region
    // as it was, and 1 when the clip was copied.
    if (!context || !region) return -1;
    if (!context->state.clip) return 0;
    region->region = *context->state.clip;
    return 1;
}

int GetMetaRgn(HDC dc, HRGN handle) {
    auto context = FindDc(dc);
    auto region = FindRegion(handle);
    if (!context || !region) return 0;
    // Without a meta region the caller's region is emptied and the result is 0. A bad handle also
    // gives 0 but changes nothing.
    region->region = context->state.meta ? *context->state.meta : Region();
    return context->state.meta ? 1 : 0;
}

int SetMetaRgn(HDC dc) {
    auto context = FindDc(dc);
    if (!context) return ERROR;
    DcState& s = context->state;
    // Folds the clip into the meta region and then removes it, so the next clip edit starts from
    // the device bounds again. Since it intersects, repeated calls can only shrink an existing
    // meta region; without a clip the call changes nothing.
    if (s.clip) {
        if (s.meta)
            s.meta->Intersect(*s.clip);
        else
            s.meta = *s.clip;
        s.clip.reset();
    }
    return RegionType(context->EffectiveClip());
}

BOOL PtVisible(HDC dc, int x, int y) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    POINT p{x, y};
    LPtoDP(dc, &p, 1);
    return context->EffectiveClip().Contains(p.x, p.y);
}

BOOL RectVisible(HDC dc, const RECT* rect) {
    auto context = FindDc(dc);
    if (!context || !rect) return FALSE;
    // Tests the mapped shape itself rather than its bounding box, so a turned rectangle whose box
    // alone reaches the clip is not visible.
    Region r = LogicalRectRegion(*context, rect->left, rect->top, rect->right, rect->bottom);
    r.Intersect(context->EffectiveClip());
    return !r.Empty();
}
