// The open dialog and the folder browser on a real X server, worked by XTest clicks and
// keys from a second X client, with screenshots for a person to look at.
#include <commdlg.h>
#include <win/controls.h>
#include <shlobj.h>


#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileDialogTestSupport.h"
#include "Waiting.h"
#include "X11Input.h"
#include "X11Screen.h"
// After the platform's headers and gtest: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/keysym.h>


namespace {

// Input from a second X client, as a person at the display would give it.
class Person {
public:
    Person() : x_(XOpenDisplay(nullptr)) {}
    ~Person() {
        if (x_) XCloseDisplay(x_);
    }
    bool Ready() const { return x_ != nullptr; }
    ::Display* X() const { return x_; }

    // Waits until the dialog is drawn on the screen.
    ::testing::AssertionResult WaitShown(HWND dialog) {
        return orv::test::WaitDrawn(x_, dialog, "the dialog drawn on the screen");
    }

    // Clicks a point given in a window's client coordinates, `times` times in a row as a
    // person double-clicks.
    void Click(HWND dialog, HWND window, POINT at, int times = 1) {
        ClientToScreen(window, &at);
        for (int i = 0; i < times; ++i) orv::test::ClickAt(x_, dialog, at);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

    void ClickCentre(HWND dialog, HWND window) {
        RECT r;
        GetClientRect(window, &r);
        Click(dialog, window, POINT{r.right / 2, r.bottom / 2});
    }

    void Key(KeySym sym, KeySym modifier = 0) {
        orv::test::PressKey(x_, sym, modifier);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }

    void Focus(HWND dialog) {
        XSetInputFocus(x_, orv::X11WindowOf(dialog), RevertToParent, CurrentTime);
        XSync(x_, False);
    }

    // What the screen shows of a window's client area.
    std::vector<unsigned long> Pixels(HWND window) {
        RECT r{};
        GetClientRect(window, &r);
        return orv::test::ScreenPixels(x_, window, r);
    }

    // Whether the screen shows the focus mark around the first line of a list box.
    bool ShowsFocusOnFirstLine(HWND list) {
        RECT client{};
        GetClientRect(list, &client);
        const RECT line{0, 0, client.right, static_cast<LONG>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0))};
        return orv::test::ShowsFocusMark(x_, list, line);
    }

    void Type(const char* text) {
        for (const char* p = text; *p; ++p) Key(*p == '.' ? XK_period : static_cast<KeySym>(*p));
    }

private:
    ::Display* x_;
};

std::string Shot(const char* name) { return std::string(ORV_SCREENSHOT_DIR) + "/" + name; }

// The row of a list box item, in the list's client coordinates.
POINT RowOf(HWND list, int index) {
    const int height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    const int top = static_cast<int>(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
    return POINT{20, (index - top) * height + height / 2};
}

class X11FileDialogTest : public orv::test::FileDialogTest {
protected:
    void SetUp() override { WriteFiles({"docs/a.pdf", "docs/beta.pdf", "docs/sub/inner.pdf", "docs/jobs/x.txt"}); }
    void TearDown() override {
        FileDialogTest::TearDown();
        if (driver_.joinable()) driver_.join();
    }
    // Runs the person's part on a thread of its own once the dialog exists.
    void Drive(std::function<void(Person&, HWND)> part) {
        orv::SetShellDialogScript([this, part](HWND dialog) {
            driver_ = std::thread([part, dialog] {
                Person person;
                const ::testing::AssertionResult shown =
                    person.Ready() ? person.WaitShown(dialog) : ::testing::AssertionFailure() << "no X display";
                if (shown) {
                    part(person, dialog);
                } else {
                    ADD_FAILURE() << shown.message() << ": the person's part is not run";
                    // Its modal loop would otherwise hold the test for ever.
                    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                }
            });
        });
    }
    // A save of a PDF into C:\docs, proposing the name `file` holds.
    static OPENFILENAMEW SaveRequest(char16_t* file, DWORD flags = 0) {
        return DocsRequest(file, MAX_PATH, u"PDF (*.pdf)\0*.pdf\0", OFN_PATHMUSTEXIST | OFN_EXPLORER | flags);
    }
    static OPENFILENAMEW OpenRequest(char16_t* file) {
        return DocsRequest(file, MAX_PATH, u"PDF (*.pdf)\0*.pdf\0All files\0*.*\0",
                           OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER);
    }
    std::thread driver_;
};

TEST_F(X11FileDialogTest, OpenTakesAFileClickedInTheList) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    std::atomic<bool> named{false};
    Drive([&](Person& person, HWND dialog) {
        HWND list = GetDlgItem(dialog, ORV_FILE_LIST);
        // .., jobs, sub, a.pdf, beta.pdf: a click on beta.pdf puts its name in the field.
        person.Click(dialog, list, RowOf(list, 4));
        named = orv::test::WaitUntil(
            [&] {
                char16_t name[64] = {};
                GetDlgItemTextW(dialog, ORV_FILE_NAME_FIELD, name, 64);
                return std::u16string(name) == u"beta.pdf";
            },
            "beta.pdf in the name field after its click");
        orv::SaveWindowImage(dialog, Shot("x11-open-dialog.png"));
        person.ClickCentre(dialog, GetDlgItem(dialog, IDOK));
    });
    char16_t file[MAX_PATH] = u"";
    OPENFILENAMEW info = OpenRequest(file);
    ASSERT_TRUE(GetOpenFileNameW(&info)) << CommDlgExtendedError();
    EXPECT_TRUE(named);
    EXPECT_EQ(std::u16string(file), u"C:\\docs\\beta.pdf");
}

TEST_F(X11FileDialogTest, OpenTakesANameTypedAndEnter) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    Drive([](Person& person, HWND dialog) {
        person.ClickCentre(dialog, GetDlgItem(dialog, ORV_FILE_NAME_FIELD));
        person.Type("a.pdf");
        person.Key(XK_Return);
    });
    char16_t file[MAX_PATH] = u"";
    OPENFILENAMEW info = OpenRequest(file);
    ASSERT_TRUE(GetOpenFileNameW(&info)) << CommDlgExtendedError();
    EXPECT_EQ(std::u16string(file), u"C:\\docs\\a.pdf");
}

// The save dialog opens with the proposed name selected, so a name typed at once replaces it
// (typed into the middle of the dialog's keys, without a click into the field), and the name
// reaches the caller whole in any script: Latin-1, CJK and a character beyond 16 bits, typed
// by another client that maps each onto a spare key for the moment.
TEST_F(X11FileDialogTest, SaveTakesANameTypedAtOnceWholeInPlaceOfTheProposedOne) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    struct Case {
        std::u16string name;
        std::function<void(Person&)> type;
        const char* proposedShot;  // the dialog before the name is typed; null: none
        const char* typedShot;
    } cases[] = {
        {u"keep me", [](Person& person) { person.Type("keep me"); }, "x11-save-dialog-proposed.png",
         "x11-save-dialog-typed.png"},
        {u"Gr\u00f6\u00dfe \u20ac \u6771\u4eac \U0001F600",
         [](Person&) {
             // Slowly: each character the layout lacks is on a spare key only for half the pace.
             // It reads its text in the locale's encoding.
             EXPECT_EQ(orv::test::RunTool(
                           {"xdotool", "type", "--delay", "150", "Gr\u00f6\u00dfe \u20ac \u6771\u4eac \U0001F600"},
                           "C.UTF-8"),
                       0)
                 << "xdotool type";
         },
         nullptr, "x11-save-dialog-typed-any-script.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typedShot);
        std::atomic<bool> typed{false};
        Drive([&](Person& person, HWND dialog) {
            if (c.proposedShot) orv::SaveWindowImage(dialog, Shot(c.proposedShot));
            person.Focus(dialog);
            c.type(person);
            typed = orv::test::WaitUntil(
                [&] {
                    char16_t field[64] = {};
                    GetDlgItemTextW(dialog, ORV_FILE_NAME_FIELD, field, 64);
                    return std::u16string(field) == c.name;
                },
                "the typed name whole in place of the proposed one");
            orv::SaveWindowImage(dialog, Shot(c.typedShot));
            person.Key(XK_Return);
        });
        char16_t file[MAX_PATH] = u"Orbisk sample document.pdf";
        OPENFILENAMEW info = SaveRequest(file);
        info.lpstrDefExt = u"pdf";
        ASSERT_TRUE(GetSaveFileNameW(&info)) << CommDlgExtendedError();
        if (driver_.joinable()) driver_.join();
        EXPECT_TRUE(typed);
        EXPECT_EQ(std::u16string(file), u"C:\\docs\\" + c.name + u".pdf");
    }
}

// Shift+Tab from the name field goes to the list, where nothing is chosen yet: the list
// shows that it has the focus.
TEST_F(X11FileDialogTest, TheFileListShowsTheFocusWithNothingChosen) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    std::atomic<bool> shown{false}, chosen{true};
    Drive([&](Person& person, HWND dialog) {
        HWND list = GetDlgItem(dialog, ORV_FILE_LIST);
        person.Focus(dialog);
        person.Key(XK_Tab, XK_Shift_L);
        chosen = SendMessageW(list, LB_GETCURSEL, 0, 0) >= 0;
        shown = orv::test::WaitUntil([&] { return person.ShowsFocusOnFirstLine(list); },
                                     "the focus shown on the file list");
        orv::SaveWindowImage(dialog, Shot("x11-save-dialog-list-focused.png"));
        person.Key(XK_Escape);
    });
    char16_t file[MAX_PATH] = u"Orbisk sample document.pdf";
    OPENFILENAMEW info = SaveRequest(file);
    EXPECT_FALSE(GetSaveFileNameW(&info));
    EXPECT_FALSE(chosen) << "the list had an item chosen: the case is not the one tried";
    EXPECT_TRUE(shown);
}

// The wheel over the file list scrolls it, three rows a notch, while the focus is in the name
// field, where the dialog puts it (a name typed at once goes there).
TEST_F(X11FileDialogTest, TheWheelScrollsTheFileListWhileTheNameHasTheFocus) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    for (int i = 0; i < 30; ++i)
        orv::test::TestMachine::WriteFile(machine.DriveC("docs/report " + std::to_string(i) + ".pdf"), "x");
    std::atomic<int> top{-1};
    Drive([&](Person& person, HWND dialog) {
        HWND list = GetDlgItem(dialog, ORV_FILE_LIST);
        person.Focus(dialog);
        RECT r{};
        GetWindowRect(list, &r);
        const POINT over{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        orv::test::MovePointer(person.X(), list, over);
        orv::test::ClickAt(person.X(), list, over, 5);
        if (orv::test::WaitUntil([&] { return SendMessageW(list, LB_GETTOPINDEX, 0, 0) == 3; }, "a notch down"))
            top = static_cast<int>(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
        orv::SaveWindowImage(dialog, Shot("x11-save-dialog-wheel.png"));
        person.Key(XK_Escape);
    });
    char16_t file[MAX_PATH] = u"Orbisk sample document.pdf";
    OPENFILENAMEW info = SaveRequest(file);
    EXPECT_FALSE(GetSaveFileNameW(&info));
    EXPECT_EQ(top.load(), 3) << "the list's top row after a notch";
}

UINT_PTR CALLBACK QuietHook(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// A caller's hook without a template of its own changes nothing on the screen: every
// control shows as it does without a hook, the label in the dialog's corner too.
TEST_F(X11FileDialogTest, AHookWithoutATemplateCoversNothingOfTheDialog) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    std::vector<std::vector<unsigned long>> labels;
    std::atomic<bool> run{false};
    for (const bool hooked : {false, true}) {
        SCOPED_TRACE(hooked ? "with a hook" : "without a hook");
        run = false;
        Drive([&](Person& person, HWND dialog) {
            // The "Folder:" label, first of the dialog's controls, in its top-left corner.
            HWND label = nullptr;
            for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                char16_t text[16] = {};
                GetWindowTextW(c, text, 16);
                if (std::u16string(text) == u"Folder:") label = c;
            }
            labels.push_back(label ? person.Pixels(label) : std::vector<unsigned long>{});
            orv::SaveWindowImage(dialog, Shot(hooked ? "x11-save-dialog-hooked.png" : "x11-save-dialog-plain.png"));
            run = true;
            person.Focus(dialog);
            person.Key(XK_Escape);
        });
        char16_t file[MAX_PATH] = u"Orbisk sample document.pdf";
        OPENFILENAMEW info = SaveRequest(file, hooked ? OFN_ENABLEHOOK : 0);
        info.lpfnHook = QuietHook;
        EXPECT_FALSE(GetSaveFileNameW(&info));
        if (driver_.joinable()) driver_.join();
        ASSERT_TRUE(run) << "the person's part did not run";
    }
    ASSERT_EQ(labels.size(), 2u);
    ASSERT_FALSE(labels[0].empty()) << "the label could not be read from the screen";
    EXPECT_TRUE(labels[0] == labels[1]) << "the label in the dialog's corner shows otherwise with a hook";
}

int CALLBACK StartAt(HWND dialog, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
}

TEST_F(X11FileDialogTest, FolderBrowserEntersAFolderDoubleClickedAndTakesItWithOk) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    Drive([](Person& person, HWND dialog) {
        HWND list = GetDlgItem(dialog, ORV_FILE_LIST);
        // .., jobs, sub: a double click on jobs goes into it.
        POINT row = RowOf(list, 1);
        person.Click(dialog, list, row, 2);
        orv::SaveWindowImage(dialog, Shot("x11-folder-dialog.png"));
        person.Key(XK_Return);
    });
    char name[MAX_PATH] = "";
    BROWSEINFOA info{};
    info.pszDisplayName = name;
    info.lpszTitle = "Jobs folder";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    info.lpfn = StartAt;
    info.lParam = reinterpret_cast<LPARAM>("C:\\docs");
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    ASSERT_NE(chosen, nullptr);
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListA(chosen, path));
    EXPECT_STREQ(path, "C:\\docs\\jobs");
    ILFree(chosen);
}

}  // namespace
