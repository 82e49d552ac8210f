// Content-stream graphics operators with a lazily written graphics state: setters change
// the requested state, and FlushState writes what differs just before a path or painting
// operator.
#include "PdfFile.h"

#include <NumberText.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

BOOL PdfGraphicsState::IsUprightText() const {
    return angle == 0 && std::fabs(scale[0] - 1.0) <= 1e-6 && !italicSim;
}

CString CPdfFile::FormatNumber(double value) {
    char text[NUMBER_TEXT_SIZE];
    FormatFixed6(value, text);
    return CString(text);
}

// Each component as "0", "1" or the shorter of c/255 and c/256 with three decimals.
CString CPdfFile::FormatColor(COLORREF c) {
    CString result;
    for (int shift = 0; shift <= 16; shift += 8) {
        int component = (c >> shift) & 0xFF;
        if (shift != 0) result += ' ';
        if (component == 0 || component == 255) {
            result += component ? "1" : "0";
            continue;
        }
        char by255[NUMBER_TEXT_SIZE];
        char by256[NUMBER_TEXT_SIZE];
        int n255 = FormatDecimalTrim(component / 255.0, 3, by255, NUMBER_TEXT_SIZE);
        int n256 = FormatDecimalTrim(component / 256.0, 3, by256, NUMBER_TEXT_SIZE);
        result += n256 < n255 ? by256 : by255;
    }
    return result;
}

// The sums are taken in 64 bits: coordinates come from spool records and may be anything.
double CPdfFile::DevToX(LONG x) const {
    return static_cast<double>(static_cast<long long>(x) + offset_.left) * 72.0 / resolution_;
}

double CPdfFile::DevToY(LONG y) const {
    return static_cast<double>(static_cast<long long>(paper_.bottom) - offset_.top - y) * 72.0 / resolution_;
}

// Path construction and painting go on with the path being built; FlushState would end it.
BOOL CPdfFile::FlushPathState() { return pathOpen_ || FlushState(0); }

BOOL CPdfFile::MoveTo(double x, double y) {
    if (!FlushPathState() || !Printf("%s %s m\n", static_cast<const char*>(FormatNumber(x)),
                                     static_cast<const char*>(FormatNumber(y))))
        return 0;
    pathOpen_ = 1;
    return 1;
}

void CPdfFile::CentreNextPathOnPixels(BOOL stroked) {
    const double pixels = req_.lineWidth * resolution_ / 72.0;
    const bool odd = std::fabs(pixels - std::round(pixels)) < 1e-6 && std::llround(pixels) % 2 == 1;
    pathShift_ = stroked && (pixels <= 1 + 1e-9 || odd) ? DevToPoints(0.5) : 0;
}

BOOL CPdfFile::MoveToDev(const POINT* p) { return MoveTo(DevToX(p->x) + pathShift_, DevToY(p->y) - pathShift_); }

BOOL CPdfFile::LineTo(double x, double y) {
    return FlushPathState() && Printf("%s %s l\n", static_cast<const char*>(FormatNumber(x)),
                                      static_cast<const char*>(FormatNumber(y)));
}

BOOL CPdfFile::LineToDev(const POINT* p) { return LineTo(DevToX(p->x) + pathShift_, DevToY(p->y) - pathShift_); }

BOOL CPdfFile::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    return FlushPathState() &&
           Printf("%s %s %s %s %s %s c\n", static_cast<const char*>(FormatNumber(x1)),
                  static_cast<const char*>(FormatNumber(y1)), static_cast<const char*>(FormatNumber(x2)),
                  static_cast<const char*>(FormatNumber(y2)), static_cast<const char*>(FormatNumber(x3)),
                  static_cast<const char*>(FormatNumber(y3)));
}

BOOL CPdfFile::CurveToDev(const POINT* p1, const POINT* p2, const POINT* p3) {
    const double h = pathShift_;
    return CurveTo(DevToX(p1->x) + h, DevToY(p1->y) - h, DevToX(p2->x) + h, DevToY(p2->y) - h, DevToX(p3->x) + h,
                   DevToY(p3->y) - h);
}

BOOL CPdfFile::Rectangle(double x, double y, double w, double h, BOOL endLine) {
    if (!FlushPathState() ||
        !Printf("%s %s %s %s re%s", static_cast<const char*>(FormatNumber(x)),
                static_cast<const char*>(FormatNumber(y)), static_cast<const char*>(FormatNumber(w)),
                static_cast<const char*>(FormatNumber(h)), endLine ? "\n" : " "))
        return 0;
    pathOpen_ = 1;
    return 1;
}

CPdfFile::Box CPdfFile::DevToBox(const RECT* r) const {
    double left = DevToX(r->left);
    double top = DevToY(r->top);
    double right = DevToX(r->right);
    double bottom = DevToY(r->bottom);
    return {left, bottom, std::fabs(right - left), std::fabs(top - bottom)};
}

BOOL CPdfFile::RectangleDev(const RECT* r, BOOL endLine) {
    Box box = DevToBox(r);
    return Rectangle(box.x + pathShift_, box.y - pathShift_, box.w, box.h, endLine);
}

BOOL CPdfFile::RectangleFromDev(const POINT* from, const POINT* across) {
    const double x = DevToX(from->x), y = DevToY(from->y);
    return Rectangle(x + pathShift_, y - pathShift_, DevToX(across->x) - x, DevToY(across->y) - y, TRUE);
}

BOOL CPdfFile::Ellipse(double x, double y, double w, double h) {
    return MoveTo(x + w, y + h / 2) &&
           CurveTo(x + w, y + 7 * h / 9, x + 7 * w / 9, y + h, x + w / 2, y + h) &&
           CurveTo(x + 2 * w / 9, y + h, x, y + 7 * h / 9, x, y + h / 2) &&
           CurveTo(x, y + 2 * h / 9, x + 2 * w / 9, y, x + w / 2, y) &&
           CurveTo(x + 7 * w / 9, y, x + w, y + 2 * h / 9, x + w, y + h / 2);
}

BOOL CPdfFile::DrawShapeRecord(const RECT* r) {
    Box box = DevToBox(r);
    return Ellipse(box.x, box.y, box.w, box.h);
}

BOOL CPdfFile::EndPath(const char* op) {
    pathOpen_ = 0;
    pathShift_ = 0;
    return Printf("%s", op);
}

// Painting and clipping without a path would name no current point: they write nothing.
BOOL CPdfFile::Fill(int fillMode) { return !pathOpen_ || EndPath(fillMode == 1 ? "f*\n" : "f\n"); }

namespace {

using orv::pdf::UnitRect;

// Held rectangles are kept in whole millionths of a point, the precision the stream writes:
// rectangles of device units that meet meet exactly there.
constexpr double kUnitsPerPoint = 1e6;

int64_t ToUnits(double v) { return static_cast<int64_t>(std::llround(v * kUnitsPerPoint)); }
double FromUnits(int64_t v) { return static_cast<double>(v) / kUnitsPerPoint; }

// Whether two rectangles abut along a whole side: in a row (one height, side by side) or in a
// column (one width, one on the other).
bool AbutInRow(const UnitRect& a, const UnitRect& b) {
    return a.y0 == b.y0 && a.y1 == b.y1 && (b.x0 == a.x1 || b.x1 == a.x0);
}
bool AbutInColumn(const UnitRect& a, const UnitRect& b) {
    return a.x0 == b.x0 && a.x1 == b.x1 && (b.y0 == a.y1 || b.y1 == a.y0);
}

UnitRect Bounds(const UnitRect& a, const UnitRect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Adds a coordinate to a sorted list unless it is there; answers the list's new length.
size_t AddCoordinate(std::vector<int64_t>& list, int64_t v) {
    auto at = std::lower_bound(list.begin(), list.end(), v);
    if (at == list.end() || *at != v) list.insert(at, v);
    return list.size();
}

// The rectangles a held shape takes, past which it is filled and a new one begun.
constexpr size_t kMaxHeldRects = 8192;

}  // namespace

bool CPdfFile::Hold(HeldFill& fill, const UnitRect& r) {
    if (!fill.rects.empty()) {
        UnitRect& last = fill.rects.back();
        if (AbutInRow(last, r) || AbutInColumn(last, r)) {
            last = Bounds(last, r);
            return true;
        }
    }
    if (fill.rects.size() >= kMaxHeldRects) return false;
    // The grid of the outline must stay within its bounds.
    auto grows = [](const std::vector<int64_t>& list, int64_t a, int64_t b) {
        size_t n = list.size();
        for (int64_t v : {a, b}) n += !std::binary_search(list.begin(), list.end(), v);
        return static_cast<int64_t>(n);
    };
    if (grows(fill.xs, r.x0, r.x1) * grows(fill.ys, r.y0, r.y1) > orv::pdf::kMaxUnionCells) return false;
    for (int64_t v : {r.x0, r.x1}) AddCoordinate(fill.xs, v);
    for (int64_t v : {r.y0, r.y1}) AddCoordinate(fill.ys, v);
    fill.rects.push_back(r);
    return true;
}

// A rectangle filled on its own, not a part of the path being built. Rectangles filled one
// after another in one colour are held and written as the shape they make: each group of
// those that touch as one outline of their union, with no edges inside it. Filled apart, a
// reader that smooths each fill's edges leaves a seam of the background where two meet, each
// covering half of a pixel: grey lines through a QR code of one rectangle a module, which
// then does not scan. A rectangle that touches no other stays a rectangle of its own, whose
// edges a reader puts on its pixels (a gradient of thin rectangles, one path of them all,
// would streak). Rectangles abutting in a row or a column are first joined into one. Where
// one of another colour abuts the last rectangle held, that one is filled under the new one
// too, which is painted over it: a reader that smooths each fill on its own shows the earlier
// colour, not the paper, in the pixels the edge between them halves. The shapes held are
// filled before anything else is written (Printf); patterns are filled at once.
BOOL CPdfFile::FillRect(double x, double y, double w, double h) {
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    if (req_.pattern != 0) {
        if (!EndFillRun() || !FlushState(0)) return 0;
        return Printf("%s %s %s %s re f\n", static_cast<const char*>(FormatNumber(x)),
                      static_cast<const char*>(FormatNumber(y)), static_cast<const char*>(FormatNumber(w)),
                      static_cast<const char*>(FormatNumber(h)));
    }
    const UnitRect r{ToUnits(x), ToUnits(y), ToUnits(x + w), ToUnits(y + h)};
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return 1;  // nothing to fill
    const COLORREF colour = req_.brushColor;
    if (fillRun_) {
        HeldFill& last = held_[heldCount_ - 1];
        req_.inText = 0;
        if (colour == last.colour && Hold(last, r)) return 1;
        if (colour != last.colour && (AbutInRow(last.rects.back(), r) || AbutInColumn(last.rects.back(), r))) {
            // The shape before the last is whole now: it goes, the last waits for what abuts it.
            if (heldCount_ == 2 && !FillFirstHeld()) return 0;
            held_[1] = HeldFill{colour, {}, {}, {}};
            Hold(held_[1], r);
            heldCount_ = 2;
            return 1;
        }
    }
    if (!EndFillRun() || !FlushState(0)) return 0;
    held_[0] = HeldFill{colour, {}, {}, {}};
    Hold(held_[0], r);
    heldCount_ = 1;
    fillRun_ = 1;
    return 1;
}

BOOL CPdfFile::FillHeld(const HeldFill& fill) {
    if (!SetFillColor(fill.colour, 1)) return 0;
    auto number = [](int64_t v) { return FormatNumber(FromUnits(v)); };
    const size_t n = fill.rects.size();
    std::vector<bool> alone(n, true);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = i + 1; k < n; ++k)
            if ((alone[i] || alone[k]) && orv::pdf::Touch(fill.rects[i], fill.rects[k])) alone[i] = alone[k] = false;
    std::vector<UnitRect> joined;
    for (size_t i = 0; i < n; ++i) {
        const UnitRect& r = fill.rects[i];
        if (!alone[i]) {
            joined.push_back(r);
            continue;
        }
        if (!Printf("%s %s %s %s re f\n", static_cast<const char*>(number(r.x0)), static_cast<const char*>(number(r.y0)),
                    static_cast<const char*>(number(r.x1 - r.x0)), static_cast<const char*>(number(r.y1 - r.y0))))
            return 0;
    }
    if (joined.empty()) return 1;
    for (const auto& loop : orv::pdf::UnionOutline(joined)) {
        for (size_t k = 0; k < loop.size(); ++k)
            if (!Printf("%s %s %s\n", static_cast<const char*>(number(loop[k].x)), static_cast<const char*>(number(loop[k].y)),
                        k == 0 ? "m" : "l"))
                return 0;
        if (!Printf("h\n")) return 0;
    }
    return Printf("f\n");
}

BOOL CPdfFile::FillFirstHeld() {
    HeldFill first = std::move(held_[0]);
    // Under the whole of the next shape's rectangle that abuts it, as that one has grown.
    if (heldCount_ > 1) Hold(first, held_[1].rects.front());
    for (int i = 1; i < heldCount_; ++i) held_[i - 1] = std::move(held_[i]);
    --heldCount_;
    // Nothing else is written while shapes are held: the colours go as the fills do.
    const BOOL held = fillRun_;
    fillRun_ = 0;
    const BOOL ok = FillHeld(first);
    fillRun_ = held && heldCount_ > 0;
    return ok;
}

BOOL CPdfFile::EndFillRun() {
    while (fillRun_ && heldCount_ > 0)
        if (!FillFirstHeld()) {
            fillRun_ = 0;
            heldCount_ = 0;
            return 0;
        }
    fillRun_ = 0;
    heldCount_ = 0;
    return 1;
}

BOOL CPdfFile::FillRectDev(const RECT* r) {
    Box box = DevToBox(r);
    return FillRect(box.x, box.y, box.w, box.h);
}

BOOL CPdfFile::FillRectWithBrush(const RECT* r, COLORREF brush) {
    COLORREF brushColor = req_.brushColor;
    int pattern = req_.pattern;
    COLORREF patternColor = req_.patternColor;
    SelectBrush(brush);
    BOOL ok = FillRectDev(r);
    req_.brushColor = brushColor;
    req_.pattern = pattern;
    req_.patternColor = patternColor;
    return ok;
}

BOOL CPdfFile::FillPolygonWithBrush(const POINT* points, int count, COLORREF brush) {
    if (count < 3) return 1;
    COLORREF brushColor = req_.brushColor;
    int pattern = req_.pattern;
    COLORREF patternColor = req_.patternColor;
    SelectBrush(brush);
    BOOL ok = FlushState(0) && MoveToDev(&points[0]);
    for (int i = 1; ok && i < count; ++i) ok = LineToDev(&points[i]);
    ok = ok && Fill(2);
    req_.brushColor = brushColor;
    req_.pattern = pattern;
    req_.patternColor = patternColor;
    return ok;
}

BOOL CPdfFile::Stroke(BOOL close) { return !pathOpen_ || EndPath(close ? "s\n" : "S\n"); }

BOOL CPdfFile::FillStroke(BOOL close, int fillMode) {
    if (!pathOpen_) return 1;
    if (close) return EndPath(fillMode == 1 ? "b*\n" : "b\n");
    return EndPath(fillMode == 1 ? "B*\n" : "B\n");
}

BOOL CPdfFile::SetLineWidth(double w, BOOL write) {
    req_.lineWidth = w;
    if (!write || written_.lineWidth == w) return 1;
    written_.lineWidth = w;
    return Printf("%s w ", static_cast<const char*>(FormatNumber(w)));
}

BOOL CPdfFile::SetLineWidthFromDevice(int w) { return SetLineWidth(DevToPoints(w), 0); }

BOOL CPdfFile::SetLineCap(int cap, BOOL write) {
    req_.lineCap = cap;
    if (!write || written_.lineCap == cap) return 1;
    written_.lineCap = cap;
    return Printf("%d J ", cap);
}

BOOL CPdfFile::SetLineJoin(int join, BOOL write) {
    req_.lineJoin = join;
    if (!write || written_.lineJoin == join) return 1;
    written_.lineJoin = join;
    return Printf("%d j ", join);
}

BOOL CPdfFile::SetMiterLimit(double m, BOOL write) {
    req_.miterLimit = m;
    if (!write || written_.miterLimit == m) return 1;
    written_.miterLimit = m;
    return Printf("%s M ", static_cast<const char*>(FormatNumber(m)));
}

int PdfGraphicsState::DashLengths(double out[kPdfMaxDashLengths]) const {
    out[0] = dashOn;
    out[1] = dashOff;
    std::copy(dashMore, dashMore + dashCount - 2, out + 2);
    return dashCount;
}

BOOL CPdfFile::SetDash(double on, double off, double phase, BOOL write) {
    const double lengths[2] = {on, off};
    return SetDashPattern(lengths, 2, phase, write);
}

BOOL CPdfFile::SetDashPattern(const double* lengths, int count, double phase, BOOL write) {
    count = std::clamp(count, 2, kPdfMaxDashLengths);
    double all[kPdfMaxDashLengths] = {};
    for (int i = 0; i < count; ++i) all[i] = std::max(lengths[i], 0.0);
    // A dash of length 0 keeps its place in the pattern; a pattern without gaps is a line.
    bool gaps = false;
    for (int i = 1; i < count; i += 2) gaps = gaps || all[i] > 0;
    if (!gaps) {
        std::fill(std::begin(all), std::end(all), 0.0);
        count = 2;
        phase = 0;
    }
    const double* more = all + 2;
    req_.dashOn = all[0];
    req_.dashOff = all[1];
    req_.dashPhase = phase;
    req_.dashCount = count;
    std::copy(more, more + (kPdfMaxDashLengths - 2), req_.dashMore);
    if (!write) return 1;
    if (written_.dashCount == count && written_.dashOn == all[0] && written_.dashOff == all[1] &&
        written_.dashPhase == phase && std::equal(more, more + (kPdfMaxDashLengths - 2), written_.dashMore))
        return 1;
    BOOL ok;
    if (!gaps) {
        ok = Printf("[] 0 d ");
    } else if (count == 2 && all[0] == all[1]) {
        ok = Printf("[%s] %s d ", static_cast<const char*>(FormatNumber(all[0])),
                    static_cast<const char*>(FormatNumber(phase)));
    } else {
        std::string array = static_cast<const char*>(FormatNumber(all[0]));
        for (int i = 1; i < count; ++i) array += std::string(" ") + static_cast<const char*>(FormatNumber(all[i]));
        ok = Printf("[%s] %s d ", array.c_str(), static_cast<const char*>(FormatNumber(phase)));
    }
    written_.dashOn = all[0];
    written_.dashOff = all[1];
    written_.dashPhase = phase;
    written_.dashCount = count;
    std::copy(more, more + (kPdfMaxDashLengths - 2), written_.dashMore);
    return ok;
}

BOOL CPdfFile::SetDashPatternFromDevice(const int* lengths, int count) {
    double points[kPdfMaxDashLengths] = {};
    count = std::clamp(count, 2, kPdfMaxDashLengths);
    for (int i = 0; i < count; ++i) points[i] = DevToPoints(lengths[i]);
    return SetDashPattern(points, count, 0, 0);
}

BOOL CPdfFile::SetDashFromDevice(int on, int off, int phase) {
    return SetDash(DevToPoints(on), DevToPoints(off), DevToPoints(phase), 0);
}

BOOL CPdfFile::SetStrokeColor(COLORREF c, BOOL write) {
    req_.strokeColor = c;
    if (!write || written_.strokeColor == c) return 1;
    written_.strokeColor = c;
    return Printf("%s RG ", static_cast<const char*>(FormatColor(c)));
}

BOOL CPdfFile::SetFillColor(COLORREF c, BOOL write) {
    req_.fillColor = c;
    if (!write || written_.fillColor == c) return 1;
    written_.fillColor = c;
    written_.pattern = 0;
    written_.patternColor = kPdfNoColor;
    return Printf("%s rg ", static_cast<const char*>(FormatColor(c)));
}

void CPdfFile::SelectBrush(COLORREF brush) {
    req_.brushColor = brush;
    req_.pattern = 0;
    req_.patternColor = kPdfNoColor;
}

BOOL CPdfFile::SetFillPattern(int pattern, COLORREF colour, BOOL write) {
    req_.pattern = pattern;
    req_.patternColor = colour;
    if (!write || (written_.pattern == pattern && written_.patternColor == colour)) return 1;
    bool coloured = colour == kPdfNoColor;
    bool writtenColoured = written_.patternColor == kPdfNoColor;
    if ((written_.pattern == 0 || coloured != writtenColoured) &&
        !Printf(coloured ? "/Pattern cs " : "/CS1 cs "))
        return 0;
    BOOL ok;
    if (coloured) {
        ok = Printf("/P%d scn ", pattern);
    } else {
        ok = Printf("%s /P%d scn ", static_cast<const char*>(FormatColor(colour)), pattern);
        pageUsesCS1_ = 1;
    }
    written_.pattern = pattern;
    written_.patternColor = colour;
    written_.fillColor = kPdfNoColor;
    return ok;
}

BOOL CPdfFile::FlushState(BOOL forText) {
    // No state operator may stand inside a path object: a path still open when anything
    // else is drawn is ended unpainted, as at the end of a page.
    if (!EndFillRun() || (pathOpen_ && !EndPath("n\n"))) return 0;
    // Path and painting operators are not allowed inside a text object: they end it.
    if (!forText) req_.inText = 0;
    BOOL justBegan = 0;
    if (req_.inText != written_.inText) {
        if (req_.inText) {
            if (!BeginText(1)) return 0;
            justBegan = 1;
        } else if (!EndText(1)) {
            return 0;
        }
    }
    if (forText && !SetFont(req_.fontIndex, req_.synthPart, req_.fontSize, req_.angle, req_.scale, justBegan, 1))
        return 0;
    if (!SetLineCap(req_.lineCap, 1) || !SetLineJoin(req_.lineJoin, 1) || !SetMiterLimit(req_.miterLimit, 1) ||
        !SetStrokeColor(req_.strokeColor, 1))
        return 0;
    if (forText || req_.pattern == 0) {
        if (!SetFillColor(forText ? req_.textColor : req_.brushColor, 1)) return 0;
    } else if (!SetFillPattern(req_.pattern, req_.patternColor, 1)) {
        return 0;
    }
    double dash[kPdfMaxDashLengths];
    const int dashCount = req_.DashLengths(dash);
    return SetLineWidth(req_.lineWidth, 1) && SetDashPattern(dash, dashCount, req_.dashPhase, 1);
}

BOOL CPdfFile::SaveState() {
    BOOL inText = req_.inText;
    if (written_.inText && !EndText(1)) return 0;
    req_.inText = inText;
    if (!Printf("q ")) return 0;
    if (static_cast<size_t>(saveDepth_) >= saved_.size()) saved_.resize(saved_.size() + kSaveStackStep);
    saved_[static_cast<size_t>(saveDepth_++)] = written_;
    return 1;
}

BOOL CPdfFile::RestoreState() {
    // A restore without a save would unbalance the stream.
    if (saveDepth_ == 0) return 1;
    BOOL inText = req_.inText;
    if (written_.inText && !EndText(1)) return 0;
    req_.inText = inText;
    if (!Printf("Q ")) return 0;
    written_ = saved_[static_cast<size_t>(--saveDepth_)];
    return 1;
}

BOOL CPdfFile::SetClipRects(const RECT* rects, UINT count, BYTE fillMode) {
    if (nesting_ < 2) return 1;
    req_.clip = rects;
    if (rects == nullptr && !written_.clipInForce) return 1;
    if (saveDepth_ > 0 && !RestoreState()) return 0;
    if (!SaveState()) return 0;
    if (rects == nullptr || count == 0) return 1;
    BOOL inText = req_.inText;
    req_.inText = 0;
    BOOL ok = 1;
    if (count == 1) {
        ok = RectangleDev(rects, 0);
    } else {
        for (UINT i = 0; i < count && ok; ++i) {
            const RECT& r = rects[i];
            double left = DevToX(r.left);
            double top = DevToY(r.top);
            double right = DevToX(r.right);
            double bottom = DevToY(r.bottom);
            ok = MoveTo(left, top) && LineTo(right, top) && LineTo(right, bottom) && LineTo(left, bottom);
        }
    }
    ok = ok && EndPath(fillMode == 1 ? "h W* n\n" : "h W n\n");
    written_.clipInForce = 1;
    req_.inText = inText;
    return ok;
}

BOOL CPdfFile::BeginClipPath() {
    if (saveDepth_ > 0 && !RestoreState()) return 0;
    if (!SaveState()) return 0;
    clipSavePrepared_ = 1;
    return 1;
}

BOOL CPdfFile::ClipPath(BYTE fillMode) {
    if (!pathOpen_) {
        clipSavePrepared_ = 0;
        return 1;
    }
    if (!clipSavePrepared_) {
        // Callers that did not prepare the save get it here, after their path: readers
        // accept it, but the save belongs before the path (BeginClipPath).
        if (saveDepth_ > 0 && !RestoreState()) return 0;
        if (!SaveState()) return 0;
    }
    clipSavePrepared_ = 0;
    if (!EndPath(fillMode == 1 ? "h W* n\n" : "h W n\n")) return 0;
    written_.clipInForce = 1;
    return 1;
}
