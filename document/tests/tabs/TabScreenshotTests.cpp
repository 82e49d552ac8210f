// The tabs on a real X server (label x11): a screenshot of each for a person to
// look at, and every visible control's text fits the control in its font.
#include "TabSheet.h"
#include <win/gditext.h>

#include <sys/stat.h>

#include <SecretStore.h>

using namespace orv::test;

namespace {

// Lower-cases the class name, so the comparisons in CutTexts hold for "Button" as well as
// "button".
std::string ClassOf(HWND window) {
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    // tolower is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The size the text needs in the control's font: one line, or wrapped at width when
// width > 0.
SIZE Needed(HWND control, const std::string& text, int width) {
    HDC dc = ::GetDC(control);
    // A null answer means the control uses the system font; the fresh DC's own font is then
    // measured.
    auto font = reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    // With DT_CALCRECT nothing is drawn and the rectangle is resized to the text; 10000 is only a
    // starting width for the single-line case.
    RECT r{0, 0, width > 0 ? width : 10000, 0};
    ::DrawTextA(dc, text.c_str(), -1, &r, DT_CALCRECT | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    if (old) ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// The controls of the page whose text does not fit, as "id: text (needs w x h, has w x h)".
std::vector<std::string> CutTexts(HWND page) {
    std::vector<std::string> cut;
    for (HWND c = ::GetWindow(page, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        // False also when a parent is hidden, so the page must be the shown one or every control
        // is skipped.
        if (!::IsWindowVisible(c)) continue;
        RECT client{};
        ::GetClientRect(c, &client);
        const int w = client.right, h = client.bottom;
        const std::string cls = ClassOf(c);
        const auto style = static_cast<DWORD>(::GetWindowLongA(c, GWL_STYLE));
        std::vector<std::pair<std::string, SIZE>> checks;  // text, room
        char buffer[512] = {};
        ::GetWindowTextA(c, buffer, sizeof buffer);
        const std::string text = buffer;
        SIZE need{0, 0}, room{w, h};
        if (cls == "button" && !text.empty() && !(style & BS_ICON)) {  // an icon button shows no text
            // The low four bits hold the button's kind; the other style bits are flags.
            const DWORD type = style & 0x0F;
            if (type == BS_GROUPBOX) {
                need = Needed(c, text, 0);
                room = SIZE{w - 16, h};
            } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
                need = Needed(c, text, 0);
                room = SIZE{w - 6, h - 2};
            } else {
                need = Needed(c, text, 0);
                // Check boxes, radio buttons and other kinds give up 17 pixels of width: a box 60
                // wide leaves 43 for its text.
                room = SIZE{w - 17, h};
            }
        } else if (cls == "static" && !text.empty() && (style & SS_TYPEMASK) <= SS_RIGHT) {
            // Wrapped at the control's own width, so too many lines show up as excess height, and
            // excess width means a single word that is too long.
            need = Needed(c, text, w);
        } else if (cls == "combobox") {
            // An error answer is -1, which the loop treats as an empty list.
            const auto n = static_cast<int>(::SendMessageA(c, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                char item[256] = {};
                ::SendMessageA(c, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
                const SIZE s = Needed(c, item, 0);
                const int arrow = ::GetSystemMetrics(SM_CXVSCROLL);
                // Every entry is held against the closed box, less the arrow and 6 pixels, since
                // any of them may be chosen. Entries are reported here, one by one, so the common
                // check below is skipped.
                if (s.cx > w - arrow - 6) cut.push_back(std::to_string(::GetDlgCtrlID(c)) + ": item " + item);
            }
            continue;
        } else {
            continue;
        }
        // Text that fills its room exactly still fits.
        if (need.cx > room.cx || need.cy > room.cy)
            cut.push_back(std::to_string(::GetDlgCtrlID(c)) + ": " + text + " (needs " + std::to_string(need.cx) + " x " +
                          std::to_string(need.cy) + ", has " + std::to_string(room.cx) + " x " + std::to_string(room.cy) + ")");
    }
    return cut;
}

TEST_F(TabWindowTest, TabsX11ScreenshotsWithNoTextCut) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run on an X server (scripts/with-xvfb.sh)";
    {
        // The stored values are written before the sheet is made.
        CPrinterKey key(kTabPrinter, 1);
        key.SetDword("Secure", 1);
        key.SetDword("UseUserPassword", 1);
        WriteSecret(key, "UserPassword", "secret");  // asked for, so typed: the page may be left
        key.SetDword("ShowMasterPassword", 1);
        key.SetDword("ViewerPageLayout", 2);
        key.SetDword("ViewerZoomType", 4);
        key.SetDword("ViewerZoomPct", 133);
        key.SetDword("ShowFonts", 1);
        CRegistryKey fonts;
        fonts.Create(HKEY_CURRENT_USER, (CPrinterKey::PathOf(kTabPrinter) + "\\Fonts").c_str());
        fonts.SetDword("DejaVu Serif", 1);
    }
    TabSheet sheet;
    sheet.fonts.InstalledFaces().Set({"DejaVu Sans", "DejaVu Serif", "Liberation Mono", "Liberation Sans Narrow"});
    sheet.AddTabs();
    ASSERT_TRUE(sheet.Create());
    sheet.ShowWindow(SW_SHOW);
    const std::string dir = ORV_SCREENSHOT_DIR;
    // An existing directory is fine, so the result is ignored; only the last path component is
    // created.
    mkdir(dir.c_str(), 0755);
    // In the order of the tabs, as the same index picks the page and names its image.
    const char* names[] = {"fonts", "document-info", "security", "settings", "about"};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(sheet.SetActivePage(i));
        MSG msg;
        // Twenty rounds of 10 ms, at least 200 ms in all, because one emptying of the queue would
        // miss messages that arrive later.
        for (int k = 0; k < 20; ++k) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(10);
        }
        HWND page = sheet.GetActivePage()->m_hWnd;
        EXPECT_TRUE(orv::SaveWindowImage(sheet.m_hWnd, dir + "/tab-" + names[i] + ".png")) << names[i];
        // Non-fatal, so one run lists the cut texts of all five pages.
        for (const std::string& cut : CutTexts(page)) ADD_FAILURE() << names[i] << " cuts " << cut;
    }
    // The check itself sees a cut text.
    HWND narrow = ::CreateWindowExA(0, "Button", "A check box with a long text", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                                    0, 0, 60, 16, sheet.GetActivePage()->m_hWnd, nullptr, nullptr, nullptr);
    // The last page is still active, so exactly one means the added box is caught and the page's
    // own controls all fit.
    EXPECT_EQ(CutTexts(sheet.GetActivePage()->m_hWnd).size(), 1u);
    ::DestroyWindow(narrow);
    sheet.DestroyWindow();
}

}  // namespace
