// Lines, curves and closed shapes written into device paths through a transform:
// ellipses, arcs and rounded corners become Béziers.
#pragma once

#include "DrawDevice.h"
#include "GdiObjects.h"

namespace orv::gdi {

// Curved shapes bounded by a box of pixels are laid half a pixel up and left, so that
// sampling at pixel corners tests each pixel's centre and the shape comes out symmetric
// in its box.
inline Matrix PixelCentres() { return Matrix{1, 0, 0, 1, -0.5, -0.5}; }

class PathBuilder {
public:
    PathBuilder(DevicePath& path, const Matrix& transform) : path_(path), m_(transform) {}
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void BezierTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void Close() { path_.CloseFigure(); }

    // A rectangle from its corners, drawn clockwise on a y-down device.
    void Rect(double l, double t, double r, double b);
    void Ellipse(double l, double t, double r, double b);
    void RoundRect(double l, double t, double r, double b, double cornerWidth, double cornerHeight);
    enum class ArcKind { Open, ConnectFromCurrent, Chord, Pie };
    // The part of the ellipse in the box from the radial through (xs, ys) to the one
    // through (xe, ye), counter-clockwise on the screen unless `clockwise`.
    void Arc(double l, double t, double r, double b, double xs, double ys, double xe, double ye, bool clockwise,
             ArcKind kind);

    FixPoint Map(double x, double y) const;

private:
    DevicePath& path_;
    Matrix m_;
};

}  // namespace orv::gdi
