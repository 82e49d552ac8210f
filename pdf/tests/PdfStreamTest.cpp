// Stream objects: filters, exact lengths of binary data, indirect lengths, encryption.
#include "PdfTestSupport.h"
#include "Rc4.h"

#include <zlib.h>

namespace orv::test {
namespace {

// What the Flate codec makes of data: a zlib stream with 12 window bits.
std::string Deflate(const std::string& data) {
    // Zeroing the struct leaves the allocator fields null, which makes zlib use its own.
    z_stream z{};
    // These settings have to give the codec's output byte for byte. The tests choose payloads by
    // the last byte of this result and compare its size with the length in the file.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 12, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is an upper limit for the whole result, so one call with Z_FINISH is enough and
    // no loop is needed. The string is cut to total_out afterwards.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Gives the same scattered bytes for a seed in every run. The length is 200 + seed % 50, so seed 7
// gives 207 bytes, and it is never empty for the seeds used here.
std::string Payload(int seed) {
    std::string data;
    // Unsigned arithmetic wraps by definition, so overflow is harmless. Seed 0 starts at 1, and
    // the first step gives 1103527590, whose top byte is 65, the letter A.
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    for (int i = 0; i < 200 + seed % 50; ++i) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        data += static_cast<char>(state >> 24);
    }
    return data;
}

class PdfStreamTest : public PdfTest {
protected:
    // Writes one stream object outside any page and returns its object number.
    int WriteStreamObject(CPdfFile& pdf, const std::string& data, const char* filters, int* length1 = nullptr) {
        // The order of these calls fixes the numbers: the stream object comes first and its length
        // object next. Tests rely on this when they read number + 1 as the length, and when they
        // expect successive streams two numbers apart.
        int number = pdf.BeginObject(-1);
        int length = pdf.AllocObject();
        int length1Object = length1 ? pdf.AllocObject() : 0;
        if (length1) *length1 = length1Object;
        // The key belongs to this object's number, so another object's key would not decrypt the
        // stream. An empty key means no encryption and is passed on as a null pointer.
        CString key = pdf.GetObjectKey(number);
        EXPECT_TRUE(pdf.GetOutputStream()->WriteStream(
            data.data(), static_cast<int>(data.size()), 1, length, length1Object, filters,
            key.IsEmpty() ? nullptr : reinterpret_cast<const BYTE*>(key.GetString()), key.GetLength()));
        return number;
    }

    // A payload whose stream bytes, as written (compressed and encrypted), end in `last`.
    static std::string PayloadEndingIn(char last, bool compressed, const CString& key) {
        // About one payload in 256 ends in a given byte, so the search normally stops long before
        // the limit.
        for (int seed = 0; seed < (1 << 20); ++seed) {
            std::string data = Payload(seed);
            // Same order as in the file: compress first, then encrypt. The last byte of a zlib
            // stream is the low byte of its checksum, and encryption changes it again.
            std::string bytes = compressed ? Deflate(data) : data;
            if (!key.IsEmpty()) {
                // A new cipher for each try, since the key stream must start at the first byte of
                // the data. Encrypting in place works because RC4 keeps the length.
                CRc4(key).Crypt(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()),
                                reinterpret_cast<BYTE*>(bytes.data()));
            }
            if (bytes.back() == last) return data;
        }
        // This records a failure but does not stop the caller, which goes on with an empty
        // payload.
        ADD_FAILURE() << "no payload whose stream bytes end in " << int(last);
        return {};
    }
};

// A line end just before the endstream keyword is easily taken for the separator there, which
// would cost the data its last byte. The cases put such bytes at the end of compressed, plain and
// encrypted streams.
TEST_F(PdfStreamTest, BinaryDataEndingInLineEndsKeepsEveryByte) {
    for (WORD bits : {0, 40, 128}) {
        PdfDocSettings settings;
        settings.Secure = bits != 0;
        settings.Encryption = bits;
        CPdfFile pdf;
        // A fixed name keeps the file identifier, and so the keys, the same in every run.
        ASSERT_TRUE(pdf.Open("C:\\bin.pdf", &settings));
        const std::string written = machine.DriveC("bin.pdf");
        // The stream objects get the numbers 4, 6, 8, ...: their keys are known before.
        struct Case {
            std::string data;
            const char* filters;
            int number = 0;
        } cases[] = {
            {PayloadEndingIn('\n', true, pdf.GetObjectKey(4)), "/FlateDecode"},
            {PayloadEndingIn('\r', true, pdf.GetObjectKey(6)), "/FlateDecode"},
            {PayloadEndingIn('\n', false, pdf.GetObjectKey(8)), nullptr},
            {std::string("text\r\n\r\n", 8), nullptr},
            {Payload(7), "/ASCII85Decode/FlateDecode"},
        };
        for (Case& c : cases) c.number = WriteStreamObject(pdf, c.data, c.filters);
        // The payloads were chosen with the keys of objects 4, 6 and 8 before those objects
        // existed. If Open began to allocate another object, the numbers would shift and the
        // streams would no longer end in the wanted bytes.
        ASSERT_EQ(4, cases[0].number);
        ASSERT_EQ(8, cases[2].number);
        ASSERT_TRUE(pdf.Close(nullptr, nullptr));
        EXPECT_EQ("", QpdfCheck(written));
        for (const Case& c : cases) {
            // qpdf undoes encryption and filters, so the original data must come back whole,
            // including the plain text that ends in two line ends.
            EXPECT_EQ(c.data, StreamData(written, c.number)) << bits << " bits, object " << c.number;
        }
        std::string file = ReadFile(written);
        EXPECT_NE(std::string::npos, file.find("/Filter [/ASCII85Decode/FlateDecode]\n"));
    }
}

TEST_F(PdfStreamTest, ContentStreamsWhoseEncodedFormEndsInALineEnd) {
    for (WORD bits : {0, 40, 128}) {
        for (char last : {'\n', '\r'}) {
            PdfDocSettings settings;
            settings.Secure = bits != 0;
            settings.Encryption = bits;
            CPdfFile pdf;
            // A fixed name keeps the file identifier, and so the key, the same in every run.
            ASSERT_TRUE(pdf.Open("C:\\c.pdf", &settings));
            // The first page's content stream is object 4; its raw text is known exactly.
            CString key = pdf.GetObjectKey(4);
            // Two coordinates of scattered lengths reach every last byte of the checksum soon.
            int x = 0;
            int y = 0;
            std::string text;
            const int kTries = 1 << 20;
            int i = 0;
            for (; i < kTries; ++i) {
                // The products pass the range of int, hence the LL constants. For i = 1 they give
                // x = 7919 and y = 104746, so the text is "7919 104746 1 1 re f".
                x = static_cast<int>((i * 7919LL) % 1000000);
                y = static_cast<int>((i * 104729LL + 17) % 1000000);
                // This must match what WritePage writes to the byte, or the search predicts the
                // wrong last byte. The final comparison with PageContent confirms it.
                text = std::to_string(x) + " " + std::to_string(y) + " 1 1 re f";
                std::string bytes = Deflate(text);
                if (!key.IsEmpty()) {
                    CRc4(key).Crypt(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()),
                                    reinterpret_cast<BYTE*>(bytes.data()));
                }
                if (bytes.back() == last) break;
            }
            ASSERT_LT(i, kTries) << "no rectangle whose encoded content ends in " << int(last);
            RECT paper{0, 0, 1000, 1000};
            ASSERT_TRUE(pdf.StartPage(&paper, &paper, 72));
            // No brush is selected first, as a colour operator would come before the rectangle and
            // change the text. The rectangle may lie outside the paper, since only its operators
            // matter.
            ASSERT_TRUE(pdf.FillRect(x, y, 1, 1));
            ASSERT_TRUE(pdf.WritePage());
            ASSERT_TRUE(pdf.Close(nullptr, nullptr));
            const std::string written = machine.DriveC("c.pdf");
            EXPECT_EQ("", QpdfCheck(written)) << bits << " bits: " << text;
            EXPECT_EQ(text, PageContent(written));
        }
    }
}

// Length1 refers to an object with the size before compression, 5000 here, while the object after
// the stream holds the compressed size.
TEST_F(PdfStreamTest, Length1HoldsTheUncompressedLength) {
    PdfDocSettings settings;
    CPdfFile pdf;
    ASSERT_TRUE(pdf.Open(Windows("l1.pdf").c_str(), &settings));
    std::string data(5000, 'a');
    int length1 = 0;
    int number = WriteStreamObject(pdf, data, "/FlateDecode", &length1);
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    std::string file = ReadFile(Native("l1.pdf"));
    EXPECT_NE(std::string::npos, file.find("/Length1 " + std::to_string(length1) + " 0 R\n>>\nstream\r\n"));
    EXPECT_NE(std::string::npos, file.find("\n" + std::to_string(length1) + " 0 obj\n5000\nendobj\n"));
    EXPECT_EQ(data, StreamData(Native("l1.pdf"), number));
    std::string length = RunCommand("qpdf --show-object=" + std::to_string(number + 1) + " '" + Native("l1.pdf") + "'").output;
    // The file is not encrypted and the codec's settings are repeated in Deflate, so the sizes
    // must agree exactly.
    EXPECT_EQ(Deflate(data).size(), std::stoul(length));
}

TEST_F(PdfStreamTest, OtherFiltersPassTheDataThrough) {
    PdfDocSettings settings;
    CPdfFile pdf;
    ASSERT_TRUE(pdf.Open(Windows("dct.pdf").c_str(), &settings));
    std::string data = "\xFF\xD8 not really an image \xFF\xD9";
    int number = WriteStreamObject(pdf, data, "/DCTDecode");
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    // A single filter is written as a plain name, unlike the pair in the test above, which comes
    // as an array.
    EXPECT_NE(std::string::npos, ReadFile(Native("dct.pdf")).find("/Filter /DCTDecode\n/Length "));
    std::string raw = RunCommand("qpdf --show-object=" + std::to_string(number) + " --raw-stream-data '" +
                                 Native("dct.pdf") + "'").output;
    // The raw bytes are compared, so any encoding added by the writer would show. A qpdf warning
    // would fail this too, because its text is part of the output.
    EXPECT_EQ(data, raw);
}

TEST_F(PdfStreamTest, AnEmptyStreamIsStillAValidFlateStream) {
    for (WORD bits : {0, 128}) {
        PdfDocSettings settings;
        // Encryption keeps its default in both rounds; bits only decides whether the file is
        // secured.
        settings.Secure = bits != 0;
        CPdfFile pdf;
        ASSERT_TRUE(pdf.Open(Windows("e.pdf").c_str(), &settings));
        int number = WriteStreamObject(pdf, "", "/FlateDecode");
        RECT paper{0, 0, 100, 100};
        // A page with nothing drawn on it adds an empty content stream beside the one written
        // directly.
        ASSERT_TRUE(pdf.StartPage(&paper, &paper, 72));
        ASSERT_TRUE(pdf.WritePage());
        ASSERT_TRUE(pdf.Close(nullptr, nullptr));
        EXPECT_EQ("", QpdfCheck(Native("e.pdf")));
        // Decoding gives no data and no warning.
        EXPECT_EQ("", StreamData(Native("e.pdf"), number));
        // PageContent returns a message when it finds no content entry, so an empty result shows
        // that the stream exists.
        EXPECT_EQ("", PageContent(Native("e.pdf")));
        // Eight bytes of zlib stream, not zero.
        std::string length = RunCommand("qpdf --show-object=" + std::to_string(number + 1) + " '" +
                                        Native("e.pdf") + "'").output;
        // Two bytes of header, two for an empty final block and four of checksum. RC4 does not
        // change the length, so the encrypted file has the same number.
        EXPECT_EQ(8, std::stoi(length));
    }
}

}  // namespace
}  // namespace orv::test
