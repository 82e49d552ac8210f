// A region of device pixels: a set of rectangles kept by pixman, with value semantics.
#pragma once

#include <win/types.h>

#include <pixman.h>

#include <vector>

namespace orv::gdi {

class Region {
public:
    Region();
    explicit Region(const RECT& rect);
    Region(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&& other) noexcept;
    ~Region();

    // From rectangles that each hold whole rows of one band (as scanline fillers give them).
    static Region FromRects(const std::vector<RECT>& rects);

    bool Empty() const;
    // The smallest rectangle holding the region; all zero for an empty one.
    RECT Bounds() const;
    // Rectangles sorted top to bottom, then left to right, no two overlapping.
    std::vector<RECT> Rects() const;
    bool Contains(LONG x, LONG y) const;
    bool Intersects(const RECT& rect) const;
    bool operator==(const Region& other) const;

    void Intersect(const Region& other);
    void Intersect(const RECT& rect);
    void Unite(const Region& other);
    void Unite(const RECT& rect);
    void Subtract(const Region& other);
    void Xor(const Region& other);
    void Offset(LONG dx, LONG dy);
    void Clear();

    pixman_region32_t* Raw() { return &region_; }
    const pixman_region32_t* Raw() const { return &region_; }

private:
    pixman_region32_t region_;
};

}  // namespace orv::gdi
