// The outline of rectangles of one colour: filled by the nonzero rule it covers what the
// rectangles cover, no more, and has no edge inside the union.
#include <gtest/gtest.h>

#include <RectUnion.h>

#include <string>
#include <vector>

using orv::pdf::UnitPoint;
using orv::pdf::UnitRect;

namespace {

// The winding number of the loops around a point (no point of the test lies on an edge).
int Winding(const std::vector<std::vector<UnitPoint>>& loops, double x, double y) {
    int winding = 0;
    for (const auto& loop : loops)
        for (size_t k = 0; k < loop.size(); ++k) {
            const UnitPoint a = loop[k], b = loop[(k + 1) % loop.size()];
            if (a.x != b.x) continue;  // horizontal edges cross no horizontal ray
            const bool up = b.y > a.y;
            if (a.x > x && y > std::min(a.y, b.y) && y < std::max(a.y, b.y)) winding += up ? 1 : -1;
        }
    return winding;
}

}  // namespace

TEST(RectUnion, OutlinesFillWhatTheRectanglesCoverWithNoInnerEdge) {
    struct Case {
        const char* name;
        std::vector<UnitRect> rects;
        size_t loops;
    } cases[] = {
        {"a row and the row below it, shifted", {{0, 0, 3, 1}, {1, 1, 5, 2}}, 1},
        {"a ring", {{0, 0, 3, 1}, {0, 2, 3, 3}, {0, 1, 1, 2}, {2, 1, 3, 2}}, 2},
        {"squares touching at a corner", {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 0, 3, 1}}, 3},
        {"overlapping", {{0, 0, 4, 2}, {1, 1, 3, 4}, {2, -1, 5, 1}}, 1},
        {"apart", {{0, 0, 1, 1}, {5, 5, 6, 7}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loops = orv::pdf::UnionOutline(c.rects);
        EXPECT_EQ(loops.size(), c.loops);
        for (const auto& loop : loops) {
            // Corners only: each turns, from level to upright and back.
            ASSERT_EQ(loop.size() % 2, 0u);
            for (size_t k = 0; k < loop.size(); ++k) {
                const UnitPoint a = loop[k], b = loop[(k + 1) % loop.size()], d = loop[(k + 2) % loop.size()];
                EXPECT_TRUE((a.x == b.x) != (a.y == b.y)) << "a slanting or empty edge";
                EXPECT_NE(a.y == b.y, b.y == d.y) << "a corner that does not turn";
            }
        }
        for (double y = -1.5; y < 8; y += 0.5)
            for (double x = -1.5; x < 8; x += 0.5) {
                if (x == static_cast<int>(x) || y == static_cast<int>(y)) continue;  // on a grid line
                bool inside = false;
                for (const UnitRect& r : c.rects) inside = inside || (x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1);
                const int winding = Winding(loops, x, y);
                EXPECT_EQ(winding != 0, inside) << x << " " << y;
                EXPECT_LE(winding, 1) << x << " " << y << ": edges inside the union";
            }
    }
}
