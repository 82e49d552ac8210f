// Names of the opcodes and the parsers of the record payloads.
#include "VtFormat.h"

#include <algorithm>

#include "VtBytes.h"

// Turns the payload bytes of records into structures, and writes the table of contents and bitmap
// header back to bytes. A parser walks its payload once, front to back, through a VtBytes cursor,
// so the order of the reads is the layout. Many reads go untested because the closing Ok() answers
// for them, which relies on a failed read staying failed. Counts taken from a payload are compared
// with the bytes left or a fixed limit before they drive large allocations or array writes. A
// false return can leave the result partly filled, so callers must drop it.
const char* VtOpcodeName(unsigned opcode) {
    // The position in the table is the opcode, so "(none)" has to hold the places of 4 and 37;
    // removing one would shift the names after it.
    static const char* const names[] = {
        "VTOP_END",          "VTOP_VERSION",        "VTOP_STARTDOC",       "VTOP_ENDDOC",
        "(none)",            "VTOP_STARTPAGE",      "VTOP_ENDPAGE",        "VTOP_BRUSH",
        "VTOP_FONTFILE_OLD", "VTOP_FONT",           "VTOP_CLIPRESET",      "VTOP_CLIPPATH",
        "VTOP_CLIPRECTS",    "VTOP_STATE",          "VTOP_PATBLT",         "VTOP_STROKEPATH",
        "VTOP_FILLPATH",     "VTOP_STROKEFILLPATH", "VTOP_DIB",            "VTOP_TEXTSTATE",
        "VTOP_TEXT",         "VTOP_TOC",            "VTOP_AUXNAME",        "VTOP_DOCNAME",
        "VTOP_MODULENAME",   "VTOP_APPDATA_OLD",    "VTOP_SHAPE",          "VTOP_DDB",
        "VTOP_FONTFILE",     "VTOP_PRINTTOFILE",    "VTOP_TEXTRUN",        "VTOP_JPEG",
        "VTOP_PATCH",        "VTOP_CLIPPATHEX",     "VTOP_STROKEPATHEX",   "VTOP_FILLPATHEX",
        "VTOP_STROKEFILLPATHEX", "(none)",          "VTOP_TRAILEREND",     "VTOP_STATEDELTA",
        "VTOP_FONTALIASES",  "VTOP_SAVECLIP",       "VTOP_RESTORECLIP",    "VTOP_APPDATA",
        "VTOP_STARTPAGE_EX", "VTOP_STRINGTABLE",   "VTOP_FONTREF",
    };
    // This compares only the number of entries: two swapped names still compile.
    static_assert(sizeof names / sizeof names[0] == VTOP_FIRST_FREE, "every opcode below the free one has its name");
    return opcode < sizeof names / sizeof names[0] ? names[opcode] : "(none)";
}

static_assert(VT_FONTREF_HEAD_SIZE == 2 * 4 + 6 * 8 + 2, "the reference's fields before its name");

// Reads a 58-byte head and then the face name as 16-bit units. Bytes after the name are not
// refused, and why is set only on failure.
bool ParseFontReference(const BYTE* data, size_t size, VtFontReference& reference, std::string& why) {
    VtBytes in(data, size);
    reference = {};
    WORD length = 0;
    reference.fontId = in.u32();
    reference.faceIndex = in.u32();
    reference.device = in.u64();
    reference.inode = in.u64();
    reference.size = in.u64();
    reference.modified = static_cast<LONGLONG>(in.u64());
    reference.changed = static_cast<LONGLONG>(in.u64());
    reference.hash = in.u64();
    // The length is the last field of the head, so this one test stands for the unchecked reads
    // before it.
    if (!in.U16(length)) {
        why = "it is shorter than its fields";
        return false;
    }
    // The limit counts 16-bit units, so a character outside the basic plane uses two. Testing it
    // first bounds the loop below.
    if (length > VT_FONTREF_MAX_FACE) {
        why = "its face name is longer than 64 characters";
        return false;
    }
    for (WORD i = 0; i < length; ++i) reference.face.push_back(static_cast<char16_t>(in.u16()));
    if (!in.Ok()) {
        why = "its face name runs past the record";
        return false;
    }
    return true;
}

// Stores the format word without comparing it with 5, so choosing this layout is up to the caller.
// The head takes 2 + 7 * 4 + 2 + 2 * 8 + 4 = 52 bytes before the first page entry.
bool ParseToc5(const BYTE* data, size_t size, VtToc& toc) {
    VtBytes in(data, size);
    DWORD count = 0;
    if (!(in.U16(toc.format) && in.U32(toc.flags) && in.U32(toc.maxRecord) && in.U32(toc.brushes) &&
          in.U32(toc.fonts) && in.U32(toc.fontFiles) && in.U32(toc.maxPoints) && in.U32(toc.maxRects) &&
          in.U16(toc.resolution) && in.Rect(toc.portrait) && in.Rect(toc.landscape) && in.U32(count)))
        return false;
    // The page count is checked against the bytes that are really there before anything
    // is sized from it.
    if (count > in.Left() / VT_TOC_PAGE_SIZE) return false;
    // An entry as read below takes 4 + 2 + 1 + 1 + 2 + 2 + 8 + 8 = 28 bytes. VT_TOC_PAGE_SIZE has
    // to agree with that for the count test to cover these reads.
    toc.pages.resize(count);
    for (VtTocPage& p : toc.pages) {
        in.U32(p.offset);
        in.I16(p.paper);
        in.U8(p.orientation);
        in.U8(p.flags);
        in.I16(p.paperWidth);
        in.I16(p.paperHeight);
        in.Rect(p.printable);
        in.Rect(p.content);
    }
    return in.Ok();
}

namespace {

// Low byte first: 0x1234 becomes 34 12. Bits above the sixteenth are dropped.
void Put16(std::vector<BYTE>& out, DWORD v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
// The low half goes first as well, so 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<BYTE>& out, DWORD v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// The cast keeps the bit pattern of negative coordinates: -1 is written as FF FF.
void PutRect(std::vector<BYTE>& out, const SRECT& r) {
    for (SHORT v : {r.left, r.top, r.right, r.bottom}) Put16(out, static_cast<WORD>(v));
}

}  // namespace

// The inverse of ParseToc5: a field added or moved in one must change in the other. It appends to
// out without clearing it, and writes 5 as the format whatever toc.format holds.
void AppendToc5(const VtToc& toc, std::vector<BYTE>& out) {
    Put16(out, 5);
    for (DWORD v : {toc.flags, toc.maxRecord, toc.brushes, toc.fonts, toc.fontFiles, toc.maxPoints, toc.maxRects})
        Put32(out, v);
    Put16(out, toc.resolution);
    PutRect(out, toc.portrait);
    PutRect(out, toc.landscape);
    Put32(out, static_cast<DWORD>(toc.pages.size()));
    for (const VtTocPage& p : toc.pages) {
        Put32(out, p.offset);
        Put16(out, static_cast<WORD>(p.paper));
        out.push_back(p.orientation);
        out.push_back(p.flags);
        Put16(out, static_cast<WORD>(p.paperWidth));
        Put16(out, static_cast<WORD>(p.paperHeight));
        PutRect(out, p.printable);
        PutRect(out, p.content);
    }
}

// The plain form has one byte of flags and the delta form two; the fields behind them follow the
// same order. Fields whose flag is clear keep the defaults of VtState, and s.flags tells the
// handler which ones were given.
bool UnpackState(const BYTE* data, size_t size, bool delta, VtState& s) {
    VtBytes in(data, size);
    s = VtState{};
    if (delta) {
        if (!in.U16(s.flags)) return false;
    } else {
        BYTE flags = 0;
        if (!in.U8(flags)) return false;
        s.flags = flags;
    }
    WORD f = s.flags;
    // These tests stand in payload order, so moving one misreads what follows. A plain record with
    // only the line cap and pen width flags needs 1 + 1 + 2 = 4 bytes.
    if (f & VT_STATE_LINECAP) in.U8(s.lineCap);
    if (f & VT_STATE_LINEJOIN) in.U8(s.lineJoin);
    if (f & VT_STATE_MITER) in.F32(s.miterLimit);
    if (f & VT_STATE_PENWIDTH) in.U16(s.penWidth);
    if (f & VT_STATE_PENCOLOR) in.U32(s.penColor);
    if (f & VT_STATE_MIX) in.U8(s.mix);
    if (f & VT_STATE_PENWIDTH_SHORT) in.U8(s.penWidthShort);
    if (f & VT_STATE_DASH) in.U8(s.dash);
    if (f & VT_STATE_BRUSH) in.U32(s.brush);
    if (f & VT_STATE_MIX2) in.U8(s.mix2);
    if (f & VT_STATE_FILLMODE) in.U8(s.fillMode);
    if (f & VT_STATE_DASHLENGTHS) {
        // The count must be checked before the loop, which writes into a fixed array.
        if (!in.U8(s.dashCount) || s.dashCount > kVtMaxDashLengths) return false;
        for (int i = 0; i < s.dashCount; ++i) in.U16(s.dashLengths[i]);
    }
    if (f & VT_STATE_FILLBACKMODE) in.U8(s.fillBackMode);
    return in.Ok();
}

namespace {

// A count is one byte, with 254 announcing a 16-bit value behind it. So 07 gives 7, 255 stands for
// itself, and FE 2C 01 gives 300.
bool ReadCount(VtBytes& in, DWORD& count) {
    BYTE b = 0;
    if (!in.U8(b)) return false;
    if (b != 254) {
        count = b;
        return true;
    }
    WORD w = 0;
    if (!in.U16(w)) return false;
    count = w;
    return true;
}

// Shared by both path forms, which differ here only in how a point count is stored. Bounds and
// path flags are left to the caller.
bool ReadSubpaths(VtBytes& in, DWORD subpaths, bool extended, VtPath& path) {
    // Every subpath takes at least two bytes, so a count beyond that is a lie.
    if (subpaths > in.Left() / 2) return false;
    path.subpaths.clear();
    path.points.clear();
    path.subpaths.reserve(subpaths);
    for (DWORD i = 0; i < subpaths; ++i) {
        VtSubpath sp{};
        if (!in.U8(sp.flags)) return false;
        if (extended) {
            if (!ReadCount(in, sp.count)) return false;
        } else {
            WORD count = 0;
            if (!in.U16(count)) return false;
            sp.count = count;
        }
        // A point takes four bytes. Dividing what is left, instead of multiplying the count,
        // cannot overflow.
        if (sp.count > in.Left() / 4) return false;
        // The subpaths share one point array and refer to it by index: counts of 3 and 5 give
        // first values of 0 and 3.
        sp.first = static_cast<DWORD>(path.points.size());
        for (DWORD k = 0; k < sp.count; ++k) {
            POINTS p{};
            in.Point(p);
            path.points.push_back(p);
        }
        path.subpaths.push_back(sp);
    }
    return in.Ok();
}

}  // namespace

bool ParsePath(const BYTE* data, size_t size, VtPath& path) {
    VtBytes in(data, size);
    WORD subpaths = 0;
    if (!(in.Rect(path.bounds) && in.U8(path.flags) && in.U16(subpaths))) return false;
    return ReadSubpaths(in, subpaths, false, path);
}

// Splits the eight-bit pattern, read from the top bit with 1 as gap, into alternating dash and gap
// lengths that start with a dash. It returns how many were stored, or 0 for a pattern without both
// kinds. The byte is treated as a ring: 0x18 gives 6, 2 because the dash wraps round its end.
int VtDashRuns(BYTE dash, int runs[6]) {
    if (dash == 0 || dash == 0xFF) return 0;
    // The mask wraps the index, so gap(start + 7) below is the bit before start.
    auto gap = [dash](int i) { return ((dash >> (7 - (i & 7))) & 1) != 0; };
    int start = 0;  // a dash that follows a gap
    while (!(gap(start + 7) && !gap(start))) ++start;
    int all[8] = {}, count = 0;
    for (int i = 0; i < 8; ++i) {
        if (i == 0 || gap(start + i) != gap(start + i - 1)) ++count;
        all[count - 1] += 1;
    }
    // Eight runs alternate bit by bit, the only way past six; such a period repeats.
    for (int period = 2; period < count; period += 2) {
        // Only a period that divides the count can repeat evenly. For 0x55 the eight runs of 1
        // shrink to 1, 1.
        if (count % period) continue;
        bool repeats = true;
        for (int i = period; i < count && repeats; ++i) repeats = all[i] == all[i - period];
        if (repeats) {
            count = period;
            break;
        }
    }
    std::copy(all, all + count, runs);
    return count;
}

// The extended record carries no bounds, so they are zeroed here and must not be taken for the
// real extent.
bool ParsePathEx(const BYTE* data, size_t size, VtPathEx& path) {
    VtBytes in(data, size);
    path.bounds = SRECT{};
    DWORD subpaths = 0;
    if (!(in.U8(path.flags) && ReadCount(in, subpaths))) return false;
    return ReadSubpaths(in, subpaths, true, path);
}

// The text parts come first, then the reference point, then the widths in the same order, then the
// glyph texts. The run may be reused between records, so its lists are emptied first.
bool ParseTextRun(const BYTE* data, size_t size, VtTextRun& run) {
    VtBytes in(data, size);
    run.narrow.clear();
    run.wide.clear();
    run.glyphs.clear();
    run.narrowWidths.clear();
    run.runWidths.clear();
    run.glyphText.clear();
    run.placed.clear();
    run.runCount = 0;
    if (!in.U8(run.flags)) return false;
    BYTE n = 0;
    const BYTE* p = nullptr;
    if (run.flags & VT_RUN_NARROW) {
        if (!in.U8(n) || !in.Span(p, n) || !in.Skip(1)) return false;
        run.narrow.assign(reinterpret_cast<const char*>(p), n);
    }
    // Wide characters and glyphs share one count, stored once even when both are present.
    bool hasRun = run.flags & (VT_RUN_WIDE | VT_RUN_GLYPHS);
    if (hasRun && !in.U8(run.runCount)) return false;
    if (run.flags & VT_RUN_WIDE) {
        for (BYTE i = 0; i < run.runCount; ++i) {
            WORD c = 0;
            if (!in.U16(c)) return false;
            run.wide.push_back(static_cast<char16_t>(c));
        }
        if (!in.Skip(2)) return false;
    }
    if (run.flags & VT_RUN_GLYPHS) {
        run.glyphs.resize(run.runCount);
        for (WORD& g : run.glyphs) in.U16(g);
    }
    if (!in.Point(run.ref)) return false;
    if (run.flags & VT_RUN_NARROW) {
        run.narrowWidths.resize(n);
        for (SHORT& w : run.narrowWidths) in.I16(w);
    }
    if (hasRun) {
        run.runWidths.resize(run.runCount);
        for (SHORT& w : run.runWidths) in.I16(w);
    }
    // Each glyph has its own unit count, which may be 0, leaving its string empty.
    if ((run.flags & VT_RUN_GLYPHS) && (run.flags & VT_RUN_GLYPH_TEXT)) {
        run.glyphText.resize(run.runCount);
        for (std::u16string& chars : run.glyphText) {
            BYTE units = 0;
            if (!in.U8(units)) return false;
            for (BYTE k = 0; k < units; ++k) {
                WORD c = 0;
                if (!in.U16(c)) return false;
                chars.push_back(static_cast<char16_t>(c));
            }
        }
    }
    return in.Ok();
}

// The bits are not copied: the bitmap points into the payload and lasts only as long as that
// buffer.
bool ParseDdb(const BYTE* data, size_t size, VtDdb& ddb) {
    VtBytes in(data, size);
    DWORD bitsPointer = 0;  // meaningless in the file
    VtBitmap& b = ddb.bitmap;
    if (!(in.U8(ddb.rop) && in.Rect(ddb.src) && in.Rect(ddb.dest) && in.I32(b.type) && in.I32(b.width) &&
          in.I32(b.height) && in.I32(b.widthBytes) && in.U16(b.planes) && in.U16(b.bitsPixel) &&
          in.U32(bitsPointer)))
        return false;
    // Negative values must go before the casts below, which would turn them into huge sizes.
    if (b.width < 0 || b.height < 0 || b.widthBytes < 0) return false;
    b.bitsSize = static_cast<DWORD>(in.Left());
    // The product needs 64 bits: 65536 * 65536 would wrap to 0 in 32 bits and pass.
    if (static_cast<uint64_t>(b.widthBytes) * static_cast<uint64_t>(b.height) > b.bitsSize) return false;
    in.Span(b.bits, b.bitsSize);
    return true;
}

// Without a header the head is 1 + 8 + 8 = 17 bytes and head.header stays zeroed; with one, 40
// more are read. The values of the header are not checked here.
bool ParseBitmapHead(const BYTE* data, size_t size, VtDibHead& head, bool withHeader) {
    VtBytes in(data, size);
    if (!(in.U8(head.rop) && in.Rect(head.src) && in.Rect(head.dest))) return false;
    head.header = VtBitmapInfoHeader{};
    if (!withHeader) return true;
    VtBitmapInfoHeader& h = head.header;
    return in.U32(h.size) && in.I32(h.width) && in.I32(h.height) && in.U16(h.planes) && in.U16(h.bitCount) &&
           in.U32(h.compression) && in.U32(h.sizeImage) && in.I32(h.xPelsPerMeter) && in.I32(h.yPelsPerMeter) &&
           in.U32(h.clrUsed) && in.U32(h.clrImportant);
}

// The fields add up to exactly the 40 bytes copied at the end, so a change to the list must keep
// that sum.
void WriteBitmapInfoHeader(const VtBitmapInfoHeader& h, BYTE out[40]) {
    std::vector<BYTE> v;
    Put32(v, h.size);
    Put32(v, static_cast<DWORD>(h.width));
    Put32(v, static_cast<DWORD>(h.height));
    Put16(v, h.planes);
    Put16(v, h.bitCount);
    Put32(v, h.compression);
    Put32(v, h.sizeImage);
    Put32(v, static_cast<DWORD>(h.xPelsPerMeter));
    Put32(v, static_cast<DWORD>(h.yPelsPerMeter));
    Put32(v, h.clrUsed);
    Put32(v, h.clrImportant);
    std::memcpy(out, v.data(), 40);
}

// Up to 8 bits per pixel, clrUsed counts only when it is below the full table: at 8 bits, 16 gives
// 64 bytes, while 0 or 300 gives 1024. Deeper bitmaps have just the entries they declare.
uint64_t DibColorTableBytes(const VtBitmapInfoHeader& h) {
    if (h.bitCount <= 8) {
        uint64_t full = uint64_t{1} << h.bitCount;
        return 4 * (h.clrUsed != 0 && h.clrUsed < full ? h.clrUsed : full);
    }
    return 4 * uint64_t{h.clrUsed};
}

// Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which take 16 bytes. A width that
// is not positive gives 0.
uint64_t DibRowBytes(const VtBitmapInfoHeader& h) {
    if (h.width <= 0 || h.bitCount == 0) return 0;
    return (static_cast<uint64_t>(h.width) * h.bitCount + 31) / 32 * 4;
}
