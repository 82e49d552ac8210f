/*
 * Checks two text helpers: splitting a list with the blanks around each part trimmed, and removing
 * ampersands from a caption.
 */
#include <CaptionText.h>
#include <StringLists.h>

#include <gtest/gtest.h>

namespace {

TEST(StringListsTest, SplitListTrimsEachPart) {
    CStringArray parts;
    EXPECT_EQ(SplitList(" a ; b;c ", &parts, ";"), 3);
    EXPECT_STREQ(parts[0], "a");
    EXPECT_STREQ(parts[2], "c");
}

TEST(CaptionTextTest, AmpersandsAreRemoved) {
    EXPECT_STREQ(RemoveAmpersandsFromString("&File && &Edit"), "File  Edit");
}

}  // namespace
