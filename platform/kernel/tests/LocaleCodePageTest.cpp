/*
 * Checks the ANSI code page that AnsiCodePageOfLocale picks for a locale name, row by row from one
 * table.
 */
#include <gtest/gtest.h>
#include <win/codepage.h>

namespace {

TEST(LocaleCodePage, LanguagesGetTheirWindowsCodePage) {
    // Language alone does not decide: sr_RS expects 1251 but sr_RS@latin 1250, and zh_CN 936 but
    // zh_TW 950.
    struct Case {
        const char* locale;
        UINT codePage;
    } cases[] = {
        {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},   {"ja_JP.UTF-8", 932},    {"zh_CN.UTF-8", 936},
        {"zh_TW.UTF-8", 950},  {"ko_KR", 949},    {"pl_PL.UTF-8", 1250},   {"sr_RS@latin", 1250},
        {"sr_RS", 1251},       {"el_GR", 1253},   {"tr_TR.UTF-8", 1254},   {"he_IL", 1255},
        {"ar_EG", 1256},       {"lt_LT", 1257},   {"vi_VN", 1258},         {"th_TH", 874},
        {"de_DE.UTF-8", 1252}, {"C.UTF-8", 1252}, {"POSIX", 1252},         {"", 1252},
    };
    // A mismatch does not end the loop, so the locale is printed to tell failing rows apart.
    for (const auto& c : cases) EXPECT_EQ(orv::AnsiCodePageOfLocale(c.locale), c.codePage) << c.locale;
}

}  // namespace
