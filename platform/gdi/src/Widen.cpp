// Widening of paths by geometric pens.
#include "Widen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orv::gdi {

namespace {

struct P {
    double x, y;
};

// The part of the plane whose pixels are wanted, in 28.4; pieces wholly outside it are
// left out, as a convex piece adds nothing to the winding fill outside itself.
struct Window {
    double left = -HUGE_VAL, top = -HUGE_VAL, right = HUGE_VAL, bottom = HUGE_VAL;
    bool Misses(double x0, double y0, double x1, double y1) const {
        return x1 < left || x0 > right || y1 < top || y0 > bottom;
    }
};

// Adds one convex piece, turned the same way as every other piece so that the winding
// fill unites them.
void AddPiece(DevicePath& out, std::vector<P> points, const Window& window) {
    if (points.size() < 3) return;
    double x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
    for (const P& p : points) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    if (window.Misses(x0, y0, x1, y1)) return;
    double area = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const P &a = points[i], &b = points[(i + 1) % points.size()];
        area += a.x * b.y - b.x * a.y;
    }
    if (area == 0) return;
    if (area > 0) std::reverse(points.begin(), points.end());
    auto fix = [](double v) { return static_cast<LONG>(std::lround(v)); };
    out.MoveTo({fix(points[0].x), fix(points[0].y)});
    for (size_t i = 1; i < points.size(); ++i) out.LineTo({fix(points[i].x), fix(points[i].y)});
    out.CloseFigure();
}

std::vector<P> Circle(P c, double r) {
    // Bounded before it becomes an int: a wide pen under a large transform asks for more
    // steps than an int holds.
    const double wanted = std::ceil(2 * std::numbers::pi * r / (kFixOne * 1.5));
    const int steps = wanted > 8 ? (wanted < 256 ? static_cast<int>(wanted) : 256) : 8;
    std::vector<P> points;
    for (int i = 0; i < steps; ++i) {
        double a = 2 * std::numbers::pi * i / steps;
        points.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return points;
}

struct Stroker {
    DevicePath& out;
    const DevicePen& pen;
    double half;
    Window window;

    void Piece(std::vector<P> points) { AddPiece(out, std::move(points), window); }

    void Disc(P c) {
        if (!window.Misses(c.x - half, c.y - half, c.x + half, c.y + half)) Piece(Circle(c, half));
    }

    // Whether a straight stroke from a to b, caps included (a square cap reaches half a
    // width times the square root of two), stays clear of the window.
    bool Misses(P a, P b) const {
        const double reach = half * 1.5;
        return window.Misses(std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
                             std::max(a.y, b.y) + reach);
    }

    void Segment(P a, P b) {
        double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        if (len == 0) return;
        double nx = -dy / len * half, ny = dx / len * half;
        Piece({{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}});
    }

    void Cap(P at, P from) {
        UINT cap = pen.endCap;
        if (cap == PS_ENDCAP_FLAT) return;
        if (cap == PS_ENDCAP_ROUND) return Disc(at);
        double dx = at.x - from.x, dy = at.y - from.y, len = std::hypot(dx, dy);
        if (len == 0) return;
        double ux = dx / len * half, uy = dy / len * half;
        Piece({{at.x - uy, at.y + ux}, {at.x - uy + ux, at.y + ux + uy}, {at.x + uy + ux, at.y - ux + uy},
                       {at.x + uy, at.y - ux}});
    }

    void Join(P before, P at, P after) {
        double d1x = at.x - before.x, d1y = at.y - before.y, d2x = after.x - at.x, d2y = after.y - at.y;
        double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
        if (l1 == 0 || l2 == 0) return;
        double cross = d1x * d2y - d1y * d2x;
        // A turn too slight to open a visible wedge (as between the pieces of a flattened
        // curve) is closed by a bevel whatever the join.
        bool slight = std::fabs(cross) / (l1 * l2) * half < kFixOne / 4.0 && d1x * d2x + d1y * d2y > 0;
        if (pen.join == PS_JOIN_ROUND && !slight) return Disc(at);
        if (cross == 0) return;
        double side = cross > 0 ? -1 : 1;  // the outer side of the turn
        P o1{at.x - d1y / l1 * half * side, at.y + d1x / l1 * half * side};
        P o2{at.x - d2y / l2 * half * side, at.y + d2x / l2 * half * side};
        if (pen.join == PS_JOIN_MITER && !slight) {
            double cosTurn = (d1x * d2x + d1y * d2y) / (l1 * l2);
            double miter = 1 / std::sqrt(std::max(1e-12, (1 + cosTurn) / 2));  // miter length / half width
            if (miter <= pen.miterLimit) {
                double mx = (o1.x + o2.x) / 2 - at.x, my = (o1.y + o2.y) / 2 - at.y, ml = std::hypot(mx, my);
                if (ml > 0) {
                    P tip{at.x + mx / ml * half * miter, at.y + my / ml * half * miter};
                    return Piece({at, o1, tip, o2});
                }
            }
        }
        Piece({at, o1, o2});
    }

    void Figure(const std::vector<P>& pts, bool closed) {
        if (pts.empty()) return;
        std::vector<P> v;
        for (const P& p : pts)
            if (v.empty() || p.x != v.back().x || p.y != v.back().y) v.push_back(p);
        if (closed && v.size() > 1 && v.front().x == v.back().x && v.front().y == v.back().y) v.pop_back();
        if (v.size() == 1) {
            if (pen.endCap == PS_ENDCAP_ROUND) Disc(v[0]);
            return;
        }
        size_t n = v.size();
        for (size_t i = 0; i + 1 < n; ++i) Segment(v[i], v[i + 1]);
        if (closed) {
            Segment(v[n - 1], v[0]);
            for (size_t i = 0; i < n; ++i) Join(v[(i + n - 1) % n], v[i], v[(i + 1) % n]);
        } else {
            for (size_t i = 1; i + 1 < n; ++i) Join(v[i - 1], v[i], v[i + 1]);
            Cap(v[0], v[1]);
            Cap(v[n - 1], v[n - 2]);
        }
    }
};

}  // namespace

std::vector<double> DashPattern(const DevicePen& pen) {
    // A geometric pen's stock dashes and gaps are so many of its widths.
    auto widths = [&pen](std::vector<double> pattern) {
        for (double& d : pattern) d *= std::max(pen.width, 1.0);
        return pattern;
    };
    switch (pen.style) {
    case PS_DASH: return pen.geometric ? widths({3, 1}) : std::vector<double>{18, 6};
    case PS_DOT: return pen.geometric ? widths({1, 1}) : std::vector<double>{3, 3};
    case PS_DASHDOT: return pen.geometric ? widths({3, 1, 1, 1}) : std::vector<double>{9, 6, 3, 6};
    case PS_DASHDOTDOT: return pen.geometric ? widths({3, 1, 1, 1, 1, 1}) : std::vector<double>{9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE: return {1, 1};
    case PS_USERSTYLE: {
        std::vector<double> pattern = pen.userStyle;
        double total = 0;
        for (double d : pattern) total += d;
        if (total <= 0) pattern.clear();
        return pattern;
    }
    default: return {};
    }
}

DevicePath WidenPath(const DevicePath& path, const DevicePen& pen, const RECT* limit) {
    DevicePath flat = path.Flattened();
    DevicePath out;
    Stroker stroker{out, pen, std::max(pen.width, 1.0) * kFixOne / 2, {}};
    if (limit)
        stroker.window = {double(limit->left) * kFixOne, double(limit->top) * kFixOne, double(limit->right) * kFixOne,
                          double(limit->bottom) * kFixOne};
    std::vector<double> dashes = DashPattern(pen);
    for (double& d : dashes) d *= kFixOne;

    // A dash pattern finer than anything visible over a huge path would make millions of
    // pieces: past that the line is drawn solid.
    if (!dashes.empty()) {
        double length = 0, period = 0;
        for (size_t i = 1; i < flat.points.size(); ++i)
            length += std::hypot(double(flat.points[i].x) - flat.points[i - 1].x,
                                 double(flat.points[i].y) - flat.points[i - 1].y);
        for (double d : dashes) period += d;
        if (length / period > 1e5) dashes.clear();
    }

    std::vector<P> figure;
    auto finish = [&](bool closed) {
        if (figure.empty()) return;
        if (dashes.empty()) {
            stroker.Figure(figure, closed);
        } else {
            // Walks the figure, cutting it into dashes that each get caps.
            if (closed) figure.push_back(figure.front());
            size_t index = 0;
            double left = dashes[0];
            bool on = true;
            std::vector<P> dash{figure[0]};
            // Most dashes of a figure far larger than the device are straight ones outside
            // it: those are passed over before any piece of them is made.
            auto stroke = [&] {
                if (dash.size() != 2 || !stroker.Misses(dash[0], dash[1])) stroker.Figure(dash, false);
            };
            for (size_t i = 0; i + 1 < figure.size(); ++i) {
                P a = figure[i], b = figure[i + 1];
                double len = std::hypot(b.x - a.x, b.y - a.y), done = 0;
                while (len - done > left) {
                    done += left;
                    P cut{a.x + (b.x - a.x) * done / len, a.y + (b.y - a.y) * done / len};
                    if (on) {
                        dash.push_back(cut);
                        stroke();
                    }
                    dash.assign(1, cut);
                    on = !on;
                    index = (index + 1) % dashes.size();
                    left = dashes[index];
                }
                left -= len - done;
                if (on) dash.push_back(b);
            }
            if (on && dash.size() > 1) stroke();
        }
        figure.clear();
    };
    for (size_t i = 0; i < flat.points.size(); ++i) {
        BYTE type = flat.types[i] & ~PT_CLOSEFIGURE;
        if (type == PT_MOVETO) finish(false);
        figure.push_back({double(flat.points[i].x), double(flat.points[i].y)});
        if (flat.types[i] & PT_CLOSEFIGURE) finish(true);
    }
    finish(false);
    return out;
}

}  // namespace orv::gdi
