// Fonts added at run time: from a file, through a resource file, and from memory.
#include <win/error.h>
#include <win/file.h>
#include <TestMachine.h>

#include <algorithm>
#include <vector>

#include "FontTestSupport.h"

namespace orv::test {
namespace {

// Liberation Sans under a family name of its own, as an embedded font gets one before
// it is installed.
std::string RenamedFont(const std::string& family) {
    // Each test passes a different family name, so a face that answers to it can only be the font
    // that test added.
    return RenameFont(ReadBytes(kLiberation + "LiberationSans-Regular.ttf"), "Liberation Sans", family);
}

// Asks about enumeration only. A font can be selectable by name and still be missing here, so the
// tests check this apart from FaceFor.
bool Listed(const std::string& family) {
    auto names = EnumeratedFamilies();
    return std::find(names.begin(), names.end(), family) != names.end();
}

// Selecting a family that is not installed still yields some face, so the returned name equals the
// requested one only while the font is available. A new FontDc on each call makes the lookup start
// afresh.
std::string FaceFor(const std::string& family) {
    FontDc dc;
    dc.Select(family.c_str(), -1000);
    return dc.Face();
}

class RuntimeFonts : public MachineTest {};

TEST_F(RuntimeFonts, ResourceFileInstallsAHiddenFontUntilRemoved) {
    const std::string family = "Orbisk Test One";
    std::string data = machine.DriveC("Windows/Temp/font1.tmp");
    TestMachine::WriteFile(data, RenamedFont(family));
    const char* resource = "C:\\Windows\\Temp\\font1.fot";
    const char* fontFile = "C:\\Windows\\Temp\\font1.tmp";

    // Checks the premise: unless the name is unknown beforehand, the match after installing would
    // prove nothing.
    ASSERT_NE(FaceFor(family), family);
    // The first argument, 1, marks the font hidden. This call only writes the resource file; the
    // font becomes usable once AddFontResourceA is given that file.
    ASSERT_TRUE(CreateScalableFontResourceA(1, resource, fontFile, nullptr));
    EXPECT_FALSE(CreateScalableFontResourceA(1, resource, fontFile, nullptr)) << "the resource file exists";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    ASSERT_EQ(AddFontResourceA(resource), 1);
    EXPECT_EQ(FaceFor(family), family);
    EXPECT_FALSE(Listed(family)) << "a hidden font is not enumerated";

    // A font created while installed keeps its face after the removal.
    FontDc held;
    held.Select(family.c_str(), -1000);
    ASSERT_TRUE(RemoveFontResourceA(resource));
    // FaceFor selects anew and so sees the removal, while held made its selection before it.
    EXPECT_NE(FaceFor(family), family);
    EXPECT_EQ(held.Face(), family);
    EXPECT_EQ(held.FontData(), ReadBytes(data));
    EXPECT_FALSE(RemoveFontResourceA(resource)) << "nothing left to remove";
}

TEST_F(RuntimeFonts, FontFileAddedTwiceNeedsTwoRemovals) {
    const std::string family = "Orbisk Test Two";
    TestMachine::WriteFile(machine.DriveC("f/two.ttf"), RenamedFont(family));
    const char16_t* name = u"C:\\f\\two.ttf";
    ASSERT_EQ(AddFontResourceExW(name, 0, nullptr), 1);
    // Both calls name the same file, and flags of 0 make the Ex form equal to the plain one. The
    // count goes to 2, the first removal leaves 1 and the font stays, the second leaves 0 and it
    // goes.
    ASSERT_EQ(AddFontResourceW(name), 1);
    EXPECT_TRUE(Listed(family));
    EXPECT_TRUE(RemoveFontResourceW(name));
    EXPECT_EQ(FaceFor(family), family);
    EXPECT_TRUE(RemoveFontResourceW(name));
    EXPECT_NE(FaceFor(family), family);
    EXPECT_FALSE(Listed(family));
}

TEST_F(RuntimeFonts, MemoryFontIsFoundButNotListed) {
    const std::string family = "Orbisk Test Mem";
    std::string bytes = RenamedFont(family);
    DWORD faces = 0;
    HANDLE fonts = AddFontMemResourceEx(bytes.data(), DWORD(bytes.size()), nullptr, &faces);
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(faces, 1u);
    bytes.assign(bytes.size(), '\0');  // the caller's buffer is not kept
    // The first lookup comes after the buffer was zeroed, so it succeeds only if the font's bytes
    // were copied when it was added.
    EXPECT_EQ(FaceFor(family), family);
    EXPECT_FALSE(Listed(family));
    EXPECT_TRUE(RemoveFontMemResourceEx(fonts));
    EXPECT_NE(FaceFor(family), family);
    // The handle was used up by the first removal.
    EXPECT_FALSE(RemoveFontMemResourceEx(fonts));
}

TEST_F(RuntimeFonts, BadFontsAreRefused) {
    EXPECT_EQ(AddFontResourceA("C:\\missing.ttf"), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND)) << "the installer retries on this code";

    TestMachine::WriteFile(machine.DriveC("junk.ttf"), std::string(300, 'x'));
    EXPECT_EQ(AddFontResourceA("C:\\junk.ttf"), 0);
    // Writing a resource file also requires a readable font behind it.
    EXPECT_FALSE(CreateScalableFontResourceA(1, "C:\\junk.fot", "C:\\junk.ttf", nullptr));

    // A truncated font: its tables point past the end of the file.
    std::string cut = ReadBytes(kLiberation + "LiberationSans-Regular.ttf").substr(0, 4000);
    TestMachine::WriteFile(machine.DriveC("cut.ttf"), cut);
    EXPECT_EQ(AddFontResourceA("C:\\cut.ttf"), 0);
    DWORD faces = 7;
    EXPECT_EQ(AddFontMemResourceEx(cut.data(), DWORD(cut.size()), nullptr, &faces), nullptr);

    // A font without outlines: neither glyf and loca nor a CFF table in its directory.
    std::string bare = ReadBytes(kLiberation + "LiberationSans-Regular.ttf");
    // The directory is a 12-byte header and 16 bytes per table, with the table count big-endian at
    // offset 4. Bytes 00 12 give 18 tables, ending at 12 + 288 = 300. The uint8_t casts keep bytes
    // above 127 from turning negative.
    const size_t directoryEnd = 12 + 16 * size_t(uint8_t(bare[4]) << 8 | uint8_t(bare[5]));
    const size_t glyf = bare.find("glyf");
    // Ensures the tag found is a directory entry and not table data; a failed search gives npos,
    // which fails here too, before the write below.
    ASSERT_LT(glyf, directoryEnd);
    // The tag becomes "gly_", so the table cannot be found by name while every size and offset
    // stays as it was.
    bare[glyf + 3] = '_';
    TestMachine::WriteFile(machine.DriveC("bare.ttf"), bare);
    EXPECT_EQ(AddFontResourceA("C:\\bare.ttf"), 0);
    // A collection of faces with CFF outlines is taken whole.
    EXPECT_EQ(AddFontResourceA("Z:\\usr\\share\\fonts\\opentype\\noto\\NotoSansCJK-Regular.ttc"), 10);
}

TEST_F(RuntimeFonts, DamagedImagesAreRefusedWholeOnesTaken) {
    struct Case {
        const char* file;
        DWORD faces;  // 0: refused
    };
    const Case cases[] = {
        {"subset.ttf", 1},      {"pair.ttc", 2},         {"truncated.ttf", 0}, {"ttc-count.ttc", 0},
        {"ttc-offset.ttc", 0},  {"table-length.ttf", 0}, {"upem-zero.ttf", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = ReadBytes(std::string(ORV_GDI_SEEDS) + "/" + c.file);
        // An empty read would be refused as well, letting the damaged cases pass without testing
        // their files.
        ASSERT_FALSE(bytes.empty());
        DWORD faces = 0;
        HANDLE fonts = AddFontMemResourceEx(bytes.data(), DWORD(bytes.size()), nullptr, &faces);
        EXPECT_EQ(fonts != nullptr, c.faces != 0);
        EXPECT_EQ(faces, c.faces);
        if (fonts) {
            EXPECT_TRUE(RemoveFontMemResourceEx(fonts));
        }
    }
}

TEST_F(RuntimeFonts, ResourceFileWithCurrentPath) {
    const std::string family = "Orbisk Test Cur";
    TestMachine::WriteFile(machine.DriveC("fonts/cur.ttf"), RenamedFont(family));
    // The font file is given without a directory and the last argument supplies it, so the two
    // together name C:\fonts\cur.ttf.
    ASSERT_TRUE(CreateScalableFontResourceA(0, "C:\\fonts\\cur.fot", "cur.ttf", "C:\\fonts"));
    ASSERT_EQ(AddFontResourceExA("C:\\fonts\\cur.fot", FR_PRIVATE, nullptr), 1);
    EXPECT_TRUE(Listed(family)) << "not hidden";
    // The removal repeats the FR_PRIVATE flag the font was added with.
    EXPECT_TRUE(RemoveFontResourceExA("C:\\fonts\\cur.fot", FR_PRIVATE, nullptr));
}

}  // namespace
}  // namespace orv::test
