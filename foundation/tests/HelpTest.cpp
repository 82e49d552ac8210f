#include <gtest/gtest.h>
#include <win/msgbox.h>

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
    // Without a help file name nothing is opened, and the user is told there is no help.
    if (!Identity().helpFile[0]) {
        orv::TakeMessageBoxes();
        ShowHelp(nullptr);
        EXPECT_TRUE(orv::TakeShellExecutes().empty());
        std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("No help is installed with"), std::string::npos) << boxes[0].text;
    }
    DeleteSharedHtmlHelp();
    orv::RecordShellExecutes(false);
}

}  // namespace
