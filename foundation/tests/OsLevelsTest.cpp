/*
 * Checks how a Windows version set by the test becomes OS levels, version numbers and a display
 * name, and how a module's version resource is read. GetOsVersion follows the version that is set
 * at the moment of the call, whereas OsLevel9x, OsLevelNT and StoredOsVersion keep giving what the
 * last StoreOsLevels saved. Both the set version and the saved levels outlive a single test, so
 * they have to be put back.
 */
#include <win/version.h>
#include <win/msgbox.h>
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

#include "FoundationTest.h"
#include "OsLevels.h"

namespace {

using orv::test::Utf8;

class OsLevelsTest : public ::testing::Test {
protected:
    // Runs even after an ASSERT has ended a test early, so a version or language set there does
    // not reach the next test. It does not touch the levels saved by StoreOsLevels.
    void TearDown() override {
        orv::ResetWindowsVersion();
        orv::SetDefaultLangID(0);
    }
};

TEST_F(OsLevelsTest, LevelsAndNames) {
    // At most one of the two levels is nonzero, which tells the 9x family from NT; Win32s gets
    // zero for both. The NT level stops at 4, shared by 5.2 and everything above it. A user32
    // version of 0.0 leaves the platform's own numbers standing, as in the 3.51 row.
    const struct {
        DWORD platform, major, minor;
        WORD user32Major, user32Minor;
        int level9x, levelNT;
        WORD outMajor, outMinor;
        const char* name;
    } cases[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 4, 0, 1, 0, 4, 0, "Windows 95"},
        {VER_PLATFORM_WIN32_WINDOWS, 3, 95, 0, 0, 1, 0, 3, 95, "Windows 95"},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 4, 10, 2, 0, 4, 10, "Windows 98"},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 4, 90, 3, 0, 4, 90, "Windows Me"},
        {VER_PLATFORM_WIN32_WINDOWS, 5, 0, 0, 0, 3, 0, 5, 0, "Windows Me"},
        {VER_PLATFORM_WIN32_NT, 4, 0, 4, 0, 0, 1, 4, 0, "Windows NT 4.0"},
        {VER_PLATFORM_WIN32_NT, 3, 51, 0, 0, 0, 1, 3, 51, "Windows NT 3.51"},
        {VER_PLATFORM_WIN32_NT, 5, 0, 5, 0, 0, 2, 5, 0, "Windows 2000"},
        {VER_PLATFORM_WIN32_NT, 5, 1, 5, 1, 0, 3, 5, 1, "Windows XP"},
        {VER_PLATFORM_WIN32_NT, 5, 2, 5, 2, 0, 4, 5, 2, "Windows 2003 Server"},
        {VER_PLATFORM_WIN32_NT, 6, 0, 6, 0, 0, 4, 6, 0, "Windows Vista"},
        {VER_PLATFORM_WIN32_NT, 6, 1, 6, 1, 0, 4, 6, 1, "Windows 7"},
        {VER_PLATFORM_WIN32_NT, 10, 0, 10, 0, 0, 4, 10, 0, "Windows 10.0"},
        // user32.dll's product version wins over what GetVersionEx says.
        {VER_PLATFORM_WIN32_NT, 5, 1, 6, 0, 0, 4, 6, 0, "Windows Vista"},
        {VER_PLATFORM_WIN32s, 3, 10, 0, 0, 0, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        orv::WindowsVersion v;
        v.platformId = c.platform;
        v.major = c.major;
        v.minor = c.minor;
        v.user32Major = c.user32Major;
        v.user32Minor = c.user32Minor;
        orv::SetWindowsVersion(v);
        // No row expects -1 or 99, so an output that the call leaves unwritten fails the
        // comparison.
        int level9x = -1, levelNT = -1;
        WORD major = 99, minor = 99;
        GetOsVersion(&level9x, &levelNT, &major, &minor);
        EXPECT_EQ(level9x, c.level9x) << c.name;
        EXPECT_EQ(levelNT, c.levelNT) << c.name;
        EXPECT_EQ(major, c.outMajor) << c.name;
        EXPECT_EQ(minor, c.outMinor) << c.name;
        // The version outputs are optional, and a caller that wants only the levels passes null
        // for them.
        GetOsVersion(&level9x, &levelNT, nullptr, nullptr);
        TCHAR name[100];
        // The result is the length without the terminator, which makes it 0 for the empty Win32s
        // name.
        EXPECT_EQ(GetOsDisplayName(name), static_cast<int>(std::strlen(c.name)));
        EXPECT_EQ(Utf8(name), c.name);
    }
}

TEST_F(OsLevelsTest, DefaultIsEnglishWindowsXpAndOtherLanguagesAreNamed) {
    int level9x = -1, levelNT = -1;
    GetOsVersion(&level9x, &levelNT, nullptr, nullptr);
    EXPECT_EQ(level9x, 0);
    EXPECT_EQ(levelNT, 3);
    TCHAR name[100];
    GetOsDisplayName(name);
    EXPECT_EQ(Utf8(name), "Windows XP");

    // 0x0407 is German. English adds nothing to the name, but here " German" follows "Windows XP":
    // 10 + 7 = 17 characters.
    orv::SetDefaultLangID(0x0407);
    EXPECT_EQ(GetOsDisplayName(name), 17);
    EXPECT_EQ(Utf8(name), "Windows XP German");
}

// The modules of the system carry their version as their resource library does.
TEST_F(OsLevelsTest, ModuleVersionResources) {
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSize(TEXT("orvr232.dll"), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfo(TEXT("orvr232.dll"), handle, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // VerQueryValue hands out pointers into block, so the vector must stay alive and unresized
    // while fixed, translation and text are in use.
    ASSERT_TRUE(VerQueryValue(block.data(), TEXT("\\"), reinterpret_cast<LPVOID*>(&fixed), &length));
    // The high word is the major version and the low word the minor one, so this reads 2.0.
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020000u);
    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValue(block.data(), TEXT("\\VarFileInfo\\Translation"), reinterpret_cast<LPVOID*>(&translation),
                              &length));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    // Code page 1200 is 0x04B0. Together with language 0x0409 it forms the table name 040904B0
    // used in the queries below.
    EXPECT_EQ(translation[1], 1200);

    TCHAR* text = nullptr;
    ASSERT_TRUE(VerQueryValue(block.data(), TEXT("\\StringFileInfo\\040904B0\\ProductName"),
                              reinterpret_cast<LPVOID*>(&text), &length));
    EXPECT_EQ(Utf8(text), "Orbisk 2");
    // For strings the length counts characters with the terminator: 8 + 1.
    EXPECT_EQ(length, 9u);
    // The table name is in lowercase here and in uppercase above; both must find the same table.
    ASSERT_TRUE(VerQueryValue(block.data(), TEXT("\\StringFileInfo\\040904b0\\FileVersion"),
                              reinterpret_cast<LPVOID*>(&text), &length));
    EXPECT_EQ(Utf8(text), "2.0.0.0");
    // A language without a table and a string missing from an existing table both have to fail.
    EXPECT_FALSE(VerQueryValue(block.data(), TEXT("\\StringFileInfo\\040704b0\\ProductName"),
                               reinterpret_cast<LPVOID*>(&text), &length));
    EXPECT_FALSE(VerQueryValue(block.data(), TEXT("\\StringFileInfo\\040904b0\\Comments"),
                               reinterpret_cast<LPVOID*>(&text), &length));

    EXPECT_EQ(GetFileVersionInfoSize(TEXT("C:\\no\\such.dll"), &handle), 0u);
    // A buffer one byte short is refused.
    EXPECT_EQ(GetFileVersionInfo(TEXT("orvr232.dll"), 0, size - 1, block.data()), FALSE);
}

}  // namespace

TEST_F(OsLevelsTest, TheIdentityKeepsTheLevelsItStoredAtStartUp) {
    orv::WindowsVersion v98;
    v98.platformId = VER_PLATFORM_WIN32_WINDOWS;
    // The user32 version is set along with the platform's, because it wins whenever it is present.
    v98.major = v98.user32Major = 4;
    v98.minor = v98.user32Minor = 10;
    orv::SetWindowsVersion(v98);
    StoreOsLevels();
    EXPECT_EQ(OsLevel9x(), 2);
    EXPECT_EQ(OsLevelNT(), 0);
    WORD major = 0, minor = 0;
    StoredOsVersion(&major, &minor);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 10);
    // The stored values hold for the whole process, whatever the system answers later.
    orv::ResetWindowsVersion();
    EXPECT_EQ(OsLevel9x(), 2);
    // Only a new store picks up the reset version, here 5.1 with NT level 3. It also leaves the
    // default levels behind for tests that run later in this process.
    StoreOsLevels();
    EXPECT_EQ(OsLevel9x(), 0);
    EXPECT_EQ(OsLevelNT(), 3);
    StoredOsVersion(&major, &minor);
    EXPECT_EQ(minor, 1);
}
