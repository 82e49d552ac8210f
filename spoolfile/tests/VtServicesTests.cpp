// Record parsers, mapping, text records, paths and run-length bitmaps.
#include <win/printdc.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "Recorder.h"
#include "SpoolTestUtil.h"

namespace vt::test {
namespace {

using Calls = std::vector<std::string>;

TEST(VtFormatTest, PayloadFormsParseToTheirSizes) {
    // A state delta with flag word 0x0090: a u32 pen colour, then a u8 dash pattern.
    Bytes state = Payload().U16(0x0090).U32(0x80000004).U8(0xF0);
    ASSERT_EQ(state.size(), 7u);
    VtState s;
    EXPECT_TRUE(UnpackState(state.data(), state.size(), true, s));
    EXPECT_EQ(s.penColor, 0x80000004u);
    EXPECT_EQ(s.dash, 0xF0);
    EXPECT_FALSE(UnpackState(state.data(), 6, true, s));
    // VTOP_STATE: one flag byte, bits 7..1 only.
    Bytes old = Payload().U8(0x0A).U32(0x40FF0000).U8(1);
    EXPECT_TRUE(UnpackState(old.data(), old.size(), false, s));
    EXPECT_EQ(s.brush, 0x40FF0000u);
    EXPECT_EQ(s.fillMode, 1);
    // A geometric pen's dash lengths come last (bit 0): a u8 count, then u16 lengths; at most 16.
    Bytes dashes = Payload().U16(0x0011).U8(0x03).U8(3).U16(9).U16(3).U16(300);
    ASSERT_EQ(dashes.size(), 10u);
    EXPECT_TRUE(UnpackState(dashes.data(), dashes.size(), true, s));
    EXPECT_EQ(s.dash, 0x03);
    ASSERT_EQ(s.dashCount, 3);
    EXPECT_EQ(std::vector<WORD>(s.dashLengths, s.dashLengths + 3), (std::vector<WORD>{9, 3, 300}));
    EXPECT_FALSE(UnpackState(dashes.data(), 9, true, s));
    for (BYTE count : {16, 17}) {
        Payload many;
        many.U16(0x0001).U8(count);
        for (BYTE i = 0; i < count; ++i) many.U16(1);
        const Bytes bytes = many;
        EXPECT_EQ(UnpackState(bytes.data(), bytes.size(), true, s), count <= 16) << int(count);
    }
    // What a hatched fill's gaps show (bit 8) came later: its byte follows every other
    // field, so a reader that knows nothing of the bit (cleared here) reads the same fields.
    Bytes hatch = Payload().U16(0x010E).U32(7).U8(13).U8(1).U8(kVtTransparent);
    ASSERT_EQ(hatch.size(), 9u);
    for (bool blind : {false, true}) {
        Bytes bytes = hatch;
        if (blind) bytes[1] = 0;
        ASSERT_TRUE(UnpackState(bytes.data(), bytes.size(), true, s)) << blind;
        EXPECT_EQ(s.brush, 7u);
        EXPECT_EQ(s.mix2, 13);
        EXPECT_EQ(s.fillMode, 1);
        EXPECT_EQ(s.fillBackMode, blind ? 0 : kVtTransparent);
    }
    EXPECT_FALSE(UnpackState(hatch.data(), 8, true, s));

    // Glyph runs: flags, count, glyphs, point, widths: 1 + 1 + 6 + 4 + 6 = 18 bytes.
    Bytes run = Payload().U8(0x20).U8(3).U16(1).U16(2).U16(3).Point(5, 6).I16(7).I16(8).I16(9);
    ASSERT_EQ(run.size(), 18u);
    VtTextRun r;
    ASSERT_TRUE(ParseTextRun(run.data(), run.size(), r));
    EXPECT_EQ(r.glyphs, (std::vector<WORD>{1, 2, 3}));
    EXPECT_EQ(r.runWidths, (std::vector<SHORT>{7, 8, 9}));
    EXPECT_FALSE(ParseTextRun(run.data(), 17, r));
    EXPECT_TRUE(r.glyphText.empty());
    // Shaped glyphs (flag 0x10) carry each glyph's characters behind the widths: a
    // ligature two, a glyph that continues its cluster none. A reader that knows nothing of
    // the flag (cleared here) reads the same glyph run and passes over them.
    const Bytes shaped = Payload()
                             .U8(0x30).U8(3).U16(1).U16(2).U16(3).Point(5, 6).I16(7).I16(8).I16(9)
                             .U8(2).U16(0x0644).U16(0x0627).U8(0).U8(1).U16(0x05D0);
    ASSERT_EQ(shaped.size(), 18u + 5 + 1 + 3);
    for (bool blind : {false, true}) {
        Bytes bytes = shaped;
        if (blind) bytes[0] = 0x20;
        ASSERT_TRUE(ParseTextRun(bytes.data(), bytes.size(), r)) << blind;
        EXPECT_EQ(r.glyphs, (std::vector<WORD>{1, 2, 3}));
        EXPECT_EQ(r.runWidths, (std::vector<SHORT>{7, 8, 9}));
        EXPECT_EQ(r.glyphText, blind ? std::vector<std::u16string>{}
                                     : (std::vector<std::u16string>{u"\u0644\u0627", u"", u"\u05D0"}));
    }
    // A count beyond the record is a damaged record, never a read past it.
    EXPECT_FALSE(ParseTextRun(shaped.data(), shaped.size() - 1, r));

    // 300 subpaths are counted with the escape: 254, then u16 300.
    VtBuilder b(12, false);
    DWORD at = b.PathEx(VTOP_FILLPATHEX, std::vector<std::vector<POINTS>>(300, {{1, 2}}));
    Bytes file = b.Finish();
    const BYTE* p = file.data() + at + 4;  // opcode, 254, u16 length
    EXPECT_EQ(p[1], 254);
    EXPECT_EQ(p[2] | p[3] << 8, 300);
    VtPathEx path;
    EXPECT_TRUE(ParsePathEx(p, 4 + 300 * 6, path));
    EXPECT_EQ(path.subpaths.size(), 300u);
    EXPECT_FALSE(ParsePathEx(p, 4 + 300 * 6 - 1, path));
    // A count that cannot fit the payload is refused before anything is sized from it.
    Bytes lying = Payload().U8(0).U8(254).U16(60000).U8(0x0B).U8(254).U16(65000);
    EXPECT_FALSE(ParsePathEx(lying.data(), lying.size(), path));
}

// The driver writes the device bitmap's head as it writes the others: source rectangle
// first, then the destination.
TEST(VtFormatTest, BitmapOfADdbIsParsedNotPatched) {
    Bytes ddb = Payload().U8(0xCC).Rect(0, 0, 8, 2).Rect(100, 200, 180, 220).U32(0).U32(8).U32(2).U32(2).U16(1)
                    .U16(1).U32(0xDEADBEEF).U8(0xAA).U8(0).U8(0x55).U8(0);
    VtDdb parsed;
    ASSERT_TRUE(ParseDdb(ddb.data(), ddb.size(), parsed));
    EXPECT_EQ(parsed.src.right, 8);
    EXPECT_EQ(parsed.dest.left, 100);
    EXPECT_EQ(parsed.dest.bottom, 220);
    EXPECT_EQ(parsed.bitmap.width, 8);
    EXPECT_EQ(parsed.bitmap.bitsSize, 4u);
    EXPECT_EQ(parsed.bitmap.bits, ddb.data() + ddb.size() - 4);
    EXPECT_FALSE(ParseDdb(ddb.data(), ddb.size() - 1, parsed));  // rows need 4 bytes
}

TEST(VtPathTest, RectanglesAndPolylines) {
    VtPath path;
    path.subpaths = {{0x0B, 0, 4}};
    path.points = {{10, 20}, {10, 5}, {30, 5}, {30, 20}};
    RECT r;
    ASSERT_TRUE(CVtFile::IsRectPath(path, &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 20);
    path.points[2].x = 31;
    EXPECT_FALSE(CVtFile::IsRectPath(path, &r));
    path.points[2].x = 30;
    path.subpaths[0].flags = 0x1B;
    EXPECT_FALSE(CVtFile::IsRectPath(path, &r));

    POINT line[] = {{0, 0}, {0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 9}, {3, 9}};
    POINT out[7];
    DWORD n = CVtFile::CompactPolyline(line, 7, out);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(out[1].x, 10);
    EXPECT_EQ(out[2].y, 9);
    EXPECT_EQ(out[3].x, 3);
}

TEST(VtMappingTest, ScalesOnlyWhenExtentsDiffer) {
    CVtFile f;
    RECT page{0, 0, 1000, 800}, device{2, 3, 1006, 801};
    f.SetMapping(&page, &device);
    EXPECT_FALSE(f.IsScaling());
    EXPECT_EQ(f.MapX(100), 100);  // origins within 5 units are taken as equal
    RECT small{0, 0, 10, 8};
    f.SetMapping(&page, &small);
    EXPECT_TRUE(f.IsScaling());
    EXPECT_EQ(f.ScaleX(1, TRUE), 1);
    EXPECT_EQ(f.ScaleX(1, FALSE), 0);
    EXPECT_EQ(f.ScaleX(0, TRUE), 0);
    EXPECT_EQ(f.ScaleX(500), 5);
    EXPECT_EQ(f.UnscaleX(5), 500);
    RECT thin{100, 100, 150, 300};
    f.MapRect(&thin, TRUE);
    EXPECT_EQ(thin.right, thin.left + 1);
    // A page of zero width divides by nothing: MulDiv's answer, -1.
    RECT flat{0, 0, 0, 800};
    f.SetMapping(&flat, &small);
    EXPECT_EQ(f.ScaleX(50), -1);
}

class ServicesTest : public SpoolTest {};

TEST_F(ServicesTest, ScalePageFitsAndRestoresTheMapping) {
    VtBuilder b;
    b.StartDoc();
    b.StartPage(9, 1, 4960, 7016);
    b.EndPage();
    b.BlankPage();
    b.EndDoc();
    CVtFile f;
    ASSERT_TRUE(f.Open(Put("p.vane", b.Finish()).c_str(), FALSE, FALSE));
    RECT dest{0, 0, 400, 400}, pageOut, destOut;
    RECT before{0, 0, 10, 10};
    f.SetMapping(&before, &before);
    EXPECT_FALSE(f.ScalePage(1, &dest, 2, &pageOut, &destOut));
    EXPECT_EQ(destOut.right, 0);
    ASSERT_TRUE(f.ScalePage(0, &dest, 2, &pageOut, &destOut));
    EXPECT_EQ(pageOut.right, 4760);  // printable 100..4860
    EXPECT_EQ(destOut.bottom - destOut.top, 400);
    EXPECT_NEAR(destOut.right - destOut.left, 400 * 4760 / 6816, 1);
    EXPECT_FALSE(f.IsScaling());
}

// A reader whose handlers keep what they were given.
class Capture : public Recorder {
public:
    Bytes image;
    BOOL expanded = FALSE;
    std::vector<int> widths;
    BOOL OnDib(const VtDibHead* head, const BYTE*, DWORD) override {
        VtDibHead h = *head;
        expanded = ExpandRleBitmap(&h);
        if (expanded) {
            const BYTE* bits = GetRecord().payload + VT_DIB_HEAD_SIZE + DibColorTableBytes(h.header);
            image.assign(bits, bits + h.header.sizeImage);
        }
        return TRUE;
    }
    std::vector<std::vector<POINTS>> places;  // of each shaped call: its glyphs' own, or none
    BOOL OnTextOutW(const VtTextInfo* t) override {
        for (int i = 0; i < t->wideLength; ++i) widths.push_back(t->wideWidths[i]);
        if (t->glyphText) places.push_back(t->glyphPlaces ? std::vector<POINTS>(t->glyphPlaces, t->glyphPlaces + t->wideLength)
                                                         : std::vector<POINTS>{});
        return Recorder::OnTextOutW(t);
    }
};

Bytes RleJob(WORD bits, LONG width, LONG height, const Bytes& coded, DWORD sizeImage, DWORD maxRecord = 0) {
    VtBuilder b(12, false);
    b.StartDoc();
    b.StartPage();
    Payload dib;
    dib.U8(0xCC).Rect(0, 0, SHORT(width), SHORT(height)).Rect(0, 0, SHORT(width), SHORT(height));
    dib.U32(40).U32(DWORD(width)).U32(DWORD(height)).U16(1).U16(bits).U32(bits == 8 ? 1 : 2).U32(sizeImage);
    dib.U32(0).U32(0).U32(2).U32(0).U32(0).U32(0xFFFFFF);  // two colours
    dib.Raw(coded);
    b.Record(VTOP_DIB, dib, VtBuilder::kLong);
    b.EndPage();
    b.EndDoc();
    b.toc.maxRecord = maxRecord ? maxRecord : 4096;
    return b.Finish();
}

TEST_F(ServicesTest, RunLengthBitmapsExpandIntoTheirRows) {
    struct Case {
        const char* name;
        WORD bits;
        LONG width, height;
        Bytes coded;
        Bytes image;
    };
    const Case cases[] = {
        {"rle8", 8, 6, 2,
         {3, 7, 0, 3, 1, 2, 3, 0, /* end of line */ 0, 0, /* delta */ 0, 2, 2, 0, 1, 9, 0, 1},
         {7, 7, 7, 1, 2, 3, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0}},
        {"rle4", 4, 5, 1, {4, 0x12, 0, 3, 0x34, 0x50, 0, 1}, {0x12, 0x12, 0x30, 0}},
        // Runs longer than a row and rows beyond the height are dropped, not written.
        {"overlong", 8, 2, 1, {255, 5, 0, 0, 255, 6, 0, 2, 255, 255, 3, 7, 0, 1}, {5, 5, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture f;
        ASSERT_TRUE(f.Open(Put("rle.vane", RleJob(c.bits, c.width, c.height, c.coded, DWORD(c.coded.size()))).c_str(),
                           FALSE, FALSE));
        ASSERT_TRUE(f.Play(VT_PLAY_DOCUMENT)) << f.GetLastErrorText();
        EXPECT_TRUE(f.expanded);
        EXPECT_EQ(f.image, c.image);
    }
}

TEST_F(ServicesTest, RunLengthBitmapsThatDoNotFitAreRefused) {
    Bytes coded = {2, 1, 0, 1};
    Capture f;
    // The plain image (rows x stride) exceeds the table's largest record.
    ASSERT_TRUE(f.Open(Put("a.vane", RleJob(8, 4000, 4000, coded, 4, 4096)).c_str(), FALSE, FALSE));
    EXPECT_TRUE(f.Play(VT_PLAY_DOCUMENT));
    EXPECT_FALSE(f.expanded);
    // The image size claims more bytes than the record holds.
    ASSERT_TRUE(f.Open(Put("b.vane", RleJob(8, 4, 4, coded, 5000)).c_str(), FALSE, FALSE));
    EXPECT_FALSE(f.Play(VT_PLAY_DOCUMENT));
    EXPECT_EQ(f.GetLastErrorCode(), 6);
    // A top-down run-length bitmap is no bitmap.
    ASSERT_TRUE(f.Open(Put("c.vane", RleJob(8, 4, -4, coded, 4)).c_str(), FALSE, FALSE));
    EXPECT_TRUE(f.Play(VT_PLAY_DOCUMENT));
    EXPECT_FALSE(f.expanded);
}

Bytes TextJob(bool unicode, BYTE charset, const std::vector<Bytes>& records) {
    VtBuilder b(12, unicode);
    b.StartDoc();
    DWORD font = VT_ID_IS_OFFSET | b.Offset();
    b.Font(font, "Mincho", -100, charset);
    b.StartPage();
    b.TextState(font);
    for (const Bytes& r : records) b.Record(r[0], Bytes(r.begin() + 1, r.end()));
    b.EndPage();
    b.EndDoc();
    b.toc.flags = VT_TOC_OFFSET_IDS;
    return b.Finish();
}

TEST_F(ServicesTest, TextRecordsSpreadWidthsOverBytes) {
    Recorder f;
    // 8-bit text in a double-byte font: a lead byte takes its trail byte's width; a lead
    // byte that ends the text has no trail byte and keeps its own width.
    Bytes text = Payload().U8(VTOP_TEXT).U8(4).U8('a').U8(0x82).U8(0xA0).U8(0x82).U8(0).Point(10, 20)
                     .I16(10).I16(20).I16(5).I16(7);
    ASSERT_TRUE(f.Open(Put("t.vane", TextJob(false, 128, {text})).c_str(), FALSE, FALSE));
    ASSERT_TRUE(f.Play(VT_PLAY_DOCUMENT));
    Calls calls = f.Take();
    std::string expected = "TextOut a\x82\xA0\x82 @10,20 [10,25,0,7]";
    EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end());

    // UTF-16 text converts to 8-bit; an empty string calls nothing.
    Bytes wide = Payload().U8(VTOP_TEXT).U8(2).U16('H').U16('i').U16(0).Point(1, 2).I16(3).I16(4);
    Bytes empty = Payload().U8(VTOP_TEXT).U8(0).U16(0).Point(1, 2);
    ASSERT_TRUE(f.Open(Put("u.vane", TextJob(true, 0, {wide, empty})).c_str(), FALSE, FALSE));
    ASSERT_TRUE(f.Play(VT_PLAY_DOCUMENT));
    calls = f.Take();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.rfind("TextOut ", 0) == 0; }), 1);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "TextOut Hi @1,2 [3,4]"), calls.end());
}

TEST_F(ServicesTest, TextRunsMergeAlongTheirBaseline) {
    auto run = [](int x, const std::u16string& s, const std::vector<SHORT>& w) {
        Payload p;
        p.U8(VTOP_TEXTRUN).U8(VT_RUN_WIDE).U8(unsigned(s.size()));
        for (char16_t c : s) p.U16(c);
        p.U16(0).Point(x, 50);
        for (SHORT v : w) p.I16(v);
        return Bytes(p);
    };
    Bytes job = TextJob(true, 0, {run(100, u"Hel", {10, 10, 10}), run(135, u"lo", {10, 10}),
                                  run(10, u"X", {5})});
    Capture f;
    ASSERT_TRUE(f.Open(Put("m.vane", job).c_str(), FALSE, FALSE));
    f.mergeTextRuns = TRUE;
    ASSERT_TRUE(f.Play(VT_PLAY_DOCUMENT));
    Calls calls = f.Take();
    Calls text;
    for (auto& c : calls)
        if (c.rfind("TextOutW", 0) == 0) text.push_back(c);
    // The second run continues the first (the 5-unit gap joins the last advance); the
    // third starts before their end and stands alone.
    EXPECT_EQ(text, (Calls{"TextOutW Hello @100,50", "TextOutW X @10,50"}));
    EXPECT_EQ(f.widths, (std::vector<int>{10, 10, 15, 10, 10, 5}));

    Capture single;
    ASSERT_TRUE(single.Open(Put("m.vane", job).c_str(), FALSE, FALSE));
    single.respaceText = FALSE;
    ASSERT_TRUE(single.Play(VT_PLAY_DOCUMENT));
    text.clear();
    for (auto& c : single.Take())
        if (c.rfind("TextOutW", 0) == 0) text.push_back(c);
    EXPECT_EQ(text.size(), 6u);
    EXPECT_EQ(text[2], "TextOutW l @120,50");
}

// Looking ahead for runs to merge reads no record whole that cannot be one: a packed
// record after a run is inflated once, by the play, and still drawn on its own.
TEST_F(ServicesTest, MergingTextRunsLeavesAPackedRecordToThePlay) {
    CountingDeflate& codec = CountingDeflate::Registered();
    auto run = [](int x, const std::u16string& s) {
        Payload p;
        p.U8(VT_RUN_WIDE).U8(unsigned(s.size()));
        for (char16_t c : s) p.U16(c);
        p.U16(0).Point(x, 50);
        for (size_t i = 0; i < s.size(); ++i) p.I16(10);
        return Bytes(p);
    };
    VtBuilder b(12, true);
    b.StartDoc();
    const DWORD font = VT_ID_IS_OFFSET | b.Offset();
    b.Font(font, "Mincho", -100, 0);
    b.StartPage();
    b.TextState(font);
    b.Record(VTOP_TEXTRUN, run(100, u"Hel"));
    const Bytes plain = run(130, u"lo"), packed = VtBuilder::Compress(plain, CODEC_DEFLATE);
    b.toc.maxRecord = std::max<DWORD>(b.toc.maxRecord, static_cast<DWORD>(plain.size()));
    b.LongRecord(VTOP_TEXTRUN, codec.id, static_cast<DWORD>(packed.size()), static_cast<DWORD>(plain.size()), packed);
    b.EndPage();
    b.EndDoc();
    b.toc.flags = VT_TOC_OFFSET_IDS;

    Capture f;
    ASSERT_TRUE(f.Open(Put("p.vane", b.Finish()).c_str(), FALSE, FALSE));
    f.mergeTextRuns = TRUE;
    codec.calls = 0;
    ASSERT_TRUE(f.Play(VT_PLAY_DOCUMENT));
    Calls text;
    for (auto& c : f.Take())
        if (c.rfind("TextOutW", 0) == 0) text.push_back(c);
    EXPECT_EQ(text, (Calls{"TextOutW Hel @100,50", "TextOutW lo @130,50"}));
    EXPECT_EQ(codec.calls, 1);
}

// A shaped line the driver recorded glyph by glyph (its glyphs go back or off the baseline:
// a right-to-left run in the order typed, a raised mark) comes back as one run with each
// glyph's place, its marks included; the next line, an em below, stays a run of its own. The
// font is 100 units high.
TEST_F(ServicesTest, ShapedRunsRecordedGlyphByGlyphMergeBackIntoTheirLine) {
    auto glyph = [](int x, int y, WORD g, const std::u16string& text) {
        Payload p;
        p.U8(VTOP_TEXTRUN).U8(VT_RUN_GLYPHS | VT_RUN_GLYPH_TEXT).U8(1).U16(g).Point(x, y).I16(0);
        p.U8(unsigned(text.size()));
        for (char16_t c : text) p.U16(c);
        return Bytes(p);
    };
    // שָׁל typed, drawn from the right: shin at 300, its two points raised and set back,
    // lamed at 240; then "12" 1500 units to the left (a number inside the run: it stays on
    // the line), and a line 100 below.
    Bytes job = TextJob(true, 0, {glyph(300, 500, 1, u"\u05E9\u05B8\u05C1"), glyph(310, 470, 2, u""),
                                  glyph(290, 530, 3, u""), glyph(240, 500, 4, u"\u05DC"), glyph(-1260, 500, 5, u"1"),
                                  glyph(-1230, 500, 6, u"2"), glyph(240, 600, 4, u"\u05DC")});
    Capture f;
    ASSERT_TRUE(f.Open(Put("s.vane", job).c_str(), FALSE, FALSE));
    f.mergeTextRuns = TRUE;
    ASSERT_TRUE(f.Play(VT_PLAY_DOCUMENT));
    ASSERT_EQ(f.places.size(), 2u);
    const std::vector<POINTS> line{{300, 500}, {310, 470}, {290, 530}, {240, 500}, {-1260, 500}, {-1230, 500}};
    ASSERT_EQ(f.places[0].size(), line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        EXPECT_EQ(f.places[0][i].x, line[i].x) << i;
        EXPECT_EQ(f.places[0][i].y, line[i].y) << i;
    }
    EXPECT_TRUE(f.places[1].empty()) << "the next line joined the first";
}

}  // namespace
}  // namespace vt::test
