#include <win/file.h>
#include <win/codepage.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TestMachine.h"
#include <win/userpath.h>

namespace {

using orv::test::MachineTest;

class PathTest : public MachineTest {};

TEST_F(PathTest, WindowsPathsMapToNativePaths) {
    const std::string root = machine.Root();
    struct Case {
        const char* windows;
        std::string native;
    } cases[] = {
        {"C:\\Windows\\Temp\\a.txt", root + "/drive_c/Windows/Temp/a.txt"},
        {"c:/Windows/Temp", root + "/drive_c/Windows/Temp"},
        {"C:\\", root + "/drive_c"},
        {"C:\\a\\..\\..\\b\\.\\c", root + "/drive_c/b/c"},  // ".." stops at the drive root
        {"Z:\\usr\\share", "/usr/share"},
        {"Z:\\", "/"},
        {"\\\\server\\share\\dir\\f.pdf", root + "/unc/server/share/dir/f.pdf"},
        {"\\\\?\\C:\\long\\name", root + "/drive_c/long/name"},
        {"\\\\.\\pipe\\ORV2_Dispatcher_00000001", root + "/run/pipe/ORV2_Dispatcher_00000001"},
    };
    for (const auto& c : cases) {
        std::string native;
        ASSERT_TRUE(orv::ToNativePath(std::string(c.windows), native)) << c.windows;
        EXPECT_EQ(native, c.native) << c.windows;
    }
    std::string native;
    EXPECT_FALSE(orv::ToNativePath(std::string("D:\\data"), native));
    EXPECT_FALSE(orv::ToNativePath(std::string("\\\\server"), native));
}

// A message names a file by its native path, the home folder written "~" (and only a
// whole folder of it: a sibling whose name begins alike keeps its full path).
TEST_F(PathTest, PathsForTheUserAreNativeWithTheHomeAsTilde) {
    const char* realHome = std::getenv("HOME");
    const std::string savedHome = realHome ? realHome : "";
    setenv("HOME", "/home/ann/", 1);
    struct Case {
        const char* path;
        const char* shown;
    } cases[] = {
        {"Z:\\home\\ann\\Documents\\Orbisk Jobs\\Kbd doc.pdf", "~/Documents/Orbisk Jobs/Kbd doc.pdf"},
        {"Z:\\home\\ann", "~"},
        {"Z:\\home\\anna\\x.pdf", "/home/anna/x.pdf"},
        {"Z:\\srv\\out.pdf", "/srv/out.pdf"},
    };
    for (const auto& c : cases) {
        std::string shown;
        EXPECT_TRUE(orv::ToPathForUser(std::string(c.path), shown)) << c.path;
        EXPECT_EQ(shown, c.shown) << c.path;
        shown.clear();
        EXPECT_TRUE(orv::ToPathForUser(orv::AnsiToWide(c.path), shown)) << c.path;
        EXPECT_EQ(shown, c.shown) << c.path;
    }
    std::string shown = "kept";
    EXPECT_FALSE(orv::ToPathForUser(std::string("D:\\data"), shown));
    EXPECT_EQ(shown, "kept");
    if (realHome) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
}

// Paths are mapped on one thread while another replaces the machine root: every mapping
// sees one whole root, never a string being reassigned.
TEST_F(PathTest, TheMachineRootMayBeReplacedWhilePathsAreMapped) {
    const std::string first = machine.Root() + "/first-root-with-a-name-longer-than-any-short-string";
    const std::string second = machine.Root() + "/second-root-with-a-name-longer-than-any-short-string";
    std::atomic<bool> done{false};
    orv::SetMachineRoot(first);  // the mapper never sees the fixture's own root
    std::thread mapper([&] {
        while (!done) {
            std::string native;
            ASSERT_TRUE(orv::ToNativePath(std::string("C:\\x"), native));
            ASSERT_TRUE(native == first + "/drive_c/x" || native == second + "/drive_c/x") << native;
        }
    });
    for (int i = 0; i < 2000; ++i) orv::SetMachineRoot(i % 2 ? first : second);
    done = true;
    mapper.join();
    orv::SetMachineRoot(machine.Root());
}

TEST_F(PathTest, NativePathsMapBackToWindowsPaths) {
    const std::string root = machine.Root();
    EXPECT_EQ(orv::ToWindowsPath(root + "/drive_c/Windows/Temp/x.tmp"), "C:\\Windows\\Temp\\x.tmp");
    EXPECT_EQ(orv::ToWindowsPath(root + "/drive_c"), "C:\\");
    EXPECT_EQ(orv::ToWindowsPath(root + "/unc/srv/docs/a.pdf"), "\\\\srv\\docs\\a.pdf");
    EXPECT_EQ(orv::ToWindowsPath("/usr/share/fonts"), "Z:\\usr\\share\\fonts");
    EXPECT_EQ(orv::ToWindowsPathW("/tmp/a b"), u"Z:\\tmp\\a b");
}

TEST_F(PathTest, ExistingNamesAreFoundWhateverTheirCase) {
    machine.WriteFile(machine.DriveC("Program Files/Orbisk2/Readme.TXT"), "x");
    std::string native;
    ASSERT_TRUE(orv::ToNativePath(std::string("C:\\PROGRAM FILES\\orbisk2\\readme.txt"), native));
    EXPECT_EQ(native, machine.DriveC("Program Files/Orbisk2/Readme.TXT"));
    // A name that does not exist yet keeps the caller's spelling below the part that exists.
    ASSERT_TRUE(orv::ToNativePath(std::string("c:\\program files\\New\\File.txt"), native));
    EXPECT_EQ(native, machine.DriveC("Program Files/New/File.txt"));
}

// Names below a drive and the server and share of a UNC name ignore case, also beyond
// ASCII; a lookup that misses sees a file made right afterwards.
TEST_F(PathTest, CaseIsIgnoredBeyondAsciiAndInUncNames) {
    machine.WriteFile(machine.Root() + "/unc/Server/Share/Docs/f.txt", "x");
    machine.WriteFile(machine.DriveC("\xC3\x84rger/\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.txt"), "x");  // Ärger/пример.txt
    struct Case {
        std::u16string windows;
        std::string native;
    } cases[] = {
        {u"\\\\SERVER\\share\\DOCS\\F.TXT", machine.Root() + "/unc/Server/Share/Docs/f.txt"},
        {u"C:\\\u00E4RGER\\\u041F\u0420\u0418\u041C\u0415\u0420.TXT",
         machine.DriveC("\xC3\x84rger/\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.txt")},
    };
    for (const auto& c : cases) {
        std::string native;
        ASSERT_TRUE(orv::ToNativePath(c.windows, native));
        EXPECT_EQ(native, c.native);
    }

    // The folder's listing may be kept between lookups; a new name still counts at once.
    for (int i = 0; i < 50; ++i) machine.WriteFile(machine.DriveC("many/file" + std::to_string(i) + ".txt"), "");
    usleep(100000);  // older than any file system clock tick, so the listing is kept
    std::string native;
    ASSERT_TRUE(orv::ToNativePath(std::string("C:\\MANY\\LATE.TXT"), native));
    EXPECT_EQ(native, machine.DriveC("many/LATE.TXT"));
    machine.WriteFile(machine.DriveC("many/late.txt"), "");
    ASSERT_TRUE(orv::ToNativePath(std::string("C:\\MANY\\LATE.TXT"), native));
    EXPECT_EQ(native, machine.DriveC("many/late.txt"));
    ASSERT_TRUE(orv::ToNativePath(std::string("C:\\MANY\\FILE7.TXT"), native));
    EXPECT_EQ(native, machine.DriveC("many/file7.txt"));
}

TEST_F(PathTest, NonAsciiNamesFollowTheAnsiCodePage) {
    std::string native;
    ASSERT_TRUE(orv::ToNativePath(std::string("C:\\R\xE9sum\xE9.pdf"), native));  // cp1252 é
    EXPECT_EQ(native, machine.DriveC("R\xC3\xA9sum\xC3\xA9.pdf"));
    EXPECT_EQ(orv::ToWindowsPath(machine.DriveC("R\xC3\xA9sum\xC3\xA9.pdf")), "C:\\R\xE9sum\xE9.pdf");
}

TEST_F(PathTest, RelativePathsUseTheCurrentDirectory) {
    std::filesystem::path saved = std::filesystem::current_path();
    ASSERT_TRUE(CreateDirectoryA("C:\\work", nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\work"));
    char cwd[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, cwd), 7u);
    EXPECT_STREQ(cwd, "C:\\work");
    std::string native;
    ASSERT_TRUE(orv::ToNativePath(std::string("sub\\f.txt"), native));
    EXPECT_EQ(native, machine.DriveC("work/sub/f.txt"));
    ASSERT_TRUE(orv::ToNativePath(std::string("\\other"), native));  // rooted on the current drive
    EXPECT_EQ(native, machine.DriveC("other"));
    // A native absolute path means the same file from a folder of drive C: as from anywhere.
    ASSERT_TRUE(orv::ToNativePath(std::string("/usr/share/../lib/x"), native));
    EXPECT_EQ(native, "/usr/lib/x");
    char rooted[MAX_PATH];
    EXPECT_EQ(GetFullPathNameA("/usr/share/x.pdf", MAX_PATH, rooted, nullptr), 18u);
    EXPECT_STREQ(rooted, "Z:\\usr\\share\\x.pdf");
    char full[MAX_PATH];
    LPSTR filePart = nullptr;
    EXPECT_EQ(GetFullPathNameA("sub\\f.txt", MAX_PATH, full, &filePart), 17u);
    EXPECT_STREQ(full, "C:\\work\\sub\\f.txt");
    EXPECT_STREQ(filePart, "f.txt");
    std::filesystem::current_path(saved);
}

}  // namespace
