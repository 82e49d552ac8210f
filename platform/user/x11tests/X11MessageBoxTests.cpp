// A message box on a real X server is a modal window that takes the user's keys.
#include <gtest/gtest.h>
#include <win/user.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Waiting.h"
#include "X11Input.h"
#include "X11Screen.h"

namespace {

using orv::test::PressKey;

// The pixel of the X server at a point of a window, as 0xRRGGBB.
unsigned long ScreenPixel(::Display* x, unsigned long window, int px, int py) {
    XImage* image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

TEST(X11MessageBoxTest, TheBoxIsAWindowAnsweredByKeys) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    orv::SetMessageBoxScript({});
    // The harness answers unexpected boxes; this one is expected, and shown.
    std::string harness = std::getenv("ORV2_ANSWER_BOXES") ? std::getenv("ORV2_ANSWER_BOXES") : "";
    unsetenv("ORV2_ANSWER_BOXES");
    std::atomic<bool> pressed{false};
    unsigned long iconPixel = 0;
    std::thread user([&] {
        ::Display* x = XOpenDisplay(nullptr);
        if (!x) return;
        HWND box = nullptr;
        unsigned long xid = 0;
        // The question's icon: a white mark on a blue disc at the box's upper left.
        auto iconDrawn = [&] {
            box = FindWindowW(u"OrvMessageBox", u"Question");
            if (!box || !orv::test::Viewable(x, box)) return false;
            xid = orv::X11WindowOf(box);
            HWND icon = GetDlgItem(box, 20);
            RECT r{};
            if (!icon || !GetWindowRect(icon, &r)) return false;
            POINT disc{r.left + 6, (r.top + r.bottom) / 2};  // left of the mark, inside the disc
            ScreenToClient(box, &disc);
            iconPixel = ScreenPixel(x, xid, disc.x, disc.y);
            return (iconPixel & 0xFF) > ((iconPixel >> 16) & 0xFF) + 60;
        };
        if (orv::test::WaitUntil(iconDrawn, "the question box with its icon on the screen")) {
            EXPECT_TRUE(orv::SaveWindowImage(box, std::string(ORV_SCREENSHOT_DIR) + "/x11-message-box.png"));
            XSetInputFocus(x, xid, RevertToParent, CurrentTime);
            PressKey(x, XK_Right);  // from Yes, the default, to No
            PressKey(x, XK_Return);
            pressed = true;
        } else {
            ADD_FAILURE() << "the icon's pixel is " << std::hex << iconPixel;
            if (box) PostMessageW(box, WM_CLOSE, 0, 0);
        }
        XCloseDisplay(x);
    });
    int answer = MessageBoxW(nullptr, u"The file exists.\nReplace it?", u"Question", MB_YESNO | MB_ICONQUESTION);
    user.join();
    if (!harness.empty()) setenv("ORV2_ANSWER_BOXES", harness.c_str(), 1);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(answer, IDNO);
    auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Question");
}

// Each button's underlined letter presses it, with or without Alt; a letter no button has
// does nothing.
TEST(X11MessageBoxTest, AButtonsLetterPressesIt) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    orv::SetMessageBoxScript({});
    std::string harness = std::getenv("ORV2_ANSWER_BOXES") ? std::getenv("ORV2_ANSWER_BOXES") : "";
    unsetenv("ORV2_ANSWER_BOXES");
    const struct {
        UINT type;
        KeySym letter;
        bool alt;
        int answer;
    } cases[] = {{MB_YESNO, XK_n, false, IDNO},           {MB_YESNO, XK_y, true, IDYES},
                 {MB_YESNOCANCEL | MB_DEFBUTTON3, XK_n, true, IDNO}, {MB_ABORTRETRYIGNORE, XK_i, false, IDIGNORE},
                 {MB_RETRYCANCEL, XK_r, true, IDRETRY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.alt ? "Alt+" : "") + XKeysymToString(c.letter));
        std::thread user([&] {
            ::Display* x = XOpenDisplay(nullptr);
            if (!x) return;
            HWND box = nullptr;
            auto shown = [&] {
                box = FindWindowW(u"OrvMessageBox", u"Letters");
                return box && orv::test::Viewable(x, box);
            };
            if (orv::test::WaitUntil(shown, "the box on the screen")) {
                XSetInputFocus(x, orv::X11WindowOf(box), RevertToParent, CurrentTime);
                PressKey(x, XK_q);  // no button's letter
                PressKey(x, c.letter, c.alt ? XK_Alt_L : 0);
            } else if (box) {
                PostMessageW(box, WM_CLOSE, 0, 0);
            }
            XCloseDisplay(x);
        });
        EXPECT_EQ(MessageBoxW(nullptr, u"Which one?", u"Letters", c.type), c.answer);
        user.join();
    }
    if (!harness.empty()) setenv("ORV2_ANSWER_BOXES", harness.c_str(), 1);
    orv::TakeMessageBoxes();
}

// Whether a dark pixel stands in the rectangle of a window (text drawn there).
bool Inked(::Display* x, unsigned long window, const RECT& r) {
    XImage* image = XGetImage(x, window, r.left, r.top, unsigned(r.right - r.left), unsigned(r.bottom - r.top), AllPlanes,
                              ZPixmap);
    if (!image) return false;
    bool inked = false;
    for (int y = 0; y < r.bottom - r.top && !inked; ++y)
        for (int px = 0; px < r.right - r.left && !inked; ++px) inked = (XGetPixel(image, px, y) & 0xFF) < 0x60;
    XDestroyImage(image);
    return inked;
}

// The lines a box shows for the text, each as the label that shows it, and where the box lies.
std::vector<std::u16string> ShownLines(const std::u16string& text, const char16_t* caption, RECT& rect) {
    orv::SetMessageBoxScript({});
    std::string harness = std::getenv("ORV2_ANSWER_BOXES") ? std::getenv("ORV2_ANSWER_BOXES") : "";
    unsetenv("ORV2_ANSWER_BOXES");
    std::vector<std::u16string> shown;
    std::thread user([&] {
        ::Display* x = XOpenDisplay(nullptr);
        if (!x) return;
        HWND box = nullptr;
        // On the screen with the last line drawn.
        auto on = [&] {
            box = FindWindowW(u"OrvMessageBox", caption);
            if (!box || !orv::test::Viewable(x, box)) return false;
            HWND last = nullptr;
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                if (GetDlgCtrlID(child) != IDOK && GetWindowTextLengthW(child) > 0) last = child;
            RECT r{};
            if (!last || !GetWindowRect(last, &r)) return false;
            MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
            return Inked(x, orv::X11WindowOf(box), r);
        };
        if (orv::test::WaitUntil(on, "the box on the screen with its text")) {
            GetWindowRect(box, &rect);
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                char16_t line[1024] = {};
                GetWindowTextW(child, line, 1024);
                if (GetDlgCtrlID(child) != IDOK) shown.emplace_back(line);
            }
            std::string name(caption, caption + std::char_traits<char16_t>::length(caption));
            std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::tolower(c)); });
            EXPECT_TRUE(orv::SaveWindowImage(box, std::string(ORV_SCREENSHOT_DIR) + "/x11-message-box-" + name + ".png"));
            XSetInputFocus(x, orv::X11WindowOf(box), RevertToParent, CurrentTime);
            PressKey(x, XK_Return);
        } else if (box) {
            PostMessageW(box, WM_CLOSE, 0, 0);
        }
        XCloseDisplay(x);
    });
    EXPECT_EQ(MessageBoxW(nullptr, text.c_str(), caption, MB_OK), IDOK);
    user.join();
    if (!harness.empty()) setenv("ORV2_ANSWER_BOXES", harness.c_str(), 1);
    orv::TakeMessageBoxes();
    return shown;
}

// A text wider than the screen (a long path in a sentence) is wrapped: the box lies on the
// screen and shows the whole text, each line breaking at a blank or after a folder of the path.
TEST(X11MessageBoxTest, ALongTextIsWrappedToLieOnTheScreen) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    std::u16string path = u"/home/someone/Documents";
    while (path.size() < 300) path += u"/a folder of many names";
    const std::u16string text = u"The print job could not be saved as a PDF file: the file " + path +
                                u"/report.tmp could not be written: There is not enough space on the disk.\n\nNothing "
                                u"is lost.";
    RECT rect{};
    const std::vector<std::u16string> shown = ShownLines(text, u"Long", rect);
    EXPECT_GE(rect.left, 0);
    EXPECT_LE(rect.right, GetSystemMetrics(SM_CXSCREEN));
    // Every line of the text is shown, the breaks taking no character but the blank.
    std::u16string joined;
    for (const std::u16string& line : shown) {
        const bool afterFolder = !joined.empty() && joined.back() == u'/';
        joined += (joined.empty() || afterFolder || line.empty() ? u"" : u" ") + line;
    }
    EXPECT_GT(shown.size(), 4u) << "the long line was not wrapped";
    EXPECT_NE(joined.find(path + u"/report.tmp could not be written"), std::u16string::npos);
}

// Thai has no spaces between its words: its lines break between words the dictionary finds.
// A Windows path breaks after a backslash.
TEST(X11MessageBoxTest, ThaiWrapsBetweenWordsAndAWindowsPathAfterItsFolders) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    const std::u16string words[] = {u"ภาษา", u"ไทย", u"ง่าย", u"นิด", u"เดียว"};
    std::u16string thai;
    for (int i = 0; i < 15; ++i) thai += words[0] + words[1] + words[2] + words[3] + words[4];
    std::u16string path = u"C:\\Users\\someone";
    while (path.size() < 300) path += u"\\Folder_of_many_names";
    RECT rect{};
    const std::vector<std::u16string> shown = ShownLines(thai + u"\n" + path, u"Thai", rect);
    ASSERT_GT(shown.size(), 3u) << "the long lines were not wrapped";
    std::u16string joined;
    for (const std::u16string& line : shown) {
        joined += line;
        if (joined.size() < thai.size()) {
            EXPECT_TRUE(std::any_of(std::begin(words), std::end(words), [&](const std::u16string& w) {
                return line.compare(0, w.size(), w) == 0;
            })) << "a Thai line starts with a word";
        } else if (joined.size() > thai.size() + 2 && joined.size() < thai.size() + path.size()) {
            EXPECT_EQ(line.back(), u'\\') << "a path line ends after a folder";
        }
    }
    EXPECT_EQ(joined, thai + path) << "every character is shown once";
}

TEST(X11MessageBoxTest, TheHarnessAnswersAnUnexpectedBoxWithItsDefaultAtOnce) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    ASSERT_NE(std::getenv("ORV2_ANSWER_BOXES"), nullptr) << "the x11 tests run with ORV2_ANSWER_BOXES=1";
    orv::SetMessageBoxScript({});
    EXPECT_EQ(MessageBoxW(nullptr, u"Nobody expects this.", u"Surprise", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(FindWindowW(u"OrvMessageBox", nullptr), nullptr);
    auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Nobody expects this.");
}

}  // namespace
