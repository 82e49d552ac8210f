// CTtf: loading, checking and the glyph, metric, name and character-map queries, with
// FreeType as the reference reader.
#include <ErrorReport.h>
#include <win/msgbox.h>

#include <array>
#include <cstring>
#include <random>
#include <tuple>
#include <string>

#include "TtfBytes.h"
#include "TtfTestSupport.h"

using namespace ttftest;

namespace {

std::u16string NameOf(const CTtf& font, WORD platform, WORD encoding, WORD language, WORD id) {
    BYTE buffer[256];
    const int length = font.GetName(platform, encoding, language, id, buffer, sizeof buffer);
    std::u16string text(length / 2, u'\0');
    std::memcpy(text.data(), buffer, length & ~1);
    return text;
}

// Offset of a table's record in the directory, or 0.
size_t RecordOf(const std::vector<BYTE>& image, const char* tag) {
    TtfSpan file(image);
    for (DWORD i = 0; i < file.U16(4); ++i)
        if (file.TagIs(12 + 16 * i, tag)) return 12 + 16 * i;
    return 0;
}

void PutU16(std::vector<BYTE>& image, size_t at, WORD v) { TtfPutU16(image.data() + at, v); }
void PutU32(std::vector<BYTE>& image, size_t at, DWORD v) {
    PutU16(image, at, static_cast<WORD>(v >> 16));
    PutU16(image, at + 2, static_cast<WORD>(v));
}
size_t TableAt(const std::vector<BYTE>& image, const char* tag) { return TtfSpan(image).U32(RecordOf(image, tag) + 8); }

}  // namespace

TEST(TtfParse, CharacterMapsAgreeWithFreeType) {
    for (const std::string& path : {kLiberationSans, kDejaVuSans, kIpaMincho}) {
        SCOPED_TRACE(path);
        const std::vector<BYTE> image = ReadBytes(path);
        CTtf font;
        ASSERT_TRUE(Load(font, image));
        FtFace face(image);
        ASSERT_TRUE(face.Ok());
        EXPECT_TRUE(font.HasUnicodeCmap());
        EXPECT_TRUE(font.IsSymbolOrUnicodeCmap());
        EXPECT_EQ(font.GetCodePage(), 0u);
        int checkedBack = 0;
        for (DWORD code = 0; code <= 0xFFFF; ++code) {
            const WORD glyph = font.GetGlyphIndex(static_cast<WORD>(code));
            ASSERT_EQ(glyph, FT_Get_Char_Index(face.Get(), code)) << "code " << code;
            if (glyph && checkedBack++ < 400) {
                EXPECT_EQ(font.GetGlyphIndex(font.GetCodeFromGlyph(glyph)), glyph) << "glyph " << glyph;
            }
        }
        EXPECT_EQ(font.GetCodeFromGlyph(0), 0);
        EXPECT_EQ(font.GetNumGlyphs(), face->num_glyphs);
        EXPECT_EQ(font.GetUnitsPerEm(), face->units_per_EM);
    }
}

TEST(TtfParse, MetricsAndGlyphDataAgreeWithFreeType) {
    const std::vector<BYTE> image = ReadBytes(kLiberationSans);
    CTtf font;
    ASSERT_TRUE(Load(font, image));
    FtFace face(image);
    for (WORD g = 0; g < font.GetNumGlyphs(); ++g) {
        TtfHorzMetrics metric;
        ASSERT_TRUE(font.GetHorMetric(g, &metric));
        ASSERT_EQ(0, FT_Load_Glyph(face.Get(), g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING));
        ASSERT_EQ(metric.advanceWidth, face->glyph->metrics.horiAdvance) << "glyph " << g;
        if (face->glyph->outline.n_points > 0) {
            EXPECT_NE(font.GetGlyphData(g, nullptr, nullptr), 0u) << "glyph " << g;
        }
    }
    TtfHorzMetrics metric;
    EXPECT_FALSE(font.GetHorMetric(font.GetNumGlyphs(), &metric));
    EXPECT_EQ(font.GetGlyphData(font.GetNumGlyphs(), nullptr, nullptr), 0u);
    // Space: advance 569 of 2048 units, rounded half up.
    const WORD space = font.GetGlyphIndex(' ');
    EXPECT_EQ(font.GetEmptySpaceGlyph(), space);
    EXPECT_EQ(font.GetAdvanceWidth(space, 1000), 278);
    EXPECT_EQ(font.GetAdvanceWidth(space, 36), 10);  // 20484 + 1024 = 21508 / 2048
    EXPECT_EQ(font.GetAdvanceWidth(0, 1000), 0);
}

TEST(TtfParse, NamesAndStyles) {
    struct Case {
        std::string path;
        std::u16string family;
        BOOL bold, italic;
    } cases[] = {
        {kLiberationSans, u"Liberation Sans", FALSE, FALSE},
        {kLiberationSerifBold, u"Liberation Serif", TRUE, FALSE},
        {kLiberationMonoItalic, u"Liberation Mono", FALSE, TRUE},
        {kDejaVuSerifBoldItalic, u"DejaVu Serif", TRUE, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CTtf font;
        ASSERT_TRUE(Load(font, ReadBytes(c.path)));
        EXPECT_EQ(NameOf(font, 3, 1, 0x409, 1), c.family);
        EXPECT_EQ(!!font.IsBold(), !!c.bold);
        EXPECT_EQ(!!font.IsItalic(), !!c.italic);
    }
    CTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kLiberationSans)));
    BYTE mac[64];
    ASSERT_EQ(font.GetName(1, 0, 0, 1, mac, sizeof mac), 15);
    EXPECT_STREQ(reinterpret_cast<char*>(mac), "Liberation Sans");
    // A small buffer gets whole units and the two zero bytes.
    BYTE small[7];
    EXPECT_EQ(font.GetName(3, 1, 0x409, 1, small, sizeof small), 4);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(small)), u"Li");
    EXPECT_EQ(font.GetName(3, 1, 0x409, 999, small, sizeof small), 0);
    WORD first, last;
    font.GetCharRange(&first, &last);
    EXPECT_EQ(first, 0x20);
    EXPECT_GE(last, 0xFB02);
}

TEST(TtfParse, CollectionIsNotParsed) {
    orv::TakeMessageBoxes();
    const std::vector<BYTE> image = ReadBytes(kZenHei);
    CTtf font;
    ASSERT_TRUE(font.LoadFromImage(image.data(), static_cast<DWORD>(image.size())));
    EXPECT_TRUE(font.IsCollection());
    EXPECT_FALSE(font.Parse());
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());
}

// A copy answers as the original; subsetting it (which changes some tables in place and
// replaces others) leaves the original whole.
TEST(TtfParse, CopyKeepsEveryTableAndAnswer) {
    CTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kDejaVuSans)));
    std::vector<std::pair<std::string, std::vector<BYTE>>> before;
    for (CTtfTable* t = font.FirstTable(); t; t = font.NextTable()) before.emplace_back(std::string(t->tag, 4), BytesOf(*t));
    CTtf copy(font);
    EXPECT_EQ(copy.GetNumGlyphs(), font.GetNumGlyphs());
    EXPECT_EQ(copy.GetGlyphIndex(0x20AC), font.GetGlyphIndex(0x20AC));
    EXPECT_EQ(NameOf(copy, 3, 1, 0x409, 4), u"DejaVu Sans");
    int tables = 0;
    for (CTtfTable* t = copy.FirstTable(); t; t = copy.NextTable()) {
        const CTtfTable* source = font.FindTable(t->tag);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(BytesOf(*t), BytesOf(*source));
        ++tables;
    }
    EXPECT_GT(tables, 10);

    const WORD euro = font.GetGlyphIndex(0x20AC), glyphs = font.GetNumGlyphs();
    WORD codes[] = {0x20AC}, subset[] = {euro};
    ASSERT_TRUE(copy.CreateSubset(codes, subset, 1, TTF_SUBSET_CMAP_UNICODE));
    ASSERT_EQ(copy.GetNumGlyphs(), 3);
    for (const auto& [tag, bytes] : before) {
        const CTtfTable* t = font.FindTable(tag.c_str());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(BytesOf(*t), bytes) << tag;
    }
    EXPECT_EQ(font.GetNumGlyphs(), glyphs);
    EXPECT_EQ(font.GetGlyphIndex(0x20AC), euro);
}

// A damaged font is refused with the error report naming the table, and nothing is read
// outside the image (the sanitizers watch).
TEST(TtfParse, DamagedFontsAreRefused) {
    struct Case {
        const char* what;
        const char* reported;
        void (*damage)(std::vector<BYTE>&);
    } cases[] = {
        {"table beyond the file", "\"glyf\"",
         [](std::vector<BYTE>& f) { PutU32(f, RecordOf(f, "glyf") + 12, 0x7FFFFFFF); }},
        {"numTables too large", "directory", [](std::vector<BYTE>& f) { PutU16(f, 4, 0xFFFF); }},
        {"short head", "\"head\"", [](std::vector<BYTE>& f) { PutU32(f, RecordOf(f, "head") + 12, 20); }},
        {"hmtx shorter than its metrics", "\"hmtx\"",
         [](std::vector<BYTE>& f) { PutU32(f, RecordOf(f, "hmtx") + 12, 10); }},
        {"no horizontal metrics", "\"hmtx\"", [](std::vector<BYTE>& f) { PutU16(f, TableAt(f, "hhea") + 34, 0); }},
        {"numGlyphs beyond the metrics", "\"hmtx\"", [](std::vector<BYTE>& f) { PutU16(f, TableAt(f, "maxp") + 4, 0xFFFF); }},
        {"loca beyond glyf", "\"loca\"", [](std::vector<BYTE>& f) { PutU32(f, RecordOf(f, "glyf") + 12, 100); }},
        {"cmap subtable outside", "\"cmap\"", [](std::vector<BYTE>& f) { PutU32(f, TableAt(f, "cmap") + 8, 0xFFFFFF00); }},
        {"cmap with too many records", "\"cmap\"", [](std::vector<BYTE>& f) { PutU16(f, TableAt(f, "cmap") + 2, 0xFFFF); }},
        {"name records beyond the table", "\"name\"", [](std::vector<BYTE>& f) { PutU16(f, TableAt(f, "name") + 2, 0xFFFF); }},
        {"name string beyond the table", "\"name\"", [](std::vector<BYTE>& f) { PutU16(f, TableAt(f, "name") + 6 + 10, 0xFFF0); }},
        {"post names cut off", "\"post\"", [](std::vector<BYTE>& f) { PutU32(f, RecordOf(f, "post") + 12, 600); }},
        {"short OS/2", "\"OS/2\"", [](std::vector<BYTE>& f) { PutU32(f, RecordOf(f, "OS/2") + 12, 60); }},
    };
    const std::vector<BYTE> original = ReadBytes(kLiberationMonoItalic);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> image = original;
        c.damage(image);
        orv::TakeMessageBoxes();
        CTtf font;
        EXPECT_FALSE(Load(font, image));
        const auto boxes = orv::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(c.reported), std::string::npos) << boxes[0].text;
    }
}

// Random damage anywhere in the tables that are read. Staying in bounds: glyph data lies
// inside glyf, metrics exist only for glyphs the font has, a name fills at most its buffer
// and ends in two zero bytes, and a subset that is made is a font that loads again with
// every slot's glyph among its glyphs.
TEST(TtfParse, RandomDamageStaysInBounds) {
    SetSilentMode(TRUE);
    const std::vector<BYTE> original = ReadBytes(kDejaVuSans);
    const char* targets[] = {"cmap", "loca", "hmtx", "hhea", "maxp", "name", "post", "head", "GSUB", "OS/2"};
    std::mt19937 random(7);
    int loaded = 0, subsets = 0;
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        std::vector<BYTE> image = original;
        const char* tag = targets[round % std::size(targets)];
        const DWORD at = TableAt(image, tag), length = TtfSpan(image).U32(RecordOf(image, tag) + 12);
        for (int flips = 0; flips < 4; ++flips)
            image[at + random() % std::min<DWORD>(length, 2048)] ^= static_cast<BYTE>(1 + random() % 255);
        CTtf font;
        if (!Load(font, image)) continue;
        ++loaded;
        const CTtfTable* glyf = font.FindTable("glyf");
        ASSERT_NE(glyf, nullptr);
        const BYTE* glyfStart = glyf->Data();
        const BYTE* glyfEnd = glyfStart + glyf->Length();
        auto checkGlyph = [&](WORD glyph) {
            const BYTE* data = nullptr;
            DWORD size = 0;
            if (font.GetGlyphData(glyph, &data, &size) == 0) return;
            EXPECT_TRUE(glyph < font.GetNumGlyphs() && data >= glyfStart && size <= static_cast<size_t>(glyfEnd - data))
                << "glyph " << glyph;
        };
        WORD codes[224], glyphs[224];
        for (int k = 0; k < 224; ++k) {
            codes[k] = static_cast<WORD>(0x20 + k);
            glyphs[k] = font.GetGlyphIndex(codes[k]);
            checkGlyph(glyphs[k]);
            checkGlyph(font.GetVerticalGlyph(static_cast<WORD>(k)));
            font.GetCodeFromGlyph(static_cast<WORD>(k * 29));
            TtfHorzMetrics metric;
            const WORD beyond = static_cast<WORD>(font.GetNumGlyphs() + k);
            if (beyond >= font.GetNumGlyphs()) {
                EXPECT_FALSE(font.GetHorMetric(beyond, &metric)) << beyond;
            }
        }
        BYTE name[66];
        std::memset(name, 0xEE, sizeof name);
        const int copied = font.GetName(3, 1, 0x409, 1, name, sizeof name);
        ASSERT_TRUE(copied >= 0 && copied <= static_cast<int>(sizeof name) - 2) << copied;
        if (copied > 0) {
            EXPECT_TRUE(name[copied] == 0 && name[copied + 1] == 0);
        }
        if (!font.CreateSubset(codes, glyphs, 224, TTF_SUBSET_CMAP_BYTE | TTF_SUBSET_CMAP_UNICODE)) continue;
        ++subsets;
        for (int k = 0; k < 224; ++k) EXPECT_LT(glyphs[k], font.GetNumGlyphs()) << "slot " << k;
        std::vector<BYTE> file;
        ASSERT_TRUE(font.GetFontFileData(&file));
        CTtf again;
        EXPECT_TRUE(Load(again, file));
        EXPECT_EQ(again.GetNumGlyphs(), font.GetNumGlyphs());
    }
    // The damage leaves most fonts readable, so the checks above have work to do.
    EXPECT_GT(loaded, 60);
    EXPECT_GT(subsets, 30);
    SetSilentMode(FALSE);
}

namespace {

// A cmap whose records (platform, encoding, subtable index) name the given subtables.
std::vector<BYTE> Cmap(const std::vector<std::tuple<WORD, WORD, int>>& records, const std::vector<std::vector<BYTE>>& subtables) {
    TtfWriter w;
    w.U16(0);
    w.U16(static_cast<WORD>(records.size()));
    std::vector<DWORD> offsets;
    DWORD at = 4 + 8 * static_cast<DWORD>(records.size());
    for (const auto& s : subtables) offsets.push_back(at), at += static_cast<DWORD>(s.size());
    for (const auto& [platform, encoding, index] : records) {
        w.U16(platform);
        w.U16(encoding);
        w.U32(offsets[index]);
    }
    for (const auto& s : subtables) w.Bytes(s.data(), s.size());
    return w.Take();
}

// Format 4: 'A'..'C' through the glyph array (glyphs 40, 0, 42, idDelta 5 ignored for the
// 0 entry), 'a'..'c' by delta (to firstLower.., 70..72 unless told), then the final segment.
std::vector<BYTE> Format4(WORD firstLower = 70) {
    TtfWriter w;
    const WORD words[] = {4, 0, 0, 6, 4, 1, 2,             // header (length patched below), segCountX2 6
                          'C', 'c', 0xFFFF, 0,             // endCount, pad
                          'A', 'a', 0xFFFF,                // startCount
                          5, static_cast<WORD>(firstLower - 'a'), 1,  // idDelta
                          6, 0, 0,                         // idRangeOffset: 'A' segment -> glyph array
                          35, 0, 37};                      // glyph array (+5 each)
    for (WORD v : words) w.U16(v);
    w.PatchU16(2, static_cast<WORD>(w.Size()));
    return w.Take();
}

}  // namespace

TEST(TtfCmap, SubtablesKeptAndCodePages) {
    CTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kLiberationSans)));
    CTtfTable* cmap = font.FindTable("cmap");
    std::vector<BYTE> format0 = {0, 0, 1, 6, 0, 0};
    format0.resize(262);
    format0[6 + 0x41] = 33, format0[6 + 0x80] = 77, format0[6 + 0xDB] = 78;

    // A byte map alone is read through the Mac OS Roman set.
    ASSERT_TRUE(font.ReplaceTable(cmap, Cmap({{1, 0, 0}}, {format0})));
    EXPECT_TRUE(font.HasByteCmap());
    EXPECT_FALSE(font.HasUnicodeCmap());
    EXPECT_EQ(font.GetGlyphIndex(0xC4), 77);
    EXPECT_EQ(font.GetGlyphIndex(0x20AC), 78);
    EXPECT_EQ(font.GetGlyphIndex(0), 0);
    EXPECT_EQ(font.GetCodeFromGlyph(78), 0x20AC);

    // Both kept, the format 4 one answers; a shared subtable is counted.
    ASSERT_TRUE(font.ReplaceTable(cmap, Cmap({{1, 0, 0}, {3, 1, 1}, {3, 10, 1}}, {format0, Format4()})));
    EXPECT_TRUE(font.HasByteCmap());
    EXPECT_EQ(font.GetSharedSubtableCount(), 1);
    const std::pair<WORD, WORD> lookups[] = {{'A', 40}, {'B', 0}, {'C', 42}, {'a', 70}, {'c', 72}, {'M', 0}, {'z', 0}};
    for (const auto& [code, glyph] : lookups) EXPECT_EQ(font.GetGlyphIndex(code), glyph) << code;
    EXPECT_EQ(font.GetCodeFromGlyph(42), 'C');
    EXPECT_EQ(font.GetCodeFromGlyph(71), 'b');
    EXPECT_EQ(font.GetCodeFromGlyph(33), 0);

    // The code page of the kept Windows subtable: 3 is the PRC set, 4 Big5, 6 Johab.
    const std::pair<WORD, DWORD> pages[] = {{0, 0}, {1, 0}, {2, 932}, {3, 936}, {4, 950}, {5, 949}, {6, 1361}, {7, 0}};
    for (const auto& [encoding, page] : pages) {
        ASSERT_TRUE(font.ReplaceTable(cmap, Cmap({{3, encoding, 0}, {3, 1, 1}}, {Format4(), Format4()})));
        EXPECT_EQ(font.GetCodePage(), page) << encoding;
        EXPECT_EQ(!!font.IsSymbolOrUnicodeCmap(), encoding < 2) << encoding;
    }
}

// Format 12 groups (first code, last code, first glyph) name characters beyond U+FFFF; a
// code of the format 4 subtable comes first, and unreadable groups are passed over.
TEST(TtfCmap, Format12ReachesBeyond16Bits) {
    auto format12 = [](DWORD groupCount, const std::vector<std::array<DWORD, 3>>& groups) {
        TtfWriter w;
        w.U16(12);
        w.U16(0);
        w.U32(16 + 12 * static_cast<DWORD>(groups.size()));
        w.U32(0);
        w.U32(groupCount);
        for (const auto& g : groups)
            for (DWORD v : g) w.U32(v);
        return w.Take();
    };
    const std::vector<std::array<DWORD, 3>> groups = {
        {0x1D400, 0x1D402, 50}, {0x1F600, 0x1F600, 60}, {0x41, 0x41, 41}, {0x1F700, 0x1F6FF, 80}};
    CTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kLiberationSans)));
    CTtfTable* cmap = font.FindTable("cmap");
    ASSERT_TRUE(font.ReplaceTable(cmap, Cmap({{3, 1, 0}, {3, 10, 1}}, {Format4(), format12(4, groups)})));
    const std::pair<WORD, DWORD> reverse[] = {{40, 'A'}, {50, 0x1D400}, {52, 0x1D402}, {53, 0}, {60, 0x1F600},
                                              {41, 'A'}, {80, 0},       {0, 0}};
    for (const auto& [glyph, code] : reverse) EXPECT_EQ(font.GetCharFromGlyph(glyph), code) << glyph;
    EXPECT_EQ(font.GetCodeFromGlyph(50), 0);  // one UTF-16 unit cannot hold it

    // More groups than the table holds, or a record of another encoding: no such map.
    for (const auto& table : {Cmap({{3, 1, 0}, {3, 10, 1}}, {Format4(), format12(5, groups)}),
                              Cmap({{3, 1, 0}, {3, 1, 1}}, {Format4(), format12(4, groups)})}) {
        ASSERT_TRUE(font.ReplaceTable(cmap, table));
        EXPECT_EQ(font.GetCharFromGlyph(50), 0u);
        EXPECT_EQ(font.GetCharFromGlyph(40), static_cast<DWORD>('A'));
    }
}

// Format 4 of segments mapped by delta alone: (first code, last code, first glyph), then the
// final segment.
std::vector<BYTE> Format4ByDelta(const std::vector<std::array<WORD, 3>>& segments) {
    std::vector<std::array<WORD, 3>> all = segments;
    all.push_back({0xFFFF, 0xFFFF, 1});
    TtfWriter w;
    const WORD header[] = {4, 0, 0, static_cast<WORD>(2 * all.size()), 0, 0, 0};
    for (WORD v : header) w.U16(v);
    for (const auto& s : all) w.U16(s[1]);
    w.U16(0);
    for (const auto& s : all) w.U16(s[0]);
    for (const auto& s : all) w.U16(static_cast<WORD>(s[2] - s[0]));
    for (size_t i = 0; i < all.size(); ++i) w.U16(0);
    w.PatchU16(2, static_cast<WORD>(w.Size()));
    return w.Take();
}

// Segments out of order (a damaged font) are walked in their order, as the forward lookup of
// well-ordered ones finds the same segments by halving.
TEST(TtfCmap, SegmentsOutOfOrderAreWalked) {
    CTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kLiberationSans)));
    CTtfTable* cmap = font.FindTable("cmap");
    ASSERT_TRUE(font.ReplaceTable(cmap, Cmap({{3, 1, 0}}, {Format4ByDelta({{'a', 'c', 70}, {'A', 'C', 40}})})));
    const std::pair<WORD, WORD> walked[] = {{'a', 70}, {'b', 71}, {'c', 72}, {'A', 0}, {'C', 0}, {'d', 0}};
    for (const auto& [code, glyph] : walked) EXPECT_EQ(font.GetGlyphIndex(code), glyph) << code;
    ASSERT_TRUE(font.ReplaceTable(cmap, Cmap({{3, 1, 0}}, {Format4ByDelta({{'A', 'C', 40}, {'a', 'c', 70}, {'x', 'x', 90}})})));
    const std::pair<WORD, WORD> ordered[] = {{'A', 40}, {'C', 42}, {'D', 0}, {'b', 71}, {'w', 0}, {'x', 90}, {'y', 0}, {0xFFFF, 1}};
    for (const auto& [code, glyph] : ordered) EXPECT_EQ(font.GetGlyphIndex(code), glyph) << code;
}

// Where several codes name one glyph, the first segment's code answers; a map put in the
// place of another answers from its own codes.
TEST(TtfCmap, ReverseLookupTakesTheFirstCodeOfAGlyph) {
    CTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kLiberationSans)));
    CTtfTable* cmap = font.FindTable("cmap");
    ASSERT_TRUE(font.ReplaceTable(cmap, Cmap({{3, 1, 0}}, {Format4(40)})));
    const std::pair<WORD, WORD> shared[] = {{40, 'A'}, {41, 'b'}, {42, 'C'}, {43, 0}, {70, 0}, {0, 0}};
    for (const auto& [glyph, code] : shared) EXPECT_EQ(font.GetCodeFromGlyph(glyph), code) << glyph;
    ASSERT_TRUE(font.ReplaceTable(cmap, Cmap({{3, 1, 0}}, {Format4()})));
    const std::pair<WORD, WORD> own[] = {{40, 'A'}, {41, 0}, {42, 'C'}, {70, 'a'}, {72, 'c'}, {0xFFFF, 0}};
    for (const auto& [glyph, code] : own) EXPECT_EQ(font.GetCodeFromGlyph(glyph), code) << glyph;
}

TEST(TtfGsub, VerticalFormsOfARealFont) {
    CTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kIpaMincho)));
    const WORD comma = font.GetGlyphIndex(0x3001);
    EXPECT_EQ(comma, 389);
    EXPECT_EQ(font.GetVerticalGlyph(comma), 7368);  // as fontTools reads the "vert" feature
    EXPECT_EQ(font.GetVerticalGlyph(font.GetGlyphIndex(0x65E5)), font.GetGlyphIndex(0x65E5));
}

// Extension lookups and single substitutions by delta over a range coverage count; a
// coverage longer than the substitute list is damage.
TEST(TtfGsub, ExtensionDeltaAndDamage) {
    auto gsub = [](bool damaged) {
        TtfWriter w;
        const WORD head[] = {1, 0, 10, 12, 26, 0, 1, 'v' << 8 | 'e', 'r' << 8 | 't', 8, 0, 1, 0, 1, 4};
        for (WORD v : head) w.U16(v);
        if (!damaged) {
            const WORD rest[] = {7, 0, 1, 8, 1, 1, 0, 8, 1, 6, 100, 2, 1, 10, 12, 0};
            for (WORD v : rest) w.U16(v);
        } else {
            const WORD rest[] = {1, 0, 1, 8, 2, 8, 1, 200, 1, 3, 1, 2, 3};
            for (WORD v : rest) w.U16(v);
        }
        return w.Take();
    };
    CTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kDejaVuSans)));
    CTtfTable* table = font.FindTable("GSUB");
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(font.ReplaceTable(table, gsub(false)));
    EXPECT_EQ(font.GetVerticalGlyph(10), 110);
    EXPECT_EQ(font.GetVerticalGlyph(12), 112);
    EXPECT_EQ(font.GetVerticalGlyph(13), 13);
    orv::TakeMessageBoxes();
    EXPECT_FALSE(font.ReplaceTable(table, gsub(true)));
    EXPECT_EQ(orv::TakeMessageBoxes().size(), 1u);
}
