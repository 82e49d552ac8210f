#include <gtest/gtest.h>
#include <win/msgbox.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FoundationTest.h"
#include "CodePageText.h"
#include "WideRecords.h"
#include "PrinterKeyName.h"
#include "UncNames.h"
#include "NumberText.h"
#include "TitleUtil.h"

namespace {

using orv::test::ResourceTest;
using orv::test::Utf8;

class CodePageTest : public ::testing::Test {
protected:
    void TearDown() override { orv::SetAnsiCodePage(0); }
};

// Shift-JIS: 日 = 93 FA, 本 = 96 7B; 表 = 95 5C, whose trail byte is a backslash.
const char kNichi[] = "\x93\xfa";
const char kHyou[] = "\x95\x5c";

TEST_F(CodePageTest, BoundedCopyNeverCutsADoubleByteCharacter) {
    std::string text(300, 'x');
    char buffer[256];
    EXPECT_EQ(StrCopyBounded(buffer, sizeof(buffer), text.c_str()), 255);
    EXPECT_EQ(std::strlen(buffer), 255u);

    // Byte 255 is a lead byte whose trail would be cut.
    std::string japanese = std::string(254, 'a') + kNichi + "tail";
    EXPECT_EQ(StrCopyBounded(buffer, sizeof(buffer), japanese.c_str()), 255);  // cp1252: plain bytes
    orv::SetAnsiCodePage(932);
    ASSERT_TRUE(IsDbcsSystem());
    EXPECT_EQ(StrCopyBounded(buffer, sizeof(buffer), japanese.c_str()), 254);
    EXPECT_EQ(std::string(buffer), std::string(254, 'a'));

    // A run of double-byte characters, so that trail bytes in the lead range do not fool the walk.
    std::string run;
    for (int i = 0; i < 10; ++i) run += "\x88\x9f";  // 亜, trail byte 0x9F is also a lead byte
    char small[8];
    EXPECT_EQ(StrCopyBounded(small, sizeof(small), run.c_str()), 6);
    EXPECT_EQ(std::string(small), run.substr(0, 6));

    // Never past the buffer, and nothing for no room.
    char guard[4] = {'#', '#', '#', '#'};
    StrCopyBounded(guard, 0, "abc");
    EXPECT_EQ(guard[0], '#');
    StrCopyBounded(guard, 1, "abc");
    EXPECT_EQ(guard[0], 0);
    EXPECT_EQ(guard[1], '#');

    char* position = buffer;
    int remaining = 6;
    AppendBounded(&position, &remaining, "abc");
    AppendBounded(&position, &remaining, kNichi);
    AppendBounded(&position, &remaining, kNichi);  // 1 byte of room left: not copied
    EXPECT_EQ(std::string(buffer), std::string("abc") + kNichi);
    EXPECT_EQ(remaining, 1);
}

TEST_F(CodePageTest, WideBoundedCopyKeepsSurrogatePairsWhole) {
    WCHAR buffer[4];
    EXPECT_EQ(StrCopyBoundedW(buffer, 4, u"abcdef"), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(StrCopyBoundedW(buffer, 4, u"ab\U0001F600"), 2);
    EXPECT_EQ(std::u16string(buffer), u"ab");
}

TEST_F(CodePageTest, ConversionsStayInsideTheirBuffers) {
    WCHAR wide[4];
    EXPECT_EQ(AnsiToWide(wide, 4, "abcdefghij"), 3);
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(AnsiToWide(wide, 4, "\xe9t\xe9", 1252), 3);
    EXPECT_EQ(std::u16string(wide), u"\u00e9t\u00e9");

    char ansi[6];
    // 日本語 in cp932 is six bytes; five bytes of room take two characters.
    EXPECT_EQ(WideToAnsi(ansi, 6, u"\u65E5\u672C\u8A9E", 932), 4);
    EXPECT_EQ(std::string(ansi), "\x93\xfa\x96\x7b");
    EXPECT_EQ(WideToAnsi(ansi, 6, u"abc"), 3);
    EXPECT_EQ(std::string(ansi), "abc");

    // Broken input still gives a terminated text: a lone lead byte at the end, a lone surrogate.
    WCHAR roomy[8];
    EXPECT_EQ(AnsiToWide(roomy, 8, "ab\x81", 932), 3);
    EXPECT_EQ(std::u16string(roomy, 2), u"ab");
    EXPECT_EQ(WideToAnsi(ansi, 6, u"a\xD800", 932), 2);
    EXPECT_EQ(ansi[0], 'a');
}

TEST_F(CodePageTest, LastCharacter) {
    int offset = -1;
    EXPECT_EQ(GetLastCharDbcs("", -1, TRUE, &offset), 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(GetLastCharDbcs("ab\xe9", -1, FALSE, &offset), static_cast<signed char>('\xe9'));
    EXPECT_EQ(offset, 2);

    orv::SetAnsiCodePage(932);
    std::string text = std::string(kNichi) + kHyou;
    EXPECT_EQ(GetLastCharDbcs(text.c_str(), -1, TRUE, &offset), 0x955c);
    EXPECT_EQ(offset, 2);
    EXPECT_EQ(GetLastCharDbcs(text.c_str(), 3, TRUE, &offset), 0x95);  // lead byte at the end stands alone
    EXPECT_EQ(GetLastCharDbcs((text + "\r\n").c_str(), -1, TRUE, &offset), '\n');
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(GetLastCharDbcs(text.c_str(), -1, FALSE, &offset), '\\');
}

TEST_F(CodePageTest, CharsetsAndRecords) {
    EXPECT_EQ(CharsetToCodePage(ANSI_CHARSET), 0u);
    EXPECT_EQ(CharsetToCodePage(SYMBOL_CHARSET), 0u);
    EXPECT_EQ(CharsetToCodePage(SHIFTJIS_CHARSET), 932u);
    EXPECT_EQ(CharsetToCodePage(RUSSIAN_CHARSET), 1251u);
    EXPECT_EQ(CharsetToCodePage(OEM_CHARSET), 0u);

    LOGFONTA narrow{};
    narrow.lfHeight = -1000;
    narrow.lfWeight = 700;
    narrow.lfCharSet = RUSSIAN_CHARSET;
    std::memcpy(narrow.lfFaceName, "\xc0\xf0\xe8\xe0\xeb", 6);  // "Ариал" in cp1251
    LOGFONTW wide{};
    LogFontAToW(&narrow, &wide);
    EXPECT_EQ(wide.lfHeight, -1000);
    EXPECT_EQ(wide.lfWeight, 700);
    EXPECT_EQ(std::u16string(wide.lfFaceName), u"\u0410\u0440\u0438\u0430\u043b");
    LOGFONTA back{};
    LogFontWToA(&wide, &back);
    EXPECT_EQ(std::memcmp(&back, &narrow, sizeof(back)), 0);

    // A face name that fills all 32 bytes without a terminator is not read past.
    std::memset(narrow.lfFaceName, 'A', LF_FACESIZE);
    LogFontAToW(&narrow, &wide);
    EXPECT_EQ(u16len(wide.lfFaceName), 31u);
}

TEST_F(CodePageTest, DevModeToWideKeepsFieldsAndPrivateBytes) {
    const BYTE privateBytes[] = {'V', 'T', 5, 0, 1, 2, 3};
    std::string block(sizeof(DEVMODEA) + sizeof(privateBytes), '\0');
    auto* dm = reinterpret_cast<DEVMODEA*>(block.data());
    std::strcpy(reinterpret_cast<char*>(dm->dmDeviceName), "Vantrel Orbisk");
    std::strcpy(reinterpret_cast<char*>(dm->dmFormName), "A4");
    dm->dmSize = sizeof(DEVMODEA);
    dm->dmDriverExtra = sizeof(privateBytes);
    dm->dmPaperSize = 9;
    dm->dmCollate = 1;
    dm->dmPanningHeight = 77;
    std::memcpy(block.data() + sizeof(DEVMODEA), privateBytes, sizeof(privateBytes));

    DEVMODEW* wide = DevModeAToW(dm);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide->dmDeviceName), u"Vantrel Orbisk");
    EXPECT_EQ(std::u16string(wide->dmFormName), u"A4");
    EXPECT_EQ(wide->dmSize, sizeof(DEVMODEW));
    EXPECT_EQ(wide->dmPaperSize, 9);
    EXPECT_EQ(wide->dmCollate, 1);
    EXPECT_EQ(wide->dmPanningHeight, 77u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(wide) + sizeof(DEVMODEW), privateBytes, sizeof(privateBytes)), 0);
    std::free(wide);

    // An older record of 124 bytes: its private bytes follow at 124 and nothing beyond is read.
    std::string old(124 + sizeof(privateBytes), '\0');
    std::memcpy(old.data(), block.data(), 124);
    auto* olddm = reinterpret_cast<DEVMODEA*>(old.data());
    olddm->dmSize = 124;
    std::memcpy(old.data() + 124, privateBytes, sizeof(privateBytes));
    wide = DevModeAToW(olddm);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide->dmFormName), u"A4");
    EXPECT_EQ(wide->dmPanningHeight, 0u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(wide) + sizeof(DEVMODEW), privateBytes, sizeof(privateBytes)), 0);
    std::free(wide);

    olddm->dmSize = 20;  // no DEVMODE at all
    EXPECT_EQ(DevModeAToW(olddm), nullptr);
}

TEST_F(CodePageTest, KeyNamesAndUncNames) {
    char key[64];
    EscapeKeyName(key, sizeof(key), "\\\\srv\\HP 5");
    EXPECT_STREQ(key, ",,srv,HP 5");
    char back[64];
    UnescapeKeyName(back, sizeof(back), key);
    EXPECT_STREQ(back, "\\\\srv\\HP 5");
    char small[6];
    EscapeKeyName(small, sizeof(small), "\\\\server\\printer");
    EXPECT_STREQ(small, ",,ser");

    // On a Japanese system a trail byte 0x5C is no backslash.
    orv::SetAnsiCodePage(932);
    EscapeKeyName(key, sizeof(key), (std::string("\\\\s\\") + kHyou).c_str());
    EXPECT_EQ(std::string(key), std::string(",,s,") + kHyou);

    WCHAR wideKey[32];
    EscapeKeyName(wideKey, 32, u"\\\\srv\\HP");
    EXPECT_EQ(std::u16string(wideKey), u",,srv,HP");

    EXPECT_STREQ(SkipUncServer("\\\\srv\\HP 5"), "HP 5");
    EXPECT_STREQ(SkipUncServer("\\\\srv"), "");

    char server[8];
    EXPECT_TRUE(GetUncServer("\\\\srv\\HP", server, sizeof(server), FALSE));
    EXPECT_STREQ(server, "srv");
    EXPECT_TRUE(GetUncServer("\\\\srv\\HP", server, sizeof(server), TRUE));
    EXPECT_STREQ(server, "\\\\srv");
    EXPECT_FALSE(GetUncServer("\\\\longserver\\HP", server, sizeof(server), FALSE));  // too small
    EXPECT_FALSE(GetUncServer("\\\\srv\\HP", server, -1, FALSE));                     // no bound, no copy
    EXPECT_FALSE(GetUncServer("\\\\srv", server, sizeof(server), FALSE));

    const char* rest = nullptr;
    EXPECT_TRUE(SplitUncName("\\\\srv\\HP 5", server, sizeof(server), &rest));
    EXPECT_STREQ(server, "srv");
    EXPECT_STREQ(rest, "HP 5");
    EXPECT_FALSE(SplitUncName("\\\\srv\\", server, sizeof(server), &rest));
    const WCHAR* wideRest = nullptr;
    WCHAR wideServer[8];
    EXPECT_TRUE(SplitUncName(u"\\\\srv\\HP", wideServer, 8, &wideRest));
    EXPECT_EQ(std::u16string(wideRest), u"HP");
}

TEST(NumberText, ExactStrings) {
    const struct {
        double value;
        int precision;
        const char* text;
    } cases[] = {
        {1.5, 6, "1.5"},
        {2.0, 6, "2"},
        {12.5, 6, "12.5"},
        {72, 6, "72"},
        {0, 6, "0"},
        {100, 6, "100"},  // an integer keeps its own zeros
        {0.0000001, 6, "0"},
        {-0.0000001, 6, "-0"},  // rounds to zero from below and keeps its sign
        {-0.0, 6, "-0"},
        {0.0000005, 6, "0"},  // binary 4.99999...e-7
        {0.0000015, 6, "0.000002"},
        {0.1234565, 6, "0.123456"},
        {1.0000004, 6, "1"},
        {-3.25, 6, "-3.25"},
        {1e15, 6, "1000000000000000"},
        {123456789.123456789, 6, "123456789.123457"},
        {1e30, 6, "1000000000000000019884624838656"},
        {0.5 / 255, 3, "0.002"},
        {128.0 / 255, 3, "0.502"},
        {1.0005, 3, "1"},
        {10, 0, "10"},
    };
    for (const auto& c : cases) {
        char out[NUMBER_TEXT_SIZE];
        EXPECT_EQ(FormatDecimalTrim(c.value, c.precision, out, sizeof(out)), int(std::strlen(c.text))) << c.text;
        EXPECT_STREQ(out, c.text);
        WCHAR wide[NUMBER_TEXT_SIZE];
        FormatDecimalTrim(c.value, c.precision, wide, NUMBER_TEXT_SIZE);
        EXPECT_EQ(orv::WideToUtf8(wide), c.text);
    }
}

// Numbers of every size, near the ties of each precision too, come out as the exact
// conversion of the standard library gives them, trimmed.
TEST(NumberText, EveryValueRoundsAsExactFormattingDoes) {
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 2.5, 1e-7, -1e-7, 4503599627.370495, -4503599627.370496, 1e10};
    for (int k = -3000; k <= 3000; ++k) values.push_back(k * 1e-7);
    // Halves of the last place of each precision, and the doubles on either side of them.
    for (int p = 0; p <= 6; ++p)
        for (double n : {0.0, 1.0, 7.0, 123.0, 99999.0, 1234567.0}) {
            const double tie = (n + 0.5) / std::pow(10.0, p);
            for (double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300), -tie}) values.push_back(v);
        }
    uint64_t state = 0x9E3779B97F4A7C15ull;  // a fixed sequence of magnitudes from 1e-9 to 1e12
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
        values.push_back((i % 2 ? -1 : 1) * unit * std::pow(10.0, static_cast<int>(state % 22) - 9));
    }
    for (int precision = 0; precision <= 6; ++precision)
        for (double value : values) {
            char exact[400];
            *std::to_chars(exact, exact + sizeof exact - 1, value, std::chars_format::fixed, precision).ptr = 0;
            std::string expected = exact;
            if (precision > 0) {
                expected.erase(expected.find_last_not_of('0') + 1);
                if (expected.back() == '.') expected.pop_back();
            }
            char out[NUMBER_TEXT_SIZE];
            FormatDecimalTrim(value, precision, out, sizeof out);
            ASSERT_EQ(expected, out) << "value " << exact << ", precision " << precision;
        }
}

TEST(NumberText, BoundsAndSpecialValues) {
    char out[NUMBER_TEXT_SIZE];
    // The largest double fits the advertised size; a text that does not fit gives nothing.
    EXPECT_EQ(FormatFixed6(1.7976931348623157e308, out), 309);
    char small[8] = "#######";
    EXPECT_EQ(FormatFixed6(12345678.5, small), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(FormatFixed6(1234567.0, small), 7);
    EXPECT_STREQ(small, "1234567");

    FormatFixed6(std::numeric_limits<double>::quiet_NaN(), out);
    EXPECT_STREQ(out, "0");
    FormatFixed6(-std::numeric_limits<double>::infinity(), out);
    EXPECT_STREQ(out, "0");
}

class NumberLocale : public orv::test::MachineTest {};

TEST_F(NumberLocale, IgnoresTheProcessLocale) {
    // A locale that writes a decimal comma, made for the test when the machine has none.
    std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!comma) {
        std::string folder = machine.Root() + "/locale";
        std::string command =
            "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            setenv("LOCPATH", folder.c_str(), 1);
            comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
            unsetenv("LOCPATH");
        }
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma can be had";
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    char out[NUMBER_TEXT_SIZE];
    FormatFixed6(1234.5, out);
    WCHAR wide[NUMBER_TEXT_SIZE];
    FormatDecimalTrim(-0.25, 3, wide, NUMBER_TEXT_SIZE);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_STREQ(out, "1234.5");
    EXPECT_EQ(std::u16string(wide), u"-0.25");
}

class TextResources : public ResourceTest {};

TEST_F(TextResources, ByteSizes) {
    const std::pair<ULONGLONG, const char*> cases[] = {
        {0, "0 KB"},       {1, "1 KB"},           {499, "1 KB"},          {1499, "1 KB"},
        {1500, "2 KB"},    {999499, "999 KB"},    {999500, "1.0 MB"},     {2500000, "2.5 MB"},
        {1999999, "2.0 MB"}, {5000000000ull, "5000.0 MB"},
    };
    for (auto [bytes, text] : cases) {
        TCHAR out[80];
        FormatByteSize(bytes, out);
        EXPECT_EQ(Utf8(out), text) << bytes;
    }
    EXPECT_EQ(Utf8(FormatByteSizeString(2500000).GetString()), "2.5 MB");
}

TEST_F(TextResources, FileNamesFromTitles) {
    for (const TCHAR* type : {TEXT(".doc"), TEXT(".xls")}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, type, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    const std::pair<const char*, const char*> cases[] = {
        {"a.b.c", "a_b_c"},
        {"Report: 2026/01?", "Report_ 2026_01"},
        {"__x__y__", "x_y"},
        {"a+b\"c\"|d<e>*", "a_b_c_d_e"},
        {"Microsoft Word - Letter.doc", "Letter"},  // a registered file type loses its extension
        {"Report.DOC", "Report"},
        {"Sheet.xls.bak", "Sheet_xls_bak"},
        {"notes.doc - Notepad", "notes"},
        {"http://example.org/page/", "example_org_page"},
        {"notes.txt - Notepad", "notes_txt"},  // .txt is not registered here
        {"Visio-Plan", "Plan"},
        {"tab\there\x01", "tab_here"},
        {"CON", "CON_"},  // a device name would not name a file
        {"lpt1", "lpt1_"},
        {"com10", "com10"},
        {"CON.txt", "CON_txt"},
    };
    for (auto [title, name] : cases) {
        TCHAR out[MAX_PATH];
        std::basic_string<TCHAR> t(title, title + std::strlen(title));
        EXPECT_TRUE(MakeFileNameFromTitle(t.c_str(), out)) << title;
        EXPECT_EQ(Utf8(out), name) << title;
    }
    for (const TCHAR* empty : {TEXT(""), TEXT("___"), TEXT(".."), static_cast<const TCHAR*>(nullptr)}) {
        TCHAR out[MAX_PATH];
        EXPECT_FALSE(MakeFileNameFromTitle(empty, out));
        EXPECT_EQ(Utf8(out), "Document");
    }
    // A title longer than a path is cut, never overrun.
    std::basic_string<TCHAR> longTitle(1000, 'x');
    TCHAR out[MAX_PATH];
    EXPECT_TRUE(MakeFileNameFromTitle(longTitle.c_str(), out));
    EXPECT_EQ(Utf8(out), std::string(MAX_PATH - 1, 'x'));
}

// A name proposed in a folder fits the path a file dialog takes there: folder, separator,
// name and extension in MAX_PATH - 1 characters, cut before what a cut would leave dangling.
TEST(Titles, FileNamesFitTheirFolder) {
    using String = std::basic_string<TCHAR>;
    auto wide = [](const std::string& s) { return String(s.begin(), s.end()); };
    struct Case {
        size_t folder;     // its length, with no separator at its end
        std::string name;
        size_t kept;       // the characters of the name kept; 0: no path can be had
    };
    const std::string words = std::string(120, 'a') + " . _" + std::string(200, 'b');
    const Case cases[] = {
        {20, "short", 5},
        {40, words, MAX_PATH - 1 - 40 - 1 - 4},     // cut within the b's
        {131, words, 120},                          // the cut falls within " . _": they go
        {MAX_PATH - 1 - 1 - 4 - 1, words, 1},       // room for one character
        {MAX_PATH - 1 - 1 - 4, words, 0},           // the folder leaves none
    };
    for (const Case& c : cases) {
        TCHAR name[MAX_PATH] = {};
        const String given = wide(c.name.substr(0, MAX_PATH - 1));
        std::copy(given.begin(), given.end(), name);
        const String folder = TEXT("/") + String(c.folder - 1, 'f');
        EXPECT_EQ(FitFileNameToFolder(name, folder.c_str(), TEXT(".pdf")), c.kept != 0) << c.folder;
        const String expected = c.kept ? given.substr(0, c.kept) : given;
        EXPECT_TRUE(name == expected) << c.folder << ": " << Utf8(name).size() << " characters kept";
        if (c.kept) {
            EXPECT_LE(folder.size() + 1 + String(name).size() + 4, size_t{MAX_PATH - 1}) << c.folder;
        }
    }
    // A folder that ends in its separator takes no second one.
    TCHAR name[MAX_PATH] = {};
    const String given(MAX_PATH - 1, 'x');
    std::copy(given.begin(), given.end(), name);
    const String folder = TEXT("/") + String(98, 'f') + TEXT("/");
    EXPECT_TRUE(FitFileNameToFolder(name, folder.c_str(), TEXT(".pdf")));
    EXPECT_EQ(String(name).size(), size_t{MAX_PATH - 1 - 100 - 4});
}

#ifndef UNICODE
TEST_F(TextResources, FileNamesKeepDoubleByteCharactersWhole) {
    orv::SetAnsiCodePage(932);
    // 表 ends in 0x5C and ソ (83 5C) too: neither may become "_".
    std::string title = std::string(kHyou) + "\\" + "\x83\x5c" + "_";
    char out[MAX_PATH];
    EXPECT_TRUE(MakeFileNameFromTitle(title.c_str(), out));
    EXPECT_EQ(std::string(out), std::string(kHyou) + "_" + "\x83\x5c");
}

TEST_F(TextResources, FileNamesKeepUtf8CharactersWhole) {
    orv::SetAnsiCodePage(CP_UTF8);
    // Zoë: 日本語 / 𠮷, characters of one to four bytes.
    const std::string title = "Zo\xC3\xAB: \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E / \xF0\xA0\xAE\xB7";
    char out[MAX_PATH];
    EXPECT_TRUE(MakeFileNameFromTitle(title.c_str(), out));
    EXPECT_EQ(std::string(out), "Zo\xC3\xAB_ \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E _ \xF0\xA0\xAE\xB7");
    // A title longer than a path is cut before a whole character.
    std::string longTitle;
    for (int i = 0; i < 100; ++i) longTitle += "\xE6\x97\xA5";
    EXPECT_TRUE(MakeFileNameFromTitle(longTitle.c_str(), out));
    EXPECT_EQ(std::string(out), longTitle.substr(0, 258));
    // Fitted to a folder, it is cut before a whole character as well: the room is 259 - 200
    // - 4 = 55 bytes, and the 19th character would end at the 57th.
    const std::string folder = "/" + std::string(198, 'f');
    EXPECT_TRUE(FitFileNameToFolder(out, folder.c_str(), ".pdf"));
    EXPECT_EQ(std::string(out), longTitle.substr(0, 54));
}
#endif

TEST(Titles, CleanDocumentTitle) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP://host/a/", "host/a"},
        {"http://host", "host"},
        {"Microsoft Word - a - b.doc", "a - b.doc"},
        {"microsoft excel - Sheet", "Sheet"},
        {"Visio-Drawing.vsd", "Drawing.vsd"},
        {"x.txt - Notepad", "x.txt"},
        {"Plain title", "Plain title"},
        {"Microsoft Word", "Microsoft Word"},
    };
    for (auto [title, clean] : cases) {
        char buffer[64];
        std::strcpy(buffer, title);
        CleanDocumentTitle(buffer);
        EXPECT_STREQ(buffer, clean) << title;
        WCHAR wide[64];
        AnsiToWide(wide, 64, title);
        CleanDocumentTitle(wide);
        EXPECT_EQ(orv::WideToUtf8(wide), clean) << title;
    }
    EXPECT_TRUE(WildcardMatch("*.PDF", "report.pdf"));
    EXPECT_TRUE(WildcardMatch("a?c", "abc"));
    EXPECT_FALSE(WildcardMatch("a?c", "ac"));
    EXPECT_TRUE(WildcardMatch("*b*d", "abxbcd"));
    EXPECT_FALSE(WildcardMatch("*b*d", "abxbc"));
    EXPECT_TRUE(WildcardMatch(u"Vantreler*", u"vantreler2"));
}

TEST(Text, IsEmptyStr) {
    EXPECT_TRUE(IsEmptyStr(static_cast<LPCSTR>(nullptr)));
    EXPECT_TRUE(IsEmptyStr(""));
    EXPECT_FALSE(IsEmptyStr("a"));
    EXPECT_TRUE(IsEmptyStr(u""));
    EXPECT_FALSE(IsEmptyStr(u"a"));
}

}  // namespace
