// Writes the fuzz target's seed files: the test builder's sample jobs in every format
// version and record form, and a few damaged variants.
#include <win/printdc.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "JpegTestData.h"
#include "VtBuilder.h"

using vt::test::Bytes;
using vt::test::Payload;
using vt::test::VtBuilder;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::filesystem::create_directories(argv[1]);
    auto save = [&](const std::string& name, const Bytes& bytes) {
        VtBuilder::Save(std::string(argv[1]) + "/" + name + ".vane", bytes);
    };
    struct Job {
        DWORD version;
        bool unicode;
        int codec;
    };
    for (Job j : {Job{3, false, 0}, Job{7, false, 0}, Job{8, true, 2}, Job{9, false, 1}, Job{10, true, 2},
                  Job{12, true, 0}, Job{12, true, 2}, Job{12, false, 3}}) {
        std::string name = "v" + std::to_string(j.version) + (j.unicode ? "w" : "a") + "c" + std::to_string(j.codec);
        Bytes job = vt::test::SampleJob(j.version, j.unicode, j.codec);
        save(name, job);
        Bytes cut = job;
        cut.resize(cut.size() * 2 / 3);
        save(name + "-cut", cut);
    }
    for (int format : {2, 3, 4}) {
        VtBuilder b(8, false);
        b.tocFormat = format;
        b.StartDoc();
        b.StartPage();
        b.Record(VTOP_TEXT, Payload().U8(2).U8('h').U8('i').U8(0).Point(5, 5).I16(3).I16(3));
        b.EndPage();
        b.BlankPage();
        b.EndDoc();
        save("toc-format" + std::to_string(format), b.Finish());
    }
    // A run-length bitmap, a record form of each length code and a text run pair.
    VtBuilder b(12, true);
    b.StartDoc();
    b.StartPage();
    Payload dib;
    dib.U8(0xCC).Rect(0, 0, 6, 2).Rect(0, 0, 6, 2).U32(40).U32(6).U32(2).U16(1).U16(8).U32(1).U32(14);
    dib.U32(0).U32(0).U32(2).U32(0).U32(0).U32(0xFFFFFF);
    for (BYTE c : {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 6, 9, 0, 1}) dib.U8(c);
    b.Record(VTOP_DIB, dib, VtBuilder::kLong);
    b.Record(VTOP_CLIPRECTS, Payload().Zeros(16), VtBuilder::kWord);
    b.TextRunWide(10, 10, u"ab", {5, 5});
    b.TextRunWide(20, 10, u"cd", {5, 5});
    b.EndPage();
    b.EndDoc();
    b.toc.maxRecord = 4096;
    save("rle-and-forms", b.Finish());

    // Fonts as the graphics driver writes them: sizes in the vectors, angles in the
    // transform; one carried in the job as a TrueType file.
    std::ifstream ttfIn("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf", std::ios::binary);
    const Bytes ttf{std::istreambuf_iterator<char>(ttfIn), {}};
    for (DWORD version : {6u, 12u}) {
        VtBuilder f(version, true);
        f.StartDoc();
        const float transforms[][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}, {1.5f, 0, 0, 1}};
        DWORD id = 1;
        for (const auto& m : transforms) {
            Payload font(true);
            font.U32(id++).U32(0).U32(0).U32(0).U32(0).U32(400).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
            font.Str("Arial").Zeros(64 - 12);
            font.F32(m[0]).F32(m[1]).F32(m[2]).F32(m[3]).Zeros(8).Point(0, -30).Point(20, 0);
            f.Record(VTOP_FONT, font);
        }
        if (!ttf.empty()) f.FontFile(9, ttf);
        Payload ref;
        ref.U32(id++).U32(0).U32(0).U32(0).U32(0).U32(400).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0x80).U8(0).U8(0);
        ref.U32(9).U16(0).U16(version >= 7 ? 1 : 0).Zeros(64 - 8);
        ref.F32(1).F32(0).F32(0).F32(1).Zeros(8).Point(0, -30).Point(0, 0);
        f.Record(VTOP_FONT, ref);
        f.toc.fonts = id - 1;
        f.StartPage();
        for (DWORD font = 1; font < id; ++font) {
            f.TextState(font);
            f.TextRunWide(100 * static_cast<int>(font), 500, u"Abc", {20, 20, 20});
        }
        f.EndPage();
        f.EndDoc();
        save("driver-fonts-v" + std::to_string(version), f.Finish());
    }

    // XOR, mask, XOR triples of bitmaps, paths and pattern fills.
    VtBuilder x;
    x.StartDoc();
    x.StartPage();
    Payload image;
    image.U8(0x66).Rect(0, 0, 2, 2).Rect(0, 0, 100, 100);
    image.U32(40).U32(2).U32(2).U16(1).U16(1).U32(0).U32(8).U32(0).U32(0).U32(2).U32(0);
    image.U32(0).U32(0xFFFFFF).U8(0x40).Zeros(3).U8(0x80).Zeros(3);
    Payload mask = image;
    Bytes maskBytes = mask;
    maskBytes[0] = 0x88;
    x.Record(VTOP_DIB, image);
    x.Record(VTOP_DIB, maskBytes);
    x.Record(VTOP_DIB, image);
    auto square = [&](int a, int b) { x.PathEx(VTOP_FILLPATHEX, {{{SHORT(a), SHORT(a)}, {SHORT(b), SHORT(a)}, {SHORT(b), SHORT(b)}, {SHORT(a), SHORT(b)}}}); };
    x.StateDelta(VT_STATE_MIX2, {7});
    square(200, 300);
    x.StateDelta(VT_STATE_MIX2, {9});
    square(220, 280);
    x.Record(VTOP_SHAPE, Payload().U8(3).Point(230, 230).Point(270, 270));
    x.StateDelta(VT_STATE_MIX2, {7});
    square(200, 300);
    x.StateDelta(VT_STATE_BRUSH | VT_STATE_MIX2, Payload().U32(VT_COLOR_RGB | 0xFF).U8(13));
    x.Record(VTOP_PATBLT, Payload().U8(0x5A).Rect(0, 0, 30, 30));
    x.Record(VTOP_PATBLT, Payload().U8(0xA0).Rect(5, 5, 25, 25));
    x.Record(VTOP_DIB, maskBytes);
    x.Record(VTOP_PATBLT, Payload().U8(0x5A).Rect(0, 0, 30, 30));
    x.EndPage();
    x.EndDoc();
    save("xor-triples", x.Finish());

    // A geometric pen's dash lengths, taken back on the second stroke; then a state naming
    // more lengths than a pen has.
    VtBuilder d;
    d.StartDoc();
    d.StartPage();
    const std::vector<std::vector<POINTS>> line{{{10, 10}, {300, 10}}};
    d.StateDelta(VT_STATE_PENWIDTH_SHORT | VT_STATE_DASH | VT_STATE_DASHLENGTHS,
                 Payload().U8(12).U8(0x1B).U8(4).U16(36).U16(12).U16(12).U16(12));
    d.PathEx(VTOP_STROKEPATHEX, line, 0x03);
    d.StateDelta(VT_STATE_DASHLENGTHS, Payload().U8(0));
    d.PathEx(VTOP_STROKEPATHEX, line, 0x03);
    Payload tooMany;
    tooMany.U8(17);
    for (int i = 0; i < 17; ++i) tooMany.U16(5);
    d.StateDelta(VT_STATE_DASHLENGTHS, tooMany);
    d.EndPage();
    d.EndDoc();
    save("geometric-dashes", d.Finish());

    // A hatched fill with a transparent background, then one that does not say.
    VtBuilder h;
    h.StartDoc();
    h.StartPage();
    h.Record(VTOP_BRUSH, Payload().U32(7).U32(2).U32(0).U32(4).U32(0x00FFFF));
    h.StateDelta(VT_STATE_BRUSH | VT_STATE_FILLBACKMODE, Payload().U32(7).U8(kVtTransparent));
    h.PathEx(VTOP_FILLPATHEX, {{{10, 10}, {300, 10}, {300, 200}, {10, 200}}});
    h.StateDelta(VT_STATE_BRUSH, Payload().U32(7));
    h.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(20, 20, 200, 100));
    h.EndPage();
    h.EndDoc();
    save("hatch-background", h.Finish());

    // JPEG records whose data is checked before it passes into a PDF: sound, with a frame
    // naming an undefined quantisation table, and without EOI; left in the file and packed.
    const std::string sound = MakeJpeg(Jpeg(24, 16, 3));
    std::string badTable = sound, noEnd = sound.substr(0, sound.size() - 2);
    for (size_t i = 0; i + 12 < badTable.size(); ++i)
        if (static_cast<unsigned char>(badTable[i]) == 0xFF && static_cast<unsigned char>(badTable[i + 1]) == 0xC0) {
            badTable[i + 12] = static_cast<char>(badTable[i + 12] ^ 0x10);
            break;
        }
    VtBuilder j(12, true);
    j.StartDoc();
    j.StartPage();
    for (int codec : {0, 2})
        for (const std::string& jpeg : {sound, badTable, noEnd}) {
            Payload record;
            record.U8(0xCC).Rect(0, 0, 24, 16).Rect(10, 10, 58, 42).Raw(Bytes(jpeg.begin(), jpeg.end()));
            j.Record(VTOP_JPEG, record, VtBuilder::kLong, codec);
        }
    j.EndPage();
    j.EndDoc();
    j.toc.maxRecord = 8192;
    save("jpeg-records", j.Finish());

    // Pictures that combine with the page: at 600 dpi, over the whole of an A4 page, each
    // followed by a fill and the last under a clip; then a small one on a second page.
    VtBuilder c(12, true);
    c.toc.resolution = 600;
    c.StartDoc();
    auto inverted = [&](SHORT right, SHORT bottom) {
        Payload picture;
        picture.U8(0x66).Rect(0, 0, 2, 2).Rect(0, 0, right, bottom);
        picture.U32(40).U32(2).U32(2).U16(1).U16(24).U32(0).U32(16).U32(0).U32(0).U32(0).U32(0);
        for (int row = 0; row < 2; ++row) picture.U8(40).U8(0).U8(255).U8(0).U8(255).U8(90).U8(0).U8(0);
        c.Record(VTOP_DIB, picture, VtBuilder::kLong);
    };
    c.StartPage(9, 1, 4960, 7016);
    for (int i = 0; i < 3; ++i) {
        if (i == 2) c.Record(VTOP_CLIPRECTS, Payload().Rect(0, 0, 2000, 3000));
        inverted(4760, 6816);
        c.StateDelta(VT_STATE_BRUSH, Payload().U32(VT_COLOR_RGB | DWORD(0x204060 + 0x30 * i)));
        c.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(1000, 1000, SHORT(2000 + 500 * i), 3000));
    }
    c.EndPage();
    c.StartPage(9, 1, 4960, 7016);
    inverted(300, 200);
    c.EndPage();
    c.EndDoc();
    save("composed-pages", c.Finish());
    return 0;
}
