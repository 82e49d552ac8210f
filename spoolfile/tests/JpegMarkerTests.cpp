// The marker check of JPEG data that passes into a PDF as it is: a greyscale baseline file
// laid out by hand from the format's tables, accepted, and each of its faults refused with
// what is wrong and where; files of libjpeg's compressor accepted from a file handle too.
#include <win/memory.h>
#include <win/file.h>
#include "Jpeg.h"
#include "JpegTestData.h"
#include "TestMachine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Marker segments of an 8 x 8 greyscale baseline image whose one block is mid-grey.
const std::string kSoi = "\xFF\xD8";
const std::string kDqt = std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
const std::string kSof = std::string("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
// One code of length 1 in each table: DC category 0, AC end of block.
const std::string kDhtDc = std::string("\xFF\xC4\x00\x14\x00\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
// Three codes of length 1, which one bit holds only two of: no decoder builds that table.
const std::string kDhtDcOverfull =
    std::string("\xFF\xC4\x00\x16\x00\x03", 6) + std::string(15, '\0') + std::string(3, '\0');
const std::string kDhtAc = std::string("\xFF\xC4\x00\x14\x10\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
const std::string kSos = std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
const std::string kScanData = "\x3F";  // the two codes "0" "0", padded with ones
const std::string kEoi = "\xFF\xD9";

std::string HandMadeJpeg() { return kSoi + kDqt + kSof + kDhtDc + kDhtAc + kSos + kScanData + kEoi; }

std::string Why(const std::string& jpeg) {
    std::string why;
    if (CheckJpegMarkers(reinterpret_cast<const BYTE*>(jpeg.data()), static_cast<DWORD>(jpeg.size()), &why))
        return "accepted";
    return why;
}

class JpegMarkerCheck : public orv::test::MachineTest {};

}  // namespace

TEST_F(JpegMarkerCheck, AcceptsASoundFileLaidOutByHand) {
    const std::string jpeg = HandMadeJpeg();
    EXPECT_EQ(Why(jpeg), "accepted");
    // libjpeg reads it as well: what the check accepts, a reader decodes.
    orv::test::TestMachine::WriteFile(machine.DriveC("hand.jpg"), jpeg);
    HANDLE file = CreateFileA("C:\\hand.jpg", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    void* dib = DecodeJpegToDib(file, 0);
    ASSERT_NE(dib, nullptr);
    HGLOBAL block = GlobalHandle(dib);
    GlobalUnlock(block);
    GlobalFree(block);
    CloseHandle(file);
    // Fill bytes before a marker, an application segment and a comment are no fault.
    EXPECT_EQ(Why(kSoi + "\xFF\xFF" + kDqt.substr(1) + std::string("\xFF\xE0\x00\x04\x4A\x46", 6) +
                  std::string("\xFF\xFE\x00\x02", 4) + kSof + kDhtDc + kDhtAc + kSos + kScanData + kEoi),
              "accepted");
}

TEST_F(JpegMarkerCheck, RefusesEachFaultSayingWhatAndWhere) {
    auto with = [](std::string segment, size_t at, char value) {
        segment[at] = value;
        return segment;
    };
    struct Case {
        const char* name;
        std::string jpeg;
        std::string why;  // the start of the reason
        size_t at;        // the byte named: where the faulty segment or the data ends
    } cases[] = {
        {"no SOI", kDqt + kSof + kEoi, "it does not begin with SOI", 0},
        {"quantisation table 4", kSoi + with(kDqt, 4, '\x04') + kSof + kEoi, "a quantisation table of a precision", 2},
        {"frame names table 0x10", kSoi + kDqt + with(kSof, 12, '\x10') + kEoi,
         "a component names a quantisation table beyond the fourth", 71},
        {"12-bit samples", kSoi + kDqt + with(kSof, 4, '\x0C') + kEoi, "samples of other than 8 bits", 71},
        {"arithmetic coding", kSoi + kDqt + with(kSof, 1, '\xC9') + kEoi, "a frame coded in a way", 71},
        {"no quantisation table", kSoi + kSof + kDhtDc + kDhtAc + kSos + kScanData + kEoi,
         "a scan's component has no quantisation table", 59},
        {"no AC table", kSoi + kDqt + kSof + kDhtDc + kSos + kScanData + kEoi,
         "a scan names an AC Huffman table not defined", 106},
        {"scan of a component not in the frame", kSoi + kDqt + kSof + kDhtDc + kDhtAc + with(kSos, 5, '\x02') + kEoi,
         "a scan names a component its frame has not", 128},
        {"scan before frame", kSoi + kDqt + kDhtDc + kDhtAc + kSos + kScanData + kEoi, "a scan before its frame", 115},
        {"segment beyond the data", kSoi + std::string("\xFF\xFE\x01\x00", 4) + "short", "the data ends inside", 11},
        {"no EOI", kSoi + kDqt + kSof + kDhtDc + kDhtAc + kSos + kScanData, "it ends inside a scan, without EOI", 139},
        {"no scan", kSoi + kDqt + kSof + kEoi, "it ends before any scan", 84},
        {"frame wider than a decoder takes", kSoi + kDqt + with(with(kSof, 7, '\xFF'), 8, '\xFF') + kEoi,
         "a frame wider or higher than a decoder takes", 71},
        // Each marker holds together; the scan's tables do not.
        {"DC symbol 16 (one bit flipped)", kSoi + kDqt + kSof + with(kDhtDc, 21, '\x10') + kDhtAc + kSos + kScanData + kEoi,
         "a scan the decoder refuses (Bogus Huffman table definition)", 128},
        {"more codes than their lengths hold", kSoi + kDqt + kSof + kDhtDcOverfull + kDhtAc + kSos + kScanData + kEoi,
         "a scan the decoder refuses (Bogus Huffman table definition)", 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string why = Why(c.jpeg);
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
        EXPECT_NE(why.find("(at byte " + std::to_string(c.at) + " of the JPEG data)"), std::string::npos) << why;
    }
}

// Files of the compressor, read through a handle in blocks: baseline, progressive and CMYK,
// one larger than a block; the length given bounds what is read.
TEST_F(JpegMarkerCheck, ReadsFromAFileUpToTheLengthGiven) {
    const std::string noise = MakeJpeg(WithPixels(Jpeg(400, 300, 3), [](int x, int y, uint8_t* s) {
        s[0] = static_cast<uint8_t>(x * 7 + y * 13);
        s[1] = static_cast<uint8_t>(x * y);
        s[2] = static_cast<uint8_t>(x ^ y);
    }));
    ASSERT_GT(noise.size(), 70000u);
    for (const std::string& jpeg : {noise, MakeJpeg(Progressive(Jpeg(24, 16, 3))), MakeJpeg(Jpeg(16, 8, 4))}) {
        orv::test::TestMachine::WriteFile(machine.DriveC("in.jpg"), "lead" + jpeg + "trailing bytes");
        HANDLE file = CreateFileA("C:\\in.jpg", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        std::string why;
        SetFilePointer(file, 4, nullptr, FILE_BEGIN);
        EXPECT_TRUE(CheckJpegMarkers(file, static_cast<DWORD>(jpeg.size()), &why)) << why;
        SetFilePointer(file, 4, nullptr, FILE_BEGIN);
        EXPECT_FALSE(CheckJpegMarkers(file, static_cast<DWORD>(jpeg.size() - 2), &why));
        EXPECT_EQ(why.rfind("it ends", 0), 0u) << why;
        CloseHandle(file);
    }
}
