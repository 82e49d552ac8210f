// GetGlyphOutline: glyph metrics, native quadratic outlines, and one-bit and grey
// bitmaps. Glyphs are unhinted, like the widths, so metrics and advances agree.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FontInstance.h"
#include "GdiObjects.h"

#include <win/verticaltext.h>

#include FT_BITMAP_H
#include FT_OUTLINE_H

namespace orv::gdi {

namespace {

// MAT2 numbers hold a signed whole part and an unsigned fraction in 65536ths, so the fraction is
// added even below zero: -0.5 is value -1 with fract 0x8000, giving -65536 + 32768 = -32768.
FT_Fixed FromFixed(const FIXED& f) { return static_cast<FT_Fixed>(f.value) * 65536 + f.fract; }

FIXED ToFixed26(FT_Pos v) {
    // 26.6 to 16.16
    int32_t fixed = static_cast<int32_t>(v * 1024);
    FIXED out;
    out.value = static_cast<short>(fixed >> 16);
    out.fract = static_cast<WORD>(fixed & 0xFFFF);
    return out;
}

// Windows' native outline: per contour a TTPOLYGONHEADER, then runs of lines and of
// quadratic B-splines (off-curve points, the last point on the curve), or of cubic Bézier
// segments for a face with CFF outlines.
class NativeWriter {
public:
    // Appends one contour, given by its first and last point index, both inclusive. A contour of
    // fewer than two points writes nothing. A square of four on-curve points becomes a 16-byte
    // header and one line run of four points (4 + 32 bytes), the last being the start point again,
    // so cb is 52.
    void Contour(const FT_Outline& outline, int first, int last) {
        int count = last - first + 1;
        if (count < 2) return;
        // Indexes count from the contour's first point and wrap at both ends, so the walk can run
        // past the last point back to the beginning.
        auto point = [&](int i) { return outline.points[first + ((i % count) + count) % count]; };
        auto on = [&](int i) { return FT_CURVE_TAG(outline.tags[first + ((i % count) + count) % count]) == FT_CURVE_TAG_ON; };
        int start = -1;
        for (int i = 0; i < count; ++i)
            if (on(i)) {
                start = i;
                break;
            }
        // The points after the start point, round to it again; a contour without any
        // point on the curve starts between its first two points.
        FT_Vector startPoint;
        int steps;
        // With no on-curve point every point is still to be visited, beginning with point 1 and
        // ending with point 0, so steps is count. Otherwise the start point itself is left out and
        // steps is count - 1.
        if (start < 0) {
            startPoint = {(point(0).x + point(1).x) / 2, (point(0).y + point(1).y) / 2};
            start = 1;
            steps = count;
        } else {
            startPoint = point(start);
            start += 1;
            steps = count - 1;
        }
        // The header's cb is known only after the runs are written, so its room is reserved here
        // and filled at the end. The place is kept as an offset because growing bytes_ may move
        // its storage.
        size_t headerAt = bytes_.size();
        bytes_.resize(headerAt + sizeof(TTPOLYGONHEADER));
        WORD type = 0;
        std::vector<FT_Vector> run;
        // Writes the collected points as one curve record under the current type, so it must run
        // before type changes. An empty run writes nothing, which lets the loop call it on each
        // change of type.
        auto flush = [&] {
            if (run.empty()) return;
            size_t at = bytes_.size();
            // TTPOLYCURVE already declares one point, so the size counts from apfx instead of
            // sizeof: three points take 4 + 3 * 8 = 28 bytes.
            bytes_.resize(at + offsetof(TTPOLYCURVE, apfx) + run.size() * sizeof(POINTFX));
            WORD head[2] = {type, static_cast<WORD>(run.size())};
            std::memcpy(&bytes_[at], head, sizeof head);
            for (size_t k = 0; k < run.size(); ++k) {
                POINTFX p{ToFixed26(run[k].x), ToFixed26(run[k].y)};
                std::memcpy(&bytes_[at + offsetof(TTPOLYCURVE, apfx) + k * sizeof(POINTFX)], &p, sizeof p);
            }
            run.clear();
        };
        for (int step = 0; step <= steps; ++step) {
            // The extra last step returns to the start point and counts as on the curve, since
            // that point may be the computed midpoint, which has no tag of its own.
            bool onCurve = step == steps || on(start + step);
            FT_Vector p = step == steps ? startPoint : point(start + step);
            const bool cubic = !onCurve && FT_CURVE_TAG(outline.tags[first + (start + step) % count]) ==
                                               FT_CURVE_TAG_CUBIC;
            if (cubic) {
                // A CFF face's curves: two control points and the end point a segment.
                if (type != TT_PRIM_CSPLINE) flush();
                type = TT_PRIM_CSPLINE;
                // The type stays cubic for the second control point, and the on-curve point that
                // follows joins the run and ends the record.
                run.push_back(p);
            } else if (onCurve && (type == TT_PRIM_QSPLINE || type == TT_PRIM_CSPLINE)) {
                // The end point belongs to the curve's own record. Resetting type makes a
                // following on-curve point open a line run instead of extending the curve.
                run.push_back(p);
                flush();
                type = 0;
            } else if (onCurve) {
                type = TT_PRIM_LINE;
                run.push_back(p);
            } else {
                // A pending line run is written first. Further off-curve points stay in the same
                // run, with the on-curve points between them left implied, as the B-spline form
                // allows.
                if (type != TT_PRIM_QSPLINE) flush();
                type = TT_PRIM_QSPLINE;
                run.push_back(p);
            }
        }
        flush();
        TTPOLYGONHEADER header{};
        header.cb = static_cast<DWORD>(bytes_.size() - headerAt);
        header.dwType = TT_POLYGON_TYPE;
        header.pfxStart = {ToFixed26(startPoint.x), ToFixed26(startPoint.y)};
        std::memcpy(&bytes_[headerAt], &header, sizeof header);
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

DWORD GlyphOutline(HDC dc, UINT ch, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                   const MAT2* matrix, bool wide) {
    // Held to the end, because the outline LoadOutline returns is changed in place and read until
    // the last copy.
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return GDI_ERROR;
    if (!matrix || !metrics) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    // The two flags are taken off to leave the bare format. GGO_UNHINTED changes nothing else
    // here.
    UINT kind = format & ~(GGO_GLYPH_INDEX | GGO_UNHINTED);
    if (kind > GGO_GRAY8_BITMAP || kind == GGO_BEZIER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    // Only a wide character code may move to a linked font. A glyph index means something only in
    // the selected face, and an 8-bit code is looked up in the selected font.
    const bool character = wide && !(format & GGO_GLYPH_INDEX);
    if (character) font = FontForCharacter(dc, ch);
    FT_UInt glyph = (format & GGO_GLYPH_INDEX) ? ch : wide ? font->GlyphOfUnicode(ch) : font->GlyphOfAnsiCode(ch);
    if (glyph >= static_cast<FT_UInt>(font->Face().Ft()->num_glyphs)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    // In a vertical font the character decides whether the glyph stands upright; for a glyph index
    // or an 8-bit code the face is asked about the glyph instead.
    const bool upright =
        font->Vertical() && (character ? StandsUprightInColumn(ch) : font->Face().UprightGlyph(glyph));
    FT_Outline* loaded = font->LoadOutline(glyph, upright);
    if (!loaded) {
        SetLastError(ERROR_INVALID_DATA);
        return GDI_ERROR;
    }
    FT_Outline& outline = *loaded;
    // FT_Matrix lists xx, xy, yx, yy, and xy is the share of y in the new x, which MAT2 calls
    // eM21; hence the crossed order. The outline is transformed before it is measured, so metrics,
    // native data and bitmaps all agree.
    FT_Matrix transform{FromFixed(matrix->eM11), FromFixed(matrix->eM21), FromFixed(matrix->eM12),
                        FromFixed(matrix->eM22)};
    FT_Outline_Transform(&outline, &transform);

    LONG advance = font->Advance(glyph);
    GLYPHMETRICS gm{};
    // The cell increment is the vector (advance, 0) put through the matrix: an advance of 12 under
    // a quarter turn with xx 0 and yx 1 gives 0 and 12.
    gm.gmCellIncX = static_cast<short>(std::lround(advance * (transform.xx / 65536.0)));
    gm.gmCellIncY = static_cast<short>(std::lround(advance * (transform.yx / 65536.0)));
    bool blank = outline.n_points == 0;
    FT_BBox box{0, 0, 0, 0};
    if (!blank) {
        // The control box also covers off-curve points, so it may be larger than the ink. It is
        // widened to whole pixels: -10 to 70 becomes -64 to 128, three pixels wide with its origin
        // at -1.
        FT_Outline_Get_CBox(&outline, &box);
        box.xMin &= ~63;
        box.yMin &= ~63;
        box.xMax = (box.xMax + 63) & ~63;
        box.yMax = (box.yMax + 63) & ~63;
    }
    LONG width = static_cast<LONG>((box.xMax - box.xMin) / 64), height = static_cast<LONG>((box.yMax - box.yMin) / 64);
    // A blank glyph still reports a black box of 1 by 1, although its bitmap size is 0.
    gm.gmBlackBoxX = static_cast<UINT>(std::max<LONG>(width, 1));
    gm.gmBlackBoxY = static_cast<UINT>(std::max<LONG>(height, 1));
    // The origin is the box's top left corner with y pointing up, hence yMax.
    gm.gmptGlyphOrigin = {static_cast<LONG>(box.xMin / 64), static_cast<LONG>(box.yMax / 64)};
    *metrics = gm;
    // The metrics are stored before the formats part ways, so a call that only asks for the buffer
    // size gets them too.
    if (kind == GGO_METRICS) return 1;

    if (kind == GGO_NATIVE) {
        NativeWriter writer;
        int first = 0;
        for (int c = 0; c < outline.n_contours; ++c) {
            writer.Contour(outline, first, outline.contours[c]);
            // FreeType stores the index of each contour's last point, so the next contour begins
            // one after it.
            first = outline.contours[c] + 1;
        }
        DWORD needed = static_cast<DWORD>(writer.Bytes().size());
        if (!buffer || size == 0) return needed;
        if (size < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return GDI_ERROR;
        }
        std::memcpy(buffer, writer.Bytes().data(), needed);
        return needed;
    }

    if (blank) return 0;
    bool mono = kind == GGO_BITMAP;
    // Rows are padded to four bytes: a width of 33 takes 8 bytes at one bit a pixel and 36 at one
    // byte a pixel.
    size_t pitch = mono ? ((static_cast<size_t>(width) + 31) / 32) * 4 : (static_cast<size_t>(width) + 3) & ~size_t(3);
    size_t needed = pitch * static_cast<size_t>(height);
    // Checked before anything is allocated; it also keeps the returned size clear of GDI_ERROR.
    if (needed > 0x7FFFFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return GDI_ERROR;
    }
    if (!buffer || size == 0) return static_cast<DWORD>(needed);
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return GDI_ERROR;
    }
    // The rasterizer draws relative to the bitmap's lower left corner, so the box is moved to 0,
    // 0. The metrics already hold the real origin.
    FT_Outline_Translate(&outline, -box.xMin, -box.yMin);
    // Starts zeroed, as rendering only adds the glyph to what the bitmap holds. The caller's
    // buffer stays untouched if rendering fails.
    std::vector<uint8_t> pixels(needed);
    FT_Bitmap target;
    FT_Bitmap_Init(&target);
    target.rows = static_cast<unsigned>(height);
    target.width = static_cast<unsigned>(width);
    // A positive pitch puts the top row first.
    target.pitch = static_cast<int>(pitch);
    target.buffer = pixels.data();
    target.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
    target.num_grays = mono ? 2 : 256;
    if (FT_Outline_Get_Bitmap(FreeTypeLibrary(), &outline, &target) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return GDI_ERROR;
    }
    if (!mono) {
        // Grey values run from 0 up to and including levels, so GGO_GRAY4_BITMAP has 17 of them.
        // Coverage is rounded to the nearest: 128 gives (2048 + 127) / 255 = 8, and 255 gives 16.
        int levels = kind == GGO_GRAY2_BITMAP ? 4 : kind == GGO_GRAY4_BITMAP ? 16 : 64;
        for (auto& value : pixels) value = static_cast<uint8_t>((value * levels + 127) / 255);
    }
    std::memcpy(buffer, pixels.data(), needed);
    return static_cast<DWORD>(needed);
}

}  // namespace

// Adds a glyph's outline to the path, scaled along its own axes, then turned by the cosine c and
// sine s about the baseline origin (ox, oy). A blank glyph adds nothing and still succeeds; false
// means the outline could not be loaded or walked.
bool AppendGlyphPath(const FontInstance& font, UINT glyph, bool upright, double ox, double oy, double c, double s,
                     double scaleX, double scaleY, DevicePath& path) {
    FT_Outline* loaded = font.LoadOutline(glyph, upright);
    if (!loaded) return false;
    FT_Outline& outline = *loaded;
    // Glyph units (26.6, y up) along the turned baseline from the origin, on the device.
    struct Sink {
        DevicePath& path;
        double ox, oy, c, s, scaleX, scaleY;
        // The end of the previous piece, needed because FreeType hands a curve callback only its
        // controls and its end.
        FixPoint last{};
        bool open = false;
        // Device y points down, so up is subtracted: from origin (100, 50), unturned and unscaled,
        // the point 10 along and 5 up lands at (110, 45). With c 0 and s 1 the baseline runs up
        // the device.
        FixPoint At(const FT_Vector* v) const {
            const double along = v->x / 64.0 * scaleX, up = v->y / 64.0 * scaleY;
            return {static_cast<LONG>(std::lround((ox + along * c - up * s) * kFixOne)),
                    static_cast<LONG>(std::lround((oy - along * s - up * c) * kFixOne))};
        }
    } sink{path, ox, oy, c, s, scaleX, scaleY};
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
        auto& k = *static_cast<Sink*>(user);
        // FreeType does not announce the end of a contour, so each new one closes the figure
        // before it, and the last is closed after the walk.
        if (k.open) k.path.CloseFigure();
        k.last = k.At(to);
        k.path.MoveTo(k.last);
        k.open = true;
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        auto& k = *static_cast<Sink*>(user);
        k.last = k.At(to);
        k.path.LineTo(k.last);
        return 0;
    };
    // A quadratic piece is the cubic whose controls lie two thirds of the way to its control.
    funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
        auto& k = *static_cast<Sink*>(user);
        const FixPoint q = k.At(control), end = k.At(to);
        // In 64 bits: a glyph far out on the device has ends whose distance overflows a LONG,
        // while the point between them always fits.
        auto third = [](LONG a, LONG b) { return static_cast<LONG>(a + (int64_t{b} - a) * 2 / 3); };
        // With start 0, control 90 and end 120 the cubic's controls are 60 and 100. k.last must
        // still be the start here, so it moves on only afterwards.
        k.path.BezierTo({third(k.last.x, q.x), third(k.last.y, q.y)}, {third(end.x, q.x), third(end.y, q.y)}, end);
        k.last = end;
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto& k = *static_cast<Sink*>(user);
        k.last = k.At(to);
        k.path.BezierTo(k.At(c1), k.At(c2), k.last);
        return 0;
    };
    if (FT_Outline_Decompose(&outline, &funcs, &sink) != 0) return false;
    if (sink.open) path.CloseFigure();
    return true;
}

}  // namespace orv::gdi

// Takes ch as an 8-bit code of the selected font, without a linked font for missing characters,
// unless GGO_GLYPH_INDEX makes it a glyph index.
DWORD GetGlyphOutlineA(HDC dc, UINT ch, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix) {
    return orv::gdi::GlyphOutline(dc, ch, format, metrics, size, buffer, matrix, false);
}

// Takes ch as a Unicode character, which a linked font may supply; with GGO_GLYPH_INDEX it behaves
// as the 8-bit call does.
DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix) {
    return orv::gdi::GlyphOutline(dc, ch, format, metrics, size, buffer, matrix, true);
}
