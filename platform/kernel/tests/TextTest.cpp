#include <win/error.h>
#include <win/chartext.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/environment.h>

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstring>
#include <string>

#include "TestMachine.h"

namespace {

// Restores the process code page whatever a test selects.
class CodePageTest : public ::testing::Test {
protected:
    void TearDown() override { orv::SetAnsiCodePage(0); }
};

TEST_F(CodePageTest, Cp1252RoundTripsEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    WCHAR wide[256];
    int n = MultiByteToWideChar(1252, 0, all.data(), static_cast<int>(all.size()), wide, 256);
    ASSERT_EQ(n, 255);
    EXPECT_EQ(wide[0x80 - 1], u'\u20AC');  // euro
    EXPECT_EQ(wide[0x93 - 1], u'\u201C');  // left double quote
    EXPECT_EQ(wide[0x81 - 1], u'\u0081');  // undefined bytes keep their value
    char back[256];
    ASSERT_EQ(WideCharToMultiByte(1252, 0, wide, n, back, 256, nullptr, nullptr), 255);
    EXPECT_EQ(std::string(back, 255), all);
}

TEST_F(CodePageTest, Cp932RoundTripAndLeadBytes) {
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea abc \xb1";  // 日本語 abc ｱ (half-width katakana)
    std::u16string wide = orv::AnsiToWide(sjis, 932);
    EXPECT_EQ(wide, u"\u65E5\u672C\u8A9E abc \uFF71");
    EXPECT_EQ(orv::WideToAnsi(wide, 932), sjis);

    for (auto [byte, lead] : {std::pair<BYTE, bool>{0x81, true}, {0x9F, true}, {0xA0, false}, {0xB1, false},
                              {0xE0, true}, {0xFC, true}, {0xFD, false}, {0x41, false}})
        EXPECT_EQ(IsDBCSLeadByteEx(932, byte) != 0, lead) << int(byte);
    EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x81));
    orv::SetAnsiCodePage(932);
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_TRUE(IsDBCSLeadByte(0x93));
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    EXPECT_EQ(info.LeadByte[0], 0x81);
    EXPECT_EQ(info.LeadByte[1], 0x9F);
    EXPECT_EQ(info.LeadByte[2], 0xE0);
    EXPECT_EQ(info.LeadByte[3], 0xFC);
    const char* text = "\x93\xfa" "a";
    EXPECT_EQ(CharNextA(text), text + 2);
    EXPECT_EQ(CharPrevA(text, text + 2), text);
}

TEST_F(CodePageTest, InvalidAndUnmappableText) {
    // A lead byte with no trail byte becomes the default character, never a read past the end.
    std::u16string w = orv::AnsiToWide(std::string("a\x93", 2), 932);
    EXPECT_EQ(w, u"a\u30FB");
    // ... and the terminator after it is kept, not taken for a trail byte.
    WCHAR terminated[8];
    EXPECT_EQ(MultiByteToWideChar(932, 0, "ab\x81", -1, terminated, 8), 4);
    EXPECT_EQ(std::u16string(terminated), u"ab\u30FB");
    char narrow[8];
    const WCHAR loneSurrogate[] = {u'a', 0xD800, 0};
    EXPECT_EQ(WideCharToMultiByte(932, 0, loneSurrogate, -1, narrow, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(narrow, "a?");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3", 1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    BOOL used = FALSE;
    char out[8];
    int n = WideCharToMultiByte(1252, 0, u"\u4E00x", 2, out, 8, nullptr, &used);
    EXPECT_EQ(std::string(out, n), "?x");
    EXPECT_TRUE(used);
    // Too small a buffer fails with the platform's error.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abcdef", -1, reinterpret_cast<LPWSTR>(out), 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 4);  // with the terminator
}

TEST_F(CodePageTest, TheStartingPageFollowsTheSettingElseTheLocalesCharacterSet) {
    struct Case {
        const char* setting;
        const char* locale;
        UINT codePage;
    } cases[] = {
        {nullptr, "C.UTF-8", CP_UTF8},        {nullptr, "de_DE.utf8", CP_UTF8}, {nullptr, "ja_JP.UTF-8@x", CP_UTF8},
        {nullptr, "ja_JP.SJIS", 932},         {nullptr, "ru_RU.KOI8-R", 1251},  {nullptr, "", 1252},
        {nullptr, "C", 1252},                 {"932", "C.UTF-8", 932},          {"1252", "ja_JP.UTF-8", 1252},
        {"65001", "C", CP_UTF8},              {"", "C.UTF-8", CP_UTF8},         {"12x", "C.UTF-8", CP_UTF8},
        {"99999", "zh_TW.Big5", 950},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orv::StartupAnsiCodePage(c.setting, c.locale), c.codePage)
            << (c.setting ? c.setting : "(unset)") << " " << c.locale;
}

// Under UTF-8 as the ANSI code page every character survives the 8-bit form, and the
// functions that walk or cut 8-bit text keep its characters whole.
TEST_F(CodePageTest, Utf8AsTheAnsiCodePageKeepsEveryCharacter) {
    orv::SetAnsiCodePage(CP_UTF8);
    const std::u16string typed = u"Zo\u00EB \u00DCn\u00EFc\u00F6d\u00E9 \u65E5\u672C\u8A9E \u20AC \U00020BB7";
    const std::string ansi = orv::WideToAnsi(typed);
    EXPECT_EQ(ansi, "Zo\xC3\xAB \xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x82\xAC \xF0\xA0\xAE\xB7");
    EXPECT_EQ(orv::AnsiToWide(ansi), typed);

    // Callers written for any ANSI code page ask whether a character was lost.
    char out[64];
    BOOL used = TRUE;
    int n = WideCharToMultiByte(CP_ACP, 0, typed.data(), static_cast<int>(typed.size()), out, sizeof out, nullptr,
                                &used);
    EXPECT_EQ(std::string(out, static_cast<size_t>(std::max(n, 0))), ansi);
    EXPECT_FALSE(used);
    const WCHAR lone[] = {u'a', 0xD800, u'b'};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, 3, out, sizeof out, nullptr, &used), 5);
    EXPECT_TRUE(used);
    // UTF-8 named as such takes no default character, as on the platform.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, sizeof out, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(info.MaxCharSize, 4u);
    const char* text = ansi.c_str();
    const char* cjk = text + ansi.find('\xE6');
    EXPECT_EQ(CharNextA(cjk), cjk + 3);
    EXPECT_EQ(CharPrevA(text, cjk + 3), cjk);
    const char* wide = text + ansi.find('\xF0');
    EXPECT_EQ(CharNextA(wide), wide + 4);
    EXPECT_EQ(CharPrevA(text, wide + 4), wide);
    EXPECT_EQ(CharPrevA(text, text + 3), text + 2);  // before the "ë": the "o"
    for (size_t max = 0; max <= ansi.size(); ++max) {
        const size_t cut = orv::WholeCharacters(ansi.data(), ansi.size(), max);
        EXPECT_LE(cut, max);
        EXPECT_EQ(orv::WideToAnsi(orv::AnsiToWide(ansi.substr(0, cut))), ansi.substr(0, cut)) << max;
    }
    // A byte that starts no sequence, or a sequence cut short, is a character of one byte.
    EXPECT_EQ(orv::CharLength("\xE6\x97", 2), 1u);
    EXPECT_EQ(orv::CharLength("\x97", 1), 1u);

    char upper[] = "zo\xC3\xAB \xD0\xB6 \xE6\x97\xA5";  // zoë ж 日
    EXPECT_STREQ(CharUpperA(upper), "ZO\xC3\x8B \xD0\x96 \xE6\x97\xA5");
    EXPECT_STREQ(CharLowerA(upper), "zo\xC3\xAB \xD0\xB6 \xE6\x97\xA5");
}

TEST_F(CodePageTest, CharactersALegacyPageLacksAreNamed) {
    const std::u16string typed = u"Zo\u00EB \u65E5\u672C\u65E5 \u20AC \U00020BB7";
    struct Case {
        UINT codePage;
        std::u16string missing;
    } cases[] = {
        {1252, u"\u65E5\u672C\U00020BB7"},
        {932, u"\u00EB\u20AC\U00020BB7"},
        {CP_UTF8, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orv::FitsCodePage(typed, c.codePage), c.missing.empty()) << c.codePage;
        EXPECT_EQ(orv::CharactersOutside(typed, c.codePage), c.missing) << c.codePage;
    }
    EXPECT_TRUE(orv::FitsCodePage(u"Gr\u00FC\u00DFe \u20AC", 1252));
}

TEST(WideStringTest, FunctionsOnTwoByteText) {
    WCHAR buf[16];
    lstrcpynW(buf, u"Hello, world", 6);
    EXPECT_EQ(std::u16string(buf), u"Hello");
    EXPECT_EQ(lstrlenW(buf), 5);
    EXPECT_EQ(lstrcmpiW(u"\u00C9T\u00C9", u"\u00E9t\u00E9"), 0);
    EXPECT_LT(u16cmp(u"abc", u"abd"), 0);
    EXPECT_EQ(u16rchr(u"a\\b\\c", u'\\') - u"a\\b\\c", 3);
    EXPECT_EQ(lstrcmpiA("R\xC9SUM\xC9", "r\xE9sum\xE9"), 0);  // cp1252 accents fold too
    EXPECT_EQ(u16tol(u" -42x", nullptr, 10), -42);
    // Numbers beyond 32 bits stop at the ends of the range, as long is 32 bits on the platform.
    EXPECT_EQ(u16toi(u"4294967297"), INT_MAX);
    EXPECT_EQ(u16toi(u"-99999999999"), INT_MIN);
    EXPECT_EQ(u16tol(u"2147483648", nullptr, 10), 2147483647L);
}

std::string FormatA(const char* format, ...) {
    char buf[2048];
    va_list args;
    va_start(args, format);
    int n = wvsprintfA(buf, format, args);
    va_end(args);
    return std::string(buf, n);
}

TEST(FormatTest, PlatformConversions) {
    struct Case {
        std::string got;
        const char* want;
    } cases[] = {
        {FormatA("%d|%5d|%-5d|%05d", -7, 42, 42, 42), "-7|   42|42   |00042"},
        {FormatA("%u %x %X %#x %lu", 4000000000u, 255, 255, 255, 7u), "4000000000 ff FF 0xff 7"},
        {FormatA("%I64d %lld", -5000000000LL, 5000000000LL), "-5000000000 5000000000"},
        {FormatA("%s|%.2s|%-4s|%S", "abc", "abc", "ab", u"w\u00E9"), "abc|ab|ab  |w\xE9"},
        {FormatA("%c%c", 'o', 'k'), "ok"},
        {FormatA("%s", static_cast<const char*>(nullptr)), "(null)"},
        {FormatA("100%%"), "100%"},
        {FormatA("%hd", 70000), "4464"},
        // long is 32 bits on the platform: a 64-bit argument is cut, the next one still read.
        {FormatA("%ld|%lu|%d", 5000000005L, -1L, 3), "705032709|4294967295|3"},
        {FormatA("%.*s|%.*d", -1, "whole", -3, 5), "whole|5"},  // a negative precision counts as none
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

    WCHAR wide[64];
    wsprintfW(wide, u"%s-%S-%d", u"wide", "narrow", 5);
    EXPECT_EQ(std::u16string(wide), u"wide-narrow-5");
}

TEST(FormatTest, ReturnConventions) {
    std::string longText(2000, 'x');
    char big[2048];
    EXPECT_EQ(wsprintfA(big, "%s", longText.c_str()), 1023);  // wsprintf stops at 1024 with the terminator
    EXPECT_EQ(std::strlen(big), 1023u);

    char small[8];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(_snprintf(small, 4, "%s", "abcdef"), -1);
    EXPECT_EQ(std::string(small, 5), "abcd#");  // cut, and no terminator
    EXPECT_EQ(_snprintf(small, 4, "%s", "abcd"), 4);  // fits exactly: no terminator either
    EXPECT_EQ(_snprintf(small, 8, "%d", 12), 2);
    EXPECT_STREQ(small, "12");

    char bounded[6];
    auto fb = [&](const char* format, ...) {
        va_list args;
        va_start(args, format);
        int n = FormatBoundedA(bounded, sizeof bounded, format, args);
        va_end(args);
        return n;
    };
    EXPECT_EQ(fb("%s", "abcdefgh"), 5);
    EXPECT_STREQ(bounded, "abcde");

    // No buffer and a count of 0 ask for the length needed.
    EXPECT_EQ(_snprintf(nullptr, 0, "%d-%s", 12345, "ab"), 8);
    EXPECT_EQ(_snwprintf(nullptr, 0, u"%s", u"abc"), 3);
    EXPECT_EQ(_snprintf(nullptr, 4, "%d", 1), -1);

    char num[32];
    _snprintf(num, sizeof num, "%.3f", 1.5);  // the decimal point never follows the locale
    EXPECT_STREQ(num, "1.500");
}

// Widths, precisions and texts that come from elsewhere stay inside what they describe.
TEST(FormatTest, HostileWidthsAndUnterminatedTexts) {
    const char tag[3] = {'a', 'b', 'c'};  // no terminator: the precision is its bound
    const WCHAR wideTag[2] = {u'x', u'y'};
    EXPECT_EQ(FormatA("%.3s|%.2S|%.9s", tag, wideTag, "short"), "abc|xy|short");
    WCHAR wide[16];
    wsprintfW(wide, u"%.3S|%.2s", tag, wideTag);
    EXPECT_EQ(std::u16string(wide), u"abc|xy");

    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(_snprintf(buf, 4, "%*d", INT_MIN, 7), -1);  // INT_MIN: left-aligned in the widest field
    EXPECT_EQ(std::string(buf, 5), "7   #");
    EXPECT_EQ(_snprintf(nullptr, 0, "%*d", INT_MAX, 7), INT_MAX);
    EXPECT_EQ(_snprintf(nullptr, 0, "%99999999999d", 7), INT_MAX);  // digits beyond INT_MAX stop there
    EXPECT_EQ(_snprintf(nullptr, 0, "%.99999999999d|%d", 7, 1), -1);
    EXPECT_EQ(FormatA("%3000000000d", 1).size(), 1023u);  // wsprintf cuts the field at its limit
}

// Variable names ignore case, and the user's folders have values although Linux sets none.
TEST(EnvironmentTest, NamesIgnoreCaseAndUserFoldersExpand) {
    orv::test::TestMachine machine;
    setenv("OrvMixedCase", "value", 1);
    char buf[512];
    EXPECT_EQ(GetEnvironmentVariableA("ORVMIXEDCASE", buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "value");
    unsetenv("OrvMixedCase");
    const std::string profile = orv::UserProfilePath();
    DWORD n = ExpandEnvironmentStringsA("%userprofile%|%APPDATA%|%SystemRoot%|%nope%", buf, sizeof buf);
    EXPECT_EQ(std::string(buf), profile + "|" + profile + "\\Application Data|C:\\Windows|%nope%");
    EXPECT_EQ(n, std::strlen(buf) + 1);
}

TEST(MulDivTest, RoundsAndRefuses) {
    struct Case {
        int a, b, c, want;
    } cases[] = {{10, 3, 4, 8}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {3, 1, -2, -2}, {7, 0, 3, 0},
                 {5, 5, 0, -1},  // division by zero answers -1
                 {0x7FFFFFFF, 2, 1, -1}};  // overflow answers -1
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

}  // namespace
