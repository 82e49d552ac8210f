// JPEG decoding: the packed DIB against djpeg's BMP output, headers, limits and bad input.
#include <win/memory.h>
#include <win/file.h>
#include "Jpeg.h"
#include "JpegTestData.h"
#include "TestMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The top byte is widened to unsigned before its shift; as an int, a byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t Le32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

class JpegTest : public orv::test::MachineTest {
protected:
    // Writes the bytes to C:\<name> and opens it for reading.
    HANDLE Put(const std::string& bytes, const char* name = "img.jpg", DWORD access = GENERIC_READ) {
        // An existing file of that name is replaced, and the caller closes the handle. With
        // GENERIC_WRITE as the access, the file still gets its bytes here, but the handle cannot
        // read them.
        orv::test::TestMachine::WriteFile(machine.DriveC(name), bytes);
        std::string path = std::string("C:\\") + name;
        HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        return h;
    }
    // djpeg's BMP output of the same bytes without its 14-byte file header: a packed DIB.
    std::string DjpegDib(const std::string& bytes) {
        std::string in = machine.DriveC("djpeg-in.jpg");
        std::string out = machine.DriveC("djpeg-out.bmp");
        orv::test::TestMachine::WriteFile(in, bytes);
        std::string command = "djpeg -bmp -outfile '" + out + "' '" + in + "'";
        // Needs the djpeg tool on the search path; the quotes keep a path with spaces in one
        // piece.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::string bmp = orv::test::TestMachine::ReadFile(out);
        // Output no longer than the file header becomes an empty string, which then fails the
        // callers' size comparison.
        return bmp.size() > 14 ? bmp.substr(14) : std::string();
    }
    // The decoder returns a pointer into a locked global block, so the handle is looked up from
    // the pointer and unlocked before it is freed.
    static void FreeDib(void* dib) {
        HGLOBAL h = GlobalHandle(dib);
        GlobalUnlock(h);
        GlobalFree(h);
    }
    static size_t DibSize(void* dib) { return GlobalSize(GlobalHandle(dib)); }
};

// The widths make row padding matter: 10 grey bytes fill up to 12, 10 colour pixels take 30 bytes
// and fill up to 32, and 33 take 99 and fill up to 100.
TEST_F(JpegTest, DecodedDibEqualsDjpegByteForByte) {
    struct Case {
        const char* name;
        JpegSpec spec;
    } cases[] = {
        {"grey, width 10", Jpeg(10, 7, 1)},
        {"colour, width 10", Jpeg(10, 9, 3)},
        {"colour, odd size", Jpeg(33, 17, 3)},
        {"progressive colour", Progressive(Jpeg(40, 24, 3))},
        {"grey, dots per cm", Jpeg(12, 5, 1)},
    };
    // Density unit 2 is dots per centimetre, which a DIB header holds per metre: 118 becomes 11800
    // and 59 becomes 5900. Unequal values would also show the two axes swapped.
    cases[4].spec.densityUnit = 2;
    cases[4].spec.xDensity = 118;
    cases[4].spec.yDensity = 59;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jpeg = MakeJpeg(c.spec);
        HANDLE h = Put(jpeg);
        void* dib = DecodeJpegToDib(h, 0);
        CloseHandle(h);
        ASSERT_NE(dib, nullptr);
        std::string expected = DjpegDib(jpeg);
        // The sizes must agree before the memcmp, which would otherwise read past the shorter of
        // the two.
        ASSERT_EQ(DibSize(dib), expected.size());
        EXPECT_EQ(std::memcmp(dib, expected.data(), expected.size()), 0);
        FreeDib(dib);
    }
}

TEST_F(JpegTest, GreyDibHasGreyPaletteAndPaddedRows) {
    HANDLE h = Put(MakeJpeg(WithPixels(Jpeg(10, 4, 1), [](int, int y, uint8_t* s) {
        s[0] = y == 0 ? 255 : 0;  // the top row is white
    })));
    auto* dib = static_cast<BYTE*>(DecodeJpegToDib(h, 0));
    CloseHandle(h);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(Le32(dib), 40u);
    EXPECT_EQ(Le32(dib + 4), 10u);
    EXPECT_EQ(Le32(dib + 8), 4u);
    EXPECT_EQ(Le16(dib + 14), 8);
    EXPECT_EQ(Le32(dib + 32), 256u);
    // Palette entry 200 starts at byte 40 + 800 and holds 200 (0xC8) in blue, green and red, with
    // the fourth byte zero.
    EXPECT_EQ(Le32(dib + 40 + 4 * 200), 0x00C8C8C8u);
    // Header, 256 entries of 4 bytes and four rows of 10 pixels padded to 12: 40 + 1024 + 48 =
    // 1112 bytes.
    EXPECT_EQ(DibSize(dib), 40u + 1024 + 12 * 4);
    const BYTE* bits = dib + 40 + 1024;
    // JPEG is lossy, so the samples are held to a range near white or black, whereas the padding
    // must be exactly zero.
    EXPECT_GT(bits[3 * 12], 240);   // the last row stored is the top row
    EXPECT_LT(bits[0], 15);
    EXPECT_EQ(bits[10], 0);         // padding
    EXPECT_EQ(bits[11], 0);
    FreeDib(dib);
}

TEST_F(JpegTest, ColourDibIsBottomUpBgrWithoutPalette) {
    HANDLE h = Put(MakeJpeg(WithPixels(Jpeg(10, 16, 3), [](int, int y, uint8_t* s) {
        s[0] = y < 8 ? 255 : 0;  // red above, blue below
        s[1] = 0;
        s[2] = y < 8 ? 0 : 255;
    })));
    auto* dib = static_cast<BYTE*>(DecodeJpegToDib(h, 0));
    CloseHandle(h);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(Le16(dib + 14), 24);
    EXPECT_EQ(Le32(dib + 32), 0u);
    // A row is 10 x 3 = 30 bytes, padded to 32, and no palette lies between header and bits: 40 +
    // 512 = 552 bytes.
    EXPECT_EQ(DibSize(dib), 40u + 32 * 16);
    const BYTE* bottom = dib + 40;
    // Rows are stored from the bottom up, so the top of the picture is the last of the 16 rows, at
    // byte 40 + 480.
    const BYTE* top = dib + 40 + 15 * 32;
    EXPECT_GT(bottom[0], 200);  // blue comes first in a pixel
    EXPECT_LT(bottom[2], 50);
    EXPECT_GT(top[2], 200);
    EXPECT_LT(top[0], 50);
    EXPECT_EQ(top[30], 0);
    EXPECT_EQ(top[31], 0);
    FreeDib(dib);
}

TEST_F(JpegTest, CmykIsNoBitmapButHasAHeader) {
    for (bool marker : {true, false}) {
        JpegSpec spec = Jpeg(16, 8, 4);
        spec.adobeMarker = marker;
        HANDLE h = Put(MakeJpeg(spec));
        EXPECT_EQ(DecodeJpegToDib(h, 0), nullptr);
        // The decode attempt may have moved the file pointer, and ReadJpegInfo reads from wherever
        // it stands.
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        LONG size[2] = {};
        // bits and adobe start with values the test does not expect, so the checks below pass only
        // if the call really writes them. A bit count of 0 goes with an image that has no DIB
        // form.
        SHORT bits = -1;
        int components = 0;
        BOOL adobe = !marker;
        EXPECT_TRUE(ReadJpegInfo(h, 0, size, &bits, &components, &adobe));
        EXPECT_EQ(size[0], 16);
        EXPECT_EQ(size[1], 8);
        EXPECT_EQ(bits, 0);
        EXPECT_EQ(components, 4);
        EXPECT_EQ(adobe, marker ? TRUE : FALSE);
        CloseHandle(h);
    }
}

TEST_F(JpegTest, ReadsOnlyItsLengthFromTheCurrentPositionAndKeepsThePosition) {
    std::string jpeg = MakeJpeg(Jpeg(24, 20, 1));
    HANDLE h = Put("PREFIX" + jpeg + "garbage after the image");
    // Six bytes is the length of "PREFIX", so the image starts exactly at the file pointer.
    ASSERT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    LONG size[2] = {};
    SHORT bits = 0;
    ASSERT_TRUE(ReadJpegInfo(h, static_cast<DWORD>(jpeg.size()), size, &bits));
    EXPECT_EQ(size[0], 24);
    EXPECT_EQ(size[1], 20);
    EXPECT_EQ(bits, 8);
    // Reading the header puts the pointer back, which lets the decode follow without a seek. The
    // decode itself leaves the pointer just behind the given length, before the trailing text.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 6u);
    void* dib = DecodeJpegToDib(h, static_cast<DWORD>(jpeg.size()));
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 6u + jpeg.size());
    std::string expected = DjpegDib(jpeg);
    ASSERT_EQ(DibSize(dib), expected.size());
    EXPECT_EQ(std::memcmp(dib, expected.data(), expected.size()), 0);
    FreeDib(dib);
    CloseHandle(h);
}

TEST_F(JpegTest, DataCutOffDecodesToAFullSizeDib) {
    std::string jpeg = MakeJpeg(Jpeg(64, 64, 3));
    HANDLE h = Put(jpeg.substr(0, jpeg.size() / 2));
    auto* dib = static_cast<BYTE*>(DecodeJpegToDib(h, 0));
    CloseHandle(h);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(Le32(dib + 4), 64u);
    EXPECT_EQ(Le32(dib + 8), 64u);
    // 64 pixels take 192 bytes, already a multiple of 4, so the full size is 40 + 12288 bytes.
    // Only the dimensions and size are checked, not what the rows lost with the data contain.
    EXPECT_EQ(DibSize(dib), 40u + 192 * 64);
    FreeDib(dib);
}

TEST_F(JpegTest, NoDataFailsBoth) {
    std::string jpeg = MakeJpeg(Jpeg(8, 8, 3));
    HANDLE h = Put(jpeg);
    // Two ways to have no data: a pointer already at the end of a sound file, and further down a
    // file of zero bytes.
    SetFilePointer(h, 0, nullptr, FILE_END);
    LONG size[2] = {};
    SHORT bits = 0;
    EXPECT_FALSE(ReadJpegInfo(h, 0, size, &bits));
    EXPECT_EQ(DecodeJpegToDib(h, 0), nullptr);
    CloseHandle(h);
    h = Put("");
    EXPECT_EQ(DecodeJpegToDib(h, 0), nullptr);
    CloseHandle(h);
}

TEST_F(JpegTest, ReadErrorIsAFailureNotTheEndOfTheData) {
    // A handle opened for writing only: every ReadFile fails.
    HANDLE h = Put(MakeJpeg(Jpeg(8, 8, 3)), "img.jpg", GENERIC_WRITE);
    LONG size[2] = {};
    SHORT bits = 0;
    // ReadFile at the end of a file succeeds with zero bytes, while here it returns failure. A
    // decoder treating both alike would take this for data cut off, which the test above expects
    // to decode.
    EXPECT_FALSE(ReadJpegInfo(h, 0, size, &bits));
    EXPECT_EQ(DecodeJpegToDib(h, 0), nullptr);
    CloseHandle(h);
}

// Sets the frame size of a baseline JPEG made by MakeJpeg.
std::string WithDeclaredSize(std::string jpeg, int width, int height) {
    // FF C0 opens a baseline frame; a progressive file has FF C2 and would not match. Two length
    // bytes and the precision follow the marker, then height at offset 5 and width at offset 7,
    // high byte first: 65500 is stored as FF DC.
    size_t sof = jpeg.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width);
    return jpeg;
}

TEST_F(JpegTest, HugeDeclaredSizeFailsBeforeAnythingIsAllocated) {
    // 65500 x 65500 x 3 bytes overflows 32 bits; the DIB would be 12 GB.
    HANDLE h = Put(WithDeclaredSize(MakeJpeg(Jpeg(8, 8, 3)), 65500, 65500));
    LONG size[2] = {};
    SHORT bits = 0;
    // The header alone is still readable, and since this call keeps the file position, the decode
    // below starts at the same byte. Only the decode has to refuse the size.
    EXPECT_TRUE(ReadJpegInfo(h, 0, size, &bits));
    EXPECT_EQ(size[0], 65500);
    EXPECT_EQ(DecodeJpegToDib(h, 0), nullptr);
    CloseHandle(h);
}

TEST_F(JpegTest, MemoryLimitsFailCleanly) {
    std::string jpeg = MakeJpeg(Progressive(Jpeg(300, 300, 3)));
    HANDLE h = Put(jpeg);
    // The DIB needs 40 + 900 x 300 = 270040 bytes, so its allocation fails under this limit.
    orv::SetGlobalMemoryLimit(100000);  // below the 270 KB DIB
    EXPECT_EQ(DecodeJpegToDib(h, 0), nullptr);
    orv::SetGlobalMemoryLimit(0);
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    // The luma coefficients alone exceed this: 38 x 38 blocks of 64 two-byte values are 184832
    // bytes.
    SetJpegWorkMemoryLimit(100000);  // below the whole-image buffers of a progressive file
    EXPECT_EQ(DecodeJpegToDib(h, 0), nullptr);
    // Both limits outlive the call they were set for, so they are raised again; the last decode
    // shows that neither failure left anything behind that blocks a good one.
    SetJpegWorkMemoryLimit(512u << 20);
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    void* dib = DecodeJpegToDib(h, 0);
    EXPECT_NE(dib, nullptr);
    if (dib) FreeDib(dib);
    CloseHandle(h);
}

TEST_F(JpegTest, ErrorManagerKeepsTheMessageAndShowsNothing) {
    jpeg_decompress_struct cinfo;
    jpeg_longjmp_error_mgr jerr;
    cinfo.err = jpeg_longjmp_error(&jerr);
    HANDLE h = Put("not a JPEG file at all");
    volatile bool jumped = false;
    // The jump target has to be set before the first libjpeg call, since any of them may end in
    // the error exit.
    if (setjmp(jerr.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_handle_src(&cinfo, h, 0);
        jpeg_read_header(&cinfo, TRUE);
    } else {
        jumped = true;
    }
    EXPECT_TRUE(jumped);
    EXPECT_EQ(cinfo.mem, nullptr);  // destroyed by the error exit
    // A substring is enough, as libjpeg's message goes on with the first two bytes it found.
    EXPECT_NE(std::string(jerr.message).find("Not a JPEG file"), std::string::npos) << jerr.message;
    CloseHandle(h);
}

}  // namespace
