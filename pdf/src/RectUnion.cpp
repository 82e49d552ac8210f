/*
 * Tests whether two rectangles share area or part of an edge, and traces the outline of a union of
 * rectangles. UnionOutline builds a grid from the distinct x and y values, counts the rectangles
 * over each cell, then turns the borders between covered and bare cells into directed edges.
 * Following the edges gives closed loops: with y upward, outer ones run counterclockwise and holes
 * clockwise.
 */
#include "RectUnion.h"

#include <algorithm>
#include <map>

namespace orv::pdf {

// Comparisons are strict, so rectangles meeting at a single corner do not touch: there neither
// axis overlaps.
bool Touch(const UnitRect& a, const UnitRect& b) {
    const bool xOverlap = a.x0 < b.x1 && b.x0 < a.x1, yOverlap = a.y0 < b.y1 && b.y0 < a.y1;
    if (xOverlap && yOverlap) return true;
    if ((a.x1 == b.x0 || b.x1 == a.x0) && yOverlap) return true;
    return (a.y1 == b.y0 || b.y1 == a.y0) && xOverlap;
}

std::vector<std::vector<UnitPoint>> UnionOutline(const std::vector<UnitRect>& rects) {
    std::vector<std::vector<UnitPoint>> loops;
    if (rects.empty()) return loops;
    std::vector<int64_t> xs, ys;
    for (const UnitRect& r : rects) {
        xs.push_back(r.x0), xs.push_back(r.x1);
        ys.push_back(r.y0), ys.push_back(r.y1);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // These count grid lines, so there are nx - 1 by ny - 1 cells; the extra row and column take
    // the closing marks.
    const int64_t nx = static_cast<int64_t>(xs.size()), ny = static_cast<int64_t>(ys.size());
    auto xi = [&](int64_t v) { return std::lower_bound(xs.begin(), xs.end(), v) - xs.begin(); };
    auto yi = [&](int64_t v) { return std::lower_bound(ys.begin(), ys.end(), v) - ys.begin(); };

    // How many rectangles cover each cell, by sums of their corners' marks.
    std::vector<int32_t> cover(static_cast<size_t>(nx * ny), 0);
    auto at = [&](int64_t i, int64_t j) -> int32_t& { return cover[static_cast<size_t>(j * nx + i)]; };
    for (const UnitRect& r : rects) {
        const int64_t i0 = xi(r.x0), i1 = xi(r.x1), j0 = yi(r.y0), j1 = yi(r.y1);
        // For one rectangle alone the marks +1, -1, -1, +1 sum to 1 in cell (0, 0) and 0
        // elsewhere. A rectangle of no width cancels itself. One reversed on a single axis would
        // subtract cover, so x0 <= x1 and y0 <= y1 must hold.
        ++at(i0, j0), --at(i1, j0), --at(i0, j1), ++at(i1, j1);
    }
    for (int64_t j = 0; j < ny; ++j)
        for (int64_t i = 0; i < nx; ++i)
            at(i, j) += (i ? at(i - 1, j) : 0) + (j ? at(i, j - 1) : 0) - (i && j ? at(i - 1, j - 1) : 0);
    auto covered = [&](int64_t i, int64_t j) { return i >= 0 && j >= 0 && i < nx - 1 && j < ny - 1 && at(i, j) > 0; };

    // The boundary's edges, directed with the union on their left, from grid corner to corner.
    std::multimap<int64_t, int64_t> from;  // corner -> corner; each loop starts at its lowest
    // Row and column fold into one number: with nx = 3, column 2 of row 1 is 5, and 5 % 3 and 5 /
    // 3 give them back.
    auto key = [&](int64_t i, int64_t j) { return j * nx + i; };
    for (int64_t j = 0; j < ny; ++j)
        for (int64_t i = 0; i + 1 < nx; ++i) {
            const bool above = covered(i, j), below = covered(i, j - 1);
            if (above && !below) from.emplace(key(i, j), key(i + 1, j));
            if (below && !above) from.emplace(key(i + 1, j), key(i, j));
        }
    for (int64_t i = 0; i < nx; ++i)
        for (int64_t j = 0; j + 1 < ny; ++j) {
            const bool right = covered(i, j), left = covered(i - 1, j);
            if (right && !left) from.emplace(key(i, j + 1), key(i, j));
            if (left && !right) from.emplace(key(i, j), key(i, j + 1));
        }

    // Every corner has as many edges in as out: a walk from any edge comes back to its start.
    while (!from.empty()) {
        auto edge = from.begin();
        const int64_t start = edge->first;
        std::vector<int64_t> corners{start};
        int64_t next = edge->second;
        from.erase(edge);
        while (next != start) {
            corners.push_back(next);
            auto out = from.find(next);
            if (out == from.end()) break;  // cannot happen: the edges balance at every corner
            next = out->second;
            from.erase(out);
        }
        std::vector<UnitPoint> loop;
        const size_t n = corners.size();
        for (size_t k = 0; k < n; ++k) {
            const int64_t prev = corners[(k + n - 1) % n], cur = corners[k], after = corners[(k + 1) % n];
            // A corner between two edges on one line only marks another rectangle's grid line and
            // is dropped. The indexes wrap, so the first corner is tested too.
            const bool straight = (prev % nx == cur % nx && cur % nx == after % nx) ||
                                  (prev / nx == cur / nx && cur / nx == after / nx);
            if (!straight) loop.push_back({xs[static_cast<size_t>(cur % nx)], ys[static_cast<size_t>(cur / nx)]});
        }
        if (loop.size() >= 4) loops.push_back(std::move(loop));
    }
    return loops;
}

}  // namespace orv::pdf
