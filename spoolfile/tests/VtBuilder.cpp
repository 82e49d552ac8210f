/*
 * Assembles a spool file in memory, front to back. Payload gathers a record's fields in order;
 * Record frames them and appends the result to one growing byte vector, so a record's offset is
 * the vector's size just before it. As records are added, the table of contents collects counts,
 * largest sizes and page entries, which Finish turns into the trailer. tocFormat has to be set
 * before StartDoc, because the document record, the page records and the table must agree on which
 * of them carries the paper and resolution data.
 */
#include "VtBuilder.h"

#include <win/codepage.h>
#include <win/printdc.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vt::test {

Payload& Payload::U8(unsigned v) {
    out_.u8(static_cast<uint8_t>(v));
    return *this;
}
Payload& Payload::U16(unsigned v) {
    out_.u16(static_cast<uint16_t>(v));
    return *this;
}
Payload& Payload::U32(DWORD v) {
    out_.u32(v);
    return *this;
}
Payload& Payload::F32(float v) {
    out_.f32(v);
    return *this;
}
Payload& Payload::Rect(SRECT r) { return I16(r.left).I16(r.top).I16(r.right).I16(r.bottom); }
Payload& Payload::Raw(const Bytes& b) {
    out_.bytes(b.data(), b.size());
    return *this;
}
Payload& Payload::Str(const std::string& ascii) {
    // The text width comes from the Payload's constructor: one made without the flag writes 8-bit
    // strings even in a Unicode file, which is why callers use P().
    if (!unicode_) return Narrow(ascii);
    // The unsigned loop variable keeps a byte above 0x7F from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (unsigned char c : ascii) U16(c);
    return U16(0);
}
Payload& Payload::Text(const std::u16string& text) {
    if (!unicode_) return Narrow(orv::WideToAnsi(text));
    for (char16_t c : text) U16(c);
    return U16(0);
}
Payload& Payload::Narrow(const std::string& text) {
    for (unsigned char c : text) U8(c);
    return U8(0);
}

VtBuilder::VtBuilder(DWORD version, bool unicode, WORD driverVersion) : version_(version), unicode_(unicode) {
    Raw({'V', 'A', 'N', 'E'});
    // The low bits hold the version and bit 31 marks a Unicode file, so version 12 gives
    // 0xC000000C, or 0x4000000C in an 8-bit file.
    DWORD word = version | (unicode ? 0xC0000000u : 0x40000000u);
    Record(VTOP_VERSION, Payload().U32(word).U16(driverVersion));
    toc.resolution = 600;
    toc.portrait = SRECT{200, 200, 1000, 1000};
    // Inverted on purpose: a box with its least edges at the maximum holds nothing, and a union
    // with any real box yields that box.
    toc.landscape = SRECT{32767, 32767, -32768, -32768};
}

Bytes VtBuilder::Compress(const Bytes& data, int codec) {
    z_stream z{};
    // zlib reads the wrapper from the window bits: 31 is a gzip wrapper around a 15-bit window,
    // -15 a raw stream without header or checksum, 12 a zlib stream with a 4096-byte window.
    int bits = codec == 1 ? 31 : codec == 2 ? -15 : 12;
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Room for the whole result, since the single deflate call with Z_FINISH has to reach the end
    // of the stream.
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

DWORD VtBuilder::Record(BYTE opcode, const Bytes& payload, Form form, int codec) {
    DWORD offset = Offset();
    // The unpacked size counts, also for a compressed record. LongRecord leaves the table alone,
    // so its direct callers set maxRecord and the counts themselves.
    toc.maxRecord = std::max<DWORD>(toc.maxRecord, static_cast<DWORD>(payload.size()));
    if (opcode == VTOP_BRUSH) ++toc.brushes;
    if (opcode == VTOP_FONT) ++toc.fonts;
    if (codec != 0) {
        Bytes packed = Compress(payload, codec);
        return LongRecord(opcode, codec, static_cast<DWORD>(packed.size()), static_cast<DWORD>(payload.size()), packed);
    }
    size_t n = payload.size();
    // A single length byte stops at 253 because 254 and 255 announce a word and a long length. 300
    // bytes give opcode, 254, 0x2C, 0x01.
    if (form == kAuto) form = n <= 253 ? kByte : n <= 65535 ? kWord : kLong;
    Payload head;
    head.U8(opcode);
    if (form == kByte) {
        head.U8(static_cast<unsigned>(n));
    } else if (form == kWord) {
        head.U8(254).U16(static_cast<unsigned>(n));
    } else {
        head.U8(255);
        // From version 8 a codec byte stands between the 255 and the length; 0 means stored as is.
        if (version_ > 7) head.U8(0);
        head.U32(static_cast<DWORD>(n));
    }
    Raw(head);
    Raw(payload);
    return offset;
}

DWORD VtBuilder::LongRecord(BYTE opcode, int codec, DWORD stored, DWORD unpacked, const Bytes& data) {
    DWORD offset = Offset();
    Payload head;
    head.U8(opcode).U8(255);
    if (version_ > 7) head.U8(static_cast<unsigned>(codec));
    head.U32(stored);
    // Only versions 10 and later store the unpacked length, and only for a compressed record;
    // versions 8 and 9 have the codec byte without it.
    if (version_ > 9 && codec != 0) head.U32(unpacked);
    Raw(head);
    Raw(data);
    return offset;
}

DWORD VtBuilder::StartDoc() {
    // The older tables written by TocPayload have no field for the resolution, so the record
    // itself carries it.
    bool old = version_ <= 4 || tocFormat < 5;
    startDoc_ = Record(VTOP_STARTDOC, old ? Bytes(Payload().U16(toc.resolution)) : Bytes{});
    return startDoc_;
}

DWORD VtBuilder::StartPage(SHORT paper, BYTE orientation, SHORT width, SHORT height) {
    VtTocPage page;
    page.paper = paper;
    page.orientation = orientation;
    page.paperWidth = width;
    page.paperHeight = height;
    // A margin of 100 on each side: the default 4960 by 7016 paper gives 100, 100, 4860, 6916.
    page.printable = SRECT{100, 100, SHORT(width - 100), SHORT(height - 100)};
    page.content = SRECT{200, 200, 1000, 1000};
    bool old = version_ <= 4 || tocFormat < 5;
    Payload start;
    if (old) start.I16(paper).U8(orientation).Rect(0, 0, width, height).Rect(page.printable);
    page.offset = Record(VTOP_STARTPAGE, start);
    toc.pages.push_back(page);
    return page.offset;
}

// Adds a table entry with no STARTPAGE record behind it, so the page takes no room among the
// records.
void VtBuilder::BlankPage() { toc.pages.push_back(VtTocPage{}); }

DWORD VtBuilder::Brush(DWORD id, DWORD style, DWORD color) {
    return Record(VTOP_BRUSH, Payload().U32(id).U32(style).U32(color).U32(0).U32(0));
}

DWORD VtBuilder::Font(DWORD id, const std::string& face, LONG height, BYTE charset) {
    Payload p(unicode_);
    p.U32(id).U32(static_cast<DWORD>(height)).U32(0).U32(0).U32(0).U32(400);
    p.U8(0).U8(0).U8(0).U8(charset).U8(0).U8(0x20).U8(0).U8(0);
    size_t faceAt = p.bytes().size();
    p.Str(face);
    // Pads the face to its fixed field of 32 characters: "Arial" takes 12 bytes in a Unicode file
    // and gets 52 zeros. The name must fit with its terminator, at most 31 characters, as the
    // count is unsigned.
    p.Zeros(faceAt + (unicode_ ? 64 : 32) - p.bytes().size());
    p.F32(1).F32(0).F32(0).F32(1).Zeros(8).Point(0, -100).Point(50, 0);
    return Record(VTOP_FONT, p);
}

DWORD VtBuilder::FontFile(DWORD id, const Bytes& data) {
    // Counted here because Record counts only brushes and fonts; a font file written through
    // Record directly is not in the table's count.
    ++toc.fontFiles;
    return Record(VTOP_FONTFILE, Payload().U32(id).U32(static_cast<DWORD>(data.size())).Raw(data));
}

DWORD VtBuilder::StateDelta(WORD flags, const Bytes& fields) {
    return Record(VTOP_STATEDELTA, Payload().U16(flags).Raw(fields));
}

DWORD VtBuilder::PathEx(BYTE opcode, const std::vector<std::vector<POINTS>>& subpaths, BYTE subpathFlags) {
    Payload p;
    // The same codes as a record's length but without the long form, so a count may not exceed
    // 65535. 254 is the first to need the word: 254, 0xFE, 0x00.
    auto count = [&](size_t n) {
        if (n <= 253)
            p.U8(static_cast<unsigned>(n));
        else
            p.U8(254).U16(static_cast<unsigned>(n));
    };
    p.U8(0);
    count(subpaths.size());
    for (const auto& sp : subpaths) {
        p.U8(subpathFlags);
        count(sp.size());
        for (POINTS pt : sp) p.Point(pt.x, pt.y);
        // The largest single subpath, not the sum over the path.
        toc.maxPoints = std::max<DWORD>(toc.maxPoints, static_cast<DWORD>(sp.size()));
    }
    return Record(opcode, p);
}

DWORD VtBuilder::TextRunWide(int x, int y, const std::u16string& text, const std::vector<SHORT>& widths) {
    Payload p;
    // The length is one byte, so a run holds at most 255 UTF-16 units. The closing zero is not
    // counted, and no width count is stored: pass one width for each unit.
    p.U8(VT_RUN_WIDE).U8(static_cast<unsigned>(text.size()));
    for (char16_t c : text) p.U16(c);
    p.U16(0).Point(x, y);
    for (SHORT w : widths) p.I16(w);
    return Record(VTOP_TEXTRUN, p);
}

DWORD VtBuilder::TextState(DWORD fontId) { return Record(VTOP_TEXTSTATE, Payload().U8(0xC0).U32(fontId).U32(0xFF)); }

Bytes VtBuilder::TocPayload() const {
    if (tocFormat == 5 && version_ >= 5) {
        Bytes out;
        AppendToc5(toc, out);
        return out;
    }
    Payload p;
    // Versions up to 4 know only the old layout, whatever tocFormat says. That layout has no
    // format number, largest record size or landscape box.
    int format = version_ <= 4 ? 0 : tocFormat;
    if (format == 0) {
        p.U32(toc.brushes).U32(toc.fonts).U32(toc.fontFiles).U32(toc.maxPoints).U32(toc.maxRects).Rect(toc.portrait);
    } else {
        p.U16(static_cast<unsigned>(format));
        if (format >= 3) p.U32(toc.flags);
        for (DWORD v : {toc.maxRecord, toc.brushes, toc.fonts, toc.fontFiles, toc.maxPoints, toc.maxRects}) p.U32(v);
        p.Rect(toc.portrait).Rect(toc.landscape);
    }
    p.Zeros(8).U32(startDoc_).U32(static_cast<DWORD>(toc.pages.size()));
    for (const VtTocPage& page : toc.pages) {
        p.U32(page.offset).Rect(page.content).Zeros(8);
        // Format 4 makes each page entry 21 bytes instead of 20.
        if (format == 4) p.U8(page.flags);
    }
    return p;
}

Bytes VtBuilder::Finish(Trailer trailer) {
    if (trailer == kTrailerAuto) trailer = version_ >= 9 ? kTrailerEnd : kTrailerChain;
    std::vector<std::pair<BYTE, Bytes>> records;
    // The table is serialised before any trailer record is written, so it shows the counts and
    // sizes as they stand here. Finish appends to the builder's own bytes; a second call would add
    // a second trailer.
    records.emplace_back(VTOP_TOC, TocPayload());
    if (!docNameText.empty()) records.emplace_back(VTOP_DOCNAME, P().Text(docNameText));
    else if (!docName.empty()) records.emplace_back(VTOP_DOCNAME, P().Str(docName));
    if (!moduleName.empty()) records.emplace_back(VTOP_MODULENAME, P().Str(moduleName));
    if (!printToFile.empty()) records.emplace_back(VTOP_PRINTTOFILE, P().Str(printToFile));
    for (auto& extra : extraTrailer) records.push_back(extra);
    if (!aliases.empty()) {
        Payload p = P();
        for (auto& [name, alias] : aliases) p.Str(name).Str(alias);
        p.Str("");
        records.emplace_back(VTOP_FONTALIASES, p);
    }
    if (trailer == kTrailerEnd) {
        // Taken before the records go out: TRAILEREND closes the file with the offset of the table
        // of contents, the first of them.
        DWORD first = Offset();
        for (auto& [op, payload] : records) Record(op, payload);
        Record(VTOP_TRAILEREND, Payload().U32(first));
    } else {
        // Each record is followed by its own offset, so the chain is walked backwards from the
        // last four bytes, and this 0 ends it. With the 0 at 100, the first record starts at 104
        // and is followed by 104.
        Raw(Payload().U32(0));
        for (auto& [op, payload] : records) {
            DWORD at = Record(op, payload);
            Raw(Payload().U32(at));
        }
    }
    return bytes_;
}

void VtBuilder::Save(const std::string& nativePath, const Bytes& bytes) {
    std::ofstream out(nativePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes SampleJob(DWORD version, bool unicode, int codec, VtBuilder::Trailer trailer) {
    VtBuilder b(version, unicode);
    if (version < 5) b.tocFormat = 0;
    b.toc.flags = VT_TOC_OFFSET_IDS;
    b.StartDoc();
    // The id contains the offset of the record it names, so it must be taken immediately before
    // that record is written.
    const DWORD brushId = VT_ID_IS_OFFSET | b.Offset();
    b.Brush(brushId, 0, 0x0000FF);
    const DWORD fontId = VT_ID_IS_OFFSET | b.Offset();
    b.Font(fontId, "Arial");

    b.StartPage();
    // The pen colour comes before the brush id in the fields, though the flags are named the other
    // way round.
    b.StateDelta(VT_STATE_BRUSH | VT_STATE_PENCOLOR, Payload().U32(VT_COLOR_RGB | 0x102030).U32(brushId));
    b.PathEx(VTOP_FILLPATHEX, {{{100, 100}, {400, 100}, {400, 300}, {100, 300}}});
    b.TextState(fontId);
    b.TextRunWide(120, 500, u"Hello", {40, 30, 20, 20, 30});
    Payload rects;
    for (int i = 0; i < 40; ++i) rects.Rect(i * 10, i * 10, i * 10 + 5, i * 10 + 5);
    // Set by hand, as Record does not look into payloads. The 40 rectangles make 320 bytes, and
    // this is the one record that takes the codec.
    b.toc.maxRects = 40;
    b.Record(VTOP_CLIPRECTS, rects, VtBuilder::kAuto, codec);
    b.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(10, 10, 50, 50));
    b.EndPage();

    b.StartPage(1, 2, 7016, 4960);
    b.Record(VTOP_CLIPRESET);
    Payload dib;
    dib.U8(0xCC).Rect(0, 0, 4, 2).Rect(300, 300, 340, 320);
    // A 40-byte bitmap header for 4 by 2 pixels at 24 bits: a row is 12 bytes, already a multiple
    // of 4, so the image is 24 bytes without padding.
    dib.U32(40).U32(4).U32(2).U16(1).U16(24).U32(0).U32(24).U32(0).U32(0).U32(0).U32(0);
    for (int i = 0; i < 24; ++i) dib.U8(static_cast<unsigned>(i * 10));
    // Forces the long form on a payload of 81 bytes, which would otherwise get a single length
    // byte.
    b.Record(VTOP_DIB, dib, VtBuilder::kLong);
    Payload shape;
    shape.U8(6).Point(10, 10).Point(60, 40);
    b.Record(VTOP_SHAPE, shape);
    b.TextRunWide(120, 700, u"World", {40, 30, 20, 20, 30});
    b.EndPage();
    b.EndDoc();
    b.aliases.emplace_back("Helv", "Arial");
    return b.Finish(trailer);
}

}  // namespace vt::test
