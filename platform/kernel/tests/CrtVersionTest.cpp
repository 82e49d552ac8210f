/*
 * Checks the C runtime's path and stat functions, the reported system version and locale, version
 * resources and charset translation against the results Windows programs expect. Tests that need
 * files write them through the host's file system and then ask for them by their C: paths. The
 * version tests switch the emulated release and language for the whole process, and their fixture
 * puts both back. For version data read from a library, a small ELF image is built byte by byte,
 * read once intact and then once for each kind of damage.
 */
#include <win/resources.h>
#include <win/error.h>
#include <win/file.h>
#include <win/version.h>
#include <win/gdirecords.h>
#include <win/crt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "TestMachine.h"

namespace {

using orv::test::MachineTest;
using orv::test::TestMachine;

// Each row gives a path and its four expected parts. Only the last dot of the last component
// starts the extension, so the dot in the folder "b.c" does not count; both slashes separate
// folders, and a share path has no drive but keeps its server in `dir`.
TEST(Crt, SplitAndMakePaths) {
    const struct {
        const char* path;
        const char *drive, *dir, *fname, *ext;
    } cases[] = {
        {"C:\\a\\b.c\\name.tar.gz", "C:", "\\a\\b.c\\", "name.tar", ".gz"},
        {"name", "", "", "name", ""},
        {"\\\\srv\\share\\x.txt", "", "\\\\srv\\share\\", "x", ".txt"},
        {"C:file.", "C:", "", "file", "."},
        {"a/b\\c", "", "a/b\\", "c", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        _splitpath(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(fname, c.fname) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    char fname[_MAX_FNAME];
    // Parts the caller does not want may be null.
    _splitpath("C:\\x\\y.z", nullptr, nullptr, fname, nullptr);
    EXPECT_STREQ(fname, "y");
    // A name longer than its part is cut, never written past it.
    std::string longName = "C:\\" + std::string(400, 'n') + ".e";
    _splitpath(longName.c_str(), nullptr, nullptr, fname, nullptr);
    EXPECT_EQ(std::strlen(fname), size_t(_MAX_FNAME - 1));

    WCHAR wdir[_MAX_DIR], wext[_MAX_EXT];
    _wsplitpath(u"C:\\a\\b.txt", nullptr, wdir, nullptr, wext);
    EXPECT_EQ(std::u16string(wdir), u"\\a\\");
    EXPECT_EQ(std::u16string(wext), u".txt");

    char path[_MAX_PATH];
    // _makepath supplies the colon, the backslash after the folder and the dot when they are
    // missing; the second call shows that it doubles none that are already there.
    _makepath(path, "C", "\\dir", "name", "txt");
    EXPECT_STREQ(path, "C:\\dir\\name.txt");
    _makepath(path, nullptr, "dir\\", "name", ".txt");
    EXPECT_STREQ(path, "dir\\name.txt");
}

TEST_F(MachineTest, CrtStatAndFullPath) {
    TestMachine::WriteFile(machine.DriveC("folder/file.txt"), "12345");
    struct _stat st {};
    ASSERT_EQ(_stat("C:\\folder\\file.txt", &st), 0);
    EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFREG);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_GT(st.st_mtime, 0);
    ASSERT_EQ(_stat("C:\\folder", &st), 0);
    EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFDIR);
    // The drive's root is the exception to the rule below: its trailing backslash belongs to the
    // name.
    EXPECT_EQ(_stat("C:\\", &st), 0);
    // As on Windows, a folder named with a trailing backslash is not found.
    errno = 0;
    EXPECT_EQ(_stat("C:\\folder\\", &st), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_stat("C:\\missing", &st), -1);
    EXPECT_EQ(_wstat(u"C:\\folder\\file.txt", &st), 0);

    // The current directory belongs to the whole process, so it is kept here and restored at the
    // end for the tests that follow.
    std::filesystem::path saved = std::filesystem::current_path();
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\folder"));
    char full[_MAX_PATH];
    // This test never creates "sub"; the dots are resolved in the text alone.
    ASSERT_NE(_fullpath(full, "sub\\..\\file.txt", sizeof(full)), nullptr);
    EXPECT_STREQ(full, "C:\\folder\\file.txt");
    // The full path has 18 characters and needs 19 with its terminator.
    EXPECT_EQ(_fullpath(full, "file.txt", 5), nullptr);  // does not fit
    // With a null buffer the function allocates the result itself, and the caller has to free it.
    char* allocated = _fullpath(nullptr, "x", 0);
    ASSERT_NE(allocated, nullptr);
    EXPECT_STREQ(allocated, "C:\\folder\\x");
    std::free(allocated);
    WCHAR wide[_MAX_PATH];
    // The wide form takes its size in WCHARs, not in bytes.
    ASSERT_NE(_wfullpath(wide, u"..\\y", _MAX_PATH), nullptr);
    EXPECT_EQ(std::u16string(wide), u"C:\\y");
    std::filesystem::current_path(saved);
}

class VersionTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so a changed release or language cannot leak
    // into the next test.
    void TearDown() override {
        orv::ResetWindowsVersion();
        orv::SetDefaultLangID(0);
    }
};

TEST_F(VersionTest, TheEmulatedRelease) {
    OSVERSIONINFOA info{};
    EXPECT_FALSE(GetVersionExA(&info));  // the size must be set
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_STREQ(info.szCSDVersion, "Service Pack 2");
    char folder[MAX_PATH];
    // On success the length comes back without the terminator (19); when the buffer is too small,
    // the size needed comes back with it (20).
    EXPECT_EQ(GetSystemDirectoryA(folder, MAX_PATH), 19u);
    EXPECT_STREQ(folder, "C:\\Windows\\System32");
    EXPECT_EQ(GetSystemDirectoryA(folder, 5), 20u);  // the size needed

    // A release of the Windows 9x line, 4.90, to show that the version calls, the system folder
    // and the locale all follow the settings.
    orv::WindowsVersion me;
    me.platformId = VER_PLATFORM_WIN32_WINDOWS;
    me.major = 4;
    me.minor = 90;
    me.build = 3000;
    me.user32Major = 0;
    me.user32Minor = 0;
    orv::SetWindowsVersion(me);
    orv::SetDefaultLangID(0x0411);
    OSVERSIONINFOW wide{};
    wide.dwOSVersionInfoSize = sizeof(wide);
    ASSERT_TRUE(GetVersionExW(&wide));
    EXPECT_EQ(wide.dwMinorVersion, 90u);
    // On the 9x line the high word of the build number repeats the version, so only the low word
    // is compared.
    EXPECT_EQ(LOWORD(wide.dwBuildNumber), 3000);
    // The top bit of GetVersion marks the 9x line; on NT it is clear.
    EXPECT_NE(GetVersion() & 0x80000000u, 0u);
    GetSystemDirectoryA(folder, MAX_PATH);
    EXPECT_STREQ(folder, "C:\\Windows\\System");

    char language[81];
    // The count includes the terminator: eight letters and one more.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, language, 81), 9);
    EXPECT_STREQ(language, "Japanese");
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, language, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    WCHAR id[8];
    // The language comes back as four hexadecimal digits, the same 0x0411 that was set above.
    GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTLANGUAGE, id, 8);
    EXPECT_EQ(std::u16string(id), u"0411");
}

TEST_F(VersionTest, SystemLibrariesCarryTheirVersion) {
    orv::WindowsVersion v;
    v.user32Major = 4;
    v.user32Minor = 10;
    orv::SetWindowsVersion(v);
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    DWORD handle = 1;
    // The odd mix of cases checks that the path is matched without regard to case.
    DWORD size = GetFileVersionInfoSizeA("c:\\windows\\system32\\USER32.DLL", &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA("C:\\Windows\\System32\\user32.dll", 0, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // `info` is set to point into `block`, so it is valid only as long as the block is.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    // The major version is in the high word and the minor in the low one: 4.10 gives 0x0004 and
    // 0x000A.
    EXPECT_EQ(info->dwProductVersionMS, 0x0004000Au);
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\ProductName",
                                reinterpret_cast<LPVOID*>(&info), &length));
    // A buffer one byte short is refused rather than filled in part.
    EXPECT_FALSE(GetFileVersionInfoA("C:\\Windows\\System32\\user32.dll", 0, size - 1, block.data()));

    // The name alone is not enough: a user32.dll outside the system folder gets no version from
    // the setting.
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\other\\user32.dll", &handle), 0u);
    v.user32Major = v.user32Minor = 0;  // a user32.dll without a version resource
    orv::SetWindowsVersion(v);
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Windows\\System32\\user32.dll", &handle), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

// A library file laid out by hand: the ELF head, the section names at 64, the version section
// at 128 (312 bytes), and three section headers (none, the names, the version) at 448.
struct HandLibrary {
    // 640 bytes, all zero at first. The zeros end every text put in later and also form the empty
    // section header 0.
    std::string bytes = std::string(448 + 3 * 64, '\0');
    // Writes the low byte first, as the little-endian head demands: 448 (0x1C0) in 8 bytes starts
    // C0 01.
    void Put(size_t at, uint64_t value, int size) {
        for (int i = 0; i < size; ++i) bytes[at + i] = char(value >> (8 * i));
    }
    // Replaces as many bytes as it writes, so the image keeps its size and the fixed offsets stay
    // right.
    void Text(size_t at, const std::string& text) { bytes.replace(at, text.size(), text); }
    HandLibrary() {
        // The literal is split because E is a hexadecimal digit and would otherwise be read as
        // part of the \x escape.
        Text(0, std::string("\x7f" "ELF\x02\x01\x01", 7));  // 64-bit, little-endian, version 1
        Put(16, 3, 2);                                      // a shared object
        Put(18, 62, 2);                                     // x86-64
        Put(0x28, 448, 8);                                  // the section headers' offset
        Put(0x34, 64, 2);                                   // the head's size
        Put(0x3A, 64, 2);                                   // a section header's size
        Put(0x3C, 3, 2);                                    // three sections
        Put(0x3E, 1, 2);                                    // the names are section 1
        // The names start at offsets 1 and 11, which the Section calls below pass on; the length
        // 23 is given because the text contains zeros.
        Text(64, std::string("\0.shstrtab\0orv_version\0", 23));
        Text(128, std::string("ORVVER1\0", 8));
        // Eight 16-bit numbers from 136 end at 152, where the first text begins.
        const uint16_t numbers[8] = {2, 7, 1, 3, 2, 7, 0, 0};  // file and product version
        for (int i = 0; i < 8; ++i) Put(136 + 2 * i, numbers[i], 2);
        Text(152, "Hand Made Ltd");
        Text(216, "Hand Product");
        Text(280, "2.7");
        Text(312, "A library laid out by hand");
        Section(1, 1, 3, 64, 23);    // SHT_STRTAB
        Section(2, 11, 1, 128, 312);  // SHT_PROGBITS
    }
    // Fills only four fields, at their places in a 64-bit ELF section header; the others stay
    // zero. Header 2 begins at 448 + 128 = 576.
    void Section(int index, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
        const size_t at = 448 + 64 * size_t(index);
        Put(at, name, 4);
        Put(at + 4, type, 4);
        Put(at + 24, offset, 8);
        Put(at + 32, size, 8);
    }
};

TEST_F(MachineTest, VersionReadFromTheLibrarysSection) {
    ASSERT_EQ(std::string(ORV_VERSION_MAGIC, 8), std::string("ORVVER1\0", 8));
    // Answers "(none)" when there is no version block and "(no value)" when a block lacks an
    // entry, so the damage cases below cannot pass for the wrong reason.
    auto productVersion = [](const char* path) -> std::string {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(path, &handle);
        std::string block(size, '\0');
        if (!size || !GetFileVersionInfoA(path, 0, size, block.data())) return "(none)";
        char* text = nullptr;
        UINT length = 0;
        VS_FIXEDFILEINFO* info = nullptr;
        if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &length) ||
            !VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\ProductVersion", reinterpret_cast<LPVOID*>(&text),
                            &length))
            return "(no value)";
        return std::string(text) + " " + std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
               std::to_string(LOWORD(info->dwFileVersionMS)) + "." + std::to_string(HIWORD(info->dwFileVersionLS)) +
               "." + std::to_string(LOWORD(info->dwFileVersionLS));
    };
    // The file on disk ends in .so, while the program asks for it as a .dll.
    const std::string file = machine.DriveC("lib/hand.so");
    TestMachine::WriteFile(file, HandLibrary().bytes);
    EXPECT_EQ(productVersion("C:\\lib\\hand.dll"), "2.7 2.7.1.3");

    struct Damage {
        const char* what;
        void (*apply)(HandLibrary&);
    };
    // Each entry spoils one thing in a good library, so a failure points to one check. Several go
    // just over a limit: section 3 of 3, name offset 23 in a table of 23 bytes, or 311 bytes
    // instead of 312. The "x" at 64 + 22 overwrites the zero that ends the section's name, so the
    // name runs on.
    const Damage damages[] = {
        {"section headers past the end", [](HandLibrary& l) { l.Put(0x28, 1 << 20, 8); }},
        {"more sections than the file holds", [](HandLibrary& l) { l.Put(0x3C, 0xFFFF, 2); }},
        {"the names' section beyond the count", [](HandLibrary& l) { l.Put(0x3E, 3, 2); }},
        {"names past the end", [](HandLibrary& l) { l.Section(1, 1, 3, uint64_t(1) << 40, 23); }},
        {"names larger than any library's",
         [](HandLibrary& l) {
             // The file really grows to 3 MiB, so the 2 MiB of names lie inside it and only their
             // size can be the reason to refuse.
             l.bytes.resize(3u << 20);
             l.Section(1, 1, 3, 64, 2u << 20);
         }},
        {"a name outside the names", [](HandLibrary& l) { l.Section(2, 23, 1, 128, 312); }},
        {"a name that only begins alike", [](HandLibrary& l) { l.Text(64 + 22, "x"); }},
        {"a version section too short", [](HandLibrary& l) { l.Section(2, 11, 1, 128, 311); }},
        {"a version section past the end", [](HandLibrary& l) { l.Section(2, 11, 1, 400, 312); }},
        {"no version magic", [](HandLibrary& l) { l.Text(128, "ORVVER2"); }},
        {"the file cut in its section headers", [](HandLibrary& l) { l.bytes.resize(448 + 100); }},
        {"the file cut in its head", [](HandLibrary& l) { l.bytes.resize(40); }},
    };
    for (const Damage& damage : damages) {
        // A fresh image each time keeps the damages from adding up. It overwrites the file that
        // was read successfully above, so an answer remembered from then would fail here.
        HandLibrary library;
        damage.apply(library);
        TestMachine::WriteFile(file, library.bytes);
        EXPECT_EQ(productVersion("C:\\lib\\hand.dll"), "(none)") << damage.what;
    }
}

TEST(Charsets, TranslateCharsetInfo) {
    CHARSETINFO info{};
    // For a charset or a code page the first argument is the number itself cast to a pointer; only
    // TCI_SRCFONTSIG passes a real address.
    ASSERT_TRUE(TranslateCharsetInfo(reinterpret_cast<DWORD*>(UINT_PTR(SHIFTJIS_CHARSET)), &info, TCI_SRCCHARSET));
    EXPECT_EQ(info.ciACP, 932u);
    // In a font signature bit 17 stands for the Japanese code page 932, as bit 2 below stands for
    // Cyrillic, 1251.
    EXPECT_EQ(info.fs.fsCsb[0], 1u << 17);
    ASSERT_TRUE(TranslateCharsetInfo(reinterpret_cast<DWORD*>(UINT_PTR(1250)), &info, TCI_SRCCODEPAGE));
    EXPECT_EQ(info.ciCharset, UINT(EASTEUROPE_CHARSET));
    DWORD signature[2] = {1u << 2, 0};
    ASSERT_TRUE(TranslateCharsetInfo(signature, &info, TCI_SRCFONTSIG));
    EXPECT_EQ(info.ciACP, 1251u);
    // DEFAULT_CHARSET names no particular charset, so there is nothing to translate; 99 is no
    // known kind of source.
    EXPECT_FALSE(TranslateCharsetInfo(reinterpret_cast<DWORD*>(UINT_PTR(DEFAULT_CHARSET)), &info, TCI_SRCCHARSET));
    EXPECT_FALSE(TranslateCharsetInfo(reinterpret_cast<DWORD*>(UINT_PTR(ANSI_CHARSET)), &info, 99));
}

}  // namespace
