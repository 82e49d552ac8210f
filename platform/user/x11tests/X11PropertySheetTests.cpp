// A property sheet on a real X server: three pages with a list view, a tree view and a tab
// control, driven by clicks and keys sent with XTest, and a screenshot of each page for a
// person to look at.
#include <gtest/gtest.h>
#include <win/module.h>
#include <win/prsht.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "X11Input.h"
#include "X11Screen.h"

namespace {

// tests/dialogs/sheet.dlg
constexpr int kJobsPage = 200, kMarksPage = 201, kLayoutPage = 202;
constexpr int kJobs = 1101, kMarks = 1102, kLayoutTabs = 1103;

std::vector<std::string> g_applied;
HWND g_sheet = nullptr;

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* record = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        SetWindowLongPtrW(page, DWLP_USER, record->lParam);
        if (record->lParam == kJobsPage) {
            HWND list = GetDlgItem(page, kJobs);
            const char16_t* headings[] = {u"Document", u"Pages", u"Size"};
            for (int i = 0; i < 3; ++i) {
                LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, 0, i == 0 ? 150 : 70, const_cast<char16_t*>(headings[i]), 0, 0};
                SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
            }
            const char16_t* rows[][3] = {{u"Quarterly report", u"12", u"1.2 MB"},
                                         {u"Invoice 2026-114", u"2", u"80 KB"},
                                         {u"Letter to the bank", u"1", u"40 KB"}};
            for (int r = 0; r < 3; ++r) {
                LVITEMW item{};
                item.mask = LVIF_TEXT;
                item.iItem = r;
                item.pszText = const_cast<char16_t*>(rows[r][0]);
                SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
                for (int c = 1; c < 3; ++c) {
                    item.iSubItem = c;
                    item.pszText = const_cast<char16_t*>(rows[r][c]);
                    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
                }
            }
            SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        } else if (record->lParam == kMarksPage) {
            HWND tree = GetDlgItem(page, kMarks);
            auto add = [&](HTREEITEM parent, const char16_t* text) {
                TVINSERTSTRUCTW insert{};
                insert.hParent = parent;
                insert.hInsertAfter = TVI_LAST;
                insert.item.mask = TVIF_TEXT;
                insert.item.pszText = const_cast<char16_t*>(text);
                return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
            };
            HTREEITEM one = add(TVI_ROOT, u"1 Introduction");
            add(one, u"1.1 Purpose");
            add(one, u"1.2 Scope");
            HTREEITEM two = add(TVI_ROOT, u"2 Results");
            add(two, u"2.1 Sales");
            add(TVI_ROOT, u"3 Outlook");
        } else if (record->lParam == kLayoutPage) {
            HWND tabs = GetDlgItem(page, kLayoutTabs);
            const char16_t* names[] = {u"Portrait", u"Landscape", u"Booklet", u"Two per sheet", u"Four per sheet"};
            for (int i = 0; i < 5; ++i) {
                TCITEMW item{TCIF_TEXT, 0, 0, const_cast<char16_t*>(names[i]), 0, -1, 0};
                SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            }
            SendDlgItemMessageW(page, 1104, TBM_SETRANGEMAX, TRUE, 100);
            SendDlgItemMessageW(page, 1104, TBM_SETPOS, TRUE, 75);
            SendDlgItemMessageW(page, 1104, TBM_SETTICFREQ, 10, 0);
            SendDlgItemMessageW(page, 1106, UDM_SETRANGE32, 1, 99);
            SendDlgItemMessageW(page, 1106, UDM_SETPOS32, 0, 1);
        }
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == PSN_APPLY) {
            g_applied.push_back(std::to_string(GetWindowLongPtrW(page, DWLP_USER)));
            SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
    }
    return FALSE;
}

// Serves the sheet until `done` holds, for up to a minute, which a loaded machine meets
// (or for `limit`, to let what is queued be served).
bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (g_sheet && IsWindow(g_sheet) && SendMessageW(g_sheet, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&msg)))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class X11Sheet {
public:
    X11Sheet(::Display* x, HWND sheet) : x_(x), sheet_(sheet), xid_(orv::X11WindowOf(sheet)) {}

    // A click at the centre of a window's rectangle (or of `part`, in its client coordinates).
    void Click(HWND window, const RECT* part = nullptr, bool dbl = false) {
        RECT r;
        if (part) {
            r = *part;
            MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
        } else {
            GetWindowRect(window, &r);
        }
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(sheet_, &at);
        ::Window child = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(x_, xid_, DefaultRootWindow(x_), at.x, at.y, &rx, &ry, &child);
        XTestFakeMotionEvent(x_, -1, rx, ry, CurrentTime);
        for (int n = 0; n < (dbl ? 2 : 1); ++n) {
            XTestFakeButtonEvent(x_, 1, True, CurrentTime);
            XTestFakeButtonEvent(x_, 1, False, CurrentTime);
        }
        XSync(x_, False);
    }
    void Key(KeySym key, KeySym modifier = 0) { orv::test::PressKey(x_, key, modifier); }
    void Screenshot(const char* name) {
        Pump([] { return false; }, std::chrono::seconds(2));
        EXPECT_TRUE(orv::SaveWindowImage(sheet_, std::string(ORV_SCREENSHOT_DIR) + "/" + name));
    }
    HWND Page() const { return reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0)); }
    // Whether the X server shows every visible control of the page on show: something
    // other than the face colour inside each one's rectangle.
    bool PageShown() {
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        const unsigned long facePixel = (static_cast<unsigned long>(GetRValue(face)) << 16) |
                                        (static_cast<unsigned long>(GetGValue(face)) << 8) | GetBValue(face);
        for (HWND c = GetWindow(Page(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!IsWindowVisible(c)) continue;
            RECT r;
            GetWindowRect(c, &r);
            MapWindowPoints(nullptr, sheet_, reinterpret_cast<POINT*>(&r), 2);
            XImage* image = XGetImage(x_, xid_, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                                      static_cast<unsigned>(r.bottom - r.top), AllPlanes, ZPixmap);
            if (!image) return false;
            bool seen = false;
            for (int y = 0; y < r.bottom - r.top && !seen; ++y)
                for (int x = 0; x < r.right - r.left && !seen; ++x) seen = (XGetPixel(image, x, y) & 0xFFFFFF) != facePixel;
            XDestroyImage(image);
            if (!seen) return false;
        }
        return true;
    }

private:
    ::Display* x_;
    HWND sheet_;
    unsigned long xid_;
};

// Opens the sheet of the three pages, modeless, and waits until the X server shows it.
HWND OpenSheet(::Display* x) {
    PROPSHEETPAGEW pages[3]{};
    for (int i = 0; i < 3; ++i) {
        pages[i].dwSize = sizeof pages[i];
        pages[i].hInstance = GetModuleHandleW(nullptr);
        pages[i].pszTemplate = MAKEINTRESOURCEW(kJobsPage + i);
        pages[i].pfnDlgProc = PageProc;
        pages[i].lParam = kJobsPage + i;
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_NOAPPLYNOW;
    header.pszCaption = u"Document settings";
    header.nPages = 3;
    header.ppsp = pages;
    g_sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
    if (!g_sheet) return nullptr;
    Pump([&] {
        XWindowAttributes a{};
        unsigned long xid = orv::X11WindowOf(g_sheet);
        return xid && XGetWindowAttributes(x, xid, &a) && a.map_state == IsViewable;
    });
    return g_sheet;
}

// Opens the sheet and gives it the X server's input focus, as a click on its frame would.
void OpenActiveSheet(::Display* x) {
    ASSERT_NE(OpenSheet(x), nullptr);
    ASSERT_TRUE(orv::test::Viewable(x, g_sheet));
    XSetInputFocus(x, orv::X11WindowOf(g_sheet), RevertToParent, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(Pump([] { return GetActiveWindow() == g_sheet; })) << "the sheet never became active";
}

TEST(X11PropertySheetTest, PagesWithAListATreeAndTabsTakeClicksAndKeys) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenActiveSheet(x));
    X11Sheet sheet(x, g_sheet);
    HWND tab = reinterpret_cast<HWND>(SendMessageW(g_sheet, PSM_GETTABCONTROL, 0, 0));
    ASSERT_NE(tab, nullptr);

    // The list: a click selects the second row, the down arrow the third.
    HWND list = GetDlgItem(sheet.Page(), kJobs);
    ASSERT_NE(list, nullptr);
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    sheet.Click(list, &row);
    EXPECT_TRUE(Pump([&] { return SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 1; }));
    sheet.Key(XK_Down);
    EXPECT_TRUE(Pump([&] { return SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 2; }));
    sheet.Screenshot("x11-sheet-list.png");

    // Ctrl+Tab goes to the next page: the tree.
    sheet.Key(XK_Tab, XK_Control_L);
    ASSERT_TRUE(Pump([&] { return SendMessageW(tab, TCM_GETCURSEL, 0, 0) == 1; }));
    // A page shown for the first time is seen whole at once, with no resize to paint it.
    EXPECT_TRUE(Pump([&] { return sheet.PageShown(); })) << "the second page stays blank";
    HWND tree = GetDlgItem(sheet.Page(), kMarks);
    ASSERT_NE(tree, nullptr);
    auto first = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    RECT item{};
    std::memcpy(&item, &first, sizeof first);
    SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item));
    sheet.Click(tree, &item, true);  // a double click opens the item
    EXPECT_TRUE(Pump([&] { return SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(first), TVIS_EXPANDED) != 0; }));
    sheet.Key(XK_Down);
    EXPECT_TRUE(Pump([&] {
        auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
        return selected && SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(selected)) ==
                               reinterpret_cast<LRESULT>(first);
    }));
    sheet.Screenshot("x11-sheet-tree.png");

    // A click on the sheet's third tab, then on a tab of the page's own tab control.
    RECT third{};
    SendMessageW(tab, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
    sheet.Click(tab, &third);
    ASSERT_TRUE(Pump([&] { return SendMessageW(tab, TCM_GETCURSEL, 0, 0) == 2; }));
    EXPECT_TRUE(Pump([&] { return sheet.PageShown(); })) << "the third page stays blank";
    HWND inner = GetDlgItem(sheet.Page(), kLayoutTabs);
    ASSERT_NE(inner, nullptr);
    RECT second{};
    SendMessageW(inner, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    sheet.Click(inner, &second);
    EXPECT_TRUE(Pump([&] { return SendMessageW(inner, TCM_GETCURSEL, 0, 0) == 1; }));
    sheet.Key(XK_Right);
    EXPECT_TRUE(Pump([&] { return SendMessageW(inner, TCM_GETCURSEL, 0, 0) == 2; }));
    sheet.Screenshot("x11-sheet-tabs.png");

    // OK applies every page that was made, and the sheet goes away.
    sheet.Click(GetDlgItem(g_sheet, IDOK));
    EXPECT_TRUE(Pump([&] { return !IsWindow(g_sheet); }));
    EXPECT_EQ(g_applied, (std::vector<std::string>{"200", "201", "202"}));
    g_sheet = nullptr;
    XCloseDisplay(x);
}

// The keyboard keeps its place: a page left with Ctrl+Tab and shown again has its focus
// back where it was, a page shown first has it on its first control, a tree with the focus
// and no item selected shows the focus on the screen, and Up and Down step a number field
// with spin arrows.
TEST(X11PropertySheetTest, TheFocusFollowsThePagesAndTheArrowsStepANumberField) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenActiveSheet(x));
    X11Sheet sheet(x, g_sheet);
    HWND tab = reinterpret_cast<HWND>(SendMessageW(g_sheet, PSM_GETTABCONTROL, 0, 0));
    HWND list = GetDlgItem(sheet.Page(), kJobs);
    ASSERT_NE(list, nullptr);
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    sheet.Click(list, &row);
    ASSERT_TRUE(Pump([&] { return GetFocus() == list; })) << "the list took no focus from its click";

    // Shown for the first time by Ctrl+Tab, the tree page has the focus on its tree, which
    // marks its first item: nothing is selected there yet.
    sheet.Key(XK_Tab, XK_Control_L);
    ASSERT_TRUE(Pump([&] { return SendMessageW(tab, TCM_GETCURSEL, 0, 0) == 1; }));
    HWND tree = GetDlgItem(sheet.Page(), kMarks);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(Pump([&] { return GetFocus() == tree; })) << "the page shown has no control with the focus";
    auto first = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    EXPECT_EQ(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), 0);
    RECT label{};
    std::memcpy(&label, &first, sizeof first);
    SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label));
    EXPECT_TRUE(Pump([&] { return GetFocus() == tree && orv::test::ShowsFocusMark(x, tree, label); }))
        << "the tree has the focus but the screen does not show it";
    sheet.Screenshot("x11-sheet-tree-focused.png");

    // Back on the list's page, the list has the focus again: Down moves its selection.
    sheet.Key(XK_Tab, XK_Control_L);
    ASSERT_TRUE(Pump([&] { return SendMessageW(tab, TCM_GETCURSEL, 0, 0) == 2; }));
    sheet.Key(XK_Prior, XK_Control_L);
    ASSERT_TRUE(Pump([&] { return SendMessageW(tab, TCM_GETCURSEL, 0, 0) == 1; }));
    EXPECT_TRUE(Pump([&] { return GetFocus() == tree; })) << "the tree's page shown again, its tree has no focus";
    sheet.Key(XK_Prior, XK_Control_L);
    ASSERT_TRUE(Pump([&] { return SendMessageW(tab, TCM_GETCURSEL, 0, 0) == 0; }));
    EXPECT_TRUE(Pump([&] { return GetFocus() == list; })) << "the list's page shown again, its list has no focus";
    sheet.Key(XK_Down);
    EXPECT_TRUE(Pump([&] { return SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 2; }))
        << "Down went nowhere";

    // The copies field with spin arrows: Up and Down step it.
    sheet.Key(XK_Prior, XK_Control_L);  // from the first page round to the last
    ASSERT_TRUE(Pump([&] { return SendMessageW(tab, TCM_GETCURSEL, 0, 0) == 2; }));
    HWND copies = GetDlgItem(sheet.Page(), 1105);
    ASSERT_NE(copies, nullptr);
    sheet.Click(copies);
    ASSERT_TRUE(Pump([&] { return GetFocus() == copies; }));
    auto copiesText = [&] {
        char16_t text[16] = {};
        GetWindowTextW(copies, text, 16);
        return std::u16string(text);
    };
    sheet.Key(XK_Up);
    EXPECT_TRUE(Pump([&] { return copiesText() == u"2"; })) << "Up did not step the field";
    sheet.Key(XK_Up);
    EXPECT_TRUE(Pump([&] { return copiesText() == u"3"; })) << "a second Up did not step the field";
    sheet.Key(XK_Down);
    EXPECT_TRUE(Pump([&] { return copiesText() == u"2"; })) << "Down did not step the field back";
    EXPECT_EQ(SendDlgItemMessageW(sheet.Page(), 1106, UDM_GETPOS32, 0, 0), 2);
    sheet.Screenshot("x11-sheet-copies-stepped.png");

    DestroyWindow(g_sheet);
    g_sheet = nullptr;
    XCloseDisplay(x);
}


// Tooltips are popups owned by the sheet, never among its children: a walk of the sheet's
// or a page's children meets only controls of its own, and Tab goes round every stop of the
// page made after the tooltips (the tree), coming back to where it started.
TEST(X11PropertySheetTest, ATooltipIsOwnedAndNoChildOfTheSheetItWasMadeFor) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenActiveSheet(x));
    X11Sheet sheet(x, g_sheet);
    HWND tab = reinterpret_cast<HWND>(SendMessageW(g_sheet, PSM_GETTABCONTROL, 0, 0));
    HWND firstPage = sheet.Page();
    // One tip made for the sheet, one for a page (a child window): both are owned by the sheet.
    std::vector<HWND> tips;
    for (HWND parent : {g_sheet, firstPage}) {
        HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, nullptr, nullptr);
        ASSERT_NE(tip, nullptr);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = parent;
        tool.uId = reinterpret_cast<UINT_PTR>(tab);
        tool.lpszText = const_cast<char16_t*>(u"The pages of the sheet");
        SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        tips.push_back(tip);
    }
    // The second page is made now, after the tips.
    sheet.Key(XK_Tab, XK_Control_L);
    ASSERT_TRUE(Pump([&] { return SendMessageW(tab, TCM_GETCURSEL, 0, 0) == 1; }));
    HWND tree = GetDlgItem(sheet.Page(), kMarks);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(Pump([&] { return GetFocus() == tree; })) << "the tree's page shown has no focus on its tree";

    for (HWND tip : tips) {
        EXPECT_EQ(GetWindow(tip, GW_OWNER), g_sheet);
        EXPECT_EQ(GetAncestor(tip, GA_PARENT), GetDesktopWindow());
        EXPECT_FALSE(IsChild(g_sheet, tip));
    }
    for (HWND parent : {g_sheet, firstPage, sheet.Page()}) {
        int count = 0;
        for (HWND c = GetWindow(parent, GW_CHILD); c && count < 100; c = GetWindow(c, GW_HWNDNEXT), ++count) {
            EXPECT_TRUE(GetWindowLongW(c, GWL_STYLE) & WS_CHILD) << "a popup listed among the children";
            EXPECT_EQ(GetAncestor(c, GA_PARENT), parent) << "a window of another parent listed among the children";
        }
        EXPECT_LT(count, 100) << "the walk of the children went round and round";
    }
    struct Seen {
        std::vector<HWND> windows;
    } seen;
    EnumChildWindows(
        g_sheet,
        [](HWND w, LPARAM param) -> BOOL {
            reinterpret_cast<Seen*>(param)->windows.push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_NE(std::find(seen.windows.begin(), seen.windows.end(), tree), seen.windows.end());
    for (HWND tip : tips)
        EXPECT_EQ(std::find(seen.windows.begin(), seen.windows.end(), tip), seen.windows.end())
            << "EnumChildWindows named a tooltip";

    // Tab from the tree goes round the sheet's stops and back to the tree.
    std::vector<HWND> ring;
    for (int i = 0; i < 12; ++i) {
        const HWND before = GetFocus();
        sheet.Key(XK_Tab);
        if (!Pump([&] { return GetFocus() != before && GetFocus(); })) {
            ADD_FAILURE() << "Tab did not move the focus on from stop " << i;
            break;
        }
        ring.push_back(GetFocus());
        EXPECT_TRUE(IsChild(g_sheet, GetFocus())) << "Tab left the sheet";
        if (GetFocus() == tree) break;
    }
    ASSERT_FALSE(ring.empty());
    EXPECT_EQ(ring.back(), tree) << "Tab never came back to the tree of the page made after the tooltips";
    EXPECT_NE(std::find(ring.begin(), ring.end(), GetDlgItem(g_sheet, IDOK)), ring.end()) << "Tab passed OK by";
    sheet.Screenshot("x11-sheet-tab-round-with-tips.png");

    DestroyWindow(g_sheet);
    for (HWND tip : tips) EXPECT_FALSE(IsWindow(tip)) << "a tooltip outlived the sheet that owns it";
    g_sheet = nullptr;
    XCloseDisplay(x);
}

}  // namespace
