/*
 * Builds a complete spool file in memory, with one builder collecting the records in the order of
 * the calls. MakeSampleJob opens the document, records the fonts, and fills each page between
 * StartPage and EndPage with either plain text lines or a mix of figures. Page code first sets a
 * font and colour with Text and then places strings with Line, which takes the same font id to
 * find the face and compute the character advances. The id is thus shared by the font records, the
 * text state and the kFaces table, and all three must agree.
 */
#include "SampleJob.h"

#include <win/printdc.h>

#include <JpegTestData.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace vt::sample {

using vt::test::Bytes;
using vt::test::Payload;
using vt::test::VtBuilder;

namespace {

// The face name fills a fixed field of 32 characters, two bytes each in a Unicode job. It must fit
// that field, as the padding is computed by an unsigned subtraction. A negative height is stored
// as its two's complement, so -83 becomes 0xFFFFFFAD.
DWORD FontRecord(VtBuilder& b, DWORD id, const std::string& face, LONG height, LONG weight) {
    Payload p(b.unicode());
    p.U32(id).U32(static_cast<DWORD>(height)).U32(0).U32(0).U32(0).U32(static_cast<DWORD>(weight));
    p.U8(0).U8(0).U8(0).U8(0).U8(0).U8(0x20).U8(0).U8(0);
    const size_t faceAt = p.bytes().size();
    p.Str(face);
    p.Zeros(faceAt + (b.unicode() ? 64 : 32) - p.bytes().size());
    p.F32(1).F32(0).F32(0).F32(1).Zeros(8).Point(0, -100).Point(50, 0);
    return b.Record(VTOP_FONT, p);
}

// Advance widths of the printable ASCII characters in a sans-serif face, per 1000 em.
constexpr short kSansWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

struct Face {
    const char* name;
    LONG height;
    LONG weight;
};
// Indexed by font id. Ids start at 1, so entry 0 is a placeholder, and the order must follow the
// k...Font constants. A negative height gives the em size: 83 units at 600 dpi is about 10 points.
const Face kFaces[] = {{"", 0, 0}, {"Arial", -83, 400}, {"Times New Roman", -83, 400}, {"Courier New", -83, 400},
                       {"Arial", kHeadingHeight, 700}};

// A text line at (x, y) in one of the sample's fonts.
void Line(VtBuilder& b, int x, int y, const std::string& text, DWORD font) {
    // The id is not range-checked. Each char is widened by itself to UTF-16, which is right for
    // ASCII text only.
    const Face& f = kFaces[font];
    b.TextRunWide(x, y, std::u16string(text.begin(), text.end()), Advances(text, -f.height, f.name, f.weight));
}

void Text(VtBuilder& b, DWORD font, DWORD colour) {
    b.Record(VTOP_TEXTSTATE, Payload().U8(0xC0).U32(font).U32(colour));
}

void TextPage(VtBuilder& b, int number) {
    Text(b, kHeadingFont, 0x000000);
    char heading[64];
    std::snprintf(heading, sizeof heading, "Chapter %d", number);
    Line(b, 200, 300, heading, kHeadingFont);
    static const char* const kWords[] = {"The quick brown fox jumps over the lazy dog.",
                                         "Pack my box with five dozen liquor jugs.",
                                         "Sphinx of black quartz, judge my vow."};
    int y = 500;
    for (int line = 0; line < 40; ++line, y += 140) {
        // The monospaced test comes first and wins where both match: index 29 is also a serif line
        // by the second rule, but gets the monospaced font. Index 2 is serif and index 0 is body
        // text.
        const DWORD font = line % 10 == 9 ? kMonoFont : line % 3 == 2 ? kSerifFont : kBodyFont;
        Text(b, font, line % 7 == 6 ? 0x800000 : 0x000000);
        char text[96];
        std::snprintf(text, sizeof text, "%d.%d %s", number, line + 1, kWords[line % 3]);
        Line(b, 200, y, text, font);
    }
}

void MixedPage(VtBuilder& b, int number, const std::string& jpeg) {
    Text(b, kHeadingFont, 0x000000);
    char heading[64];
    std::snprintf(heading, sizeof heading, "Figures %d", number);
    Line(b, 200, 300, heading, kHeadingFont);
    // A blue rectangle with a red outline.
    b.StateDelta(VT_STATE_BRUSH | VT_STATE_PENCOLOR | VT_STATE_PENWIDTH_SHORT,
                 Payload().U32(VT_COLOR_RGB | 0x0000FF).U8(12).U32(VT_COLOR_RGB | 0xFF0000));
    b.PathEx(VTOP_STROKEFILLPATHEX, {{{200, 500}, {1400, 500}, {1400, 1300}, {200, 1300}}});
    // A green ellipse and a dashed triangle.
    b.StateDelta(VT_STATE_BRUSH, Payload().U32(VT_COLOR_RGB | 0x00C000));
    b.Record(VTOP_SHAPE, Payload().U8(3).Point(1700, 500).Point(2900, 1300));
    b.StateDelta(VT_STATE_DASH, Payload().U8(0x33));
    b.PathEx(VTOP_STROKEPATHEX, {{{3200, 1300}, {3800, 500}, {4400, 1300}}}, 0x0B);
    // Dashing is put back to 0 so that the triangle's setting does not carry over to later
    // strokes.
    b.StateDelta(VT_STATE_DASH, Payload().U8(0x00));
    // A pattern fill clipped to a rectangle.
    b.Record(VTOP_CLIPRECTS, Payload().Rect(200, 1500, 1200, 2000));
    b.StateDelta(VT_STATE_BRUSH, Payload().U32(VT_COLOR_RGB | 0x808000));
    b.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(0, 1400, 2000, 2200));
    // Without the reset the images and the caption further down would fall outside the clip.
    b.Record(VTOP_CLIPRESET);
    // A 24-bit gradient bitmap.
    const int w = 32, h = 32;
    Payload dib;
    dib.U8(0xCC).Rect(0, 0, w, h).Rect(200, 2400, 1400, 3600);
    // The fields of a 40-byte BITMAPINFOHEADER. A row of 32 pixels takes 96 bytes, already a
    // multiple of four, so the loop below writes no padding. The positive height means that the
    // first row written is the bottom one.
    dib.U32(40).U32(w).U32(h).U16(1).U16(24).U32(0).U32(w * h * 3).U32(0).U32(0).U32(0).U32(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) dib.U8(static_cast<unsigned>(x * 8)).U8(static_cast<unsigned>(y * 8)).U8(128);
    b.Record(VTOP_DIB, dib, VtBuilder::kLong);
    // The JPEG photograph.
    Payload jp;
    // The source rectangle covers the whole 64 x 64 image that MakeSampleJob encodes; change both
    // sizes together.
    jp.U8(0xCC).Rect(0, 0, 64, 64).Rect(1700, 2400, 2900, 3600);
    jp.Raw(Bytes(jpeg.begin(), jpeg.end()));
    b.Record(VTOP_JPEG, jp, VtBuilder::kLong);
    Text(b, kBodyFont, 0x000000);
    Line(b, 200, 3900, "A bitmap, a JPEG image, shapes and a clipped pattern fill.", kBodyFont);
}

}  // namespace

std::vector<SHORT> Advances(const std::string& text, int em, const char* face, LONG weight) {
    // Widths per 1000 em of the printable ASCII characters.
    int widths[95];
    // Starting from the fixed table leaves usable widths whichever GDI call below fails.
    std::copy(std::begin(kSansWidths), std::end(kSansWidths), widths);
    LOGFONTA lf{};
    // An em of 1000 units makes the measured widths come out in the table's own scale.
    lf.lfHeight = -1000;
    lf.lfWeight = weight;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    if (HDC dc = GetDC(nullptr)) {
        if (HFONT font = CreateFontIndirectA(&lf)) {
            HGDIOBJ previous = SelectObject(dc, font);
            int measured[95];
            // Measured into a separate array, so a failed call cannot leave half-filled widths.
            if (GetCharWidth32A(dc, 32, 126, measured)) std::copy(std::begin(measured), std::end(measured), widths);
            SelectObject(dc, previous);
            DeleteObject(font);
        }
        ReleaseDC(nullptr, dc);
    }
    std::vector<SHORT> out;
    for (char c : text) {
        // Characters outside printable ASCII, negative char values included, take the width of a
        // space.
        const int i = c >= 32 && c < 127 ? c - 32 : 0;
        // Adding 500 rounds to the nearest unit: a T of 611 at an em of 83 gives 50.713, stored as
        // 51.
        out.push_back(static_cast<SHORT>((widths[i] * em + 500) / 1000));
    }
    if (!out.empty()) out.back() = 0;
    return out;
}

Bytes MakeSampleJob(const SampleOptions& options) {
    VtBuilder b;
    b.docName = options.docName;
    b.docNameText = options.docNameText;
    b.StartDoc();
    for (DWORD id : {kBodyFont, kSerifFont, kMonoFont, kHeadingFont})
        FontRecord(b, id, kFaces[id].name, kFaces[id].height, kFaces[id].weight);
    // Encoded once and shared by the mixed pages. With coordinates up to 63, the samples stay
    // within a byte: at most 252 in the first two, and 129 to 255 in the third.
    const std::string jpeg = MakeJpeg(WithPixels(Jpeg(64, 64, 3), [](int x, int y, uint8_t* s) {
        s[0] = static_cast<uint8_t>(x * 4);
        s[1] = static_cast<uint8_t>(y * 4);
        s[2] = static_cast<uint8_t>(255 - x * 2);
    }));
    // Even pages are the mixed ones, so a job of one page holds text only, and the default of
    // three has figures on page 2.
    for (int page = 1; page <= options.pages; ++page) {
        b.StartPage();
        if (options.mixed && page % 2 == 0)
            MixedPage(b, page, jpeg);
        else
            TextPage(b, page);
        b.EndPage();
    }
    b.EndDoc();
    return b.Finish();
}

}  // namespace vt::sample
