// Formats from outside the program: conversions whose argument does not fit stay as text,
// every field is bounded, and the result is cut to its size.
#include <gtest/gtest.h>
#include <win/msgbox.h>

#include "CheckedFormat.h"
#include "FoundationTest.h"

namespace {

using orv::test::Utf8;

TEST(CheckedFormatTest, ConversionsTakeOnlyArgumentsOfTheirKind) {
    EXPECT_EQ(Utf8(FormatChecked(TEXT("%s: %d of %u"), 255, TEXT("file.pdf"), 3, 7u).c_str()), "file.pdf: 3 of 7");
    EXPECT_EQ(Utf8(FormatChecked(TEXT("%5.1f%%|%-8.6s|%04x"), 255, 2.5, TEXT("file.pdf"), 10).c_str()),
              "  2.5%|file.p  |000a");
    EXPECT_EQ(Utf8(FormatChecked(TEXT("%s %s %s"), 255, TEXT("a"), 3).c_str()), "a %s %s");
    EXPECT_EQ(Utf8(FormatChecked(TEXT("%d %d"), 255, TEXT("a")).c_str()), "%d %d");
    EXPECT_EQ(Utf8(FormatChecked(TEXT("%n%p %"), 255, 1).c_str()), "%n%p %");
    EXPECT_EQ(Utf8(FormatChecked(TEXT("%u"), 255, -1).c_str()), "4294967295");
    EXPECT_EQ(Utf8(FormatChecked(TEXT("%c%c"), 255, 'o', 'k').c_str()), "ok");
    // A width of more than three digits is no conversion at all.
    EXPECT_EQ(Utf8(FormatChecked(TEXT("%9999d"), 255, 5).c_str()), "%9999d");
}

TEST(CheckedFormatTest, ResultIsCutToItsSizeAndTextsOfTheOtherWidthAreConverted) {
    std::basic_string<TCHAR> longName(400, 'x');
    EXPECT_EQ(FormatChecked(TEXT("Saving %s"), 255, longName.c_str()).size(), 255u);
    EXPECT_EQ(Utf8(FormatChecked(TEXT("%s+%s"), 255, "narrow", u"wide").c_str()), "narrow+wide");
}

}  // namespace
