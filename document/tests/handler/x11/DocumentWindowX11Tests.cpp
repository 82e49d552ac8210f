// The document window on a real X server, worked by a person at the display: clicks and
// keys come from a second X client (XTest) in another thread while the test's thread
// serves the window, and what the person sees is read back from the X server. Every tab
// shows its controls when first shown and takes clicks all over; the questions before
// deleting or replacing files are shown and No keeps the files; the e-mail options dialog
// takes Escape; Enter does not close the window.
#include <gtest/gtest.h>
#include <win/file.h>
#include <win/time.h>
#include <win/prsht.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BookmarksMiniTab.h"
#include "AboutTab.h"
#include "Codec.h"
#include "ErrorReport.h"
#include "FontsTab.h"
#include "JobsList.h"
#include "PdfPropSheet.h"
#include "PreviewTab.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "ResourceText.h"
#include "RegistryKey.h"
#include "RendererInstall.h"
#include "SampleJob.h"
#include "SecurityTab.h"
#include "SecurityValues.h"
#include "SettingsTab.h"
#include "TestMachine.h"
#include "VtBuilder.h"
#include "Waiting.h"
#include "X11Input.h"
#include "X11Screen.h"
#include "WindowManager.h"
#include "XImagePng.h"
#include <win/userpath.h>
#include <shellapi.h>
// After the platform's headers and gtest: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Polls `done` until it holds or a minute has gone by, which a loaded machine meets.
bool WaitFor(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The letter a text marks with "&", upper case; 0 without one.
char LetterOf(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
        ++i;
    }
    return 0;
}

// A person at the display: a second X client that moves the pointer, clicks and presses
// keys, and looks at the screen.
class Person {
public:
    // A window that goes away under a request is not the test's failure: the request
    // answers nothing and the caller waits on.
    Person() : x_(XOpenDisplay(nullptr)) { XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; }); }
    ~Person() {
        if (x_) XCloseDisplay(x_);
    }
    Person(const Person&) = delete;
    Person& operator=(const Person&) = delete;

    // A click at a point of the screen as the platform counts it.
    void ClickAt(HWND over, POINT screen, unsigned button = 1) { orv::test::ClickAt(x_, over, screen, button); }
    // Moves the pointer to a point of the screen as the platform counts it.
    void MoveTo(HWND over, POINT screen) { orv::test::MovePointer(x_, over, screen); }
    void Click(HWND window) { orv::test::ClickCentre(x_, window); }
    void Key(KeySym key, KeySym modifier = 0) { orv::test::PressKey(x_, key, modifier); }
    // Lower-case letters, as typed.
    void Type(const std::string& text) {
        for (char c : text) Key(static_cast<KeySym>(c));
    }
    void Focus(HWND top) {
        XSetInputFocus(x_, orv::X11WindowOf(top), RevertToParent, CurrentTime);
        XSync(x_, False);
    }
    bool Viewable(HWND top) { return orv::test::Viewable(x_, top); }
    // The X window under the pointer, as the server says, and where the pointer is.
    std::string Under() {
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(x_, DefaultRootWindow(x_), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return "X window " + std::to_string(child) + " at (" + std::to_string(rx) + "," + std::to_string(ry) +
               ") buttons " + std::to_string(mask >> 8);
    }
    // Whether the screen shows anything but the face colour inside the window's rectangle,
    // or within a part `r` of it (on the screen).
    bool ShowsSomething(HWND window) { return orv::test::ShowsSomething(x_, window); }
    bool ShowsSomethingIn(HWND window, RECT r) { return orv::test::ShowsSomethingIn(x_, window, r); }
    // Whether the screen shows a dotted focus frame along the top of `mark` (client
    // coordinates of `window`) drawn on `ground`; a push button's own frame, for a button.
    bool ShowsFocusMark(HWND window, RECT mark, COLORREF ground) {
        return orv::test::ShowsFocusMark(x_, window, mark, ground);
    }
    bool ShowsButtonFocus(HWND button) { return orv::test::ShowsButtonFocus(x_, button); }
    // Waits until every control of window `top` shows on the screen; fails naming `step`.
    ::testing::AssertionResult WaitDrawn(HWND top, const std::string& step) {
        return orv::test::WaitDrawn(x_, top, step);
    }

private:
    ::Display* x_;
};

// The visible top-level window that `owner` owns, other than `except`; null when none.
HWND OwnedWindow(HWND owner, HWND except = nullptr) {
    struct Search {
        HWND owner, except, found;
    } search{owner, except, nullptr};
    EnumWindows(
        [](HWND w, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (w != s->except && IsWindowVisible(w) && GetWindow(w, GW_OWNER) == s->owner) s->found = w;
            return !s->found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string Shot(const std::string& name) { return std::string(ORV_SCREENSHOT_DIR) + "/" + name + ".png"; }

// The preview's two pages shown and laid out for the view as it is now: nothing left to paint
// and no pass running. A view that took its size after it was first drawn keeps its pages
// where the size before put them until it is painted again: a point aimed at them before
// that paint can fall beside the page after it.
bool PagesAtRest(CPageDisplayEx* display, Person& p) {
    const HWND view = display->m_hWnd;
    return display->GetPageCount() == 2 && !GetUpdateRect(view, nullptr, FALSE) && !display->IsRedrawRunning() &&
           p.ShowsSomething(view);
}

// The tooltip on the screen; null when none shows.
HWND ShownTip(Person& p) {
    for (HWND w = FindWindowExW(nullptr, nullptr, u"tooltips_class32", nullptr); w;
         w = FindWindowExW(nullptr, w, u"tooltips_class32", nullptr))
        if (IsWindowVisible(w) && p.Viewable(w)) return w;
    return nullptr;
}

class DocumentWindowX11 : public orv::test::MachineTest {
protected:
    void SetUp() override {
        if (!orv::UsingX11()) GTEST_SKIP() << "needs an X server";
        orv::UseRealClock();
        setenv("ORV2_ROOT", machine.Root().c_str(), 1);
        documents = machine.Root() + "/Documents";
        fs::create_directories(documents);
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        InitProductIdentity(nullptr);
        SetSilentMode(FALSE);
        RegisterStandardCodecs();
        orv::test::InstallAsRenderer("orvdes2a.so");
        vt::sample::SampleOptions options;
        options.pages = 2;
        options.mixed = false;
        options.docName = "Minutes";
        vt::test::VtBuilder::Save(machine.DriveC("minutes.vane"), vt::sample::MakeSampleJob(options));
        Prepare();
        sheet = MakeSheet();
        ASSERT_TRUE(sheet->AddJob("C:\\minutes.vane", TRUE));
        ASSERT_TRUE(sheet->Create());
        window = sheet->m_hWnd;
    }
    // The printer's settings before the window opens.
    virtual void Prepare() {}
    virtual std::unique_ptr<CPdfPropSheet> MakeSheet() {
        return std::make_unique<CPdfPropSheet>("Orbisk PDF", nullptr, SHEET_MODE_DOCUMENT);
    }
    void TearDown() override {
        if (sheet && sheet->m_hWnd) sheet->DestroyWindow();
        sheet.reset();
        unsetenv("XDG_DOCUMENTS_DIR");
        unsetenv("ORV2_ROOT");
    }

    // Serves the window in this thread while `script` runs as a person in another, until
    // the script has ended. Records the window each press of the left button went to.
    void Serve(const std::function<void(Person&)>& script) {
        std::atomic<bool> done{false};
        std::thread person([&] {
            Person p;
            if (!WaitFor([&] { return p.Viewable(window); })) {
                ADD_FAILURE() << "the document window was never shown on the X server";
            } else {
                p.Focus(window);
                script(p);
            }
            // A script that stopped at a failure may leave a modal dialog open, whose loop
            // would hold the serving loop below for ever: each one left is cancelled. One
            // left by a script that went well is work the script did not wait for (a save's
            // progress), which Cancel would cut short: that is a fault of the script.
            const bool wentWell = !::testing::Test::HasFailure();
            for (HWND left; (left = OwnedWindow(window)) != nullptr;) {
                if (wentWell && ClassOf(left) != "tooltips_class32")  // a tip in sight is no work
                    ADD_FAILURE() << "the script ended with a window still open, which is cancelled: " << ClassOf(left)
                                  << " \"" << TextOf(left) << "\"";
                PostMessageW(left, WM_COMMAND, IDCANCEL, 0);
                if (!WaitFor([&] { return !IsWindow(left) || !IsWindowVisible(left); })) {
                    ADD_FAILURE() << "a window left open by the script did not close on Cancel: " << ClassOf(left) << " \"" << TextOf(left) << "\"";
                    break;
                }
            }
            done = true;
        });
        const auto end = Clock::now() + std::chrono::minutes(4);
        while (!done && Clock::now() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_LBUTTONDOWN) pressed = msg.hwnd;
                if (msg.message == WM_LBUTTONUP) ++releases;
                if (!AfxPreTranslateMessage(&msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            }
            focused = GetFocus();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        person.join();
    }

    HWND Page() const { return reinterpret_cast<HWND>(SendMessageW(window, PSM_GETCURRENTPAGEHWND, 0, 0)); }
    HWND Tabs() const { return reinterpret_cast<HWND>(SendMessageW(window, PSM_GETTABCONTROL, 0, 0)); }
    int PageCount() const { return static_cast<int>(SendMessageW(Tabs(), TCM_GETITEMCOUNT, 0, 0)); }
    int Current() const { return static_cast<int>(SendMessageW(Tabs(), TCM_GETCURSEL, 0, 0)); }
    // Clicks the middle of the first page on show and waits for the preview to have the focus.
    void ClickFirstPage(Person& p, CPageDisplayEx* display) {
        const HWND view = display->m_hWnd;
        RECT page = display->GetFirstPageRect();
        MapWindowPoints(view, nullptr, reinterpret_cast<POINT*>(&page), 2);
        p.ClickAt(view, POINT{(page.left + page.right) / 2, (page.top + page.bottom) / 2});
        ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == view; }, "the focus in the preview"));
    }
    // The text of a pane of the window's status bar.
    std::string StatusText(int pane = 0) const {
        char buffer[128] = {};
        SendMessageA(GetDlgItem(window, IDC_DOC_STATUSBAR), SB_GETTEXTA, static_cast<WPARAM>(pane),
                     reinterpret_cast<LPARAM>(buffer));
        return std::string(buffer);
    }
    // Goes to page `index` by clicking its tab; false when the page did not come.
    bool GoTo(Person& p, int index) {
        // A click is lost on a window that takes no input (a page's work may disable it for
        // a moment) or on a strip not drawn yet.
        if (!WaitFor([&] { return IsWindowEnabled(window) && IsWindowEnabled(Tabs()) && p.ShowsSomething(Tabs()); }))
            return false;
        RECT item{};
        SendMessageW(Tabs(), TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        MapWindowPoints(Tabs(), nullptr, reinterpret_cast<POINT*>(&item), 2);
        p.ClickAt(Tabs(), POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
        // The page is on show once it is the sheet's current one and the only one visible.
        return WaitFor([&] {
            const HWND page = Page();
            if (Current() != index || !page || !IsWindowVisible(page) ||
                page != reinterpret_cast<HWND>(SendMessageW(window, PSM_INDEXTOHWND, static_cast<WPARAM>(index), 0)))
                return false;
            for (int i = 0; i < PageCount(); ++i) {
                HWND other = reinterpret_cast<HWND>(SendMessageW(window, PSM_INDEXTOHWND, static_cast<WPARAM>(i), 0));
                if (other && other != Page() && IsWindowVisible(other)) return false;
            }
            return true;
        });
    }
    int IndexOf(CPropertyPage& page) { return sheet->GetPageIndex(&page); }
    // Returns once the window's thread has ended what it was doing and serves messages
    // again: a sent message waits for that.
    void Served() const { SendMessageW(window, WM_NULL, 0, 0); }
    std::string AutoSaveDir() {
        char folder[MAX_PATH] = {};
        GetUserAutoSaveDir(folder);
        std::string native;
        orv::ToNativePath(folder, native);
        return native;
    }

    std::unique_ptr<CPdfPropSheet> sheet;
    HWND window = nullptr;
    std::string documents;
    std::atomic<HWND> pressed{nullptr};
    std::atomic<int> releases{0};  // of the left button, as taken from the queue
    std::atomic<HWND> focused{nullptr};  // the window with the keyboard focus, as last served
};

// The first window under `root` (at any depth) with the control id; null when none.
HWND Descendant(HWND root, int id) {
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    EnumChildWindows(
        root,
        [](HWND w, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (GetDlgCtrlID(w) == s->id && IsWindowVisible(w)) s->found = w;
            return !s->found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The vertical scroll bar's range, page and place.
std::string ScrollState(HWND w) {
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(w, SB_VERT, &info);
    return "scroll " + std::to_string(info.nMin) + ".." + std::to_string(info.nMax) + " page " +
           std::to_string(info.nPage) + " at " + std::to_string(info.nPos);
}
std::string Describe(HWND w) { return w ? ClassOf(w) + " \"" + TextOf(w) + "\" (id " + std::to_string(GetDlgCtrlID(w)) + ")" : "nothing"; }

// Each tab, made by its first showing, shows every control without a resize, and a click
// in each quarter of the page reaches the control under the pointer there (the group
// boxes that frame controls let clicks through).
TEST_F(DocumentWindowX11, EveryTabShowsItsControlsAtOnceAndTakesClicksAllOver) {
    Serve([&](Person& p) {
        const int count = PageCount();
        EXPECT_GE(count, 7);
        // The letters of the window's own buttons, which no page control may take.
        std::string taken;
        for (int id : {ID_DOC_VIEW, ID_DOC_SAVE, ID_DOC_EMAIL, IDHELP, IDCANCEL})
            if (char letter = LetterOf(TextOf(GetDlgItem(window, id)))) taken += letter;
        EXPECT_EQ(taken, "VSEH");
        int quartersTried[4] = {};
        for (int i = 0; i < count; ++i) {
            char title[64] = {};
            TCITEMA item{};
            item.mask = TCIF_TEXT;
            item.pszText = title;
            item.cchTextMax = sizeof title;
            SendMessageA(Tabs(), TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            SCOPED_TRACE(title);
            if (i > 0 && !GoTo(p, i)) {
                ADD_FAILURE() << "the tab did not come up on a click";
                continue;
            }
            const HWND page = Page();
            const std::vector<HWND> controls = orv::test::DrawnControls(page);
            for (HWND c : controls) {
                if (char letter = LetterOf(TextOf(c))) {
                    EXPECT_EQ(taken.find(letter), std::string::npos) << TextOf(c) << " takes a letter of the window's";
                }
            }
            std::vector<std::string> blank;
            const bool drawn = WaitFor([&] {
                blank.clear();
                // The window's own tab strip and buttons too, for the screenshot.
                std::vector<HWND> shown = controls;
                for (HWND c : {Tabs(), GetDlgItem(window, IDCANCEL)}) shown.push_back(c);
                for (HWND c : shown)
                    if (!p.ShowsSomething(c)) blank.push_back(ClassOf(c) + " \"" + TextOf(c) + "\"");
                return blank.empty();
            });
            EXPECT_TRUE(drawn) << "not shown: " << ::testing::PrintToString(blank);
            std::string name = title;
            for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
            EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-" + name)));

            // The page fills the tab control's page area: nothing of it is cut off.
            RECT pageRect{}, tabRect{};
            GetWindowRect(page, &pageRect);
            GetWindowRect(Tabs(), &tabRect);
            EXPECT_GT(pageRect.right, tabRect.right - 12);
            EXPECT_GT(pageRect.bottom, tabRect.bottom - 12);
            for (HWND c : controls) {
                RECT r{};
                GetWindowRect(c, &r);
                if (r.right - r.left >= pageRect.right - pageRect.left - 12) continue;  // fills the page
                EXPECT_LE(r.right, pageRect.right) << TextOf(c) << " is cut off at the page's edge";
                EXPECT_LE(r.bottom, pageRect.bottom) << TextOf(c) << " is cut off at the page's edge";
            }

            // In each quarter of what the page's controls cover, a control that a click
            // leaves as it was (not a push button, whose click would act) is pressed where
            // its middle lies.
            RECT covered{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
            for (HWND c : controls) {
                RECT r{};
                GetWindowRect(c, &r);
                covered = {std::min(covered.left, r.left), std::min(covered.top, r.top), std::max(covered.right, r.right),
                           std::max(covered.bottom, r.bottom)};
            }
            const POINT middle{(covered.left + covered.right) / 2, (covered.top + covered.bottom) / 2};
            for (int quarter = 0; quarter < 4; ++quarter) {
                for (HWND c : controls) {
                    const std::string cls = ClassOf(c);
                    const LONG style = GetWindowLongA(c, GWL_STYLE);
                    const LONG type = style & BS_TYPEMASK;
                    // A radio button only when chosen already: choosing another may start work.
                    const bool checkable = cls == "Button" && (type == BS_AUTOCHECKBOX ||
                                                               (type == BS_AUTORADIOBUTTON &&
                                                                SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED));
                    if (!IsWindowEnabled(c) || (!checkable && cls != "Edit" && cls != "ListBox")) continue;
                    RECT r{};
                    GetWindowRect(c, &r);
                    const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                    if ((at.x >= middle.x) != (quarter % 2 == 1) || (at.y >= middle.y) != (quarter >= 2)) continue;
                    const LRESULT before = checkable ? SendMessageW(c, BM_GETCHECK, 0, 0) : 0;
                    pressed = nullptr;
                    const int released = releases;
                    p.Click(c);
                    // The next click waits for this one's release: the display's input is
                    // routed as it is queued, so a press queued while a control still holds
                    // the mouse from the press before would go to that control.
                    EXPECT_TRUE(WaitFor([&] { return pressed.load() != nullptr && releases > released; }))
                        << "no click came";
                    EXPECT_EQ(pressed.load(), c) << "the click on " << cls << " \"" << TextOf(c) << "\" (id "
                                                 << GetDlgCtrlID(c) << ") went to "
                                                 << ClassOf(pressed.load()) << " \"" << TextOf(pressed.load()) << "\"";
                    // A check box goes back as it was.
                    if (checkable && type == BS_AUTOCHECKBOX &&
                        WaitFor([&] { return SendMessageW(c, BM_GETCHECK, 0, 0) != before; })) {
                        p.Click(c);
                        WaitFor([&] { return SendMessageW(c, BM_GETCHECK, 0, 0) == before; });
                    }
                    ++quartersTried[quarter];
                    break;
                }
            }
        }
        for (int quarter = 0; quarter < 4; ++quarter) EXPECT_GT(quartersTried[quarter], 0) << "no control tried in quarter " << quarter;
    });
}

// Alt+E is the window's E-mail wherever the focus is; the Settings tab's Empty button asks
// before it deletes (No is its default), and No keeps every file.
TEST_F(DocumentWindowX11, EmptyingTheAutoSaveFolderAsksAndNoKeepsEveryFile) {
    const std::string folder = AutoSaveDir();
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder);
    const std::vector<std::string> names{"one.pdf", "two.pdf", "three.pdf"};
    for (const std::string& name : names) std::ofstream(folder + "/" + name) << "%PDF-1.4 kept\n";
    auto allThere = [&] {
        for (const std::string& name : names)
            if (!fs::exists(folder + "/" + name)) return false;
        return true;
    };
    // No mail program on this machine: E-mail then says where the message went.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (machine.Root() + "/no-programs").c_str(), 1);
    Serve([&](Person& p) {
        ASSERT_TRUE(GoTo(p, IndexOf(sheet->GetSettingsTab())));
        HWND empty = GetDlgItem(Page(), CSettingsTab::kEmptyAutoSave);
        ASSERT_TRUE(empty && IsWindowEnabled(empty));
        // Alt+E: no question about deleting, and nothing deleted.
        p.Click(GetDlgItem(Page(), CSettingsTab::kSaveOnClose));
        p.Click(GetDlgItem(Page(), CSettingsTab::kSaveOnClose));
        p.Key(XK_e, XK_Alt_L);
        HWND other = nullptr;
        ASSERT_TRUE(orv::test::WaitUntil([&] { return (other = OwnedWindow(window)) && p.Viewable(other); },
                                         "the note of E-mail after Alt+E"));
        EXPECT_TRUE(allThere()) << "Alt+E deleted files";
        // It is the note of where the message went, not the emptying question.
        EXPECT_EQ(TextOf(GetDlgItem(other, 0xFFFF)).find("Delete"), std::string::npos);
        p.Focus(other);
        p.Key(XK_Escape);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(other) || !IsWindowVisible(other); }))
            << "Escape did not end what E-mail showed";
        // The button: a question, shown until answered; No keeps every file.
        p.Click(empty);
        HWND box = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (box = OwnedWindow(window)) != nullptr && p.Viewable(box); }))
            << "the Empty button asked nothing";
        ASSERT_TRUE(p.WaitDrawn(box, "the emptying question drawn"));
        EXPECT_TRUE(orv::SaveWindowImage(box, Shot("document-window-x11-empty-question")));
        EXPECT_TRUE(allThere());
        HWND no = GetDlgItem(box, IDNO);
        ASSERT_TRUE(no) << "the question has no No";
        p.Click(no);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "No did not end the question";
        Served();  // the button's command has run to its end
        EXPECT_TRUE(allThere()) << "No deleted files";
    });
    setenv("PATH", path.c_str(), 1);
}

// What the About page's Licence and View say when they cannot open the file, as the user
// reads it: the file by its native path, never the Windows form the code passes around.
TEST_F(DocumentWindowX11, LicenceAndViewNameTheFileByItsNativePath) {
    // No program on this machine opens a file.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (machine.Root() + "/no-programs").c_str(), 1);
    char licence[MAX_PATH] = {};
    ASSERT_GT(GetDriverDir(CVtsAboutTab::kLicenceFile, licence), 0);
    std::string licenceNative;
    ASSERT_TRUE(orv::ToNativePath(std::string(licence), licenceNative));
    orv::TakeMessageBoxes();
    // The message box on the screen (a progress window of the conversion may come first).
    auto messageBox = [] {
        HWND found = nullptr;
        EnumWindows(
            [](HWND w, LPARAM param) -> BOOL {
                if (!IsWindowVisible(w) || ClassOf(w) != "OrvMessageBox") return TRUE;
                *reinterpret_cast<HWND*>(param) = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    };
    Serve([&](Person& p) {
        auto answerBox = [&](const std::string& picture) {
            HWND box = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (box = messageBox()) != nullptr && p.Viewable(box); }))
                << picture << ": nothing was said";
            ASSERT_TRUE(p.WaitDrawn(box, picture + " drawn"));
            EXPECT_TRUE(orv::SaveWindowImage(box, Shot(picture)));
            p.Focus(box);
            p.Key(XK_Return);
            ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); })) << picture << ": Enter did not end the box";
        };
        ASSERT_TRUE(GoTo(p, IndexOf(sheet->GetAboutTab())));
        p.Click(GetDlgItem(Page(), CVtsAboutTab::kLicenceButton));
        answerBox("document-window-x11-about-licence");
        p.Focus(window);
        p.Click(GetDlgItem(window, ID_DOC_VIEW));
        answerBox("document-window-x11-view-no-opener");
    });
    setenv("PATH", path.c_str(), 1);
    const std::vector<orv::MessageBoxRecord> said = orv::TakeMessageBoxes();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].text, "The file " + orv::PathForUser(licenceNative) + " does not exist.");
    std::string pdf;
    ASSERT_TRUE(orv::ToNativePath(sheet->GetOutputPath(), pdf));
    EXPECT_EQ(said[1].text.rfind("No program on this computer is set up to open " + orv::PathForUser(pdf) + ".", 0), 0u)
        << said[1].text;
}

// Save to the name of a file that exists, with or without ".pdf": the save dialog asks,
// the question is pictured, and No keeps the file as it was.
TEST_F(DocumentWindowX11, SavingOverAnExistingFileAsksAndNoKeepsIt) {
    fs::create_directories(machine.DriveC("Out"));
    const std::string existing = machine.DriveC("Out/Minutes.pdf");
    std::ofstream(existing) << "%PDF-1.4 the user's own\n";
    CUserProductKey(1).SetString("CurDir", "C:\\Out");
    auto unchanged = [&] {
        std::ifstream in(existing);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text == "%PDF-1.4 the user's own\n";
    };
    Serve([&](Person& p) {
        for (bool withExtension : {true, false}) {
            SCOPED_TRACE(withExtension ? "Minutes.pdf" : "Minutes");
            p.Focus(window);
            p.Key(XK_s, XK_Alt_L);
            HWND dialog = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (dialog = OwnedWindow(window)) != nullptr && p.Viewable(dialog); }))
                << "Alt+S opened no save dialog";
            p.Focus(dialog);
            if (!withExtension) {
                p.Key(XK_End);
                for (int i = 0; i < 4; ++i) p.Key(XK_BackSpace);
            }
            p.Key(XK_Return);
            HWND box = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (box = OwnedWindow(dialog)) != nullptr && p.Viewable(box); }))
                << "the existing file was not asked about";
            ASSERT_TRUE(p.WaitDrawn(box, "the replace question drawn"));
            if (withExtension) {
                EXPECT_TRUE(orv::SaveWindowImage(box, Shot("document-window-x11-save-question")));
            }
            HWND no = GetDlgItem(box, IDNO);
            ASSERT_TRUE(no);
            p.Click(no);
            ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "No did not end the question";
            EXPECT_TRUE(IsWindowVisible(dialog)) << "the save dialog stays for another name";
            p.Focus(dialog);
            p.Key(XK_Escape);
            ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "Escape did not end the save dialog";
            EXPECT_TRUE(unchanged()) << "the file was replaced";
        }
    });
    EXPECT_NE(sheet->GetOutputState(), OUTPUT_SAVED);
}

// The e-mail options dialog takes keys and clicks: Escape ends it, and the window takes
// clicks again afterwards. Enter on a page does not close the window.
TEST_F(DocumentWindowX11, TheEmailOptionsDialogEndsOnEscapeAndEnterKeepsTheWindow) {
    Serve([&](Person& p) {
        p.Key(XK_Return);
        ASSERT_TRUE(GoTo(p, IndexOf(sheet->GetSettingsTab())));
        HWND check = GetDlgItem(Page(), CSettingsTab::kSaveOnClose);
        p.Click(check);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == check; }, "the focus on the clicked check box"));
        const LRESULT clicked = SendMessageW(check, BM_GETCHECK, 0, 0);
        // Enter, then Space, which turns the check box over once Enter has been dealt with.
        p.Key(XK_Return);
        p.Key(XK_space);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return SendMessageW(check, BM_GETCHECK, 0, 0) != clicked; },
                                         "Space on the check box after Enter"));
        EXPECT_TRUE(IsWindowVisible(window)) << "Enter closed the window";
        // Opened by its button's letter and by a click alike.
        for (bool byKey : {true, false}) {
            SCOPED_TRACE(byKey ? "Alt+M" : "click");
            if (byKey) {
                p.Focus(window);
                p.Key(XK_m, XK_Alt_L);
            } else {
                p.Click(GetDlgItem(Page(), CSettingsTab::kEmailSettings));
            }
            HWND dialog = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (dialog = OwnedWindow(window)) != nullptr && p.Viewable(dialog); }))
                << "the e-mail options dialog did not open";
            ASSERT_TRUE(p.WaitDrawn(dialog, "the e-mail options dialog drawn"));
            EXPECT_TRUE(orv::SaveWindowImage(dialog, Shot("document-window-x11-email-options")));
            p.Focus(dialog);
            p.Key(XK_Escape);
            ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "Escape did not end the e-mail options dialog";
            EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(window); })) << "the window stays disabled";
        }
        const LRESULT before = SendMessageW(check, BM_GETCHECK, 0, 0);
        pressed = nullptr;
        p.Click(check);
        EXPECT_TRUE(WaitFor([&] { return SendMessageW(check, BM_GETCHECK, 0, 0) != before; }))
            << "the window took no click after the dialog";
        EXPECT_EQ(pressed.load(), check);
    });
    EXPECT_TRUE(IsWindow(window));
}

// The fonts not embedded are chosen from the keyboard: after a click into the list the arrow
// keys select (Shift extends the run), and Add > is there for what they selected.
TEST_F(DocumentWindowX11, TheFontsListIsWorkedWithTheArrowKeys) {
    Serve([&](Person& p) {
        ASSERT_TRUE(GoTo(p, IndexOf(sheet->GetFontsTab())));
        HWND list = GetDlgItem(Page(), CFontsTab::kNotEmbedded), add = GetDlgItem(Page(), CFontsTab::kAdd);
        ASSERT_TRUE(list && add);
        // Fonts chosen one by one, from all the fonts installed.
        HWND always = GetDlgItem(Page(), CFontsTab::kAlwaysEmbed), all = GetDlgItem(Page(), CFontsTab::kAllFonts);
        if (SendMessageW(always, BM_GETCHECK, 0, 0) == BST_CHECKED) p.Click(always);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return IsWindowEnabled(all); }, "the choice of fonts open"));
        p.Click(all);
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) >= 3 && IsWindowEnabled(list) && p.ShowsSomething(list); },
            "three fonts or more in the list of fonts not embedded"));
        auto selected = [&] {
            std::string rows;
            const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; ++i)
                if (SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) rows += std::to_string(i);
            return rows;
        };
        const int height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        POINT first{8, height / 2};
        ClientToScreen(list, &first);
        p.ClickAt(list, first);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == list && selected() == "0"; },
                                         "the first font selected by a click"));
        p.Key(XK_Down);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return selected() == "1" && IsWindowEnabled(add); },
                                         "the second font alone selected by Down, and Add > on"))
            << selected();
        p.Key(XK_Down, XK_Shift_L);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return selected() == "12"; }, "the run extended by Shift+Down"))
            << selected();
        EXPECT_TRUE(orv::test::WaitUntil([&] { return p.ShowsSomething(list); }, "the list drawn"));
        Served();
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-fonts-keys")));
    });
}

// The status bar of a finished, encrypted conversion keeps its right-hand panes through a
// maximise and a restore, and the encryption pane shows the padlock.
class EncryptedDocumentWindowX11 : public DocumentWindowX11 {
protected:
    void Prepare() override {
        CSecurityValues secure;
        secure.Secure = 1;
        secure.Save("Orbisk PDF", TRUE);
    }
};

TEST_F(EncryptedDocumentWindowX11, TheStatusBarKeepsItsPanesThroughAResizeAndShowsThePadlock) {
    const HWND bar = GetDlgItem(window, IDC_DOC_STATUSBAR);
    ASSERT_TRUE(bar);
    auto panes = [&] { return static_cast<int>(SendMessageW(bar, SB_GETPARTS, 0, 0)); };
    auto text = [&](int pane) { return StatusText(pane); };
    Serve([&](Person& p) {
        ASSERT_TRUE(WaitFor([&] { return panes() == 6 && !text(4).empty(); }))
            << "the finished, encrypted conversion's panes did not come (" << panes() << " panes)";
        const std::string version = text(4);
        for (WPARAM command : {SC_MAXIMIZE, SC_RESTORE}) {
            SCOPED_TRACE(command == SC_MAXIMIZE ? "maximised" : "restored");
            RECT before{}, now{};
            GetWindowRect(window, &before);
            // Sent, so the panes are read as the resize left them, before any later status.
            SendMessageW(window, WM_SYSCOMMAND, command, 0);
            EXPECT_EQ(panes(), 6) << "the resize dropped panes";
            GetWindowRect(window, &now);
            ASSERT_FALSE(EqualRect(&before, &now)) << "the window kept its size";
            RECT pane{};
            ASSERT_TRUE(WaitFor([&] {
                SendMessageW(bar, SB_GETRECT, 4, reinterpret_cast<LPARAM>(&pane));
                RECT client{};
                GetClientRect(bar, &client);
                return pane.right > client.right / 2;
            })) << "the version pane is not at the right";
            EXPECT_EQ(panes(), 6);
            EXPECT_EQ(text(4), version);
        }
        const HICON lock = reinterpret_cast<HICON>(SendMessageW(bar, SB_GETICON, 5, 0));
        EXPECT_NE(lock, nullptr);
        EXPECT_EQ(lock, LoadIconA(GetResourceInstance(), MAKEINTRESOURCEA(1002))) << "not the padlock";
        EXPECT_NE(lock, LoadIconA(nullptr, IDI_APPLICATION));
        const HWND jobs = Descendant(window, CVtsJobsMiniTab::kListId);
        const HWND view = sheet->GetPreviewTab()->GetPageDisplay()->m_hWnd;
        EXPECT_TRUE(WaitFor([&] {
            return p.ShowsSomething(bar) && p.ShowsSomething(GetDlgItem(window, IDCANCEL)) && p.ShowsSomething(jobs) &&
                   p.ShowsSomething(view);
        })) << "the restored window was not drawn again";
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-status-bar")));
    });
}

// A window nobody touches rests: once it has drawn what it opened with, the preview starts
// no background pass (a pass runs for what was invalidated, once), in the window's
// fifteenth to twentieth second as in any other.
TEST_F(DocumentWindowX11, AnUntouchedWindowStartsNoPassFifteenSecondsOn) {
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const auto opened = Clock::now();
    int during = -1, after = -1;
    Serve([&](Person& p) {
        ASSERT_TRUE(p.WaitDrawn(window, "the window drawn"));
        ASSERT_TRUE(orv::test::WaitUntil([&] { return display->GetPageCount() == 2 && p.ShowsSomething(display->m_hWnd); },
                                         "the pages in the preview"));
        std::this_thread::sleep_until(opened + std::chrono::seconds(15));
        during = display->GetWorker()->passesRun_.load();
        std::this_thread::sleep_until(opened + std::chrono::seconds(20));
        after = display->GetWorker()->passesRun_.load();
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-idle")));
    });
    EXPECT_GT(during, 0) << "the preview was never drawn by a pass";
    EXPECT_EQ(after, during) << "background passes ran while nobody touched the window";
}

// The Jobs pane never blanks: while the window rests, after a page is deleted by its key,
// and across a tab switch while the document converts again, the screen never shows the
// list blank (only the face colour) for as long as a tenth of a second once it is drawn.
// (A page shown anew by its tab paints its own background a moment before its controls.)
TEST_F(DocumentWindowX11, TheJobsPaneStaysDrawnAtRestAndThroughCommands) {
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    Serve([&](Person& p) {
        const HWND jobs = Descendant(window, CVtsJobsMiniTab::kListId);
        ASSERT_TRUE(jobs);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p) && p.ShowsSomething(jobs); },
                                         "the Jobs list and the pages drawn"));
        // Looks at the list every 10 ms for the span; the longest time it was seen blank, ms.
        auto blanks = [&](std::chrono::milliseconds span) {
            long longest = 0;
            bool blank = false;
            Clock::time_point since{};  // when it was first seen blank, while it is
            for (const auto end = Clock::now() + span; Clock::now() < end;) {
                const auto now = Clock::now();
                if (p.ShowsSomething(jobs)) {
                    blank = false;
                } else {
                    if (!blank) since = now;
                    blank = true;
                    longest = std::max<long>(
                        longest, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count()));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return longest;
        };
        EXPECT_LT(blanks(std::chrono::seconds(3)), 100) << "at rest";
        ASSERT_NO_FATAL_FAILURE(ClickFirstPage(p, display));
        p.Key(XK_Delete);
        EXPECT_LT(blanks(std::chrono::seconds(3)), 100) << "after Delete";
        EXPECT_EQ(display->GetPageCount(), 1);
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-jobs-after-delete")));
        ASSERT_TRUE(GoTo(p, 1));
        ASSERT_TRUE(GoTo(p, 0));
        ASSERT_TRUE(orv::test::WaitUntil([&] { return p.ShowsSomething(jobs); }, "the Jobs list drawn on its tab"));
        EXPECT_LT(blanks(std::chrono::seconds(3)), 100) << "after a tab switch";
    });
}

// Once the only job is deleted (from the page's context menu) no page is left: the status bar says
// so instead of "Page 1 of 1", and the empty sheet's label, read from the screen, is a word
// (wider than high), not the "1" of a first page.
TEST_F(DocumentWindowX11, DeletingTheOnlyJobShowsThatNoPageIsLeft) {
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const HWND view = display->m_hWnd;
    auto position = [&] { return StatusText(); };
    Serve([&](Person& p) {
        const HWND jobs = Descendant(window, CVtsJobsMiniTab::kListId);
        ASSERT_TRUE(jobs);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p) && p.ShowsSomething(jobs); },
                                         "the Jobs list and the pages drawn"));
        ASSERT_NO_FATAL_FAILURE(ClickFirstPage(p, display));
        // The page's context menu, and its Delete job by the item's letter.
        p.Key(XK_F10, XK_Shift_L);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return FindWindowW(u"#32768", nullptr) != nullptr; }, "the context menu"));
        p.Key(XK_o);
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] {
                return display->GetPageCount() == 0 && !GetUpdateRect(view, nullptr, FALSE) &&
                       !display->IsRedrawRunning() && p.ShowsSomething(view);
            },
            "the empty sheet after the job was deleted"));
        EXPECT_TRUE(orv::test::WaitUntil([&] { return position() == " No pages"; }, "\"No pages\" in the status bar"))
            << "the status bar says \"" << position() << "\"";
        // The label stands in the sheet's top left, a tenth of its size in: its black box is
        // measured along its top and down its left edge, as the server shows them.
        ::Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        int high = 0, wide = 0;
        auto measure = [&] {
            high = wide = 0;
            const RECT sheetRect = display->GetFirstPageRect();
            const int left = sheetRect.left + (sheetRect.right - sheetRect.left) / 10;
            const int top = sheetRect.top + (sheetRect.bottom - sheetRect.top) / 10;
            POINT origin{0, 0};
            MapWindowPoints(view, window, &origin, 1);
            XImage* image = XGetImage(x, orv::X11WindowOf(window), origin.x + left, origin.y + top, 200, 60, AllPlanes,
                                      ZPixmap);
            if (!image) return false;
            auto black = [&](int px, int py) { return (XGetPixel(image, px, py) & 0xFFFFFF) == 0; };
            int y0 = 0;  // the label moves down a little on a small sheet
            while (y0 < 40 && !black(3, y0)) ++y0;
            while (y0 + high < 60 && black(3, y0 + high)) ++high;
            while (3 + wide < 200 && black(3 + wide, y0 + 1)) ++wide;  // along its top, above the letters
            XDestroyImage(image);
            return high > 4;
        };
        EXPECT_TRUE(orv::test::WaitUntil(measure, "the empty sheet's label on the screen"));
        XCloseDisplay(x);
        EXPECT_GT(wide, 2 * high) << "the label is " << wide << " by " << high << " pixels: a number, not words";
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-no-pages")));
        // With no page left, the page area's menu from the keys still offers to restore them.
        ASSERT_EQ(focused.load(), view) << "the focus is on " << Describe(focused.load());
        p.Key(XK_F10, XK_Shift_L);
        HWND menu = nullptr;
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] { return (menu = FindWindowW(u"#32768", nullptr)) && p.Viewable(menu) && p.ShowsSomething(menu); },
            "the empty sheet's menu by Shift+F10"));
        EXPECT_TRUE(orv::SaveWindowImage(menu, Shot("document-window-x11-no-pages-menu")));
        p.Key(XK_e);  // Restore everything deleted
        EXPECT_TRUE(orv::test::WaitUntil([&] { return display->GetPageCount() == 2; }, "the pages restored by the menu"));
    });
}

// Shift+F10 on the preview before any page was chosen is about the page on show, the one
// the status bar names: its page commands are offered, and Delete page deletes that page.
TEST_F(DocumentWindowX11, ShiftF10BeforeAnyPageIsChosenIsAboutThePageOnShow) {
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const HWND view = display->m_hWnd;
    auto position = [&] { return StatusText(); };
    Serve([&](Person& p) {
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p); }, "the pages drawn"));
        // Keys only: a click would choose a page.
        for (int i = 0; i < 40 && focused.load() != view; ++i) {
            const HWND before = focused.load();
            p.Key(XK_Tab);
            WaitFor([&] { return focused.load() != before; });
        }
        ASSERT_EQ(focused.load(), view) << "Tab never reached the preview";
        // The second page brought into view by the wheel, which chooses nothing.
        RECT page = display->GetFirstPageRect();
        MapWindowPoints(view, nullptr, reinterpret_cast<POINT*>(&page), 2);
        const POINT centre{(page.left + page.right) / 2, (page.top + page.bottom) / 2};
        for (int notch = 0; notch < 40 && display->GetTopPage() < 1; ++notch) {
            const int before = ::GetScrollPos(view, SB_VERT);
            p.ClickAt(view, centre, 5);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return ::GetScrollPos(view, SB_VERT) != before; }, "the wheel's notch"))
                << "notch " << notch << ", focus on " << Describe(focused.load()) << ", " << ScrollState(view)
                << ", top page " << display->GetTopPage() << ", pointer: " << p.Under() << " (the window "
                << orv::X11WindowOf(window) << ", under the page centre " << Describe(WindowFromPoint(centre)) << ")";
            Served();  // the bar moves before the view takes its new place
        }
        ASSERT_TRUE(orv::test::WaitUntil([&] { return position() == " Page 2 of 2" && PagesAtRest(display, p); },
                                         "page 2 on show"))
            << position();
        ASSERT_TRUE(display->Selection().GetPages().empty()) << "a page was chosen before the menu";
        ASSERT_EQ(display->Selection().GetCursor().job, nullptr);
        const JobPage shown = display->SlotToPage(1), other = display->SlotToPage(0);
        ASSERT_TRUE(shown.job && other.job);
        p.MoveTo(window, POINT{0, 0});  // the pointer off the page: its tip would cover the menu
        p.Key(XK_F10, XK_Shift_L);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return FindWindowW(u"#32768", nullptr) != nullptr; }, "the context menu"));
        HWND menu = FindWindowW(u"#32768", nullptr);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return p.Viewable(menu) && p.ShowsSomething(menu); }, "the menu drawn"));
        EXPECT_TRUE(orv::SaveWindowImage(menu, Shot("document-window-x11-page-menu-by-keys")));
        p.Key(XK_d);  // Delete page
        EXPECT_TRUE(orv::test::WaitUntil([&] { return shown.job->IsDeletedPage(shown.page); },
                                         "the page on show deleted from the menu"));
        EXPECT_FALSE(other.job->IsDeletedPage(other.page)) << "the other page was deleted";
        Served();
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-page-deleted-by-keys")));
    });
}

// A page clicked, then the wheel to the next one: Zoom from the menu by keys zooms the page
// on show, not the one clicked before the wheel.
TEST_F(DocumentWindowX11, ZoomFromTheMenuByKeysAfterTheWheelKeepsThePageOnShow) {
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const HWND view = display->m_hWnd;
    Serve([&](Person& p) {
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p); }, "the pages drawn"));
        ASSERT_NO_FATAL_FAILURE(ClickFirstPage(p, display));
        RECT page = display->GetFirstPageRect();
        MapWindowPoints(view, nullptr, reinterpret_cast<POINT*>(&page), 2);
        const POINT centre{(page.left + page.right) / 2, (page.top + page.bottom) / 2};
        for (int notch = 0; notch < 40 && display->GetTopPage() < 1; ++notch) {
            const int before = ::GetScrollPos(view, SB_VERT);
            p.ClickAt(view, centre, 5);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return ::GetScrollPos(view, SB_VERT) != before; }, "the wheel's notch"));
            Served();
        }
        ASSERT_TRUE(orv::test::WaitUntil([&] { return StatusText() == " Page 2 of 2" && PagesAtRest(display, p); },
                                         "page 2 on show"));
        p.MoveTo(window, POINT{0, 0});  // the pointer off the page: its tip would cover the menu
        p.Key(XK_F10, XK_Shift_L);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return FindWindowW(u"#32768", nullptr) != nullptr; }, "the context menu"));
        p.Key(XK_z);
        p.Key(XK_1);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return display->GetZoom() == 100; }, "100 % from the menu"));
        Served();
        EXPECT_EQ(display->GetTopPage(), 1) << "zooming went back to the page clicked before the wheel";
        EXPECT_EQ(StatusText(), " Page 2 of 2");
    });
}

// The pixels of the preview's client area: as the window holds them and as the X server
// shows them, row by row (0xRRGGBB); kCovered where another window lies over the preview.
constexpr unsigned long kCovered = 0xFF000000;
std::vector<unsigned long> HeldPixels(HWND view, const RECT& r) {
    std::vector<unsigned long> pixels;
    HDC dc = GetDC(view);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            if (c == CLR_INVALID) {
                pixels.push_back(kCovered);
                continue;
            }
            pixels.push_back((static_cast<unsigned long>(GetRValue(c)) << 16) |
                             (static_cast<unsigned long>(GetGValue(c)) << 8) | GetBValue(c));
        }
    ReleaseDC(view, dc);
    return pixels;
}
std::vector<unsigned long> ShownPixels(::Display* x, HWND top, HWND view, const RECT& r) {
    std::vector<unsigned long> pixels;
    POINT origin{r.left, r.top};
    MapWindowPoints(view, top, &origin, 1);
    XImage* image = XGetImage(x, orv::X11WindowOf(top), origin.x, origin.y, static_cast<unsigned>(r.right - r.left),
                              static_cast<unsigned>(r.bottom - r.top), AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < r.bottom - r.top; ++y)
        for (int i = 0; i < r.right - r.left; ++i) pixels.push_back(XGetPixel(image, i, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// The wheel at 100 %: notch by notch through the document, the screen shows what the window
// drew (nothing of the view before stays), and the page's tip goes as the pointer leaves
// the window, also when it was still to come.
TEST_F(DocumentWindowX11, TheWheelAt100PercentLeavesNothingStaleAndTheTipGoesWithThePointer) {
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const HWND view = display->m_hWnd;
    Serve([&](Person& p) {
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p); }, "the pages drawn"));
        RECT page = display->GetFirstPageRect();
        MapWindowPoints(view, nullptr, reinterpret_cast<POINT*>(&page), 2);
        const POINT centre{(page.left + page.right) / 2, (page.top + page.bottom) / 2};
        p.ClickAt(view, centre);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == view; }, "the focus in the preview"));
        // The context menu's Zoom and its 100 %, by their letters.
        p.Key(XK_F10, XK_Shift_L);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return FindWindowW(u"#32768", nullptr) != nullptr; }, "the context menu"));
        p.Key(XK_z);
        p.Key(XK_1);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return display->GetZoom() == 100; }, "100 % from the menu"));
        ::Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        RECT client{};
        GetClientRect(view, &client);
        int notches = 0;
        for (; notches < 60 && display->GetTopPage() < 1; ++notches) {
            // The pointer over the page, a little elsewhere each time.
            p.MoveTo(view, POINT{centre.x + (notches % 5) * 7, centre.y});
            const int before = ::GetScrollPos(view, SB_VERT);
            p.ClickAt(view, POINT{centre.x + (notches % 5) * 7, centre.y}, 5);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return ::GetScrollPos(view, SB_VERT) != before; },
                                             "the view moved by notch " + std::to_string(notches + 1)));
            int wrong = 0;
            RECT where{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
            unsigned long heldAt = 0, shownAt = 0;
            const bool same = orv::test::WaitUntil(
                [&] {
                    if (GetUpdateRect(view, nullptr, FALSE) || display->IsRedrawRunning()) return false;
                    XSync(x, False);
                    const std::vector<unsigned long> held = HeldPixels(view, client);
                    const std::vector<unsigned long> shown = ShownPixels(x, window, view, client);
                    wrong = 0;
                    where = RECT{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
                    for (size_t i = 0; i < held.size() && i < shown.size(); ++i) {
                        if (held[i] == shown[i] || held[i] == kCovered) continue;
                        const LONG px = static_cast<LONG>(i % client.right), py = static_cast<LONG>(i / client.right);
                        if (wrong++ == 0) heldAt = held[i], shownAt = shown[i];
                        where = RECT{std::min(where.left, px), std::min(where.top, py), std::max(where.right, px + 1),
                                     std::max(where.bottom, py + 1)};
                    }
                    return shown.size() == held.size() && wrong == 0;
                },
                "the screen showing the preview as drawn after notch " + std::to_string(notches + 1));
            if (!same) {
                EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-wheel-stale")));
                XCloseDisplay(x);
                FAIL() << wrong << " pixels of the screen stay as they were, within (" << where.left << "," << where.top
                       << ")-(" << where.right << "," << where.bottom << ") of the view; the first shows " << std::hex
                       << shownAt << " for " << heldAt;
            }
        }
        XCloseDisplay(x);
        EXPECT_EQ(display->GetTopPage(), 1) << "the wheel never reached the second page";
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-wheel-100")));

        // The tip of the page, shown and then left behind with the pointer.
        HWND tip = nullptr;
        auto tipShown = [&] {
            const HWND shown = ShownTip(p);
            if (shown) tip = shown;  // the tip shown last stays named after it went
            return shown != nullptr;
        };
        p.MoveTo(view, POINT{centre.x + 3, centre.y + 3});
        ASSERT_TRUE(orv::test::WaitUntil(tipShown, "the page's tip"));
        // Long enough that only the pointer's leaving takes it away.
        SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
        RECT frame{};
        GetWindowRect(window, &frame);
        // On the bare screen, beside the window.
        const POINT away = frame.right + 30 < GetSystemMetrics(SM_CXSCREEN) ? POINT{frame.right + 20, frame.top + 40}
                                                                              : POINT{frame.left - 20, frame.top + 40};
        ASSERT_TRUE(away.x > 0) << "no bare screen beside the window";
        auto current = [&] {
            TTTOOLINFOW info{};
            info.cbSize = sizeof info;
            return SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
        };
        p.MoveTo(view, away);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return !tipShown() && !current(); }, "the tip gone with the pointer",
                                         std::chrono::seconds(15)));
        // Still to come (a long initial delay) when the pointer leaves: it never comes.
        SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 30000);
        p.MoveTo(view, POINT{centre.x - 3, centre.y - 3});
        ASSERT_TRUE(orv::test::WaitUntil(current, "the page's tip on its way"));
        p.MoveTo(view, away);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return !current(); }, "the tip on its way dropped with the pointer",
                                         std::chrono::seconds(15)));
        EXPECT_FALSE(tipShown());
    });
}

// The wheel at 100 %, notch by notch down to the second page and one back: after each notch
// the screen shows the view as a fresh paint of the same place shows it (no line of the
// frame around the view, scrolled in with the page, stays on it), and the place the wheel
// goes back to looks as it did on the way down (the end of the first page, not its top).
// The pointer rests on the view's scroll bar, where no tip comes and covers the page.
TEST_F(DocumentWindowX11, TheWheelAt100PercentShowsEachPlaceAsAFreshPaintDoesBothWays) {
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const HWND view = display->m_hWnd;
    Serve([&](Person& p) {
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p); }, "the pages drawn"));
        ASSERT_NO_FATAL_FAILURE(ClickFirstPage(p, display));
        p.Key(XK_F10, XK_Shift_L);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return FindWindowW(u"#32768", nullptr) != nullptr; }, "the context menu"));
        p.Key(XK_z);
        p.Key(XK_1);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return display->GetZoom() == 100; }, "100 % from the menu"));
        RECT frame{};
        GetWindowRect(view, &frame);
        const POINT onBar{frame.right - GetSystemMetrics(SM_CXVSCROLL) / 2, (frame.top + frame.bottom) / 2};
        p.MoveTo(view, onBar);
        ::Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        RECT client{};
        GetClientRect(view, &client);
        // The view's pixels on the server once it is at rest: painted, and the same twice.
        auto picture = [&](const std::string& step, std::vector<unsigned long>* out) {
            std::vector<unsigned long> last;
            return orv::test::WaitUntil(
                [&] {
                    if (GetUpdateRect(view, nullptr, FALSE) || display->IsRedrawRunning()) {
                        last.clear();
                        return false;
                    }
                    XSync(x, False);
                    std::vector<unsigned long> now = ShownPixels(x, window, view, client);
                    const bool same = !now.empty() && now == last;
                    last = std::move(now);
                    if (same) *out = last;
                    return same;
                },
                step);
        };
        // Where two pictures differ, as "N pixels within (l,t)-(r,b) ..."; empty when alike.
        auto difference = [&](const std::vector<unsigned long>& got, const std::vector<unsigned long>& want) {
            int wrong = 0;
            RECT where{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
            unsigned long gotAt = 0, wantAt = 0;
            for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
                if (got[i] == want[i]) continue;
                const LONG px = static_cast<LONG>(i % client.right), py = static_cast<LONG>(i / client.right);
                if (wrong++ == 0) gotAt = got[i], wantAt = want[i];
                where = RECT{std::min(where.left, px), std::min(where.top, py), std::max(where.right, px + 1),
                             std::max(where.bottom, py + 1)};
            }
            if (!wrong) return std::string();
            std::ostringstream text;
            text << wrong << " pixels within (" << where.left << "," << where.top << ")-(" << where.right << ","
                 << where.bottom << ") of the view, the first " << std::hex << gotAt << " for " << wantAt;
            return text.str();
        };
        std::map<int, std::vector<unsigned long>> goingDown;  // by scroll position
        // One notch of `button` (4 up, 5 down); the picture it leaves, checked against a fresh paint.
        auto notch = [&](unsigned button, const std::string& name, std::vector<unsigned long>* shown) {
            const int before = ::GetScrollPos(view, SB_VERT);
            p.ClickAt(view, onBar, button);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return ::GetScrollPos(view, SB_VERT) != before; },
                                             "the view moved by " + name));
            // The bar moves first and the pixels after it, within the one message: until the
            // window's thread is through with it, an old picture would look at rest.
            Served();
            ASSERT_TRUE(picture("the view at rest after " + name, shown));
            InvalidateRect(view, nullptr, TRUE);
            std::vector<unsigned long> fresh;
            ASSERT_TRUE(picture("the view painted afresh after " + name, &fresh));
            const std::string stale = difference(*shown, fresh);
            if (!stale.empty()) {
                EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-wheel-stale")));
            }
            EXPECT_EQ(stale, "") << "stale after " << name << " (shown, then as painted afresh)";
        };
        for (int n = 1; n <= 60 && display->GetTopPage() < 1 && !HasFailure(); ++n) {
            std::vector<unsigned long> shown;
            notch(5, "notch " + std::to_string(n) + " down", &shown);
            goingDown[::GetScrollPos(view, SB_VERT)] = shown;
        }
        ASSERT_EQ(display->GetTopPage(), 1) << "the wheel never reached the second page";
        std::vector<unsigned long> back;
        notch(4, "a notch back up", &back);
        const int position = ::GetScrollPos(view, SB_VERT);
        EXPECT_EQ(display->GetTopPage(), 0);
        ASSERT_TRUE(goingDown.count(position)) << "the wheel went back to " << position << ", no place of the way down";
        EXPECT_EQ(difference(back, goingDown[position]), "")
            << "the end of the first page, reached going back up, differs from the way down (back, then down)";
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-wheel-back-up")));
        XCloseDisplay(x);
    });
}

// Tooltips keep working after a bookmark is made with Ctrl+B: resting the pointer on the
// page shows its tip before and after.
TEST_F(DocumentWindowX11, ThePageTipStillComesAfterABookmarkIsMade) {
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const HWND view = display->m_hWnd;
    Serve([&](Person& p) {
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p); }, "the pages drawn"));
        auto pageAt = [&](int dx) {
            RECT page = display->GetFirstPageRect();
            MapWindowPoints(view, nullptr, reinterpret_cast<POINT*>(&page), 2);
            return POINT{(page.left + page.right) / 2 + dx, (page.top + page.bottom) / 2};
        };
        auto tipShown = [&] { return ShownTip(p) != nullptr; };
        p.ClickAt(view, pageAt(0));
        ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == view; }, "the focus in the preview"));
        p.MoveTo(view, pageAt(5));
        EXPECT_TRUE(orv::test::WaitUntil(tipShown, "the page's tip before a bookmark"));
        p.Key(XK_b, XK_Control_L);
        HWND tree = nullptr;
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] {
                tree = Descendant(window, CBookmarksMiniTab::kTreeId);
                return tree && SendMessageW(tree, TVM_GETCOUNT, 0, 0) == 1;
            },
            "the bookmark of Ctrl+B"));
        p.Key(XK_Return);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return !SendMessageW(tree, TVM_GETEDITCONTROL, 0, 0); },
                                         "the label kept on Enter"));
        p.MoveTo(view, pageAt(-5));
        p.MoveTo(view, pageAt(10));
        EXPECT_TRUE(orv::test::WaitUntil(tipShown, "the page's tip after a bookmark"));
    });
}

// Tab goes from the preview through every control a user can work, the Jobs list and
// "Show deleted jobs" among them, and along the button row as it is laid out; each stop
// is a control in sight.
TEST_F(DocumentWindowX11, TabReachesEveryControlAlongTheLayout) {
    Serve([&](Person& p) {
        ASSERT_TRUE(WaitFor([&] { return focused.load() != nullptr; })) << "nothing has the focus";
        std::vector<HWND> stops{focused.load()};
        RECT client{};
        GetClientRect(window, &client);
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
        for (int i = 0; i < 40; ++i) {
            const HWND before = focused.load();
            p.Key(XK_Tab);
            if (!WaitFor([&] { return focused.load() != before; })) {
                ADD_FAILURE() << "Tab did not move the focus on from " << Describe(before);
                break;
            }
            const HWND now = focused.load();
            if (std::find(stops.begin(), stops.end(), now) != stops.end()) break;  // round once
            if (GetDlgCtrlID(now) == CVtsJobsMiniTab::kListId) {
                // Reached by Tab, the Jobs list shows a selected row with the focus.
                EXPECT_TRUE(orv::test::WaitUntil(
                    [&] {
                        return SendMessageW(now, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) >= 0 &&
                               SendMessageW(now, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED) >= 0;
                    },
                    "a selected row with the focus in the Jobs list"));
            }
            stops.push_back(now);
            RECT r{}, seen{};
            GetWindowRect(now, &r);
            EXPECT_TRUE(IsWindowVisible(now) && IntersectRect(&seen, &r, &client)) << Describe(now) << " is out of sight";
            EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-tab-stop-" + std::to_string(stops.size() - 1))));
        }
        std::vector<std::string> names;
        for (HWND w : stops) names.push_back(Describe(w));
        auto at = [&](HWND w) { return std::find(stops.begin(), stops.end(), w) - stops.begin(); };
        const auto end = static_cast<long>(stops.size());
        for (int id : {CVtsJobsMiniTab::kListId, CVtsJobsMiniTab::kShowDeletedId}) {
            EXPECT_LT(at(Descendant(window, id)), end) << "Tab never reaches control " << id << ": " << ::testing::PrintToString(names);
        }
        // Back in the preview, where Enter presses no button, none is drawn as the default:
        // Close was only while it had the focus.
        const HWND close = GetDlgItem(window, IDCANCEL);
        EXPECT_TRUE(orv::test::WaitUntil(
            [&] { return !(SendMessageW(close, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON); },
            "Close drawn as an ordinary button once the focus left it"));
        long last = -1;
        for (int id : {ID_DOC_VIEW, ID_DOC_SAVE, ID_DOC_EMAIL, IDHELP, IDCANCEL}) {
            const long index = at(GetDlgItem(window, id));
            EXPECT_LT(index, end) << "Tab never reaches " << Describe(GetDlgItem(window, id));
            EXPECT_GT(index, last) << Describe(GetDlgItem(window, id)) << " out of the row's order: " << ::testing::PrintToString(names);
            last = index;
        }
    });
}

// The text of a tree's items in order, top level only, separated by "|".
std::string TreeTitles(HWND tree) {
    std::string titles;
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                                     reinterpret_cast<LPARAM>(item)))) {
        char text[128] = {};
        TVITEMA tv{};
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = text;
        tv.cchTextMax = sizeof text;
        SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
        titles += (titles.empty() ? "" : "|") + std::string(text);
    }
    return titles;
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Ctrl+B on one page and the context menu's "Bookmark this page" on the next each put a
// bookmark in the tree beside the preview, its label open to be typed; the saved PDF has
// both in its outline, pointing at their pages.
TEST_F(DocumentWindowX11, BookmarkingPagesShowsThemInTheTreeAndTheSavedOutline) {
    fs::create_directories(machine.DriveC("Out"));
    CUserProductKey(1).SetString("CurDir", "C:\\Out");
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const HWND view = display->m_hWnd;
    // The middle of the first page in sight, on the screen.
    auto pageMiddle = [&] {
        const RECT page = display->GetFirstPageRect();
        POINT at{(page.left + page.right) / 2, (page.top + page.bottom) / 2};
        ClientToScreen(view, &at);
        return at;
    };
    HWND tree = nullptr, edit = nullptr;
    // The tree with `count` bookmarks and the label of the new one open in its editor.
    auto labelOpen = [&](int count) {
        tree = Descendant(window, CBookmarksMiniTab::kTreeId);
        edit = tree ? reinterpret_cast<HWND>(SendMessageW(tree, TVM_GETEDITCONTROL, 0, 0)) : nullptr;
        return tree && SendMessageW(tree, TVM_GETCOUNT, 0, 0) == count && edit && IsWindowVisible(edit) &&
               focused.load() == edit;
    };
    Serve([&](Person& p) {
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p); }, "the two pages in the preview"));
        p.ClickAt(view, pageMiddle());
        ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == view; }, "the focus in the preview after a click"));
        // Typed at once, as fast hands do: the label starts with the letter of Ctrl+B, and
        // every key after Ctrl+B goes to the editor that Ctrl+B opens.
        p.Key(XK_b, XK_Control_L);
        p.Key(XK_b, XK_Shift_L);
        p.Type("ravo");
        ASSERT_TRUE(orv::test::WaitUntil([&] { return labelOpen(1) && TextOf(edit) == "Bravo"; },
                                         "the bookmark of Ctrl+B, its label typed"))
            << (edit ? TextOf(edit) : "no editor") << "; tree: " << (tree ? TreeTitles(tree) : "none") << "; focus on "
            << Describe(focused.load());
        p.Key(XK_Return);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return !IsWindow(edit) && TreeTitles(tree) == "Bravo"; },
                                         "the typed label in the tree"))
            << TreeTitles(tree);
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] {
                RECT page = display->GetFirstPageRect();
                MapWindowPoints(view, nullptr, reinterpret_cast<POINT*>(&page), 2);
                return p.ShowsSomething(tree) && p.ShowsSomethingIn(view, page);
            },
            "the tree and the page drawn"));
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-bookmark")));

        // The next page, by Page Down, then the context menu there. The label's Enter gives
        // the focus back to the preview, so the keys go on there without a click: a second
        // click on the page this soon after the first would be a double click, which zooms.
        ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == view; }, "the focus back in the preview"))
            << "focus on " << Describe(focused.load());
        ASSERT_EQ(display->GetZoom(), 0) << "the pages fitted to the view, as at the start";
        p.Key(XK_Next);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return display->GetTopPage() == 1; }, "page 2 after Page Down"));
        // Aimed at where the page is drawn: its place is known once it is painted there.
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p); }, "page 2 drawn after Page Down"));
        p.ClickAt(view, pageMiddle(), 3);
        HWND menu = nullptr;
        ASSERT_TRUE(orv::test::WaitUntil([&] { return (menu = FindWindowW(u"#32768", nullptr)) && p.Viewable(menu); },
                                         "the context menu on the screen"));
        p.Key(XK_b);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return labelOpen(2); }, "the bookmark of the menu, its label open"));
        {
            // The editor holds a whole line of its font: the descenders of "g" and "p" show.
            HDC dc = GetDC(edit);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
            TEXTMETRICW metrics{};
            GetTextMetricsW(dc, &metrics);
            SelectObject(dc, old);
            ReleaseDC(edit, dc);
            RECT field{};
            GetClientRect(edit, &field);
            EXPECT_GE(field.bottom, metrics.tmHeight + 2 * 2) << "the label editor cuts its line short";
            EXPECT_TRUE(orv::test::WaitUntil([&] { return p.ShowsSomething(edit); }, "the label editor drawn"));
            EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-bookmark-label")));
        }
        p.Key(XK_Return);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return !IsWindow(edit); }, "the label kept on Enter"));
        EXPECT_EQ(TreeTitles(tree), "Bravo|Bookmark (page 2)");

        p.Focus(window);
        p.Key(XK_s, XK_Alt_L);
        HWND dialog = nullptr;
        ASSERT_TRUE(orv::test::WaitUntil([&] { return (dialog = OwnedWindow(window)) && p.Viewable(dialog); },
                                         "the save dialog after Alt+S"));
        p.Focus(dialog);
        p.Key(XK_Return);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return !IsWindow(dialog); }, "the save dialog gone after Enter"));
        // The dialog goes before the PDF is written, flushed and named: the save is over once
        // the status bar names the saved file.
        ASSERT_TRUE(orv::test::WaitUntil([&] { return StatusText().find("Minutes.pdf") != std::string::npos; },
                                         "the status bar naming the saved file"))
            << StatusText();
        // The tree the save's conversion rebuilt keeps the order it showed.
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] {
                tree = Descendant(window, CBookmarksMiniTab::kTreeId);
                return tree && TreeTitles(tree) == "Bravo|Bookmark (page 2)" && p.ShowsSomething(tree);
            },
            "the bookmarks after the save"))
            << (tree ? TreeTitles(tree) : "no tree");
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-bookmarks-saved")));
    });
    ASSERT_EQ(sheet->GetOutputState(), OUTPUT_SAVED);
    const std::string json = Output("qpdf --json --json-key=outlines '" + machine.DriveC("Out/Minutes.pdf") + "'");
    // The page an outline item points at (0: the item is missing); an item's keys come
    // sorted, so its page is named before its title.
    auto pageOf = [&](const std::string& title) {
        const size_t at = json.find("\"title\": \"" + title + "\"");
        const std::string key = "\"destpageposfrom1\": ";
        const size_t page = at == std::string::npos ? at : json.rfind(key, at);
        return page == std::string::npos ? 0 : std::atoi(json.c_str() + page + key.size());
    };
    EXPECT_EQ(pageOf("Bravo"), 1) << json;
    EXPECT_EQ(pageOf("Bookmark (page 2)"), 2) << json;
}

// Page Down on the preview of the first page, until the second one is on top: at Fit a sheet
// can be a few pixels taller than the view, and a first Page Down then only scrolls to the
// sheet's end. False when the second page never came to the top.
bool PageDown(Person& p, CPageDisplayEx* display) {
    const HWND view = display->m_hWnd;
    for (int presses = 0; presses < 2 && display->GetTopPage() != 1; ++presses) {
        const int before = ::GetScrollPos(view, SB_VERT);
        p.Key(XK_Next);
        WaitFor([&] { return display->GetTopPage() == 1 || ::GetScrollPos(view, SB_VERT) != before; });
    }
    // The bar moves a moment before the view takes its new place.
    return WaitFor([&] { return display->GetTopPage() == 1; });
}

// Naming a bookmark gives the focus back where it was: to the page display after Ctrl+B (a
// Page Down then turns the page, a second Ctrl+B makes the next bookmark), to the tree
// after F2 there. With the Bookmarks pane on show, Tab reaches the pane's tabs and
// Ctrl+Tab there brings the Jobs pane back, the window's own tab staying where it is.
TEST_F(DocumentWindowX11, NamingABookmarkGivesTheFocusBackAndTheJobsPaneStaysReachable) {
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const HWND view = display->m_hWnd;
    CMiniPropertySheet* mini = sheet->GetPreviewTab()->GetMiniSheet();
    ASSERT_TRUE(mini && mini->m_hWnd);
    const HWND strip = mini->m_hWnd;
    HWND tree = nullptr;
    auto editor = [&] { return tree ? reinterpret_cast<HWND>(SendMessageW(tree, TVM_GETEDITCONTROL, 0, 0)) : nullptr; };
    Serve([&](Person& p) {
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p); }, "the two pages in the preview"));
        ASSERT_NO_FATAL_FAILURE(ClickFirstPage(p, display));
        p.Key(XK_b, XK_Control_L);
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] {
                tree = Descendant(window, CBookmarksMiniTab::kTreeId);
                return tree && editor() && focused.load() == editor();
            },
            "the label editor of Ctrl+B with the focus"));
        p.Type("one");
        p.Key(XK_Return);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return !editor() && TreeTitles(tree) == "one"; }, "the label kept"));
        EXPECT_TRUE(orv::test::WaitUntil([&] { return focused.load() == view; }, "the focus back in the preview"))
            << "the focus is on " << Describe(focused.load());
        EXPECT_TRUE(PageDown(p, display)) << "Page Down went nowhere after the bookmark";
        p.Key(XK_b, XK_Control_L);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return editor() && focused.load() == editor(); },
                                         "the second Ctrl+B's label editor with the focus"));
        p.Type("two");
        p.Key(XK_Return);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return !editor() && TreeTitles(tree) == "one|two"; }, "both labels"))
            << TreeTitles(tree);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return focused.load() == view; }, "the focus back in the preview"));

        // F2 in the tree: the focus comes back to the tree.
        p.ClickAt(tree, [&] {
            auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
            RECT r{};
            std::memcpy(&r, &item, sizeof item);
            SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
            MapWindowPoints(tree, nullptr, reinterpret_cast<POINT*>(&r), 2);
            return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        }());
        ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == tree; }, "the focus in the tree"));
        p.Key(XK_F2);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return editor() && focused.load() == editor(); }, "F2's label editor"));
        p.Type("first");
        p.Key(XK_Return);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return !editor() && TreeTitles(tree) == "first|two"; }, "the rename"))
            << TreeTitles(tree);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return focused.load() == tree; }, "the focus back in the tree"))
            << "the focus is on " << Describe(focused.load());
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-bookmark-renamed")));

        // The pane's tabs are a Tab stop; Ctrl+Tab there shows the Jobs pane again.
        const int main = Current();
        bool reached = false;
        for (int i = 0; i < 12 && !reached; ++i) {
            const HWND before = focused.load();
            p.Key(XK_Tab);
            if (!WaitFor([&] { return focused.load() != before; })) break;
            reached = focused.load() == strip;
        }
        ASSERT_TRUE(reached) << "Tab never reached the tabs of the Bookmarks and Jobs panes";
        p.Key(XK_Tab, XK_Control_L);
        EXPECT_TRUE(orv::test::WaitUntil(
            [&] {
                const HWND list = Descendant(window, CVtsJobsMiniTab::kListId);
                return list && IsWindowVisible(list) && !IsWindowVisible(tree);
            },
            "the Jobs pane after Ctrl+Tab on the pane's tabs"));
        EXPECT_EQ(Current(), main) << "Ctrl+Tab on the pane's tabs changed the window's tab";
        EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-jobs-pane-by-keys")));
    });
}

// A document window whose Close (Escape, the Close button) is counted, not carried out:
// what Escape did is seen while the window stays to be looked at.
class CloseCountingSheet : public CPdfPropSheet {
public:
    CloseCountingSheet() : CPdfPropSheet("Orbisk PDF", nullptr, SHEET_MODE_DOCUMENT) {}
    std::atomic<int> closes{0};

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && (lParam == 0 || HIWORD(wParam) == BN_CLICKED)) {
            ++closes;
            return 0;
        }
        return CPdfPropSheet::WindowProc(message, wParam, lParam);
    }
};

class PanesX11 : public DocumentWindowX11 {
protected:
    std::unique_ptr<CPdfPropSheet> MakeSheet() override { return std::make_unique<CloseCountingSheet>(); }
    int Closes() const { return static_cast<CloseCountingSheet*>(sheet.get())->closes; }
};

// The screen where the X windows of `tops` lie, as a person sees them together (a menu over
// its window), written to `path`.
bool SaveScreen(::Display* x, std::initializer_list<HWND> tops, const std::string& path) {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (HWND w : tops) {
        XWindowAttributes a{};
        ::Window child = 0;
        int rx = 0, ry = 0;
        if (!XGetWindowAttributes(x, orv::X11WindowOf(w), &a) ||
            !XTranslateCoordinates(x, orv::X11WindowOf(w), DefaultRootWindow(x), 0, 0, &rx, &ry, &child))
            return false;
        left = std::min(left, rx), top = std::min(top, ry);
        right = std::max(right, rx + a.width), bottom = std::max(bottom, ry + a.height);
    }
    left = std::max(left, 0), top = std::max(top, 0);
    XImage* image = XGetImage(x, DefaultRootWindow(x), left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (!image) return false;
    const bool written = orv::test::WriteXImagePng(image, path.c_str());
    XDestroyImage(image);
    return written;
}

// Whether `at` (on the screen) is a corner of the menu: where it opened, flipped or not.
bool MenuOpensAt(HWND menu, POINT at) {
    RECT r{};
    GetWindowRect(menu, &r);
    auto near = [](LONG a, LONG b) { return std::abs(a - b) <= 1; };
    return (near(r.left, at.x) || near(r.right, at.x)) && (near(r.top, at.y) || near(r.bottom, at.y));
}

// The bookmark tree and the Jobs list keep their pane on Enter and Escape: Escape does what
// it does anywhere in the window (Close), Enter nothing, and the pane on the screen is as it
// was. A right click on a bookmark or a job, Shift+F10 and the menu key open the item's
// menu where the item is, and a right click again just after Escape closed it opens it
// again; its Rename edits that item, and Escape there ends the edit alone.
// A bookmark deleted from its menu comes back by the menu of the tree left empty.
TEST_F(PanesX11, EnterAndEscapeKeepTheTreeAndTheJobsListAndTheirMenusOpenAtTheItem) {
    // The longest double-click time there is: a right click again at the same point comes
    // as a double click on a slow machine too.
    struct LongDoubleClicks {
        LongDoubleClicks() { SetDoubleClickTime(5000); }
        ~LongDoubleClicks() { SetDoubleClickTime(0); }
    } longDoubleClicks;
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const HWND view = display->m_hWnd;
    CMiniPropertySheet* mini = sheet->GetPreviewTab()->GetMiniSheet();
    ASSERT_TRUE(mini && mini->m_hWnd);
    const HWND pane = mini->m_hWnd;
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    auto editorOf = [](HWND control, UINT message) { return reinterpret_cast<HWND>(SendMessageW(control, message, 0, 0)); };
    Serve([&](Person& p) {
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p); }, "the two pages in the preview"));
        ASSERT_NO_FATAL_FAILURE(ClickFirstPage(p, display));
        p.Key(XK_b, XK_Control_L);
        HWND tree = nullptr;
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] {
                tree = Descendant(window, CBookmarksMiniTab::kTreeId);
                return tree && editorOf(tree, TVM_GETEDITCONTROL) && focused.load() == editorOf(tree, TVM_GETEDITCONTROL);
            },
            "the label editor of Ctrl+B"));
        p.Type("one");
        p.Key(XK_Return);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return TreeTitles(tree) == "one" && focused.load() == view; },
                                         "the bookmark named and the focus back in the preview"));
        HWND jobs = nullptr;
        for (const bool onTree : {true, false}) {
            SCOPED_TRACE(onTree ? "the bookmark tree" : "the Jobs list");
            if (!onTree) {
                // The Jobs pane, by its tab.
                RECT tab{};
                SendMessageW(pane, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&tab));
                MapWindowPoints(pane, nullptr, reinterpret_cast<POINT*>(&tab), 2);
                p.ClickAt(pane, POINT{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
                ASSERT_TRUE(orv::test::WaitUntil(
                    [&] {
                        jobs = Descendant(window, CVtsJobsMiniTab::kListId);
                        return jobs && IsWindowVisible(jobs) && focused.load() == pane;
                    },
                    "the Jobs pane by its tab"));
            }
            const HWND control = onTree ? tree : jobs;
            const UINT editorMessage = onTree ? TVM_GETEDITCONTROL : LVM_GETEDITCONTROL;
            // Into the control by Tab, with the pointer off the pane: nothing hovers over it.
            p.MoveTo(window, POINT{0, 0});
            for (int i = 0; i < 20 && focused.load() != control; ++i) {
                const HWND before = focused.load();
                p.Key(XK_Tab);
                WaitFor([&] { return focused.load() != before; });
            }
            ASSERT_EQ(focused.load(), control) << "Tab never reached it; the focus is on " << Describe(focused.load());
            if (!onTree) {
                p.Key(XK_Home);  // the first job chosen
                ASSERT_TRUE(orv::test::WaitUntil(
                    [&] { return SendMessageW(jobs, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 0; },
                    "the first job chosen"));
            }
            Served();
            ASSERT_TRUE(p.WaitDrawn(window, "the window drawn"));
            RECT paneRect{};
            GetClientRect(pane, &paneRect);
            const std::vector<unsigned long> before = ShownPixels(x, window, pane, paneRect);
            const int closes = Closes();
            p.Key(XK_Return);
            p.Key(XK_Escape);
            EXPECT_TRUE(orv::test::WaitUntil([&] { return Closes() == closes + 1; }, "Escape closing the window"))
                << "Escape reached the window's Close " << Closes() - closes << " times";
            Served();
            EXPECT_TRUE(IsWindowVisible(control)) << "the pane's control went";
            EXPECT_EQ(focused.load(), control) << "the focus is on " << Describe(focused.load());
            EXPECT_TRUE(ShownPixels(x, window, pane, paneRect) == before) << "the pane changed on Enter and Escape";
            EXPECT_TRUE(orv::SaveWindowImage(window, Shot(std::string("document-window-x11-pane-after-keys-") +
                                                          (onTree ? "tree" : "jobs"))));

            // The item's menu: by a right click on it, by Shift+F10 and by the menu key.
            const char* ways[] = {"right click", "Shift+F10", "menu key"};
            for (int way = 0; way < 3; ++way) {
                SCOPED_TRACE(ways[way]);
                // The item: the bookmark's label, the job's row (client coordinates).
                RECT item{};
                if (onTree) {
                    auto first = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
                    std::memcpy(&item, &first, sizeof first);
                    SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item));
                } else {
                    item.left = LVIR_BOUNDS;
                    SendMessageW(jobs, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
                }
                POINT anchor{};
                if (way == 0) {
                    anchor = POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
                    ClientToScreen(control, &anchor);
                    p.ClickAt(control, anchor, 3);
                } else {
                    // The tree's at the middle of the label, one indent in; the list's half a
                    // row into the row.
                    const int half = (item.bottom - item.top) / 2;
                    anchor = onTree ? POINT{item.left + static_cast<LONG>(SendMessageW(tree, TVM_GETINDENT, 0, 0)),
                                            (item.top + item.bottom) / 2}
                                    : POINT{item.left + half, item.top + half};
                    ClientToScreen(control, &anchor);
                    if (way == 1) p.Key(XK_F10, XK_Shift_L);
                    else p.Key(XK_Menu);
                }
                HWND menu = nullptr;
                ASSERT_TRUE(orv::test::WaitUntil(
                    [&] { return (menu = FindWindowW(u"#32768", nullptr)) && p.Viewable(menu) && p.ShowsSomething(menu); },
                    "the item's menu on the screen"));
                RECT at{};
                GetWindowRect(menu, &at);
                EXPECT_TRUE(MenuOpensAt(menu, anchor)) << "the menu at " << at.left << "," << at.top << "-" << at.right
                                                       << "," << at.bottom << ", the item's point " << anchor.x << ","
                                                       << anchor.y;
                EXPECT_TRUE(SaveScreen(x, {window, menu}, Shot(std::string("document-window-x11-menu-") +
                                                               (onTree ? "bookmark-" : "job-") + std::to_string(way))));
                if (way == 0) {
                    // Closed by Escape and asked for again at once, within the double-click
                    // time of the last right click there: the menu opens again.
                    p.Key(XK_Escape);
                    ASSERT_TRUE(orv::test::WaitUntil([&] { return !IsWindow(menu); }, "the menu closed by Escape"));
                    p.ClickAt(control, anchor, 3);
                    ASSERT_TRUE(orv::test::WaitUntil(
                        [&] {
                            return (menu = FindWindowW(u"#32768", nullptr)) && p.Viewable(menu) && p.ShowsSomething(menu);
                        },
                        "the item's menu again on the screen"));
                    EXPECT_TRUE(MenuOpensAt(menu, anchor));
                    EXPECT_TRUE(SaveScreen(x, {window, menu}, Shot(std::string("document-window-x11-menu-again-") +
                                                                   (onTree ? "bookmark" : "job"))));
                }
                // Rename: the item's label opens to be typed; Escape ends the edit alone.
                p.Key(XK_r);
                ASSERT_TRUE(orv::test::WaitUntil(
                    [&] {
                        const HWND editor = editorOf(control, editorMessage);
                        return editor && focused.load() == editor && !IsWindow(menu);
                    },
                    "the label editor of the menu's Rename"));
                p.Key(XK_Escape);
                EXPECT_TRUE(orv::test::WaitUntil(
                    [&] { return !editorOf(control, editorMessage) && focused.load() == control; },
                    "the edit ended by Escape, the focus back"));
                EXPECT_EQ(Closes(), closes + 1) << "Escape in the label editor closed the window";
            }
            if (!onTree) continue;
            // Deleted from its menu, the bookmark comes back by the menu of the tree left empty.
            RECT label{};
            auto first = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
            std::memcpy(&label, &first, sizeof first);
            SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label));
            POINT on{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
            ClientToScreen(tree, &on);
            p.ClickAt(tree, on, 3);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return FindWindowW(u"#32768", nullptr) != nullptr; }, "the menu"));
            p.Key(XK_d);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return TreeTitles(tree).empty(); }, "the bookmark deleted"));
            RECT empty{};
            GetClientRect(tree, &empty);
            POINT below{empty.right / 2, empty.bottom - 4};
            ClientToScreen(tree, &below);
            p.ClickAt(tree, below, 3);
            HWND menu = nullptr;
            ASSERT_TRUE(orv::test::WaitUntil(
                [&] { return (menu = FindWindowW(u"#32768", nullptr)) && p.Viewable(menu) && p.ShowsSomething(menu); },
                "the empty tree's menu"));
            EXPECT_TRUE(SaveScreen(x, {window, menu}, Shot("document-window-x11-menu-restore-bookmarks")));
            p.Key(XK_t);  // Restore deleted bookmarks
            EXPECT_TRUE(orv::test::WaitUntil([&] { return TreeTitles(tree) == "one"; }, "the bookmark restored"))
                << TreeTitles(tree);
        }
    });
    XCloseDisplay(x);
}

// The document window under a window manager (openbox on the test's X server, started
// before the window opens), which frames, places and activates it as a desktop does.
class UnderWindowManagerX11 : public DocumentWindowX11 {
protected:
    void Prepare() override { wm = std::make_unique<orv::test::WindowManager>(); }
    void TearDown() override {
        DocumentWindowX11::TearDown();
        wm.reset();
    }
    std::unique_ptr<orv::test::WindowManager> wm;
};

// After a click on a job row the wheel over the pages turns them, the focus staying in the
// list; the page's tip, where the pointer rests, is no window the window manager frames or
// activates: the document window stays active, and a double click there zooms the page.
TEST_F(UnderWindowManagerX11, TheWheelTurnsThePagesUnderThePointerAndTheirTipLeavesTheWindowActive) {
    ASSERT_TRUE(wm->Ready());
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const HWND view = display->m_hWnd;
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    Serve([&](Person& p) {
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] {
                return orv::test::FrameExtents(x, window).top > 0 && orv::test::PlacedTruly(x, window) &&
                       PagesAtRest(display, p);
            },
            "the window framed, placed and its pages drawn"));
        const HWND jobs = Descendant(window, CVtsJobsMiniTab::kListId);
        ASSERT_TRUE(jobs && p.ShowsSomething(jobs));
        // The job is the chosen one: a click on its row opens its name to be typed, and Escape
        // leaves the name as it was, the focus on the row.
        RECT row{};
        row.left = LVIR_BOUNDS;
        SendMessageW(jobs, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
        POINT onRow{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
        ClientToScreen(jobs, &onRow);
        p.ClickAt(jobs, onRow);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return IsChild(jobs, focused.load()); }, "the job's name to be typed"))
            << "the focus on " << Describe(focused.load());
        p.Key(XK_Escape);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == jobs; }, "the focus on the job row"))
            << "the focus on " << Describe(focused.load());
        RECT page = display->GetFirstPageRect();
        MapWindowPoints(view, nullptr, reinterpret_cast<POINT*>(&page), 2);
        const POINT centre{(page.left + page.right) / 2, (page.top + page.bottom) / 2};
        p.MoveTo(view, centre);
        for (int notch = 0; notch < 40 && display->GetTopPage() < 1; ++notch) {
            const int before = ::GetScrollPos(view, SB_VERT);
            p.ClickAt(view, centre, 5);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return ::GetScrollPos(view, SB_VERT) != before; },
                                             "the pages turned by notch " + std::to_string(notch + 1)))
                << "focus on " << Describe(focused.load()) << ", " << ScrollState(view);
            Served();
        }
        ASSERT_TRUE(orv::test::WaitUntil([&] { return StatusText() == " Page 2 of 2" && PagesAtRest(display, p); },
                                         "page 2 on show"))
            << StatusText();
        EXPECT_EQ(focused.load(), jobs) << "the wheel moved the focus to " << Describe(focused.load());

        HWND tip = nullptr;
        auto tipShown = [&] {
            const HWND shown = ShownTip(p);
            if (shown) tip = shown;  // the tip shown last stays named after it went
            return shown != nullptr;
        };
        const POINT rest{centre.x + 3, centre.y + 3};
        p.MoveTo(view, rest);
        ASSERT_TRUE(orv::test::WaitUntil(tipShown, "the page's tip"));
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(x, orv::X11WindowOf(tip), &attributes));
        EXPECT_TRUE(attributes.override_redirect) << "the window manager manages the tip";
        EXPECT_EQ(orv::test::ActiveXWindow(x), orv::X11WindowOf(window)) << "the tip took the activation";
        RECT tipArea{};
        GetWindowRect(tip, &tipArea);
        EXPECT_TRUE(orv::test::WaitUntil(
            [&] { return orv::test::PixelsOtherThan(x, tip, tipArea, GetSysColor(COLOR_INFOBK)) > 0; },
            "the tip's text"));
        EXPECT_TRUE(SaveScreen(x, {window, tip}, Shot("document-window-x11-wm-page-tip")));
        const WORD zoom = display->GetZoom();
        p.ClickAt(view, rest);
        p.ClickAt(view, rest);
        EXPECT_TRUE(
            orv::test::WaitUntil([&] { return display->GetZoom() != zoom; }, "the page zoomed by a double click"));
        EXPECT_EQ(orv::test::ActiveXWindow(x), orv::X11WindowOf(window));
    });
    XCloseDisplay(x);
}

// A desktop with a panel along the screen's foot (a dock of the test's own, which the window
// manager keeps windows clear of), and a window remembered where the panel now is: as after a
// screen grew smaller, or a panel came. Under each window manager named: openbox draws a
// foot below the window wider than its sides, icewm a task bar of its own.
class UnderPanelX11 : public UnderWindowManagerX11, public ::testing::WithParamInterface<const char*> {
protected:
    static constexpr int kPanel = 120;
    void Prepare() override {
        wm = std::make_unique<orv::test::WindowManager>(GetParam());
        ASSERT_TRUE(wm->Ready());
        panelX = XOpenDisplay(nullptr);
        ASSERT_NE(panelX, nullptr);
        const int width = DisplayWidth(panelX, DefaultScreen(panelX)), height = DisplayHeight(panelX, DefaultScreen(panelX));
        screen = SIZE{width, height};
        const ::Window panel =
            XCreateSimpleWindow(panelX, DefaultRootWindow(panelX), 0, height - kPanel, width, kPanel, 0, 0, 0x404040);
        const Atom dock = XInternAtom(panelX, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(panelX, panel, XInternAtom(panelX, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        // left, right, top, bottom; then the ends of each along its edge.
        const long strut[12] = {0, 0, 0, kPanel, 0, 0, 0, 0, 0, 0, 0, width - 1};
        XChangeProperty(panelX, panel, XInternAtom(panelX, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(panelX, panel, XInternAtom(panelX, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 4);
        XSizeHints place{};
        place.flags = USPosition | PPosition;
        place.x = 0;
        place.y = height - kPanel;
        XSetWMNormalHints(panelX, panel, &place);
        XMapWindow(panelX, panel);
        XSync(panelX, False);
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] {
                RECT work{};
                return SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) && work.bottom == height - kPanel;
            },
            "the work area above the panel"));
        // Remembered on a screen where the panel was not: its foot where the panel is now.
        const RECT remembered{60, height - kPanel - 400, 60 + 900, height - 40};
        CPrinterKey key("Orbisk PDF", 1);
        ASSERT_TRUE(key.GetKey());
        key.SetBinary("WindowRect", &remembered, sizeof remembered);
    }
    void TearDown() override {
        UnderWindowManagerX11::TearDown();
        if (panelX) XCloseDisplay(panelX);
    }
    ::Display* panelX = nullptr;
    SIZE screen{};
};

TEST_P(UnderPanelX11, AWindowRememberedUnderThePanelOpensAboveIt) {
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.top, 0);
    EXPECT_EQ(work.right, screen.cx);
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    Serve([&](Person& p) {
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] {
                return orv::test::FrameExtents(x, window).top > 0 && orv::test::PlacedTruly(x, window) &&
                       PagesAtRest(display, p);
            },
            "the window framed, placed and drawn"));
        RECT placed{}, contained{};
        GetWindowRect(window, &placed);
        const RECT truly = orv::test::TrueRect(x, window);
        EXPECT_TRUE(IntersectRect(&contained, &truly, &work) && EqualRect(&contained, &truly))
            << "the window lies at (" << truly.left << "," << truly.top << ")-(" << truly.right << "," << truly.bottom
            << "), the work area ends at " << work.bottom;
        // The window manager's frame too, whose foot is wider than the window counts its own
        // (openbox's grip): it ends on the work area's foot, not a pixel into the panel.
        RECT framed{};
        EXPECT_TRUE(orv::test::WaitUntil(
            [&] {
                framed = orv::test::FrameOnScreen(x, window);
                return framed.bottom <= work.bottom && orv::test::PlacedTruly(x, window);
            },
            "the frame above the panel"))
            << "the frame lies at (" << framed.left << "," << framed.top << ")-(" << framed.right << ","
            << framed.bottom << "), the work area ends at " << work.bottom;
        EXPECT_EQ(framed.bottom, work.bottom) << "the frame left the foot it was remembered at";
        // Moved in, it is drawn whole where it lies, to the status bar at its foot.
        const HWND status = GetDlgItem(window, IDC_DOC_STATUSBAR);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return p.ShowsSomething(status) && PagesAtRest(display, p); },
                                         "the status bar drawn"));
        EXPECT_TRUE(p.WaitDrawn(window, "the window moved above the panel"));
        EXPECT_GE(placed.bottom - placed.top, 300) << "the window kept no useful height";
        // The whole screen, panel and all.
        XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(screen.cx),
                                  static_cast<unsigned>(screen.cy), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        const std::string shot = Shot(std::string("document-window-x11-above-panel-") + GetParam());
        EXPECT_TRUE(orv::test::WriteXImagePng(image, shot.c_str()));
        XDestroyImage(image);
    });
    XCloseDisplay(x);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, UnderPanelX11, ::testing::Values("openbox", "icewm"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The Document info tab's "Window caption" list, dropped by a click, is as high as its two items
// inside its frame: the last item, chosen, is drawn down to the frame, no empty row between.
TEST_F(DocumentWindowX11, TheCaptionListIsAsHighAsItsItems) {
    constexpr int kCaption = 3175;  // resources/dialogs/tabs-docinfo.dlg
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    Serve([&](Person& p) {
        HWND combo = nullptr;
        for (int i = 0; i < PageCount() && !combo; ++i) {
            WCHAR name[64] = {};
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = name;
            item.cchTextMax = 64;
            SendMessageW(Tabs(), TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            if (std::u16string(name) != u"Document info") continue;
            ASSERT_TRUE(GoTo(p, i)) << "the Document info tab";
            combo = Descendant(Page(), kCaption);
        }
        ASSERT_TRUE(combo) << "no Window caption list on the Document info tab";
        ASSERT_TRUE(p.WaitDrawn(window, "the Document info tab"));
        p.Click(combo);
        HWND list = nullptr;
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] {
                list = FindWindowExW(nullptr, nullptr, u"ComboLBox", nullptr);
                while (list && !IsWindowVisible(list))
                    list = FindWindowExW(nullptr, list, u"ComboLBox", nullptr);
                return list && p.ShowsSomething(list);
            },
            "the dropped list"));
        p.Key(XK_End);
        const LRESULT rows = SendMessageW(list, LB_GETCOUNT, 0, 0);
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] { return SendMessageW(list, LB_GETCURSEL, 0, 0) == rows - 1 && !GetUpdateRect(list, nullptr, FALSE); },
            "the last item chosen by End"));
        Served();
        const RECT dropped = orv::test::TrueRect(x, list);
        const int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0)), frame = 1;
        EXPECT_EQ(dropped.bottom - dropped.top, rows * row + 2 * frame) << rows << " items of " << row << " pixels";
        XImage* image = XGetImage(x, DefaultRootWindow(x), dropped.left, dropped.top,
                                  static_cast<unsigned>(dropped.right - dropped.left),
                                  static_cast<unsigned>(dropped.bottom - dropped.top), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(orv::test::WriteXImagePng(image, Shot("document-window-x11-caption-list").c_str()));
        // The chosen last item fills the row above the foot's frame.
        const COLORREF chosen = GetSysColor(COLOR_HIGHLIGHT);
        const unsigned long chosenPixel = (static_cast<unsigned long>(GetRValue(chosen)) << 16) |
                                          (static_cast<unsigned long>(GetGValue(chosen)) << 8) | GetBValue(chosen);
        const int foot = dropped.bottom - dropped.top - frame - 1;
        EXPECT_EQ(XGetPixel(image, frame + 1, foot) & 0xFFFFFF, chosenPixel) << "the row above the frame, " << foot;
        XDestroyImage(image);
        p.Key(XK_Escape);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return !IsWindowVisible(list); }, "the list closed by Escape"));
    });
    XCloseDisplay(x);
}

// Ctrl+Page Down and Ctrl+Tab on the preview go to the next tab, not the next page; the
// tab visited again has its control with the focus back (keys go to the preview again).
TEST_F(DocumentWindowX11, TabKeysOnThePreviewChangeTheTabAndComeBackToIt) {
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    const HWND view = display->m_hWnd;
    Serve([&](Person& p) {
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p); }, "the two pages in the preview"));
        ASSERT_NO_FATAL_FAILURE(ClickFirstPage(p, display));
        const int top = display->GetTopPage();
        p.Key(XK_Next, XK_Control_L);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return Current() == 1; }, "the next tab after Ctrl+Page Down"));
        EXPECT_EQ(display->GetTopPage(), top) << "Ctrl+Page Down turned the page";
        // The tab shown has a control with the focus, on its page.
        EXPECT_TRUE(orv::test::WaitUntil(
            [&] {
                const HWND f = focused.load();
                return f && IsChild(Page(), f) && IsWindowVisible(f);
            },
            "a control of the second tab with the focus"))
            << "the focus is on " << Describe(focused.load());
        p.Key(XK_Prior, XK_Control_L);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return Current() == 0; }, "the preview's tab after Ctrl+Page Up"));
        EXPECT_TRUE(orv::test::WaitUntil([&] { return focused.load() == view; }, "the focus back in the preview"))
            << "the focus is on " << Describe(focused.load());
        // Keys reach it: Page Down turns the sheet.
        EXPECT_TRUE(PageDown(p, display)) << "Page Down went nowhere on the tab visited again";
        p.Key(XK_Tab, XK_Control_L);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return Current() == 1; }, "the next tab after Ctrl+Tab"));
    });
}

// From the Jobs list too, Ctrl+Page Down goes to the next tab and Ctrl+Page Up back, where
// the list has the focus again.
TEST_F(DocumentWindowX11, CtrlPageKeysInTheJobsListChangeTheTab) {
    CPageDisplayEx* display = sheet->GetPreviewTab()->GetPageDisplay();
    Serve([&](Person& p) {
        const HWND jobs = Descendant(window, CVtsJobsMiniTab::kListId);
        ASSERT_TRUE(jobs);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return PagesAtRest(display, p) && p.ShowsSomething(jobs); },
                                         "the Jobs list and the pages drawn"));
        p.Click(jobs);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == jobs; }, "the focus in the Jobs list"));
        p.Key(XK_Next, XK_Control_L);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return Current() == 1; }, "the next tab after Ctrl+Page Down"));
        p.Key(XK_Prior, XK_Control_L);
        EXPECT_TRUE(orv::test::WaitUntil([&] { return Current() == 0; }, "the preview's tab after Ctrl+Page Up"));
        EXPECT_TRUE(orv::test::WaitUntil([&] { return focused.load() == jobs; }, "the focus back in the Jobs list"))
            << "the focus is on " << Describe(focused.load());
    });
}

// A walk by keys alone: Ctrl+Tab to every tab, Tab round its controls. Each stop is a
// control in sight (the About tab's place for the focus lies out of sight and is none);
// every stop is pictured for a person to look at.
TEST_F(DocumentWindowX11, EveryTabStopOfEveryTabIsInSight) {
    Serve([&](Person& p) {
        RECT client{};
        GetClientRect(window, &client);
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
        ASSERT_TRUE(WaitFor([&] { return focused.load() != nullptr; })) << "nothing has the focus";
        for (int index = 0; index < PageCount(); ++index) {
            if (index > 0) {
                // The preview's pane tabs take Ctrl+Tab for the panes: one Tab on from there.
                if (ClassOf(focused.load()) == "SysTabControl32" && focused.load() != Tabs()) {
                    const HWND before = focused.load();
                    p.Key(XK_Tab);
                    WaitFor([&] { return focused.load() != before; });
                }
                p.Key(XK_Tab, XK_Control_L);
                ASSERT_TRUE(orv::test::WaitUntil([&] { return Current() == index && IsWindowVisible(Page()); },
                                                 "the next tab after Ctrl+Tab"))
                    << "tab " << index << ", the focus on " << Describe(focused.load());
                EXPECT_TRUE(orv::test::WaitUntil(
                    [&] {
                        const HWND f = focused.load();
                        return f && IsWindowVisible(f) && (IsChild(Page(), f) || f == Tabs());
                    },
                    "a control of tab " + std::to_string(index) + " with the focus"))
                    << Describe(focused.load());
            }
            std::vector<HWND> stops;
            for (int i = 0; i < 60; ++i) {
                const HWND before = focused.load();
                p.Key(XK_Tab);
                if (!WaitFor([&] { return focused.load() != before; })) {
                    ADD_FAILURE() << "tab " << index << ": Tab did not move the focus on from " << Describe(before);
                    break;
                }
                const HWND now = focused.load();
                if (std::find(stops.begin(), stops.end(), now) != stops.end()) break;
                stops.push_back(now);
                // What shows of a control is what lies within each window around it.
                RECT seen{};
                GetWindowRect(now, &seen);
                bool inSight = IsWindowVisible(now) && IntersectRect(&seen, &seen, &client);
                for (HWND around = GetParent(now); inSight && around && around != window; around = GetParent(around)) {
                    RECT r{};
                    GetWindowRect(around, &r);
                    inSight = IntersectRect(&seen, &seen, &r);
                }
                EXPECT_TRUE(inSight) << "tab " << index << ": " << Describe(now) << " is a Tab stop out of sight";
                const std::string name = std::to_string(index) + "-" + std::to_string(stops.size());
                EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-walk-" + name)));
            }
        }
    });
}

// The About page's links are Tab stops: each shows the focus as a frame around its text,
// and Enter or Space opens it as a click does; Enter presses no button of the window.
TEST_F(DocumentWindowX11, TheAboutPagesLinksAreTabStopsThatOpenOnEnterAndSpace) {
    orv::RecordShellExecutes(true);
    orv::TakeShellExecutes();
    Serve([&](Person& p) {
        ASSERT_TRUE(GoTo(p, IndexOf(sheet->GetAboutTab())));
        const struct {
            int id;
            KeySym key;
            std::string target;
        } cases[] = {{CVtsAboutTab::kHomeLink, XK_Return, Identity().urlHome},
                     {CVtsAboutTab::kSupportLink, XK_space, Identity().urlSupport}};
        for (const auto& c : cases) {
            const HWND link = GetDlgItem(Page(), c.id);
            ASSERT_TRUE(link);
            SCOPED_TRACE(TextOf(link));
            for (int i = 0; i < 12 && focused.load() != link; ++i) {
                const HWND before = focused.load();
                p.Key(XK_Tab);
                WaitFor([&] { return focused.load() != before; });
            }
            ASSERT_EQ(focused.load(), link) << "Tab never reached the link; the focus is on " << Describe(focused.load());
            RECT frame{};
            GetClientRect(link, &frame);
            EXPECT_TRUE(orv::test::WaitUntil([&] { return p.ShowsFocusMark(link, frame, GetSysColor(COLOR_BTNFACE)); },
                                             "the focus frame around the link on the screen"));
            Served();
            EXPECT_TRUE(orv::SaveWindowImage(window, Shot("document-window-x11-about-link-" + std::to_string(c.id))));
            p.Key(c.key);
            std::vector<orv::ShellExecuteRecord> opened;
            EXPECT_TRUE(orv::test::WaitUntil(
                [&] {
                    for (auto& r : orv::TakeShellExecutes()) opened.push_back(r);
                    return !opened.empty();
                },
                "the link opened by its key"));
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].file, c.target);
            EXPECT_TRUE(IsWindowVisible(window)) << "the key closed the window";
            EXPECT_EQ(focused.load(), link) << "the focus left the link it opened";
        }
        // Tab leaves a link, and its frame goes with the focus.
        const HWND support = GetDlgItem(Page(), CVtsAboutTab::kSupportLink);
        p.Key(XK_Tab);
        ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() != support; }, "Tab on from the link"));
        RECT frame{};
        GetClientRect(support, &frame);
        EXPECT_TRUE(orv::test::WaitUntil(
            [&] { return !p.ShowsFocusMark(support, frame, GetSysColor(COLOR_BTNFACE)); },
            "the link's focus frame gone with the focus"));
    });
    orv::RecordShellExecutes(false);
}

// A dialog or a question opened from a tab gives the focus back when it ends: to the button
// clicked to open it, which shows it, or, opened by a letter, to the control that had it.
// While it is open the caption keeps the PDF's size, and its frame offers no minimise or
// maximise; the window's Save dialog says what it saves.
TEST_F(DocumentWindowX11, TheFocusComesBackWhereItWasWhenADialogOfATabEnds) {
    // Something to empty, so that the emptying button asks.
    const std::string folder = AutoSaveDir();
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder);
    std::ofstream(folder + "/kept.pdf") << "%PDF-1.4 kept\n";
    constexpr int kLinkColour = 3036, kColourTheLinks = 3152;
    constexpr int kAutoBookmarks = 3300, kHeadingText = 3302, kLevels = 3304, kSaveFormats = 3328, kLoadFormats = 3329;
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    // The size of the PDF made, as the caption shows it.
    auto sizeShown = [&] {
        const std::string caption = TextOf(window);
        return caption.find(" KB") != std::string::npos || caption.find(" MB") != std::string::npos;
    };
    Serve([&](Person& p) {
        const struct {
            const char* what;
            CPropertyPage* tab;  // null: the opener is a button of the window, below the tabs
            int opener;     // the button that opens the dialog
            std::vector<int> on;  // check boxes that make the opener work
            KeySym letter;  // 0: the opener is clicked; else its Alt+letter from `from`
            int from;
            KeySym end;  // the key that ends the dialog
        } cases[] = {
            {"Auto-save folder clicked", &sheet->GetSettingsTab(), CSettingsTab::kAutoSaveFolder, {}, 0, 0, XK_Escape},
            {"Alt+F from the size field", &sheet->GetSettingsTab(), CSettingsTab::kAutoSaveFolder, {}, XK_f,
             CSettingsTab::kMaxSize, XK_Escape},
            {"E-mail settings", &sheet->GetSettingsTab(), CSettingsTab::kEmailSettings, {}, 0, 0, XK_Escape},
            {"the emptying question", &sheet->GetSettingsTab(), CSettingsTab::kEmptyAutoSave, {}, 0, 0, XK_n},
            {"the link colour", &sheet->GetLinksTab(), kLinkColour, {kColourTheLinks}, 0, 0, XK_Escape},
            {"the heading formats' Save dialog clicked", &sheet->GetBookmarksTab(), kSaveFormats,
             {kAutoBookmarks, kHeadingText}, 0, 0, XK_Escape},
            {"the heading formats' Save dialog by Alt+A from the levels field", &sheet->GetBookmarksTab(),
             kSaveFormats, {kAutoBookmarks, kHeadingText}, XK_a, kLevels, XK_Escape},
            {"the heading formats' Load dialog clicked", &sheet->GetBookmarksTab(), kLoadFormats,
             {kAutoBookmarks, kHeadingText}, 0, 0, XK_Escape},
            {"the window's Save dialog clicked", nullptr, ID_DOC_SAVE, {}, 0, 0, XK_Escape},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.tab) {
                ASSERT_TRUE(GoTo(p, IndexOf(*c.tab)));
            }
            p.Focus(window);
            const HWND opener = GetDlgItem(c.tab ? Page() : window, c.opener);
            ASSERT_TRUE(opener);
            for (int id : c.on) {
                const HWND box = GetDlgItem(Page(), id);
                ASSERT_TRUE(box);
                if (SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) continue;
                p.Click(box);
                ASSERT_TRUE(orv::test::WaitUntil([&] { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; },
                                                 "a check box the opener needs checked"));
            }
            ASSERT_TRUE(orv::test::WaitUntil([&] { return IsWindowVisible(opener) && IsWindowEnabled(opener); },
                                             "the opener shown and working"));
            EXPECT_TRUE(orv::test::WaitUntil(sizeShown, "the PDF's size in the caption")) << TextOf(window);
            HWND back = opener;
            if (c.letter) {
                back = GetDlgItem(Page(), c.from);
                p.Click(back);
                ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == back; }, "the focus on the field"));
                p.Key(c.letter, XK_Alt_L);
            } else {
                p.Click(opener);
            }
            HWND dialog = nullptr;
            ASSERT_TRUE(orv::test::WaitUntil([&] { return (dialog = OwnedWindow(window)) && p.Viewable(dialog); },
                                             "the dialog on the screen"));
            ASSERT_TRUE(p.WaitDrawn(dialog, "the dialog drawn"));
            // The window keeps showing the PDF's size behind the dialog, which is a dialog to
            // the window manager: it moves and closes, and is neither minimised nor maximised.
            EXPECT_TRUE(orv::test::WaitUntil(sizeShown, "the PDF's size in the caption while the dialog is open"))
                << "the caption reads \"" << TextOf(window) << "\"";
            const std::string frame = orv::test::FrameFunctions(x, dialog);
            EXPECT_TRUE(frame.find("move") != std::string::npos && frame.find("close") != std::string::npos &&
                        frame.find("minimise") == std::string::npos && frame.find("maximise") == std::string::npos)
                << "the dialog's frame offers: " << frame;
            if (!c.tab) {
                EXPECT_EQ(TextOf(dialog), "Save the PDF as") << "the Save dialog's title";
            }
            p.Focus(dialog);
            p.Key(c.end);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); },
                                             "the dialog ended by its key"));
            // What a window manager does when a window goes: the X focus to the one below.
            p.Focus(window);
            EXPECT_TRUE(orv::test::WaitUntil([&] { return focused.load() == back; }, "the focus back where it was"))
                << "the focus is on " << Describe(focused.load()) << ", not on " << Describe(back);
            if (back == opener) {
                EXPECT_TRUE(orv::test::WaitUntil([&] { return p.ShowsButtonFocus(opener); },
                                                 "the button's focus frame on the screen"));
            }
            Served();
            EXPECT_TRUE(p.WaitDrawn(window, "the window drawn again after the dialog"));
            EXPECT_TRUE(orv::SaveWindowImage(window, Shot(std::string("document-window-x11-focus-back-") +
                                                          std::to_string(&c - cases))));
        }
    });
    XCloseDisplay(x);
}

// Closing with a password that is not settled, typed twice differently or asked for and
// never typed, locks no PDF and stores nothing: Escape says why and leaves the window open
// with the focus on the field to correct; once both fields hold the same password, Escape
// closes and the auto-saved PDF opens with that password, which is the one stored for the
// next documents.
struct UnsettledPassword {
    std::string user, repeat;  // typed before the first Escape
    UINT message;
    bool onRepeat;  // the focus goes back to the repetition, else to the password
};

class UnsettledPasswordX11 : public DocumentWindowX11 {
protected:
    void CloseWith(const UnsettledPassword& c) {
        const std::string folder = AutoSaveDir();
        ASSERT_FALSE(folder.empty());
        auto pdfs = [&] {
            std::vector<std::string> found;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec))
                if (e.path().extension() == ".pdf") found.push_back(e.path().string());
            return found;
        };
        auto stored = [] {
            CSecurityValues values;
            values.Load("Orbisk PDF", 0);
            return std::string(values.UseUserPassword ? "asked " : "") + values.UserPassword.GetString();
        };
        CSecurityTab& tab = sheet->GetSecurityTab();
        orv::TakeMessageBoxes();
        Serve([&](Person& p) {
            ASSERT_TRUE(GoTo(p, IndexOf(tab)));
            p.Click(GetDlgItem(Page(), CSecurityTab::kSecure));
            const HWND ask = GetDlgItem(Page(), CSecurityTab::kUseUserPassword);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return IsWindowVisible(ask) && p.ShowsSomething(ask); },
                                             "the password switch shown after Secure"));
            p.Click(ask);
            const HWND user = GetDlgItem(Page(), CSecurityTab::kUserPassword);
            const HWND repeat = GetDlgItem(Page(), CSecurityTab::kUserPassword2);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return IsWindowEnabled(user) && focused.load() == user; },
                                             "the focus in the password after its switch"));
            p.Type(c.user);
            p.Click(repeat);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == repeat; }, "the focus in the repetition"));
            p.Type(c.repeat);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return TextOf(repeat) == c.repeat && TextOf(user) == c.user; },
                                             "the passwords typed"));
            p.Key(XK_Escape);
            HWND box = nullptr;
            ASSERT_TRUE(orv::test::WaitUntil([&] { return (box = OwnedWindow(window)) && p.Viewable(box); },
                                             "the message about the passwords after Escape"));
            ASSERT_TRUE(p.WaitDrawn(box, "the message about the passwords drawn"));
            EXPECT_TRUE(orv::SaveWindowImage(
                box, Shot(c.user.empty() ? "document-window-x11-password-missing" : "document-window-x11-passwords-differ")));
            EXPECT_TRUE(IsWindowVisible(window)) << "the window closed with a password not settled";
            EXPECT_EQ(stored(), "") << "a password not settled was stored";
            EXPECT_TRUE(pdfs().empty()) << "a PDF was made with a password not settled: " << pdfs().front();
            p.Focus(box);
            p.Key(XK_Return);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return !IsWindow(box); }, "the message gone after Enter"));
            const HWND correct = c.onRepeat ? repeat : user;
            ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == correct; }, "the focus on the field to correct"));
            for (HWND field : {correct, correct == user ? repeat : user}) {
                if (field != correct) {
                    p.Click(field);
                    ASSERT_TRUE(orv::test::WaitUntil([&] { return focused.load() == field; }, "the focus in the other field"));
                }
                for (size_t i = TextOf(field).size(); i > 0; --i) p.Key(XK_BackSpace);
                p.Type("typoa");
                ASSERT_TRUE(orv::test::WaitUntil([&] { return TextOf(field) == "typoa"; }, "a field corrected"));
            }
            p.Key(XK_Escape);
            ASSERT_TRUE(orv::test::WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); },
                                             "the window closed by Escape once the passwords agree"));
        });
        const std::vector<orv::MessageBoxRecord> said = orv::TakeMessageBoxes();
        ASSERT_EQ(said.size(), 1u) << "one message, about the passwords";
        EXPECT_EQ(said[0].text, std::string(LoadText(c.message)));
        EXPECT_EQ(stored(), "asked typoa");
        const std::vector<std::string> made = pdfs();
        ASSERT_EQ(made.size(), 1u) << "the auto-saved PDF";
        EXPECT_NE(std::system(("qpdf --check '" + made[0] + "' >/dev/null 2>&1").c_str()), 0) << "not encrypted";
        EXPECT_EQ(std::system(("qpdf --password=typoa --check '" + made[0] + "' >/dev/null 2>&1").c_str()), 0)
            << "the PDF does not open with the confirmed password";
    }
};

TEST_F(UnsettledPasswordX11, ClosingWithPasswordsThatDifferTellsAndLocksNothing) {
    CloseWith({"typoa", "typob", CSecurityTab::kUserMismatch, true});
}

TEST_F(UnsettledPasswordX11, ClosingWithThePasswordAskedForAndNotTypedTellsAndLocksNothing) {
    CloseWith({"", "", CSecurityTab::kUserMissing, false});
}

}  // namespace
