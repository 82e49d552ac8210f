// Colour bitmaps of a face (CBLC locates, CBDT holds PNG pictures): found, checked and
// decoded; and the layers of a face's COLR and CPAL tables, read and checked.
#include "ColorGlyphs.h"

#include <png.h>
#include <win/codepage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DrawDevice.h"
#include "FontFace.h"

namespace orv::gdi {

namespace {

// A picture larger than this a side is no glyph's.
constexpr unsigned kLargestSide = 2048;
// The pictures kept a face (some 70 kB each decoded): a page's emoji, not a whole font's.
constexpr size_t kKeptPictures = 64;

// One strike: the pictures of one pixel size.
struct Strike {
    // Both offsets count from the start of the CBLC table. The array holds one entry of 8 bytes
    // for each index subtable.
    uint32_t arrayOffset = 0, arraySize = 0, subtables = 0;
    // The lowest and highest glyph of the strike, both included. Glyphs between them may still
    // have no picture.
    uint16_t first = 0, last = 0;
    uint8_t ppem = 0;
};

// Bytes from one strike record to the next in CBLC. The fields read below lie at 0, 4, 8, 40, 42
// and 45 within it.
constexpr size_t kStrikeRecord = 48;

// The strikes of a CBLC table, each checked to lie inside it; false with `why` otherwise.
bool ReadStrikes(const SfntReader& cblc, std::vector<Strike>& strikes, std::string* why) {
    // The comma form, used throughout these readers, sets the message and then returns false, so
    // `why` must point to a string.
    if (!cblc.Has(0, 8)) return *why = "the CBLC table is shorter than its header", false;
    const uint16_t major = cblc.U16(0);
    if (major != 2 && major != 3) return *why = "the CBLC table is of version " + std::to_string(major), false;
    const uint32_t count = cblc.U32(4);
    if (count == 0) return *why = "the CBLC table has no strikes", false;
    // The count is widened before the multiplication: in 32 bits, 89,478,486 records of 48 bytes
    // would wrap to 32 bytes and pass the check.
    if (!cblc.Has(8, size_t(count) * kStrikeRecord))
        return *why = "the CBLC table's " + std::to_string(count) + " strikes run past its end", false;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 8 + size_t(i) * kStrikeRecord;
        Strike s{cblc.U32(at),      cblc.U32(at + 4),  cblc.U32(at + 8),
                 cblc.U16(at + 40), cblc.U16(at + 42), cblc.U8(at + 45)};
        // The count of subtables is held against the array's own size, 8 bytes an entry: an array
        // of 20 bytes allows 2. Locate reads the entries without checking them again. A size of 0
        // is refused because the metrics are later divided by it.
        if (!cblc.Has(s.arrayOffset, s.arraySize) || s.subtables > s.arraySize / 8 || s.ppem == 0)
            return *why = "strike " + std::to_string(i) + " of the CBLC table lies outside it", false;
        strikes.push_back(s);
    }
    return true;
}

// Where the picture of `glyph` lies in CBDT, its format, and the big metrics CBLC gives
// for formats that keep them there. None when the strike has no picture of it.
struct Located {
    uint16_t imageFormat = 0;
    uint32_t offset = 0, length = 0;
    // Stays 0 unless the index subtable (format 2 or 5) carries metrics shared by its glyphs. A
    // real position is at least 12, so 0 can stand for none.
    size_t metricsAt = 0;  // in CBLC, for image format 19
};

// Takes the first index subtable whose range holds the glyph and turns its entry into an offset
// and length in CBDT. The strike must have come through ReadStrikes. The place found is not yet
// checked against CBDT, which is left to FindColorPicture.
ColorLookup Locate(const SfntReader& cblc, const Strike& strike, unsigned glyph, Located& out, std::string* why) {
    const auto bad = [&](const std::string& what) {
        *why = what + " (glyph " + std::to_string(glyph) + ")";
        return ColorLookup::Broken;
    };
    for (uint32_t i = 0; i < strike.subtables; ++i) {
        const size_t entry = size_t(strike.arrayOffset) + size_t(i) * 8;
        const uint16_t first = cblc.U16(entry), last = cblc.U16(entry + 2);
        if (glyph < first || glyph > last) continue;
        if (last < first) return bad("an index subtable of the CBLC table ends before it starts");
        // A subtable's offset counts from the start of the strike's array, not from the start of
        // the table.
        const size_t sub = size_t(strike.arrayOffset) + cblc.U32(entry + 4);
        if (!cblc.Has(sub, 8)) return bad("an index subtable lies outside the CBLC table");
        const uint16_t indexFormat = cblc.U16(sub);
        out.imageFormat = cblc.U16(sub + 2);
        const uint32_t base = cblc.U32(sub + 4);
        // The glyph's place within the subtable: glyph 105 of a range starting at 100 is number 5,
        // so format 1 reads its offset at sub + 8 + 20.
        const size_t k = glyph - first;
        // Kept in 64 bits because a picture size times a glyph number can pass 32 bits.
        uint64_t from = 0, to = 0;
        switch (indexFormat) {
            case 1:
            case 3: {
                // Formats 1 and 3 differ only in the width of their offsets, 4 bytes or 2.
                const size_t width = indexFormat == 1 ? 4 : 2;
                // One offset for each glyph and one more for the end of the last picture: glyphs
                // 100 to 105 need 7 offsets, 28 bytes in format 1. The extra one makes reading the
                // offset after the glyph's own valid for the last glyph too.
                if (!cblc.Has(sub + 8, (size_t(last - first) + 2) * width))
                    return bad("the offsets of an index subtable run past the CBLC table");
                const size_t at = sub + 8 + k * width;
                from = indexFormat == 1 ? cblc.U32(at) : cblc.U16(at);
                to = indexFormat == 1 ? cblc.U32(at + 4) : cblc.U16(at + 2);
                break;
            }
            case 2: {
                // Format 2 holds one size for all its pictures (4 bytes) and then 8 bytes of
                // shared metrics. With no offsets stored, a picture's place is its number times
                // the size.
                if (!cblc.Has(sub + 8, 12)) return bad("an index subtable runs past the CBLC table");
                const uint32_t size = cblc.U32(sub + 8);
                from = uint64_t(size) * k, to = from + size;
                out.metricsAt = sub + 12;
                break;
            }
            case 4:
            case 5: {
                // Formats 4 and 5 list their glyphs one by one. The count follows the 8 byte
                // header at once in format 4, but in format 5 comes after the picture size and
                // shared metrics, 12 bytes further on.
                const size_t headerEnd = indexFormat == 4 ? sub + 8 : sub + 20;
                if (!cblc.Has(sub + 8, headerEnd + 4 - (sub + 8)))
                    return bad("an index subtable runs past the CBLC table");
                const uint32_t count = cblc.U32(headerEnd);
                const size_t pair = indexFormat == 4 ? 4 : 2;
                // Format 4 pairs a glyph with an offset and ends with one pair more, whose offset
                // closes the last picture. Format 5 lists bare glyph numbers and needs no such
                // end.
                const size_t pairs = indexFormat == 4 ? size_t(count) + 1 : size_t(count);
                if (count > 0xFFFF || !cblc.Has(headerEnd + 4, pairs * pair))
                    return bad("the glyphs of an index subtable run past the CBLC table");
                bool found = false;
                // A plain walk, so the list need not be in order for the glyph to be found.
                for (size_t n = 0; n < count && !found; ++n) {
                    if (cblc.U16(headerEnd + 4 + n * pair) != glyph) continue;
                    found = true;
                    if (indexFormat == 4) {
                        from = cblc.U16(headerEnd + 4 + n * 4 + 2), to = cblc.U16(headerEnd + 4 + (n + 1) * 4 + 2);
                    } else {
                        const uint32_t size = cblc.U32(sub + 8);
                        // The picture's number is the glyph's place in the list, not its distance
                        // from the first glyph: in a list of 10, 14, 20, glyph 20 is number 2.
                        from = uint64_t(size) * n, to = from + size;
                        out.metricsAt = sub + 12;
                    }
                }
                // The range covers the glyph but the list leaves it out, which a sparse subtable
                // may do. It is no damage.
                if (!found) return ColorLookup::None;
                break;
            }
            default:
                return bad("an index subtable of the CBLC table is of unknown format " + std::to_string(indexFormat));
        }
        if (to < from) return bad("a picture's end in the CBLC table lies before its start");
        if (to == from) return ColorLookup::None;  // a glyph with no picture (a space)
        // With the end held within 32 bits, and the start at or before it, the two casts below
        // lose nothing.
        if (uint64_t(base) + to > 0xFFFFFFFFull) return bad("a picture's offset in the CBLC table overflows");
        out.offset = static_cast<uint32_t>(base + from);
        out.length = static_cast<uint32_t>(to - from);
        return ColorLookup::Found;
    }
    return ColorLookup::None;
}

// Decodes a whole PNG to 4 bytes a pixel in the order blue, green, red, alpha, with colour not
// multiplied by alpha. On failure `out` may already be partly filled, so a caller must not use it.
bool DecodePng(const uint8_t* data, size_t size, ColorPicture& out, std::string* why) {
    png_image image{};
    // libpng's simplified interface needs the structure zeroed and its version set before the
    // first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        *why = std::string("its PNG picture cannot be read: ") + image.message;
        return false;
    }
    // Checked between reading the header and making room for the pixels, so that a header alone
    // cannot ask for a huge buffer: the largest picture let through takes 2048 x 2048 x 4 bytes,
    // 16 MiB.
    if (image.width == 0 || image.height == 0 || image.width > kLargestSide || image.height > kLargestSide) {
        // Reading has begun and will not be finished, so what libpng holds for it must be released
        // here.
        png_image_free(&image);
        *why = "its PNG picture is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
               " pixels, no glyph's size";
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.bgra.resize(PNG_IMAGE_SIZE(image));
    // The stride of 0 asks for rows packed without gaps, which matches the size given to the
    // buffer. No background is needed since the format keeps alpha.
    if (!png_image_finish_read(&image, nullptr, out.bgra.data(), 0, nullptr)) {
        *why = std::string("its PNG picture is damaged: ") + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

// The strikes of an sbix table: where each lies and its size in pixels an em.
struct SbixStrike {
    // Counts from the start of the sbix table. The offsets of pictures within the strike count
    // from this place in turn.
    uint32_t offset = 0;
    uint16_t ppem = 0;
};

// Each strike must have room for one offset a glyph and one for the end, so a lookup may read the
// offsets of a glyph below `glyphCount` and of the one after it. The pictures themselves are
// checked only when looked up.
bool ReadSbixStrikes(const SfntReader& sbix, unsigned glyphCount, std::vector<SbixStrike>& strikes,
                     std::string* why) {
    if (!sbix.Has(0, 8)) return *why = "the sbix table is shorter than its header", false;
    if (sbix.U16(0) != 1) return *why = "the sbix table is of version " + std::to_string(sbix.U16(0)), false;
    const uint32_t count = sbix.U32(4);
    if (count == 0) return *why = "the sbix table has no strikes", false;
    if (!sbix.Has(8, size_t(count) * 4))
        return *why = "the sbix table's " + std::to_string(count) + " strikes run past its end", false;
    for (uint32_t i = 0; i < count; ++i) {
        const SbixStrike strike{sbix.U32(8 + 4 * size_t(i)), sbix.U16(sbix.U32(8 + 4 * size_t(i)))};
        // Its size, resolution, then the offsets of the glyphs' pictures and of their end.
        if (!sbix.Has(strike.offset, 4 + (size_t(glyphCount) + 1) * 4))
            return *why = "strike " + std::to_string(i) + " of the sbix table lies outside it", false;
        if (strike.ppem == 0) return *why = "strike " + std::to_string(i) + " of the sbix table has no size", false;
        strikes.push_back(strike);
    }
    return true;
}

// Spells a four byte tag for a message, highest byte first, as in 'jpg '. Bytes outside printable
// ASCII become '?', so a damaged tag cannot put control characters in the output.
std::string TypeName(uint32_t type) {
    std::string name = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(type >> shift);
        name += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return name + "'";
}

// The name a face's trouble is told by: its full name, else its family's.
std::string TroubleName(const FontFace& face) {
    return orv::WideToUtf8(face.Names().full.empty() ? face.Names().family : face.Names().full);
}

}  // namespace

// Tells whether the header and strikes can be read. A table that passes may still hold a damaged
// picture, which FindSbixPicture reports for its own glyph.
bool SbixTableUsable(const uint8_t* sbix, size_t sbixSize, unsigned glyphCount, std::string* why) {
    std::vector<SbixStrike> strikes;
    return ReadSbixStrikes(SfntReader(sbix, sbixSize), glyphCount, strikes, why);
}

// Chooses one strike, follows at most one reference to another glyph, then decodes. The box in
// `out` is in fractions of an em with y upwards, so it fits any text size. `out` is whole only
// when the answer is Found.
ColorLookup FindSbixPicture(const uint8_t* sbixData, size_t sbixSize, unsigned glyphCount, unsigned glyph,
                            double ppem, ColorPicture& out, std::string* why) {
    const SfntReader sbix(sbixData, sbixSize);
    std::vector<SbixStrike> strikes;
    if (!ReadSbixStrikes(sbix, glyphCount, strikes, why)) return ColorLookup::Broken;
    // Must come before the offsets are read: the strikes were checked for `glyphCount` glyphs and
    // no more.
    if (glyph >= glyphCount) return ColorLookup::None;
    // The smallest strike at least as large as asked for, else the largest.
    const SbixStrike* chosen = nullptr;
    // With strikes of 20, 64 and 128, a size of 50 takes 64 and a size of 200 takes 128. Their
    // order in the table does not matter. ReadSbixStrikes refuses an empty table, so one is always
    // chosen.
    for (const SbixStrike& s : strikes) {
        const bool enough = s.ppem >= ppem, chosenEnough = chosen && chosen->ppem >= ppem;
        if (!chosen || (enough && (!chosenEnough || s.ppem < chosen->ppem)) ||
            (!enough && !chosenEnough && s.ppem > chosen->ppem))
            chosen = &s;
    }
    // A 'dupe' replaces `glyph` below, while messages keep naming the glyph that was asked for.
    const unsigned asked = glyph;
    const auto bad = [&](const std::string& what) {
        *why = "the picture of glyph " + std::to_string(asked) + " in the sbix table " + what;
        return ColorLookup::Broken;
    };
    // Runs at most twice: a 'dupe' sends it round once with the new glyph in the same strike, and
    // a second 'dupe' ends it as Broken.
    for (bool followed = false;; followed = true) {
        const size_t offsets = size_t(chosen->offset) + 4 + size_t(glyph) * 4;
        const uint32_t from = sbix.U32(offsets), to = sbix.U32(offsets + 4);
        if (to < from) return bad("ends before it starts");
        if (to == from) return ColorLookup::None;  // a glyph with no picture (a space)
        const size_t at = size_t(chosen->offset) + from, length = to - from;
        if (!sbix.Has(at, length)) return bad("lies outside it");
        // The header is two signed origin offsets of 2 bytes each and the type's 4 bytes. The
        // picture's data starts at byte 8.
        if (length < 8) return bad("is shorter than its header");
        const uint32_t type = sbix.U32(at + 4);
        if (type == Tag('d', 'u', 'p', 'e')) {
            // Another glyph's picture, once: a chain of them could go round.
            if (followed) return bad("is a 'dupe' of a 'dupe'");
            if (length < 10) return bad("is a 'dupe' that names no glyph");
            glyph = sbix.U16(at + 8);
            if (glyph >= glyphCount) return bad("is a 'dupe' of glyph " + std::to_string(glyph) + ", past the face's");
            continue;
        }
        // A type other than PNG is kept apart from damage, so that the caller can fall back to the
        // glyph's outline instead of a box.
        if (type != Tag('p', 'n', 'g', ' ')) {
            *why = "the picture of glyph " + std::to_string(asked) + " in the sbix table is of type " + TypeName(type);
            return ColorLookup::Unsupported;
        }
        std::string decoding;
        if (!DecodePng(sbix.At(at + 8), length - 8, out, &decoding)) return bad(decoding);
        // The picture's lower left corner lies at the origin offsets, in pixels of the strike.
        const double size = chosen->ppem;
        // The cast brings back the sign: 0xFFF6 is -10, which in a strike of 100 gives a left edge
        // of -0.1 em. A picture 120 pixels wide then ends at 1.1. After a 'dupe' these offsets are
        // those of the glyph it names.
        out.left = static_cast<int16_t>(sbix.U16(at)) / size;
        out.bottom = static_cast<int16_t>(sbix.U16(at + 2)) / size;
        out.right = out.left + out.width / size;
        out.top = out.bottom + out.height / size;
        return ColorLookup::Found;
    }
}

// Checks the strikes of CBLC only. Index subtables and the pictures in CBDT are checked glyph by
// glyph in FindColorPicture.
bool ColorTablesUsable(const uint8_t* cblc, size_t cblcSize, std::string* why) {
    std::vector<Strike> strikes;
    return ReadStrikes(SfntReader(cblc, cblcSize), strikes, why);
}

// Picks a strike, has Locate find the glyph's bytes, reads the metrics from CBDT or CBLC by image
// format, and decodes the PNG. The box in `out` is in fractions of an em with y upwards, as
// FindSbixPicture gives it.
ColorLookup FindColorPicture(const uint8_t* cblcData, size_t cblcSize, const uint8_t* cbdtData, size_t cbdtSize,
                             unsigned glyph, double ppem, ColorPicture& out, std::string* why) {
    const SfntReader cblc(cblcData, cblcSize), cbdt(cbdtData, cbdtSize);
    std::vector<Strike> strikes;
    if (!ReadStrikes(cblc, strikes, why)) return ColorLookup::Broken;
    // The smallest strike at least as large as asked for, else the largest, among those
    // that hold the glyph.
    const Strike* chosen = nullptr;
    for (const Strike& s : strikes) {
        // Skipping here, before sizes are compared, lets a glyph missing from the best fitting
        // strike come from another one.
        if (glyph < s.first || glyph > s.last) continue;
        const bool enough = s.ppem >= ppem, chosenEnough = chosen && chosen->ppem >= ppem;
        if (!chosen || (enough && (!chosenEnough || s.ppem < chosen->ppem)) ||
            (!enough && !chosenEnough && s.ppem > chosen->ppem))
            chosen = &s;
    }
    if (!chosen) return ColorLookup::None;
    Located at;
    const ColorLookup located = Locate(cblc, *chosen, glyph, at, why);
    if (located != ColorLookup::Found) return located;
    const auto bad = [&](const std::string& what) {
        *why = "the picture of glyph " + std::to_string(glyph) + " " + what;
        return ColorLookup::Broken;
    };
    if (!cbdt.Has(at.offset, at.length)) return bad("lies outside the CBDT table");
    // Metrics: height, width, bearing x, bearing y (signed), then the data's length and the PNG.
    size_t metrics = 0, data = 0;
    // Formats 17 and 18 keep metrics beside the picture in CBDT, while 19 leaves them in CBLC. The
    // reader and the position must be switched together.
    const SfntReader* metricsIn = &cbdt;
    switch (at.imageFormat) {
        // The data's length follows 5 bytes of small metrics in format 17 and 8 bytes of big ones
        // in format 18. Both begin with the same four fields, so one reading below serves all
        // three formats.
        case 17: metrics = at.offset, data = at.offset + 5; break;
        case 18: metrics = at.offset, data = at.offset + 8; break;
        case 19:
            // Only index formats 2 and 5 supply shared metrics, so format 19 under any other has
            // no size or bearings to draw with.
            if (!at.metricsAt) return bad("is of format 19 in an index subtable without metrics");
            metrics = at.metricsAt, data = at.offset, metricsIn = &cblc;
            break;
        default: return ColorLookup::None;  // a monochrome or grey bitmap: no colour picture
    }
    if (!metricsIn->Has(metrics, 4) || !cbdt.Has(data, 4) || data + 4 > size_t(at.offset) + at.length)
        return bad("is shorter than its metrics");
    const uint32_t length = cbdt.U32(data);
    // The check before this one proved that the 4 length bytes end within the picture's place, so
    // the subtraction cannot wrap.
    if (length > size_t(at.offset) + at.length - (data + 4)) return bad("says it is longer than its place in CBDT");
    const int height = metricsIn->U8(metrics), width = metricsIn->U8(metrics + 1);
    // Bearings are signed bytes: 0xFE means -2, not 254.
    const int bearingX = static_cast<int8_t>(metricsIn->U8(metrics + 2));
    const int bearingY = static_cast<int8_t>(metricsIn->U8(metrics + 3));
    if (width == 0 || height == 0) return bad("has no size");
    std::string decoding;
    if (!DecodePng(cbdt.At(data + 4), length, out, &decoding)) return bad(decoding);
    // The bearings place the upper left corner, and the size leads from there to the other edges.
    // In a strike of 100, a bearing y of 95 and a height of 120 give a top of 0.95 and a bottom of
    // -0.25, below the baseline.
    out.left = bearingX / double(chosen->ppem);
    out.right = (bearingX + width) / double(chosen->ppem);
    out.top = bearingY / double(chosen->ppem);
    out.bottom = (bearingY - height) / double(chosen->ppem);
    return ColorLookup::Found;
}

// Gives the decoded picture, kept on the face by glyph and size. Null has three meanings, told
// apart by the flags: no picture (neither set), damaged (`broken`) or a kind not drawn
// (`unsupported`). `tell` allows a message on stderr, at most one a face for each kind of trouble.
std::shared_ptr<const ColorPicture> ColorPictureOf(const FontFace& face, unsigned glyph, bool* broken, bool tell,
                                                   bool* unsupported, double ppem) {
    if (broken) *broken = false;
    if (unsupported) *unsupported = false;
    if (!face.IsColor()) return nullptr;
    auto& kept = face.colorPictures_;
    // Sizes asked for are kept in whole pixels: a strike is chosen by them alone.
    const uint32_t size = static_cast<uint32_t>(std::clamp(std::ceil(ppem), 1.0, 65535.0));
    // The glyph fills the upper 32 bits and the size the lower, so two different pairs cannot
    // share a key.
    const uint64_t key = uint64_t(glyph) << 32 | size;
    if (auto found = kept.find(key); found != kept.end()) {
        // A kept null records a picture already found damaged, which spares decoding it again.
        if (broken) *broken = !found->second;
        return found->second;
    }
    const SfntTable* cblc = face.FindTable(Tag('C', 'B', 'L', 'C'));
    const SfntTable* cbdt = face.FindTable(Tag('C', 'B', 'D', 'T'));
    const SfntTable* sbix = face.FindTable(Tag('s', 'b', 'i', 'x'));
    const uint8_t* data = face.Blob().Data();
    auto picture = std::make_shared<ColorPicture>();
    std::string why;
    // CBLC and CBDT together win over sbix. A face with only one of the two falls through to sbix,
    // if it has that.
    const ColorLookup lookup =
        cblc && cbdt ? FindColorPicture(data + cblc->offset, cblc->length, data + cbdt->offset, cbdt->length, glyph,
                                        size, *picture, &why)
        : sbix       ? FindSbixPicture(data + sbix->offset, sbix->length,
                                       static_cast<unsigned>(face.Ft()->num_glyphs), glyph, size, *picture, &why)
                     : ColorLookup::None;
    // Returns before anything is kept, as the unsupported case does, so such glyphs are looked up
    // afresh each time and take no room from real pictures.
    if (lookup == ColorLookup::None) return nullptr;
    if (lookup == ColorLookup::Unsupported) {
        if (unsupported) *unsupported = true;
        if (tell && !face.colorUnsupportedTold_) {
            face.colorUnsupportedTold_ = true;
            std::fprintf(stderr,
                         "orbisk2: the font \"%s\" has colour pictures of a kind that is not drawn (%s); such "
                         "glyphs are drawn as their plain outlines\n",
                         TroubleName(face).c_str(), why.c_str());
        }
        return nullptr;
    }
    if (lookup == ColorLookup::Broken) {
        // Decoding may have stopped halfway. Dropping the object keeps half a picture from being
        // drawn and leaves the null that marks damage in the kept entries.
        picture.reset();
        if (broken) *broken = true;
        if (tell && !face.colorBrokenTold_) {
            face.colorBrokenTold_ = true;
            std::fprintf(stderr,
                         "orbisk2: the colour pictures of the font \"%s\" are damaged: %s; such glyphs are "
                         "drawn as boxes\n",
                         TroubleName(face).c_str(), why.c_str());
        }
    }
    // All entries go at once when the limit is reached. Callers still holding a picture are
    // unaffected, since they share ownership of it.
    if (kept.size() >= kKeptPictures) kept.clear();
    kept.emplace(key, picture);
    return picture;
}

// Checks every count, offset and index before the tables are used, so that LayersOf can copy its
// range unchecked. After false the object may hold part of the layers and must not be used, which
// is why ColorLayersOf keeps it only on success.
bool ColorLayerTables::Read(const uint8_t* colrData, size_t colrSize, const uint8_t* cpalData, size_t cpalSize,
                            unsigned glyphCount, std::string* why) {
    const SfntReader colr(colrData, colrSize), cpal(cpalData, cpalSize);
    bases_.clear(), layers_.clear();
    // COLR: version, base glyph records (count, offset), layer records (offset, count).
    if (!colr.Has(0, 14)) return *why = "the COLR table is shorter than its header", false;
    const uint16_t version = colr.U16(0);
    // A table of version 1 begins with the records of version 0, which are read; its paint
    // graphs are not, and their glyphs are drawn as their own outlines.
    if (version > 1) return *why = "the COLR table is of version " + std::to_string(version), false;
    const uint16_t baseCount = colr.U16(2), layerCount = colr.U16(12);
    const uint32_t baseAt = colr.U32(4), layerAt = colr.U32(8);
    // A base record is 6 bytes: the glyph, its first layer and its number of layers. A layer
    // record is 4: the glyph to draw and its colour's index.
    if (!colr.Has(baseAt, size_t(baseCount) * 6))
        return *why = "the COLR table's " + std::to_string(baseCount) + " base glyph records run past its end", false;
    if (!colr.Has(layerAt, size_t(layerCount) * 4))
        return *why = "the COLR table's " + std::to_string(layerCount) + " layer records run past its end", false;

    // CPAL: version, entries a palette, palettes, colour records (count, offset), then each
    // palette's first record. Palette 0 is the one used.
    if (!cpal.Has(0, 14)) return *why = "the CPAL table is missing or shorter than its header", false;
    if (cpal.U16(0) > 1) return *why = "the CPAL table is of version " + std::to_string(cpal.U16(0)), false;
    const uint16_t entries = cpal.U16(2), palettes = cpal.U16(4), records = cpal.U16(6);
    const uint32_t recordsAt = cpal.U32(8);
    if (palettes == 0) return *why = "the CPAL table has no palettes", false;
    if (!cpal.Has(12, size_t(palettes) * 2))
        return *why = "the CPAL table's " + std::to_string(palettes) + " palettes run past its end", false;
    if (!cpal.Has(recordsAt, size_t(records) * 4))
        return *why = "the CPAL table's " + std::to_string(records) + " colour records lie outside it", false;
    const uint16_t firstColour = cpal.U16(12);
    // Proving the whole of palette 0 to lie within the records once means that a layer's index
    // need only be less than `entries`.
    if (size_t(firstColour) + entries > records)
        return *why = "the first palette of the CPAL table runs past its " + std::to_string(records) +
                      " colour records",
               false;

    layers_.reserve(layerCount);
    for (size_t i = 0; i < layerCount; ++i) {
        const size_t at = layerAt + i * 4;
        ColorLayer layer;
        layer.glyph = colr.U16(at);
        const uint16_t index = colr.U16(at + 2);
        if (layer.glyph >= glyphCount)
            return *why = "layer " + std::to_string(i) + " of the COLR table names glyph " +
                          std::to_string(layer.glyph) + ", past the face's " + std::to_string(glyphCount),
                   false;
        // This value is tested before the range, because it is no index and would otherwise be
        // refused as lying past the palette.
        if (index == 0xFFFF) {
            layer.textColor = true;  // the text's own colour
        } else if (index >= entries) {
            return *why = "layer " + std::to_string(i) + " of the COLR table names colour " + std::to_string(index) +
                          ", past the CPAL palette's " + std::to_string(entries),
                   false;
        } else {
            // With records at 14, a first colour of 2 and index 3, the colour lies at 14 + 5 * 4 =
            // 34. CPAL stores blue first and alpha last.
            const size_t colour = recordsAt + (size_t(firstColour) + index) * 4;
            layer.blue = cpal.U8(colour), layer.green = cpal.U8(colour + 1), layer.red = cpal.U8(colour + 2);
            layer.alpha = cpal.U8(colour + 3);
        }
        layers_.push_back(layer);
    }
    bases_.reserve(baseCount);
    for (size_t i = 0; i < baseCount; ++i) {
        const size_t at = baseAt + i * 6;
        const Base base{colr.U16(at), colr.U16(at + 2), colr.U16(at + 4)};
        // Looked up by halving: out of order, a glyph would be missed or another's found.
        if (!bases_.empty() && base.glyph <= bases_.back().glyph)
            return *why = "the base glyph records of the COLR table are out of order (glyph " +
                          std::to_string(base.glyph) + " after " + std::to_string(bases_.back().glyph) + ")",
                   false;
        // Base glyphs may share layers, since only the range is checked: first 8 and count 3 need
        // at least 11 layer records.
        if (size_t(base.first) + base.count > layerCount)
            return *why = "the layers of base glyph " + std::to_string(base.glyph) +
                          " run past the COLR table's " + std::to_string(layerCount) + " layer records",
                   false;
        bases_.push_back(base);
    }
    return true;
}

// Gives a copy of the glyph's layers in table order. The answer is empty for a glyph with no base
// record, and the caller then has only its plain outline to draw.
std::vector<ColorLayer> ColorLayerTables::LayersOf(unsigned glyph) const {
    const auto found = std::lower_bound(bases_.begin(), bases_.end(), glyph,
                                        [](const Base& base, unsigned g) { return base.glyph < g; });
    if (found == bases_.end() || found->glyph != glyph) return {};
    return {layers_.begin() + found->first, layers_.begin() + found->first + found->count};
}

// A quick look at the header's count of base glyphs, without checking the records. A table of
// version 1 that holds only paint graphs counts 0 and so answers false.
bool ColorLayersPresent(const uint8_t* colr, size_t colrSize) {
    const SfntReader table(colr, colrSize);
    return table.Has(0, 14) && table.U16(2) > 0;
}

// Reads the tables on the first call and shares the result from then on. Null without `broken`
// means the face has no colour layers; null with it means they could not be read.
std::shared_ptr<const ColorLayerTables> ColorLayersOf(const FontFace& face, bool* broken, bool tell) {
    if (broken) *broken = false;
    if (!face.HasColorLayers()) return nullptr;
    if (!face.colorLayersRead_) {
        // Set before reading, so that damaged tables are not read again on each call. The reason
        // stays in the face for a later call that is allowed to tell it.
        face.colorLayersRead_ = true;
        const SfntTable* colr = face.FindTable(Tag('C', 'O', 'L', 'R'));
        const SfntTable* cpal = face.FindTable(Tag('C', 'P', 'A', 'L'));
        auto tables = std::make_shared<ColorLayerTables>();
        const uint8_t* data = face.Blob().Data();
        // A face without CPAL passes no data and a size of 0, which Read answers with its message
        // about a missing table.
        if (tables->Read(data + colr->offset, colr->length, cpal ? data + cpal->offset : nullptr,
                         cpal ? cpal->length : 0, static_cast<unsigned>(face.Ft()->num_glyphs),
                         &face.colorLayersWhy_))
            face.colorLayers_ = std::move(tables);
    }
    if (face.colorLayers_) return face.colorLayers_;
    if (broken) *broken = true;
    // The flag is shared with ColorPictureOf, so a face already reported as damaged for its
    // pictures is not reported again for its layers.
    if (tell && !face.colorBrokenTold_) {
        face.colorBrokenTold_ = true;
        std::fprintf(stderr,
                     "orbisk2: the colour layers of the font \"%s\" are damaged: %s; its glyphs are drawn as their "
                     "plain outlines\n",
                     TroubleName(face).c_str(), face.colorLayersWhy_.c_str());
    }
    return nullptr;
}

// Adds the outline of a box standing in for a glyph, on the baseline at (ox, oy). `c` and `sn`
// turn it with the text: at 1 and 0, moving along adds to x and moving up takes from y, as device
// y grows downwards.
void AddColorGlyphBox(DevicePath& path, double ox, double oy, double c, double sn, double advance, double ascent) {
    // The frame's thickness is a twelfth of the advance but at least 1, so small text still shows
    // a box.
    const double line = std::max(1.0, advance / 12);
    auto frame = [&](double along0, double along1, double up0, double up1) {
        auto at = [&](double along, double up) {
            return FixPoint{static_cast<LONG>(std::lround((ox + along * c - up * sn) * kFixOne)),
                            static_cast<LONG>(std::lround((oy - along * sn - up * c) * kFixOne))};
        };
        path.MoveTo(at(along0, up1));
        path.LineTo(at(along1, up1));
        path.LineTo(at(along1, up0));
        path.LineTo(at(along0, up0));
        path.CloseFigure();
    };
    // An advance of 24 and an ascent of 20 give a thickness of 2 and an outer box from 2.4 to 21.6
    // along and 0 to 16 up. The inner one then runs from 4.4 to 19.6 and from 2 to 14.
    const double left = advance * 0.1, right = advance * 0.9, top = ascent * 0.8;
    frame(left, right, 0, top);
    // Without room for a hole the inner figure is left out, since its sides would meet or cross,
    // and the box stays solid. Both figures run the same way round, so the inner one is a hole
    // under alternate filling but not under winding.
    if (right - left > 2 * line && top > 2 * line) frame(left + line, right - line, line, top - line);
}

}  // namespace orv::gdi
