// An active-edge scanline filler over 28.4 device paths.
#include "Scanline.h"

#include <algorithm>

namespace orv::gdi {

namespace {

// Turns a path into horizontal pixel spans, and those into a region. Far curves are first reduced
// to chords, the rest is flattened, and each sloping or upright line becomes an Edge that runs
// downwards and remembers its original direction. ScanPath walks the rows with a list of the edges
// crossing the current sample line, sorts the crossings and reports the stretches that the fill
// mode counts as inside. PathRegion collects these spans and merges equal rows. Edges and
// crossings are computed in 64-bit integers, without floating-point rounding.
struct Edge {
    int64_t x0, y0, x1, y1;  // y0 < y1, 28.4
    int dir;                 // +1 downwards in the path, -1 upwards
};

// Rounds towards plus infinity on both sides of zero: 17 / 16 gives 2, while -17 / 16 gives -1,
// because integer division already cuts negatives towards zero.
int64_t CeilDiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

}  // namespace

DevicePath WithoutFarCurves(const DevicePath& path, const RECT& limit) {
    int64_t left = int64_t{limit.left} * kFixOne, right = int64_t{limit.right} * kFixOne;
    int64_t top = int64_t{limit.top} * kFixOne, bottom = int64_t{limit.bottom} * kFixOne;
    DevicePath out;
    FixPoint last{};
    for (size_t i = 0; i < path.points.size(); ++i) {
        BYTE type = path.types[i] & ~PT_CLOSEFIGURE;
        // A curve takes three entries. One cut short at the end of the path is copied point by
        // point instead, which keeps the reads inside the arrays.
        if (type == PT_BEZIERTO && i + 2 < path.points.size()) {
            bool above = true, below = true, leftOf = true, rightOf = true;
            // The curve's start counts as a control point too. All four must lie beyond the same
            // side: a curve with points on different sides might still pass through the limit.
            for (const FixPoint& p : {last, path.points[i], path.points[i + 1], path.points[i + 2]}) {
                above &= p.y < top;
                below &= p.y >= bottom;
                leftOf &= p.x < left;
                rightOf &= p.x >= right;
            }
            if (above || below || leftOf || rightOf) {
                out.LineTo(path.points[i + 2]);
            } else {
                out.BezierTo(path.points[i], path.points[i + 1], path.points[i + 2]);
            }
            // Moves on to the curve's end point, the entry whose close flag is checked below and
            // where the next segment starts.
            i += 2;
        } else {
            // The type goes in without its close flag, which CloseFigure puts back below.
            out.points.push_back(path.points[i]);
            out.types.push_back(type);
        }
        if (path.types[i] & PT_CLOSEFIGURE) out.CloseFigure();
        last = path.points[i];
    }
    return out;
}

namespace {

std::vector<Edge> EdgesOf(const DevicePath& path, const RECT& limit) {
    DevicePath flat = WithoutFarCurves(path, limit).Flattened();
    std::vector<Edge> edges;
    auto add = [&](FixPoint a, FixPoint b) {
        // A horizontal line never crosses a sample line between its ends, and leaving it out also
        // keeps dy above zero in ScanPath's division.
        if (a.y == b.y) return;
        if (a.y < b.y)
            edges.push_back({a.x, a.y, b.x, b.y, 1});
        else
            edges.push_back({b.x, b.y, a.x, a.y, -1});
    };
    FixPoint start{}, last{};
    bool open = false;
    for (size_t i = 0; i < flat.points.size(); ++i) {
        BYTE type = flat.types[i] & ~PT_CLOSEFIGURE;
        if (type == PT_MOVETO) {
            if (open) add(last, start);  // every figure is closed for filling
            start = last = flat.points[i];
            open = true;
        } else {
            if (!open) {
                start = last = flat.points[i];
                open = true;
                continue;
            }
            add(last, flat.points[i]);
            last = flat.points[i];
        }
    }
    if (open) add(last, start);
    return edges;
}

}  // namespace

void ScanPath(const DevicePath& path, int fillMode, const RECT& limit,
              const std::function<void(LONG y, LONG x0, LONG x1)>& span) {
    std::vector<Edge> edges = EdgesOf(path, limit);
    if (edges.empty() || limit.left >= limit.right || limit.top >= limit.bottom) return;
    // Only edges crossing the rows of the limit count; one wholly right of it only ends
    // spans there, so it becomes a vertical edge on the limit.
    int64_t topSample = int64_t{limit.top} * kFixOne, bottomSample = int64_t{limit.bottom} * kFixOne;
    int64_t rightSample = int64_t{limit.right} * kFixOne;
    edges.erase(std::remove_if(edges.begin(), edges.end(),
                               [&](const Edge& e) {
                                   // An edge covers its top but not its bottom, so one ending
                                   // exactly on the first sample line does not count. Edges left
                                   // of the limit are kept, because they still decide whether its
                                   // first pixel is inside.
                                   return e.y1 <= topSample || e.y0 >= bottomSample;
                               }),
                edges.end());
    for (Edge& e : edges)
        if (e.x0 >= rightSample && e.x1 >= rightSample) e.x0 = e.x1 = rightSample;
    if (edges.empty()) return;
    // Sorted by top so that `next` only moves forward and each edge enters the active list once.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    int64_t minY = edges.front().y0, maxY = minY;
    for (const Edge& e : edges) maxY = std::max(maxY, e.y1);
    // Rows whose sample line y*16 lies in [minY, maxY).
    int64_t firstRow = std::max<int64_t>(CeilDiv(minY, kFixOne), limit.top);
    int64_t endRow = std::min<int64_t>(CeilDiv(maxY, kFixOne), limit.bottom);
    std::vector<const Edge*> active;
    std::vector<std::pair<int64_t, int>> crossings;
    size_t next = 0;
    for (int64_t row = firstRow; row < endRow; ++row) {
        int64_t sample = row * kFixOne;
        while (next < edges.size() && edges[next].y0 <= sample) active.push_back(&edges[next++]);
        // Dropping edges that end on this line makes a shared corner count once: of two edges
        // covering 0 to 32 and 32 to 64, only the second is active at 32.
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Edge* e) { return e->y1 <= sample; }),
                     active.end());
        crossings.clear();
        for (const Edge* e : active) {
            if (e->y0 > sample) continue;
            // First pixel whose sample x is at or right of the crossing.
            int64_t dy = e->y1 - e->y0;
            // The crossing is kept as a fraction over dy and rounded up just once. For an edge
            // from (0, 0) to (40, 32), row 1 gives 16 * 40 = 640 over 32 * 16 = 512, so pixel 2 is
            // the first one at or right of it.
            int64_t num = e->x0 * dy + (sample - e->y0) * (e->x1 - e->x0);
            crossings.push_back({CeilDiv(num, dy * kFixOne), e->dir});
        }
        if (crossings.size() < 2) continue;
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            // ALTERNATE counts crossings, WINDING adds up directions. For two nested squares drawn
            // the same way, crossing at 0, 2, 6 and 8, ALTERNATE gives [0, 2) and [6, 8); WINDING
            // also gives [2, 6), as a separate span that touches its neighbours.
            winding += fillMode == WINDING ? crossings[i].second : 1;
            bool inside = fillMode == WINDING ? winding != 0 : (winding & 1) != 0;
            if (!inside) continue;
            // Clipping to the limit happens only here, after the count, so crossings left of it
            // have had their effect. Two crossings that round to the same pixel give an empty
            // span, which is skipped.
            int64_t x0 = std::max<int64_t>(crossings[i].first, limit.left);
            int64_t x1 = std::min<int64_t>(crossings[i + 1].first, limit.right);
            if (x0 < x1) span(static_cast<LONG>(row), static_cast<LONG>(x0), static_cast<LONG>(x1));
        }
    }
}

Region PathRegion(const DevicePath& path, int fillMode, const RECT& limit) {
    std::vector<RECT> rects;
    ScanPath(path, fillMode, limit, [&](LONG y, LONG x0, LONG x1) {
        // Joins a span to the one straight above when they match, keeping the list short.
        rects.push_back({x0, y, x1, y + 1});
    });
    // Rows of one y come in order; merge runs of equal rows.
    std::vector<RECT> merged;
    merged.reserve(rects.size());
    size_t i = 0;
    std::vector<RECT> previousRow;
    size_t previousStart = 0;
    while (i < rects.size()) {
        size_t j = i;
        while (j < rects.size() && rects[j].top == rects[i].top) ++j;
        // A row joins the band above only if it follows without a gap and has the same spans; a
        // blank row between them starts a new band.
        bool same = previousRow.size() == j - i && !merged.empty() && merged.back().bottom == rects[i].top;
        for (size_t k = 0; same && k < previousRow.size(); ++k)
            same = previousRow[k].left == rects[i + k].left && previousRow[k].right == rects[i + k].right;
        if (same) {
            // Stretches all boxes of the current band, which begins at previousStart. Three equal
            // rows of [0, 10) from y 0 thus end up as the single box {0, 0, 10, 3}.
            for (size_t k = previousStart; k < merged.size(); ++k) merged[k].bottom = rects[i].bottom;
        } else {
            previousStart = merged.size();
            previousRow.assign(rects.begin() + static_cast<std::ptrdiff_t>(i),
                               rects.begin() + static_cast<std::ptrdiff_t>(j));
            merged.insert(merged.end(), previousRow.begin(), previousRow.end());
        }
        i = j;
    }
    return Region::FromRects(merged);
}

}  // namespace orv::gdi
