#include <gtest/gtest.h>

#include <shellapi.h>

#include "FoundationTest.h"
#include "Help.h"

namespace {

using HelpTest = orv::test::IdentityTest;

TEST_F(HelpTest, WithoutAViewerNoHelpWindowIsClaimed) {
    orv::RecordShellExecutes(true);
    CHtmlHelp help;
    EXPECT_FALSE(help.Display(TEXT("C:\\Windows\\orv2.chm"), TEXT("getting_started.html")));
    help.CloseAll();  // nothing bound: nothing to close
    // Without a help file name nothing is opened and nothing is reported.
    if (!Identity().helpFile[0]) {
        ShowHelp(nullptr);
        EXPECT_TRUE(orv::TakeShellExecutes().empty());
        EXPECT_TRUE(orv::TakeMessageBoxes().empty());
    }
    DeleteSharedHtmlHelp();
    orv::RecordShellExecutes(false);
}

}  // namespace
