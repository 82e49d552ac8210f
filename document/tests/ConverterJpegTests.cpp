// JPEG records through the converter, in both record forms (data left in the file, data
// unpacked into the buffer): data whose markers hold together passes into the PDF as it
// is; damaged data is decoded into a bitmap where the decoder can, and fails its record,
// named by its offset, where it cannot, so that no reader meets a broken image.
#include "ConverterTestSupport.h"
#include "Programs.h"

#include <JpegTestData.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace orv::test;

namespace {

// A page with one JPEG record of a 32 x 32 image drawn over device (200, 200)-(300, 300);
// the record's offset goes to `offset`.
Bytes JpegRecordPage(const std::string& jpeg, int codec, DWORD* offset) {
    VtBuilder b = PageBuilder();
    b.StartPage(1, 1, 612, 792);
    Payload record;
    record.U8(0xCC).Rect(0, 0, 32, 32).Rect(200, 200, 300, 300);
    record.Raw(Bytes(jpeg.begin(), jpeg.end()));
    *offset = b.Record(VTOP_JPEG, record, VtBuilder::kLong, codec);
    b.toc.maxRecord = std::max<DWORD>(b.toc.maxRecord, static_cast<DWORD>(record.bytes().size()) + 64);
    b.EndPage();
    b.EndDoc();
    return b.Finish();
}

std::string GreenJpeg() {
    return MakeJpeg(WithPixels(Jpeg(32, 32, 3), [](int, int, uint8_t* s) {
        s[0] = 0;
        s[1] = 200;
        s[2] = 0;
    }));
}

// The offset of the first marker `code` in the data.
size_t MarkerAt(const std::string& jpeg, unsigned char code) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == code) return i;
    return std::string::npos;
}

}  // namespace

TEST_F(ConverterTest, JpegDataIsCheckedBeforeItPassesIntoThePdf) {
    const std::string sound = GreenJpeg();
    const size_t frame = MarkerAt(sound, 0xC0);
    ASSERT_NE(frame, std::string::npos);
    // One bit flipped: the first component names quantisation table 0x10.
    std::string badTable = sound;
    badTable[frame + 12] = static_cast<char>(badTable[frame + 12] ^ 0x10);
    // One bit flipped in the first Huffman table (DC): its first symbol becomes 16 or more,
    // which every marker holds together with and no decoder takes.
    const size_t huffman = MarkerAt(sound, 0xC4);
    ASSERT_NE(huffman, std::string::npos);
    ASSERT_EQ(sound[huffman + 4], '\0') << "the first Huffman table is a DC one";
    std::string badHuffman = sound;
    badHuffman[huffman + 21] = static_cast<char>(badHuffman[huffman + 21] ^ 0x10);
    // Without its EOI: the decoder completes it.
    const std::string noEnd = sound.substr(0, sound.size() - 2);
    struct Case {
        const char* name;
        std::string jpeg;
        bool converts, passedAsItIs;
        const char* why;  // what a refusal names
    } cases[] = {
        {"sound", sound, true, true, ""},
        {"quantisation table 0x10", badTable, false, false, "quantisation table"},
        {"Huffman table damaged", badHuffman, false, false, "Bogus Huffman table"},
        {"without EOI", noEnd, true, false, ""},
    };
    for (const Case& c : cases) {
        for (int codec : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (codec ? ", unpacked into the buffer" : ", left in the file"));
            DWORD offset = 0;
            const std::string job = SaveJob("jpeg.vane", JpegRecordPage(c.jpeg, codec, &offset));
            const std::string pdf = std::string("jpeg-") + std::to_string(codec) + ".pdf";
            ASSERT_EQ(Convert({job}, pdf), c.converts) << converter->GetErrorText();
            if (!c.converts) {
                char at[16];
                std::snprintf(at, sizeof at, "%08x", static_cast<unsigned>(offset));
                const std::string error = converter->GetErrorText();
                EXPECT_NE(error.find(std::string("record at offset ") + at), std::string::npos) << error;
                EXPECT_NE(error.find("JPEG data is damaged"), std::string::npos) << error;
                EXPECT_NE(error.find(c.why), std::string::npos) << error;
                continue;
            }
            EXPECT_EQ(QpdfCheck(Native(pdf)), "");
            EXPECT_EQ(ReadFile(Native(pdf)).find("/DCTDecode") != std::string::npos, c.passedAsItIs);
            PageRaster page;
            ASSERT_TRUE(page.Load(Native(pdf), 1));
            EXPECT_TRUE(ColorNear(page.At(350, 442), RGB(0, 200, 0), 12)) << std::hex << page.At(350, 442);
        }
    }
    // vt2pdf says what is wrong and leaves no PDF.
    DWORD offset = 0;
    const std::string job = SaveJob("damaged.vane", JpegRecordPage(badTable, 0, &offset));
    CommandResult result =
        RunCommand("ORV2_ROOT=" + machine.Root() + " " + ProgramBeside("vt2pdf") + " -o " + Native("damaged.pdf") +
                   " " + job);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("JPEG data is damaged"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(Native("damaged.pdf")));
}
