// The outline of a union of axis-parallel rectangles, for filling rectangles of one colour
// as one shape: a reader that smooths edges smooths only the shape's own, never a seam
// where two of its rectangles meet.
#pragma once

#include <cstdint>
#include <vector>

namespace orv::pdf {

// A rectangle in whole units (the writer's points scaled so that coordinates it takes for
// one are one number): x0 < x1, y0 < y1.
struct UnitRect {
    int64_t x0, y0, x1, y1;
};

struct UnitPoint {
    int64_t x, y;
};

// Whether two rectangles share a stretch of their boundary or overlap (corners alone do
// not count).
bool Touch(const UnitRect& a, const UnitRect& b);

// The closed loops that outline the union, each with the union on its left (outer loops
// counter-clockwise where y grows upward, holes clockwise), so that filling them all as one
// path by the nonzero rule fills the union. Corners only: points along a straight side are
// left out. The rectangles may overlap.
std::vector<std::vector<UnitPoint>> UnionOutline(const std::vector<UnitRect>& rects);

// The cells of the grid UnionOutline lays over rectangles whose sides lie on `xs` and `ys`
// distinct coordinates; it keeps to what a page can afford.
constexpr int64_t kMaxUnionCells = int64_t{1} << 20;

}  // namespace orv::pdf
