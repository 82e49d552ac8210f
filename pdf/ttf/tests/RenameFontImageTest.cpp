// Renaming a font file in memory: new family and full names, nothing else changed.
#include <win/locale.h>
#include <win/msgbox.h>
#include <ErrorReport.h>

#include <cstring>
#include <map>
#include <tuple>
#include <string>

#include "RenameFontImage.h"
#include "TtfBytes.h"
#include "TtfTestSupport.h"

using namespace ttftest;

namespace {

// Every table's bytes by tag; head without checkSumAdjustment, which changes with the file.
std::map<std::string, std::vector<BYTE>> TablesOf(const std::vector<BYTE>& image) {
    std::map<std::string, std::vector<BYTE>> tables;
    TtfSpan file(image);
    for (DWORD i = 0; i < file.U16(4); ++i) {
        // The directory follows the 12-byte header in 16-byte records: tag at +0, checksum at +4,
        // offset at +8, length at +12. Only tag and bytes go into the map, so a table may move
        // within the file and still compare equal.
        const DWORD record = 12 + 16 * i;
        const BYTE* data = file.At(file.U32(record + 8), file.U32(record + 12));
        std::vector<BYTE> bytes(data, data + file.U32(record + 12));
        const std::string tag(reinterpret_cast<const char*>(file.At(record, 4)), 4);
        if (tag == "head") std::fill(bytes.begin() + 8, bytes.begin() + 12, 0);
        tables[tag] = bytes;
    }
    return tables;
}

// (platform, encoding, language, name id) -> string bytes.
std::map<std::tuple<int, int, int, int>, std::string> NamesOf(const std::vector<BYTE>& image) {
    std::map<std::tuple<int, int, int, int>, std::string> names;
    // The map is a temporary, so the entry is copied into a local that outlives the span over it.
    const std::vector<BYTE> table = TablesOf(image)["name"];
    TtfSpan name(table);
    for (DWORD i = 0; i < name.U16(2); ++i) {
        // Records of 12 bytes follow a 6-byte header, so record 1 starts at 18. The string offset
        // at +10 counts from the string storage, whose own start is the header's value at 4.
        const DWORD r = 6 + 12 * i;
        const BYTE* text = name.At(name.U16(4) + name.U16(r + 10), name.U16(r + 8));
        names[{name.U16(r), name.U16(r + 2), name.U16(r + 4), name.U16(r + 6)}] =
            std::string(reinterpret_cast<const char*>(text), name.U16(r + 8));
    }
    return names;
}

std::string Utf16Be(const std::string& ascii) {
    std::string out;
    // The count-and-character constructor is needed because a "\0" literal would give an empty
    // string. "Li" becomes 00 4C 00 69.
    for (char c : ascii) out += std::string(1, '\0') + c;
    return out;
}

}  // namespace

TEST(RenameFontImage, NewNamesWholeAndNothingElseChanged) {
    struct Case {
        std::string path, family, newName;
    } cases[] = {
        {kLiberationSans, "Liberation Sans", "~ORV1A2B"},
        // A new name longer than the old family name is not cut to the old length, so two
        // fonts renamed with names that share a prefix stay apart.
        {kDejaVuSans, "DejaVu Sans", "~ORV00000000000000000000000000000000000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<BYTE> original = ReadBytes(c.path);
        std::vector<BYTE> image = original;
        char oldName[128], newName[128];
        std::strcpy(newName, c.newName.c_str());
        // The result is the length of the old family name, 15 for "Liberation Sans".
        EXPECT_EQ(RenameFontImage(image, oldName, newName), static_cast<int>(c.family.size()));
        EXPECT_EQ(std::string(oldName), c.family);
        EXPECT_EQ(std::string(newName), c.newName);

        FtFace face(image);
        ASSERT_TRUE(face.Ok());
        EXPECT_EQ(std::string(face->family_name), c.newName);
        // A whole font file sums to this constant only when checkSumAdjustment fits its contents.
        // TablesOf zeroes that field, so this is the check that catches a stale one.
        EXPECT_EQ(TtfTableChecksum(image.data(), static_cast<DWORD>(image.size())), 0xB1B0AFBAu);

        auto before = TablesOf(original), after = TablesOf(image);
        before.erase("name");
        after.erase("name");
        EXPECT_EQ(before, after);
        const auto oldNames = NamesOf(original), newNames = NamesOf(image);
        // Equal counts, together with at() finding each old key below, prove that no name record
        // was added or lost.
        ASSERT_EQ(oldNames.size(), newNames.size());
        for (const auto& [key, text] : oldNames) {
            const int platform = std::get<0>(key), id = std::get<3>(key);
            // Ids 1 and 4 are the family and full names, 16 and 21 the typographic and WWS
            // families. Platform 1 (Macintosh) stores one byte per character here, the others
            // UTF-16BE.
            if (id == 1 || id == 4 || id == 16 || id == 21)
                EXPECT_EQ(newNames.at(key), platform == 1 ? c.newName : Utf16Be(c.newName));
            else
                EXPECT_EQ(newNames.at(key), text);
        }
    }
}

TEST(RenameFontImage, EmptyNewNameKeepsTheNames) {
    const std::vector<BYTE> original = ReadBytes(kLiberationSans);
    std::vector<BYTE> image = original;
    char oldName[128], newName[128] = "";
    EXPECT_EQ(RenameFontImage(image, oldName, newName), 15);
    EXPECT_STREQ(oldName, "Liberation Sans");
    // An empty request is answered by filling newName with the old family name, so the buffer must
    // have room for it.
    EXPECT_STREQ(newName, "Liberation Sans");
    EXPECT_EQ(image, original);
}

TEST(RenameFontImage, FamilyInTheSystemLanguageIsPreferred) {
    CTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kLiberationSans)));
    TtfFaceName faces[] = {{3, 1, 0x409, {}}, {3, 1, 0x407, {}}};
    // Ten bytes are the five UTF-16 units of "Alpha" without a terminator; the {} initialiser has
    // already zeroed the rest of the field.
    std::memcpy(faces[0].name, u"Alpha", 10);
    std::memcpy(faces[1].name, u"Beta", 8);
    ASSERT_TRUE(font.SetFaceNames(faces, 2, FALSE, FALSE));
    std::vector<BYTE> image;
    ASSERT_TRUE(font.GetFontFileData(&image));
    for (LANGID language : {0x409, 0x407}) {
        orv::SetDefaultLangID(language);
        // Each language starts from a fresh copy, since renaming overwrites the names the next
        // round looks for.
        std::vector<BYTE> copy = image;
        char oldName[128], newName[128] = "X";
        RenameFontImage(copy, oldName, newName);
        EXPECT_STREQ(oldName, language == 0x407 ? "Beta" : "Alpha");
    }
    // The setting outlives this test, so it is put back for those that run later.
    orv::SetDefaultLangID(0);
}

TEST(RenameFontImage, UnusableImagesStayUnchanged) {
    struct Case {
        const char* what;
        bool reported;
        void (*change)(std::vector<BYTE>&);
    } cases[] = {
        {"collection", false, [](std::vector<BYTE>& f) { std::memcpy(f.data(), "ttcf", 4); }},
        {"no name table", false,
         [](std::vector<BYTE>& f) {
             // The loop ends where the directory does, at 12 + 16 * numTables. Only the tag
             // changes; the table's bytes stay in place.
             for (size_t r = 12; r < 12 + 16u * TtfSpan(f).U16(4); r += 16)
                 if (std::memcmp(f.data() + r, "name", 4) == 0) std::memcpy(f.data() + r, "nome", 4);
         }},
        {"table beyond the file", true, [](std::vector<BYTE>& f) { TtfPutU16(f.data() + 12 + 8, 0x7FFF); }},
        {"name string beyond the table", true,
         [](std::vector<BYTE>& f) {
             TtfSpan file(f);
             // 6 + 10 is the string offset field of the first name record, which now points 65280
             // bytes into the string storage.
             for (DWORD r = 12; r < 12 + 16u * file.U16(4); r += 16)
                 if (file.TagIs(r, "name")) TtfPutU16(f.data() + file.U32(r + 8) + 6 + 10, 0xFF00);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> image = ReadBytes(kLiberationSans);
        c.change(image);
        const std::vector<BYTE> before = image;
        // Boxes left over from earlier calls are drained first, so the count below belongs to this
        // call alone.
        orv::TakeMessageBoxes();
        char oldName[128], newName[128] = "~ORV1";
        EXPECT_EQ(RenameFontImage(image, oldName, newName), 0);
        // The buffer starts uninitialised, so the call itself has to write the empty string on
        // failure.
        EXPECT_STREQ(oldName, "");
        EXPECT_EQ(image, before);
        EXPECT_EQ(orv::TakeMessageBoxes().size(), c.reported ? 1u : 0u);
    }
}

// A stored family name longer than the 127 characters oldName holds is cut.
TEST(RenameFontImage, LongFamilyNameIsCut) {
    CTtf font;
    ASSERT_TRUE(Load(font, ReadBytes(kLiberationSans)));
    TtfWriter name;
    // Format 0, one record, strings at 18 (6 + 12); then platform 3, encoding 1, language 0x409,
    // name id 1, 400 bytes at offset 0. Those 400 bytes are the 200 two-byte units written next.
    const WORD header[] = {0, 1, 18, 3, 1, 0x409, 1, 400, 0};
    for (WORD v : header) name.U16(v);
    for (int i = 0; i < 200; ++i) name.U16('x');
    ASSERT_TRUE(font.ReplaceTable(font.FindTable("name"), name.Take()));
    std::vector<BYTE> image;
    ASSERT_TRUE(font.GetFontFileData(&image));
    char oldName[128], newName[128] = "~ORV2";
    // The length returned is that of the cut name, 128 less the terminator, not the stored 200.
    EXPECT_EQ(RenameFontImage(image, oldName, newName), 127);
    EXPECT_EQ(std::string(oldName), std::string(127, 'x'));
}
