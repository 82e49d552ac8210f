// Writes the fuzz target's seed files: the test builder's sample jobs in every format
// version and record form, and a few damaged variants.
#include <filesystem>
#include <string>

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
    return 0;
}
