// The document window's add-printer and e-mail options dialogs on a real X server: each
// opens with every control's text inside its rectangle, is pictured for a person to look
// at, and keeps what a person types into it (XTest keys from a second X client).
#include <gtest/gtest.h>
#include <win/file.h>
#include <win/time.h>
#include <win/controls.h>
#include <win/gditext.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DocumentDialogs.h"
#include "ErrorReport.h"
#include "PdfPropSheet.h"
#include "PrinterUtil.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "RendererInstall.h"
#include "SettingsValues.h"
#include "StringUtil.h"
#include "TestMachine.h"
#include "TestPrinters.h"
#include "Waiting.h"
#include "X11Screen.h"
// After the platform's headers and gtest: Xlib's macros (None, Bool, Status) would break them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Keys from a second X client, as a person at the display would press them.
class DialogUser {
public:
    DialogUser() : x_(XOpenDisplay(nullptr)) {}
    ~DialogUser() {
        if (x_) XCloseDisplay(x_);
    }
    bool WaitShown(HWND window) { return x_ && orv::test::WaitDrawn(x_, window, "the dialog drawn on the screen"); }
    void Key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(x_, sym);
        const bool shift = XkbKeycodeToKeysym(x_, code, 0, 0) != sym;
        const KeyCode shiftCode = XKeysymToKeycode(x_, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(x_, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(x_, code, True, CurrentTime);
        XTestFakeKeyEvent(x_, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(x_, shiftCode, False, CurrentTime);
        XSync(x_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    void Type(const char* text) {
        for (const char* p = text; *p; ++p) {
            const char name[2] = {*p, 0};
            KeySym sym = *p == ' ' ? XK_space : *p == '@' ? XK_at : *p == '.' ? XK_period : XStringToKeysym(name);
            Key(sym);
        }
    }

private:
    ::Display* x_;
};

// The visible statics and buttons of a dialog whose text does not fit their rectangle.
std::vector<std::string> CutTexts(HWND dialog) {
    std::vector<std::string> cut;
    HDC dc = GetDC(dialog);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char cls[32] = {}, text[256] = {};
        GetClassNameA(child, cls, sizeof cls);
        GetWindowTextA(child, text, sizeof text);
        const bool isStatic = strcasecmp(cls, "Static") == 0, isButton = strcasecmp(cls, "Button") == 0;
        if (!IsWindowVisible(child) || !text[0] || (!isStatic && !isButton)) continue;
        const LONG type = GetWindowLongA(child, GWL_STYLE) & 0x0F;
        RECT box{}, need{};
        GetClientRect(child, &box);
        need = box;
        HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(child, WM_GETFONT, 0, 0)));
        bool fits;
        if (isStatic) {
            DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK);
            fits = need.bottom - need.top <= box.bottom && need.right - need.left <= box.right;
        } else {
            DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_SINGLELINE);
            // A check box or radio button draws its box before the text.
            const int room = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON ? 4 : 16;
            fits = need.right - need.left + room <= box.right;
        }
        SelectObject(dc, old);
        if (!fits) cut.emplace_back(text);
    }
    ReleaseDC(dialog, dc);
    return cut;
}

// What happens once the dialog is up, in the dialog's own modal loop.
std::function<void(HWND)> g_onShown;

void CALLBACK DialogShown(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (g_onShown) g_onShown(GetActiveWindow());
}

class DialogWindow : public orv::test::MachineTest {
protected:
    void SetUp() override {
        if (!orv::UsingX11()) GTEST_SKIP() << "needs an X server";
        orv::UseRealClock();  // the dialogs' timers run while the person types
        setenv("ORV2_ROOT", machine.Root().c_str(), 1);
        InitProductIdentity(nullptr);
        orv::SetMessageBoxScript([this](const orv::MessageBoxRecord& box) {
            boxes.push_back(box.text);
            return IDOK;
        });
    }
    void TearDown() override {
        if (person_.joinable()) person_.join();
        orv::SetMessageBoxScript({});
        g_onShown = nullptr;
        unsetenv("ORV2_ROOT");
    }
    // Runs `dialog` (a call that shows one); once it is up, its texts are measured, it is
    // pictured as `name`, and the person types `keys` into it and presses Enter.
    void Run(const char* name, const char* keys, const std::function<void()>& dialog) {
        g_onShown = [this, name, keys](HWND window) {
            ASSERT_TRUE(window);
            cut = CutTexts(window);
            person_ = std::thread([this, window, name, keys] {
                DialogUser person;
                if (!person.WaitShown(window)) {
                    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);  // fails the test rather than hang it
                    return;
                }
                shot = orv::SaveWindowImage(window, std::string(ORV_SCREENSHOT_DIR) + "/" + name + ".png");
                person.Type(keys);
                person.Key(XK_Return);
            });
        };
        SetTimer(nullptr, 0, 50, DialogShown);
        dialog();
        EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
        if (person_.joinable()) person_.join();
        EXPECT_TRUE(shot) << name;
    }

    std::vector<std::string> boxes, cut;
    bool shot = false;

private:
    std::thread person_;
};

TEST_F(DialogWindow, EmailOptionsKeepWhatThePersonTypes) {
    CSettingsValues values;
    values.EmailSubject = "Minutes";
    BOOL chosen = FALSE;
    // The focus starts in the addressee's field.
    Run("document-window-email-options", "ada@example.org", [&] { chosen = EditEmailOptions(nullptr, values); });
    EXPECT_TRUE(chosen);
    CUserProductKey user(0);
    EXPECT_STREQ(user.GetStringDefault("EmailTo", ""), "ada@example.org");
    EXPECT_STREQ(user.GetStringDefault("EmailSubject", ""), "Minutes");
}

TEST_F(DialogWindow, AddPrinterAddsTheTypedPrinterWithACopyOfTheSettings) {
    // The product's driver (the spooler's test libraries under its name) with a printer on
    // the product's port.
    ASSERT_NO_FATAL_FAILURE(orv::test::InstallTestLibraries(
        machine, {ORV_SPOOLER_TEST_GRAPHICS, ORV_SPOOLER_TEST_INTERFACE, ORV_SPOOLER_TEST_MONITOR, ""}));
    orv::test::TestMachine::WriteFile(machine.Root() + "/test-ports.txt", std::string(Identity().portName) + "\n");
    ASSERT_NO_FATAL_FAILURE(orv::test::AddTestPrinter(u"Orbisk 2", u"testgraf.dll", u"Orbisk PDF"));
    {
        CPrinterKey key("Orbisk PDF", 1);
        ASSERT_TRUE(key.SetString("Title", "Copied along"));
    }
    orv::test::InstallAsRenderer("orvdes2a.so");
    CPdfPropSheet sheet("Orbisk PDF", nullptr, SHEET_MODE_SETTINGS);
    // The proposed name is selected: typing replaces it.
    Run("document-window-add-printer", "second pdf", [&] { AddPrinterCopy(&sheet); });
    EXPECT_TRUE(IsPrinterInstalled("second pdf"));
    EXPECT_EQ(boxes.size(), 1u) << "the printer was added: " << ::testing::PrintToString(boxes);
    CPrinterKey copy("second pdf", 0);
    EXPECT_STREQ(copy.GetStringDefault("Title", ""), "Copied along");
    EXPECT_STREQ(sheet.GetPrinterName(), "Orbisk PDF") << "the open window stays its printer's";
}

}  // namespace
