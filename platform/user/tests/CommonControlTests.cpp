// The common controls as their parent sees them: for each control a table of what was
// done and which notifications the parent heard, with the parent's answers deciding
// whether a change goes ahead.
#include <win/error.h>
#include <win/codepage.h>
#include <win/commctrl.h>
#include <win/richedit.h>
#include <win/colordlg.h>
#include <win/gdidraw.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// One notification boiled down to values. They are copied while the parent handles it, because the
// structure behind an NMHDR belongs to the sender; the defaulted comparison lets a test compare
// whole sequences at once.
struct Note {
    UINT code;
    int id;
    // For UDN_DELTAPOS it holds the step asked for instead.
    int item;  // the list view's row, or the tree item's lParam; -1 when none
    std::u16string text;
    // Tells a null text from an empty one, since both leave `text` empty. A cancelled label edit
    // reports null.
    bool hasText;
    bool operator==(const Note&) const = default;
};

// Filled by ParentProc in the order of arrival and emptied by Codes, Take, Make and Reset, so a
// test sees what came since the last of these.
std::vector<Note> g_notes;
// A code with no entry is answered 0. That lets a change or the start of an edit go ahead, but it
// refuses the new text at the end of a label edit.
std::map<UINT, LRESULT> g_answers;  // the parent's answer by notification code
// Must be set before the control is made: common controls ask for the format with WM_NOTIFYFORMAT
// on creation. Tests that change it therefore build a new parent.
bool g_ansiParent = false;
std::vector<std::pair<UINT, UINT>> g_scrolls;  // WM_HSCROLL/WM_VSCROLL and their codes
// Called before the notification is recorded and answered, so a test can fill in the sender's
// structure, as the tooltip test does with its text.
std::function<void(NMHDR*)> g_onNotify;

// Brings both widths to UTF-16, so expectations are written one way whatever the parent asked for.
// Null gives an empty string.
std::u16string Text(const void* p, bool wide) {
    if (!p) return {};
    return wide ? std::u16string(static_cast<const char16_t*>(p)) : orv::AnsiToWide(static_cast<const char*>(p));
}

// Picks the structure by the notification code, because the header alone does not say what follows
// it. Codes not listed keep item -1 and no text.
Note Describe(NMHDR* h) {
    Note n{h->code, static_cast<int>(h->idFrom), -1, u"", false};
    switch (h->code) {
        case LVN_ITEMCHANGING:
        case LVN_ITEMCHANGED:
        case LVN_BEGINDRAG:
        case LVN_DELETEITEM:
        case LVN_INSERTITEM:
            n.item = reinterpret_cast<NMLISTVIEW*>(h)->iItem;
            break;
        case LVN_BEGINLABELEDITW:
        case LVN_ENDLABELEDITW:
        case LVN_BEGINLABELEDITA:
        case LVN_ENDLABELEDITA: {
            // The 8-bit and the wide structure have the same layout and differ just in what
            // pszText points to, so one cast serves both and the code decides how the text is
            // read.
            auto* d = reinterpret_cast<NMLVDISPINFOW*>(h);
            n.item = d->item.iItem;
            n.hasText = d->item.pszText != nullptr;
            n.text = Text(d->item.pszText, h->code == LVN_BEGINLABELEDITW || h->code == LVN_ENDLABELEDITW);
            break;
        }
        case TVN_BEGINLABELEDITW:
        case TVN_ENDLABELEDITW:
        case TVN_BEGINLABELEDITA:
        case TVN_ENDLABELEDITA: {
            auto* d = reinterpret_cast<NMTVDISPINFOW*>(h);
            // Tree items are told apart by the number the test stored in lParam, as their handles
            // are not known in advance.
            n.item = static_cast<int>(d->item.lParam);
            n.hasText = d->item.pszText != nullptr;
            n.text = Text(d->item.pszText, h->code == TVN_BEGINLABELEDITW || h->code == TVN_ENDLABELEDITW);
            break;
        }
        case TVN_ITEMEXPANDINGW:
        case TVN_ITEMEXPANDEDW:
        case TVN_SELCHANGINGW:
        case TVN_SELCHANGEDW:
        case TVN_BEGINDRAGW:
        case TVN_DELETEITEMW: {
            auto* t = reinterpret_cast<NMTREEVIEWW*>(h);
            // A deletion describes the item in itemOld; the other codes of this group describe it
            // in itemNew.
            n.item = static_cast<int>(h->code == TVN_DELETEITEMW ? t->itemOld.lParam : t->itemNew.lParam);
            break;
        }
        case UDN_DELTAPOS:
            n.item = reinterpret_cast<NMUPDOWN*>(h)->iDelta;
            break;
        default:
            break;
    }
    return n;
}

// The parent window under test: it records what it hears and answers from g_answers, so a test
// steers a control through the parent's replies alone.
LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NOTIFYFORMAT:
            return g_ansiParent ? NFR_ANSI : NFR_UNICODE;
        case WM_NOTIFY: {
            auto* h = reinterpret_cast<NMHDR*>(lParam);
            // Focus and drawing notifications depend on activation and painting rather than on the
            // step under test, so they are left out of the record.
            if (h->code == NM_SETFOCUS || h->code == NM_KILLFOCUS || h->code == NM_CUSTOMDRAW) return 0;
            if (g_onNotify) g_onNotify(h);
            g_notes.push_back(Describe(h));
            auto it = g_answers.find(h->code);
            return it == g_answers.end() ? 0 : it->second;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            // The low word is the scroll code. The high word, which can carry a position, is
            // dropped; tests ask the control for its position.
            g_scrolls.emplace_back(message, LOWORD(wParam));
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Gives each test a visible parent of 500 x 400 and helpers that drive controls by sending
// messages straight to them, so a step has been handled by the time its helper returns.
class CommonControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the first window is made, so that it is in place when the window system
        // starts up.
        setenv("ORV2_HEADLESS", "1", 1);
        INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&init));
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"CommonControlParent";
        // The result is not checked: a second test in the same process finds the class already
        // registered and goes on using it.
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, u"CommonControlParent", u"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        // Done after the window exists, so that nothing heard during its creation or left by an
        // earlier test is counted.
        Reset();
        g_ansiParent = false;
    }
    void TearDown() override {
        // Takes the child controls with it, so tests need not destroy those they leave behind.
        DestroyWindow(parent_);
        g_onNotify = nullptr;
        // Takes out what is still queued, so that it does not reach the next test.
        Pump();
    }
    static void Reset() {
        g_notes.clear();
        g_answers.clear();
        g_scrolls.clear();
    }
    // For a child window the menu argument carries the control's id, which comes back as idFrom in
    // its notifications.
    HWND Make(const char16_t* cls, DWORD style, int id, int w = 300, int h = 200) {
        HWND control = CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, parent_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        EXPECT_NE(control, nullptr);
        // Drops what the control sent while being created; tests start from an empty record.
        g_notes.clear();
        return control;
    }
    // Reads and empties the record, so two calls in a row report separate steps. Use it where the
    // order of codes is enough and Take where items and texts matter.
    static std::vector<UINT> Codes() {
        std::vector<UINT> out;
        for (const Note& n : g_notes) out.push_back(n.code);
        g_notes.clear();
        return out;
    }
    static std::vector<Note> Take() {
        std::vector<Note> out;
        // Swapping hands over the notes and leaves the global empty in one step.
        out.swap(g_notes);
        return out;
    }
    // Works off what is queued and returns without waiting for more.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // A click at a point of a control's client area, as the mouse gives it.
    static void Click(HWND control, POINT p, bool dbl = false) {
        // A double click is sent as its second press alone; the first click is the caller's to
        // send if the test needs it.
        SendMessageW(control, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    // Sent directly, past TranslateMessage, so no WM_CHAR follows: this suits keys that act on key
    // down, not typed text.
    static void Key(HWND control, UINT vk) {
        SendMessageW(control, WM_KEYDOWN, vk, 0);
        SendMessageW(control, WM_KEYUP, vk, 0);
    }
    // Types into the focused edit field and ends with a key.
    static void Type(const std::u16string& text, UINT end) {
        // The field is found by the focus, so a label editor has to have taken the focus when the
        // edit began.
        HWND field = GetFocus();
        ASSERT_NE(field, nullptr);
        // The editor opens with the old label in it; selecting everything first makes the new text
        // replace it rather than join it.
        SendMessageW(field, EM_SETSEL, 0, -1);
        SendMessageW(field, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        // No key up follows, because the ending key normally destroys the field.
        SendMessageW(field, WM_KEYDOWN, end, 0);
    }

    HWND parent_ = nullptr;
};

// ---- tab control -------------------------------------------------------------------------------

TEST_F(CommonControlTest, TabChangesAskTheParentFirstAndARefusalKeepsTheTab) {
    HWND tab = Make(WC_TABCONTROLW, 0, 5);
    for (const char16_t* name : {u"General", u"Paper", u"Fonts"}) {
        // Position 99 lies past the end, so each tab is appended and the order is General, Paper,
        // Fonts. The first one inserted becomes the selected tab, as checked below.
        TCITEMW item{TCIF_TEXT, 0, 0, const_cast<char16_t*>(name), 0, -1, 0};
        SendMessageW(tab, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item));
    }
    ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 3);
    ASSERT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
    // Asks for the rectangle at the time of the click, so it stays right if an earlier step moved
    // the tabs.
    auto centre = [&](int index) {
        RECT r{};
        EXPECT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        // The parent's answer to TCN_SELCHANGING: nonzero keeps the old tab, and no TCN_SELCHANGE
        // may follow.
        LRESULT refuse;
        std::vector<UINT> heard;
        int selected;
    };
    // The cases share one control and build on each other: the selection goes 2, 2, 1, 1, 0, 0,
    // -1. Reordering them changes what each one proves; the refused Home key, for instance, relies
    // on tab 1 being selected.
    const std::vector<Case> cases = {
        {"click on a tab", [&] { Click(tab, centre(2)); }, 0, {TCN_SELCHANGING, TCN_SELCHANGE}, 2},
        {"refused click", [&] { Click(tab, centre(0)); }, 1, {TCN_SELCHANGING}, 2},
        {"left arrow", [&] { Key(tab, VK_LEFT); }, 0, {TCN_SELCHANGING, TCN_SELCHANGE}, 1},
        {"refused key", [&] { Key(tab, VK_HOME); }, 1, {TCN_SELCHANGING}, 1},
        {"TCM_SETCURSEL tells nobody", [&] { SendMessageW(tab, TCM_SETCURSEL, 0, 0); }, 0, {}, 0},
        {"click on the tab on show", [&] { Click(tab, centre(0)); }, 0, {}, 0},
        {"deleting the tab on show leaves none", [&] { SendMessageW(tab, TCM_DELETEITEM, 0, 0); }, 0, {}, -1},
    };
    for (const Case& c : cases) {
        g_answers[TCN_SELCHANGING] = c.refuse;
        c.act();
        EXPECT_EQ(Codes(), c.heard) << c.what;
        EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), c.selected) << c.what;
    }
    // With "General" deleted, index 0 is "Paper". The size of 4 includes the terminator, so three
    // letters fit: "Pap".
    TCITEMA narrow{};
    char buffer[32] = {};
    narrow.mask = TCIF_TEXT;
    narrow.pszText = buffer;
    narrow.cchTextMax = 4;
    ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMA, 0, reinterpret_cast<LPARAM>(&narrow)));
    EXPECT_STREQ(buffer, "Pap") << "the text is cut to the caller's buffer";
}

// Eight tabs do not fit into 160 pixels. Without a multi-line style they have to stay in one row
// and be reached with the arrows at its end.
TEST_F(CommonControlTest, TabsWiderThanTheControlScrollInOneRow) {
    HWND tab = Make(WC_TABCONTROLW, 0, 5, 160, 80);
    for (int i = 0; i < 8; ++i) {
        std::u16string name = u"Page number " + std::u16string(1, static_cast<char16_t>(u'1' + i));
        TCITEMW item{TCIF_TEXT, 0, 0, name.data(), 0, -1, 0};
        SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    EXPECT_EQ(SendMessageW(tab, TCM_GETROWCOUNT, 0, 0), 1);
    RECT first{}, last{};
    // Taken before scrolling, as the place the second tab must move to and as the bottom edge of
    // the row of tabs.
    SendMessageW(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    // The right arrow at the end of the row moves every tab one to the left.
    Click(tab, POINT{160 - 8, first.top + 4});
    // One step takes the first tab out on the left, so tab 1 now starts where tab 0 did.
    RECT moved{};
    SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&moved));
    EXPECT_EQ(moved.left, first.left);
    // Selecting the last tab brings it into view.
    SendMessageW(tab, TCM_SETCURSEL, 7, 0);
    SendMessageW(tab, TCM_GETITEMRECT, 7, reinterpret_cast<LPARAM>(&last));
    // The last tab must also stay clear of the right-hand 32 pixels, where the arrow clicked
    // above, at x = 152, lies.
    EXPECT_LE(last.right, 160 - 32);
    EXPECT_GE(last.left, 0);
    // The display area lies inside the control, under the row of tabs.
    RECT area{0, 0, 160, 80};
    SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    // Written with - 1 so that an area starting exactly at the tabs' bottom edge passes.
    EXPECT_GT(area.top, first.bottom - 1);
    RECT back = area;
    // TRUE goes the other way, from display area to control size. Applied to the result of the
    // first call it has to give back the 160 x 80 put in.
    SendMessageW(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(back.left, 0);
    EXPECT_EQ(back.top, 0);
    EXPECT_EQ(back.right, 160);
    EXPECT_EQ(back.bottom, 80);
}

// ---- list view ---------------------------------------------------------------------------------

class ListViewTest : public CommonControlTest {
protected:
    // Builds the list most tests use: Letter, Invoice and Report in rows 0 to 2, with 100 to 102
    // as data, and a second column holding "3". The control id is 7, which the expected notes
    // repeat.
    HWND Fill(DWORD style = LVS_REPORT | LVS_EDITLABELS | LVS_SINGLESEL) {
        HWND list = Make(WC_LISTVIEWW, style, 7);
        LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, 0, 120, const_cast<char16_t*>(u"Name"), 0, 0};
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        // The record is used again with just the title changed, so both columns are 120 wide: the
        // second runs from x = 120 to 240, which the hit tests rely on.
        column.pszText = const_cast<char16_t*>(u"Pages");
        SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
        const char16_t* names[] = {u"Letter", u"Invoice", u"Report"};
        for (int i = 0; i < 3; ++i) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = i;
            item.pszText = const_cast<char16_t*>(names[i]);
            item.lParam = 100 + i;
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            LVITEMW sub{};
            // The row goes in wParam and the column in the record, so iItem may stay 0 here.
            sub.iSubItem = 1;
            sub.pszText = const_cast<char16_t*>(u"3");
            SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
        }
        g_notes.clear();
        return list;
    }
    static POINT Label(HWND list, int index) {
        RECT r{};
        // LVM_GETITEMRECT reads the part wanted from `left` before it overwrites the rectangle
        // with the answer.
        r.left = LVIR_LABEL;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        // Four pixels in from the left edge, so the point falls on the text even when the label is
        // short.
        return POINT{r.left + 4, (r.top + r.bottom) / 2};
    }
    static std::u16string TextOf(HWND list, int index) {
        char16_t buffer[64] = {};
        LVITEMW item{};
        item.pszText = buffer;
        item.cchTextMax = 64;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
};

// Clicks the same row twice, first with a parent that refuses and then with one that agrees, so
// the difference comes from the answer alone.
TEST_F(ListViewTest, SelectionAsksTheParentAndARefusalLeavesTheRowUnselected) {
    HWND list = Fill();
    g_answers[LVN_ITEMCHANGING] = TRUE;
    Click(list, Label(list, 1));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_SELECTED), 0);
    // Other notifications may come with a refused click; what must be absent is the report of a
    // change.
    for (const Note& n : Take()) EXPECT_NE(n.code, static_cast<UINT>(LVN_ITEMCHANGED));
    g_answers.clear();
    Click(list, Label(list, 1));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    // Searching from -1 starts before the first row, so row 0 would be found too.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    std::vector<Note> heard = Take();
    ASSERT_GE(heard.size(), 2u);
    // The last two notes are checked and not the whole list: the selection has to be complete
    // before the parent hears of the click.
    EXPECT_EQ(heard[heard.size() - 2].code, static_cast<UINT>(LVN_ITEMCHANGED));
    EXPECT_EQ(heard.back().code, static_cast<UINT>(NM_CLICK));
    // One selection at a time: the down arrow moves it.
    Key(list, VK_DOWN);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
}

TEST_F(ListViewTest, LabelEditsTellTheParentWhatWasTypedAndItsAnswerDecides) {
    struct Case {
        const char* what;
        // Nonzero stops the edit before a field is made, and LVM_EDITLABELW then answers null.
        LRESULT refuseBegin;
        // Here nonzero means yes: it accepts the text reported at the end. The two answers work in
        // opposite senses.
        LRESULT keep;
        const char16_t* typed;
        UINT endKey;
        std::vector<Note> heard;
        const char16_t* after;
    };
    // "kept" and "parent says no" expect the same notes, so just the answer decides the final
    // text. On escape the end is reported with a null text, and the label stays although the
    // parent would have agreed.
    const std::vector<Case> cases = {
        {"kept", 0, TRUE, u"Offer", VK_RETURN,
         {{LVN_BEGINLABELEDITW, 7, 1, u"Invoice", true}, {LVN_ENDLABELEDITW, 7, 1, u"Offer", true}}, u"Offer"},
        {"parent says no", 0, FALSE, u"Offer", VK_RETURN,
         {{LVN_BEGINLABELEDITW, 7, 1, u"Invoice", true}, {LVN_ENDLABELEDITW, 7, 1, u"Offer", true}}, u"Invoice"},
        {"escape", 0, TRUE, u"Offer", VK_ESCAPE,
         {{LVN_BEGINLABELEDITW, 7, 1, u"Invoice", true}, {LVN_ENDLABELEDITW, 7, 1, u"", false}}, u"Invoice"},
        {"edit refused", TRUE, TRUE, nullptr, 0, {{LVN_BEGINLABELEDITW, 7, 1, u"Invoice", true}}, u"Invoice"},
    };
    for (const Case& c : cases) {
        // A new list for each case, so row 1 reads "Invoice" again at the start.
        HWND list = Fill();
        g_answers[LVN_BEGINLABELEDITW] = c.refuseBegin;
        g_answers[LVN_ENDLABELEDITW] = c.keep;
        auto edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_EDITLABELW, 1, 0));
        EXPECT_EQ(edit != nullptr, c.refuseBegin == 0) << c.what;
        // The refused case has no field and a null `typed`, so Type must not be reached with it.
        if (edit) {
            EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0)), edit);
            Type(c.typed, c.endKey);
            // The ending key has to close the field whether or not the text was kept.
            EXPECT_FALSE(IsWindow(edit)) << c.what;
        }
        EXPECT_EQ(Take(), c.heard) << c.what;
        EXPECT_EQ(TextOf(list, 1), c.after) << c.what;
        DestroyWindow(list);
    }
}

// The label editor holds a whole line of the list's text inside its margins, descenders
// and all, centred on the row's label rather than hanging below it.
TEST_F(ListViewTest, TheLabelEditorHoldsAWholeLineCentredOnTheLabel) {
    HWND list = Fill();
    RECT label{LVIR_LABEL, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&label)));
    auto edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_EDITLABELW, 1, 0));
    ASSERT_NE(edit, nullptr);
    // The font the field writes in, the list's.
    auto font = reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(list);
    // The line is measured with the field's own font, which has to be selected into the context
    // before its metrics are read.
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    RECT client{}, field{};
    GetClientRect(edit, &client);
    GetWindowRect(edit, &field);
    MapWindowPoints(nullptr, list, reinterpret_cast<POINT*>(&field), 2);
    // The 4 pixels are the room the margins above and below the line need together.
    EXPECT_GE(client.bottom, metrics.tmHeight + 4) << "the line does not fit between the edit's margins";
    // Comparing top + bottom compares doubled centres and avoids halves. A difference of 1 is half
    // a pixel, which comes up when one height is odd and the other even: 20 to 41 against 20 to 40
    // gives 61 and 60.
    EXPECT_LE(std::abs((field.top + field.bottom) - (label.top + label.bottom)), 1) << "the field is not centred on the label";
    DestroyWindow(list);
}

TEST_F(ListViewTest, AnEightBitParentGetsEightBitLabelNotifications) {
    // The list has to meet a parent that answers NFR_ANSI when it is created, so the fixture's
    // parent is replaced. The new one goes into parent_, where Make and TearDown find it.
    DestroyWindow(parent_);
    g_ansiParent = true;
    parent_ = CreateWindowExW(0, u"CommonControlParent", u"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400,
                              nullptr, nullptr, nullptr, nullptr);
    HWND list = Fill();
    g_answers[LVN_ENDLABELEDITA] = TRUE;
    // The edit is started with the wide message on purpose: the parent's format decides the width
    // of the notifications, not the message that caused them.
    ASSERT_NE(SendMessageW(list, LVM_EDITLABELW, 0, 0), 0);
    Type(u"Brief", VK_RETURN);
    std::vector<Note> expected = {{LVN_BEGINLABELEDITA, 7, 0, u"Letter", true}, {LVN_ENDLABELEDITA, 7, 0, u"Brief", true}};
    EXPECT_EQ(Take(), expected);
    EXPECT_EQ(TextOf(list, 0), u"Brief");
}

TEST_F(ListViewTest, ASecondClickOnTheSelectedLabelEditsIt) {
    HWND list = Fill();
    // Without this the default answer of 0 would refuse the new text at the end.
    g_answers[LVN_ENDLABELEDITW] = TRUE;
    // The first click selects the row and must not open an editor; the second, on the row now
    // selected, does.
    Click(list, Label(list, 2));
    EXPECT_EQ(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0), 0);
    Click(list, Label(list, 2));
    ASSERT_NE(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0), 0);
    // Clicking elsewhere keeps what was typed.
    SetWindowTextW(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0)), u"Summary");
    // Moving the focus away ends the edit like Enter does, not like Escape: the text set above is
    // kept.
    SetFocus(parent_);
    EXPECT_EQ(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0), 0);
    EXPECT_EQ(TextOf(list, 2), u"Summary");
}

TEST_F(ListViewTest, HitTestsNameTheRowAndThePartUnderThePoint) {
    HWND list = Fill();
    // State images 12 pixels wide make room at the left of the row, so x = 4 hits the state image
    // and x = 60 the label.
    HIMAGELIST states = ImageList_Create(12, 12, ILC_COLOR32, 2, 0);
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states));
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    struct Case {
        POINT at;
        int item;
        UINT flags;
        int subItem;
    };
    // x = 180 lies in the second column, which starts at 120. Three row heights under row 1 is
    // past the last row but still in the control, hence "nowhere"; y = 500 is outside its 200
    // pixels, hence "below".
    const Case cases[] = {
        {{4, (row.top + row.bottom) / 2}, 1, LVHT_ONITEMSTATEICON, 0},
        {{60, (row.top + row.bottom) / 2}, 1, LVHT_ONITEMLABEL, 0},
        {{180, (row.top + row.bottom) / 2}, 1, LVHT_ONITEMLABEL, 1},
        {{60, row.bottom + 3 * (row.bottom - row.top)}, -1, LVHT_NOWHERE, 0},
        {{60, 500}, -1, LVHT_BELOW, 0},
    };
    for (const Case& c : cases) {
        LVHITTESTINFO hit{};
        hit.pt = c.at;
        EXPECT_EQ(SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), c.item) << c.at.x << "," << c.at.y;
        EXPECT_EQ(hit.flags, c.flags) << c.at.x << "," << c.at.y;
        EXPECT_EQ(hit.iSubItem, c.subItem) << c.at.x << "," << c.at.y;
    }
    // A click on the state image toggles the check box.
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, (row.top + row.bottom) / 2));
    SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(4, (row.top + row.bottom) / 2));
    // State image 1 is an empty check box and 2 a ticked one, so one click has ticked the row.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    // The list goes first, as it refers to the state images until then.
    DestroyWindow(list);
    ImageList_Destroy(states);
}

TEST_F(ListViewTest, DraggingARowBeyondTheThresholdBeginsADrag) {
    HWND list = Fill(LVS_REPORT);
    POINT at = Label(list, 0);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    // Two pixels across and one down is within the threshold, so the button is held but no drag
    // may start yet.
    SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + 2, at.y + 1));
    for (const Note& n : Take()) EXPECT_NE(n.code, static_cast<UINT>(LVN_BEGINDRAG)) << "a small move is no drag";
    // The distance counts from the button press, not from the last move: 20 pixels down is past
    // the threshold.
    SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y + 20));
    std::vector<Note> heard = Take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().code, static_cast<UINT>(LVN_BEGINDRAG));
    EXPECT_EQ(heard.back().item, 0);
    EXPECT_NE(GetCapture(), list) << "the parent takes the mouse for the drag";
    POINT corner{};
    // The control makes a new image list for the caller, which has to destroy it.
    HIMAGELIST image = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(&corner)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(image), 1);
    ImageList_Destroy(image);
}

// An image list of `count` images of one colour each.
HIMAGELIST SolidImages(int size, COLORREF colour, int count) {
    // Paints one bitmap `count` images wide and lets ImageList_Add cut it up. The caller owns the
    // list returned.
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32, count, 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size * count, size);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(colour);
    RECT all{0, 0, size * count, size};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    // The bitmap has to be out of the device context before the image list can read it.
    SelectObject(dc, old);
    ImageList_Add(list, bitmap, nullptr);
    // The list holds its own copy of the pixels, so the bitmap is no longer needed.
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return list;
}

TEST_F(ListViewTest, IconViewsLayOutDrawAndHitTestTheirCells) {
    struct Case {
        DWORD view;
        int next;       // the item a step right (icon views) or down (list) lands on
        bool sideways;  // the list view fills columns and scrolls across
    };
    const Case cases[] = {{LVS_ICON, 1, false}, {LVS_SMALLICON, 1, false}, {LVS_LIST, 1, true}};
    // The two lists differ in colour as well as size, so a single pixel tells later which of them
    // the view used. They serve all three views and are destroyed after the last.
    HIMAGELIST large = SolidImages(32, RGB(255, 0, 0), 1), small = SolidImages(16, RGB(0, 0, 255), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        // Without scroll bars nothing is taken from the 320 x 100 pixels that the count per line
        // below divides by.
        HWND list = Make(WC_LISTVIEWW, c.view | LVS_NOSCROLL, 7, 320, 100);
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(large));
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
        for (int i = 0; i < 12; ++i) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_IMAGE;
            item.iItem = i;
            item.iImage = 0;
            item.pszText = const_cast<char16_t*>(u"Job");
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        // Fetches one part of an item; the part's code travels in `left` and is replaced by the
        // answer.
        auto part = [&](int index, int code) {
            RECT r{};
            r.left = code;
            SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
            return r;
        };
        RECT icon0 = part(0, LVIR_ICON), icon1 = part(1, LVIR_ICON), label0 = part(0, LVIR_LABEL);
        // The list view fills a column downwards before starting the next one, while the icon
        // views fill a row first. The second item shows which.
        if (c.sideways) {
            EXPECT_EQ(icon1.left, icon0.left);
            EXPECT_GT(icon1.top, icon0.top);
        } else {
            EXPECT_EQ(icon1.top, icon0.top);
            EXPECT_GT(icon1.left, icon0.left);
        }
        if (c.view == LVS_ICON) {
            EXPECT_EQ(icon0.right - icon0.left, 32);
            EXPECT_GE(label0.top, icon0.bottom) << "the label lies under the icon";
        } else {
            EXPECT_LT(icon0.right - icon0.left, 32) << "the small image";
            EXPECT_GE(label0.left, icon0.right) << "the label lies right of the icon";
        }

        // Hit tests: the icon and the label of the item, and the space between cells.
        struct Hit {
            POINT at;
            int item;
            UINT flags;
        };
        RECT label1 = part(1, LVIR_LABEL);
        // The points come from the rectangles the control reports, so drawing layout and hit
        // testing are checked against each other, without fixed positions.
        std::vector<Hit> hits = {
            {{(icon1.left + icon1.right) / 2, (icon1.top + icon1.bottom) / 2}, 1, LVHT_ONITEMICON},
            {{label1.left + 3, (label1.top + label1.bottom) / 2}, 1, LVHT_ONITEMLABEL},
        };
        // Empty space is tried in the large icon view alone: three pixels left of the second icon
        // there belongs to no item.
        if (c.view == LVS_ICON) hits.push_back({{icon1.left - 3, icon1.top + 1}, -1, LVHT_NOWHERE});
        for (const Hit& h : hits) {
            LVHITTESTINFO hit{};
            hit.pt = h.at;
            EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), h.item) << h.at.x << "," << h.at.y;
            EXPECT_EQ(hit.flags, h.flags) << h.at.x << "," << h.at.y;
        }

        // The image of the view is drawn in the icon's place.
        UpdateWindow(parent_);
        // The capture covers the whole parent with its frame, so a point in the list goes through
        // screen coordinates and then loses the frame's corner before it indexes the pixels.
        orv::WindowPixels image = orv::CaptureWindow(parent_);
        POINT at{(icon0.left + icon0.right) / 2, (icon0.top + icon0.bottom) / 2};
        ClientToScreen(list, &at);
        RECT frame;
        GetWindowRect(parent_, &frame);
        uint32_t pixel = image.pixels[static_cast<size_t>(at.y - frame.top) * image.width + (at.x - frame.left)];
        // Captured pixels are 0xRRGGBB, so the large image's red reads 0xFF0000 and the small
        // one's blue 0x0000FF.
        EXPECT_EQ(pixel & 0xFFFFFF, c.view == LVS_ICON ? 0xFF0000u : 0x0000FFu);

        // Arrow keys move across the layout: right in the icon views goes along a row,
        // in the list view it goes to the next column.
        SetFocus(list);
        // Home puts the focus on item 0, so the step after it starts from a known place.
        SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
        SendMessageW(list, WM_KEYDOWN, c.sideways ? VK_DOWN : VK_RIGHT, 0);
        EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), c.next);
        SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
        SendMessageW(list, WM_KEYDOWN, c.sideways ? VK_RIGHT : VK_DOWN, 0);
        // The distance between the first two icons is the pitch of a line. With a pitch of 80, for
        // example, a row of 320 holds 4 items, and stepping down from item 0 lands on item 4.
        const int perLine = c.sideways ? (100 / (icon1.top - icon0.top)) : (320 / (icon1.left - icon0.left));
        EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), perLine);
        DestroyWindow(list);
    }
    ImageList_Destroy(large);
    ImageList_Destroy(small);
}

TEST_F(ListViewTest, TheListViewScrollsItsColumnsSideways) {
    // Forty items cannot stand under each other in 60 pixels, so they run on in columns past the
    // right edge and a horizontal scroll bar is needed.
    HWND list = Make(WC_LISTVIEWW, LVS_LIST, 7, 120, 60);
    for (int i = 0; i < 40; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<char16_t*>(u"Page");
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_HORZ, &info));
    EXPECT_GT(info.nMax, 0);
    RECT before{};
    before.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 39, reinterpret_cast<LPARAM>(&before));
    // SB_LINEDOWN has the same value as SB_LINERIGHT, so in WM_HSCROLL it moves the view one step
    // to the right.
    SendMessageW(list, WM_HSCROLL, SB_LINEDOWN, 0);
    RECT after{};
    after.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 39, reinterpret_cast<LPARAM>(&after));
    // An item's bounds are as wide as its column here, so the move can be checked without knowing
    // the width.
    EXPECT_EQ(before.left - after.left, before.right - before.left) << "one column to the left";
    // Scrolls all the way back; the first item then has to start exactly at 0, without a leftover
    // offset.
    SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE);
    RECT first{};
    first.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    EXPECT_EQ(first.left, 0);
    DestroyWindow(list);
}

TEST_F(ListViewTest, DeletingTellsTheParentOfEachRowWithItsData) {
    HWND list = Fill();
    LVITEMW focus{};
    // The same bit in state and stateMask sets the focus and leaves the selection alone.
    focus.state = focus.stateMask = LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&focus));
    g_notes.clear();
    SendMessageW(list, LVM_DELETEITEM, 0, 0);
    EXPECT_EQ(Codes(), std::vector<UINT>{LVN_DELETEITEM});
    // The focus was on row 2. With row 0 gone, the same row has index 1.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1) << "the focus moved with its row";
    // Two rows are left, so index 5 is refused, and the exact list of codes below shows that no
    // notification was sent for it.
    EXPECT_FALSE(SendMessageW(list, LVM_DELETEITEM, 5, 0));
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    // The question about deleting everything comes first. It is answered 0 here, so the two
    // remaining rows are then reported one by one.
    EXPECT_EQ(Codes(), (std::vector<UINT>{LVN_DELETEALLITEMS, LVN_DELETEITEM, LVN_DELETEITEM}));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

// ---- tree view ---------------------------------------------------------------------------------

class TreeViewTest : public CommonControlTest {
protected:
    // TVI_LAST keeps siblings in the order of the calls. `data` becomes the item's lParam, the
    // number by which Describe names it.
    HTREEITEM Add(HWND tree, HTREEITEM parent, const char16_t* text, LPARAM data) {
        TVINSERTSTRUCTW insert{};
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        insert.item.pszText = const_cast<char16_t*>(text);
        insert.item.lParam = data;
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    }
    // Builds Chapter (1) with Section (2) and under it Paragraph (3), then Appendix (4) beside
    // Chapter, with both branches closed. The handles kept in the members belong to the latest
    // tree built.
    HWND Fill() {
        HWND tree = Make(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS, 9);
        chapter_ = Add(tree, TVI_ROOT, u"Chapter", 1);
        section_ = Add(tree, chapter_, u"Section", 2);
        Add(tree, section_, u"Paragraph", 3);
        appendix_ = Add(tree, TVI_ROOT, u"Appendix", 4);
        g_notes.clear();
        return tree;
    }
    // With `text` true the rectangle covers the label alone, otherwise the whole row. The item has
    // to be on show, since the message fails for one hidden in a closed branch.
    static RECT ItemRect(HWND tree, HTREEITEM item, bool text) {
        RECT r{};
        std::memcpy(&r, &item, sizeof item);  // the message takes the item in the rectangle
        EXPECT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, text, reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    static std::u16string TextOf(HWND tree, HTREEITEM handle) {
        char16_t buffer[64] = {};
        TVITEMW item{};
        item.mask = TVIF_TEXT;
        item.hItem = handle;
        item.pszText = buffer;
        item.cchTextMax = 64;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    HTREEITEM chapter_ = nullptr, section_ = nullptr, appendix_ = nullptr;
};

TEST_F(TreeViewTest, ExpandingAsksTheParentWhenTheUserDoesItOrTheItemOpensTheFirstTime) {
    HWND tree = Fill();
    auto expanded = [&](HTREEITEM item) { return (SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) & TVIS_EXPANDED) != 0; };
    struct Case {
        const char* what;
        std::function<void()> act;
        LRESULT refuse;
        std::vector<Note> heard;
        bool open;
    };
    // The whole row's rectangle is asked for, so it gives just the height; x is 19 / 2 = 9, on the
    // button left of the label.
    auto button = [&] {
        RECT r = ItemRect(tree, chapter_, false);
        return POINT{19 / 2, (r.top + r.bottom) / 2};
    };
    // The cases run on one tree and each starts from the state the last one left: closed, open,
    // closed, open, closed, closed. The refused attempt does not count as the first opening, since
    // the next case is still reported in full.
    const std::vector<Case> cases = {
        {"refused by the parent", [&] { SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(chapter_)); }, TRUE,
         {{TVN_ITEMEXPANDINGW, 9, 1, u"", false}}, false},
        {"first opening by message", [&] { SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(chapter_)); }, 0,
         {{TVN_ITEMEXPANDINGW, 9, 1, u"", false}, {TVN_ITEMEXPANDEDW, 9, 1, u"", false}}, true},
        {"closing by message tells nobody", [&] { SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(chapter_)); }, 0,
         {}, false},
        {"opening again by message tells nobody", [&] { SendMessageW(tree, TVM_EXPAND, TVE_TOGGLE, reinterpret_cast<LPARAM>(chapter_)); }, 0,
         {}, true},
        {"the user's click on the button", [&] { Click(tree, button()); }, 0,
         {{TVN_ITEMEXPANDINGW, 9, 1, u"", false}, {TVN_ITEMEXPANDEDW, 9, 1, u"", false}}, false},
        {"the user's click refused", [&] { Click(tree, button()); }, TRUE, {{TVN_ITEMEXPANDINGW, 9, 1, u"", false}}, false},
    };
    for (const Case& c : cases) {
        // Set anew for every case, so a refusal does not carry over into the next one.
        g_answers[TVN_ITEMEXPANDINGW] = c.refuse;
        c.act();
        EXPECT_EQ(Take(), c.heard) << c.what;
        EXPECT_EQ(expanded(chapter_), c.open) << c.what;
    }
}

TEST_F(TreeViewTest, SelectionChangesCanBeRefusedAndFollowCollapsing) {
    HWND tree = Fill();
    // Section lies in a closed branch. A refused selection must leave the caret empty.
    g_answers[TVN_SELCHANGINGW] = TRUE;
    EXPECT_FALSE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(section_)));
    EXPECT_EQ(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), 0);
    g_answers.clear();
    g_notes.clear();
    EXPECT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(section_)));
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), section_);
    std::vector<Note> heard = Take();
    std::vector<UINT> codes;
    for (const Note& n : heard) codes.push_back(n.code);
    // The branch is opened between the question and the report of the change, so the item is on
    // show by the time the parent hears that it is selected.
    EXPECT_EQ(codes, (std::vector<UINT>{TVN_SELCHANGINGW, TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW, TVN_SELCHANGEDW}))
        << "selecting a hidden item opens its parent";
    // Closing the branch would hide the selected Section, so the selection moves up to the item
    // that was closed.
    SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(chapter_));
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), chapter_);
    // Deleting the selected item selects a neighbour and tells the parent of every item gone.
    g_notes.clear();
    SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(chapter_));
    std::vector<int> gone;
    // The deletion also moves the selection, which sends codes of its own; just the deletions are
    // collected.
    for (const Note& n : Take())
        if (n.code == TVN_DELETEITEMW) gone.push_back(n.item);
    // Children are reported before their parents: Paragraph, Section, then Chapter. A parent
    // window freeing its data can thus still rely on the item above.
    EXPECT_EQ(gone, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), appendix_);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 1);
    // section_ went with its parent, so its handle is out of date. The tree has to recognise that
    // instead of following it.
    TVITEMW stale{};
    stale.mask = TVIF_PARAM;
    stale.hItem = section_;
    EXPECT_FALSE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&stale))) << "a deleted item is refused";
}

TEST_F(TreeViewTest, LabelEditsGoToTheParentInItsOwnWidth) {
    struct Case {
        const char* what;
        bool ansi;
        LRESULT keep;
        UINT endKey;
        std::vector<Note> heard;
        const char16_t* after;
    };
    const std::vector<Case> cases = {
        {"kept", false, TRUE, VK_RETURN,
         {{TVN_BEGINLABELEDITW, 9, 4, u"Appendix", true}, {TVN_ENDLABELEDITW, 9, 4, u"Annex", true}}, u"Annex"},
        {"escape cancels", false, TRUE, VK_ESCAPE,
         {{TVN_BEGINLABELEDITW, 9, 4, u"Appendix", true}, {TVN_ENDLABELEDITW, 9, 4, u"", false}}, u"Appendix"},
        {"8-bit parent", true, TRUE, VK_RETURN,
         {{TVN_BEGINLABELEDITA, 9, 4, u"Appendix", true}, {TVN_ENDLABELEDITA, 9, 4, u"Annex", true}}, u"Annex"},
        {"8-bit parent says no", true, FALSE, VK_RETURN,
         {{TVN_BEGINLABELEDITA, 9, 4, u"Appendix", true}, {TVN_ENDLABELEDITA, 9, 4, u"Annex", true}}, u"Appendix"},
    };
    for (const Case& c : cases) {
        // The tree asks for the width when it is created, so each case builds a new parent after
        // setting the format. Destroying the old parent also removes the last case's tree.
        DestroyWindow(parent_);
        g_ansiParent = c.ansi;
        parent_ = CreateWindowExW(0, u"CommonControlParent", u"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400,
                                  nullptr, nullptr, nullptr, nullptr);
        // Also renews appendix_, which pointed into the tree just destroyed.
        HWND tree = Fill();
        // The answer is stored under the code of the width expected. Were the other width sent, it
        // would miss this entry and the recorded codes would differ too.
        g_answers[c.ansi ? TVN_ENDLABELEDITA : TVN_ENDLABELEDITW] = c.keep;
        ASSERT_NE(SendMessageW(tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(appendix_)), 0) << c.what;
        Type(u"Annex", c.endKey);
        EXPECT_EQ(Take(), c.heard) << c.what;
        EXPECT_EQ(TextOf(tree, appendix_), c.after) << c.what;
    }
}

TEST_F(TreeViewTest, DragsBeginPastTheThresholdWithADragImage) {
    HWND tree = Fill();
    RECT r = ItemRect(tree, appendix_, true);
    POINT at{r.left + 3, (r.top + r.bottom) / 2};
    SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    // Thirty pixels sideways is well past the threshold, so one move is enough to start the drag.
    SendMessageW(tree, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + 30, at.y));
    std::vector<Note> heard = Take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().code, static_cast<UINT>(TVN_BEGINDRAGW));
    EXPECT_EQ(heard.back().item, 4);
    // The image list made for the drag belongs to the caller and is destroyed at the end of the
    // drag.
    HIMAGELIST image = reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(appendix_)));
    ASSERT_NE(image, nullptr);
    // The drag calls have an order: begin, enter a window, move, leave that window, end. The image
    // list has to last until the end.
    EXPECT_TRUE(ImageList_BeginDrag(image, 0, 0, 0));
    EXPECT_TRUE(ImageList_DragEnter(parent_, 20, 20));
    EXPECT_TRUE(ImageList_DragMove(40, 30));
    // The drop highlight is separate from the selection and is set while the drag image is
    // showing.
    EXPECT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(chapter_)));
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(chapter_), TVIS_DROPHILITED), TVIS_DROPHILITED);
    ImageList_DragLeave(parent_);
    ImageList_EndDrag();
    ImageList_Destroy(image);
    TVHITTESTINFO hit{};
    hit.pt = at;
    // Neither the drag nor the highlight may move the rows, so the point where the button went
    // down still names Appendix.
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))), appendix_);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMLABEL));
}

// ---- trackbar, up-down, status bar, rebar ------------------------------------------------------

TEST_F(CommonControlTest, TrackbarMovesTellTheParentWithScrollCodes) {
    HWND bar = Make(TRACKBAR_CLASSW, TBS_AUTOTICKS, 11, 200, 30);
    SendMessageW(bar, TBM_SETRANGEMIN, FALSE, 1);
    SendMessageW(bar, TBM_SETRANGEMAX, FALSE, 100);
    SendMessageW(bar, TBM_SETPOS, TRUE, 75);
    // A position set by the program is silent; the scroll messages are for moves by the user.
    EXPECT_TRUE(g_scrolls.empty()) << "TBM_SETPOS tells nobody";
    struct Case {
        UINT key;
        int pos;
        UINT code;
    };
    // Each key starts from the position the last one left: 75 + 1 = 76, one page of 20 back to 56,
    // then the ends 100 and 1 of the range.
    const Case cases[] = {{VK_RIGHT, 76, TB_LINEDOWN}, {VK_PRIOR, 56, TB_PAGEUP}, {VK_END, 100, TB_BOTTOM}, {VK_HOME, 1, TB_TOP}};
    for (const Case& c : cases) {
        g_scrolls.clear();
        Key(bar, c.key);
        EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), c.pos);
        // Key down sends the code of the move and key up sends TB_ENDTRACK, so each press gives
        // exactly two messages. A horizontal bar uses WM_HSCROLL.
        EXPECT_EQ(g_scrolls, (std::vector<std::pair<UINT, UINT>>{{WM_HSCROLL, c.code}, {WM_HSCROLL, TB_ENDTRACK}}));
    }
    SendMessageW(bar, TBM_SETPOS, TRUE, 500);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 100) << "the position stays in the range";
}

TEST_F(CommonControlTest, UpDownStepsItsBuddyUnlessTheParentRefuses) {
    // The edit field has to be made first: UDS_AUTOBUDDY picks the window before the up-down
    // control in the z-order as its buddy.
    HWND edit = Make(u"Edit", ES_NUMBER, 20, 60, 20);
    HWND spin = Make(UPDOWN_CLASSW, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS, 21, 16, 20);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), edit);
    SendMessageW(spin, UDM_SETRANGE32, 1, 9);
    SendMessageW(spin, UDM_SETPOS32, 0, 8);
    char16_t text[16] = {};
    GetWindowTextW(edit, text, 16);
    // UDS_SETBUDDYINT writes a position set by message into the buddy at once.
    EXPECT_EQ(std::u16string(text), u"8");
    Key(spin, VK_UP);
    // The first press goes from 8 to 9 and the second stays at 9, as the control has no wrap
    // style.
    Key(spin, VK_UP);
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 9) << "no wrap past the top";
    // A nonzero answer to UDN_DELTAPOS stops the step before the position changes.
    g_answers[UDN_DELTAPOS] = TRUE;
    Key(spin, VK_DOWN);
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 9);
    SetWindowTextW(edit, u"4");
    // Starts as TRUE so that the FALSE expected below must have been written by the control.
    BOOL error = TRUE;
    // The position is read back from the buddy's text, so a number typed there counts without the
    // control being told.
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 4);
    EXPECT_FALSE(error);
    SetWindowTextW(edit, u"40");
    SendMessageW(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error));
    // 40 parses as a number but lies outside 1 to 9, so the error flag is set.
    EXPECT_TRUE(error) << "a number outside the range is an error";
}

TEST_F(CommonControlTest, StatusBarPartsKeepTheirTextsAndSitAtTheBottom) {
    HWND status = Make(STATUSCLASSNAMEW, SBARS_SIZEGRIP, 3027);
    // These are right edges, not widths: the parts run from 0 to 100, from 100 to 200 and from 200
    // to the end.
    int edges[] = {100, 200, -1};
    ASSERT_TRUE(SendMessageW(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges)));
    SendMessageW(status, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(u"A4"));
    // The drawing style is combined with the part's number in one parameter. The text goes in as
    // 8-bit here and is read back as such, beside a wide one in part 1.
    SendMessageW(status, SB_SETTEXTA, 2 | SBT_NOBORDERS, reinterpret_cast<LPARAM>("100 %"));
    EXPECT_EQ(LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, 1, 0)), 2);
    char buffer[16] = {};
    LRESULT info = SendMessageW(status, SB_GETTEXTA, 2, reinterpret_cast<LPARAM>(buffer));
    EXPECT_STREQ(buffer, "100 %");
    // The answer carries the text's length in the low word and the drawing style in the high word.
    EXPECT_EQ(HIWORD(info), SBT_NOBORDERS);
    RECT part{}, client{}, bar{};
    SendMessageW(status, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&part));
    GetClientRect(parent_, &client);
    GetWindowRect(status, &bar);
    MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_EQ(part.right, client.right) << "-1 reaches the end";
    // Make asked for a place at (10, 10) and 300 x 200; the bar ignores both and takes the full
    // width at the parent's bottom edge.
    EXPECT_EQ(bar.bottom, client.bottom);
    EXPECT_EQ(bar.right - bar.left, client.right);
    // No parts at all is refused, and the three set before stay as they were.
    EXPECT_FALSE(SendMessageW(status, SB_SETPARTS, 0, reinterpret_cast<LPARAM>(edges)));
    EXPECT_EQ(SendMessageW(status, SB_GETPARTS, 0, 0), 3);
}

TEST_F(CommonControlTest, RebarBandsSplitTheWidthAndCarryTheirChildren) {
    // The CCS styles keep the bar from aligning or sizing itself to the parent, so its width stays
    // at the 500 the band sums rely on.
    HWND rebar = Make(REBARCLASSNAMEW, RBS_FIXEDORDER | RBS_DBLCLKTOGGLE | CCS_NODIVIDER | CCS_NOPARENTALIGN | CCS_NORESIZE, 30, 500, 200);
    HWND left = Make(u"Static", 0, 31, 10, 10), right = Make(u"Static", 0, 32, 10, 10);
    REBARBANDINFOW band{};
    band.cbSize = sizeof band;
    // The mask says which fields count. The child, its minimum size and the band's width are
    // given; everything else takes the control's defaults.
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE;
    band.hwndChild = left;
    band.cxMinChild = 1;
    band.cyMinChild = 190;
    band.cx = 150;
    ASSERT_TRUE(SendMessageW(rebar, RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band)));
    // The record is used again, so the second band has the same minimum size as the first.
    band.hwndChild = right;
    band.cx = 100;
    ASSERT_TRUE(SendMessageW(rebar, RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band)));
    // Both children were made under the test's parent; inserting a band moves its child into the
    // rebar.
    EXPECT_EQ(GetParent(left), rebar);
    EXPECT_EQ(SendMessageW(rebar, RB_GETBANDCOUNT, 0, 0), 2);
    RECT first{}, second{};
    SendMessageW(rebar, RB_GETRECT, 0, reinterpret_cast<LPARAM>(&first));
    SendMessageW(rebar, RB_GETRECT, 1, reinterpret_cast<LPARAM>(&second));
    // The first band gets the 150 it asked for. The second asked for 100 but gets 500 - 150 = 350,
    // since the bands of a row fill its width.
    EXPECT_EQ(first.right - first.left, 150);
    EXPECT_EQ(second.left, first.right);
    EXPECT_EQ(second.right, 500) << "the last band takes the rest";
    // With the mask cut down to the width, the other fields of the record are ignored. The read
    // below confirms that the band still has its child.
    band.fMask = RBBIM_SIZE;
    band.cx = 300;
    SendMessageW(rebar, RB_SETBANDINFOW, 0, reinterpret_cast<LPARAM>(&band));
    REBARBANDINFOW read{};
    read.cbSize = sizeof read;
    read.fMask = RBBIM_SIZE | RBBIM_CHILD;
    ASSERT_TRUE(SendMessageW(rebar, RB_GETBANDINFOW, 0, reinterpret_cast<LPARAM>(&read)));
    EXPECT_EQ(read.cx, 300u);
    EXPECT_EQ(read.hwndChild, left);
    RECT child{};
    // The first band has grown from 150 to 300, so the second one's child has to have moved along
    // to stay inside its band.
    GetWindowRect(right, &child);
    MapWindowPoints(nullptr, rebar, reinterpret_cast<POINT*>(&child), 2);
    SendMessageW(rebar, RB_GETRECT, 1, reinterpret_cast<LPARAM>(&second));
    EXPECT_GE(child.left, second.left);
    EXPECT_LE(child.right, second.right);
    // cbSize tells the control how much it may write, so a size of 8 has to be refused before
    // anything is filled in.
    read.cbSize = 8;
    EXPECT_FALSE(SendMessageW(rebar, RB_GETBANDINFOW, 0, reinterpret_cast<LPARAM>(&read))) << "a record too short is refused";
}

// ---- tooltip, image lists, rich edit, colour dialog --------------------------------------------

TEST_F(CommonControlTest, TooltipAsksTheToolsWindowForItsTextAndShowsIt) {
    HWND button = Make(u"Button", 0, 40, 80, 24);
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, parent_, nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // With TTF_IDISHWND, uId is the handle of the tool's window, so the area is that window's and
    // no rectangle is needed.
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = parent_;
    tool.uId = reinterpret_cast<UINT_PTR>(button);
    // The text is not stored but asked for when the tip is shown. The question goes to tool.hwnd,
    // the test's parent, and so reaches g_onNotify through ParentProc.
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    std::vector<UINT> asked;
    g_onNotify = [&](NMHDR* h) {
        if (h->code != TTN_NEEDTEXTW) return;
        asked.push_back(h->code);
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(h);
        EXPECT_EQ(info->hdr.idFrom, reinterpret_cast<UINT_PTR>(button));
        std::u16string text = u"Saves the document";
        std::copy(text.begin(), text.end(), info->szText);
    };
    // The tip learns of the mouse from messages relayed to it, so a made-up move over the button
    // stands in for the real one.
    MSG move{button, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5), 0, {}};
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
    // Shows the tip at once instead of waiting for the hover delay to run out.
    SendMessageW(tip, TTM_POPUP, 0, 0);
    // Once is enough: showing the tip must not ask for the same text again.
    EXPECT_EQ(asked, std::vector<UINT>{TTN_NEEDTEXTW});
    EXPECT_TRUE(IsWindowVisible(tip));
    char16_t shown[64] = {};
    GetWindowTextW(tip, shown, 64);
    EXPECT_EQ(std::u16string(shown), u"Saves the document");
    MSG press{button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5), 0, {}};
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&press));
    EXPECT_FALSE(IsWindowVisible(tip)) << "a click hides the tip";
    // The tool is found by its window and uId, so the record it was added with can be used again
    // to remove it.
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
    DestroyWindow(tip);
}

// A strip of two 4 x 4 images: red with a magenta (transparent) corner, then blue.
HBITMAP RedAndBlueStrip() {
    // The caller deletes the bitmap. Null means it could not be made, which the tests check for.
    BITMAPINFO info{};
    // The negative height makes the rows run from the top down, so pixels[0] is the top left
    // corner and pixel (x, y) is at y * 8 + x.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP strip = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!strip) return nullptr;
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) pixels[y * 8 + x] = x < 4 ? 0xFF0000 : 0x0000FF;
    pixels[0] = 0xFF00FF;
    return strip;
}

// Draws both images side by side onto green, so a pixel let through, a red one and a blue one can
// all be told apart in memory.
TEST_F(CommonControlTest, ImageListsDrawWithTheirMaskAndRefuseWhatDoesNotFit) {
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 2);
    ASSERT_NE(list, nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP strip = RedAndBlueStrip();
    ASSERT_NE(strip, nullptr);
    // The strip is 8 wide and the list's images are 4, so one call adds two. The answer is the
    // index of the first, 0.
    EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* out = static_cast<uint32_t*>(bits);
    std::fill(out, out + 32, 0x00FF00);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    EXPECT_TRUE(ImageList_Draw(list, 0, dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_TRUE(ImageList_Draw(list, 1, dc, 4, 0, ILD_NORMAL));
    // The valid indexes are 0 and 1; one past the end draws nothing and says so.
    EXPECT_FALSE(ImageList_Draw(list, 2, dc, 0, 0, ILD_NORMAL));
    // GDI may hold drawing back, so it has to be flushed before the bitmap's memory is read
    // directly.
    GdiFlush();
    EXPECT_EQ(out[0] & 0xFFFFFF, 0x00FF00u) << "the masked pixel lets the background through";
    EXPECT_EQ(out[1] & 0xFFFFFF, 0xFF0000u);
    // The second image was drawn from x = 4, so out[5] is its second pixel.
    EXPECT_EQ(out[5] & 0xFFFFFF, 0x0000FFu);
    // The target has to be taken out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
    DeleteObject(strip);
    EXPECT_TRUE(ImageList_Remove(list, 0));
    EXPECT_EQ(ImageList_GetImageCount(list), 1);
    EXPECT_TRUE(ImageList_Destroy(list));
    // The handle is no longer known to the library, so a second call is refused.
    EXPECT_FALSE(ImageList_Destroy(list)) << "a list is destroyed once";
    EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 1, 1), nullptr);
}

TEST_F(CommonControlTest, ImageListIconsCarryTheImageAndItsMask) {
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 2);
    ASSERT_NE(list, nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP strip = RedAndBlueStrip();
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
    // The list has copied the images, so the strip can go before the icons are made.
    DeleteObject(strip);
    HICON red = ImageList_GetIcon(list, 0, ILD_TRANSPARENT);
    HICON blue = ImageList_GetIcon(list, 1, ILD_NORMAL);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    // One past the last image and a negative index both give no icon.
    EXPECT_EQ(ImageList_GetIcon(list, 2, ILD_NORMAL), nullptr);
    EXPECT_EQ(ImageList_GetIcon(list, -1, ILD_NORMAL), nullptr);
    // The icons outlive their list.
    EXPECT_TRUE(ImageList_Destroy(list));

    // Drawn on green, 8 x 8: at their own size, and the red one stretched to 8 x 8 below.
    info.bmiHeader.biHeight = -8;
    HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* out = static_cast<uint32_t*>(bits);
    std::fill(out, out + 64, 0x00FF00);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    EXPECT_TRUE(DrawIcon(dc, 0, 0, red));
    // A width and height of 0 without DI_DEFAULTSIZE mean the icon's own size, here 4 x 4.
    EXPECT_TRUE(DrawIconEx(dc, 4, 0, blue, 0, 0, 0, nullptr, DI_NORMAL));
    // Stretched to 8 wide and 4 high, so just the columns double: the masked pixel (0, 0) covers
    // (0, 4) and (1, 4), and red starts at (2, 4).
    EXPECT_TRUE(DrawIconEx(dc, 0, 4, red, 8, 4, 0, nullptr, DI_NORMAL));
    GdiFlush();
    EXPECT_EQ(out[0] & 0xFFFFFF, 0x00FF00u) << "the masked pixel lets the background through";
    EXPECT_EQ(out[1] & 0xFFFFFF, 0xFF0000u);
    // Row 3, column 3 is the last pixel of the red icon; column 7 of the same row, checked below,
    // is the last of the blue one.
    EXPECT_EQ(out[3 * 8 + 3] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(out[4] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(out[3 * 8 + 7] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(out[4 * 8 + 0] & 0xFFFFFF, 0x00FF00u) << "the stretched mask covers two pixels";
    EXPECT_EQ(out[4 * 8 + 1] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(out[4 * 8 + 2] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(out[7 * 8 + 7] & 0xFFFFFF, 0xFF0000u);
    // The image alone paints the masked pixel black; the mask alone leaves the rest as it was.
    std::fill(out, out + 64, 0x00FF00);
    EXPECT_TRUE(DrawIconEx(dc, 0, 0, red, 0, 0, 0, nullptr, DI_IMAGE));
    EXPECT_TRUE(DrawIconEx(dc, 4, 0, red, 0, 0, 0, nullptr, DI_MASK));
    GdiFlush();
    // Normally the mask clears the place and the image is then added to it. Drawing the halves
    // apart shows each: the image gives black where masked and red elsewhere.
    EXPECT_EQ(out[0] & 0xFFFFFF, 0u);
    EXPECT_EQ(out[1] & 0xFFFFFF, 0xFF0000u);
    // In the mask's half the transparent pixel keeps its green, while the opaque one next to it is
    // cleared to black, ready for the image.
    EXPECT_EQ(out[4] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(out[5] & 0xFFFFFF, 0u);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
    EXPECT_TRUE(DestroyIcon(red));
    EXPECT_TRUE(DestroyIcon(blue));

    // An icon needs a mask.
    ICONINFO none{TRUE, 0, 0, nullptr, nullptr};
    EXPECT_EQ(CreateIconIndirect(&none), nullptr);
    EXPECT_EQ(CreateIconIndirect(nullptr), nullptr);
}

// The source of a stream: the text, how far it has been read and how it is to fail. The callback
// gets its address as the cookie.
struct Chunks {
    std::string data;
    size_t at = 0;
    // Small pieces make words and RTF control words fall across two calls, so the reader has to
    // carry its state over.
    size_t step = 5;
    DWORD failAfter = 0;  // nonzero: the callback fails on that call
    DWORD calls = 0;
};

// Hands out the next piece. A nonzero answer ends the stream with that error; an answer of 0 with
// no bytes means the text has ended.
DWORD CALLBACK ReadChunks(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
    auto* c = reinterpret_cast<Chunks*>(cookie);
    // Calls are counted just when a failure is planned. With failAfter 2, the first call delivers
    // its piece and the second one fails.
    if (c->failAfter && ++c->calls == c->failAfter) return 7;
    // The least of the step, what is left and the room in the buffer. At the end it is 0, which
    // ends the stream.
    size_t n = std::min({c->step, c->data.size() - c->at, static_cast<size_t>(size)});
    std::copy_n(c->data.data() + c->at, n, buffer);
    c->at += n;
    *done = static_cast<LONG>(n);
    return 0;
}

TEST_F(CommonControlTest, RichEditTakesStreamedTextAndTheTextOfRtf) {
    // A read-only field still has to take text streamed in by the program; the style stops the
    // user's typing.
    HWND edit = Make(RICHEDIT_CLASSW, ES_READONLY, 50);
    struct Case {
        const char* what;
        WPARAM format;
        std::string stream;
        DWORD failAfter;
        std::u16string text;
        DWORD error;
    };
    // With pieces of 5, the failing plain text delivers "abcde" before call 2 fails. The failing
    // RTF delivers "{\rtf" and "1 abc" before call 3, so "abc" remains and the error is the
    // callback's 7, although the group was left open.
    const std::vector<Case> cases = {
        {"plain text", SF_TEXT, "Line one\nLine two", 0, u"Line one\r\nLine two", 0},
        {"rtf", SF_RTF,
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}\\f0 Caf\\'e9 \\b bold\\b0\\par "
         "{\\*\\generator x;}\\u8364?uro\\tab end}",
         0, u"Caf\u00e9 bold\r\n\u20acuro\tend", 0},
        {"a failing callback keeps what came before", SF_TEXT, "abcdefghij", 2, u"abcde", 7},
        {"a failing callback's own error wins over the damage it leaves", SF_RTF, "{\\rtf1 abcdefgh}", 3, u"abc",
         7},
        {"rtf cut inside a group keeps its text and says so", SF_RTF, "{\\rtf1 text {\\b more", 0, u"text more",
         ERROR_INVALID_DATA},
        {"rtf damaged midway keeps the text before the damage", SF_RTF, "{\\rtf1 one\\par two\\'zz three}", 0,
         u"one\r\ntwo", ERROR_INVALID_DATA},
    };
    // One field serves all the cases: streaming without the selection flag replaces the whole
    // text, so nothing of the case before may remain.
    for (const Case& c : cases) {
        Chunks chunks{c.stream, 0, 5, c.failAfter, 0};
        EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&chunks), 0, ReadChunks};
        SendMessageW(edit, EM_STREAMIN, c.format, reinterpret_cast<LPARAM>(&stream));
        EXPECT_EQ(stream.dwError, c.error) << c.what;
        char16_t text[128] = {};
        GetWindowTextW(edit, text, 128);
        EXPECT_EQ(std::u16string(text), c.text) << c.what;
    }
    // The last case left "one\r\ntwo" in the field, long enough for a selection from 2 to 4 to
    // come back unchanged.
    CHARRANGE range{2, 4};
    SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARRANGE read{};
    SendMessageW(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.cpMin, 2);
    EXPECT_EQ(read.cpMax, 4);
}

TEST_F(CommonControlTest, ColourDialogAnswersTheTypedColourAndKeepsCustomColours) {
    COLORREF custom[16];
    std::fill(custom, custom + 16, RGB(255, 255, 255));
    CHOOSECOLORW choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = parent_;
    choose.rgbResult = RGB(1, 2, 3);
    choose.Flags = CC_RGBINIT;
    choose.lpCustColors = custom;
    // The dialog is answered from inside its own loop: a value typed, added, then OK.
    static HWND s_dialog = nullptr;
    // ChooseColorW does not return until the dialog closes, so a timer is set beforehand and fires
    // from the dialog's own loop. The lambda captures nothing, as a timer callback has to be a
    // plain function; hence the static above.
    SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        // Stopped first, because a timer repeats and would otherwise run the steps again.
        KillTimer(nullptr, id);
        // No hook hands over the dialog here; it is found as the active window of this thread.
        HWND dialog = GetActiveWindow();
        s_dialog = dialog;
        char16_t red[8] = {};
        GetDlgItemTextW(dialog, COLOR_RED_EDIT, red, 8);
        EXPECT_EQ(std::u16string(red), u"1") << "the starting colour is shown";
        SetDlgItemInt(dialog, COLOR_RED_EDIT, 200, FALSE);
        SetDlgItemInt(dialog, COLOR_BLUE_EDIT, 300, FALSE);
        // Added before OK, so the mixed colour is put into the first custom box and then also
        // returned as the result.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(COLOR_ADD, BN_CLICKED), 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    ASSERT_TRUE(ChooseColorW(&choose));
    EXPECT_NE(s_dialog, nullptr);
    EXPECT_EQ(choose.rgbResult, RGB(200, 2, 255)) << "a value past 255 is taken as 255";
    EXPECT_EQ(custom[0], RGB(200, 2, 255));
    EXPECT_EQ(custom[1], RGB(255, 255, 255));
    // The size is checked before a dialog is opened, so this call returns at once although no
    // timer is left to answer it.
    choose.lStructSize = 4;
    EXPECT_FALSE(ChooseColorW(&choose));
}

}  // namespace
