/*
 * Checks the INI-file calls and the win.ini calls against the fixture machine's C: drive. Most
 * tests write a file as raw bytes, act on it through the Windows-style calls, then compare either
 * what the calls return or the bytes left on disk. Reads and writes are thus checked separately,
 * and a mistake made in both directions cannot cancel itself out. Some tests also go round the
 * calls to the registry, to file locks, to threads or to Python. Process-wide state such as the
 * ANSI code page and LC_ALL is reset at the end of the test that changes it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <win/error.h>
#include <win/file.h>
#include <win/registry.h>
#include <win/profile.h>
#include <win/codepage.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestMachine.h"

namespace {

using orv::test::TestMachine;

class Profile : public orv::test::MachineTest {
protected:
    // Builds the string from the returned count, so a wrong count fails a test just as wrong text
    // does. The default "-" marks a missing key, which keeps it apart from a key whose value is
    // empty.
    std::string Get(const char* section, const char* key, const char* file = "test.ini", const char* def = "-") {
        char buffer[256];
        DWORD n = GetPrivateProfileStringA(section, key, def, buffer, sizeof buffer, file);
        return std::string(buffer, n);
    }
    // A double-NUL list as "a|b|c".
    static std::string List(const char* buffer, DWORD n) {
        // The count covers the NUL after each name but not the extra one that ends the list:
        // "Main", "other" and "main" give 5 + 6 + 5 = 16 characters, shown as "Main|other|main|".
        std::string out(buffer, n);
        for (auto& c : out)
            if (c == 0) c = '|';
        return out;
    }
    // Gives the native path behind C:\Windows. The tests also pass bare names such as "test.ini"
    // to the calls and expect them to be found in this folder.
    std::string Windows(const std::string& name) { return machine.DriveC("Windows/" + name); }
};

TEST_F(Profile, ReadsWithTheWindowsRules) {
    // The text mixes CRLF and LF line ends and has one [main] section in two places with different
    // case, so one file exercises line splitting, trimming and section lookup together.
    TestMachine::WriteFile(Windows("test.ini"),
                           "top=outside any section\r\n"
                           "[ Main ]\r\n"
                           "  Key One  =  spaced value  \r\n"
                           "Quoted=\"  kept blanks  \"\r\n"
                           "Single='x'\r\n"
                           "Mixed=\"x'\r\n"
                           "Twice=\"\"a\"\"\r\n"
                           "NoValue\r\n"
                           ";comment=not special\r\n"
                           "dup=first\r\n"
                           "DUP=second\n"
                           "\n"
                           "[other]\n"
                           "key one=other section\n"
                           "[main]\n"
                           "late=from a second [main]\n");
    // Only a matching pair of quotes is removed, and only once: ""a"" gives "a" still in quotes,
    // while "x' stays whole. "dup" yields the first of two keys that differ by case alone, and
    // "top", which stands above every header, cannot be reached through a section.
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"main", "key one", "spaced value"},
        {"MAIN", "Quoted", "  kept blanks  "},
        {"main", "single", "x"},
        {"main", "mixed", "\"x'"},
        {"main", "twice", "\"a\""},
        {"main", "NoValue", ""},
        {"main", ";comment", "not special"},
        {"main", "dup", "first"},
        {"main", "late", "from a second [main]"},
        {"other", "KEY ONE", "other section"},
        {"main", "top", "-"},
        {"missing", "key", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, Get(c.section, c.key)) << c.section << "/" << c.key;
    // Trailing blanks of the default are dropped as well, so "dflt  " comes back as "dflt".
    EXPECT_EQ("dflt", Get("main", "missing", "test.ini", "dflt  "));
    // A file that does not exist is no error for a reader; it gets the default.
    EXPECT_EQ("-", Get("main", "x", "C:\\Windows\\none.ini"));

    char buffer[256];
    // A null section lists the section names. The repeated section appears twice, each time in its
    // own spelling, and "[ Main ]" without its inner blanks.
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, "test.ini");
    EXPECT_EQ("Main|other|main|", List(buffer, n));
    // A null key lists the keys of both [main] parts in file order. Repeated keys and the line
    // without "=" are listed too.
    n = GetPrivateProfileStringA("main", nullptr, "", buffer, sizeof buffer, "test.ini");
    EXPECT_EQ("Key One|Quoted|Single|Mixed|Twice|NoValue|;comment|dup|DUP|late|", List(buffer, n));
    n = GetPrivateProfileSectionA("other", buffer, sizeof buffer, "test.ini");
    EXPECT_EQ("key one=other section|", List(buffer, n));
}

TEST_F(Profile, IntegersAndTruncation) {
    // The values cover hexadecimal, trailing letters, a sign, nothing at all, no digits, and
    // blanks around the number.
    TestMachine::WriteFile(Windows("test.ini"), "[n]\na=42\nb=0x1F\nc=55zz\nd=-3\ne=\nf=abc\ng= 7 \n"
                                                "[list]\nalpha=1\nbeta=2\ngamma=3\n");
    struct Case {
        const char* key;
        // 0x1F is 16 + 15 = 31, 55zz stops at the first letter, and -3 wraps round to the top of
        // UINT. The default 9 is returned only for the missing key "x"; an empty or non-numeric
        // value counts as 0.
        UINT expected;
    } cases[] = {{"a", 42}, {"b", 31}, {"c", 55}, {"d", static_cast<UINT>(-3)}, {"e", 0}, {"f", 0}, {"g", 7}, {"x", 9}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, GetPrivateProfileIntA("n", c.key, 9, "test.ini")) << c.key;

    char buffer[16];
    // Filling the buffer with X makes sure that the NULs found later were written by the call.
    memset(buffer, 'X', sizeof buffer);
    // "alpha|beta|gamma||" needs 18; a 12-character buffer ends with the list cut.
    DWORD n = GetPrivateProfileStringA("list", nullptr, "", buffer, 12, "test.ini");
    // Two places go to the closing NULs, so 12 - 2 = 10 characters remain: "alpha", its NUL and
    // "beta".
    EXPECT_EQ(10u, n);
    // The explicit length is needed because the expected text contains NULs.
    EXPECT_EQ(std::string("alpha\0beta\0\0", 12), std::string(buffer, 12));
    n = GetPrivateProfileStringA("list", nullptr, "", buffer, 9, "test.ini");
    // With 9 places, 7 remain for text, and the cut falls inside "beta", leaving "b".
    EXPECT_EQ(7u, n);
    EXPECT_EQ(std::string("alpha\0b\0\0", 9), std::string(buffer, 9));
    n = GetPrivateProfileStringA("n", "c", "", buffer, 3, "test.ini");
    // A single value gives up one place only, for its terminator: 3 - 1 = 2.
    EXPECT_EQ(2u, n);
    EXPECT_STREQ("55", buffer);
    EXPECT_EQ(0u, GetPrivateProfileStringA("n", "c", "", buffer, 0, "test.ini"));
}

TEST_F(Profile, WritesKeepTheFileInOrder) {
    const char* file = "C:\\Windows\\w.ini";
    TestMachine::WriteFile(Windows("w.ini"), "; header\n[One]\nFirst=1\n\n[Two]\nx=y\n");
    // The new key goes after the last key of [One] and before the blank line that sets off the
    // next section.
    ASSERT_TRUE(WritePrivateProfileStringA("one", "second", "2", file));
    // The key is matched without regard to case and keeps the spelling "First" from the file; only
    // its value changes.
    ASSERT_TRUE(WritePrivateProfileStringA("ONE", "FIRST", "one", file));
    ASSERT_TRUE(WritePrivateProfileStringA("Three", "k", "v", file));
    // A write turns the LF line ends of the whole file into CRLF, and a new section is added at
    // the end without a blank line before it.
    EXPECT_EQ("; header\r\n[One]\r\nFirst=one\r\nsecond=2\r\n\r\n[Two]\r\nx=y\r\n[Three]\r\nk=v\r\n",
              TestMachine::ReadFile(Windows("w.ini")));
    ASSERT_TRUE(WritePrivateProfileStringA("one", "first", nullptr, file));  // a null value deletes the key
    ASSERT_TRUE(WritePrivateProfileStringA("two", nullptr, nullptr, file));  // a null key the section
    // Deleting from a section that is already gone succeeds and leaves the rest as it was.
    ASSERT_TRUE(WritePrivateProfileStringA("two", "gone", nullptr, file));
    EXPECT_EQ("; header\r\n[One]\r\nsecond=2\r\n\r\n[Three]\r\nk=v\r\n", TestMachine::ReadFile(Windows("w.ini")));

    // Deleting in a file that does not exist creates nothing; a missing folder fails.
    EXPECT_TRUE(WritePrivateProfileStringA("a", "b", nullptr, "C:\\none.ini"));
    EXPECT_FALSE(std::ifstream(machine.DriveC("none.ini")).good());
    EXPECT_FALSE(WritePrivateProfileStringA("a", "b", "c", "C:\\no folder\\x.ini"));
    // A read-only file is not replaced, also where the caller is root and could write it.
    ASSERT_EQ(0, chmod(Windows("w.ini").c_str(), 0444));
    EXPECT_FALSE(WritePrivateProfileStringA("One", "x", "y", file));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    // A deletion is a write too and is refused in the same way, so "second" must still be readable
    // below.
    EXPECT_FALSE(WritePrivateProfileStringA("One", "second", nullptr, file));
    EXPECT_EQ("-", Get("One", "x", file));
    EXPECT_EQ("2", Get("One", "second", file));
}

// Deleting a key touches its own section only, in every place the section appears.
TEST_F(Profile, DeletingAKeyLeavesOtherSectionsAlone) {
    const char* file = "C:\\Windows\\d.ini";
    TestMachine::WriteFile(Windows("d.ini"), "[A]\nk=a1\nx=1\n[B]\nk=b\n[A]\nk=a2\n[C]\nk=c\n");
    ASSERT_TRUE(WritePrivateProfileStringA("a", "K", nullptr, file));
    // The second [A] header stays although its only key has gone.
    EXPECT_EQ("[A]\r\nx=1\r\n[B]\r\nk=b\r\n[A]\r\n[C]\r\nk=c\r\n", TestMachine::ReadFile(Windows("d.ini")));
    EXPECT_EQ("-", Get("A", "k", file));
    EXPECT_EQ("b", Get("B", "k", file));
    EXPECT_EQ("c", Get("C", "k", file));
}

TEST_F(Profile, WideTextAndUtf16Files) {
    const char16_t* file = u"C:\\Windows\\wide.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"Gr\u00fc\u00dfe", file));
    // The literal is split before "e" because a hex escape would otherwise take that letter as
    // another digit.
    EXPECT_EQ("[S]\r\nK=Gr\xfc\xdf" "e\r\n", TestMachine::ReadFile(Windows("wide.ini")));  // the ANSI code page
    std::string utf16("\xFF\xFE", 2);
    // Each ASCII character becomes a UTF-16 little-endian unit by adding a zero high byte.
    for (char c : std::string("[S]\r\nK=")) utf16 += std::string{c, 0};
    // The bytes 3A 04 are U+043A and 0F 26 are U+260F. No line end follows, so the value runs to
    // the end of the file.
    utf16 += std::string("\x3A\x04\x0F\x26", 4);  // two characters outside the code page
    TestMachine::WriteFile(Windows("u.ini"), utf16);
    WCHAR buffer[16];
    DWORD n = GetPrivateProfileStringW(u"s", u"k", u"", buffer, 16, u"u.ini");
    EXPECT_EQ(std::u16string(u"\u043A\u260F"), std::u16string(buffer, n));
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"L", u"\u260F", u"u.ini"));
    std::string bytes = TestMachine::ReadFile(Windows("u.ini"));
    EXPECT_EQ(utf16.substr(0, 2), bytes.substr(0, 2));  // stays UTF-16
    n = GetPrivateProfileStringW(u"s", u"l", u"", buffer, 16, u"u.ini");
    EXPECT_EQ(std::u16string(u"\u260F"), std::u16string(buffer, n));
}

// Under UTF-8 as the ANSI code page a file an earlier run wrote in the legacy page of the
// user's language still reads as written, and one in UTF-8 as well.
TEST_F(Profile, AFileOfTheLegacyPageReadsRightUnderUtf8) {
    const char* locale = std::getenv("LC_ALL");
    // A copy is taken because setenv may invalidate the text getenv returned; afterwards the
    // pointer is only tested for null.
    const std::string saved = locale ? locale : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);  // the language's legacy page is 1252
    orv::SetAnsiCodePage(CP_UTF8);
    // FC can never occur in valid UTF-8, which tells this text from the next file's. 80 is the
    // euro sign in page 1252.
    TestMachine::WriteFile(Windows("old.ini"), "[S]\r\nK=Gr\xfc\xdf" "e \x80\r\n");
    // The last character, U+65E5, has no place in page 1252, so it can only come out right if the
    // file is read as UTF-8.
    TestMachine::WriteFile(Windows("new.ini"), "[S]\r\nK=Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xe6\x97\xa5\r\n");
    WCHAR buffer[32];
    DWORD n = GetPrivateProfileStringW(u"S", u"K", u"", buffer, 32, u"old.ini");
    EXPECT_EQ(std::u16string(buffer, n), u"Gr\u00fc\u00dfe \u20ac");
    n = GetPrivateProfileStringW(u"S", u"K", u"", buffer, 32, u"new.ini");
    EXPECT_EQ(std::u16string(buffer, n), u"Gr\u00fc\u00dfe \u20ac \u65e5");
    // The checks above are EXPECT, not ASSERT, so a failed one still lets the test get here and
    // reset the process for the tests that follow.
    orv::SetAnsiCodePage(0);
    if (locale) setenv("LC_ALL", saved.c_str(), 1);
    else unsetenv("LC_ALL");
}

TEST_F(Profile, WinIniIsMappedAsOnWindowsNt) {
    ASSERT_TRUE(WriteProfileStringA("Devices", "Orbisk PDF", "winspool,Ne00:"));
    ASSERT_TRUE(WriteProfileStringA("Mail", "MAPI", "1"));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices",
                                           0, KEY_READ, &key));
    char data[64];
    DWORD size = sizeof data;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "orbisk pdf", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size));
    EXPECT_STREQ("winspool,Ne00:", data);
    RegCloseKey(key);
    // Only [Mail] is in the file, which shows that the Devices entry went to the registry instead.
    EXPECT_EQ("[Mail]\r\nMAPI=1\r\n", TestMachine::ReadFile(Windows("win.ini")));

    char buffer[64];
    DWORD n = GetProfileStringA("devices", "ORBISK PDF", "", buffer, sizeof buffer);
    EXPECT_EQ("winspool,Ne00:", std::string(buffer, n));
    EXPECT_EQ(1u, GetProfileIntA("mail", "mapi", 0));
    // The same mapping holds for the file named through the private functions.
    n = GetPrivateProfileStringA("Devices", nullptr, "", buffer, sizeof buffer, "win.ini");
    EXPECT_EQ("Orbisk PDF|", List(buffer, n));
    ASSERT_TRUE(WriteProfileStringA("Devices", "Orbisk PDF", nullptr));
    // The null value above removed the registry entry, so the empty default is returned.
    EXPECT_EQ(0u, GetProfileStringA("Devices", "Orbisk PDF", "", buffer, sizeof buffer));
}

TEST_F(Profile, WritersOfOneFileLoseNothing) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                // Four threads with 25 numbers each make 100 distinct keys. If two writers started
                // from the same old content, the later one would wipe out the other's key and the
                // count would fall short.
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                WritePrivateProfileStringA("shared", key.c_str(), "v", "shared.ini");
            }
        });
    }
    for (auto& w : writers) w.join();
    // The names take 4 x (10 x 5 + 15 x 6) = 560 characters with their NULs, so the list cannot be
    // cut here.
    std::vector<char> buffer(4096);
    DWORD n = GetPrivateProfileStringA("shared", nullptr, "", buffer.data(), 4096, "shared.ini");
    int count = 0;
    for (DWORD i = 0; i < n; ++i) count += buffer[i] == 0;
    EXPECT_EQ(100, count);
}

// Whoever may open a settings file may lock it, also another user who may only read it: a
// writer waits for that lock only so long, then says the file is in use and changes nothing,
// and writes once the lock is gone.
TEST_F(Profile, AWriterWaitsForAnotherHoldersLockOnlySoLong) {
    TestMachine::WriteFile(Windows("held.ini"), "[s]\r\nk=old\r\n");
    // A descriptor opened for reading is enough for an exclusive flock. The lock belongs to this
    // open file, so it also holds against other descriptors in the same process.
    const int holder = open(Windows("held.ini").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "new", "held.ini"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    // Reading does not wait for the lock.
    EXPECT_EQ(Get("s", "k", "held.ini"), "old");
    close(holder);
    EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "new", "held.ini"));
    EXPECT_EQ(Get("s", "k", "held.ini"), "new");
}

// Files written here read back the same with Python's configparser wherever its rules
// agree with these: names and values without quotes, comments or repeated keys.
TEST_F(Profile, ConfigparserReadsWhatWeWrite) {
    if (system("python3 -c 'import configparser' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is missing";
    const char* file = "C:\\Windows\\cp.ini";
    // Entries of one section must stay together, as the script prints section by section and the
    // result is compared in table order. "50%" and the second "=" in the paper value are there to
    // test the parser's splitting and interpolation.
    struct Entry {
        const char* section;
        const char* key;
        const char* value;
    } entries[] = {
        {"General", "Name", "Orbisk 2"},   {"General", "Path", "C:\\Program Files\\Orbisk"},
        {"General", "Empty", ""},          {"Printer 1", "Paper", "A4 = 210 x 297 mm"},
        {"Printer 1", "Ratio", "50%"},     {"Gr\xfc\xdf" "e", "Stra\xdf" "e", "\xe9t\xe9"},
    };
    for (const auto& e : entries) ASSERT_TRUE(WritePrivateProfileStringA(e.section, e.key, e.value, file));
    std::string out = Windows("cp.out");
    // Interpolation is off so that "%" stays plain, optionxform=str keeps the case of keys, and
    // newline='' stops Python from translating line ends.
    std::string script =
        "import configparser,sys\n"
        "c=configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1],encoding='cp1252')\n"
        "with open(sys.argv[2],'w',encoding='cp1252',newline='') as f:\n"
        "  for s in c.sections():\n"
        "    for k,v in c.items(s): f.write(s+'\\t'+k+'\\t'+v+'\\n')\n";
    TestMachine::WriteFile(Windows("cp.py"), script);
    std::string command = "python3 '" + Windows("cp.py") + "' '" + Windows("cp.ini") + "' '" + out + "'";
    ASSERT_EQ(0, system(command.c_str()));
    std::string expected;
    for (const auto& e : entries) expected += std::string(e.section) + "\t" + e.key + "\t" + e.value + "\n";
    EXPECT_EQ(expected, TestMachine::ReadFile(out));
}

// Where the rules differ: one pair of quotes goes, ";" starts no comment, the first of
// repeated keys counts, and names are kept as written.
TEST_F(Profile, RulesThatDifferFromConfigparser) {
    TestMachine::WriteFile(Windows("d.ini"), "[S]\nq=\"quoted\"\n;c=comment\n#h=hash\nk=1\nk=2\nCase=x\n");
    EXPECT_EQ("quoted", Get("S", "q", "d.ini"));       // configparser keeps the quotes
    EXPECT_EQ("comment", Get("S", ";c", "d.ini"));     // configparser skips the line
    EXPECT_EQ("hash", Get("S", "#h", "d.ini"));
    EXPECT_EQ("1", Get("S", "k", "d.ini"));            // configparser refuses or takes the last
    char buffer[64];
    DWORD n = GetPrivateProfileStringA("s", nullptr, "", buffer, sizeof buffer, "d.ini");
    EXPECT_EQ("q|;c|#h|k|k|Case|", List(buffer, n));  // configparser lowers "Case"
}

}  // namespace
