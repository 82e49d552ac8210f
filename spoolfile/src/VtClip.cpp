/*
 * Gathers a clip as a list of rectangles or as one path and passes it on to a CVtFile. state_
 * tells which member counts: rects_ for RECTS, path_ for PATH and PATHEX. Rectangles collect until
 * a path arrives; RectToPath then turns them into subpaths, and later additions merge into path_
 * until a reset. AddClip decodes a shape record and feeds the same route, while ApplyClip picks
 * the output call by the state.
 */
#include "VtClip.h"

#include <algorithm>
#include <new>

#include "ErrorReport.h"
#include "MemoryShortage.h"
#include "VtFile.h"

namespace {

// Inside out on purpose: the first Unite replaces all four sides, so {10, 20, 30, 40} comes out as
// itself.
constexpr SRECT kNoBounds = {32767, 32767, -32768, -32768};

SRECT Normalised(SRECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

void Unite(SRECT& into, const SRECT& r) {
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

// A VtPathEx carries no bounds; they come from its points.
SRECT BoundsOfPoints(const VtPath& path) {
    SRECT b = kNoBounds;
    for (const POINTS& p : path.points) Unite(b, SRECT{p.x, p.y, p.x, p.y});
    return b;
}

}  // namespace

void CVtClip::Reset() {
    state_ = EMPTY;
    path_ = VtPath{};
    rects_.clear();
    rects_.shrink_to_fit();
}

BOOL CVtClip::AddPath(const VtPath* path) { return Add(path, PATH, true); }

BOOL CVtClip::AddPathEx(const VtPathEx* path) { return Add(path, PATHEX, false); }

// The first path form to arrive sets the state, and later paths of either form keep it.
BOOL CVtClip::Add(const VtPath* path, BYTE form, bool hasBounds) {
    const SRECT bounds = hasBounds ? path->bounds : BoundsOfPoints(*path);
    try {
        if (state_ == RECTS) {
            // Converted before Reset, which empties rects_; if the conversion fails, the
            // rectangles are still held. With the state now set to form, the new path goes on to
            // Merge.
            std::unique_ptr<VtPath> rects = RectToPath(rects_.data(), static_cast<int>(rects_.size()));
            if (!rects) return FALSE;
            Reset();
            path_ = std::move(*rects);
            state_ = form;
        }
        if (state_ == EMPTY) {
            path_ = *path;
            path_.bounds = bounds;
            state_ = form;
            return TRUE;
        }
        // A path of the other form joins the held one too: dropping it would leave part
        // of the mask unclipped.
        Merge(*path, bounds);
        return TRUE;
    } catch (const std::bad_alloc&) {
        // A merge can fail after its points went in but before its subpaths did, so the half-built
        // clip is dropped.
        Reset();
        ReportNoMemory(TEXT("CVtClip could not allocate its path"));
        return FALSE;
    }
}

void CVtClip::Merge(const VtPath& path, const SRECT& bounds) {
    Unite(path_.bounds, bounds);
    // Flags are combined, but bit 0x02 never survives a merge: 3 and 1 give 1.
    path_.flags = static_cast<BYTE>((path_.flags | path.flags) & ~0x02);
    // Taken before the points are appended. With 4 points already held, a subpath that started at
    // 0 now starts at 4.
    const DWORD base = static_cast<DWORD>(path_.points.size());
    path_.points.insert(path_.points.end(), path.points.begin(), path.points.end());
    path_.subpaths.reserve(path_.subpaths.size() + path.subpaths.size());
    for (VtSubpath s : path.subpaths) {
        s.first += base;
        path_.subpaths.push_back(s);
    }
}

// Once a path is held, rectangles join it as subpaths and the state stays. Otherwise they are
// appended as given, without ordering their sides. A count of 0 still turns an empty clip into
// RECTS.
BOOL CVtClip::AddRects(const SRECT* rects, int count) {
    if (count < 0) return FALSE;
    if (state_ == PATH || state_ == PATHEX) {
        std::unique_ptr<VtPath> path = RectToPath(rects, count);
        if (!path) return FALSE;
        return state_ == PATH ? AddPath(path.get()) : AddPathEx(path.get());
    }
    try {
        rects_.insert(rects_.end(), rects, rects + count);
    } catch (const std::bad_alloc&) {
        // A failed append leaves the earlier rectangles untouched, so the clip needs no reset.
        ReportNoMemory(TEXT("CVtClip could not allocate its rectangles"));
        return FALSE;
    }
    state_ = RECTS;
    return TRUE;
}

// Makes one closed subpath of four points per rectangle, so the second starts at point 4. count
// must not be negative. Null means that memory ran out, which has been reported here already.
std::unique_ptr<VtPath> CVtClip::RectToPath(const SRECT* rects, int count) {
    try {
        auto path = std::make_unique<VtPath>();
        path->bounds = kNoBounds;
        path->subpaths.reserve(static_cast<size_t>(count));
        path->points.reserve(4 * static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const SRECT r = Normalised(rects[i]);
            Unite(path->bounds, r);
            path->subpaths.push_back(VtSubpath{VT_SUBPATH_BEGIN | VT_SUBPATH_END | VT_SUBPATH_CLOSE,
                                               static_cast<DWORD>(path->points.size()), 4});
            path->points.push_back(POINTS{r.left, r.top});
            path->points.push_back(POINTS{r.right, r.top});
            path->points.push_back(POINTS{r.right, r.bottom});
            path->points.push_back(POINTS{r.left, r.bottom});
        }
        return path;
    } catch (const std::bad_alloc&) {
        ReportNoMemory(TEXT("CVtClip::RectToPath could not allocate an VtPath"));
        return nullptr;
    }
}

// The record is a kind byte and four little-endian 16-bit sides at offsets 1, 3, 5 and 7, hence at
// least 9 bytes. Shapes are added to the held clip, not put in its place.
BOOL CVtClip::AddClip(const BYTE* shape, DWORD length) {
    if (!shape || length < 9) return FALSE;
    // The cast restores the sign: FF FF reads as -1.
    auto i16 = [shape](int at) { return static_cast<SHORT>(shape[at] | shape[at + 1] << 8); };
    const BYTE kind = shape[0];
    const SRECT r = Normalised(SRECT{i16(1), i16(3), i16(5), i16(7)});

    if (kind == 3 || kind == 4) {
        // Sub-type 3 is the same ellipse, drawn by the application rather than the driver.
        // Four Bézier segments from the right middle, counter-clockwise on the screen;
        // every point lies within the rectangle, so 16 bits hold it.
        const int l = r.left, t = r.top, w = r.right - r.left, h = r.bottom - r.top;
        // Thirteen points are a start plus three for each of four curves, the last repeating the
        // first. Control points at 2/9 and 7/9 of a side come close to a true ellipse: for sides 0
        // and 90 they fall at 20 and 70, with the middle at 45.
        const int x[13] = {r.right, r.right, l + 7 * w / 9, l + w / 2, l + 2 * w / 9, l, l,
                           l, l + 2 * w / 9, l + w / 2, l + 7 * w / 9, r.right, r.right};
        const int y[13] = {t + h / 2, t + 2 * h / 9, t, t, t, t + 2 * h / 9, t + h / 2,
                           t + 7 * h / 9, r.bottom, r.bottom, r.bottom, t + 7 * h / 9, t + h / 2};
        try {
            VtPath ellipse;
            ellipse.bounds = r;
            ellipse.flags = 3;
            ellipse.subpaths.push_back(
                VtSubpath{VT_SUBPATH_BEGIN | VT_SUBPATH_END | VT_SUBPATH_CLOSE | VT_SUBPATH_BEZIER, 0, 13});
            for (int k = 0; k < 13; ++k)
                ellipse.points.push_back(POINTS{static_cast<SHORT>(x[k]), static_cast<SHORT>(y[k])});
            return AddPath(&ellipse);
        } catch (const std::bad_alloc&) {
            ReportNoMemory(TEXT("CVtClip::AddClip could not allocate an VtPath"));
            return FALSE;
        }
    }
    if (kind == 6) {
        std::unique_ptr<VtPath> rect = RectToPath(&r, 1);
        return rect && AddPath(rect.get());
    }
    // Any other kind removes the held clip and counts as success.
    Reset();
    return TRUE;
}

// An empty clip takes the default branch and lifts the clipping through OnClipReset.
BOOL CVtFile::ApplyClip(const CVtClip* clip) {
    switch (clip->GetState()) {
        case CVtClip::PATH: return OnClipPath(clip->GetPath());
        case CVtClip::RECTS: return OnClipRects(clip->GetRects(), clip->GetRectCount());
        case CVtClip::PATHEX: return OnClipPathEx(clip->GetPath());
        default: return OnClipReset();
    }
}
