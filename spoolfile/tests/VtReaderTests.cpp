// Opening, trailers, tables of contents and the play loop of CVtFile.
#include <win/codepage.h>
#include <win/printdc.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "PackedEntry.h"
#include "Recorder.h"
#include "SpoolTestUtil.h"

namespace vt::test {
namespace {

using Calls = std::vector<std::string>;

const Calls kSampleDocument = {
    "StartDoc",     "Brush", "Font", "StartPage 0", "ClipReset", "State 0088", "PathEx 35 1x4", "TextState Arial",
    "TextOutW Hello @120,500", "ClipRects 40 last 390,395", "PatBlt f0", "EndPage", "StartPage 1", "ClipReset",
    "ClipReset", "Dib 4x2 81", "Rectangle 10,10,60,40", "TextOutW World @120,700", "EndPage", "EndDoc",
};

class ReaderTest : public SpoolTest {
protected:
    Recorder reader;
    std::string OpenBytes(const Bytes& bytes, BOOL readWrite = FALSE) {
        std::string path = Put("job.vane", bytes);
        opened = reader.Open(path.c_str(), readWrite, FALSE);
        return path;
    }
    BOOL opened = FALSE;
};

struct Fixture {
    DWORD version;
    bool unicode;
    int codec;
};

class SampleJobTest : public ReaderTest, public ::testing::WithParamInterface<Fixture> {};

// Every format version, stored and compressed, plays the same handler calls and counts
// the same records.
TEST_P(SampleJobTest, PlaysExactHandlerCalls) {
    const Fixture f = GetParam();
    OpenBytes(SampleJob(f.version, f.unicode, f.codec));
    ASSERT_TRUE(opened) << reader.GetLastErrorText();
    EXPECT_EQ(reader.GetFormatVersion(), f.version);
    EXPECT_EQ(reader.IsUnicode(), f.unicode);
    EXPECT_EQ(reader.GetDriverVersion(), 512);
    EXPECT_EQ(reader.Take(), Calls{"Alias Helv=Arial"});
    EXPECT_STREQ(reader.GetJobName(), "Test document");
    char module[64];
    EXPECT_EQ(reader.GetModuleName(module, sizeof module), 7);
    EXPECT_STREQ(module, "TESTAPP");

    ASSERT_TRUE(reader.Play(VT_PLAY_DOCUMENT)) << reader.GetLastErrorText();
    EXPECT_EQ(reader.Take(), kSampleDocument);
    const VtOpcodeStats& stats = reader.GetStats();
    EXPECT_EQ(stats.opcode[VTOP_TEXTRUN].count, 2u);
    EXPECT_EQ(stats.opcode[VTOP_STARTPAGE].count, 2u);
    EXPECT_EQ(stats.opcode[VTOP_DIB].count, 1u);
    EXPECT_EQ(stats.opcode[VTOP_DIB].bytes, 81u);
    // The 320-byte clip record, as stored: compressed in the packed fixtures.
    if (f.codec) {
        EXPECT_GT(stats.opcode[VTOP_CLIPRECTS].bytes, 0u);
        EXPECT_LT(stats.opcode[VTOP_CLIPRECTS].bytes, 320u);
    } else {
        EXPECT_EQ(stats.opcode[VTOP_CLIPRECTS].bytes, 320u);
    }
    EXPECT_EQ(stats.lengthClass[1].count, f.codec ? 0u : 1u);  // the 320-byte clip record
    EXPECT_EQ(stats.lengthClass[2].count, 0u);

    // Page sizes and orientation come from the table of contents.
    ASSERT_EQ(reader.GetNumPages(TRUE), 2u);
    EXPECT_EQ(reader.GetOrientation(1), 2);
    RECT paper;
    reader.GetPaperRect(1, &paper);
    EXPECT_EQ(paper.right, 7016);
    EXPECT_EQ(paper.bottom, 4960);
    EXPECT_EQ(reader.GetResolution(), 600);
}

INSTANTIATE_TEST_SUITE_P(Versions, SampleJobTest,
                         ::testing::Values(Fixture{7, false, 0}, Fixture{8, true, 0}, Fixture{8, true, 2},
                                           Fixture{9, false, 2}, Fixture{10, true, 0}, Fixture{10, true, 2},
                                           Fixture{12, true, 0}, Fixture{12, true, 2}, Fixture{12, false, 1},
                                           Fixture{12, true, 3}),
                         [](const auto& info) {
                             return "v" + std::to_string(info.param.version) + (info.param.unicode ? "w" : "a") +
                                    "c" + std::to_string(info.param.codec);
                         });

TEST_F(ReaderTest, PagesPlayOnTheirOwnAndThePrologueOnce) {
    VtBuilder b;
    b.StartDoc();
    b.StartPage();
    b.EndPage();
    b.BlankPage();
    b.StartPage(9, 2, 7016, 4960);
    b.Record(VTOP_CLIPRESET);
    b.EndPage();
    b.EndDoc();
    OpenBytes(b.Finish());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(reader.Play(VT_PLAY_PROLOGUE));
    EXPECT_TRUE(reader.Play(VT_PLAY_PROLOGUE));
    EXPECT_EQ(reader.Take(), Calls{"StartDoc"});
    EXPECT_TRUE(reader.Play(VT_PLAY_PAGE, 2));
    EXPECT_EQ(reader.Take(), (Calls{"StartPage 2", "ClipReset", "ClipReset", "EndPage"}));
    EXPECT_TRUE(reader.Play(VT_PLAY_PAGE, 1));  // blank
    EXPECT_TRUE(reader.Take().empty());
    EXPECT_TRUE(reader.IsBlankPage(1));
    // A current table keeps a blank page's paper as written; only the old layouts, which
    // have none for it, take the neighbour's.
    EXPECT_EQ(reader.GetToc()->pages[1].paperWidth, 0);
    EXPECT_FALSE(reader.Play(VT_PLAY_PAGE, 3));
    EXPECT_EQ(reader.GetLastErrorCode(), 3);
    EXPECT_NE(reader.GetLastErrorText().find("illegal page number"), std::string::npos);
}

TEST_F(ReaderTest, PageQueriesAnswerOutOfRangeAndWithoutTable) {
    VtBuilder b(8, false);
    b.StartDoc();
    for (int i = 0; i < 3; ++i) {
        b.StartPage();
        b.EndPage();
    }
    b.toc.pages[1].flags = VT_PAGE_DELETED;
    b.EndDoc();
    OpenBytes(b.Finish());
    ASSERT_TRUE(opened);
    EXPECT_EQ(reader.GetTocSize(), 136u);
    EXPECT_EQ(reader.GetNumPages(FALSE), 2u);
    EXPECT_EQ(reader.GetNumPages(TRUE), 3u);
    EXPECT_TRUE(reader.IsDeletedPage(1));
    EXPECT_FALSE(reader.IsFileDeleted());
    EXPECT_EQ(reader.GetOrientation(10), 1);
    short paper = 0;
    int size[2] = {7, 7};
    reader.GetPaperSize(10, &paper, size);
    EXPECT_EQ(paper, 1);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    reader.GetPaperSize(0, &paper, nullptr);
    EXPECT_EQ(paper, 9);

    // A version-8 file whose last u32 is 0 has an empty trailer.
    VtBuilder e(8, false);
    e.StartDoc();
    e.EndDoc();
    Bytes bytes = e.Finish();
    bytes.resize(bytes.size() - 4);
    bytes.insert(bytes.end(), 4, 0);
    Bytes chainless = Bytes(bytes.begin(), bytes.begin() + e.Offset());  // cut before the trailer
    OpenBytes(bytes);
    ASSERT_TRUE(opened) << reader.GetLastErrorText();
    EXPECT_EQ(reader.GetToc(), nullptr);
    EXPECT_EQ(reader.GetNumPages(TRUE), 0u);
    EXPECT_TRUE(reader.IsBlankPage(0));
    RECT r{1, 1, 1, 1};
    reader.GetPageRect(0, &r);
    EXPECT_EQ(r.right, 0);
    EXPECT_FALSE(reader.Play(VT_PLAY_PROLOGUE));  // no table: OnStartDoc fails
}

struct OldToc {
    DWORD version;
    int format;
};

class OldTocTest : public ReaderTest, public ::testing::WithParamInterface<OldToc> {};

// Older layouts are converted: the resolution comes from STARTDOC, each page's paper from
// its STARTPAGE record, flags only from format 4.
TEST_P(OldTocTest, ConvertsToTheCurrentTable) {
    VtBuilder b(GetParam().version, false);
    b.tocFormat = GetParam().format;
    b.toc.resolution = 300;
    b.StartDoc();
    b.StartPage(5, 1, 2550, 4200);
    b.EndPage();
    b.BlankPage();
    b.StartPage(256, 2, 5000, 3000);
    b.EndPage();
    b.toc.pages[2].flags = VT_PAGE_DELETED;
    b.EndDoc();
    OpenBytes(b.Finish());
    ASSERT_TRUE(opened) << reader.GetLastErrorText();
    const VtToc* toc = reader.GetToc();
    ASSERT_NE(toc, nullptr);
    EXPECT_EQ(toc->format, 5);
    EXPECT_EQ(toc->resolution, 300);
    ASSERT_EQ(toc->pages.size(), 3u);
    EXPECT_EQ(toc->pages[0].paper, 5);
    EXPECT_EQ(toc->pages[0].paperHeight, 4200);
    EXPECT_EQ(toc->pages[2].paper, 256);
    EXPECT_EQ(toc->pages[2].orientation, 2);
    EXPECT_EQ(toc->pages[2].printable.right, 4900);
    EXPECT_EQ(toc->pages[1].paperWidth, 2550);  // blank: the page before it
    EXPECT_EQ(reader.IsDeletedPage(2), GetParam().format == 4);
    EXPECT_TRUE(reader.Play(VT_PLAY_PAGE, 2));
}

// A format-3 table laid out field by field: u16 3, flags, the six counts, both document
// rectangles, 8 bytes the reader does not use, the STARTDOC offset and the page count,
// then 20-byte entries (offset, content rectangle, 8 unused bytes).
TEST_F(ReaderTest, Format3TableLaidOutByHand) {
    VtBuilder b(8, false);
    const DWORD startDoc = b.Record(VTOP_STARTDOC, Payload().U16(300));
    const DWORD page = b.Record(VTOP_STARTPAGE, Payload().I16(8).U8(2).Rect(0, 0, 4000, 3000).Rect(50, 60, 3950, 2940));
    b.Record(VTOP_ENDPAGE);
    b.EndDoc();
    Payload toc;
    toc.U16(3).U32(VT_TOC_OFFSET_IDS).U32(4096).U32(0).U32(0).U32(0).U32(64).U32(8);
    toc.Rect(1, 2, 3, 4).Rect(5, 6, 7, 8).U32(0xEEEEEEEE).U32(0xEEEEEEEE).U32(startDoc).U32(2);
    toc.U32(page).Rect(10, 20, 30, 40).Zeros(8);
    toc.U32(0).Rect(0, 0, 0, 0).Zeros(8);
    b.Raw(Payload().U32(0));
    const DWORD tocAt = b.Record(VTOP_TOC, toc);
    b.Raw(Payload().U32(tocAt));
    const DWORD end = b.Offset();
    Bytes bytes = b.Finish();
    bytes.resize(end);  // without the builder's own trailer
    OpenBytes(bytes);
    ASSERT_TRUE(opened) << reader.GetLastErrorText();
    const VtToc* t = reader.GetToc();
    EXPECT_EQ(t->flags, VT_TOC_OFFSET_IDS);
    EXPECT_EQ(t->maxRecord, 4096u);
    EXPECT_EQ(t->maxRects, 8u);
    EXPECT_EQ(t->landscape.right, 7);
    EXPECT_EQ(t->resolution, 300);
    ASSERT_EQ(t->pages.size(), 2u);
    EXPECT_EQ(t->pages[0].offset, page);
    EXPECT_EQ(t->pages[0].content.bottom, 40);
    EXPECT_EQ(t->pages[0].paper, 8);
    EXPECT_EQ(t->pages[0].orientation, 2);
    EXPECT_EQ(t->pages[0].paperWidth, 4000);
    EXPECT_EQ(t->pages[0].printable.left, 50);
    EXPECT_EQ(t->pages[1].paperWidth, 4000);  // blank: the paper of the page before it
}

INSTANTIATE_TEST_SUITE_P(Layouts, OldTocTest,
                         ::testing::Values(OldToc{3, 0}, OldToc{6, 2}, OldToc{7, 3}, OldToc{8, 4}, OldToc{9, 4}),
                         [](const auto& info) {
                             return "v" + std::to_string(info.param.version) + "f" + std::to_string(info.param.format);
                         });

TEST_F(ReaderTest, EmptyFileOpensAndPlaysNothing) {
    OpenBytes({});
    EXPECT_TRUE(opened);
    EXPECT_TRUE(reader.Play(VT_PLAY_DOCUMENT));
    EXPECT_TRUE(reader.Take().empty());
    reader.Close();
    // A closed reader does not pretend a play succeeded.
    EXPECT_FALSE(reader.Play(VT_PLAY_DOCUMENT));
}

TEST_F(ReaderTest, TrailerNamesAndDataAreBounded) {
    VtBuilder b(12, true);
    b.StartDoc();
    b.EndDoc();
    b.docName = std::string(400, 'D');
    b.printToFile = std::string(300, 'P');
    b.extraTrailer.emplace_back(VTOP_AUXNAME, b.P().Str(std::string(100, 'A')));
    b.extraTrailer.emplace_back(VTOP_APPDATA, Payload().U32(7).U8(1).U8(2).U8(3));
    b.extraTrailer.emplace_back(VTOP_APPDATA, Payload().U8(1).U8(2));     // too short: passed over
    b.extraTrailer.emplace_back(VTOP_APPDATA_OLD, Payload().Zeros(20));  // likewise
    Payload table;
    table.U16(5);
    for (char c : std::string("a string of thirty characters.")) table.U16(static_cast<unsigned char>(c));
    table.U16(0).U16(6);
    for (char c : std::string("short")) table.U16(static_cast<unsigned char>(c));
    table.U16(0);
    b.extraTrailer.emplace_back(VTOP_STRINGTABLE, table);
    OpenBytes(b.Finish());
    ASSERT_TRUE(opened) << reader.GetLastErrorText();
    EXPECT_EQ(std::strlen(reader.GetJobName()), 255u);
    EXPECT_EQ(std::strlen(reader.GetPrintToFile()), 259u);
    EXPECT_EQ(std::strlen(reader.GetAuxName()), 63u);
    EXPECT_EQ(reader.GetAppData(), (Bytes{7, 0, 0, 0, 1, 2, 3}));
    EXPECT_STREQ(reader.GetString(5), "a string of thirty char");
    EXPECT_STREQ(reader.GetString(6), "short");
}

TEST_F(ReaderTest, UnicodeStringTableCutKeepsDoubleByteCharactersWhole) {
    orv::SetAnsiCodePage(932);
    VtBuilder b(12, true);
    b.StartDoc();
    b.EndDoc();
    Payload table;
    table.U16(1);
    for (int i = 0; i < 11; ++i) table.U16('a');
    for (int i = 0; i < 5; ++i) table.U16(0x3042);  // HIRAGANA A, two bytes in code page 932
    table.U16(0);
    b.extraTrailer.emplace_back(VTOP_STRINGTABLE, table);
    OpenBytes(b.Finish());
    orv::SetAnsiCodePage(0);
    ASSERT_TRUE(opened) << reader.GetLastErrorText();
    // 11 + 2 x 5 = 21 bytes fit; with a sixth character 23 would be cut to 21, never 22.
    EXPECT_EQ(std::strlen(reader.GetString(1)), 21u);
}

// A read-write file whose pages are all deleted while its flag is clear gets its trailer
// rewritten once the trailer has been read: every record of it is kept, the drawing
// records are untouched, and the file still opens.
TEST_F(ReaderTest, DeletedStateIsRewrittenAfterTheTrailerWasRead) {
    for (DWORD version : {8u, 12u}) {
        SCOPED_TRACE(version);
        VtBuilder b(version, true);
        b.StartDoc();
        b.StartPage();
        b.EndPage();
        b.toc.pages[0].flags = VT_PAGE_DELETED;
        b.EndDoc();
        DWORD trailerAt = b.Offset();
        b.aliases.emplace_back("Helv", "Arial");
        Payload table;
        table.U16(3).U16('x').U16(0);
        b.extraTrailer.emplace_back(VTOP_STRINGTABLE, table);
        Bytes before = b.Finish();
        OpenBytes(before, TRUE);
        ASSERT_TRUE(opened) << reader.GetLastErrorText();
        EXPECT_TRUE(reader.IsFileDeleted());
        EXPECT_FALSE(reader.IsTrailerStale());
        EXPECT_STREQ(reader.GetJobName(), "Test document");
        reader.Close();

        Bytes after = Get("job.vane");
        EXPECT_EQ(Bytes(after.begin(), after.begin() + trailerAt + (version == 8 ? 4 : 0)),
                  Bytes(before.begin(), before.begin() + trailerAt + (version == 8 ? 4 : 0)));
        reader.Take();
        ASSERT_TRUE(reader.Open(Put("copy.vane", after).c_str(), FALSE, FALSE)) << reader.GetLastErrorText();
        EXPECT_TRUE(reader.GetToc()->flags & VT_TOC_ALL_DELETED);
        EXPECT_STREQ(reader.GetJobName(), "Test document");
        EXPECT_STREQ(reader.GetString(3), "x");
        EXPECT_EQ(reader.Take(), Calls{"Alias Helv=Arial"});
        if (version == 12) {
            const BYTE* end = after.data() + after.size() - 4;
            EXPECT_EQ(DWORD(end[0] | end[1] << 8 | end[2] << 16), trailerAt);  // TRAILEREND names the new table
        }
    }
}

TEST_F(ReaderTest, ObjectsLoadOnDemandAndMustBeWhatTheyClaim) {
    VtBuilder b(12, false);
    b.toc.flags = VT_TOC_OFFSET_IDS;
    b.StartDoc();
    DWORD fontAt = b.Font(0, "Courier");  // id 0: never a brush
    b.StartPage();
    // The state (8 bytes) and a padded clip reset (2 + 193) stand before the brush.
    DWORD brushId = VT_ID_IS_OFFSET | (b.Offset() + 8 + 2 + 193);
    b.StateDelta(VT_STATE_BRUSH, Payload().U32(brushId));
    b.Record(VTOP_CLIPRESET, Payload().Zeros(193));
    ASSERT_EQ(b.Offset(), brushId & VT_ID_OFFSET_MASK);
    b.Brush(brushId, 0, 0x123456);
    b.StateDelta(VT_STATE_PENCOLOR, Payload().U32(VT_ID_IS_OFFSET | fontAt));
    b.EndPage();
    b.EndDoc();
    OpenBytes(b.Finish());
    ASSERT_TRUE(opened);
    reader.Play(VT_PLAY_PROLOGUE);
    reader.Take();
    EXPECT_FALSE(reader.Play(VT_PLAY_PAGE, 0));
    // The brush was loaded out of turn before its record was reached; the pen colour
    // names a font record, which is no brush.
    EXPECT_EQ(reader.Take(), (Calls{"StartPage 0", "ClipReset", "State 0008", "Brush", "ClipReset", "Brush",
                                    "State 0080", "Font"}));
    COLORREF rgb = 1;
    EXPECT_TRUE(reader.GetBrushColor(brushId, &rgb));
    EXPECT_EQ(rgb, 0x123456u);
}

TEST_F(ReaderTest, ScannedObjectsAreNotPlayedAgain) {
    VtBuilder b(12, false);  // flags 0: the objects are scanned at open
    b.StartDoc();
    b.Brush(77, 2, 0xFF);
    b.StartPage();
    b.Font(78, "Arial");
    b.EndPage();
    b.EndDoc();
    OpenBytes(b.Finish());
    ASSERT_TRUE(opened);
    EXPECT_EQ(reader.Take(), (Calls{"StartDoc", "Brush", "Font"}));
    EXPECT_TRUE(reader.Play(VT_PLAY_PAGE, 0));
    EXPECT_EQ(reader.Take(), (Calls{"StartPage 0", "ClipReset", "EndPage"}));
    COLORREF rgb;
    EXPECT_FALSE(reader.GetBrushColor(77, &rgb));  // hatched
    EXPECT_FALSE(reader.GetBrushColor(0x80000005, &rgb));
    EXPECT_TRUE(reader.GetBrushColor(0x80000002, &rgb));
    EXPECT_EQ(rgb, 0x808080u);
    EXPECT_TRUE(reader.GetBrushColor(0x40ABCDEF, &rgb));
    EXPECT_EQ(rgb, 0xABCDEFu);
}

TEST_F(ReaderTest, MoreBrushesThanCountedAreKept) {
    VtBuilder b(12, false);
    b.StartDoc();
    for (DWORD i = 1; i <= 50; ++i) b.Brush(i, 0, i);
    b.EndDoc();
    b.toc.brushes = 2;
    OpenBytes(b.Finish());
    ASSERT_TRUE(opened);
    EXPECT_EQ(reader.GetBrushCount(), 50u);
}

int SkipAll(CVtFile*, VtRecord*, DWORD_PTR count) { return ++*reinterpret_cast<int*>(count), VT_RECORD_SKIP; }
int Fail(CVtFile*, VtRecord*, DWORD_PTR) { return VT_RECORD_FAIL; }

TEST_F(ReaderTest, RecordCallbacksDecideWhatIsPlayed) {
    OpenBytes(SampleJob(12, true, 0));
    ASSERT_TRUE(opened);
    reader.Take();
    EXPECT_FALSE(reader.SetCallback(2, reinterpret_cast<void*>(&Fail), 0));
    int count = 0;
    ASSERT_TRUE(reader.SetCallback(0, reinterpret_cast<void*>(&SkipAll), reinterpret_cast<DWORD_PTR>(&count)));
    // Passing over every record runs the page play to the end of the file: a failure, but
    // no error box for it.
    EXPECT_FALSE(reader.Play(VT_PLAY_PAGE, 0));
    EXPECT_GT(count, 10);
    EXPECT_TRUE(reader.Take().empty());
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());
    reader.SetCallback(0, reinterpret_cast<void*>(&Fail), 0);
    EXPECT_FALSE(reader.Play(VT_PLAY_PAGE, 0));
    reader.ClearCallback(0);
    reader.stopAtFirstPath = true;
    EXPECT_TRUE(reader.Play(VT_PLAY_DOCUMENT));
    Calls calls = reader.Take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "PathEx 35 1x4");
    EXPECT_EQ(calls.back(), "EndDoc");
}

struct BadFile {
    const char* name;
    int code;
    const char* text;
    Bytes (*make)();
    bool opens = false;  // the damage shows only when the document is played
};

Bytes Cut(Bytes b, size_t n) { return b.resize(b.size() - n), b; }

Bytes LoopingChain() {
    VtBuilder b(8, false);
    b.StartDoc();
    b.EndDoc();
    Bytes bytes = b.Finish();
    // The u32 before the last trailer record points back at that record itself.
    DWORD last = bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8;
    std::memcpy(bytes.data() + last - 4, bytes.data() + bytes.size() - 4, 4);
    return bytes;
}

Bytes LyingPageCount() {
    VtBuilder b;
    b.StartDoc();
    b.EndDoc();
    Bytes toc;
    AppendToc5(b.toc, toc);
    toc[48] = 0xFF;  // page count 255, no entries
    b.toc = VtToc{};
    DWORD first = b.Offset();
    b.Record(VTOP_TOC, toc);
    b.Record(VTOP_TRAILEREND, Payload().U32(first));
    Bytes out = b.Finish();  // a second, regular trailer follows; the last u32 finds it
    // Point the file's last u32 at the lying table instead.
    std::memcpy(out.data() + out.size() - 4, &first, 4);
    return out;
}

Bytes UnknownTocFormat() {
    VtBuilder b;
    b.StartDoc();
    b.EndDoc();
    Bytes out = b.Finish();
    DWORD first = out[out.size() - 4] | out[out.size() - 3] << 8 | out[out.size() - 2] << 16;
    out[first + 2] = 7;  // the format number, behind the two-byte record header
    return out;
}

Bytes HugeRecord() {
    VtBuilder b;
    b.StartDoc();
    b.LongRecord(VTOP_CLIPRECTS, 0, 0xFFFFFFFFu, 0, {});
    return b.Finish();
}

Bytes OutsideTrailer() {
    Bytes b = SampleJob(12, true, 0);
    b[b.size() - 1] = 0x7F;
    return b;
}

Bytes SignatureOnly() { return Bytes{'V', 'A', 'N', 'X', 1, 6, 0, 0, 0, 0, 0, 0}; }
Bytes NoVersion() { return Bytes{'V', 'A', 'N', 'E', 2, 0}; }
Bytes ShortVersion() { return Bytes{'V', 'A', 'N', 'E', 1, 2, 12, 0}; }

const BadFile kBadFiles[] = {
    {"signature", 6, "the file signature is incorrect", SignatureOnly},
    {"no_version", 6, "missing or incorrect version number", NoVersion},
    {"short_version", 6, "missing or incorrect version number", ShortVersion},
    {"cut_trailer", 3, "trailer offset", [] { return Cut(SampleJob(12, true, 0), 3); }},
    {"cut_chain", 3, "trailer chain", [] { return Cut(SampleJob(8, true, 0), 3); }},
    {"looping_chain", 3, "trailer chain", LoopingChain},
    {"lying_page_count", 6, "page count", LyingPageCount},
    {"toc_format", 6, "unsupported TOC format", UnknownTocFormat},
    {"huge_record", 4, "runs past the end", HugeRecord, true},
    {"outside_trailer", 3, "outside the file", OutsideTrailer},
};

TEST_F(ReaderTest, BadFilesFailWithTheirCodeAndText) {
    for (const BadFile& bad : kBadFiles) {
        SCOPED_TRACE(bad.name);
        OpenBytes(bad.make());
        if (bad.opens) {
            ASSERT_TRUE(opened);
            opened = reader.Play(VT_PLAY_DOCUMENT);
            reader.Close();
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(reader.GetLastErrorCode(), bad.code);
        EXPECT_NE(reader.GetLastErrorText().find(bad.text), std::string::npos) << reader.GetLastErrorText();
        EXPECT_TRUE(reader.LastErrorRefusedTheFile()) << "the file's bytes are at fault, not the machine";
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_TRUE(std::ifstream(Native("job.vane")).good());  // a failed open keeps the file
        auto boxes = orv::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("VtFile error"), std::string::npos) << boxes[0].text;
        // The cause comes first, in the words of the one-line message the tools print; a
        // damaged file is no internal error.
        EXPECT_FALSE(reader.GetLastErrorMessage().empty());
        EXPECT_EQ(boxes[0].text.rfind(reader.GetLastErrorMessage(), 0), 0u) << boxes[0].text;
        EXPECT_EQ(boxes[0].text.find("internal error"), std::string::npos) << boxes[0].text;
        // The file by the name its user knows: its Linux path, not a drive letter's.
        EXPECT_EQ(reader.GetLastErrorMessage().rfind(Native("job.vane"), 0), 0u) << reader.GetLastErrorMessage();
    }
}

// Compressed payloads must unpack to exactly their announced length, within the table's
// largest record, or the play fails.
TEST_F(ReaderTest, CompressedRecordsMustUnpackToTheirLength) {
    struct Case {
        const char* name;
        DWORD version;
        DWORD unpacked;  // as announced
        DWORD maxRecord;
    };
    Bytes rects = Payload().Zeros(800);
    Bytes packed = VtBuilder::Compress(rects, 2);
    for (const Case& c : {Case{"short_length", 12, 700, 800}, Case{"long_length", 12, 900, 900},
                          Case{"above_largest", 12, 800, 100}, Case{"v8_above_largest", 8, 0, 100}}) {
        SCOPED_TRACE(c.name);
        VtBuilder b(c.version, true);
        b.StartDoc();
        b.StartPage();
        b.LongRecord(VTOP_CLIPRECTS, 2, DWORD(packed.size()), c.unpacked, packed);
        b.EndPage();
        b.EndDoc();
        b.toc.maxRecord = c.maxRecord;
        OpenBytes(b.Finish());
        ASSERT_TRUE(opened);
        EXPECT_FALSE(reader.Play(VT_PLAY_DOCUMENT));
        EXPECT_EQ(reader.GetLastErrorCode(), 6) << reader.GetLastErrorText();
    }
    // A damaged stream is an error too, never a partly filled record.
    VtBuilder b(12, true);
    b.StartDoc();
    b.StartPage();
    Bytes broken = packed;
    broken.resize(broken.size() / 2);
    b.LongRecord(VTOP_CLIPRECTS, 2, DWORD(broken.size()), 800, broken);
    b.EndPage();
    b.EndDoc();
    b.toc.maxRecord = 800;
    OpenBytes(b.Finish());
    ASSERT_TRUE(opened);
    EXPECT_FALSE(reader.Play(VT_PLAY_DOCUMENT));
    EXPECT_EQ(reader.GetLastErrorCode(), 4);
}

// A reader that keeps what it inflated plays a page again without inflating any packed
// record anew, within its bound (the record used longest ago goes first, one larger than
// the bound is never kept); an edit of the file lets go of all it kept.
TEST_F(ReaderTest, APagePlayedAgainInflatesOnlyWhatItsBoundDidNotKeep) {
    CountingDeflate& codec = CountingDeflate::Registered();
    const Bytes wide = Payload().Zeros(800), narrow = Payload().Zeros(392).I16(1).I16(2).I16(40).I16(30);
    VtBuilder b(12, true);
    b.StartDoc();
    b.StartPage();
    for (const Bytes* rects : {&wide, &narrow}) {
        const Bytes packed = VtBuilder::Compress(*rects, CODEC_DEFLATE);
        b.LongRecord(VTOP_CLIPRECTS, codec.id, DWORD(packed.size()), DWORD(rects->size()), packed);
    }
    b.EndPage();
    b.EndDoc();
    b.toc.maxRecord = 800;
    struct Case {
        const char* name;
        size_t limit;
        int again;  // inflates of the second play
        size_t kept;
    };
    for (const Case& c : {Case{"nothing kept by default", 0, 2, 0}, Case{"both kept", 4096, 0, 1200},
                          Case{"the larger beyond the bound", 500, 1, 400}}) {
        SCOPED_TRACE(c.name);
        OpenBytes(b.Finish(), TRUE);
        ASSERT_TRUE(opened);
        reader.SetPackedCacheLimit(c.limit);
        codec.calls = 0;
        ASSERT_TRUE(reader.Play(VT_PLAY_PAGE, 0)) << reader.GetLastErrorText();
        const Calls first = reader.Take();
        EXPECT_EQ(codec.calls, 2);
        EXPECT_EQ(reader.GetPackedCache().GetBytes(), c.kept);
        codec.calls = 0;
        ASSERT_TRUE(reader.Play(VT_PLAY_PAGE, 0));
        EXPECT_EQ(codec.calls, c.again);
        EXPECT_EQ(reader.Take(), first);
        if (c.limit) {
            ASSERT_TRUE(reader.DeletePage(0));  // written into the trailer at once
            EXPECT_EQ(reader.GetPackedCache().GetCount(), 0u);
            codec.calls = 0;
            ASSERT_TRUE(reader.Play(VT_PLAY_PAGE, 0));
            EXPECT_EQ(codec.calls, 2);
            EXPECT_EQ(reader.Take(), first);
        }
        reader.Close();
    }
}

TEST_F(ReaderTest, RecordFormsAndTheirLengthClasses) {
    VtBuilder b(10, true);
    b.StartDoc();
    b.StartPage();
    b.Record(VTOP_CLIPRECTS, Payload().Zeros(96), VtBuilder::kWord);   // u16 form, short: class 1
    b.Record(VTOP_CLIPRECTS, Payload().Zeros(200), VtBuilder::kLong);  // long form, class 0
    b.Record(4, Payload().Zeros(70000));                                // unused opcode, class 2
    b.Record(VTOP_FIRST_FREE, Payload().Zeros(3));                      // no record's opcode
    b.EndPage();
    b.EndDoc();
    OpenBytes(b.Finish());
    ASSERT_TRUE(opened);
    reader.Play(VT_PLAY_PROLOGUE);
    reader.Take();
    ASSERT_TRUE(reader.Play(VT_PLAY_PAGE, 0));
    const VtOpcodeStats& s = reader.GetStats();
    EXPECT_EQ(s.lengthClass[0].count, 4u);  // page start, the 200-byte long form, the free opcode, page end
    EXPECT_EQ(s.lengthClass[1].count, 1u);
    EXPECT_EQ(s.lengthClass[2].count, 1u);
    EXPECT_EQ(s.opcode[4].bytes, 70000u);
    EXPECT_EQ(reader.Take(), (Calls{"StartPage 0", "ClipReset", "ClipRects 12 last 0,0", "ClipRects 25 last 0,0",
                                    "EndPage"}));
}

}  // namespace
}  // namespace vt::test

namespace vt::test {
namespace {

// A container: version, entries stored (codec 0) or compressed with the codec given.
Bytes Container(DWORD version, const std::vector<std::pair<Bytes, int>>& entries) {
    Payload head;
    head.U8('V').U8('A').U8('N').U8('C').U32(version).U32(DWORD(entries.size()));
    DWORD at = 12 + DWORD(entries.size()) * (version == 1 ? 8 : 16);
    Bytes data;
    for (auto& [bytes, codec] : entries) {
        Bytes stored = codec ? VtBuilder::Compress(bytes, codec) : bytes;
        head.U32(at + DWORD(data.size()));
        if (version == 1) {
            head.U32(DWORD(stored.size()));
        } else {
            head.U32(DWORD(codec)).U32(DWORD(stored.size())).U32(DWORD(bytes.size()));
        }
        data.insert(data.end(), stored.begin(), stored.end());
    }
    head.Raw(data);
    return head;
}

class ContainerTest : public SpoolTest {
protected:
    Recorder reader;
};

TEST_F(ContainerTest, FirstEntryOpensFromATemporaryFile) {
    for (DWORD version : {1u, 2u}) {
        SCOPED_TRACE(version);
        std::string path = Put("jobs.vanc", Container(version, {{SampleJob(12, true, 0), version == 2 ? 1 : 0},
                                                                {SampleJob(8, false, 0), 0}}));
        ASSERT_TRUE(reader.Open(path.c_str(), FALSE, TRUE)) << reader.GetLastErrorText();
        std::string entry = reader.GetFileName();
        EXPECT_NE(entry, path);
        EXPECT_EQ(reader.GetFormatVersion(), 12u);
        EXPECT_TRUE(reader.Play(VT_PLAY_DOCUMENT));
        reader.Close();
        std::string native;
        ASSERT_TRUE(orv::ToNativePath(entry, native));
        EXPECT_FALSE(std::ifstream(native).good());   // the extracted entry is deleted
        EXPECT_TRUE(std::ifstream(Native("jobs.vanc")).good());  // the container is kept
    }
}

TEST_F(ContainerTest, EntriesOpenThroughTheContainerReader) {
    std::string path = Put("jobs.vanc", Container(2, {{SampleJob(12, true, 0), 0}, {SampleJob(9, false, 2), 2}}));
    unsigned count = 0;
    ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE, &count));
    EXPECT_EQ(count, 2u);
    CVtContainerReader container;
    ASSERT_TRUE(container.Attach(&reader));
    ASSERT_TRUE(container.OpenEntry(1, FALSE, TRUE));
    EXPECT_EQ(reader.GetFormatVersion(), 9u);
    EXPECT_FALSE(container.OpenEntry(2, FALSE, TRUE));
}

TEST_F(ContainerTest, AnEntryThatFailsToOpenLeavesNoExtractedCopy) {
    Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'o', 'b'};
    std::string path = Put("mixed.vanc", Container(2, {{SampleJob(12, true, 0), 0}, {junk, 0}}));
    unsigned count = 0;
    ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE, &count));
    CVtContainerReader container;
    ASSERT_TRUE(container.Attach(&reader));
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    auto tempFiles = [&] {
        std::string native;
        orv::ToNativePath(std::string(temp), native);
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(native)) n += e.is_regular_file();
        return n;
    };
    size_t before = tempFiles();
    EXPECT_FALSE(container.OpenEntry(1, FALSE, FALSE));
    EXPECT_EQ(tempFiles(), before);
}

TEST_F(ContainerTest, LocationsOfBothVersionsReadAsTheTableLaysThemOut) {
    // Version 1: DataLoc (offset, length); version 2: DataLoc2 (offset, codec, length,
    // unpacked length). The last entry of each runs one byte past the container's end.
    Payload v1;
    v1.U8('V').U8('A').U8('N').U8('C').U32(1).U32(2).U32(28).U32(4).U32(29).U32(4).U32(0);
    Payload v2;
    v2.U8('V').U8('A').U8('N').U8('C').U32(2).U32(2).U32(44).U32(3).U32(4).U32(90).U32(47).U32(0).U32(2).U32(2);
    v2.U32(0);
    struct Case {
        const char* name;
        Bytes bytes;
        DataLoc2 first;
    } cases[] = {{"v1.vanc", v1, {28, 0, 4, 4}}, {"v2.vanc", v2, {44, 3, 4, 90}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.name, c.bytes);
        HANDLE h = Open(c.name, GENERIC_READ);
        DataLoc2 location{9, 9, 9, 9};
        ASSERT_TRUE(ReadPackedLocation(h, 0, location));
        EXPECT_EQ(std::vector<DWORD>({location.offset, location.codec, location.length, location.unpackedLength}),
                  std::vector<DWORD>({c.first.offset, c.first.codec, c.first.length, c.first.unpackedLength}));
        EXPECT_FALSE(ReadPackedLocation(h, 1, location)) << "past the end";
        EXPECT_FALSE(ReadPackedLocation(h, 2, location)) << "beyond the count";
        CloseHandle(h);
    }
}

TEST_F(ContainerTest, BadContainersFail) {
    std::string path = Put("v3.vanc", Container(3, {{SampleJob(12, true, 0), 0}}));
    EXPECT_FALSE(reader.Open(path.c_str(), FALSE, FALSE));
    HANDLE h = Open("v3.vanc", GENERIC_READ);
    char out[MAX_PATH] = "x";
    EXPECT_EQ(GetPackedEntryCount(h), 0u);
    EXPECT_EQ(ExtractPackedEntry(h, 0, out, nullptr), 0);
    EXPECT_STREQ(out, "");
    CloseHandle(h);
    // An unknown codec fails the extraction; a container inside a container is refused.
    path = Put("bad.vanc", Container(2, {{SampleJob(12, true, 0), 0}}));
    Bytes bytes = Get("bad.vanc");
    bytes[16] = 9;  // codec of entry 0
    path = Put("bad.vanc", bytes);
    EXPECT_FALSE(reader.Open(path.c_str(), FALSE, FALSE));
    EXPECT_EQ(reader.GetLastErrorCode(), 6);
    path = Put("nested.vanc", Container(1, {{Container(1, {{SampleJob(12, true, 0), 0}}), 0}}));
    EXPECT_FALSE(reader.Open(path.c_str(), FALSE, FALSE));
}

}  // namespace
}  // namespace vt::test
