/*
 * Works on the controls of dialogs: shows, enables, moves and measures them, searches combo and
 * list boxes, and reads and writes fields. Functions that take a first and a last id go through
 * ForRun, which follows the order of sibling windows and not the numbers of the ids, so a dialog's
 * control order decides what belongs to a run. The functions that align or centre measure first
 * and then move the run as a whole. Two small classes at the end remember cursor state so that it
 * can be restored or not set twice.
 */
#include "DialogUtil.h"
#include <win/user.h>
#include <win/controls.h>

#include <tchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>

#include "ErrorReport.h"
#include "NumberText.h"
#include "WindowUtil.h"

namespace {

// Calls `each` for every control of the run.
void ForRun(HWND dialog, int firstId, int lastId, const std::function<void(HWND)>& each) {
    // The last control is handled before its id ends the walk. If lastId does not follow firstId,
    // the walk goes on to the last sibling; if firstId is missing, nothing is called.
    for (HWND w = GetDlgItem(dialog, firstId); w; w = GetWindow(w, GW_HWNDNEXT)) {
        each(w);
        if (GetDlgCtrlID(w) == lastId) break;
    }
}

}  // namespace

void EnableDlgItem(HWND dialog, int id, BOOL enable) { EnableWindow(GetDlgItem(dialog, id), enable); }

void EnableDlgItems(HWND dialog, int firstId, int lastId, BOOL enable) {
    ForRun(dialog, firstId, lastId, [&](HWND w) { EnableWindow(w, enable); });
}

// An enable of -1 follows show, so a hidden control is also disabled and cannot be reached by
// keyboard.
void ShowDlgItem(HWND dialog, int id, BOOL show, int enable) {
    HWND w = GetDlgItem(dialog, id);
    ShowWindow(w, show ? SW_SHOW : SW_HIDE);
    EnableWindow(w, enable == -1 ? show : enable);
}

// For show, -1 leaves the visibility alone; for enable, -1 follows show. With both at -1 there is
// nothing to do, and the early return keeps -1 from being used as an enable value.
void ShowDlgItems(HWND dialog, int firstId, int lastId, int show, int enable) {
    if (show == -1 && enable == -1) return;
    ForRun(dialog, firstId, lastId, [&](HWND w) {
        if (show != -1) ShowWindow(w, show ? SW_SHOW : SW_HIDE);
        EnableWindow(w, enable == -1 ? show : enable);
    });
}

// The enabled state is left alone, unlike in ShowDlgItem.
int ShowDlgItemFlag(HWND dialog, int id, BOOL flag) {
    ShowWindow(GetDlgItem(dialog, id), flag ? SW_SHOW : SW_HIDE);
    return 1;
}

int GetDlgItemsRect(HWND dialog, int firstId, int lastId, RECT* rect) {
    // Starting inside out lets the first visible control set all four sides. With no visible
    // control it stays so, and the answer is -65535.
    SetRect(rect, 0x7FFF, 0x7FFF, -0x8000, -0x8000);
    ForRun(dialog, firstId, lastId, [&](HWND w) {
        if (!IsWindowVisible(w)) return;
        RECT r;
        GetChildRect(dialog, w, &r);
        rect->left = std::min(rect->left, r.left);
        rect->top = std::min(rect->top, r.top);
        rect->right = std::max(rect->right, r.right);
        rect->bottom = std::max(rect->bottom, r.bottom);
    });
    return rect->right - rect->left;
}

void OffsetDlgItem(HWND dialog, int id, int dx, int dy, HDWP batch) {
    MoveWindowBy(GetDlgItem(dialog, id), dx, dy, batch);
}

void OffsetDlgItems(HWND dialog, int firstId, int lastId, int dx, int dy, HDWP batch) {
    ForRun(dialog, firstId, lastId, [&](HWND w) { MoveWindowBy(w, dx, dy, batch); });
}

void CenterDlgItems(HWND dialog, int firstId, int lastId, int dy, HDWP batch) {
    RECT run, client;
    GetDlgItemsRect(dialog, firstId, lastId, &run);
    GetClientRect(dialog, &client);
    // In a client area 300 wide, a run from 20 to 120 moves by (300 - 100) / 2 - 20 = 80 and then
    // spans 100 to 200. Vertically the run moves just by dy.
    int dx = (client.right - (run.right - run.left)) / 2 - run.left;
    OffsetDlgItems(dialog, firstId, lastId, dx, dy, batch);
}

// Puts run B in the place of run A, which is hidden and disabled. The first control of each run
// gives the distance, and all of B moves by it, keeping its inner layout.
void AlignDlgItemsLeft(HWND dialog, int firstA, int lastA, int firstB, int lastB) {
    RECT a, b;
    GetChildRect(dialog, GetDlgItem(dialog, firstA), &a);
    GetChildRect(dialog, GetDlgItem(dialog, firstB), &b);
    ShowDlgItems(dialog, firstA, lastA, 0, 0);
    OffsetDlgItems(dialog, firstB, lastB, a.left - b.left, 0);
}

// Does vertically what AlignDlgItemsLeft does across, with an extra shift down when run A begins
// with a check box or group box.
void AlignDlgItemsTop(HWND dialog, int firstA, int lastA, int firstB, int lastB) {
    HWND firstOfA = GetDlgItem(dialog, firstA);
    RECT a, b;
    GetChildRect(dialog, firstOfA, &a);
    GetChildRect(dialog, GetDlgItem(dialog, firstB), &b);
    int dy = a.top - b.top;
    TCHAR cls[16] = {};
    GetClassName(firstOfA, cls, 16);
    if (lstrcmpi(cls, TEXT("Button")) == 0) {
        // Button types are numbers within the masked bits and not single flags, so they are
        // compared for equality.
        DWORD type = static_cast<DWORD>(GetWindowLong(firstOfA, GWL_STYLE)) & BS_TYPEMASK;
        // With an edge height of 2 this adds 6 pixels, and a group box adds 10.
        if (type == BS_AUTOCHECKBOX) dy += 3 * GetSystemMetrics(SM_CYEDGE);
        if (type == BS_GROUPBOX) dy += 5 * GetSystemMetrics(SM_CYEDGE);
    }
    ShowDlgItems(dialog, firstA, lastA, 0, 0);
    OffsetDlgItems(dialog, firstB, lastB, 0, dy);
}

// With nothing selected, index receives CB_ERR and the answer is 0.
int GetComboSel(HWND dialog, int id, int* index) {
    auto sel = static_cast<int>(SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0));
    if (index) *index = sel;
    return sel == CB_ERR ? 0 : 1;
}

int SetComboSel(HWND dialog, int id, int index) {
    SendDlgItemMessage(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    return 1;
}

// The search begins behind start and wraps round, so -1 covers the list from its top. Case is
// ignored, and without a match the selection stays.
int ComboSelectString(HWND combo, int start, LPCTSTR text) {
    auto found = static_cast<int>(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(start),
                                              reinterpret_cast<LPARAM>(text)));
    if (found >= 0) SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    return found;
}

// Answers where text belongs in a list kept in lstrcmp order: "b" among "a" and "c" gives 1, and a
// text behind all items gives the count. An equal item answers its own position.
int ComboFindSorted(HWND combo, LPCTSTR text) {
    auto count = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        auto length = static_cast<int>(SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0));
        if (length < 0) continue;
        std::basic_string<TCHAR> item(static_cast<size_t>(length) + 1, 0);
        SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
        if (lstrcmp(item.c_str(), text) >= 0) return i;
    }
    return count < 0 ? 0 : count;
}

namespace {
// Searches circularly and looks at start itself last: with 5 items and start 3 the order is 4, 0,
// 1, 2, 3. A start outside the list begins at 0.
int FindItemData(HWND control, UINT countMessage, UINT dataMessage, int start, DWORD_PTR data) {
    auto count = static_cast<int>(SendMessage(control, countMessage, 0, 0));
    if (count <= 0) return -1;
    int first = (start < -1 || start >= count) ? 0 : start + 1;
    for (int k = 0; k < count; ++k) {
        int i = (first + k) % count;
        if (static_cast<DWORD_PTR>(SendMessage(control, dataMessage, static_cast<WPARAM>(i), 0)) == data) return i;
    }
    return -1;
}
}  // namespace

int ComboFindItemData(HWND combo, int start, DWORD_PTR data) {
    return FindItemData(combo, CB_GETCOUNT, CB_GETITEMDATA, start, data);
}

int ListFindItemData(HWND list, int start, DWORD_PTR data) {
    return FindItemData(list, LB_GETCOUNT, LB_GETITEMDATA, start, data);
}

int ComboMaxItemWidth(HWND combo) {
    HDC dc = GetDC(combo);
    // A fresh device context holds the system font, so the combo's own font must be selected for
    // the widths to match. The old font goes back before the release.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(combo, WM_GETFONT, 0, 0)));
    int widest = 0;
    auto count = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        auto length = static_cast<int>(SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0));
        if (length < 0) continue;
        std::basic_string<TCHAR> item(static_cast<size_t>(length) + 1, 0);
        SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
        SIZE size{};
        GetTextExtentPoint32(dc, item.c_str(), length, &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
    return widest;
}

// Answers how far the list needs to be wider than the combo, not a full width. For a widest text
// of 200, edge 2, scroll bar 16 and combo width 150 this is 200 + 2 + 16 + 2 + 8 - 150 = 78; zero
// or less means that the texts fit.
int ComboDropWidth(HWND combo) {
    RECT r;
    GetWindowRect(combo, &r);
    int scroll = GetSystemMetrics(SM_CXVSCROLL), edge = GetSystemMetrics(SM_CXEDGE);
    return ComboMaxItemWidth(combo) + edge + scroll + edge + scroll / 2 - (r.right - r.left);
}

void SetComboDropHeight(HWND combo, int visibleItems) {
    auto count = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
    int items = std::min(visibleItems, std::max(0, count));
    auto itemHeight = static_cast<int>(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
    RECT r;
    GetWindowRect(combo, &r);
    // The height set for a drop-down combo includes its open list. A closed height of 21 with 3
    // items of 13 and a border of 1 gives 21 + 39 + 2 + 13 = 75.
    int height = (r.bottom - r.top) + items * itemHeight + 2 * GetSystemMetrics(SM_CYBORDER) + itemHeight;
    SetWindowPos(combo, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

double GetDlgItemDouble(HWND dialog, int id, BOOL* valid) {
    // Set first, so that every early return below reports a failure; a returned 0 alone does not
    // tell failure from a typed zero.
    if (valid) *valid = FALSE;
    TCHAR text[80] = {};
    GetDlgItemText(dialog, id, text, 80);
    // The number is read the same way whatever the user's locale; leading blanks are skipped.
    std::string ascii;
    const TCHAR* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    for (; *p; ++p) {
        if (*p < 0x20 || *p > 0x7E) return 0;
        ascii.push_back(static_cast<char>(*p));
    }
    if (ascii.empty()) return 0;
    const char* begin = ascii.c_str();
    // from_chars does not accept a leading plus sign.
    if (*begin == '+') ++begin;
    double value = 0;
    auto [end, error] = std::from_chars(begin, ascii.c_str() + ascii.size(), value);
    // The whole text has to be the number, so "1,5" and "12 " fail. from_chars also reads "inf"
    // and "nan", which the last test turns away.
    if (error != std::errc() || end != ascii.c_str() + ascii.size() || !std::isfinite(value)) return 0;
    if (valid) *valid = TRUE;
    return value;
}

void SetDlgItemNumber(HWND dialog, int id, double value, int precision) {
    TCHAR text[64] = {};
    FormatDecimalTrim(value, precision, text, 64);
    SetDlgItemText(dialog, id, text);
}

// The control's present text is the format and is replaced by the result, so the placeholders are
// gone after the first call. The limit of 255 matches what the buffer can read.
void FormatDlgItemTextV(HWND dialog, int id, const FormatArg* args, size_t count) {
    TCHAR format[256] = {};
    GetDlgItemText(dialog, id, format, 256);
    SetDlgItemText(dialog, id, FormatCheckedV(format, args, count, 255).c_str());
}

// Answers 0, the value a WM_INITDIALOG handler returns once it has set the focus itself.
int SetDlgItemFocus(HWND dialog, int id, BOOL selectAll) {
    HWND control = GetDlgItem(dialog, id);
    SetFocus(control);
    if (selectAll) SendMessage(control, EM_SETSEL, 0, 0x7FFF);
    return 0;
}

void CenterIconInRect(HWND window, const RECT* rect) {
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    SetWindowPos(window, nullptr, (rect->left + rect->right - cx) / 2, (rect->top + rect->bottom - cy) / 2, cx, cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Only the size of windowRect counts. target must be in the coordinates SetWindowPos uses: the
// parent's client area for a child window, the screen for a top-level one.
void CenterWindowInRect(HWND window, const RECT* windowRect, const RECT* target) {
    int x = target->left + ((target->right - target->left) - (windowRect->right - windowRect->left)) / 2;
    int y = target->top + ((target->bottom - target->top) - (windowRect->bottom - windowRect->top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Takes one and a half times the horizontal base unit, so 8 gives 12.
int GetDialogUnitSpacing() { return LOWORD(GetDialogBaseUnits()) * 3 / 2; }

void UpdateRadioIcon(HWND dialog) {
    // Each pair holds a button id and the icon resource to show for it; the first checked button
    // decides, and with none checked the icon is cleared.
    static const int kIcons[][2] = {{82, 14}, {83, 15}, {84, 16}};
    HICON icon = nullptr;
    for (const auto& pair : kIcons) {
        if (IsDlgButtonChecked(dialog, pair[0]) == BST_CHECKED) {
            icon = LoadIcon(GetResourceInstance(), MAKEINTRESOURCE(pair[1]));
            break;
        }
    }
    SendDlgItemMessage(dialog, 81, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

// The map is sorted by id, so the field with the lowest invalid id is reported, one for each call.
// It gets the focus before the message box opens, so the user returns to it when the box closes.
int ValidateDlgFields(HWND dialog, const std::map<int, BOOL>& fields) {
    for (const auto& [id, valid] : fields) {
        if (valid) continue;
        SetDlgItemFocus(dialog, id, TRUE);
        MessageBoxIdV(IDS_INVALID_FIELD, MB_ICONWARNING, nullptr, 0);
        return 0;
    }
    return 1;
}

CHourglass::CHourglass() : previous_(::SetCursor(LoadCursor(nullptr, IDC_WAIT))), active_(true) {}

// With show FALSE the cursor is not touched and the members keep their initial values.
CHourglass::CHourglass(BOOL show) {
    if (show) {
        previous_ = ::SetCursor(LoadCursor(nullptr, IDC_WAIT));
        active_ = true;
    }
}

// Clearing the flag makes a second call do nothing, so a cursor set in between is kept.
void CHourglass::Restore() {
    if (!active_) return;
    active_ = false;
    ::SetCursor(previous_);
    previous_ = nullptr;
}

// The comparison is with the last cursor set through this object; a change made elsewhere goes
// unnoticed.
void CCursorState::SetCursor(HCURSOR cursor) {
    if (cursor == cursor_) return;
    cursor_ = cursor;
    ::SetCursor(cursor);
}

// Windows counts the calls to ShowCursor, so repeated hides would need as many shows to undo.
// Passing on changes alone keeps the count balanced.
void CCursorState::ShowCursor(BOOL show) {
    int state = show ? 1 : 0;
    if (state == shown_) return;
    shown_ = state;
    ::ShowCursor(show);
}
