// CVtClip: one clip in spool-file terms (rectangles, or one path in the VtPath or VtPathEx
// record form) that pieces are added to: clip records and the rectangles and ellipses of
// shape records. The XOR reduction gathers its mask in one; the converter keeps its
// pending clip in one and plays it back with CVtFile::ApplyClip.
#pragma once

#include <win/types.h>

#include <memory>
#include <vector>

#include "VtFormat.h"

class CVtClip {
public:
    // What the clip holds; the values are the opcodes of the matching clip records.
    enum : BYTE { EMPTY = 0, PATH = VTOP_CLIPPATH, RECTS = VTOP_CLIPRECTS, PATHEX = VTOP_CLIPPATHEX };

    CVtClip() = default;

    void Reset();
    // Paths of either form merge into the held path, which keeps the form it was first
    // given; rectangles held so far become subpaths in front of it.
    BOOL AddPath(const VtPath* path);
    BOOL AddPathEx(const VtPathEx* path);
    // Rectangles are kept as a list while nothing else is held, else become subpaths.
    BOOL AddRects(const SRECT* rects, int count);
    // The shape of a VTOP_SHAPE payload: ellipses and rectangles are added as paths; any
    // other shape leaves nothing to clip by and empties the clip. FALSE for a payload too
    // short for its corners.
    BOOL AddClip(const BYTE* shape, DWORD length);

    // One closed four-point subpath per rectangle, normalised; the bounds cover them all.
    // Null after reporting when there is no memory.
    static std::unique_ptr<VtPath> RectToPath(const SRECT* rects, int count);
    static std::unique_ptr<VtPathEx> RectToPathEx(const SRECT* rects, int count) { return RectToPath(rects, count); }

    BYTE GetState() const { return state_; }
    // The held path (states PATH and PATHEX); its bounds always cover its points.
    const VtPath* GetPath() const { return state_ == PATH || state_ == PATHEX ? &path_ : nullptr; }
    const SRECT* GetRects() const { return rects_.data(); }
    DWORD GetRectCount() const { return state_ == RECTS ? static_cast<DWORD>(rects_.size()) : 0; }

private:
    BOOL Add(const VtPath* path, BYTE form, bool hasBounds);
    void Merge(const VtPath& path, const SRECT& bounds);

    BYTE state_ = EMPTY;
    VtPath path_;
    std::vector<SRECT> rects_;
};
