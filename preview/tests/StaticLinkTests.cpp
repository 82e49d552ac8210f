// The hyperlink control: colours, opening through the shell, hit testing and fitting.
#include <gtest/gtest.h>

#include <shellapi.h>

#include <cstdlib>

#include "ProductIdentity.h"
#include "StaticLink.h"
#include "TestMachine.h"

namespace {

// Gives each test a popup parent whose children are the static controls that links subclass. A
// link on the stack is detached before it goes out of scope, since its child window can live on
// until TearDown destroys the parent.
class StaticLinkTest : public orv::test::MachineTest {
protected:
    void SetUp() override {
        setenv("ORV2_HEADLESS", "1", 1);
        parent = ::CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 400, 200, nullptr, nullptr, nullptr, nullptr);
        // A fatal failure here makes googletest skip the test body, so the tests can use parent
        // without checking it again.
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT never reaches its own clean-up, so recording is
        // ended and leftover records are taken here, before the next test counts its own.
        orv::RecordShellExecutes(false);
        orv::TakeShellExecutes();
        ::DestroyWindow(parent);
    }
    // With the defaults the child covers x 100 to 300 and y 20 to 36 of the parent; the hit test
    // and the fitting checks rely on these numbers.
    HWND Child(const char* text, DWORD align, int x = 100, int width = 200) {
        return ::CreateWindowExA(0, "Static", text, WS_CHILD | WS_VISIBLE | align, x, 20, width, 16, parent, nullptr,
                                 nullptr, nullptr);
    }
    HWND parent = nullptr;
};

TEST_F(StaticLinkTest, AClickOpensTheTargetAndTurnsTheLinkPurple) {
    CStaticLink link("https://example.org/home");
    ASSERT_TRUE(link.SubclassWindow(Child("Home page", SS_LEFT)));
    EXPECT_EQ(link.GetColor(), CStaticLink::kUnvisitedColor);
    // WM_NCHITTEST carries screen coordinates. The borderless parent sits at 0,0, so 110,25 falls
    // inside the child. A plain static answers HTTRANSPARENT and would let the click go to its
    // parent, so HTCLIENT is what lets the link get the mouse.
    EXPECT_EQ(link.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(110, 25)), HTCLIENT);

    orv::RecordShellExecutes(true);
    link.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    const auto opened = orv::TakeShellExecutes();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].operation, "open");
    EXPECT_EQ(opened[0].file, "https://example.org/home");
    EXPECT_EQ(opened[0].show, SW_SHOWNORMAL);
    EXPECT_EQ(link.GetColor(), CStaticLink::kVisitedColor);
    link.UnsubclassWindow();
}

TEST_F(StaticLinkTest, WithoutATargetItOpensItsOwnText) {
    CStaticLink link;
    ASSERT_TRUE(link.SubclassWindow(Child("mailto:help@example.org", SS_LEFT)));
    orv::RecordShellExecutes(true);
    EXPECT_TRUE(link.Open());
    const auto opened = orv::TakeShellExecutes();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].file, "mailto:help@example.org");
    EXPECT_STREQ(link.GetTarget(), "mailto:help@example.org");
    link.UnsubclassWindow();
}

// A link that opens nothing says why, and stays blue: a file that is not there, an address
// no program on this computer opens.
TEST_F(StaticLinkTest, AFailedOpenSaysWhyAndKeepsTheLinkBlue) {
    ASSERT_NE(InitProductIdentity(nullptr), nullptr);  // the messages are resource strings
    struct Case {
        const char* target;
        const char* said;
    } cases[] = {
        {"C:\\no such folder\\nothing.txt", "does not exist"},
        {"https://example.org/support", "No program on this computer is set up to open the address https://example.org/support."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        CStaticLink link(c.target);
        ASSERT_TRUE(link.SubclassWindow(Child("Nothing", SS_LEFT)));
        // Taking the boxes here discards earlier ones, so the count of one below belongs to this
        // Open alone.
        orv::TakeMessageBoxes();
        EXPECT_FALSE(link.Open());
        const std::vector<orv::MessageBoxRecord> said = orv::TakeMessageBoxes();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].text.find(c.said), std::string::npos) << said[0].text;
        EXPECT_EQ(link.GetColor(), CStaticLink::kUnvisitedColor);
        link.UnsubclassWindow();
    }
}

TEST_F(StaticLinkTest, ColoursUnderlineAndLetTheParentShowThrough) {
    CStaticLink link("x");
    ASSERT_TRUE(link.SubclassWindow(Child("Link", SS_CENTER)));
    HDC dc = ::GetDC(link.m_hWnd);
    LRESULT brush = 0;
    // The parent receives WM_CTLCOLORSTATIC, not the control; this static function finds the link
    // from the window handle in lParam, sets up the DC and hands back the brush.
    ASSERT_TRUE(CStaticLink::ReflectCtlColor(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                             reinterpret_cast<LPARAM>(link.m_hWnd), &brush));
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), ::GetStockObject(NULL_BRUSH));
    EXPECT_EQ(::GetTextColor(dc), CStaticLink::kUnvisitedColor);
    EXPECT_EQ(::GetBkMode(dc), TRANSPARENT);
    LOGFONTA lf{};
    ASSERT_TRUE(::GetObjectA(reinterpret_cast<HFONT>(link.SendMessage(WM_GETFONT)), sizeof lf, &lf));
    EXPECT_TRUE(lf.lfUnderline);
    ::ReleaseDC(link.m_hWnd, dc);
    // Another static, or another message, is not the link's.
    HWND plain = Child("plain", SS_LEFT);
    EXPECT_FALSE(CStaticLink::ReflectCtlColor(WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(plain), &brush));
    EXPECT_FALSE(CStaticLink::ReflectCtlColor(WM_CTLCOLORBTN, 0, reinterpret_cast<LPARAM>(link.m_hWnd), &brush));
    link.UnsubclassWindow();
}

TEST_F(StaticLinkTest, FitToTextKeepsTheAlignedEdge) {
    const struct {
        DWORD align;
        const char* kept;
    } cases[] = {{SS_LEFT, "left"}, {SS_CENTER, "centre"}, {SS_RIGHT, "right"}};
    for (const auto& c : cases) {
        CStaticLink link;
        ASSERT_TRUE(link.SubclassWindow(Child("short", c.align, 100, 200)));
        link.FitToText();
        // GetWindowRect answers in screen coordinates, so both corners are mapped into the parent,
        // where Child placed the window.
        RECT r{};
        ::GetWindowRect(link.m_hWnd, &r);
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_LT(r.right - r.left, 200) << c.kept;
        EXPECT_GT(r.right - r.left, 0) << c.kept;
        EXPECT_EQ(r.bottom - r.top, 16) << c.kept;
        if (c.align == SS_LEFT) {
            EXPECT_EQ(r.left, 100);
        } else if (c.align == SS_CENTER) {
            // The child starts at 100 to 300, so its middle is 200; halving an odd sum loses half
            // a pixel, hence the tolerance of one.
            EXPECT_NEAR((r.left + r.right) / 2, 200, 1);
        } else {
            EXPECT_EQ(r.right, 300);
        }
        ::DestroyWindow(link.UnsubclassWindow());
    }
}

TEST_F(StaticLinkTest, AnAutoDeleteLinkGoesWithItsWindow) {
    // With TRUE the link frees itself when its window is destroyed, so it must come from new, and
    // it is neither detached nor deleted here.
    auto* link = new CStaticLink("x", TRUE);
    ASSERT_TRUE(link->SubclassWindow(Child("gone", SS_LEFT)));
    // The sanitizer's leak check fails the test when the link outlives its window.
    ::DestroyWindow(link->m_hWnd);
}

}  // namespace
