// The converter's graphics handlers: pen and brush state, paths, shapes, pattern fills and
// the clip that is held until something is drawn.
#include "PdfConverter.h"
#include <win/gdidraw.h>

#include "Rop3.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr DWORD kNullColor = VT_COLOR_STOCK | 5;
constexpr DWORD kStockBlack = VT_COLOR_STOCK | 4;
constexpr DWORD kStockWhite = VT_COLOR_STOCK | 0;
constexpr BYTE kMixNop = 11;

bool IsStroke(BYTE op) { return op == VTOP_STROKEPATH || op == VTOP_STROKEPATHEX; }
bool IsFill(BYTE op) { return op == VTOP_FILLPATH || op == VTOP_FILLPATHEX; }
bool IsExOp(BYTE op) { return op >= VTOP_CLIPPATHEX && op <= VTOP_STROKEFILLPATHEX; }

// Whether a subpath has points inside its path; the others are passed over.
bool HasPoints(const VtSubpath& sp, const VtPath& path) {
    return sp.count != 0 && size_t{sp.first} + sp.count <= path.points.size();
}

bool HasPoints(const VtPath& path) {
    return std::any_of(path.subpaths.begin(), path.subpaths.end(),
                       [&path](const VtSubpath& sp) { return HasPoints(sp, path); });
}

// The subpath as an axis-aligned rectangle (begun, ended and closed, four points), as the
// corner it starts from and the corner across: traced along x first, then along y, it runs
// the way the subpath does, which decides the winding rule's fill.
bool SubpathRect(const VtSubpath& sp, const POINTS* p, POINT* from, POINT* across) {
    if ((sp.flags & 0x1B) != 0x0B || sp.count != 4) return false;
    const bool downFirst = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    const bool acrossFirst = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    if (!downFirst && !acrossFirst) return false;
    // A figure that goes down first runs along x first from its second corner on.
    const POINTS& start = acrossFirst ? p[0] : p[1];
    const POINTS& end = acrossFirst ? p[2] : p[3];
    *from = POINT{start.x, start.y};
    *across = POINT{end.x, end.y};
    return true;
}

// A mix (R2_BLACK 1 to R2_WHITE 16) as the raster operation of pattern and destination.
BYTE MixRop(BYTE mix) {
    const int m = (mix - 1) & 15;
    return static_cast<BYTE>(((m >> 2) * 80 + (m & 3) * 5) & 0xFF);
}

// What a mix does with one colour of a pen or brush, whatever lies beneath.
enum class MixEffect { kCopy, kOwn, kNone, kCombined };

// `own` receives the colour a mix paints of its own (black, white, the inverse, or any
// colour the mix makes of the pen's whatever the page holds); a part left as the page has it
// is kNone; a part whose colour depends on the page is kCombined. A pattern or hatch is
// copied, painted black or white, left out, or combined.
MixEffect MixOf(BYTE mix, bool solid, COLORREF colour, COLORREF* own) {
    if (mix == R2_COPYPEN || mix < R2_BLACK || mix > R2_WHITE) return MixEffect::kCopy;
    if (mix == R2_NOP) return MixEffect::kNone;
    if (!solid) {
        if (mix == R2_BLACK || mix == R2_WHITE) {
            *own = mix == R2_BLACK ? 0 : 0xFFFFFF;
            return MixEffect::kOwn;
        }
        return MixEffect::kCombined;
    }
    const BYTE rop = MixRop(mix);
    const BYTE channels[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    BYTE painted[3];
    bool constant = true, unchanged = true;
    for (int c = 0; c < 3; ++c) {
        const BYTE overBlack = ApplyRop3(rop, channels[c], 0, 0), overWhite = ApplyRop3(rop, channels[c], 0, 0xFF);
        painted[c] = overBlack;
        constant = constant && overBlack == overWhite;
        unchanged = unchanged && overBlack == 0 && overWhite == 0xFF;
    }
    if (constant) {
        *own = RGB(painted[0], painted[1], painted[2]);
        return MixEffect::kOwn;
    }
    return unchanged ? MixEffect::kNone : MixEffect::kCombined;
}

// The colour a mix paints whatever lies beneath, or CLR_INVALID when it copies the pen's.
COLORREF MixColour(BYTE mix, bool solid, COLORREF colour) {
    COLORREF own = CLR_INVALID;
    return MixOf(mix, solid, colour, &own) == MixEffect::kOwn ? own : CLR_INVALID;
}

}  // namespace

BOOL CPdfConverter::OnState(const VtState* s) {
    if (!CVtFile::OnState(s)) return FALSE;
    const WORD f = s->flags;
    if (f & (VT_STATE_MIX | VT_STATE_MIX2)) mix_ = (f & VT_STATE_MIX2) ? s->mix2 : s->mix;
    static constexpr int kCap[3] = {1, 2, 0};    // round, projecting square, butt
    static constexpr int kJoin[3] = {1, 2, 0};   // round, bevel, miter
    if ((f & VT_STATE_LINECAP) && s->lineCap < 3 && !pdf_.SetLineCap(kCap[s->lineCap], FALSE)) return FALSE;
    if ((f & VT_STATE_LINEJOIN) && s->lineJoin < 3 && !pdf_.SetLineJoin(kJoin[s->lineJoin], FALSE)) return FALSE;
    if ((f & VT_STATE_MITER) && !pdf_.SetMiterLimit(static_cast<double>(s->miterLimit), FALSE)) return FALSE;
    if ((f & VT_STATE_PENWIDTH) && !pdf_.SetLineWidthFromDevice(s->penWidth)) return FALSE;
    if (f & VT_STATE_PENCOLOR) {
        COLORREF c = 0;
        if (GetBrushColor(s->penColor, &c) && !pdf_.SetStrokeColor(c, FALSE)) return FALSE;
    }
    if ((f & VT_STATE_PENWIDTH_SHORT) && !pdf_.SetLineWidthFromDevice(s->penWidthShort)) return FALSE;
    if ((f & (VT_STATE_DASH | VT_STATE_DASHLENGTHS)) && !SetDashFromState()) return FALSE;
    if ((f & VT_STATE_BRUSH) && !SelectBrushColor(s->brush)) return FALSE;
    return TRUE;
}

BOOL CPdfConverter::SetDashFromState() {
    const VtState& s = GetState();
    // A geometric pen's own lengths, which grow with its width; each dash gets the pen's caps.
    if (s.dashCount > 0) {
        int lengths[kVtMaxDashLengths];
        std::copy(s.dashLengths, s.dashLengths + s.dashCount, lengths);
        // One length is a dash and a gap alike.
        if (s.dashCount == 1) lengths[1] = lengths[0];
        return pdf_.SetDashPatternFromDevice(lengths, std::max<int>(s.dashCount, 2));
    }
    if (s.dash == 0xFF) return TRUE;
    // The whole period, 10 device units a bit, so that a dash-dot stays one.
    int runs[6];
    const int count = VtDashRuns(s.dash, runs);
    if (count == 0) return pdf_.SetDashFromDevice(0, 0, 0);
    for (int i = 0; i < count; ++i) runs[i] *= 10;
    return pdf_.SetDashPatternFromDevice(runs, count);
}

BOOL CPdfConverter::SelectBrushColor(DWORD reference, bool held) {
    COLORREF c = 0;
    if (GetBrushColor(reference, &c)) {
        pdf_.SelectBrush(c);
        return TRUE;
    }
    const VtBrushEntry* brush = FindBrush(reference, nullptr);
    if (!brush) return TRUE;
    switch (brush->style) {
    case 2:
        // The lines alone: an opaque hatch's background is a fill of its own (FillHatchBackground).
        return pdf_.SelectHatchPattern(static_cast<int>(brush->hatch), brush->color & 0xFFFFFF, kPdfNoColor);
    case 3: {
        // A monochrome device bitmap: its first pixel decides between the text colours.
        const BYTE first = brush->pattern.size() > 24 ? brush->pattern[24] : 0;
        const VtTextState& text = GetTextState();
        pdf_.SelectBrush((first & 0x80) ? text.backColor & 0xFFFFFF : text.textColor & 0xFFFFFF);
        return TRUE;
    }
    case 5: {
        // A black-and-white pattern inside a pattern triple is the triple's shape: painted as
        // a stencil in the triple's colour. Otherwise the pattern keeps its own colours.
        const std::vector<BYTE>& p = brush->pattern;
        static constexpr BYTE kBlackWhite[8] = {0, 0, 0, 0, 255, 255, 255, 0};
        const bool stencil = held && IsReducingPatternTriple() && p.size() > 48 && p[14] == 1 &&
                             std::equal(p.begin() + 40, p.begin() + 43, kBlackWhite) &&
                             std::equal(p.begin() + 44, p.begin() + 47, kBlackWhite + 4);
        return pdf_.SelectBitmapPattern(p.data(), static_cast<DWORD>(p.size()), stencil,
                                        stencil ? GetXorColor() : 0);
    }
    default:
        return TRUE;
    }
}

// An opaque hatch's background goes under its lines as a fill of its own: painted in each
// cell of the pattern, it would leave seams of what lies beneath where a reader puts the
// cells' edges between pixels. `fill` paints the area with the brush selected.
BOOL CPdfConverter::FillHatchBackground(const std::function<BOOL()>& fill) {
    const VtState& s = GetState();
    COLORREF solid = 0;
    if (s.fillBackMode == kVtTransparent || brushMixed_ || GetBrushColor(s.brush, &solid)) return TRUE;
    const VtBrushEntry* brush = FindBrush(s.brush, nullptr);
    if (!brush || brush->style != 2) return TRUE;
    pdf_.SelectBrush(brush->background & 0xFFFFFF);
    const BOOL ok = fill();
    return SelectBrushColor(s.brush) && ok;
}

BYTE CPdfConverter::EffectivePathOp(BYTE op) const {
    const VtState& s = GetState();
    const bool penVisible = s.penColor != kNullColor && s.dash != 0xFF && s.mix != kMixNop;
    const bool brushVisible = s.brush != kNullColor && s.mix2 != kMixNop;
    if (!penVisible && !brushVisible) return 0;
    if (IsStroke(op)) return penVisible ? op : 0;
    if (IsFill(op)) return brushVisible ? op : 0;
    const bool ex = IsExOp(op);
    if (!penVisible) return ex ? VTOP_FILLPATHEX : VTOP_FILLPATH;
    if (!brushVisible) return ex ? VTOP_STROKEPATHEX : VTOP_STROKEPATH;
    return op;
}

void CPdfConverter::SelectMixColours(BYTE op) {
    const VtState& s = GetState();
    COLORREF pen = 0, brush = 0;
    const bool solidPen = GetBrushColor(s.penColor, &pen), solidBrush = GetBrushColor(s.brush, &brush);
    const COLORREF penMix = IsFill(op) ? CLR_INVALID : MixColour(PaintingMix(), solidPen, pen);
    const COLORREF brushMix = IsStroke(op) ? CLR_INVALID : MixColour(PaintingMix(), solidBrush, brush);
    if (penMix != CLR_INVALID) {
        strokeBeforeMix_ = pdf_.GetRequestedState().strokeColor;
        pdf_.SetStrokeColor(penMix, FALSE);
    }
    if (brushMix != CLR_INVALID) {
        pdf_.SelectBrush(brushMix);
        brushMixed_ = true;
    }
}

// The mix of the pen and of the brush: the last given, which the driver gives for both. A
// part whose own mix leaves the page is left out already (EffectivePathOp): one that is
// still drawn has a mix of its own that paints it.
BYTE CPdfConverter::PaintingMix() const { return mix_ == R2_NOP ? R2_COPYPEN : mix_; }

BYTE CPdfConverter::MixedPathOp(BYTE op, bool* composed) {
    *composed = false;
    if (op == 0) return 0;
    const VtState& s = GetState();
    COLORREF pen = 0, brush = 0, own = 0;
    const bool solidPen = GetBrushColor(s.penColor, &pen), solidBrush = GetBrushColor(s.brush, &brush);
    const MixEffect stroke = IsFill(op) ? MixEffect::kNone : MixOf(PaintingMix(), solidPen, pen, &own);
    const MixEffect fill = IsStroke(op) ? MixEffect::kNone : MixOf(PaintingMix(), solidBrush, brush, &own);
    if (stroke == MixEffect::kCombined || fill == MixEffect::kCombined) {
        *composed = true;
        return op;
    }
    const bool ex = IsExOp(op);
    if (stroke == MixEffect::kNone && fill == MixEffect::kNone) return 0;
    if (stroke == MixEffect::kNone) return ex ? VTOP_FILLPATHEX : VTOP_FILLPATH;
    if (fill == MixEffect::kNone) return ex ? VTOP_STROKEPATHEX : VTOP_STROKEPATH;
    return op;
}

BOOL CPdfConverter::ComposePathArea(RECT bounds, BYTE op) {
    LONG reach = 1;
    if (!IsFill(op)) {
        // Half a wide pen either side; a mitred join may reach its limit times as far.
        const VtState& s = GetState();
        const double miter = s.lineJoin == 2 ? std::clamp(static_cast<double>(s.miterLimit), 1.0, 16.0) : 1.0;
        reach += static_cast<LONG>(std::ceil(s.penWidth / 2.0 * miter)) + 1;
    }
    return ComposeArea(RECT{bounds.left - reach, bounds.top - reach, bounds.right + 1 + reach, bounds.bottom + 1 + reach});
}

BOOL CPdfConverter::PaintPath(BYTE op, BOOL close, int fillMode) {
    BOOL ok;
    if (IsStroke(op))
        ok = pdf_.Stroke(close);
    else if (IsFill(op))
        ok = pdf_.Fill(fillMode);
    else
        ok = pdf_.FillStroke(close, fillMode);
    if (strokeBeforeMix_ != CLR_INVALID) pdf_.SetStrokeColor(strokeBeforeMix_, FALSE);
    strokeBeforeMix_ = CLR_INVALID;
    if (brushMixed_ && !SelectBrushColor(GetState().brush)) ok = FALSE;
    brushMixed_ = false;
    return ok;
}

BOOL CPdfConverter::WritePath(const VtPath* path, BYTE /*clipOpcode*/) {
    lastSubpathClosed_ = FALSE;
    bool haveCurrent = false;
    POINT start{};
    std::vector<POINT> points;
    for (const VtSubpath& sp : path->subpaths) {
        if (!HasPoints(sp, *path)) continue;
        const POINTS* src = path->points.data() + sp.first;
        BYTE flags = sp.flags;
        POINT corner, across;
        if (SubpathRect(sp, src, &corner, &across)) {
            if (!pdf_.RectangleFromDev(&corner, &across)) return FALSE;
            haveCurrent = true;
            start = corner;
            lastSubpathClosed_ = TRUE;
            continue;
        }
        points.resize(sp.count);
        for (DWORD i = 0; i < sp.count; ++i) points[i] = POINT{src[i].x, src[i].y};
        const bool bezier = flags & VT_SUBPATH_BEZIER;
        if (!bezier) {
            if (flags & VT_SUBPATH_CLOSE) {
                points.push_back((flags & VT_SUBPATH_BEGIN) ? points[0] : start);
                flags = static_cast<BYTE>(flags & ~VT_SUBPATH_CLOSE);
            }
            points.resize(CompactPolyline(points.data(), static_cast<DWORD>(points.size()), points.data()));
        }
        size_t next = 0;
        if ((flags & VT_SUBPATH_BEGIN) || !haveCurrent) {
            // A figure that continues nothing starts where its first point is.
            if (!pdf_.MoveToDev(&points[0])) return FALSE;
            start = points[0];
            next = 1;
        } else if (!bezier) {
            if (!pdf_.LineToDev(&points[0])) return FALSE;
            next = 1;
        }
        haveCurrent = true;
        if (bezier) {
            for (; next + 3 <= points.size(); next += 3)
                if (!pdf_.CurveToDev(&points[next], &points[next + 1], &points[next + 2])) return FALSE;
        }
        for (; next < points.size(); ++next)
            if (!pdf_.LineToDev(&points[next])) return FALSE;
        lastSubpathClosed_ = (flags & VT_SUBPATH_CLOSE) != 0;
    }
    return TRUE;
}

BOOL CPdfConverter::OnPath(BYTE opcode, const VtPath* path) {
    bool composed = false;
    const bool held = IsReducingPatternTriple();
    const BYTE op = held ? EffectivePathOp(opcode) : MixedPathOp(EffectivePathOp(opcode), &composed);
    if (op == 0 || !HasPoints(*path)) return TRUE;
    if (composed) {
        RECT bounds{SHRT_MAX, SHRT_MAX, SHRT_MIN, SHRT_MIN};
        for (const VtSubpath& sp : path->subpaths) {
            if (!HasPoints(sp, *path)) continue;
            for (DWORD i = 0; i < sp.count; ++i) {
                const POINTS& p = path->points[sp.first + i];
                bounds = RECT{std::min<LONG>(bounds.left, p.x), std::min<LONG>(bounds.top, p.y),
                              std::max<LONG>(bounds.right, p.x), std::max<LONG>(bounds.bottom, p.y)};
            }
        }
        return ComposePathArea(bounds, op);
    }
    if (!ApplyPendingClip()) return FALSE;
    SelectMixColours(op);
    if (!IsStroke(op) && !FillHatchBackground([&] { return WritePath(path, 0) && pdf_.Fill(GetState().fillMode); }))
        return FALSE;
    pdf_.CentreNextPathOnPixels(!IsFill(op));
    const BOOL ok = WritePath(path, 0) && PaintPath(op, lastSubpathClosed_, GetState().fillMode);
    pdf_.CentreNextPathOnPixels(FALSE);
    return ok;
}

BOOL CPdfConverter::OnPathEx(BYTE opcode, const VtPathEx* path) { return OnPath(opcode, path); }

BOOL CPdfConverter::OnShape(const BYTE* payload, DWORD length) {
    if (!CheckShapeType(payload, length)) return FALSE;
    const BYTE type = payload[0];
    if (type != 3 && type != 4 && type != 6) return TRUE;  // arcs, chords, pies, rounded rectangles
    if (length < 9) return BadRecord("it holds too few points");
    auto i16 = [payload](int at) { return static_cast<SHORT>(payload[at] | payload[at + 1] << 8); };
    const RECT r{i16(1), i16(3), i16(5), i16(7)};
    bool composed = false;
    const bool held = IsReducingPatternTriple();
    const BYTE op = held ? EffectivePathOp(VTOP_STROKEFILLPATH) : MixedPathOp(EffectivePathOp(VTOP_STROKEFILLPATH), &composed);
    if (op == 0) return TRUE;
    if (composed)
        return ComposePathArea(RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                                    std::max(r.top, r.bottom)},
                               op);
    if (!ApplyPendingClip()) return FALSE;
    SelectMixColours(op);
    auto shape = [&] { return type == 6 ? pdf_.RectangleDev(&r, TRUE) : pdf_.DrawShapeRecord(&r); };
    if (!FillHatchBackground([&] { return shape() && pdf_.Fill(2); }) || !shape()) return FALSE;
    return PaintPath(op, FALSE, 2);
}

BOOL CPdfConverter::OnPatBlt(const VtPatBlt* patblt) {
    const BYTE rop = patblt->rop;
    const DWORD brush = GetState().brush;
    if (Rop3UsesPattern(rop) && brush == kNullColor) return TRUE;
    COLORREF brushRgb = 0;
    const bool solid = GetBrushColor(brush, &brushRgb);
    const bool held = IsReducingPatternTriple();
    const RECT r = ToRect(patblt->rect);
    DWORD fill = brush;  // what to fill with: the brush, or a stock colour
    COLORREF own = CLR_INVALID;  // or a colour the operation makes of a solid brush
    switch (rop) {
    case 0xAA: return TRUE;
    case 0x00: fill = kStockBlack; break;
    case 0xFF: fill = kStockWhite; break;
    case 0xF0: break;
    case 0xA0:
        // Pattern AND page: a white brush leaves the page, a black one paints.
        if (solid && brushRgb == 0xFFFFFF) return TRUE;
        if (solid && brushRgb == 0) {
            fill = kStockBlack;
            break;
        }
        if (held) break;
        return ComposeArea(RECT{r.left, r.top, r.right + 1, r.bottom + 1});
    case 0x5A:
        if (brush == kStockBlack || (solid && brushRgb == 0)) return TRUE;
        if (held) break;
        return ComposeArea(RECT{r.left, r.top, r.right + 1, r.bottom + 1});
    default:
        if (held) break;
        if (!Rop3UsesDestination(rop) && solid) {
            own = RGB(ApplyRop3(rop, GetRValue(brushRgb), 0, 0), ApplyRop3(rop, GetGValue(brushRgb), 0, 0),
                      ApplyRop3(rop, GetBValue(brushRgb), 0, 0));
            break;
        }
        // The rectangle holds its last column and row.
        return ComposeArea(RECT{r.left, r.top, r.right + 1, r.bottom + 1});
    }
    const bool swap = fill != brush || held || own != CLR_INVALID;
    if (own != CLR_INVALID)
        pdf_.SelectBrush(own);
    else if (swap && !SelectBrushColor(fill, held))
        return FALSE;
    BOOL ok = ApplyPendingClip() && (swap || FillHatchBackground([&] { return pdf_.FillRectDev(&r); })) &&
              pdf_.FillRectDev(&r);
    if (swap && !SelectBrushColor(brush)) ok = FALSE;
    return ok;
}

// ---------------------------------------------------------------------------------------
// Clipping: clip records are held, and only the last one before a drawing is written.

BOOL CPdfConverter::ApplyPendingClip() {
    if (pendingClip_ != 1) return TRUE;
    pendingClip_ = -1;
    BOOL ok = ApplyClip(&heldClip_);
    heldClip_.Reset();
    pendingClip_ = 0;
    return ok;
}

BOOL CPdfConverter::OnClipReset() {
    if (pendingClip_ == -1) return pdf_.ResetClip();
    heldClip_.Reset();
    pendingClip_ = 1;
    return TRUE;
}

BOOL CPdfConverter::OnClipPath(const VtPath* path) {
    if (pendingClip_ == -1) {
        if (!HasPoints(*path)) return pdf_.ResetClip();
        return pdf_.BeginClipPath() && WritePath(path, VTOP_CLIPPATH) && pdf_.ClipPath(GetState().fillMode);
    }
    heldClip_.Reset();
    pendingClip_ = 1;
    return heldClip_.AddPath(path);
}

BOOL CPdfConverter::OnClipPathEx(const VtPathEx* path) {
    if (pendingClip_ == -1) return OnClipPath(path);
    heldClip_.Reset();
    pendingClip_ = 1;
    return heldClip_.AddPathEx(path);
}

BOOL CPdfConverter::OnClipRects(const SRECT* rects, DWORD count) {
    if (pendingClip_ == -1) {
        std::vector<RECT> wide(count);
        for (DWORD i = 0; i < count; ++i) wide[i] = ToRect(rects[i]);
        return pdf_.SetClipRects(wide.data(), count, 2);
    }
    heldClip_.Reset();
    pendingClip_ = 1;
    return heldClip_.AddRects(rects, static_cast<int>(std::min<DWORD>(count, INT_MAX)));
}

BOOL CPdfConverter::SaveClip() { return ApplyPendingClip() && pdf_.SaveState(); }

BOOL CPdfConverter::RestoreClip() {
    pendingClip_ = 0;
    heldClip_.Reset();
    return pdf_.RestoreState();
}
