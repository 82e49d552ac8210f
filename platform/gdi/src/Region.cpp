// Regions over pixman's 32-bit regions.
#include "Region.h"

#include <utility>

namespace orv::gdi {

namespace {

// Keeps a set of device pixels as one pixman region per object and maps the set operations onto
// pixman calls that edit it in place. Each constructor leaves region_ initialised and the
// destructor finishes it, so every method in between may rely on a valid region, empty or not.
// Boxes are half-open: right and bottom edges lie outside. The const_casts only let const methods
// and const arguments be handed to pixman for reading.
pixman_box32_t Box(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

Region::Region() { pixman_region32_init(&region_); }

Region::Region(const RECT& rect) {
    // Edges are not swapped here: a rectangle such as {10, 0, 5, 8} gives an empty region, so
    // callers that take corners in either order must sort them first.
    if (rect.left < rect.right && rect.top < rect.bottom) {
        pixman_box32_t box = Box(rect);
        pixman_region32_init_with_extents(&region_, &box);
    } else {
        pixman_region32_init(&region_);
    }
}

Region::Region(const Region& other) {
    // The copy replaces the contents of an initialised region and may free its old boxes, so the
    // empty init has to come first.
    pixman_region32_init(&region_);
    pixman_region32_copy(&region_, &other.region_);
}

// Copies rather than steals, so the source keeps its boxes and each object still finishes its own
// storage.
Region::Region(Region&& other) noexcept : Region() { pixman_region32_copy(&region_, &other.region_); }

Region& Region::operator=(const Region& other) {
    if (this != &other) pixman_region32_copy(&region_, &other.region_);
    return *this;
}

Region& Region::operator=(Region&& other) noexcept {
    if (this != &other) pixman_region32_copy(&region_, &other.region_);
    return *this;
}

Region::~Region() { pixman_region32_fini(&region_); }

Region Region::FromRects(const std::vector<RECT>& rects) {
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(rects.size());
    for (const RECT& r : rects)
        if (r.left < r.right && r.top < r.bottom) boxes.push_back(Box(r));
    Region result;
    // The rectangle init starts a region from scratch, so the one the default constructor made is
    // finished first. If it fails, the result is initialised again as empty and stays fit to use
    // and destroy.
    pixman_region32_fini(&result.region_);
    if (!pixman_region32_init_rects(&result.region_, boxes.data(), static_cast<int>(boxes.size())))
        pixman_region32_init(&result.region_);
    return result;
}

bool Region::Empty() const { return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&region_)); }

RECT Region::Bounds() const {
    if (Empty()) return {0, 0, 0, 0};
    const pixman_box32_t* b = pixman_region32_extents(const_cast<pixman_region32_t*>(&region_));
    return {b->x1, b->y1, b->x2, b->y2};
}

std::vector<RECT> Region::Rects() const {
    int count = 0;
    // These boxes belong to the region and would not survive a later edit, hence the copy handed
    // to the caller.
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&region_), &count);
    std::vector<RECT> rects;
    rects.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) rects.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
    return rects;
}

bool Region::Contains(LONG x, LONG y) const {
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&region_), x, y, nullptr);
}

bool Region::Intersects(const RECT& rect) const {
    pixman_box32_t box = Box(rect);
    if (box.x1 >= box.x2 || box.y1 >= box.y2) return false;
    // Partial and full overlap both count; only "wholly outside" means no.
    return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(&region_), &box) != PIXMAN_REGION_OUT;
}

bool Region::operator==(const Region& other) const {
    return pixman_region32_equal(const_cast<pixman_region32_t*>(&region_),
                                 const_cast<pixman_region32_t*>(&other.region_));
}

void Region::Intersect(const Region& other) {
    pixman_region32_intersect(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
}

void Region::Intersect(const RECT& rect) { Intersect(Region(rect)); }

void Region::Unite(const Region& other) {
    pixman_region32_union(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
}

void Region::Unite(const RECT& rect) { Unite(Region(rect)); }

void Region::Subtract(const Region& other) {
    pixman_region32_subtract(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
}

void Region::Xor(const Region& other) {
    // The overlap must be taken before Unite changes this region. On one row, [0, 10) and [5, 15)
    // share [5, 10); the union [0, 15) less that leaves [0, 5) and [10, 15).
    Region both(*this);
    both.Intersect(other);
    Unite(other);
    Subtract(both);
}

void Region::Offset(LONG dx, LONG dy) { pixman_region32_translate(&region_, dx, dy); }

void Region::Clear() {
    pixman_region32_fini(&region_);
    pixman_region32_init(&region_);
}

}  // namespace orv::gdi
