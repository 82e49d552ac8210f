/*
 * Pins down the edge cases of the string helpers: bounded copying, replacement in place,
 * multi-byte text, double-NUL lists and number lists. The tests need no simulated machine; they
 * call each function with small literals and compare the buffer and the result. The Shift-JIS
 * checks change the ANSI code page for the process and set it back before going on.
 */
#include <win/codepage.h>
#include <win/msgbox.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FoundationTest.h"
#include "StringUtil.h"

namespace {

using orv::test::Utf8;

TEST(StringUtil, CopyTruncatedKeepsItsBounds) {
    char out[16];
    CopyTruncated(out, "12345678", 10);
    EXPECT_STREQ(out, "12345678");
    // With size 10, eight characters are copied whole, but nine already count as too long and
    // become six characters plus three dots.
    CopyTruncated(out, "123456789", 10);
    EXPECT_STREQ(out, "123456...");
    // The filler shows that the terminator comes from the copy and not from earlier content.
    std::memset(out, 'z', sizeof(out));
    CopyTruncated(out, "123456789", 3);  // no room for the dots: cut, still terminated
    EXPECT_STREQ(out, "12");
    CopyTruncated(out, "abc", 0);
    EXPECT_EQ(out[0], '1');  // nothing written
    WCHAR wide[10];
    CopyTruncated(wide, u"123456789", 10);
    EXPECT_EQ(std::u16string(wide), u"123456...");
}

TEST(StringUtil, ReplaceAllHasASize) {
    char text[16] = "a-b-c";
    EXPECT_EQ(ReplaceAll(text, sizeof(text), "-", "--"), 2);
    EXPECT_STREQ(text, "a--b--c");
    // A null replacement deletes each match.
    EXPECT_EQ(ReplaceAll(text, sizeof(text), "--", nullptr), 2);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(ReplaceAll(text, sizeof(text), "", "x"), -1);  // an empty find never ends
    // The result would need 18 characters and a terminator in a 16-byte buffer.
    EXPECT_EQ(ReplaceAll(text, sizeof(text), "b", "0123456789abcdef"), -1);
    EXPECT_STREQ(text, "abc");  // no room: unchanged
    EXPECT_EQ(ReplaceAll(text, sizeof(text), "a", "aa"), 1);  // searched on after the insertion
    EXPECT_STREQ(text, "aabc");
}

TEST(StringUtil, CharactersAndLists) {
    char text[] = "a\\b\\c";
    ReplaceCharMbcs(text, '\\', ',', FALSE);
    EXPECT_STREQ(text, "a,b,c");
    // Replacing with 0 removes the character and closes the gap instead of cutting the string
    // there.
    ReplaceCharMbcs(text, ',', 0, FALSE);
    EXPECT_STREQ(text, "abc");
    // Shift-JIS: 0x95 0x5C is one character whose trail byte equals "\".
    orv::SetAnsiCodePage(932);
    char sjis[] = "\x95\x5c\\x";
    // TRUE makes the search respect two-byte characters: the 0x5C at index 1 belongs to the
    // character before it, so only the separate backslash changes.
    ReplaceCharMbcs(sjis, '\\', '/', TRUE);
    EXPECT_STREQ(sjis, "\x95\x5c/x");
    // A two-byte character is given as lead byte then trail byte; replacing it with "A" shortens
    // the text by one byte.
    ReplaceCharMbcs(sjis, 0x955c, 'A', TRUE);
    EXPECT_STREQ(sjis, "A/x");
    orv::SetAnsiCodePage(0);
    WCHAR wide[] = u"a.b.c";
    ReplaceChar(wide, u'.', 0);
    EXPECT_EQ(std::u16string(wide), u"abc");

    // Tests whether the second text begins with the first and returns the matched length, or 0.
    // The last argument asks for exact case.
    EXPECT_EQ(StartsWith("Ab", "abc", FALSE), 2);
    EXPECT_EQ(StartsWith("Ab", "abc", TRUE), 0);
    EXPECT_EQ(StartsWith("abcd", "abc", FALSE), 0);

    const TCHAR list[] = TEXT("One\0Two\0\0");
    EXPECT_TRUE(FindInMultiSz(list, TEXT("two"), FALSE));
    EXPECT_FALSE(FindInMultiSz(list, TEXT("two"), TRUE));
    EXPECT_TRUE(FindSubstringInMultiSz(list, TEXT("W"), FALSE));
    EXPECT_FALSE(FindSubstringInMultiSz(list, TEXT("x"), FALSE));

    int* values = nullptr;
    int count = 0;
    // Spaces around a number are accepted, and a value too large for an int is held at INT_MAX.
    EXPECT_EQ(ParseIntList(TEXT("1, -2,99999999999"), &values, &count), 3);
    EXPECT_EQ(values[1], -2);
    EXPECT_EQ(values[2], INT_MAX);
    // The array belongs to the caller, who releases it with free.
    std::free(values);
    EXPECT_EQ(ParseIntList(TEXT(""), &values, &count), 1);
    EXPECT_EQ(values[0], 0);
    std::free(values);
    // Null input also resets the pointer, which still held the freed array's address.
    EXPECT_EQ(ParseIntList(nullptr, &values, &count), 0);
    EXPECT_EQ(values, nullptr);

    int index = -1;
    // A length of -1 means the text is measured up to its terminator.
    EXPECT_EQ(GetLastCharW(u"ab", -1, nullptr, &index), u'b');
    EXPECT_EQ(index, 1);
    EXPECT_EQ(GetLastCharW(u"", -1, nullptr, &index), 0);
    EXPECT_TRUE(IsSpaceChar(0x120));  // the low byte decides
    EXPECT_FALSE(IsSpaceCharW(0x120));
}

}  // namespace
