// Shapes as device paths.
#include "Shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Scanline.h"

namespace orv::gdi {

FixPoint PathBuilder::Map(double x, double y) const {
    double dx, dy;
    m_.Apply(x, y, dx, dy);
    auto fix = [](double v) {
        double f = std::nearbyint(v * kFixOne);
        if (!(f > -kDeviceLimit * double(kFixOne))) f = -kDeviceLimit * double(kFixOne);  // also NaN
        if (f > kDeviceLimit * double(kFixOne)) f = kDeviceLimit * double(kFixOne);
        return static_cast<LONG>(f);
    };
    return {fix(dx), fix(dy)};
}

void PathBuilder::MoveTo(double x, double y) { path_.MoveTo(Map(x, y)); }
void PathBuilder::LineTo(double x, double y) { path_.LineTo(Map(x, y)); }
void PathBuilder::BezierTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    path_.BezierTo(Map(x1, y1), Map(x2, y2), Map(x3, y3));
}

void PathBuilder::Rect(double l, double t, double r, double b) {
    MoveTo(l, t);
    LineTo(r, t);
    LineTo(r, b);
    LineTo(l, b);
    Close();
}

void PathBuilder::Ellipse(double l, double t, double r, double b) {
    double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    constexpr double k = 0.5522847498307936;
    // Starts at the middle of the right side and goes by way of the top, one curve per quarter.
    MoveTo(r, cy);
    BezierTo(r, cy - ry * k, cx + rx * k, t, cx, t);
    BezierTo(cx - rx * k, t, l, cy - ry * k, l, cy);
    BezierTo(l, cy + ry * k, cx - rx * k, b, cx, b);
    BezierTo(cx + rx * k, b, r, cy + ry * k, r, cy);
    Close();
}

void PathBuilder::RoundRect(double l, double t, double r, double b, double cw, double ch) {
    // Corners are limited to the size of the box: a corner width of 30 on a box 20 wide gives a
    // radius of 10, and the two arcs meet. Zero corners or a box without area fall back to Rect.
    double rx = std::min(std::fabs(cw), r - l) / 2, ry = std::min(std::fabs(ch), b - t) / 2;
    if (rx <= 0 || ry <= 0) return Rect(l, t, r, b);
    constexpr double k = 0.5522847498307936;
    MoveTo(r, t + ry);
    BezierTo(r, t + ry - ry * k, r - rx + rx * k, t, r - rx, t);
    LineTo(l + rx, t);
    BezierTo(l + rx - rx * k, t, l, t + ry - ry * k, l, t + ry);
    LineTo(l, b - ry);
    BezierTo(l, b - ry + ry * k, l + rx - rx * k, b, l + rx, b);
    LineTo(r - rx, b);
    BezierTo(r - rx + rx * k, b, r, b - ry + ry * k, r, b - ry);
    Close();
}

void PathBuilder::Arc(double l, double t, double r, double b, double xs, double ys, double xe, double ye,
                      bool clockwise, ArcKind kind) {
    double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    // The radials below are divided by both radii, so a flat box adds nothing to the path.
    if (rx == 0 || ry == 0) return;
    // Angles of the radials in the ellipse's own parameter, y up.
    double a0 = std::atan2(-(ys - cy) / ry, (xs - cx) / rx);
    double a1 = std::atan2(-(ye - cy) / ry, (xe - cx) / rx);
    double sweep = a1 - a0;
    if (clockwise) {
        // The difference of two angles may have the wrong sign for the direction asked for; a full
        // turn corrects it. Going anticlockwise from 170 to -170 degrees, -340 becomes 20. Equal
        // radials give the whole ellipse.
        if (sweep >= 0) sweep -= 2 * std::numbers::pi;
    } else if (sweep <= 0) {
        sweep += 2 * std::numbers::pi;
    }
    auto at = [&](double a, double& x, double& y) {
        x = cx + rx * std::cos(a);
        y = cy - ry * std::sin(a);
    };
    double x, y;
    at(a0, x, y);
    if (kind == ArcKind::Pie) {
        MoveTo(cx, cy);
        LineTo(x, y);
    } else if (kind == ArcKind::ConnectFromCurrent) {
        // Joins on to the figure already in the path, so the caller must have set a current point.
        LineTo(x, y);
    } else {
        MoveTo(x, y);
    }
    // Each piece spans at most a quarter turn. The small allowance stops a rounding error from
    // splitting an exact quarter in two.
    int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    double step = sweep / pieces;
    // Length of the control arms along the tangent, about 0.5523 for a quarter turn. A clockwise
    // step makes it negative, which turns the arms round without a second formula.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = a0;
    for (int i = 0; i < pieces; ++i) {
        double b0 = a, b1 = a + step;
        double x0 = std::cos(b0), y0 = std::sin(b0), x1 = std::cos(b1), y1 = std::sin(b1);
        BezierTo(cx + rx * (x0 - k * y0), cy - ry * (y0 + k * x0), cx + rx * (x1 + k * y1), cy - ry * (y1 - k * x1),
                 cx + rx * x1, cy - ry * y1);
        a = b1;
    }
    if (kind == ArcKind::Chord || kind == ArcKind::Pie) Close();
}

}  // namespace orv::gdi
