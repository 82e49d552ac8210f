// The vector side of a page: colour references, brushes, the graphics-state delta, clip
// records, path encoding, the path hooks and pattern fills.
#include <win/error.h>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "VtPdev.h"

namespace {

// The position in this table is the low part of the reference StockOrSolid returns: white gives
// 0x80000000, which is kStockWhite, and black gives 0x80000004. Reordering entries would change
// the meaning of references and break the tests against kStockWhite.
constexpr DWORD kStockColours[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0};
// The first field of a cached clip description, which lets WriteClipDescription tell two clips of
// different kinds apart even when their data is equal.
constexpr DWORD kClipReset = 1, kClipPath = 2, kClipRects = 3;
constexpr int kMaxPathBytes = 1 << 24;  // far beyond any path a page holds; bounds the buffer's growth

// Shared by every device block in the process, so numbers handed out for one job are not reused
// for another until the counter wraps.
DWORD nextBrushId = 0;

// Counts 1 to 0x0FFFFFFF and then starts again at 1. Zero is left out because a realised brush
// with reference 0 counts as having none, and the ceiling keeps ids clear of the tag bits
// 0x20000000, 0x40000000 and 0x80000000.
DWORD NextId(DWORD& counter) {
    counter = counter >= 0x0FFFFFFF ? 1 : counter + 1;
    return counter;
}


// Up to 253 takes one byte; anything larger takes the marker 254 and a little-endian word, so 300
// goes out as 254, 0x2C, 0x01. The word holds no more than 65535, a limit EncodePath enforces on
// its points and entries before calling.
void PutCount(std::vector<BYTE>& out, DWORD n) {
    if (n <= 253) {
        out.push_back(BYTE(n));
    } else {
        out.push_back(254);
        out.push_back(BYTE(n));
        out.push_back(BYTE(n >> 8));
    }
}

// Mix m as a three-operand raster operation, and whether it reads the destination.
bool MixReadsDestination(BYTE mix) {
    // Mixes count from 1. The steps of 80 and 5 spread the two halves of the number over the
    // operation's nibbles: mix 13 gives 0xF0 and mix 7 gives 0x5A.
    int m = mix - 1;
    BYTE rop = BYTE(((m >> 2) * 80 + (m & 3) * 5) & 0xFF);
    // Neighbouring bits of the operation are the results for destination 0 and 1. If some pair
    // differs, the destination matters: 0xF0 compares 0x50 with 0x50 and does not read it, 0x5A
    // compares 0x05 with 0x50 and does.
    return ((rop >> 1) & 0x55) != (rop & 0x55);
}

}  // namespace

// Saturates instead of wrapping, so 40000 becomes 32767 and stays on the far right rather than
// turning into a negative coordinate.
SHORT ClampCoordinate(LONG value) { return SHORT(std::clamp<LONG>(value, -32768, 32767)); }

// Works on a copy, so the caller's rectangle keeps its order. Edges are swapped at full width
// before clamping; without `normalise` a reversed rectangle stays reversed.
SRECT ToSrect(const RECTL& rect, bool normalise) {
    RECTL r = rect;
    if (normalise) {
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
    }
    return {ClampCoordinate(r.left), ClampCoordinate(r.top), ClampCoordinate(r.right), ClampCoordinate(r.bottom)};
}

// Goes field by field so that the bytes do not depend on structure layout. The size field is a
// fixed 40 whatever the given header says.
void PutBitmapInfoHeader(BYTE* at, const BITMAPINFOHEADER& h) {
    Put32(at, 40);
    Put32(at + 4, DWORD(h.biWidth));
    Put32(at + 8, DWORD(h.biHeight));
    Put16(at + 12, h.biPlanes);
    Put16(at + 14, h.biBitCount);
    Put32(at + 16, h.biCompression);
    Put32(at + 20, h.biSizeImage);
    std::memset(at + 24, 0, 16);
}

void PutSrect(BYTE* at, const SRECT& rect) {
    Put16(at, WORD(rect.left));
    Put16(at + 2, WORD(rect.top));
    Put16(at + 4, WORD(rect.right));
    Put16(at + 6, WORD(rect.bottom));
}

// Gives a reference that needs no brush record: a stock index under 0x80000000, or the colour
// itself under 0x40000000. For example 0xC0C0C0 becomes 0x80000001 and 0x0000FF becomes
// 0x400000FF.
DWORD StockOrSolid(ULONG colour) {
    // The top byte has to go, or it would run into the tag added below and keep a stock colour
    // from matching.
    colour &= 0xFFFFFF;
    for (DWORD k = 0; k < 5; ++k)
        if (kStockColours[k] == colour) return 0x80000000u + k;
    return 0x40000000u + colour;
}

// Grows the page's inked area by the part of the rectangle that lies within the page box. Callers
// do this once their record is written, so a failed drawing adds nothing.
void ExtendPageContent(VtPdev* pdev, RECTL rect) {
    VtJob& job = pdev->job;
    SRECT r = ToSrect(rect, true);
    const SRECT& box = job.pageBox;
    r = {std::max(r.left, box.left), std::max(r.top, box.top), std::min(r.right, box.right),
         std::min(r.bottom, box.bottom)};
    // A rectangle wholly off the page leaves the area as it was. Equal edges pass, so a purely
    // horizontal or vertical line still counts as content.
    if (r.left > r.right || r.top > r.bottom) return;
    SRECT& c = job.pageContent;
    // Left beyond right is the mark of a page without content, as kEmptyRect has it; the first
    // rectangle then replaces it.
    if (c.left > c.right) {
        c = r;
        return;
    }
    c = {std::min(c.left, r.left), std::min(c.top, r.top), std::max(c.right, r.right), std::max(c.bottom, r.bottom)};
}

// Sets a flag in the table entry of the page being recorded; without a current entry it does
// nothing.
void MarkReadsDestination(VtPdev* pdev) {
    if (pdev->job.curPageEntry) pdev->job.curPageEntry->flags |= 0x01;
}

void ResetClipCache(VtPdev* pdev) {
    std::vector<BYTE>& cache = pdev->job.clipCache;
    // These eight bytes, kind 1 and size 0, are exactly what WriteClipDescription builds for a
    // reset. An unclipped first drawing therefore matches the cache and writes no clip record.
    cache.assign(8, 0);
    Put32(cache.data(), kClipReset);
    // A path clip still in force is written again on the new page.
    if (auto& saved = pdev->job.savedPath; saved && saved->clipInForce) saved->pendingClip = true;
}

// ---- brushes ----

BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate, ULONG hatch) {
    VtPdev* pdev = GetPdev(target, true, true);
    if (!pdev || !brush) return FALSE;
    // A solid colour of 0xFFFFFFFF is the engine's mark that the brush is not solid. The tests run
    // in the order solid, hatch, pattern, and the bitmap is prepared just for the last.
    bool solid = brush->iSolidColor != 0xFFFFFFFFu;
    bool hatched = !solid && hatch < HS_DDI_MAX;
    VtPreparedBitmap bitmap;
    bool patterned = !solid && !hatched && pattern &&
                     PrepareBitmap(pdev, pattern, xlate, nullptr, 0, bitmap);
    DWORD tableBytes = patterned ? bitmap.tableEntries * 4 : 0;
    DWORD bitsBytes = patterned ? bitmap.bitsSize : 0;
    // Brushes other than patterns are allocated only up to `header`, so their header, table and
    // bits lie outside the memory and must not be touched. A pattern gets the full 256-entry table
    // plus its own bits.
    size_t size = patterned ? offsetof(VtRbrush, bits) + bitsBytes : kRbrushHeadSize;
    auto* rb = static_cast<VtRbrush*>(BRUSHOBJ_pvAllocRbrush(brush, static_cast<ULONG>(size)));
    if (!rb) return FALSE;
    // Zero in jobId and reference says that no job holds this brush yet, which RbrushReference
    // relies on. Zero in bitsBytes keeps WriteBrushRecord away from the bitmap fields.
    std::memset(rb, 0, size);
    if (solid) {
        rb->kind = 0;
        rb->colour = brush->iSolidColor & 0xFFFFFF;
    } else if (hatched) {
        rb->kind = 2;
        // Entry 1 of the translation is the hatch's foreground and entry 0 its background; the
        // latter shows in the gaps of an opaque fill.
        rb->colour = XLATEOBJ_iXlate(xlate, 1) & 0xFFFFFF;
        rb->hatch = hatch;
        rb->hatchBackground = XLATEOBJ_iXlate(xlate, 0) & 0xFFFFFF;
    } else if (patterned) {
        rb->kind = 5;
        rb->tableBytes = tableBytes;
        rb->bitsBytes = bitsBytes;
        rb->header = bitmap.header;
        std::memcpy(rb->table, bitmap.table, tableBytes);
        std::memcpy(rb->bits, bitmap.bits, bitsBytes);
    } else {
        // A pattern without a bit depth is recorded as solid black.
        rb->kind = 0;
        rb->colour = 0;
    }
    return TRUE;
}

namespace {

BOOL WriteBrushRecord(VtPdev* pdev, const VtRbrush* rb) {
    // The length is announced before the bytes, so it must equal what follows. A hatch takes 20; a
    // pattern with 2 table entries and 32 bytes of bits takes 20 + 40 + 8 + 32 = 100.
    DWORD length = 20 + (rb->bitsBytes ? 40 + rb->tableBytes + rb->bitsBytes : 0);
    BYTE head[20];
    Put32(head, rb->reference);
    Put32(head + 4, rb->kind);
    Put32(head + 8, rb->colour);
    Put32(head + 12, rb->hatch);
    Put32(head + 16, rb->hatchBackground);
    if (!BeginRecord(pdev, VTOP_BRUSH, length, FALSE) || !WriteSpoolBytes(pdev, head, 20)) return FALSE;
    if (rb->bitsBytes) {
        BYTE header[40];
        PutBitmapInfoHeader(header, rb->header);
        // Writes just the used part of the table, not the 256 entries the brush has room for, in
        // step with the length computed above.
        if (!WriteSpoolBytes(pdev, header, 40) || !WriteSpoolBytes(pdev, rb->table, rb->tableBytes) ||
            !WriteSpoolBytes(pdev, rb->bits, rb->bitsBytes))
            return FALSE;
    }
    if (!EndRecord(pdev)) return FALSE;
    pdev->job.stats.brushes += 1;
    return TRUE;
}

}  // namespace

// Turns a realised brush into the number that state records carry, writing the brush into the job
// the first time it is used there. The result is kept in the brush, so later uses in the same job
// cost no record.
DWORD RbrushReference(VtPdev* pdev, VtRbrush* rb) {
    if (!rb) return kNoColour;
    // A solid colour is its own reference and means the same in any job, so nothing is written.
    if (rb->kind == 0) return rb->reference = StockOrSolid(rb->colour);
    if (rb->kind == 1) return kNoColour;
    VtJob& job = pdev->job;
    if (!rb->reference) rb->reference = NextId(nextBrushId);
    // Already recorded in this job. The test for a nonzero serial keeps a freshly zeroed brush
    // from passing as written.
    if (rb->jobId == job.serial && job.serial) return rb->reference;
    // The reference is built from the file offset before the record goes out, since writing moves
    // that offset on. At offset 0x1234 it is 0x20001234. From kReferenceLimit on, offsets no
    // longer fit and a counted id serves; one left over as an offset from an earlier job is
    // replaced by a new id.
    if (job.stats.fileOffset < kReferenceLimit) rb->reference = 0x20000000u + job.stats.fileOffset;
    else if (rb->reference & 0x20000000u) rb->reference = NextId(nextBrushId);
    rb->jobId = job.serial;
    return WriteBrushRecord(pdev, rb) ? rb->reference : kNoColour;
}

namespace {

// A hatched fill says what its gaps show; other fills have no gaps.
void TakeFillBackground(BRUSHOBJ* brush, bool transparent, VtState& state) {
    if (!brush || brush->iSolidColor != 0xFFFFFFFFu) return;
    const auto* rb = static_cast<const VtRbrush*>(BRUSHOBJ_pvGetRbrush(brush));
    if (!rb || rb->kind != 2) return;
    // The flag is raised for hatches alone, so for any other fill WriteStateDelta leaves the
    // recorded background mode as it is.
    state.flags |= VT_STATE_FILLBACKMODE;
    state.fillBackMode = transparent ? kVtTransparent : kVtOpaque;
}

}  // namespace

// A missing brush answers kNoColour, the reference of stock black. For a brush that is not solid
// the call may write a brush record, so it has to come before the record that uses the answer is
// begun.
DWORD BrushColour(VtPdev* pdev, BRUSHOBJ* brush) {
    if (!brush) return kNoColour;
    if (brush->iSolidColor != 0xFFFFFFFFu) return StockOrSolid(brush->iSolidColor);
    return RbrushReference(pdev, static_cast<VtRbrush*>(BRUSHOBJ_pvGetRbrush(brush)));
}

// ---- graphics state ----

BOOL WriteStateDelta(VtPdev* pdev, const VtState& want) {
    // `cur` mirrors the state the records so far have set up, and the comparisons below bring it
    // up to date as they go. The payload is then read from `cur`, not from `want`.
    VtState& cur = pdev->job.curState;
    WORD delta = 0;
    // Takes a field if the caller asked for it and it is either unknown so far or different.
    // Fields whose flag is missing in `want` are left alone, so callers name just what their
    // drawing depends on.
    auto take = [&](WORD bit, auto VtState::*field) {
        if (!(want.flags & bit)) return;
        if (!(cur.flags & bit) || cur.*field != want.*field) {
            delta |= bit;
            cur.*field = want.*field;
            cur.flags |= bit;
        }
    };
    take(VT_STATE_LINECAP, &VtState::lineCap);
    take(VT_STATE_LINEJOIN, &VtState::lineJoin);
    take(VT_STATE_MITER, &VtState::miterLimit);
    if (want.flags & (VT_STATE_PENWIDTH | VT_STATE_PENWIDTH_SHORT)) {
        // One pen width, written in the narrower field when it fits.
        WORD width = (want.flags & VT_STATE_PENWIDTH) ? want.penWidth : want.penWidthShort;
        // `penWidth` holds the current width whichever field carried it, so this one comparison
        // covers both forms.
        bool known = (cur.flags & (VT_STATE_PENWIDTH | VT_STATE_PENWIDTH_SHORT)) && cur.penWidth == width;
        if (!known) {
            // A width of 200 goes out as one byte and 300 as two. Both flags are then set in
            // `cur`, so asking again through either field finds the width known.
            WORD bit = width <= 255 ? VT_STATE_PENWIDTH_SHORT : VT_STATE_PENWIDTH;
            delta |= bit;
            cur.penWidth = width;
            cur.penWidthShort = BYTE(width);
            cur.flags |= VT_STATE_PENWIDTH | VT_STATE_PENWIDTH_SHORT;
        }
    }
    take(VT_STATE_PENCOLOR, &VtState::penColor);
    // The two mixes are one value: a fill mix wins over a stroke mix.
    if (want.flags & (VT_STATE_MIX | VT_STATE_MIX2)) {
        bool fill = want.flags & VT_STATE_MIX2;
        BYTE mix = fill ? want.mix2 : want.mix;
        WORD bit = fill ? VT_STATE_MIX2 : VT_STATE_MIX;
        if (!(cur.flags & bit) || (fill ? cur.mix2 : cur.mix) != mix) {
            delta |= bit;
            // Both copies and both flags change together. A fill with the mix that a stroke has
            // just set therefore adds nothing to the delta.
            cur.mix = cur.mix2 = mix;
            cur.flags |= VT_STATE_MIX | VT_STATE_MIX2;
            // The formula in MixReadsDestination holds for mixes 1 to 16; other values are
            // recorded but leave the page's flag untouched.
            if (mix >= 1 && mix <= 16 && MixReadsDestination(mix)) MarkReadsDestination(pdev);
        }
    }
    take(VT_STATE_DASH, &VtState::dash);
    take(VT_STATE_BRUSH, &VtState::brush);
    take(VT_STATE_FILLMODE, &VtState::fillMode);
    // Every page starts without dash lengths, as the reader does.
    if ((want.flags & VT_STATE_DASHLENGTHS) &&
        (cur.dashCount != want.dashCount ||
         !std::equal(want.dashLengths, want.dashLengths + want.dashCount, cur.dashLengths))) {
        delta |= VT_STATE_DASHLENGTHS;
        cur.dashCount = want.dashCount;
        std::copy(want.dashLengths, want.dashLengths + kVtMaxDashLengths, cur.dashLengths);
        cur.flags |= VT_STATE_DASHLENGTHS;
    }
    take(VT_STATE_FILLBACKMODE, &VtState::fillBackMode);
    // Nothing changed, so no record is written and repeated drawings with the same pen and brush
    // cost nothing here.
    if (!delta) return TRUE;

    // The payload starts with the mask of the fields present, followed by those fields without
    // names or padding.
    std::vector<BYTE> out(2);
    Put16(out.data(), delta);
    auto u8 = [&](BYTE v) { out.push_back(v); };
    auto u16 = [&](WORD v) {
        out.push_back(BYTE(v));
        out.push_back(BYTE(v >> 8));
    };
    auto u32 = [&](DWORD v) {
        for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
    };
    // The order from here on is the record's layout and must not follow the comparisons above: the
    // one-byte pen width, for instance, comes after the colour and the stroke mix. Moving a line
    // would make a reader take one field for another.
    if (delta & VT_STATE_LINECAP) u8(cur.lineCap);
    if (delta & VT_STATE_LINEJOIN) u8(cur.lineJoin);
    if (delta & VT_STATE_MITER) {
        DWORD bits;
        // Copies the float's bit pattern; a cast would convert the value to an integer and lose
        // the fraction.
        std::memcpy(&bits, &cur.miterLimit, 4);
        u32(bits);
    }
    if (delta & VT_STATE_PENWIDTH) u16(cur.penWidth);
    if (delta & VT_STATE_PENCOLOR) u32(cur.penColor);
    if (delta & VT_STATE_MIX) u8(cur.mix);
    if (delta & VT_STATE_PENWIDTH_SHORT) u8(cur.penWidthShort);
    if (delta & VT_STATE_DASH) u8(cur.dash);
    if (delta & VT_STATE_BRUSH) u32(cur.brush);
    if (delta & VT_STATE_MIX2) u8(cur.mix2);
    if (delta & VT_STATE_FILLMODE) u8(cur.fillMode);
    if (delta & VT_STATE_DASHLENGTHS) {
        u8(cur.dashCount);
        for (int i = 0; i < cur.dashCount; ++i) u16(cur.dashLengths[i]);
    }
    if (delta & VT_STATE_FILLBACKMODE) u8(cur.fillBackMode);
    return WriteRecord(pdev, VTOP_STATEDELTA, static_cast<DWORD>(out.size()), out.data());
}

// ---- paths ----

BOOL EncodePath(PATHOBJ* path, std::vector<BYTE>& out, VtPathStats& stats) {
    stats = VtPathStats{};
    RECTFX bounds{};
    PATHOBJ_vGetBounds(path, &bounds);
    // Engine coordinates carry four fraction bits. The shift rounds down, so 40 (2.5 pixels)
    // becomes 2 and -8 (half a pixel left of zero) becomes -1.
    stats.left = bounds.xLeft >> 4;
    stats.top = bounds.yTop >> 4;
    stats.right = bounds.xRight >> 4;
    stats.bottom = bounds.yBottom >> 4;

    // One entry for each batch of the engine, with its points simplified: a figure that
    // mixes lines and curves goes out as entries that continue it, each keeping its own
    // kind, so lines are never read as control points.
    struct Subpath {
        BYTE flags;
        std::vector<POINTS> points;
    };
    std::vector<Subpath> subpaths;
    size_t pointBytes = 0;
    PATHOBJ_vEnumStart(path);
    PATHDATA data{};
    bool more = true;
    while (more) {
        // The answer says whether more batches follow, so the batch that comes with a FALSE still
        // holds data and must be handled before the loop ends.
        more = PATHOBJ_bEnum(path, &data);
        if (!data.count) {
            // A batch without points can only end or close what came before.
            if (!subpaths.empty() && !(data.flags & PD_BEGINSUBPATH))
                subpaths.back().flags |= BYTE(data.flags & (PD_ENDSUBPATH | PD_CLOSEFIGURE));
            continue;
        }
        subpaths.push_back({BYTE(data.flags & 0xFF), {}});
        Subpath& sub = subpaths.back();
        bool bezier = data.flags & PD_BEZIERS;
        auto& pts = sub.points;
        for (ULONG i = 0; i < data.count; ++i) {
            POINTS p = {ClampCoordinate(data.pptfx[i].x >> 4), ClampCoordinate(data.pptfx[i].y >> 4)};
            // Curve points are kept untouched, even equal ones: they are read in groups of three,
            // and dropping one would shift all that follow.
            if (!bezier) {
                // Points that differ by less than a pixel can land on the same spot after the
                // shift; one of them is enough for a line.
                if (!pts.empty() && pts.back().x == p.x && pts.back().y == p.y) continue;
                if (pts.size() >= 2) {
                    POINTS a = pts[pts.size() - 2], b = pts.back();
                    // A point that goes straight on along a row or column replaces the last one.
                    // From (0,0), (5,0), (9,0) the middle point goes; with (2,0) as the third
                    // point the line turns back, so (5,0) stays.
                    bool horizontal = a.y == b.y && b.y == p.y && ((b.x - a.x > 0) == (p.x - b.x > 0));
                    bool vertical = a.x == b.x && b.x == p.x && ((b.y - a.y > 0) == (p.y - b.y > 0));
                    if (horizontal || vertical) {
                        pts.back() = p;
                        continue;
                    }
                }
            }
            pts.push_back(p);
        }
        pointBytes += pts.size() * 4;
        // Checked after each batch, on the simplified points at four bytes apiece, so an endless
        // path stops early instead of filling memory.
        if (pointBytes > size_t(kMaxPathBytes)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
    }
    // Entries as they go out: a batch of more points than a count holds becomes several,
    // curves cut between whole segments, and each counted in the path's entry count.
    struct Entry {
        BYTE flags;
        size_t subpath, first, count;
    };
    std::vector<Entry> entries;
    for (size_t k = 0; k < subpaths.size(); ++k) {
        const Subpath& sub = subpaths[k];
        // A whole figure reduced to a single point is left out. A lone point in a batch that
        // continues a figure, or is continued, stays because the neighbouring entries connect to
        // it.
        if (sub.points.size() <= 1 && (sub.flags & PD_BEGINSUBPATH) && (sub.flags & PD_ENDSUBPATH)) continue;
        bool bezier = sub.flags & PD_BEZIERS;
        size_t done = 0;
        do {
            // A curve's first entry includes the starting point, so it holds 1 + 3 × 21844 = 65533
            // points; later ones hold 3 × 21845 = 65535. A curve of 70000 points is thus cut into
            // 65533 and 4467, both ending on a whole segment.
            size_t limit = bezier && done == 0 && (sub.flags & PD_BEGINSUBPATH) ? 0xFFFD : 0xFFFF;
            size_t n = std::min(sub.points.size() - done, limit);
            BYTE flags = sub.flags;
            // Only the first piece may begin the figure and only the last may end or close it;
            // otherwise a reader would see separate figures, or closing lines in the middle.
            if (done) flags &= ~PD_BEGINSUBPATH;
            if (done + n < sub.points.size()) flags &= ~(PD_ENDSUBPATH | PD_CLOSEFIGURE);
            entries.push_back({flags, k, done, n});
            done += n;
        } while (done < sub.points.size());
    }
    // The entry count must fit the word PutCount writes; a larger one would be cut off silently.
    if (entries.size() > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    out.clear();
    // The layout is the path's flags and entry count, then for each entry its flags, its point
    // count and four bytes per point. One line figure of 4 points takes 1 + 1 + 1 + 1 + 16 = 20
    // bytes.
    out.push_back(BYTE(path->fl & 0xFF));
    PutCount(out, static_cast<DWORD>(entries.size()));
    for (const Entry& e : entries) {
        out.push_back(e.flags);
        PutCount(out, static_cast<DWORD>(e.count));
        for (size_t i = e.first; i < e.first + e.count; ++i) {
            const POINTS& p = subpaths[e.subpath].points[i];
            out.push_back(BYTE(p.x));
            out.push_back(BYTE(WORD(p.x) >> 8));
            out.push_back(BYTE(p.y));
            out.push_back(BYTE(WORD(p.y) >> 8));
        }
        // Measured per entry as written, after splitting, so it never exceeds 65535.
        stats.largestSubpath = std::max<DWORD>(stats.largestSubpath, DWORD(e.count));
    }
    stats.subpaths = static_cast<DWORD>(entries.size());
    stats.size = static_cast<DWORD>(out.size());
    return TRUE;
}

BOOL WritePathRecord(VtPdev* pdev, BYTE opcode, const std::vector<BYTE>& encoding, const VtPathStats& stats) {
    if (!WriteRecord(pdev, opcode, static_cast<DWORD>(encoding.size()), encoding.data())) return FALSE;
    VtDocStats& doc = pdev->job.stats;
    // The document's maximum is raised once the record is written, so a path that failed to go out
    // does not count.
    doc.largestPathPoints = std::max(doc.largestPathPoints, stats.largestSubpath);
    return TRUE;
}

// ---- clipping ----

namespace {

// Writes a clip description unless it equals the one written last.
BOOL WriteClipDescription(VtPdev* pdev, DWORD kind, const BYTE* data, DWORD size, DWORD rects) {
    // The description is kind, size and data in one block, so a single comparison with the cache
    // decides whether the clip in the file already is the wanted one.
    std::vector<BYTE> description(8 + size);
    Put32(description.data(), kind);
    Put32(description.data() + 4, size);
    if (size) std::memcpy(description.data() + 8, data, size);
    if (description == pdev->job.clipCache) return TRUE;
    // A rectangle clip is described with a leading count word, which the record leaves out: its
    // length alone gives the number, at eight bytes each.
    BOOL ok = kind == kClipReset  ? WriteRecord(pdev, VTOP_CLIPRESET, 0, nullptr)
              : kind == kClipPath ? WriteRecord(pdev, VTOP_CLIPPATHEX, size, data)
                                  : WriteRecord(pdev, VTOP_CLIPRECTS, size - 2, data + 2);
    if (!ok) return FALSE;
    if (kind == kClipRects) pdev->job.stats.largestClipRects = std::max(pdev->job.stats.largestClipRects, rects);
    // Replaced only after a successful write; otherwise the next drawing would skip a clip that is
    // not in the file.
    pdev->job.clipCache = std::move(description);
    return TRUE;
}

BOOL WriteRectClip(VtPdev* pdev, const std::vector<RECTL>& rects) {
    if (rects.empty()) return WriteClipDescription(pdev, kClipReset, nullptr, 0, 0);
    // Two rectangles make 18 bytes of description and 16 of record. At the caller's limit of 8191
    // the rectangles take 65528 bytes.
    std::vector<BYTE> data(2 + 8 * rects.size());
    Put16(data.data(), WORD(rects.size()));
    for (size_t i = 0; i < rects.size(); ++i) PutSrect(&data[2 + 8 * i], ToSrect(rects[i], true));
    return WriteClipDescription(pdev, kClipRects, data.data(), static_cast<DWORD>(data.size()),
                                static_cast<DWORD>(rects.size()));
}

}  // namespace

// Brings the recorded clip in line with the next drawing and must run before that drawing's
// record. A saved path marked as the clip comes first, then the engine's clip by its complexity.
// `bounds` is the area to be drawn, or null when it is not known.
BOOL WriteClip(VtPdev* pdev, CLIPOBJ* clip, const RECTL* bounds) {
    VtJob& job = pdev->job;
    // A path of the path escapes decides the clip only while it is the clip: a path that
    // was only drawn leaves the engine's clip in charge.
    if (job.savedPath && (job.savedPath->pendingClip || job.savedPath->clipInForce)) {
        VtSavedPath& saved = *job.savedPath;
        // The path clip is already written and in force, so the engine's clip is not looked at.
        // ResetClipCache marks it pending again for a new page.
        if (!saved.pendingClip) return TRUE;
        if (!WriteClipDescription(pdev, kClipPath, saved.encoding.data(), DWORD(saved.encoding.size()), 0))
            return FALSE;
        job.stats.largestPathPoints = std::max(job.stats.largestPathPoints, saved.stats.largestSubpath);
        saved.pendingClip = false;
        saved.clipInForce = true;
        return TRUE;
    }
    if (!clip || clip->iDComplexity == DC_TRIVIAL) return WriteClipDescription(pdev, kClipReset, nullptr, 0, 0);
    if (clip->iDComplexity == DC_RECT) {
        const RECTL& c = clip->rclBounds;
        // A clip that covers the whole drawing cuts nothing off, so it is recorded as no clip;
        // equal edges count as covering. This avoids a new clip record for each change of such a
        // rectangle.
        if (bounds && c.left <= bounds->left && c.top <= bounds->top && c.right >= bounds->right &&
            c.bottom >= bounds->bottom)
            return WriteClipDescription(pdev, kClipReset, nullptr, 0, 0);
        return WriteRectClip(pdev, {c});
    }
    // Complex: the rectangles in as many rounds as the engine needs, up to what one
    // record's count holds; more than that, or a path smaller than the rectangles, and
    // the clip's outline is recorded instead.
    std::vector<RECTL>& rects = job.clipRects;
    // The list belongs to the job so that its memory is reused from clip to clip; what the last
    // one left must go first.
    rects.clear();
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, kClipEnumLimit);
    struct {
        ULONG c;
        RECTL arcl[256];
    } batch;
    bool more = true, tooMany = false;
    while (more) {
        more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        // The bound of 256 is the size of the buffer, so a larger count cannot lead the loop past
        // its end.
        for (ULONG i = 0; i < std::min<ULONG>(batch.c, 256); ++i) {
            if (rects.size() >= 8191) {
                tooMany = true;
                break;
            }
            rects.push_back(batch.arcl[i]);
        }
        if (tooMany) break;
    }
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    std::vector<BYTE> encoding;
    VtPathStats stats;
    bool havePath = path && EncodePath(path, encoding, stats);
    // The path was made for this call and is freed whether or not encoding worked; from here on
    // `encoding` and `stats` are all that is used.
    if (path) EngDeletePath(path);
    // The smaller form wins: 10 rectangles take 80 bytes, so a path of 60 replaces them while one
    // of 80 does not. With too many rectangles, or none, an encoded path is taken whatever its
    // size.
    if (havePath && (tooMany || rects.empty() || encoding.size() < 8 * rects.size())) {
        if (!WriteClipDescription(pdev, kClipPath, encoding.data(), DWORD(encoding.size()), 0)) return FALSE;
        job.stats.largestPathPoints = std::max(job.stats.largestPathPoints, stats.largestSubpath);
        return TRUE;
    }
    if (tooMany) rects.resize(8191);
    return WriteRectClip(pdev, rects);
}

// ---- path hooks ----

namespace {

constexpr BYTE kR2Nop = 11;
constexpr BYTE kR2CopyPen = 13;
constexpr BYTE kRopLeavePage = 0xAA;

// Fits one period of the pen's style into eight bits from the top down, gaps as 1 and dashes as 0,
// so that 0 is a solid line. A cosmetic style of 3 on, 1 off repeats to 0x11; the same style on a
// geometric pen is stretched to 6 and 2 bits, 0x03.
BYTE StyleMask(const LINEATTRS* la) {
    if (!la->pstyle || !la->cstyle) return 0;
    bool geometric = la->fl & LA_GEOMETRIC;
    double sum = 0;
    for (ULONG i = 0; i < la->cstyle; ++i) sum += geometric ? la->pstyle[i].e : la->pstyle[i].l;
    // Without a positive length there is no period; stopping here also keeps the scaling below
    // from dividing by zero.
    if (sum <= 0) return 0;
    // A cosmetic style's entries are pixels, a bit each, as long as one period fits the
    // byte; a longer one is scaled into it as a geometric style is, so that it stays styled.
    const bool scaled = geometric || sum > 8;
    BYTE mask = 0;
    int bit = 7;
    for (ULONG i = 0; bit >= 0; i = (i + 1) % la->cstyle) {
        double entry = geometric ? la->pstyle[i].e : la->pstyle[i].l;
        // At least one bit per entry keeps short dashes visible and guarantees that the loop gets
        // to its end. A cosmetic style of 10 and 6 is longer than a byte and scales to 5 and 3
        // bits, 0x07.
        int bits = scaled ? std::max(1, int(entry * 8 / sum)) : std::max<int>(1, int(entry));
        for (int k = 0; k < bits && bit >= 0; ++k, --bit)
            if (i % 2 == 1) mask |= BYTE(1 << bit);
    }
    return mask;
}

// What a geometric pen's width and style lengths (world units) are multiplied by on the device.
double GeometricScale(XFORMOBJ* xform) {
    XFORML m{};
    if (xform && XFORMOBJ_iGetXform(xform, &m) != DDI_ERROR) return m.eM11 + m.eM21;
    return 1;
}

WORD PenWidth(const LINEATTRS* la, XFORMOBJ* xform) {
    LONG width;
    if (la->fl & LA_GEOMETRIC)
        width = LONG(GeometricScale(xform) * la->elWidth.e);
    else
        width = la->elWidth.l;
    // A width of zero becomes 1, the thinnest line, and a huge one stops at what the state's word
    // holds.
    return WORD(std::clamp<LONG>(width, 1, 0xFFFF));
}

// A geometric pen's dashes and gaps as the device draws them (they grow with its width,
// which the dash byte cannot say): their count, 0 for a solid or cosmetic pen.
BYTE DashLengths(const LINEATTRS* la, XFORMOBJ* xform, WORD lengths[kVtMaxDashLengths]) {
    // More entries than the array holds also answer 0; such a pen is then described by its dash
    // byte alone.
    if (!(la->fl & LA_GEOMETRIC) || !la->pstyle || la->cstyle == 0 || la->cstyle > ULONG(kVtMaxDashLengths)) return 0;
    const double scale = GeometricScale(xform);
    for (ULONG i = 0; i < la->cstyle; ++i)
        lengths[i] = WORD(std::clamp<double>(std::lround(la->pstyle[i].e * scale), 1, 0xFFFF));
    return BYTE(la->cstyle);
}

// The common path of the three hooks: settle what is drawn, write the state, then the clip, then
// the path. TRUE also stands for a drawing that needs no record, FALSE for a failure that ends up
// marked on the job, and DDI_ERROR for a call without a usable block or path.
ULONG PathHook(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
               LINEATTRS* lineAttrs, BRUSHOBJ* fill, MIX strokeMix, MIX fillMix, FLONG options, BYTE opcode) {
    VtPdev* pdev = GetPdev(surface, false, false);
    if (!pdev || !path) return DDI_ERROR;
    VtJob& job = pdev->job;
    if (job.pathDepth) {
        // Inside a path bracket the path is only kept for the path escapes.
        auto saved = std::make_shared<VtSavedPath>();
        // Nothing goes to the file here. The new path replaces the one kept before, and shared
        // ownership lets an entry of the clip stack hold on to the older one.
        if (!EncodePath(path, saved->encoding, saved->stats)) return FALSE;
        job.savedPath = std::move(saved);
        return TRUE;
    }
    VtState state;
    bool strokes = opcode != VTOP_FILLPATHEX, fills = opcode != VTOP_STROKEPATHEX;
    // A stroke that leaves the page unchanged is dropped and a combined call goes on as a fill;
    // the test below does the reverse. If both mixes do nothing, the first turns the call into a
    // fill and the second returns.
    if (strokes && BYTE(strokeMix) == kR2Nop) {
        if (opcode == VTOP_STROKEPATHEX) return TRUE;
        opcode = VTOP_FILLPATHEX;
        strokes = false;
    }
    if (fills && BYTE(fillMix) == kR2Nop) {
        if (opcode == VTOP_FILLPATHEX) return TRUE;
        opcode = VTOP_STROKEPATHEX;
        fills = false;
    }
    if (strokes) {
        if (stroke) {
            state.flags |= VT_STATE_PENCOLOR | VT_STATE_MIX;
            // May write a brush record, which therefore precedes the state record that refers to
            // it. The same holds for the fill brush below.
            state.penColor = BrushColour(pdev, stroke);
            state.mix = BYTE(strokeMix);
        }
        if (lineAttrs) {
            state.flags |= VT_STATE_PENWIDTH | VT_STATE_DASH | VT_STATE_DASHLENGTHS;
            state.penWidth = PenWidth(lineAttrs, xform);
            state.dash = StyleMask(lineAttrs);
            state.dashCount = DashLengths(lineAttrs, xform, state.dashLengths);
            // Caps, joins and the miter limit belong to geometric pens; for a cosmetic pen their
            // flags stay off and the recorded values stand.
            if (lineAttrs->fl & LA_GEOMETRIC) {
                state.flags |= VT_STATE_LINECAP | VT_STATE_LINEJOIN | VT_STATE_MITER;
                state.lineCap = BYTE(lineAttrs->iEndCap);
                state.lineJoin = BYTE(lineAttrs->iJoin);
                state.miterLimit = lineAttrs->eMiterLimit;
            }
        }
    }
    if (fills) {
        if (fill) {
            state.flags |= VT_STATE_BRUSH | VT_STATE_MIX2;
            state.brush = BrushColour(pdev, fill);
            state.mix2 = BYTE(fillMix);
            // The mix's second byte is what the gaps of a hatch get: none, for a transparent background.
            TakeFillBackground(fill, BYTE(fillMix >> 8) == kR2Nop, state);
        }
        state.flags |= VT_STATE_FILLMODE;
        state.fillMode = (options & FP_ALTERNATEMODE) ? 1 : 2;
    }
    // Ink here means a brush other than stock white. It matters just on an empty page, where white
    // leaves no trace; over earlier content a white shape covers something and is recorded.
    bool strokeInk = (state.flags & VT_STATE_PENCOLOR) && state.penColor != kStockWhite;
    bool fillInk = (state.flags & VT_STATE_BRUSH) && state.brush != kStockWhite;
    if (!strokeInk && !fillInk && PageIsEmpty(pdev)) return TRUE;  // a white erase at the top of a page

    std::vector<BYTE> encoding;
    VtPathStats stats;
    // The path is encoded before the clip is written because WriteClip needs its bounds to see
    // whether a rectangular clip cuts anything.
    if (!WriteStateDelta(pdev, state) || !EncodePath(path, encoding, stats)) return FALSE;
    RECTL bounds = {stats.left, stats.top, stats.right, stats.bottom};
    if (!WriteClip(pdev, clip, &bounds) || !WritePathRecord(pdev, opcode, encoding, stats)) return FALSE;
    ExtendPageContent(pdev, bounds);
    return TRUE;
}

BOOL Finish(SURFOBJ* surface, ULONG result) {
    // DDI_ERROR is not FALSE and so does not fail the job. The block is fetched with both
    // permissions, so the mark can be set without an open page or on a job that has already
    // failed.
    if (result == FALSE)
        if (VtPdev* pdev = GetPdev(surface, true, true)) pdev->job.failed = 1;
    return static_cast<BOOL>(result);
}

}  // namespace

BOOL DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush, POINTL*,
                   LINEATTRS* lineAttrs, MIX mix) {
    // No exception may cross into the engine that called the hook. One thrown on the way, such as
    // an allocation that fails, becomes an error code and a failed job.
    try {
        return Finish(surface, PathHook(surface, path, clip, xform, brush, lineAttrs, nullptr, mix, 0, 0,
                                        VTOP_STROKEPATHEX));
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
        return Finish(surface, FALSE);
    }
}

BOOL DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL*, MIX mix, FLONG options) {
    try {
        // A fill has no pen, so the stroke brush, line attributes and transform, which serve the
        // pen alone, are null.
        return Finish(surface, PathHook(surface, path, clip, nullptr, nullptr, nullptr, brush, 0, mix, options,
                                        VTOP_FILLPATHEX));
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
        return Finish(surface, FALSE);
    }
}

BOOL DrvStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
                          LINEATTRS* lineAttrs, BRUSHOBJ* fill, POINTL*, MIX mix, FLONG options) {
    try {
        // One mix serves both parts.
        return Finish(surface, PathHook(surface, path, clip, xform, stroke, lineAttrs, fill, mix, mix, options,
                                        VTOP_STROKEFILLPATHEX));
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
        return Finish(surface, FALSE);
    }
}

// ---- pattern fills ----

BOOL PatternFill(VtPdev* pdev, CLIPOBJ* clip, BRUSHOBJ* brush, const RECTL& rect, ROP4 rop4) {
    VtJob& job = pdev->job;
    BYTE rop = BYTE(rop4);
    // The high nibble holds the results with the pattern set, the low one those without. In 0xF0
    // they differ, so the brush counts; in 0x55 they are equal, and the brush is not even
    // realised.
    bool usesPattern = ((rop >> 4) & 0x0F) != (rop & 0x0F);
    DWORD colour = BrushColour(pdev, usesPattern ? brush : nullptr);
    // On an empty page, whitening (0xFF) or copying a stock white brush (0xF0) would change
    // nothing, so neither is recorded.
    if (PageIsEmpty(pdev) && (rop == 0xFF || (rop == 0xF0 && colour == kStockWhite))) return TRUE;
    if (job.lastOpcode == VTOP_PATBLT && job.lastRop == rop && std::memcmp(&job.lastPatBltRect, &rect, sizeof rect) == 0 &&
        (job.curState.flags & VT_STATE_BRUSH) && job.curState.brush == colour)
        return TRUE;
    if (!WriteClip(pdev, clip, &rect)) return FALSE;
    // Operations 0 and 0xFF give the same result whatever the brush, so the brush in the state can
    // stay as it is.
    if (rop != 0 && rop != 0xFF) {
        VtState state;
        state.flags = VT_STATE_BRUSH;
        state.brush = colour;
        // A background operation that leaves the page is a hatch with a transparent background.
        if (usesPattern) TakeFillBackground(brush, BYTE(rop4 >> 8) == kRopLeavePage, state);
        if (!WriteStateDelta(pdev, state)) return FALSE;
    }
    // The same pair test as for mixes, here on the operation itself: 0x5A marks the page, 0xF0
    // does not.
    if (((rop >> 1) & 0x55) != (rop & 0x55)) MarkReadsDestination(pdev);
    // One byte of operation and eight of rectangle; the brush is not repeated here, since the
    // state written before carries it.
    BYTE payload[9] = {rop};
    PutSrect(payload + 1, ToSrect(rect, true));
    if (!WriteRecord(pdev, VTOP_PATBLT, 9, payload)) return FALSE;
    // Remembered only after the record went out, since the check for a repeated fill at the top
    // compares against these two.
    job.lastRop = rop;
    job.lastPatBltRect = rect;
    ExtendPageContent(pdev, rect);
    return TRUE;
}
