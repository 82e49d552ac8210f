// Lines, shapes, paths and region painting on device contexts: each call turns its
// logical figure into a device path and hands it to the context's device, or adds it
// to the context's path while one is being recorded.
#include <algorithm>
#include <cmath>

#include "DcDraw.h"
#include "Scanline.h"
#include "Shapes.h"
#include "Widen.h"

namespace orv::gdi {

// Takes a snapshot of the context's state in device terms. The other members are meaningful after
// this has returned true, so callers leave at once when it fails.
bool DrawCall::Open(HDC handle) {
    dc = HandleTable::Instance().FindDc(handle);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // A context with no device yet fails just as an unknown handle does.
    if (!dc->device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const DcState& s = dc->state;
    toDevice = s.transform.WorldToDevice();
    clip = dc->EffectiveClip();
    // The pointer leads to this DrawCall's own member, so `context`, and any copy made of it, is
    // valid as long as the DrawCall lives.
    context.clip = &clip;
    context.rop2 = s.rop2;
    context.fillMode = s.fillMode;
    context.textColor = s.textColor;
    context.bkColor = s.bkColor;
    context.bkMode = s.bkMode;
    // PenOf reads `dc` and `toDevice`, so both have to be set before this.
    pen = PenOf(s.pen);
    brush = BrushOf(s.brush);
    return true;
}

DevicePen DrawCall::PenOf(const std::shared_ptr<GdiObject>& object) const {
    DevicePen out;
    // With no pen object the default DevicePen stands: solid, black, one pixel. BrushOf treats a
    // missing brush differently and returns BS_NULL.
    if (!object) return out;
    auto pen = std::static_pointer_cast<PenObject>(object);
    const DcState& s = dc->state;
    // The stock DC_PEN is recognised by identity, and its colour comes from the context instead of
    // the pen.
    out.color = object == StockObject(DC_PEN) ? s.dcPenColor : pen->logPen.lopnColor;
    out.miterLimit = s.miterLimit;
    // The root of the determinant is one scale for both directions, unaffected by turning or
    // mirroring: factors 2 and 8 across and down give 4.
    double scale = std::sqrt(std::fabs(toDevice.m11 * toDevice.m22 - toDevice.m12 * toDevice.m21));
    if (pen->extStyle) {
        DWORD style = pen->extStyle;
        out.style = style & PS_STYLE_MASK;
        out.geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
        out.endCap = style & PS_ENDCAP_MASK;
        out.join = style & PS_JOIN_MASK;
        // A geometric pen scaled below one pixel is held at 1, so it does not vanish under a small
        // mapping.
        out.width = out.geometric ? std::max(1.0, pen->logPen.lopnWidth.x * scale) : 1;
        // A geometric pen's style is in logical units, a cosmetic one's in pixels.
        for (DWORD d : pen->userStyle) out.userStyle.push_back(out.geometric ? std::min(1e6, d * scale) : double(d));
        return out;
    }
    out.style = pen->logPen.lopnStyle;
    double width = pen->logPen.lopnWidth.x * scale;
    // Up to 1.5 device pixels the pen stays cosmetic: width 3 at scale 0.5 gives exactly 1.5 and
    // is still a one-pixel line. Width 0 stays cosmetic at any scale.
    if (width > 1.5) {
        // Wide pens of CreatePen are geometric with round ends and joins. Only a pen wider
        // than one logical unit is solid: a styled pen of width 1 that the mapping widens
        // keeps its dashes, with flat ends that leave its gaps open.
        out.geometric = true;
        out.width = width;
        // The range test relies on the dash styles having consecutive values from PS_DASH to
        // PS_DASHDOTDOT.
        bool styled = out.style >= PS_DASH && out.style <= PS_DASHDOTDOT;
        if (styled && pen->logPen.lopnWidth.x <= 1)
            out.endCap = PS_ENDCAP_FLAT;
        else if (out.style != PS_NULL && out.style != PS_INSIDEFRAME)
            out.style = PS_SOLID;
    }
    return out;
}

DeviceBrush DrawCall::BrushOf(const std::shared_ptr<GdiObject>& object) const {
    DeviceBrush out;
    out.style = BS_NULL;
    if (!object) return out;
    // The cast is unchecked, so whoever passes the object must know that it is a brush, as
    // PaintRegion and FrameRgn do through FindAs.
    auto brush = std::static_pointer_cast<BrushObject>(object);
    const DcState& s = dc->state;
    // Both DIB pattern styles reach the device as one, so a device has a single case to handle.
    out.style = brush->logBrush.lbStyle == BS_DIBPATTERNPT ? BS_DIBPATTERN : brush->logBrush.lbStyle;
    out.color = object == StockObject(DC_BRUSH) ? s.dcBrushColor : brush->logBrush.lbColor;
    out.hatch = static_cast<ULONG>(brush->logBrush.lbHatch);
    out.pattern = brush->pattern;
    out.origin = s.brushOrg;
    return out;
}

namespace {

// A path that EndPath has closed no longer records: drawing goes to the device again while the
// finished path waits to be used.
bool InPath(const DcObject& dc) { return dc.path.phase == DcPath::Phase::Open; }

// Shapes bounded by a box: the box in device pixels, right and bottom left out in the
// compatible mode; a geometric inside-frame pen pulls the box in by half its width.
struct Box {
    // DeviceBox sorts the corners, so callers may give them in any order.
    double l, t, r, b;
    Matrix frame;  // device frame of the box: identity, or the turned mapping
};

Box DeviceBox(const DrawCall& call, int left, int top, int right, int bottom, bool curved) {
    Box box;
    // A turned rectangle has no upright box in device space, so the edges stay logical and `frame`
    // carries the mapping to the device.
    if (call.toDevice.Rotates()) {
        box = {double(std::min(left, right)), double(std::min(top, bottom)), double(std::max(left, right)),
               double(std::max(top, bottom)), call.toDevice};
    } else {
        double x0, y0, x1, y1;
        call.toDevice.Apply(left, top, x0, y0);
        call.toDevice.Apply(right, bottom, x1, y1);
        // The corners are snapped to whole pixels before anything is taken off, so the box's size
        // does not depend on fractions of the mapping.
        x0 = std::nearbyint(x0);
        y0 = std::nearbyint(y0);
        x1 = std::nearbyint(x1);
        y1 = std::nearbyint(y1);
        box = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1),
               curved ? PixelCentres() : Matrix{}};
        // With an identity mapping, 10 to 20 becomes 10 to 19 in the compatible mode and stays 10
        // to 20 in the advanced one.
        if (call.dc->state.transform.graphicsMode == GM_COMPATIBLE) {
            box.r -= 1;
            box.b -= 1;
        }
    }
    if (call.pen.geometric && call.pen.style == PS_INSIDEFRAME) {
        double inset = call.pen.width / 2;
        // A pen 4 wide turns an upright box from 10 to 29 into 12 to 27. A box with no room for
        // that, say 3 wide, is left whole, or its edges would cross.
        if (box.r - box.l > 2 * inset && box.b - box.t > 2 * inset) {
            box.l += inset;
            box.t += inset;
            box.r -= inset;
            box.b -= inset;
        }
    }
    return box;
}

FixPoint ToFix(const Matrix& m, double x, double y) {
    // The path is there just because a PathBuilder needs one. Going through its Map gives the same
    // rounding as recorded points got, which the exact comparisons in Lines and ArcShape depend
    // on.
    DevicePath unused;
    return PathBuilder(unused, m).Map(x, y);
}

// Hands a finished figure to the device, or to the path being recorded.
BOOL Emit(DrawCall& call, const DevicePath& path, bool closed) {
    DcObject& dc = *call.dc;
    if (InPath(dc)) {
        // The flag speaks of the last point recorded, and that has just changed. ArcShape sets it
        // again after this call, so the order matters.
        dc.path.endsAtCurrent = false;
        dc.path.path.points.insert(dc.path.path.points.end(), path.points.begin(), path.points.end());
        dc.path.path.types.insert(dc.path.path.types.end(), path.types.begin(), path.types.end());
        return TRUE;
    }
    if (path.Empty()) return TRUE;
    bool stroke = call.pen.style != PS_NULL;
    // Open figures such as polylines and arcs are not filled, whatever brush is selected.
    bool fill = closed && call.brush.style != BS_NULL;
    // One call for both lets the device treat fill and outline as a single figure.
    if (fill && stroke) return call.Device().StrokeAndFillPath(path, call.pen, call.brush, call.context);
    if (fill) return call.Device().FillPath(path, call.brush, call.context);
    if (stroke) return call.Device().StrokePath(path, call.pen, call.context);
    // With neither pen nor brush there is nothing to draw, and that counts as success.
    return TRUE;
}

// The common course of the box shapes: open the context, work out the box, let `build` add the
// figure in the box's own coordinates, then emit it. `closed` decides whether Emit may fill.
template <class Build>
BOOL Shape(HDC handle, int left, int top, int right, int bottom, bool closed, bool curved, Build build) {
    DrawCall call;
    if (!call.Open(handle)) return FALSE;
    Box box = DeviceBox(call, left, top, right, bottom, curved);
    DevicePath path;
    PathBuilder builder(path, box.frame);
    build(builder, box, call);
    return Emit(call, path, closed);
}

// Lines through logical points, continuing the recorded path's figure when asked.
BOOL Lines(HDC handle, const POINT* points, size_t count, bool fromCurrent, bool beziers, bool updateCurrent) {
    DrawCall call;
    if (!call.Open(handle)) return FALSE;
    DcObject& dc = *call.dc;
    // Curves from the current position take 3n points, others 3n + 1 because the first is the
    // start. A null array is accepted when the count is 0.
    if ((count > 0 && !points) || (beziers && count % 3 != (fromCurrent ? 0u : 1u))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DevicePath path;
    PathBuilder builder(path, call.toDevice);
    size_t i = 0;
    POINT start = fromCurrent ? dc.state.current : (count ? points[0] : POINT{});
    if (!fromCurrent) ++i;
    // While a path is recorded, a line from the current position extends the last figure if that
    // figure ends there and is still open. Without this, successive LineTo calls would record
    // separate figures, which could neither join at the corners nor close as one shape.
    bool continueFigure = InPath(dc) && fromCurrent && !dc.path.path.Empty() &&
                          (dc.path.endsAtCurrent ||
                           dc.path.path.points.back() == ToFix(call.toDevice, start.x, start.y)) &&
                          !(dc.path.path.types.back() & PT_CLOSEFIGURE);
    if (!continueFigure) builder.MoveTo(start.x, start.y);
    if (beziers) {
        for (; i + 2 < count; i += 3) {
            builder.BezierTo(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x,
                             points[i + 2].y);
        }
    } else {
        for (; i < count; ++i) builder.LineTo(points[i].x, points[i].y);
    }
    // Kept in logical units as given, so that mapping it again yields the last recorded point and
    // the next call can continue from it.
    if (updateCurrent && count) dc.state.current = points[count - 1];
    // A lone move draws nothing, so the device is not called. While recording, a single point
    // matters: a continued LineTo adds just its end.
    if (path.points.size() < 2 && !InPath(dc)) return TRUE;
    return Emit(call, path, false);
}

}  // namespace

}  // namespace orv::gdi

using namespace orv::gdi;

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Read before the new position is stored; a caller that does not want the old one passes null.
    if (previous) *previous = context->state.current;
    // No point is recorded for the move. Lines writes one later, when it finds that its start is
    // not where the recorded figure ends.
    context->state.current = {x, y};
    context->path.endsAtCurrent = false;  // a move starts a new figure
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, LPPOINT position) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context || !position) return FALSE;
    *position = context->state.current;
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    POINT p{x, y};
    // A one-point polyline that starts at the current position and moves it to the end.
    return Lines(dc, &p, 1, true, false, true);
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    // Tested while the count is still signed, so a negative one is refused here and does not turn
    // into a huge size_t below.
    if (count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Lines(dc, points, static_cast<size_t>(count), false, false, false);
}

// With no points it succeeds and leaves the current position where it was.
BOOL PolylineTo(HDC dc, const POINT* points, DWORD count) { return Lines(dc, points, count, true, false, true); }

BOOL PolyBezier(HDC dc, const POINT* points, DWORD count) {
    // One start and three points a curve: 4, 7, 10 and so on.
    if (count < 4 || count % 3 != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Lines(dc, points, count, false, true, false);
}

BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count) {
    // The current position is the start, so the points come in threes; zero is a multiple too and
    // succeeds.
    if (count % 3 != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Lines(dc, points, count, true, true, true);
}

BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines) {
    if (!points || !counts) return FALSE;
    for (DWORD i = 0; i < polylines; ++i) {
        // The polylines are drawn one at a time, so those before a bad count have already been
        // drawn when this returns FALSE.
        if (counts[i] < 2 || !Lines(dc, points, counts[i], false, false, false)) return FALSE;
        points += counts[i];
    }
    return TRUE;
}

BOOL PolyPolygon(HDC handle, const POINT* points, const INT* counts, int polygons) {
    DrawCall call;
    if (!call.Open(handle)) return FALSE;
    if (!points || !counts || polygons <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DevicePath path;
    PathBuilder builder(path, call.toDevice);
    // All polygons go into one path, so the fill mode applies across them: under ALTERNATE, one
    // inside another leaves a hole.
    for (int i = 0; i < polygons; ++i) {
        // Nothing is emitted before the loop ends, so a bad count here means that no polygon is
        // drawn.
        if (counts[i] < 2) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // `points` runs on through the whole array, so the next polygon starts where this one
        // stopped.
        for (int j = 0; j < counts[i]; ++j, ++points) {
            if (j == 0)
                builder.MoveTo(points->x, points->y);
            else
                builder.LineTo(points->x, points->y);
        }
        builder.Close();
    }
    return Emit(call, path, true);
}

// The single count serves as an array of one.
BOOL Polygon(HDC dc, const POINT* points, int count) { return PolyPolygon(dc, points, &count, 1); }

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return Shape(dc, left, top, right, bottom, true, false,
                 [](PathBuilder& b, const Box& box, DrawCall&) { b.Rect(box.l, box.t, box.r, box.b); });
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    return Shape(dc, left, top, right, bottom, true, true, [&](PathBuilder& b, const Box& box, DrawCall& call) {
        // Corner sizes scale with the mapping unless the box is built in the turned frame.
        double sx = box.frame.Rotates() ? 1 : std::fabs(call.toDevice.m11);
        double sy = box.frame.Rotates() ? 1 : std::fabs(call.toDevice.m22);
        // With m11 = 2 a corner width of 10 becomes 20 device pixels. In a turned frame the size
        // stays logical like the box, and the frame scales both.
        b.RoundRect(box.l, box.t, box.r, box.b, width * sx, height * sy);
    });
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    return Shape(dc, left, top, right, bottom, true, true,
                 [](PathBuilder& b, const Box& box, DrawCall&) { b.Ellipse(box.l, box.t, box.r, box.b); });
}

namespace {

BOOL ArcShape(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye,
              PathBuilder::ArcKind kind) {
    // Chord and pie are the kinds that enclose an area, so they alone can be filled.
    bool closed = kind == PathBuilder::ArcKind::Chord || kind == PathBuilder::ArcKind::Pie;
    bool arcTo = kind == PathBuilder::ArcKind::ConnectFromCurrent;
    BOOL ok = Shape(dc, left, top, right, bottom, closed, true, [&](PathBuilder& b, const Box& box, DrawCall& call) {
        double sx, sy, ex, ey;
        if (box.frame.Rotates()) {
            // The radial points must be in the same coordinates as the box: logical in a turned
            // frame, device pixels otherwise.
            sx = xs, sy = ys, ex = xe, ey = ye;
        } else {
            call.toDevice.Apply(xs, ys, sx, sy);
            call.toDevice.Apply(xe, ye, ex, ey);
        }
        bool flipped = call.toDevice.m11 * call.toDevice.m22 - call.toDevice.m12 * call.toDevice.m21 < 0;
        // A mirrored mapping reverses the sense of the arc. In an upright box the reversal is made
        // here: with m11 = 1 and m22 = -1, a counterclockwise arc is built clockwise. A turned
        // frame carries the mirroring in its own matrix, so nothing is changed for it.
        bool clockwise = (call.dc->state.arcDirection == AD_CLOCKWISE) != (flipped && !box.frame.Rotates());
        if (arcTo) {
            // In a path the arc continues the open figure that ends at the current position,
            // its line to the arc's start a side of that figure.
            const DcObject& dc = *call.dc;
            POINT current = dc.state.current;
            // The same test as in Lines: the figure must be open and end at the current position,
            // by the flag or by an equal point.
            const bool continues = InPath(dc) && !dc.path.path.Empty() &&
                                   !(dc.path.path.types.back() & PT_CLOSEFIGURE) &&
                                   (dc.path.endsAtCurrent ||
                                    dc.path.path.points.back() == ToFix(call.toDevice, current.x, current.y));
            double cx, cy;
            if (box.frame.Rotates())
                cx = current.x, cy = current.y;
            else
                call.toDevice.Apply(current.x + 0.5, current.y + 0.5, cx, cy);  // undoes the frame's shift
            // Outside a recorded path this move is made each time, as there is no earlier figure
            // to join.
            if (!continues) b.MoveTo(cx, cy);
        }
        b.Arc(box.l, box.t, box.r, box.b, sx, sy, ex, ey, clockwise, kind);
    });
    if (ok && arcTo) {
        // The current position moves to the arc's end on the ellipse.
        auto context = HandleTable::Instance().FindDc(dc);
        double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0, rx = (right - left) / 2.0,
               ry = (bottom - top) / 2.0;
        // Dividing by the radii turns the direction of the end point into the ellipse's own angle,
        // and y is negated because it grows downwards. A zero radius is replaced by 1 to avoid
        // dividing by it. For the box (0,0)-(100,50) and end point (200,25) the angle is 0 and the
        // position (100,25).
        double a = std::atan2(-(ye - cy) / (ry ? ry : 1), (xe - cx) / (rx ? rx : 1));
        context->state.current = {static_cast<LONG>(std::lround(cx + rx * std::cos(a))),
                                  static_cast<LONG>(std::lround(cy - ry * std::sin(a)))};
        // The position is rounded to whole logical units and may differ from the arc's recorded
        // end, so comparing points could fail. The flag tells the next line or arc that it
        // continues the figure.
        context->path.endsAtCurrent = InPath(*context);
    }
    return ok;
}

}  // namespace

BOOL Arc(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    // Leaves the current position alone, unlike ArcTo.
    return ArcShape(dc, l, t, r, b, xs, ys, xe, ye, PathBuilder::ArcKind::Open);
}
BOOL ArcTo(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return ArcShape(dc, l, t, r, b, xs, ys, xe, ye, PathBuilder::ArcKind::ConnectFromCurrent);
}
BOOL Chord(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return ArcShape(dc, l, t, r, b, xs, ys, xe, ye, PathBuilder::ArcKind::Chord);
}
BOOL Pie(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return ArcShape(dc, l, t, r, b, xs, ys, xe, ye, PathBuilder::ArcKind::Pie);
}

// ---- paths --------------------------------------------------------------------------------

namespace {

// Unlike DrawCall::Open this does not ask for a device, as path bookkeeping needs none. The
// returned pointer keeps the context alive while the caller works on it.
std::shared_ptr<DcObject> PathDc(HDC dc) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context) SetLastError(ERROR_INVALID_HANDLE);
    return context;
}

// The finished path of a context, or null (last error set) when there is none.
DevicePath* ClosedPath(DcObject& dc) {
    // The pointer leads into the context and holds until the path is replaced or discarded. A path
    // still being recorded is refused, so EndPath must come first.
    if (dc.path.phase != DcPath::Phase::Closed) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return nullptr;
    }
    return &dc.path.path;
}

// Returns to the phase before BeginPath. Callers move out or convert what they need first.
void DiscardPath(DcObject& dc) {
    dc.path.phase = DcPath::Phase::None;
    dc.path.path = {};
}

}  // namespace

BOOL BeginPath(HDC dc) {
    auto context = PathDc(dc);
    if (!context) return FALSE;
    // Any earlier path, recorded halfway or finished but unused, is dropped.
    context->path = DcPath{};
    context->path.phase = DcPath::Phase::Open;
    return TRUE;
}

BOOL EndPath(HDC dc) {
    auto context = PathDc(dc);
    if (!context) return FALSE;
    // The points stay as they are; just the phase changes, and with it Emit goes back to drawing.
    if (context->path.phase != DcPath::Phase::Open) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return FALSE;
    }
    context->path.phase = DcPath::Phase::Closed;
    return TRUE;
}

BOOL AbortPath(HDC dc) {
    auto context = PathDc(dc);
    if (!context) return FALSE;
    // Works in any phase and succeeds even when there is no path.
    DiscardPath(*context);
    return TRUE;
}

BOOL CloseFigure(HDC dc) {
    auto context = PathDc(dc);
    if (!context) return FALSE;
    if (context->path.phase != DcPath::Phase::Open) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return FALSE;
    }
    // The current position does not move. The flag makes Lines start a new figure from there on
    // the next call.
    context->path.path.CloseFigure();
    return TRUE;
}

namespace {

BOOL DrawPath(HDC handle, bool stroke, bool fill) {
    DrawCall call;
    if (!call.Open(handle)) return FALSE;
    DevicePath* path = ClosedPath(*call.dc);
    if (!path) return FALSE;
    // The path is taken out and discarded before the device is called, so it is used up even if
    // drawing fails. Pen and brush are those selected now, not those at the time of recording.
    DevicePath taken = std::move(*path);
    DiscardPath(*call.dc);
    if (fill && stroke) return call.Device().StrokeAndFillPath(taken, call.pen, call.brush, call.context);
    // A null brush paints nothing and reports success; the next line does the same for a null pen.
    if (fill) return call.brush.style == BS_NULL || call.Device().FillPath(taken, call.brush, call.context);
    return call.pen.style == PS_NULL || call.Device().StrokePath(taken, call.pen, call.context);
}

}  // namespace

BOOL StrokePath(HDC dc) { return DrawPath(dc, true, false); }
BOOL FillPath(HDC dc) { return DrawPath(dc, false, true); }
BOOL StrokeAndFillPath(HDC dc) { return DrawPath(dc, true, true); }

BOOL FlattenPath(HDC dc) {
    auto context = PathDc(dc);
    if (!context) return FALSE;
    // The path stays in the context, still closed, so it can be drawn or converted afterwards.
    DevicePath* path = ClosedPath(*context);
    if (!path) return FALSE;
    *path = path->Flattened();
    return TRUE;
}

BOOL WidenPath(HDC handle) {
    DrawCall call;
    if (!call.Open(handle)) return FALSE;
    DevicePath* path = ClosedPath(*call.dc);
    if (!path) return FALSE;
    DevicePen pen = call.pen;
    // Without a pen there is no outline to build. The path is kept, so the caller can select
    // another pen and try again.
    if (pen.style == PS_NULL) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return FALSE;
    }
    // A cosmetic pen has width 1 from PenOf, so its outline is that of a line one device pixel
    // wide. The change is made on a copy of the call's pen.
    pen.geometric = true;
    *path = orv::gdi::WidenPath(*path, pen);
    return TRUE;
}

int GetPath(HDC dc, LPPOINT points, LPBYTE types, int count) {
    auto context = PathDc(dc);
    if (!context) return -1;
    DevicePath* path = ClosedPath(*context);
    if (!path) return -1;
    int size = static_cast<int>(path->points.size());
    // A count of 0 asks for the size needed, and the arrays may then be null.
    if (count == 0) return size;
    // Arrays that are too small get nothing at all, not a part of the path.
    if (count < size || !points || !types) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Matrix inverse;
    // A mapping that squashes the plane cannot be reversed, so there are no logical points to
    // report.
    if (!context->state.transform.WorldToDevice().Invert(inverse)) return -1;
    for (int i = 0; i < size; ++i) {
        double x, y;
        // Sixteenths of a pixel go back to pixels and then to logical units: at scale 2 with no
        // offset, 40 is 2.5 pixels, or 1.25 units, and is reported as 1.
        inverse.Apply(path->points[i].x / double(kFixOne), path->points[i].y / double(kFixOne), x, y);
        points[i] = {static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
        types[i] = path->types[i];
    }
    return size;
}

BOOL SelectClipPath(HDC dc, int mode) {
    auto context = PathDc(dc);
    if (!context) return FALSE;
    DevicePath* path = ClosedPath(*context);
    if (!path) return FALSE;
    Region region = PathRegion(*path, context->state.fillMode, ScanLimit());
    // ExtSelectClipRgn takes a handle, so the region gets one for the length of that call. GDI
    // copies a region selected for clipping, so the handle is deleted whatever the result.
    HRGN handle = static_cast<HRGN>(HandleTable::Instance().Add(std::make_shared<RegionObject>(std::move(region))));
    int result = ExtSelectClipRgn(dc, handle, mode);
    DeleteObject(handle);
    // On failure the path is kept; on success it is used up.
    if (result == ERROR) return FALSE;
    DiscardPath(*context);
    return TRUE;
}

HRGN PathToRegion(HDC dc) {
    auto context = PathDc(dc);
    if (!context) return nullptr;
    DevicePath* path = ClosedPath(*context);
    if (!path) return nullptr;
    // The region is in device pixels, filled by the context's fill mode. The caller owns the
    // returned handle and has to delete it.
    Region region = PathRegion(*path, context->state.fillMode, ScanLimit());
    DiscardPath(*context);
    return static_cast<HRGN>(HandleTable::Instance().Add(std::make_shared<RegionObject>(std::move(region))));
}

// ---- regions on a context -----------------------------------------------------------------

namespace {

// A region given in logical units, in device pixels, cut to the clip.
Region DeviceRegion(const DrawCall& call, const Region& logical) {
    Region out;
    // A mapping that just shifts moves the region as a whole, without going through its
    // rectangles.
    if (call.toDevice.m11 == 1 && call.toDevice.m22 == 1 && !call.toDevice.Rotates()) {
        out = logical;
        // The shift is clamped before the cast, because a large offset would not fit a LONG.
        out.Offset(static_cast<LONG>(std::clamp(std::lround(call.toDevice.dx), -0x40000000L, 0x40000000L)),
                   static_cast<LONG>(std::clamp(std::lround(call.toDevice.dy), -0x40000000L, 0x40000000L)));
    } else if (!call.toDevice.Rotates()) {
        std::vector<RECT> rects;
        // Under an upright scale the rectangles are mapped one by one and joined again, so the
        // result is still made of whole-pixel rectangles.
        for (const RECT& r : logical.Rects()) rects.push_back(LogicalRectRegion(*call.dc, r.left, r.top, r.right, r.bottom).Bounds());
        out = Region::FromRects(rects);
    } else {
        DevicePath path;
        PathBuilder builder(path, call.toDevice);
        for (const RECT& r : logical.Rects()) builder.Rect(r.left, r.top, r.right, r.bottom);
        // WINDING keeps pixels that two neighbouring rectangles both cover after mapping;
        // ALTERNATE would cancel them. The scan is limited to the clip's bounds, as the rest would
        // be cut away below.
        out = PathRegion(path, WINDING, call.clip.Bounds());
    }
    out.Intersect(call.clip);
    return out;
}

DevicePath RegionPath(const Region& region) {
    DevicePath path;
    for (const RECT& r : region.Rects()) {
        // The corners lie on pixel edges in 28.4 units: the rectangle 1, 2, 3, 4 runs through
        // (16,32), (48,32), (48,64) and (16,64). Right and bottom remain exclusive, so a fill
        // covers exactly the region's pixels.
        path.MoveTo(FixFromPixel(r.left, r.top));
        path.LineTo(FixFromPixel(r.right, r.top));
        path.LineTo(FixFromPixel(r.right, r.bottom));
        path.LineTo(FixFromPixel(r.left, r.bottom));
        path.CloseFigure();
    }
    return path;
}

BOOL PaintRegion(HDC handle, HRGN region, HBRUSH brushHandle, int rop2, bool useSelected) {
    DrawCall call;
    if (!call.Open(handle)) return FALSE;
    // The lookup asks for the object type, so a handle of another kind is refused like an unknown
    // one.
    auto found = HandleTable::Instance().FindAs<RegionObject>(region, OBJ_REGION);
    std::shared_ptr<GdiObject> brushObject =
        useSelected ? call.dc->state.brush : HandleTable::Instance().FindAs<BrushObject>(brushHandle, OBJ_BRUSH);
    if (!found || !brushObject) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DeviceBrush brush = call.BrushOf(brushObject);
    // A copy takes the caller's mix mode while the context's own state stays untouched. Its clip
    // pointer still leads into `call`, which outlives the drawing.
    DrawContext context = call.context;
    context.rop2 = rop2;
    context.fillMode = ALTERNATE;
    return call.Device().FillPath(RegionPath(DeviceRegion(call, found->region)), brush, context);
}

}  // namespace

// Paints with R2_COPYPEN whatever mix mode the context has, whereas PaintRgn follows the context.
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) { return PaintRegion(dc, region, brush, R2_COPYPEN, false); }

BOOL PaintRgn(HDC dc, HRGN region) {
    auto context = HandleTable::Instance().FindDc(dc);
    // The fallback mode is not used for drawing: with no context, PaintRegion fails when it opens
    // the handle.
    return PaintRegion(dc, region, nullptr, context ? context->state.rop2 : R2_COPYPEN, true);
}

BOOL InvertRgn(HDC handle, HRGN region) {
    DrawCall call;
    if (!call.Open(handle)) return FALSE;
    auto found = HandleTable::Instance().FindAs<RegionObject>(region, OBJ_REGION);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DeviceBrush brush;
    DrawContext context = call.context;
    // R2_NOT inverts what is there and ignores the brush colour, so the default solid brush serves
    // just to make the fill happen.
    context.rop2 = R2_NOT;
    return call.Device().FillPath(RegionPath(DeviceRegion(call, found->region)), brush, context);
}

BOOL FrameRgn(HDC handle, HRGN region, HBRUSH brushHandle, int width, int height) {
    DrawCall call;
    if (!call.Open(handle)) return FALSE;
    auto found = HandleTable::Instance().FindAs<RegionObject>(region, OBJ_REGION);
    auto brushObject = HandleTable::Instance().FindAs<BrushObject>(brushHandle, OBJ_BRUSH);
    if (!found || !brushObject || width <= 0 || height <= 0) {
        // A missing object is reported first; the size is blamed when both handles are good.
        SetLastError(found && brushObject ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The frame is what the region loses when every point must keep its neighbours
    // `width` across and `height` down inside.
    const Region& outer = found->region;
    Region inner = outer;
    // The shifts are all made from `outer`, not from the shrinking `inner`. For a rectangle 0 to
    // 10 across and width 2, the copies 2 to 12 and -2 to 8 leave 2 to 8 inside, so the frame
    // covers 0 to 2 and 8 to 10.
    for (auto [dx, dy] : {std::pair{width, 0}, std::pair{-width, 0}, std::pair{0, height}, std::pair{0, -height}}) {
        Region moved = outer;
        moved.Offset(dx, dy);
        inner.Intersect(moved);
    }
    Region frame = outer;
    // A region too thin to keep an inside leaves `inner` empty, and the whole of it is painted as
    // frame.
    frame.Subtract(inner);
    DrawContext context = call.context;
    context.rop2 = R2_COPYPEN;
    context.fillMode = ALTERNATE;
    // The frame was built in logical units and is mapped here, so its thickness scales with the
    // mapping.
    return call.Device().FillPath(RegionPath(DeviceRegion(call, frame)), call.BrushOf(brushObject), context);
}
