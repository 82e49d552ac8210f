// The XOR reduction: triples of bitmaps, paths and pattern fills laid out record by record,
// and what the play hands on for them.
#include <win/printdc.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <set>

#include "Programs.h"
#include "SpoolTestUtil.h"
#include "VtFile.h"

namespace vt::test {
namespace {

using Calls = std::vector<std::string>;

class XorRecorder : public CVtFile {
public:
    Calls calls;
    int maskedAnswer = 0;
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[128];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        calls.emplace_back(text);
    }
    BOOL SaveClip() override { return Log("SaveClip"), TRUE; }
    BOOL RestoreClip() override { return Log("RestoreClip"), TRUE; }
    BOOL OnClipReset() override { return Log("ClipReset"), TRUE; }
    BOOL OnClipRects(const SRECT* r, DWORD n) override { return Log("ClipRects %u %d", n, n ? r[0].right : 0), TRUE; }
    BOOL OnClipPathEx(const VtPathEx* p) override { return Log("ClipPathEx %zu", p->subpaths.size()), TRUE; }
    BOOL OnState(const VtState* s) override {
        Log("State %04x mix2 %u", s->flags, (s->flags & VT_STATE_MIX2) ? s->mix2 : 0);
        return CVtFile::OnState(s);
    }
    BOOL OnPathEx(BYTE op, const VtPathEx*) override { return Log("PathEx %u mix2 %u", op, GetState().mix2), TRUE; }
    BOOL OnPatBlt(const VtPatBlt* p) override { return Log("PatBlt %02x", p->rop), TRUE; }
    BOOL OnDib(const VtDibHead* h, const BYTE* payload, DWORD) override {
        Log("Dib %02x %dx%d table %06x", h->rop, h->header.width, h->header.height,
            payload[57] | payload[58] << 8 | payload[59] << 16);
        return TRUE;
    }
    int DrawMaskedBitmap(const VtRecord* mask, DWORD offset) override {
        Log("Masked %02x at %u", mask->payload[0], offset);
        return maskedAnswer;
    }
    BOOL OnEndPage() override { return Log("EndPage"), CVtFile::OnEndPage(); }
};

// A 2 x 2 bitmap of 1 bit: ROP, source and destination, header, black and white, rows.
Bytes Dib1(BYTE rop, BYTE row = 0x40) {
    Payload p;
    p.U8(rop).Rect(0, 0, 2, 2).Rect(10, 10, 50, 50);
    p.U32(40).U32(2).U32(2).U16(1).U16(1).U32(0).U32(8).U32(0).U32(0).U32(2).U32(0);
    p.U32(0x000000).U32(0xFFFFFF).U8(row).Zeros(3).U8(row).Zeros(3);
    return p;
}

Bytes Square(int size) {
    return Payload().U8(0).U8(1).U8(0x0B).U8(4).Point(0, 0).Point(size, 0).Point(size, size).Point(0, size);
}

// An XOR fill, a mask fill and the XOR fill again.
void PathTriple(VtBuilder& b) {
    b.StateDelta(VT_STATE_MIX2, {7});
    b.Record(VTOP_FILLPATHEX, Square(40));
    b.StateDelta(VT_STATE_MIX2, {9});
    b.Record(VTOP_FILLPATHEX, Square(20));
    b.StateDelta(VT_STATE_MIX2, {7});
    b.Record(VTOP_FILLPATHEX, Square(40));
}

class XorTest : public SpoolTest {
protected:
    XorRecorder reader;
    Calls PlayPage(const std::function<void(VtBuilder&)>& draw) {
        VtBuilder b;
        b.StartDoc();
        b.StartPage();
        draw(b);
        b.EndPage();
        b.EndDoc();
        std::string path = Put("xor.vane", b.Finish());
        EXPECT_TRUE(reader.Open(path.c_str(), FALSE, FALSE)) << reader.GetLastErrorText();
        reader.calls.clear();
        EXPECT_TRUE(reader.Play(VT_PLAY_PAGE, 0)) << reader.GetLastErrorText();
        reader.Close();
        Calls calls = std::move(reader.calls);
        calls.erase(calls.begin());  // the page's own clip reset
        return calls;
    }
};

TEST_F(XorTest, BitmapTripleBecomesOneMaskedDraw) {
    DWORD third = 0;
    auto triple = [&](VtBuilder& b) {
        b.Record(VTOP_DIB, Dib1(0x66));
        b.Record(VTOP_DIB, Dib1(0x88, 0x80));
        third = b.Record(VTOP_DIB, Dib1(0x66));
    };
    // Drawn masked: the rest of the triple is passed over, the second XOR bitmap included.
    reader.maskedAnswer = 1;
    Calls masked = PlayPage(triple);
    EXPECT_EQ(masked, (Calls{"Masked 88 at " + std::to_string(third), "EndPage"}));
    // Not drawn masked: the second run is drawn OR inside the (empty) mask clip.
    reader.maskedAnswer = 0;
    EXPECT_EQ(PlayPage(triple), (Calls{"Masked 88 at " + std::to_string(third), "SaveClip", "ClipReset", "SaveClip",
                                       "Dib ee 2x2 table 000000", "RestoreClip", "RestoreClip", "ClipReset", "EndPage"}));
}

TEST_F(XorTest, PathTripleDrawsTheSecondRunInsideItsMask) {
    Calls calls = PlayPage(PathTriple);
    EXPECT_EQ(calls, (Calls{"State 0004 mix2 7", "State 0000 mix2 0", "SaveClip", "ClipPathEx 1", "SaveClip",
                            "State 0004 mix2 7", "State 0004 mix2 13", "PathEx 35 mix2 13", "RestoreClip",
                            "RestoreClip", "State 0004 mix2 7", "ClipReset", "EndPage"}));
}

TEST_F(XorTest, PatternTriplesClipOrTakeTheirColourIntoTheMask) {
    const DWORD brush = VT_COLOR_RGB | 0x0000FF;
    // The mask as fills: its rectangles clip the second run, drawn as a plain pattern copy.
    Calls fills = PlayPage([&](VtBuilder& b) {
        b.StateDelta(VT_STATE_BRUSH, Payload().U32(brush));
        b.Record(VTOP_PATBLT, Payload().U8(0x5A).Rect(0, 0, 30, 30));
        b.Record(VTOP_PATBLT, Payload().U8(0x0A).Rect(5, 5, 25, 25));
        b.Record(VTOP_PATBLT, Payload().U8(0x5A).Rect(0, 0, 30, 30));
    });
    EXPECT_EQ(fills, (Calls{"State 0008 mix2 0", "SaveClip", "ClipRects 1 25", "SaveClip", "PatBlt f0", "RestoreClip",
                            "RestoreClip", "ClipReset", "EndPage"}));
    // The mask as a 1-bit AND bitmap: its dark entry takes the brush's colour, and the
    // second XOR fill is not drawn again.
    Calls bitmap = PlayPage([&](VtBuilder& b) {
        b.StateDelta(VT_STATE_BRUSH, Payload().U32(brush));
        b.Record(VTOP_PATBLT, Payload().U8(0x5A).Rect(0, 0, 30, 30));
        b.Record(VTOP_DIB, Dib1(0x88));
        b.Record(VTOP_PATBLT, Payload().U8(0x5A).Rect(0, 0, 30, 30));
    });
    EXPECT_EQ(bitmap, (Calls{"State 0008 mix2 0", "Dib 88 2x2 table ff0000", "SaveClip", "ClipReset", "SaveClip",
                             "RestoreClip", "RestoreClip", "ClipReset", "EndPage"}));
}

TEST_F(XorTest, TriplesThatBreakOffPlayUnchanged) {
    // The second XOR bitmap differs from the first; then one without a second run at all.
    EXPECT_EQ(PlayPage([](VtBuilder& b) {
                  b.Record(VTOP_DIB, Dib1(0x66));
                  b.Record(VTOP_DIB, Dib1(0x88));
                  b.Record(VTOP_DIB, Dib1(0x66, 0xC0));
              }),
              (Calls{"Dib 66 2x2 table 000000", "Dib 88 2x2 table 000000", "Dib 66 2x2 table 000000", "EndPage"}));
    EXPECT_EQ(PlayPage([](VtBuilder& b) {
                  b.Record(VTOP_DIB, Dib1(0x66));
                  b.Record(VTOP_DIB, Dib1(0x88));
              }),
              (Calls{"Dib 66 2x2 table 000000", "Dib 88 2x2 table 000000", "EndPage"}));
    // A mask that cannot become a clip (a rounded rectangle) leaves the path triple as it is.
    Calls rounded = PlayPage([](VtBuilder& b) {
        b.StateDelta(VT_STATE_MIX2, {7});
        b.Record(VTOP_FILLPATHEX, Square(40));
        b.StateDelta(VT_STATE_MIX2, {9});
        b.Record(VTOP_SHAPE, Payload().U8(7).Point(5, 5).Point(30, 30).Point(4, 4));
        b.StateDelta(VT_STATE_MIX2, {7});
        b.Record(VTOP_FILLPATHEX, Square(40));
    });
    EXPECT_EQ(rounded, (Calls{"State 0004 mix2 7", "PathEx 35 mix2 7", "State 0004 mix2 9", "State 0004 mix2 7",
                              "PathEx 35 mix2 7", "EndPage"}));
    // Switched off, nothing is reduced.
    reader.xorReduction = FALSE;
    reader.maskedAnswer = 1;
    EXPECT_EQ(PlayPage([](VtBuilder& b) {
                  b.Record(VTOP_DIB, Dib1(0x66));
                  b.Record(VTOP_DIB, Dib1(0x88));
                  b.Record(VTOP_DIB, Dib1(0x66));
              }),
              (Calls{"Dib 66 2x2 table 000000", "Dib 88 2x2 table 000000", "Dib 66 2x2 table 000000", "EndPage"}));
}

// vtdump lists what the file holds: the record behind a triple, which the reduction reads
// again, is listed and counted once.
TEST_F(XorTest, VtdumpListsEachRecordOnce) {
    VtBuilder b;
    b.StartDoc();
    b.StartPage();
    PathTriple(b);
    b.Record(VTOP_DIB, Dib1(0xCC));
    b.EndPage();
    b.EndDoc();
    Put("triple.vane", b.Finish());
    const auto [status, dump] = RunTool("ORV2_ROOT=" + machine.Root() + " " + orv::test::ProgramBeside("vtdump") + " " +
                                        Native("triple.vane"));
    ASSERT_EQ(status, 0) << dump;
    std::set<unsigned> offsets;
    size_t listed = 0;
    unsigned dibs = 0;
    for (size_t at = 0; at < dump.size();) {
        const size_t end = std::min(dump.find('\n', at), dump.size());
        const std::string line = dump.substr(at, end - at);
        unsigned offset = 0;
        char name[32] = {};
        if (std::sscanf(line.c_str(), "%8x %31s len=", &offset, name) == 2 && line.find(" len=") != std::string::npos)
            ++listed, offsets.insert(offset);
        std::sscanf(line.c_str(), "%*u VTOP_DIB %u records", &dibs);
        at = end + 1;
    }
    EXPECT_EQ(offsets.size(), listed) << dump;
    EXPECT_EQ(dibs, 1u) << dump;
}

}  // namespace
}  // namespace vt::test
