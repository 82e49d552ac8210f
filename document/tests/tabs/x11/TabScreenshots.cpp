// The bookmarks and links tabs and the bookmarks page on a real X server: a screenshot of
// each for a person to look at, and every control's text measured against its rectangle.
#include <gtest/gtest.h>
#include <win/module.h>
#include <win/controls.h>
#include <win/commctrl.h>
#include <win/colordlg.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <RegistryKey.h>
#include <ErrorReport.h>
#include <ProductIdentity.h>
#include <TestMachine.h>

#include "BookmarksMiniTab.h"
#include "BookmarksTab.h"
#include "LinksTab.h"
#include "../TabSheet.h"
#include "StringIds.h"

namespace {

constexpr const char* kPrinter = "Orbisk PDF";

// The smallest sheet that can host the tabs. It has no preview page and says so with a null
// pointer.
class Sheet : public CVtsPropertySheet {
public:
    Sheet() : CVtsPropertySheet(kPrinter, "Documents", nullptr, 1, 0) {}
    CVtsPreviewTab* GetPreviewTab() override { return nullptr; }
};

// Holds its page as a member, so the page lives as long as the sheet. The page is added from
// OnCreatePages, which the base class calls while the sheet is being created, so the tree has a
// window only after Create.
class MiniSheet : public CMiniPropertySheet {
public:
    CBookmarksMiniTab page;

protected:
    void OnCreatePages() override { AddPage(&page, CBookmarksMiniTab::kTemplate, IDS_LINKS_CAPTION); }
};

// Empties the queue 40 times with 5 ms pauses, at least 200 ms in all. The X server delivers its
// events with a delay, so a single pass could find the queue empty before the window has been
// painted.
void Pump() {
    for (int i = 0; i < 40; ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The visible controls of a page whose text does not fit their rectangle: "id 'text'".
std::vector<std::string> CutLabels(HWND page) {
    // Walks the direct children only. Hidden controls, empty texts, owner-drawn statics and other
    // classes such as edits and lists are passed over, as they have no fixed label to compare.
    std::vector<std::string> cut;
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        char cls[64] = {}, text[512] = {};
        GetClassNameA(child, cls, sizeof cls);
        GetWindowTextA(child, text, sizeof text);
        const std::string kind = cls;
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        if (text[0] == '\0' || (strcasecmp(cls, "button") != 0 && strcasecmp(cls, "static") != 0)) continue;
        if (strcasecmp(cls, "static") == 0 && (style & 0x1F) == SS_OWNERDRAW) continue;
        // Drops the & that marks a shortcut letter and keeps one of a doubled pair, as on screen:
        // "&Save && go" is measured as "Save & go". Counting the marks would make labels look too
        // wide.
        std::string shown;
        for (const char* p = text; *p; ++p)
            if (*p != '&' || p[1] == '&') shown += *p;
        RECT r{};
        GetClientRect(child, &r);
        int room = r.right - r.left;
        // Part of a button's width is not available to its text, by an amount that depends on the
        // type. A check box 100 pixels wide keeps 83 for its label, a group box 84 and a push
        // button 94.
        if (strcasecmp(cls, "button") == 0) {
            const LONG type = style & BS_TYPEMASK;
            if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON)
                room -= 13 + 4;
            else if (type == BS_GROUPBOX)
                room -= 16;
            else
                room -= 6;
        }
        HDC dc = GetDC(child);
        // A fresh device context has a default font, so the control's own must be selected or the
        // width would be wrong. The old one goes back before the context is released.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(child, WM_GETFONT, 0, 0)));
        SIZE size{};
        GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(child, dc);
        // A text exactly as wide as the room passes; one pixel more is reported with both numbers,
        // so the failure shows how much is missing.
        if (size.cx > room)
            cut.push_back(std::to_string(GetDlgCtrlID(child)) + " '" + shown + "' " + std::to_string(size.cx) + " > " +
                          std::to_string(room));
    }
    return cut;
}

// Lets the window paint before its picture is taken. A failed save is recorded but does not end
// the test, so the remaining windows are still photographed.
void Shoot(HWND window, const char* name) {
    Pump();
    EXPECT_TRUE(orv::SaveWindowImage(window, std::string(ORV_SCREENSHOT_DIR) + "/" + name)) << name;
}

// Templates, texts and the product's identity come from the resource library, as in the
// product.
class TabScreenshots : public orv::test::MachineTest {
protected:
    void SetUp() override { ASSERT_NE(nullptr, InitProductIdentity(::GetModuleHandleA(nullptr))); }
    void TearDown() override { FreeResourceLibrary(); }
};

}  // namespace

// Three parts, each with its own window: the two tabs in a sheet, the tree page in a plain frame,
// and the colour dialog with and without custom colours. The pictures need a person's eye; cut
// labels fail the test by themselves, though the tree page is only photographed.
TEST_F(TabScreenshots, EveryTabShowsItsControlsWithTheirWholeText) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    {
        CPrinterKey key(kPrinter, 1);
        key.SetDword("AutoBookmarks", 1);
        key.SetDword("MaxBookmarkLevel", 9);
        key.SetDword("SetLinkColor", 1);
    }
    // Declared before the sheet, so they are destroyed after it and its page pointers stay valid
    // throughout.
    CBookmarksTab bookmarks;
    CLinksTab links;
    bookmarks.LoadSettings(kPrinter);
    links.LoadSettings(kPrinter);
    Sheet sheet;
    sheet.AddPage(&bookmarks);
    sheet.AddPage(&links);
    ASSERT_TRUE(sheet.Create());
    sheet.ShowWindow(SW_SHOW);
    bookmarks.SelectLevel(4);
    Shoot(sheet.m_hWnd, "tabs-bookmarks.png");
    EXPECT_EQ(std::vector<std::string>{}, CutLabels(bookmarks.m_hWnd));
    ASSERT_TRUE(sheet.SetActivePage(1));
    Shoot(sheet.m_hWnd, "tabs-links.png");
    EXPECT_EQ(std::vector<std::string>{}, CutLabels(links.m_hWnd));
    sheet.DestroyWindow();

    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), "Bookmarks", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 260, 400,
                               nullptr, nullptr));
    MiniSheet mini;
    ASSERT_TRUE(mini.Create(&frame, 3057, FALSE, nullptr));
    mini.ShowWindow(SW_SHOW);
    CBookmarkTreeCtrl& tree = mini.page.GetTree();
    ASSERT_NE(nullptr, tree.m_hWnd);
    HTREEITEM install = tree.InsertItem("Installation");
    tree.InsertItem("Requirements", install);
    tree.InsertItem("Setting up the printer", install);
    HTREEITEM usage = tree.InsertItem("Usage");
    tree.InsertItem("Limits", usage);
    // Branches start out collapsed and can open only once they have children, so this comes after
    // the inserts; otherwise the picture would show just the two top entries.
    tree.Expand(install, TVE_EXPAND);
    tree.Expand(usage, TVE_EXPAND);
    Shoot(frame.m_hWnd, "tabs-bookmark-tree.png");
    frame.DestroyWindow();

    COLORREF custom[16];
    std::fill(std::begin(custom), std::end(custom), RGB(255, 255, 255));
    custom[0] = RGB(0, 128, 128);
    // The cast gives both list entries the same type, which a bare nullptr would not. The null
    // round opens the dialog without an array of custom colours.
    for (COLORREF* colours : {custom, static_cast<COLORREF*>(nullptr)}) {
        orv::test::AnsweredColorDialog dialog(RGB(255, 0, 0), colours, nullptr, CLinksTab::kColorTemplate);
        const char* name = colours ? "tabs-link-colour.png" : "tabs-link-colour-no-custom.png";
        // Photographed and checked from inside its own loop.
        dialog.act = [name](HWND window) {
            Shoot(window, name);
            EXPECT_EQ(std::vector<std::string>{}, CutLabels(window)) << name;
            ::EndDialog(window, IDOK);
        };
        // Opens the dialog with its custom colour part unfolded. The flag has to be set before
        // DoModal, which reads it when it creates the dialog.
        if (colours) dialog.m_cc.Flags |= CC_FULLOPEN;
        // Returns only because act ends the dialog itself; the IDOK is the value passed to
        // EndDialog there.
        EXPECT_EQ(IDOK, dialog.DoModal());
    }
}
