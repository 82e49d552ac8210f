// The tools' text in a locale of a legacy character set and under UTF-8: arguments decoded
// or refused with the reason, output in the locale's set.
#include <gtest/gtest.h>

#include <win/codepage.h>

#include "ToolText.h"

namespace {

class ToolText : public ::testing::Test {
protected:
    // The character set is static state of the process, so a test that left EUC-JP behind would
    // change how the next one reads its arguments. The second test relies on this, as it never
    // sets UTF-8 itself.
    void TearDown() override {
        orv::tool::SetLocaleEncoding("UTF-8");
        orv::SetAnsiCodePage(0);
    }
};

TEST_F(ToolText, ArgumentsAreDecodedFromTheLocalesSetOrRefused) {
    // Literals such as "\x9F" "e" are split because a hex escape takes in every hex digit after
    // it, and "e" is one.
    struct Case {
        const char* set;
        std::string bytes;
        std::u16string wide;  // empty: refused
    } cases[] = {
        {"UTF-8", "Gr\xC3\xBC\xC3\x9F" "e \xF0\xA0\xAE\xB7", u"Gr\u00FC\u00DFe \U00020BB7"},
        {"ANSI_X3.4-1968", "\xE2\x82\xAC", u"\u20AC"},  // the C locale reads UTF-8
        {"ISO-8859-1", "Gr\xFC\xDF" "e", u"Gr\u00FC\u00DFe"},
        {"EUC-JP", "\xC6\xFC\xCB\xDC", u"\u65E5\u672C"},
        {"UTF-8", "a\xFF", u""},
        {"EUC-JP", "\xC6", u""},  // a character cut short
    };
    for (const Case& c : cases) {
        orv::tool::SetLocaleEncoding(c.set);
        std::u16string wide;
        std::string why;
        const bool ok = orv::tool::ArgumentToWide(c.bytes, wide, why);
        // An empty `wide` stands for refusal, so an empty argument, which is accepted, cannot be a
        // case in this table.
        EXPECT_EQ(ok, !c.wide.empty()) << c.set << " " << why;
        if (ok) {
            EXPECT_EQ(wide, c.wide) << c.set;
        } else {
            EXPECT_NE(why.find("is no text in"), std::string::npos) << why;
        }
    }
}

TEST_F(ToolText, TheCodePageKeepsAnArgumentWholeOrItIsRefusedByItsCharacters) {
    orv::SetAnsiCodePage(1252);
    std::string ansi, why;
    ASSERT_TRUE(orv::tool::ArgumentToAnsi("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", ansi, why)) << why;
    // Code page 1252 has the euro sign at 0x80, so three bytes of UTF-8 become one.
    EXPECT_EQ(ansi, "Gr\xFC\xDF" "e \x80");
    EXPECT_FALSE(orv::tool::ArgumentToAnsi("a \xE6\x97\xA5\xE6\x9C\xAC \xE6\x97\xA5", ansi, why));
    EXPECT_NE(why.find("code page 1252 of this system has not: \xE6\x97\xA5 \xE6\x9C\xAC"), std::string::npos) << why;
    // With UTF-8 as the ANSI code page no character is outside it, and the argument comes back
    // byte for byte, the one beyond U+FFFF included.
    orv::SetAnsiCodePage(CP_UTF8);
    ASSERT_TRUE(orv::tool::ArgumentToAnsi("\xE6\x97\xA5 \xF0\xA0\xAE\xB7", ansi, why)) << why;
    EXPECT_EQ(ansi, "\xE6\x97\xA5 \xF0\xA0\xAE\xB7");
}

TEST_F(ToolText, OutputTakesTheLocalesSetAndShowsWhatItLacksAsQuestionMarks) {
    orv::tool::SetLocaleEncoding("ISO-8859-1");
    // U+20BB7 takes two UTF-16 units but must give a single "?".
    EXPECT_EQ(orv::tool::WideToLocale(u"Gr\u00FC\u00DFe \u65E5 \U00020BB7!"), "Gr\xFC\xDF" "e ? ?!");
    orv::tool::SetLocaleEncoding("EUC-JP");
    EXPECT_EQ(orv::tool::WideToLocale(u"\u65E5\u672C"), "\xC6\xFC\xCB\xDC");
    orv::tool::SetLocaleEncoding("UTF-8");
    orv::SetAnsiCodePage(1252);
    // Goes through UTF-16: 0x80 becomes U+20AC, then E2 82 AC.
    EXPECT_EQ(orv::tool::AnsiToLocale("Gr\xFC\xDF" "e \x80"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
}

}  // namespace
