// Property sheets: a dialog with a row of tabs over the page area and the OK, Cancel,
// Apply and Help buttons. A page's window is made from its template the first time it is
// shown. Pages hear of activation, checks, Apply, Cancel and Help through WM_NOTIFY with
// a PSHNOTIFY and answer through DWLP_MSGRESULT:
//   PSN_SETACTIVE   0 shows the page, -1 refuses it (the sheet stays where it was)
//   PSN_KILLACTIVE  nonzero keeps the page on show (its values are wrong)
//   PSN_APPLY       PSNRET_INVALID shows that page and stops, PSNRET_INVALID_NOCHANGEPAGE stops
//   PSN_QUERYCANCEL nonzero refuses Cancel
// PSN_APPLY and PSN_RESET go to every page whose window was made.
#include <win/error.h>
#include <win/codepage.h>
#include "CommonControls.h"
#include "PlatformStrings.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

struct PropSheetPageObject {
    std::vector<BYTE> record;  // the caller's record as given (dwSize bytes), strings copied
    bool wide = false;
    std::u16string title;
    HWND window = nullptr;
    bool hasTitle = false;
    bool inSheet = false;
    HWND lastFocus = nullptr;  // the page's control that had the focus when the page was left

    PROPSHEETPAGEW* Page() { return reinterpret_cast<PROPSHEETPAGEW*>(record.data()); }
};

namespace orv::controls {
namespace {

constexpr int kSheetMargin = 7;  // dialog units around the tabs and between the buttons
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kTabRow = 14;

template <class Page>
HPROPSHEETPAGE CopyPage(const Page* source, bool wide) {
    if (!source || source->dwSize < offsetof(Page, pfnCallback) || source->dwSize > 0x10000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((source->dwFlags & PSP_DLGINDIRECT) && !source->pResource) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto page = std::make_unique<PropSheetPageObject>();
    page->wide = wide;
    page->record.assign(reinterpret_cast<const BYTE*>(source), reinterpret_cast<const BYTE*>(source) + source->dwSize);
    if (page->record.size() < sizeof(PROPSHEETPAGEW)) page->record.resize(sizeof(PROPSHEETPAGEW), 0);
    if ((source->dwFlags & PSP_USETITLE) && source->pszTitle) {
        page->hasTitle = true;
        page->title = IS_INTRESOURCE(source->pszTitle) ? std::u16string() : TextIn(source->pszTitle, wide);
        if (IS_INTRESOURCE(source->pszTitle)) {
            char16_t buffer[256] = {};
            LoadStringW(source->hInstance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(source->pszTitle)), buffer, 256);
            page->title = buffer;
        }
    }
    PROPSHEETPAGEW* record = page->Page();
    if (record->dwFlags & PSP_USECALLBACK && record->pfnCallback)
        reinterpret_cast<LPFNPSPCALLBACKW>(record->pfnCallback)(nullptr, PSPCB_ADDREF, record);
    return page.release();
}

void ReleasePage(HPROPSHEETPAGE page) {
    if (!page) return;
    PROPSHEETPAGEW* record = page->Page();
    if (record->dwFlags & PSP_USECALLBACK && record->pfnCallback)
        reinterpret_cast<LPFNPSPCALLBACKW>(record->pfnCallback)(nullptr, PSPCB_RELEASE, record);
    delete page;
}

// The id of the page's template (PSM_SETCURSELID).
UINT TemplateId(const PROPSHEETPAGEW* page) {
    if (page->dwFlags & PSP_DLGINDIRECT) return page->pResource ? page->pResource->id : 0;
    return IS_INTRESOURCE(page->pszTemplate) ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(page->pszTemplate)) : 0;
}

// The page's template: the record it names in memory, or the one of its module's table.
const OrvDialogResource* TemplateOf(const PROPSHEETPAGEW* page) {
    if (page->dwFlags & PSP_DLGINDIRECT) return page->pResource;
    if (!IS_INTRESOURCE(page->pszTemplate)) return nullptr;
    return FindDialogResource(page->hInstance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(page->pszTemplate)));
}

struct Sheet {
    HWND window = nullptr;
    HWND tab = nullptr;
    std::vector<HPROPSHEETPAGE> pages;
    int current = -1;
    DWORD flags = 0;
    bool wide = false;
    PFNPROPSHEETCALLBACK callback = nullptr;
    UINT start = 0;
    std::u16string startTitle;
    bool modal = false;
    bool applied = false;
    bool cancelToClose = false;
    INT_PTR restart = 0;
    std::set<HWND> changed;
    RECT area{};  // the page area in the sheet's client coordinates
    std::string caption;
    HINSTANCE module = nullptr;
    OrvDialogResource frame{};
    ~Sheet() {
        for (HPROPSHEETPAGE page : pages) ReleasePage(page);
    }
};

Sheet* SheetOf(HWND window) { return reinterpret_cast<Sheet*>(GetWindowLongPtrW(window, DWLP_USER)); }

INT_PTR Answer(HWND window, LRESULT value) {
    SetWindowLongPtrW(window, DWLP_MSGRESULT, value);
    return TRUE;
}

LRESULT NotifyPage(Sheet& sheet, HPROPSHEETPAGE page, UINT code, LPARAM lParam = 0) {
    if (!page || !page->window) return 0;
    PSHNOTIFY notify{};
    notify.hdr.hwndFrom = sheet.window;
    notify.hdr.idFrom = 0;
    notify.hdr.code = code;
    notify.lParam = lParam;
    return SendMessageW(page->window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

int IndexOf(const Sheet& sheet, HPROPSHEETPAGE page) {
    auto it = std::find(sheet.pages.begin(), sheet.pages.end(), page);
    return it == sheet.pages.end() ? -1 : static_cast<int>(it - sheet.pages.begin());
}

int IndexOfWindow(const Sheet& sheet, HWND window) {
    for (size_t i = 0; i < sheet.pages.size(); ++i)
        if (window && sheet.pages[i]->window == window) return static_cast<int>(i);
    return -1;
}

std::u16string TitleOf(HPROPSHEETPAGE page) {
    if (page->hasTitle) return page->title;
    PROPSHEETPAGEW* record = page->Page();
    const OrvDialogResource* t = TemplateOf(record);
    return t && t->caption ? Utf8ToWide(t->caption) : std::u16string();
}

// Where a page lies in the sheet's client area: inside the tab control as it is now, which
// a program may have grown with its window since the sheet was made.
RECT PageArea(const Sheet& sheet) {
    RECT tab{};
    if (!sheet.tab || !GetWindowRect(sheet.tab, &tab)) return sheet.area;
    MapWindowPoints(nullptr, sheet.window, reinterpret_cast<POINT*>(&tab), 2);
    RECT area{0, 0, tab.right - tab.left, tab.bottom - tab.top};
    SendMessageW(sheet.tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    OffsetRect(&area, tab.left, tab.top);
    return IsRectEmpty(&area) ? sheet.area : area;
}

// Makes the page's window the first time it is shown.
bool CreatePage(Sheet& sheet, HPROPSHEETPAGE page) {
    if (page->window) return true;
    PROPSHEETPAGEW* record = page->Page();
    if (record->dwFlags & PSP_USECALLBACK && record->pfnCallback &&
        !reinterpret_cast<LPFNPSPCALLBACKW>(record->pfnCallback)(nullptr, PSPCB_CREATE, record))
        return false;
    const OrvDialogResource* t = TemplateOf(record);
    if (!t) return false;
    OrvDialogResource child = *t;
    child.style = (t->style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | DS_MODALFRAME |
                                WS_BORDER | DS_CENTER)) |
                  WS_CHILD | DS_CONTROL;
    child.x = child.y = 0;
    HWND window = MakeDialogFrom(&child, record->hInstance, sheet.window, record->pfnDlgProc,
                                 reinterpret_cast<LPARAM>(record), false);
    if (!window) return false;
    page->window = window;
    const RECT area = PageArea(sheet);
    SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top, SWP_NOACTIVATE);
    return true;
}

void UpdateButtons(Sheet& sheet) {
    HWND apply = GetDlgItem(sheet.window, ID_APPLY_NOW);
    if (apply) EnableWindow(apply, !sheet.changed.empty());
    HWND help = GetDlgItem(sheet.window, IDHELP);
    if (help && sheet.current >= 0)
        EnableWindow(help, (sheet.pages[static_cast<size_t>(sheet.current)]->Page()->dwFlags & PSP_HASHELP) != 0);
}

// Gives the focus to control `target` of the sheet through the dialog that holds it (a
// page, or a dialog within one), which selects an edit's text and moves the default button.
void FocusInSheet(const Sheet& sheet, HWND target) {
    HWND owner = GetParent(target);
    WCHAR name[16] = {};
    while (owner && owner != sheet.window && GetClassNameW(owner, name, 16) > 0 && std::u16string(name) != u"#32770")
        owner = GetParent(owner);
    if (owner) SendMessageW(owner, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
    else SetFocus(target);
}

// The focus for a page that comes into sight: its control that had it when the page was
// left, while that can take it, else its first stop, else the tabs.
void FocusPage(const Sheet& sheet, HPROPSHEETPAGE page) {
    HWND target = page->lastFocus;
    if (!target || !IsWindow(target) || !IsChild(page->window, target) || !IsWindowVisible(target) ||
        !IsWindowEnabled(target))
        target = GetNextDlgTabItem(page->window, nullptr, FALSE);
    if (!target || !IsWindowVisible(target) || !IsWindowEnabled(target)) target = sheet.tab;
    FocusInSheet(sheet, target);
}

// Shows page `index`: made when needed and asked with PSN_SETACTIVE; false when it could
// not be made or refused.
bool ShowPage(Sheet& sheet, int index) {
    if (index < 0 || index >= static_cast<int>(sheet.pages.size())) return false;
    HPROPSHEETPAGE page = sheet.pages[static_cast<size_t>(index)];
    // A control of the page that goes out of sight gives the focus to the page that comes
    // (unless that page took it on activation): to the control that had it there last,
    // else to its first stop.
    HPROPSHEETPAGE leaving =
        sheet.current >= 0 && sheet.current != index ? sheet.pages[static_cast<size_t>(sheet.current)] : nullptr;
    auto inLeaving = [&](HWND w) { return leaving && leaving->window && w && IsChild(leaving->window, w); };
    const HWND focus = GetFocus();
    if (!CreatePage(sheet, page)) return false;
    if (NotifyPage(sheet, page, PSN_SETACTIVE) == -1) return false;
    sheet.current = index;
    if (inLeaving(focus)) leaving->lastFocus = focus;
    if (leaving && leaving->window) ShowWindow(leaving->window, SW_HIDE);
    SendMessageW(sheet.tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    ShowWindow(page->window, SW_SHOW);
    if (inLeaving(focus) && (!GetFocus() || inLeaving(GetFocus()))) FocusPage(sheet, page);
    // The page's face is painted first, then every control on it.
    RedrawWindow(page->window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    UpdateButtons(sheet);
    return true;
}

// Leaves the page on show for `index`; false when the page on show or the new one refuses.
bool ChangePage(Sheet& sheet, int index) {
    if (index < 0 || index >= static_cast<int>(sheet.pages.size())) return false;
    if (index == sheet.current) return true;
    if (sheet.current >= 0 && NotifyPage(sheet, sheet.pages[static_cast<size_t>(sheet.current)], PSN_KILLACTIVE))
        return false;
    int old = sheet.current;
    if (ShowPage(sheet, index)) return true;
    // Refused: back to where it was.
    SendMessageW(sheet.tab, TCM_SETCURSEL, static_cast<WPARAM>(old), 0);
    if (old >= 0) NotifyPage(sheet, sheet.pages[static_cast<size_t>(old)], PSN_SETACTIVE);
    return false;
}

void Close(Sheet& sheet, INT_PTR result) {
    HWND window = sheet.window;
    EndDialog(window, result);
    if (sheet.modal) return;
    if (orv::InModalLoop(window)) orv::EndModalLoop(window, result);
    else DestroyWindow(window);
}

// Apply: the page on show is checked, then every made page applies. False when a page
// refused.
bool Apply(Sheet& sheet, bool ok) {
    if (sheet.current >= 0 && NotifyPage(sheet, sheet.pages[static_cast<size_t>(sheet.current)], PSN_KILLACTIVE))
        return false;
    for (size_t i = 0; i < sheet.pages.size(); ++i) {
        HPROPSHEETPAGE page = sheet.pages[i];
        if (!page->window) continue;
        LRESULT answer = NotifyPage(sheet, page, PSN_APPLY, ok ? TRUE : FALSE);
        if (answer == PSNRET_INVALID) {
            ChangePage(sheet, static_cast<int>(i));
            return false;
        }
        if (answer == PSNRET_INVALID_NOCHANGEPAGE) return false;
    }
    sheet.applied = true;
    sheet.changed.clear();
    UpdateButtons(sheet);
    return true;
}

void Cancel(Sheet& sheet) {
    if (sheet.current >= 0 && NotifyPage(sheet, sheet.pages[static_cast<size_t>(sheet.current)], PSN_QUERYCANCEL))
        return;
    for (HPROPSHEETPAGE page : sheet.pages) NotifyPage(sheet, page, PSN_RESET);
    Close(sheet, sheet.modal ? (sheet.applied ? 1 : 0) : IDCANCEL);
}

bool AddPage(Sheet& sheet, HPROPSHEETPAGE page, bool owned) {
    if (!page || page->inSheet) return false;
    page->inSheet = true;
    sheet.pages.push_back(page);
    (void)owned;
    if (sheet.tab) {
        std::u16string title = TitleOf(page);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = title.data();
        SendMessageW(sheet.tab, TCM_INSERTITEMW, sheet.pages.size() - 1, reinterpret_cast<LPARAM>(&item));
    }
    return true;
}

void RemovePage(Sheet& sheet, int index) {
    if (index < 0 || index >= static_cast<int>(sheet.pages.size())) return;
    HPROPSHEETPAGE page = sheet.pages[static_cast<size_t>(index)];
    if (index == sheet.current) {
        int next = index + 1 < static_cast<int>(sheet.pages.size()) ? index + 1 : index - 1;
        sheet.current = -1;
        if (next >= 0) ShowPage(sheet, next);
    }
    sheet.pages.erase(sheet.pages.begin() + index);
    if (sheet.current > index) --sheet.current;
    SendMessageW(sheet.tab, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
    if (sheet.current >= 0) SendMessageW(sheet.tab, TCM_SETCURSEL, static_cast<WPARAM>(sheet.current), 0);
    if (page->window) {
        sheet.changed.erase(page->window);
        DestroyWindow(page->window);
    }
    ReleasePage(page);
    UpdateButtons(sheet);
}

// The largest page's template in pixels of the sheet's font.
SIZE LargestPage(const Sheet& sheet) {
    SIZE largest{0, 0};
    for (HPROPSHEETPAGE page : sheet.pages) {
        const OrvDialogResource* t = TemplateOf(page->Page());
        if (!t) continue;
        RECT r{0, 0, t->cx, t->cy};
        MapDialogRect(sheet.window, &r);
        largest.cx = std::max<LONG>(largest.cx, r.right);
        largest.cy = std::max<LONG>(largest.cy, r.bottom);
    }
    return largest;
}

void Layout(Sheet& sheet) {
    HWND window = sheet.window;
    RECT unit{kSheetMargin, kSheetMargin, kButtonWidth, kButtonHeight};
    MapDialogRect(window, &unit);
    int margin = unit.left, buttonWidth = unit.right, buttonHeight = unit.bottom;
    sheet.tab = CreateWindowExW(0, u"SysTabControl32", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, 0, 0, 0,
                                0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDD_PROPSHEET_TAB)), sheet.module,
                                nullptr);
    SendMessageW(sheet.tab, WM_SETFONT, SendMessageW(window, WM_GETFONT, 0, 0), FALSE);
    std::vector<HPROPSHEETPAGE> pages;
    pages.swap(sheet.pages);
    for (HPROPSHEETPAGE page : pages) {
        page->inSheet = false;
        AddPage(sheet, page, true);
    }
    // The tab control in the client area above the buttons, and the page area inside it.
    RECT client, tab, area;
    int buttonsTop = 0;
    auto place = [&] {
        GetClientRect(window, &client);
        buttonsTop = client.bottom - margin - buttonHeight;
        tab = {margin, margin, client.right - margin, buttonsTop - margin};
        area = {0, 0, tab.right - tab.left, tab.bottom - tab.top};
        SendMessageW(sheet.tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    };
    place();
    // The window grows where the tabs' row and borders take more than the templates allowed
    // for, so that the largest page is seen whole.
    const SIZE largest = LargestPage(sheet);
    const int wider = std::max<int>(0, largest.cx - (area.right - area.left));
    const int taller = std::max<int>(0, largest.cy - (area.bottom - area.top));
    if (wider || taller) {
        RECT frame{};
        GetWindowRect(window, &frame);
        SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + wider, frame.bottom - frame.top + taller,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        place();
    }
    MoveWindow(sheet.tab, tab.left, tab.top, tab.right - tab.left, tab.bottom - tab.top, FALSE);
    struct ButtonSpec {
        int id;
        const char16_t* text;
        bool shown;
    };
    using user::PlatformString;
    const ButtonSpec buttons[] = {
        {IDOK, user::Text(PlatformString::Ok), true},
        {IDCANCEL, user::Text(PlatformString::Cancel), true},
        {ID_APPLY_NOW, user::Text(PlatformString::Apply), !(sheet.flags & PSH_NOAPPLYNOW)},
        {IDHELP, user::Text(PlatformString::Help), (sheet.flags & PSH_HASHELP) != 0},
    };
    int shown = 0;
    for (const ButtonSpec& b : buttons) shown += b.shown;
    int x = client.right - margin - shown * buttonWidth - (shown - 1) * (margin / 2);
    for (const ButtonSpec& b : buttons) {
        DWORD style = WS_CHILD | WS_TABSTOP | (b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (b.shown ? WS_VISIBLE : 0);
        HWND button = CreateWindowExW(0, u"Button", b.text, style, b.shown ? x : 0, buttonsTop, buttonWidth, buttonHeight,
                                      window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), sheet.module, nullptr);
        SendMessageW(button, WM_SETFONT, SendMessageW(window, WM_GETFONT, 0, 0), FALSE);
        if (b.shown) x += buttonWidth + margin / 2;
    }
    OffsetRect(&area, tab.left, tab.top);
    sheet.area = area;
}

// Tab and Shift+Tab go through one ring: the current page's controls in their order, then
// the sheet's own (the tabs and the buttons), and back to the page. False when the focused
// control takes Tab itself, or nothing else takes the focus.
bool TabAcrossSheet(Sheet& sheet, bool back) {
    HWND focus = GetFocus();
    if (!focus || (focus != sheet.window && !IsChild(sheet.window, focus))) return false;
    if (SendMessageW(focus, WM_GETDLGCODE, VK_TAB, 0) & (DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))
        return false;
    // One ring over the sheet: the shown page's controls where the page lies, the controls
    // of any window within it that holds its own (a sheet within the page, a rebar), and
    // the sheet's tabs and buttons.
    HWND target = GetNextDlgTabItem(sheet.window, focus, back);
    if (!target || target == focus) return false;
    // The dialog the control belongs to (a rebar's controls belong to the page that holds
    // it) selects an edit's text and moves the default button.
    FocusInSheet(sheet, target);
    return true;
}

// Whether a label or button marks `letter` (upper case) as its mnemonic.
bool CarriesMnemonic(HWND w, char16_t letter, bool labels) {
    const LRESULT code = SendMessageW(w, WM_GETDLGCODE, 0, 0);
    const bool button = code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON | DLGC_RADIOBUTTON);
    const bool label = (code & DLGC_STATIC) && !(GetWindowLongW(w, GWL_STYLE) & SS_NOPREFIX);
    if (!button && !(labels && label)) return false;
    if (!IsWindowVisible(w) || !IsWindowEnabled(w)) return false;
    const int length = GetWindowTextLengthW(w);
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(w, text.data(), length + 1))));
    return Mnemonic(text) == letter;
}

// Alt+letter: the control of the page that carries the letter goes first, at any depth (a
// page may hold dialogs of its own), handled by the dialog that holds it; else the sheet's
// own buttons (OK, Cancel, Apply, Help and any a program added). False when none carries it.
bool SheetMnemonic(Sheet& sheet, HWND page, const MSG& msg) {
    char16_t letter = static_cast<char16_t>(msg.wParam);
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 0x20);
    if (letter <= u' ') return false;
    struct Search {
        char16_t letter;
        HWND found;
    } search{letter, nullptr};
    if (page)
        EnumChildWindows(
            page,
            [](HWND w, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                if (CarriesMnemonic(w, s->letter, true)) s->found = w;
                return !s->found;
            },
            reinterpret_cast<LPARAM>(&search));
    if (search.found) {
        HWND holder = GetParent(search.found);
        MSG toHolder = msg;
        toHolder.hwnd = holder;
        IsDialogMessageW(holder, &toHolder);
        return true;
    }
    for (HWND w = GetWindow(sheet.window, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == page || !CarriesMnemonic(w, letter, false)) continue;
        if (!(SendMessageW(w, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) SetFocus(w);
        SendMessageW(w, BM_CLICK, 0, 0);
        return true;
    }
    return false;
}

// The sheet's keys: Ctrl+Tab and Ctrl+Page Down go to the next page, with Shift or Page Up
// to the one before; Alt+letter goes to the page's control with that mnemonic, else the
// sheet's button with it; other keys inside a page go to the page, except Escape and an
// Enter that finds no push button of the page focused, which press the sheet's buttons.
bool SheetKeys(Sheet& sheet, MSG* msg) {
    if (!msg || !msg->hwnd || (msg->hwnd != sheet.window && !IsChild(sheet.window, msg->hwnd))) return false;
    if (msg->message == WM_KEYDOWN && (GetKeyState(VK_CONTROL) & 0x8000)) {
        bool back = false, change = false;
        if (msg->wParam == VK_TAB) change = true, back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        else if (msg->wParam == VK_NEXT) change = true;
        else if (msg->wParam == VK_PRIOR) change = back = true;
        // A sheet within the page (a tab control that holds its pages as controls of its
        // own) steps its own tabs while its tabs have the focus.
        HWND focus = GetFocus();
        WCHAR name[32] = {};
        if (change && focus && focus != sheet.tab && IsChild(sheet.window, focus) &&
            (GetWindowLongW(focus, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && GetClassNameW(focus, name, 32) > 0 &&
            std::u16string(name) == u"SysTabControl32") {
            const int count = static_cast<int>(SendMessageW(focus, TCM_GETITEMCOUNT, 0, 0));
            const int at = static_cast<int>(SendMessageW(focus, TCM_GETCURSEL, 0, 0));
            const int next = ((at < 0 ? 0 : at) + (back ? count - 1 : 1)) % std::max(count, 1);
            if (count > 1) SendMessageW(focus, TCM_SETCURFOCUS, static_cast<WPARAM>(next), 0);
            return true;
        }
        if (change && !sheet.pages.empty()) {
            int count = static_cast<int>(sheet.pages.size());
            int next = ((sheet.current < 0 ? 0 : sheet.current) + (back ? count - 1 : 1)) % count;
            ChangePage(sheet, next);
            return true;
        }
    }
    HWND page = sheet.current >= 0 ? sheet.pages[static_cast<size_t>(sheet.current)]->window : nullptr;
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000) &&
        TabAcrossSheet(sheet, GetKeyState(VK_SHIFT) < 0))
        return true;
    if (msg->message == WM_SYSCHAR && SheetMnemonic(sheet, page, *msg)) return true;
    bool inPage = page && (msg->hwnd == page || IsChild(page, msg->hwnd));
    bool sheetKey = msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE);
    // Enter on a push button of the page presses that button, through the dialog that
    // holds it; elsewhere Enter is the sheet's default button.
    if (inPage && sheetKey && msg->wParam == VK_RETURN) {
        HWND focus = GetFocus();
        if (focus && IsChild(page, focus) && IsWindowEnabled(focus) &&
            (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            return IsDialogMessageW(GetParent(focus), msg) != FALSE;
        }
    }
    if (inPage && !sheetKey && IsDialogMessageW(page, msg)) return true;
    return IsDialogMessageW(sheet.window, msg) != FALSE;
}

INT_PTR CALLBACK SheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Sheet* sheet = SheetOf(window);
    if (message == WM_INITDIALOG) {
        sheet = reinterpret_cast<Sheet*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        sheet->window = window;
        Layout(*sheet);
        int start = static_cast<int>(sheet->start);
        if (sheet->flags & PSH_USEPSTARTPAGE)
            for (size_t i = 0; i < sheet->pages.size(); ++i)
                if (TitleOf(sheet->pages[i]) == sheet->startTitle) start = static_cast<int>(i);
        if (start < 0 || start >= static_cast<int>(sheet->pages.size())) start = 0;
        // A page that cannot be made or refuses leaves the next one to be shown.
        for (size_t k = 0; k < sheet->pages.size(); ++k)
            if (ShowPage(*sheet, (start + static_cast<int>(k)) % static_cast<int>(sheet->pages.size()))) break;
        if (sheet->callback) sheet->callback(window, PSCB_INITIALIZED, 0);
        if (sheet->current >= 0) {
            HWND first = GetNextDlgTabItem(sheet->pages[static_cast<size_t>(sheet->current)]->window, nullptr, FALSE);
            if (first) SetFocus(first);
            return FALSE;
        }
        return TRUE;
    }
    if (!sheet) return FALSE;
    switch (message) {
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (!header || header->hwndFrom != sheet->tab) return FALSE;
            if (header->code == TCN_SELCHANGING) {
                bool refuse = sheet->current >= 0 &&
                              NotifyPage(*sheet, sheet->pages[static_cast<size_t>(sheet->current)], PSN_KILLACTIVE) != 0;
                return Answer(window, refuse);
            }
            if (header->code == TCN_SELCHANGE) {
                int index = static_cast<int>(SendMessageW(sheet->tab, TCM_GETCURSEL, 0, 0));
                int old = sheet->current;
                if (!ShowPage(*sheet, index)) {
                    SendMessageW(sheet->tab, TCM_SETCURSEL, static_cast<WPARAM>(old), 0);
                    if (old >= 0) NotifyPage(*sheet, sheet->pages[static_cast<size_t>(old)], PSN_SETACTIVE);
                }
                return Answer(window, 0);
            }
            return FALSE;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            switch (LOWORD(wParam)) {
                case IDOK:
                    if (Apply(*sheet, true)) Close(*sheet, sheet->modal ? (sheet->restart ? sheet->restart : 1) : IDOK);
                    return TRUE;
                case IDCANCEL:
                    Cancel(*sheet);
                    return TRUE;
                case ID_APPLY_NOW:
                    Apply(*sheet, false);
                    return TRUE;
                case IDHELP:
                    if (sheet->current >= 0) NotifyPage(*sheet, sheet->pages[static_cast<size_t>(sheet->current)], PSN_HELP);
                    return TRUE;
                default:
                    return FALSE;
            }
        case PSM_SETCURSEL: {
            int index = lParam ? IndexOf(*sheet, reinterpret_cast<HPROPSHEETPAGE>(lParam)) : static_cast<int>(wParam);
            return Answer(window, ChangePage(*sheet, index));
        }
        case PSM_SETCURSELID:
            for (size_t i = 0; i < sheet->pages.size(); ++i)
                if (TemplateId(sheet->pages[i]->Page()) == static_cast<UINT>(lParam))
                    return Answer(window, ChangePage(*sheet, static_cast<int>(i)));
            return Answer(window, FALSE);
        case PSM_ADDPAGE:
            return Answer(window, AddPage(*sheet, reinterpret_cast<HPROPSHEETPAGE>(lParam), true));
        case PSM_REMOVEPAGE: {
            int index = lParam ? IndexOf(*sheet, reinterpret_cast<HPROPSHEETPAGE>(lParam)) : static_cast<int>(wParam);
            RemovePage(*sheet, index);
            return Answer(window, 0);
        }
        case PSM_CHANGED:
            if (IndexOfWindow(*sheet, reinterpret_cast<HWND>(wParam)) >= 0) sheet->changed.insert(reinterpret_cast<HWND>(wParam));
            UpdateButtons(*sheet);
            return Answer(window, 0);
        case PSM_UNCHANGED:
            sheet->changed.erase(reinterpret_cast<HWND>(wParam));
            UpdateButtons(*sheet);
            return Answer(window, 0);
        case PSM_CANCELTOCLOSE: {
            sheet->cancelToClose = true;
            HWND cancel = GetDlgItem(window, IDCANCEL);
            if (cancel) EnableWindow(cancel, FALSE);
            HWND ok = GetDlgItem(window, IDOK);
            if (ok) SetWindowTextW(ok, u"Close");
            return Answer(window, 0);
        }
        case PSM_QUERYSIBLINGS:
            for (HPROPSHEETPAGE page : sheet->pages) {
                if (!page->window) continue;
                LRESULT answer = SendMessageW(page->window, PSM_QUERYSIBLINGS, wParam, lParam);
                if (answer) return Answer(window, answer);
            }
            return Answer(window, 0);
        case PSM_APPLY:
            return Answer(window, Apply(*sheet, false));
        case PSM_SETTITLEA:
        case PSM_SETTITLEW: {
            std::u16string title = IS_INTRESOURCE(lParam) ? std::u16string()
                                                          : TextIn(reinterpret_cast<const void*>(lParam), message == PSM_SETTITLEW);
            SetWindowTextW(window, title.c_str());
            return Answer(window, 0);
        }
        case PSM_PRESSBUTTON: {
            static const int kIds[] = {0, 0, 0, IDOK, ID_APPLY_NOW, IDCANCEL, IDHELP};
            if (wParam < 7 && kIds[wParam]) {
                HWND button = GetDlgItem(window, kIds[wParam]);
                if (button && IsWindowEnabled(button))
                    SendMessageW(window, WM_COMMAND, MAKEWPARAM(kIds[wParam], BN_CLICKED), reinterpret_cast<LPARAM>(button));
            }
            return Answer(window, 0);
        }
        case PSM_GETTABCONTROL:
            return Answer(window, reinterpret_cast<LRESULT>(sheet->tab));
        case PSM_GETCURRENTPAGEHWND:
            return Answer(window, sheet->current >= 0 ? reinterpret_cast<LRESULT>(sheet->pages[static_cast<size_t>(sheet->current)]->window) : 0);
        case PSM_ISDIALOGMESSAGE:
            return Answer(window, SheetKeys(*sheet, reinterpret_cast<MSG*>(lParam)));
        case PSM_INDEXTOHWND:
            return Answer(window, wParam < sheet->pages.size() ? reinterpret_cast<LRESULT>(sheet->pages[wParam]->window) : 0);
        case PSM_HWNDTOINDEX:
            return Answer(window, IndexOfWindow(*sheet, reinterpret_cast<HWND>(wParam)));
        case PSM_INDEXTOPAGE:
            return Answer(window, wParam < sheet->pages.size() ? reinterpret_cast<LRESULT>(sheet->pages[wParam]) : 0);
        case PSM_PAGETOINDEX:
            return Answer(window, IndexOf(*sheet, reinterpret_cast<HPROPSHEETPAGE>(lParam)));
        case PSM_RESTARTWINDOWS:
            sheet->restart |= ID_PSRESTARTWINDOWS;
            return Answer(window, 0);
        case PSM_REBOOTSYSTEM:
            sheet->restart |= ID_PSREBOOTSYSTEM;
            return Answer(window, 0);
        case PSM_GETRESULT:
            return Answer(window, sheet->applied ? (sheet->restart ? sheet->restart : 1) : 0);
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, DWLP_USER, 0);
            if (!sheet->modal) delete sheet;
            return FALSE;
        default:
            return FALSE;
    }
}

template <class Header, class Page>
INT_PTR Run(const Header* header, bool wide) {
    if (!header || header->dwSize < offsetof(Header, pfnCallback)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    RegisterStandardClasses();
    auto sheet = std::make_unique<Sheet>();
    sheet->flags = header->dwFlags;
    sheet->wide = wide;
    sheet->module = header->hInstance;
    sheet->callback = (header->dwFlags & PSH_USECALLBACK) ? header->pfnCallback : nullptr;
    if (header->dwFlags & PSH_USEPSTARTPAGE) sheet->startTitle = TextIn(header->pStartPage, wide);
    else sheet->start = header->nStartPage;
    if (header->nPages > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (header->dwFlags & PSH_PROPSHEETPAGE) {
        auto* at = reinterpret_cast<const BYTE*>(header->ppsp);
        for (UINT i = 0; i < header->nPages && at; ++i) {
            auto* page = reinterpret_cast<const Page*>(at);
            HPROPSHEETPAGE made = CopyPage(page, wide);
            if (!made) return -1;
            AddPage(*sheet, made, true);
            at += page->dwSize;
        }
    } else {
        for (UINT i = 0; i < header->nPages && header->phpage; ++i) AddPage(*sheet, header->phpage[i], true);
    }
    // The sheet is as large as its largest page, in the pages' font.
    int cx = 100, cy = 50;
    const OrvDialogResource* font = nullptr;
    for (HPROPSHEETPAGE page : sheet->pages) {
        const OrvDialogResource* t = TemplateOf(page->Page());
        if (!t) continue;
        if (!font) font = t;
        cx = std::max<int>(cx, t->cx);
        cy = std::max<int>(cy, t->cy);
    }
    std::u16string caption = TextIn(header->pszCaption, wide);
    if ((header->dwFlags & PSH_PROPTITLE) && !caption.empty()) caption = u"Properties for " + caption;
    sheet->caption = WideToUtf8(caption);
    OrvDialogResource& frame = sheet->frame;
    frame.caption = sheet->caption.c_str();
    frame.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    frame.exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    frame.cx = static_cast<int16_t>(cx + 2 * kSheetMargin + 8);
    frame.cy = static_cast<int16_t>(cy + kTabRow + 3 * kSheetMargin + kButtonHeight + 8);
    frame.pointSize = font ? font->pointSize : 8;  // without a page, the message font
    frame.face = font ? font->face : nullptr;
    if (sheet->callback) sheet->callback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(&frame));
    HWND owner = header->hwndParent ? GetAncestor(header->hwndParent, GA_ROOT) : nullptr;
    if (header->dwFlags & PSH_MODELESS) {
        Sheet* raw = sheet.release();
        frame.style |= WS_VISIBLE;
        HWND window = MakeDialogFrom(&raw->frame, raw->module, header->hwndParent, SheetProc,
                                     reinterpret_cast<LPARAM>(raw), false);
        if (!window) delete raw;
        return reinterpret_cast<INT_PTR>(window);
    }
    sheet->modal = true;
    HWND window = MakeDialogFrom(&frame, sheet->module, owner, SheetProc, reinterpret_cast<LPARAM>(sheet.get()), true);
    if (!window) return -1;
    Sheet* raw = sheet.get();
    ShowWindow(window, SW_SHOWNORMAL);
    INT_PTR result = orv::RunModalLoop(window, owner, MSGF_DIALOGBOX, [raw](MSG& msg) { return SheetKeys(*raw, &msg); });
    if (result != -1 || !IsWindow(window)) result = raw->applied ? (raw->restart ? raw->restart : 1) : 0;
    DestroyWindow(window);
    return result;
}

}  // namespace
}  // namespace orv::controls

using namespace orv::controls;

HPROPSHEETPAGE CreatePropertySheetPageA(LPCPROPSHEETPAGEA page) { return CopyPage(page, false); }
HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page) { return CopyPage(page, true); }

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!page || page->inSheet) return FALSE;
    if (page->window) DestroyWindow(page->window);
    ReleasePage(page);
    return TRUE;
}

INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header) { return Run<PROPSHEETHEADERA, PROPSHEETPAGEA>(header, false); }
INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header) { return Run<PROPSHEETHEADERW, PROPSHEETPAGEW>(header, true); }
