// The font table: font records laid out byte by byte as the graphics driver writes them
// (sizes in the transform and vectors), and TrueType files embedded in a job.
#include <win/printdc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Recorder.h"
#include "SpoolTestUtil.h"
#include "wgz.h"

namespace vt::test {
namespace {

struct FontFields {
    DWORD id = 1;
    LONG height = 0, width = 0, escapement = 0;
    BYTE clip = 0;
    Bytes face;  // the raw face field, padded to its width
    float m[4] = {1, 0, 0, 1};
    POINTS h{0, 0}, w{0, 0};
};

// id, the logical font (LOGFONTW in a Unicode file), transform, 8 unused bytes, vectors.
Bytes FontRecord(bool unicode, const FontFields& f) {
    Payload p;
    p.U32(f.id).U32(static_cast<DWORD>(f.height)).U32(static_cast<DWORD>(f.width)).U32(static_cast<DWORD>(f.escapement));
    p.U32(static_cast<DWORD>(f.escapement)).U32(400);
    p.U8(0).U8(0).U8(0).U8(0).U8(0).U8(f.clip).U8(0).U8(0);
    Bytes face = f.face;
    face.resize(unicode ? 64 : 32, 0);
    p.Raw(face);
    for (float v : f.m) p.F32(v);
    p.Zeros(8).Point(f.h.x, f.h.y).Point(f.w.x, f.w.y);
    return p;
}

Bytes Face(const std::string& ascii, bool unicode) {
    Bytes out;
    for (char c : ascii) {
        out.push_back(static_cast<BYTE>(c));
        if (unicode) out.push_back(0);
    }
    return out;
}

class FontTest : public SpoolTest {
protected:
    Recorder reader;
    // A job of the given records before its one page; open and its objects scanned.
    bool OpenWith(VtBuilder& b, const std::vector<Bytes>& fonts, DWORD fontCount = 0) {
        b.StartDoc();
        for (const Bytes& f : fonts) b.Record(VTOP_FONT, f);
        b.toc.fonts = fontCount ? fontCount : static_cast<DWORD>(fonts.size());
        b.StartPage();
        b.EndPage();
        b.EndDoc();
        std::string path = Put("fonts.vane", b.Finish());
        return reader.Open(path.c_str(), FALSE, FALSE) != FALSE;
    }
    // Ends a job after its font files with one font written as "Written" and one page.
    std::string FinishWithWrittenFont(VtBuilder& b, const char* name) {
        FontFields f;
        f.height = -40;
        f.face = Face("Written", true);
        b.Record(VTOP_FONT, FontRecord(true, f));
        b.toc.fonts = 1;
        b.StartPage();
        b.EndPage();
        b.EndDoc();
        return Put(name, b.Finish());
    }
};

struct Derivation {
    const char* name;
    float m[4];
    POINTS h, w;
    LONG height, width, escapement;
};

// The driver leaves lfHeight and lfWidth 0 and gives the size in the vectors, the angle in
// the transform; the width vector counts whenever the transform is not the identity form
// (m11 = m22 and m12 = m21).
TEST_F(FontTest, DriverRecordsTakeTheirSizeAndAngleFromTheTransform) {
    const Derivation cases[] = {
        {"upright", {1, 0, 0, 1}, {0, 12}, {5, 0}, -12, 0, 0},
        {"270", {0, 1, -1, 0}, {12, 0}, {0, 5}, -12, 5, 2700},
        {"90", {0, -1, 1, 0}, {-12, 0}, {0, -5}, -12, 5, 900},
        {"180", {-1, 0, 0, -1}, {0, -12}, {-5, 0}, -12, 0, 1800},
        {"45", {0.70710678f, -0.70710678f, 0.70710678f, 0.70710678f}, {30, 40}, {0, 0}, -50, 0, 450},
        {"stretched", {2, 0, 0, 1}, {0, -20}, {30, 40}, -20, 50, 0},
        {"largest vector", {1, 0, 0, 1}, {-32768, -32768}, {0, 0}, -46340, 0, 0},
        {"not a number", {NAN, 0, INFINITY, 1}, {0, 9}, {3, 4}, -9, 5, 1800},
    };
    for (bool unicode : {false, true}) {
        std::vector<Bytes> records;
        DWORD id = 1;
        for (const Derivation& c : cases) {
            FontFields f;
            f.id = id++;
            f.face = Face("Arial", unicode);
            std::memcpy(f.m, c.m, sizeof f.m);
            f.h = c.h;
            f.w = c.w;
            records.push_back(FontRecord(unicode, f));
        }
        VtBuilder b(12, unicode);
        ASSERT_TRUE(OpenWith(b, records)) << reader.GetLastErrorText();
        ASSERT_EQ(reader.GetFontCount(), std::size(cases));
        for (DWORD i = 0; i < std::size(cases); ++i) {
            const LOGFONTA& lf = reader.FindFont(i + 1, nullptr)->logFont;
            SCOPED_TRACE(std::string(cases[i].name) + (unicode ? " unicode" : " 8-bit"));
            EXPECT_EQ(lf.lfHeight, cases[i].height);
            EXPECT_EQ(lf.lfWidth, cases[i].width);
            EXPECT_NEAR(lf.lfEscapement, cases[i].escapement, 1);  // truncated from a float angle
            EXPECT_EQ(lf.lfOrientation, lf.lfEscapement);
            EXPECT_STREQ(lf.lfFaceName, "Arial");
        }
        reader.Close();
    }
}

// Sizes written in the logical font stand; a short record derives nothing and reads no
// bytes it does not have; sizes from a damaged file are held to a range arithmetic can
// take; a second record of one id is ignored.
TEST_F(FontTest, WrittenSizesStandAndAreBounded) {
    FontFields written;
    written.id = 1;
    written.height = -50;
    written.face = Face("Times New Roman", false);
    written.h = {0, 12};
    FontFields huge = written;
    huge.id = 2;
    huge.height = INT_MIN;
    huge.width = INT_MAX;
    huge.escapement = INT_MIN;
    FontFields again = written;
    again.height = -77;
    Bytes shortRecord = FontRecord(false, FontFields{3, 0, 0, 0, 0, Face("Short", false), {0, 1, -1, 0}, {0, 12}, {}});
    shortRecord.resize(64);
    VtBuilder b(12, false);
    ASSERT_TRUE(OpenWith(b, {FontRecord(false, written), FontRecord(false, huge), FontRecord(false, again), shortRecord},
                         3))
        << reader.GetLastErrorText();
    ASSERT_EQ(reader.GetFontCount(), 3u);
    EXPECT_EQ(reader.FindFont(1, nullptr)->logFont.lfHeight, -50);
    const LOGFONTA& bounded = reader.FindFont(2, nullptr)->logFont;
    EXPECT_EQ(bounded.lfHeight, -(1 << 20));
    EXPECT_EQ(bounded.lfWidth, 1 << 20);
    EXPECT_GT(bounded.lfEscapement, -3600);
    const VtFontEntry* cut = reader.FindFont(3, nullptr);
    EXPECT_EQ(cut->logFont.lfHeight, 0);
    EXPECT_EQ(cut->logFont.lfEscapement, 0);
    EXPECT_STREQ(cut->logFont.lfFaceName, "Short");
}

TEST(FontMatrixTest, RotationFromTheEscapement) {
    const struct {
        LONG escapement;
        LONG r[4];
    } cases[] = {{0, {65536, 0, 0, 65536}},       {900, {0, 65536, -65536, 0}}, {1800, {-65536, 0, 0, -65536}},
                 {2700, {0, -65536, 65536, 0}},   {300, {56755, 32767, -32767, 56755}}};
    for (const auto& c : cases) {
        LOGFONTA lf{};
        lf.lfEscapement = c.escapement;
        LONG r[4];
        BuildFontMatrix(&lf, r);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.r[i], 1) << c.escapement << " " << i;
    }
    char face[LF_FACESIZE] = "Mincho";
    MakeVerticalFaceName(face);
    EXPECT_STREQ(face, "@Mincho");
    MakeVerticalFaceName(face);
    EXPECT_STREQ(face, "@Mincho");
}

// ---------------------------------------------------------------------------------------
// Embedded fonts

Bytes ReadFontFile() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The temporary files left in the TEMP folder.
int TempFiles() {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string pattern = std::string(folder) + "~OR*";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileA(find, &data));
    FindClose(find);
    return n;
}

// A reference block: version 6 has the id alone; from 7 the id, a zero word and flags.
Bytes Reference(DWORD version, DWORD id, WORD flags, bool unicode) {
    Payload p;
    p.U32(id);
    if (version >= 7) p.U16(0).U16(flags).U32(0);
    Bytes b = p;
    b.resize(unicode ? 64 : 32, 0);
    return b;
}

struct EmbeddedCase {
    DWORD version;
    bool unicode;
    WORD flags;
    const char* expectPrefix;  // "": the face as written
};

TEST_F(FontTest, EmbeddedFontsInstallUnderTheirOwnNameAndGoWithTheReader) {
    const Bytes ttf = ReadFontFile();
    ASSERT_GT(ttf.size(), 1000u);
    const EmbeddedCase cases[] = {
        {6, false, 0, "~OR"}, {7, false, 1, "~OR"}, {12, true, 1, "~OR"}, {12, true, 5, "@~OR"}, {7, false, 0, ""},
    };
    const int before = TempFiles();
    for (const EmbeddedCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.unicode ? " unicode" : " 8-bit") + " flags " +
                     std::to_string(c.flags));
        VtBuilder b(c.version, c.unicode);
        b.StartDoc();
        // The old font-file record carries no id; the current one is installed once only.
        if (c.version == 6) b.Record(VTOP_FONTFILE_OLD, ttf);
        b.FontFile(7, ttf);
        b.FontFile(7, ttf);
        FontFields f;
        f.id = 1;
        f.height = -40;
        f.clip = CLIP_EMBEDDED;
        f.face = Reference(c.version, 7, c.flags, c.unicode);
        if (!c.expectPrefix[0]) f.face = Face("Written", c.unicode);
        b.Record(VTOP_FONT, FontRecord(c.unicode, f));
        b.toc.fonts = 1;
        b.StartPage();
        b.EndPage();
        b.EndDoc();
        std::string path = Put("embedded.vane", b.Finish());
        ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE)) << reader.GetLastErrorText();
        const LOGFONTA& lf = reader.FindFont(1, nullptr)->logFont;
        if (!c.expectPrefix[0]) {
            EXPECT_STREQ(lf.lfFaceName, "Written");
        } else {
            EXPECT_EQ(std::string(lf.lfFaceName).rfind(c.expectPrefix, 0), 0u) << lf.lfFaceName;
            char former[LF_FACESIZE] = {};
            EXPECT_TRUE(reader.FindEmbFont(0, lf.lfFaceName, 1, former));
            EXPECT_STREQ(former, "DejaVu Sans Mono");
            // The installed face is selectable by its unique name.
            HDC dc = GetDC(nullptr);
            LOGFONTA select = lf;
            if (select.lfFaceName[0] == '@') std::memmove(select.lfFaceName, select.lfFaceName + 1, LF_FACESIZE - 1);
            HFONT font = CreateFontIndirectA(&select);
            HGDIOBJ old = SelectObject(dc, font);
            char selected[LF_FACESIZE] = {};
            GetTextFaceA(dc, LF_FACESIZE, selected);
            EXPECT_STREQ(selected, select.lfFaceName);
            SelectObject(dc, old);
            DeleteObject(font);
            ReleaseDC(nullptr, dc);
            LOGFONTA listed[1];
            DWORD count = 1;
            EXPECT_TRUE(reader.EnumFonts(listed, &count));
            EXPECT_STREQ(listed[0].lfFaceName, "DejaVu Sans Mono");
        }
        reader.Close();
        EXPECT_EQ(TempFiles(), before);
    }
}

TEST_F(FontTest, ADamagedEmbeddedFontFailsThatFontOnly) {
    VtBuilder b(12, true);
    b.StartDoc();
    b.FontFile(7, Bytes(600, 0x5A));
    FontFields f;
    f.height = -40;
    f.clip = CLIP_EMBEDDED;
    f.face = Reference(12, 7, 1, true);
    b.Record(VTOP_FONT, FontRecord(true, f));
    b.toc.fonts = 1;
    b.StartPage();
    b.Record(VTOP_CLIPRESET);
    b.EndPage();
    b.EndDoc();
    const int before = TempFiles();
    std::string path = Put("damaged.vane", b.Finish());
    ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE)) << reader.GetLastErrorText();
    EXPECT_NE(reader.GetLastErrorMessage().find("embedded font 00000007"), std::string::npos)
        << reader.GetLastErrorMessage();
    EXPECT_STREQ(reader.FindFont(1, nullptr)->logFont.lfFaceName, "");
    EXPECT_TRUE(reader.Play(VT_PLAY_PAGE, 0));
    EXPECT_EQ(TempFiles(), before);
}

// The driver carries a collection's whole file, which no font record names as its face:
// it is no damaged font, and opening the job says nothing about it.
TEST_F(FontTest, AFontCollectionIsCarriedWithoutAWord) {
    const Bytes ttf = ReadFontFile();
    Bytes collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
    collection.insert(collection.end(), ttf.begin(), ttf.end());
    VtBuilder b(12, true);
    b.StartDoc();
    b.FontFile(7, collection);
    const int before = TempFiles();
    std::string path = FinishWithWrittenFont(b, "collection.vane");
    ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE)) << reader.GetLastErrorText();
    EXPECT_EQ(reader.GetLastErrorMessage(), "");
    EXPECT_STREQ(reader.FindFont(1, nullptr)->logFont.lfFaceName, "Written");
    EXPECT_TRUE(reader.Play(VT_PLAY_PAGE, 0));
    EXPECT_EQ(TempFiles(), before);
}

// An installed face is named rather than carried (VTOP_FONTREF, behind its font record):
// the reader takes each field where the format puts it, keeps a record it cannot read as a
// damaged reference of its font, and opens and plays the job whatever the records hold.
TEST_F(FontTest, FaceReferencesAreReadFieldByFieldAndADamagedOneCostsTheJobNothing) {
    const ULONGLONG fields[] = {0x0102030405060708ull, 42, 19000000, 1700000000123456789ull, 1700000000987654321ull,
                                0xFEDCBA9876543210ull};
    auto reference = [&](DWORD fontId, const std::u16string& face, size_t cut) {
        Payload p;
        p.U32(fontId).U32(2);
        for (ULONGLONG v : fields) p.U32(static_cast<DWORD>(v)).U32(static_cast<DWORD>(v >> 32));
        p.U16(static_cast<unsigned>(face.size()));
        for (char16_t c : face) p.U16(c);
        Bytes bytes = p;
        bytes.resize(bytes.size() - cut);
        return bytes;
    };
    VtBuilder b(12, true);
    b.StartDoc();
    for (DWORD id = 1; id <= 4; ++id) {
        FontFields f;
        f.id = id;
        f.face = Face("Noto Sans CJK JP", true);
        b.Record(VTOP_FONT, FontRecord(true, f));
    }
    b.Record(VTOP_FONTREF, reference(1, u"Noto Sans CJK JP", 0));
    b.Record(VTOP_FONTREF, reference(2, u"Noto Sans CJK JP", 5));         // cut inside the name
    b.Record(VTOP_FONTREF, reference(3, std::u16string(65, u'x'), 0));    // a name too long
    b.Record(VTOP_FONTREF, reference(4, u"", 50));                        // cut inside the times
    b.Record(VTOP_FONTREF, Bytes{9, 0});                                  // not even a font id
    b.toc.fonts = 4;
    b.StartPage();
    b.EndPage();
    b.EndDoc();
    const std::string path = Put("named.vane", b.Finish());
    ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE)) << reader.GetLastErrorText();
    EXPECT_EQ(reader.GetLastErrorMessage(), "");
    EXPECT_TRUE(reader.Play(VT_PLAY_PAGE, 0)) << reader.GetLastErrorMessage();
    bool readable = false;
    const VtFontReference* named = reader.FindFontReference(1, &readable);
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(readable);
    EXPECT_EQ(named->faceIndex, 2u);
    EXPECT_EQ(named->device, fields[0]);
    EXPECT_EQ(named->inode, fields[1]);
    EXPECT_EQ(named->size, fields[2]);
    EXPECT_EQ(named->modified, static_cast<LONGLONG>(fields[3]));
    EXPECT_EQ(named->changed, static_cast<LONGLONG>(fields[4]));
    EXPECT_EQ(named->hash, fields[5]);
    EXPECT_EQ(named->face, u"Noto Sans CJK JP");
    for (DWORD id : {2u, 3u, 4u}) {
        SCOPED_TRACE(id);
        readable = true;
        EXPECT_NE(reader.FindFontReference(id, &readable), nullptr);
        EXPECT_FALSE(readable);
    }
    EXPECT_EQ(reader.FindFontReference(9, nullptr), nullptr);
    EXPECT_STREQ(reader.FindFont(2, nullptr)->logFont.lfFaceName, "Noto Sans CJK JP");
}

// Listing a job's fonts inflates of a packed collection only its head (it is passed over,
// and a job may carry one of many megabytes); a single font is inflated whole, as its
// installing needs, and a collection is inflated whole when the play needs it.
TEST_F(FontTest, APackedFontCollectionIsInflatedOnlyAsFarAsItsHeadToListTheFonts) {
    CountingDeflate& codec = CountingDeflate::Registered();
    const Bytes ttf = ReadFontFile();
    Bytes collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
    collection.insert(collection.end(), ttf.begin(), ttf.end());
    struct Case {
        const char* what;
        const Bytes* font;
        bool inflatedWhole;
    } const cases[] = {{"a collection", &collection, false}, {"a single font", &ttf, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VtBuilder b(12, true);
        b.StartDoc();
        const Bytes payload = Payload().U32(7).U32(static_cast<DWORD>(c.font->size())).Raw(*c.font);
        const Bytes packed = VtBuilder::Compress(payload, CODEC_DEFLATE);
        b.toc.maxRecord = std::max<DWORD>(b.toc.maxRecord, static_cast<DWORD>(payload.size()));
        ++b.toc.fontFiles;
        const DWORD fontFile = b.LongRecord(VTOP_FONTFILE, codec.id, static_cast<DWORD>(packed.size()),
                                            static_cast<DWORD>(payload.size()), packed);
        std::string path = FinishWithWrittenFont(b, "packed.vane");
        codec.largest = 0;
        ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE)) << reader.GetLastErrorText();
        LOGFONTA listed[1];
        DWORD count = 1;
        EXPECT_TRUE(reader.EnumFonts(listed, &count));
        EXPECT_STREQ(listed[0].lfFaceName, "Written");
        EXPECT_EQ(reader.GetLastErrorMessage(), "");
        EXPECT_EQ(codec.largest >= payload.size(), c.inflatedWhole) << codec.largest;
        ASSERT_TRUE(reader.Seek(fontFile));
        ASSERT_TRUE(reader.ReadRecord(VT_READ_PLAY));
        EXPECT_GE(codec.largest, payload.size());
        reader.Close();
    }
}

// Listing a job's fonts reads its object records alone: a page's records, packed or not,
// are passed over unread however large the job (the dispatcher lists the fonts of every job
// it takes).
TEST_F(FontTest, ListingTheFontsReadsNoRecordOfThePages) {
    CountingDeflate& codec = CountingDeflate::Registered();
    VtBuilder b(12, true);
    b.StartDoc();
    FontFields f;
    f.face = Face("Listed", true);
    b.Record(VTOP_FONT, FontRecord(true, f));
    b.toc.fonts = 1;
    b.StartPage();
    const Bytes drawing(4096, 0x5A);
    const Bytes packed = VtBuilder::Compress(drawing, CODEC_DEFLATE);
    b.toc.maxRecord = std::max<DWORD>(b.toc.maxRecord, static_cast<DWORD>(drawing.size()));
    b.LongRecord(VTOP_FILLPATH, codec.id, static_cast<DWORD>(packed.size()), static_cast<DWORD>(drawing.size()), packed);
    b.EndPage();
    b.EndDoc();
    const std::string path = Put("pages.vane", b.Finish());
    codec.calls = 0;
    ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE)) << reader.GetLastErrorText();
    LOGFONTA listed[1];
    DWORD count = 1;
    EXPECT_TRUE(reader.EnumFonts(listed, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(listed[0].lfFaceName, "Listed");
    EXPECT_EQ(codec.calls, 0) << "a page's packed record was inflated to list the fonts";
    reader.Close();
}

TEST_F(FontTest, DetachedListsAreRemovedByTheirOwner) {
    EXPECT_EQ(RemoveEmbeddedFontFiles(nullptr), 0);
    VtBuilder b(12, true);
    b.StartDoc();
    b.FontFile(7, ReadFontFile());
    FontFields f;
    f.clip = CLIP_EMBEDDED;
    f.face = Reference(12, 7, 1, true);
    b.Record(VTOP_FONT, FontRecord(true, f));
    b.toc.fonts = 1;
    b.StartPage();
    b.EndPage();
    b.EndDoc();
    b.aliases = {{"Helv", "Arial"}, {"Tms Rmn", "Times New Roman"}};
    const int before = TempFiles();
    std::string path = Put("detach.vane", b.Finish());
    ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE)) << reader.GetLastErrorText();
    ASSERT_TRUE(reader.Play(VT_PLAY_DOCUMENT));
    EXPECT_TRUE(reader.FindEmbFont(7, nullptr, 0, nullptr));
    HGLOBAL list = reader.DetachEmbeddedFonts();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(reader.FindEmbFont(7, nullptr, 0, nullptr));
    reader.Close();
    EXPECT_EQ(TempFiles(), before + 2);  // still installed: the list's owner has them
    EXPECT_EQ(RemoveEmbeddedFontFiles(list), 1);
    EXPECT_EQ(TempFiles(), before);

    // The font-alias names, in pairs, closed by an empty name.
    ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE));
    char* names = reader.GetEmbFaceNames();
    ASSERT_NE(names, nullptr);
    std::vector<std::string> got;
    for (const char* p = names; *p; p += std::strlen(p) + 1) got.emplace_back(p);
    EXPECT_EQ(got, (std::vector<std::string>{"Helv", "Arial", "Tms Rmn", "Times New Roman"}));
    HGLOBAL h = GlobalHandle(names);
    GlobalUnlock(h);
    GlobalFree(h);
}

}  // namespace
}  // namespace vt::test
