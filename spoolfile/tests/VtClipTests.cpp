// Clip accumulation: rectangles, both path forms, shapes, and playing a clip back.
#include "VtClip.h"
#include "VtFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Found by argument-dependent lookup, so at global scope; static keeps them to this file.
static bool operator==(const SRECT& a, const SRECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static bool operator==(const POINTS& a, const POINTS& b) { return a.x == b.x && a.y == b.y; }

namespace {

// One closed subpath of three points with legs of 10, and bounds that match them. Tests that need
// a path without bounds clear them afterwards.
VtPath Triangle(SHORT x, SHORT y, BYTE flags = 0) {
    VtPath p;
    p.flags = flags;
    p.subpaths.push_back(VtSubpath{VT_SUBPATH_BEGIN | VT_SUBPATH_END | VT_SUBPATH_CLOSE, 0, 3});
    p.points = {{x, y}, {static_cast<SHORT>(x + 10), y}, {x, static_cast<SHORT>(y + 10)}};
    p.bounds = SRECT{x, y, static_cast<SHORT>(x + 10), static_cast<SHORT>(y + 10)};
    return p;
}

// A shape payload is the kind byte and two corners as little-endian 16-bit values, 9 bytes in all;
// -32768 is stored as 0x00, 0x80. The corners may come in any order.
std::vector<BYTE> Shape(BYTE kind, SHORT x0, SHORT y0, SHORT x1, SHORT y1) {
    std::vector<BYTE> b{kind};
    for (SHORT v : {x0, y0, x1, y1}) {
        b.push_back(static_cast<BYTE>(v));
        b.push_back(static_cast<BYTE>(static_cast<uint16_t>(v) >> 8));
    }
    return b;
}

TEST(VtClipTest, RectanglesAccumulateInOrder) {
    CVtClip clip;
    SRECT a[] = {{0, 0, 10, 10}, {20, 20, 30, 30}};
    SRECT b[] = {{5, 5, 1, 1}};
    // A later call appends to the rectangles already held; it does not replace them.
    ASSERT_TRUE(clip.AddRects(a, 2));
    ASSERT_TRUE(clip.AddRects(b, 1));
    EXPECT_EQ(clip.GetState(), CVtClip::RECTS);
    ASSERT_EQ(clip.GetRectCount(), 3u);
    EXPECT_EQ(clip.GetRects()[1], a[1]);
    EXPECT_EQ(clip.GetRects()[2], b[0]);  // kept as given
    clip.Reset();
    EXPECT_EQ(clip.GetState(), CVtClip::EMPTY);
    EXPECT_EQ(clip.GetRectCount(), 0u);
}

TEST(VtClipTest, PathAfterRectanglesBecomesOnePathWithTheRectanglesFirst) {
    CVtClip clip;
    SRECT rects[] = {{0, 0, 10, 10}, {50, 40, 20, 30}};
    ASSERT_TRUE(clip.AddRects(rects, 2));
    VtPath tri = Triangle(100, 100, 1);
    ASSERT_TRUE(clip.AddPath(&tri));
    ASSERT_EQ(clip.GetState(), CVtClip::PATH);
    const VtPath* p = clip.GetPath();
    ASSERT_EQ(p->subpaths.size(), 3u);
    // Each rectangle turns into a subpath of four points, so the second starts at point 4 and the
    // triangle at point 8.
    EXPECT_EQ(p->subpaths[1].first, 4u);
    EXPECT_EQ(p->subpaths[2].first, 8u);
    EXPECT_EQ(p->subpaths[2].count, 3u);
    EXPECT_EQ(p->points[4], (POINTS{20, 30}));  // normalised: (left, top) first
    EXPECT_EQ(p->points[8], (POINTS{100, 100}));
    // The union of all three parts: 0 to 10 from the first rectangle, 20 to 50 across and 30 to 40
    // down from the second, 100 to 110 from the triangle.
    EXPECT_EQ(p->bounds, (SRECT{0, 0, 110, 110}));
    EXPECT_EQ(p->flags, 1);
}

TEST(VtClipTest, PathsOfTheOtherFormMergeInsteadOfBeingDropped) {
    for (bool exFirst : {false, true}) {
        SCOPED_TRACE(exFirst ? "VtPathEx held" : "VtPath held");
        CVtClip clip;
        VtPath first = Triangle(0, 0, 0x02);
        VtPath second = Triangle(-50, 200, 1);
        // A VtPathEx carries no bounds.
        if (exFirst) {
            // Zeroed bounds show whether the merge works from the points: a union of the second
            // triangle's box with this zero box would end at 0 on the right, not at 10.
            first.bounds = SRECT{};
            ASSERT_TRUE(clip.AddPathEx(&first));
            ASSERT_TRUE(clip.AddPath(&second));
        } else {
            second.bounds = SRECT{};
            ASSERT_TRUE(clip.AddPath(&first));
            ASSERT_TRUE(clip.AddPathEx(&second));
        }
        // The form held first decides the state; the path that joins it is converted.
        EXPECT_EQ(clip.GetState(), exFirst ? CVtClip::PATHEX : CVtClip::PATH);
        const VtPath* p = clip.GetPath();
        ASSERT_EQ(p->subpaths.size(), 2u);
        EXPECT_EQ(p->points.size(), 6u);
        EXPECT_EQ(p->flags, 1);  // OR of both, bit 1 cleared
        // The first triangle spans 0 to 10 both ways, the second -50 to -40 across and 200 to 210
        // down.
        EXPECT_EQ(p->bounds, (SRECT{-50, 0, 10, 210}));
    }
}

TEST(VtClipTest, RectanglesJoinAHeldPathExAsSubpaths) {
    CVtClip clip;
    VtPath tri = Triangle(0, 0);
    ASSERT_TRUE(clip.AddPathEx(&tri));
    SRECT r[] = {{1, 2, 3, 4}};
    ASSERT_TRUE(clip.AddRects(r, 1));
    // Rectangles do not turn the held path back into a list; the state stays and each one adds a
    // four-point subpath.
    EXPECT_EQ(clip.GetState(), CVtClip::PATHEX);
    EXPECT_EQ(clip.GetPath()->subpaths.size(), 2u);
    EXPECT_EQ(clip.GetPath()->subpaths[1].count, 4u);
}

TEST(VtClipTest, MoreThan65535SubpathsAreKept) {
    CVtClip clip;
    VtPath tri = Triangle(0, 0);
    ASSERT_TRUE(clip.AddPath(&tri));
    // With the triangle this makes 70001 subpaths; a 16-bit count would wrap to 4465.
    std::vector<SRECT> many(70000, SRECT{1, 1, 2, 2});
    ASSERT_TRUE(clip.AddRects(many.data(), static_cast<int>(many.size())));
    EXPECT_EQ(clip.GetPath()->subpaths.size(), 70001u);
}

TEST(VtClipTest, NoRectanglesGiveAnEmptyPathWithInvertedBounds) {
    // A null pointer is accepted with a count of 0, and the result is still a path object, not
    // null.
    auto p = CVtClip::RectToPath(nullptr, 0);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->subpaths.empty());
    EXPECT_EQ(p->bounds, (SRECT{32767, 32767, -32768, -32768}));
}

TEST(VtClipTest, EllipseShapeBecomesFourBezierSegments) {
    // One start point and three points for each of four curves, 13 in all, from the rightmost
    // point over the top and back. The control points lie about 0.5523 of the radius from the
    // axes: 45 - 24.85 rounds to 20 and 45 + 24.85 to 70.
    const std::vector<POINTS> expected = {{90, 45}, {90, 20}, {70, 0},  {45, 0},  {20, 0},  {0, 20}, {0, 45},
                                          {0, 70},  {20, 90}, {45, 90}, {70, 90}, {90, 70}, {90, 45}};
    struct Case {
        const char* name;
        std::vector<BYTE> shape;
    } cases[] = {
        {"driver ellipse", Shape(4, 0, 0, 90, 90)},
        {"corners reversed", Shape(4, 90, 90, 0, 0)},
        {"application ellipse", Shape(3, 0, 90, 90, 0)},
    };
    // The kind and the order of the corners must make no difference: all cases have to give the
    // same points, flags and bounds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVtClip clip;
        ASSERT_TRUE(clip.AddClip(c.shape.data(), static_cast<DWORD>(c.shape.size())));
        ASSERT_EQ(clip.GetState(), CVtClip::PATH);
        const VtPath* p = clip.GetPath();
        EXPECT_EQ(p->flags, 3);
        ASSERT_EQ(p->subpaths.size(), 1u);
        EXPECT_EQ(p->subpaths[0].flags, 0x1B);
        EXPECT_EQ(p->points, expected);
        EXPECT_EQ(p->bounds, (SRECT{0, 0, 90, 90}));
    }
}

TEST(VtClipTest, RectangleShapeOtherShapesAndShortPayloads) {
    CVtClip clip;
    auto rect = Shape(6, 30, 40, 10, 20);
    ASSERT_TRUE(clip.AddClip(rect.data(), static_cast<DWORD>(rect.size())));
    ASSERT_EQ(clip.GetState(), CVtClip::PATH);
    // The corners were given as (30, 40) and (10, 20); the path starts at the least corner, and
    // point 2 is the one opposite.
    EXPECT_EQ(clip.GetPath()->points[0], (POINTS{10, 20}));
    EXPECT_EQ(clip.GetPath()->points[2], (POINTS{30, 40}));

    // One byte short of the 9 a shape needs: the call fails and the clip held before stays.
    EXPECT_FALSE(clip.AddClip(rect.data(), 8));
    EXPECT_EQ(clip.GetState(), CVtClip::PATH);

    // The sides are 65535 long, more than a SHORT can hold, so sizes and midpoints have to be
    // worked out in a wider type.
    auto extreme = Shape(4, -32768, -32768, 32767, 32767);  // the widest corners still fit
    ASSERT_TRUE(clip.AddClip(extreme.data(), static_cast<DWORD>(extreme.size())));
    EXPECT_EQ(clip.GetPath()->bounds, (SRECT{-32768, -32768, 32767, 32767}));

    auto pie = Shape(5, 0, 0, 10, 10);
    ASSERT_TRUE(clip.AddClip(pie.data(), static_cast<DWORD>(pie.size())));
    // A kind with no path form still succeeds, but it leaves the clip empty instead of keeping the
    // previous path.
    EXPECT_EQ(clip.GetState(), CVtClip::EMPTY);
}

// Records which clip slot ApplyClip chose.
class ClipRecorder : public CVtFile {
public:
    std::string calls;
    // The comma operator appends the word and then returns TRUE. Each word ends in a space, so the
    // string shows the calls in order, with their counts.
    BOOL OnClipReset() override { return calls += "reset ", TRUE; }
    BOOL OnClipPath(const VtPath* p) override {
        return calls += "path" + std::to_string(p->subpaths.size()) + " ", TRUE;
    }
    BOOL OnClipPathEx(const VtPathEx* p) override {
        return calls += "pathex" + std::to_string(p->subpaths.size()) + " ", TRUE;
    }
    BOOL OnClipRects(const SRECT*, DWORD n) override { return calls += "rects" + std::to_string(n) + " ", TRUE; }
};

TEST(VtClipTest, ApplyClipPlaysTheHeldForm) {
    ClipRecorder file;
    CVtClip clip;
    // An empty clip is played as a reset, not skipped.
    EXPECT_TRUE(file.ApplyClip(&clip));
    SRECT r[] = {{0, 0, 1, 1}, {2, 2, 3, 3}};
    clip.AddRects(r, 2);
    file.ApplyClip(&clip);
    VtPath tri = Triangle(0, 0);
    // The two rectangles are still held, so this makes a path of three subpaths in the Ex form.
    clip.AddPathEx(&tri);
    file.ApplyClip(&clip);
    // Without the reset the triangle would join the held PathEx, and the plain path slot would not
    // be reached.
    clip.Reset();
    clip.AddPath(&tri);
    file.ApplyClip(&clip);
    EXPECT_EQ(file.calls, "reset rects2 pathex3 path1 ");
}

}  // namespace
