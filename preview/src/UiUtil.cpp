/*
 * Gathers helpers for menus, popup windows, window placement, list boxes, strings and running
 * programs. Most of the window helpers do nothing when given a null or uncreated window, so
 * callers can pass the result of a control lookup unchecked. Texts come from string resources
 * through LoadText, with a fallback from the caller. The popup window has an order of calls:
 * ShowAt creates it hidden and without size, SetText then sizes and shows it, and Close or the
 * destructor destroys it. The counter of open popup menus is shared by all callers.
 */
#include "UiUtil.h"

#include <afxcmn.h>

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <vector>

#include "ArrayUtil.h"
#include "ErrorReport.h"
#include "StringIds.h"
#include "StringUtil.h"
#include "WindowUtil.h"

namespace {

// A count beyond the list, or -1, means the whole list.
INT_PTR ClampCount(const CDWordArray* list, int count) {
    INT_PTR size = list->GetSize();
    return count < 0 || count > size ? size : count;
}

}  // namespace

// The result counts from 1, so 0 can mean that the value is absent: 7 in the list 5, 7 gives 2.
int FindInDWordArray(const CDWordArray* list, DWORD value, int count) {
    const DWORD* data = list->GetData();
    INT_PTR n = ClampCount(list, count);
    for (INT_PTR i = 0; i < n; ++i) {
        if (data[i] == value) return static_cast<int>(i + 1);
    }
    return 0;
}

// Sorts only the first count values, in ascending unsigned order; the rest keep their places.
void SortDWordList(CDWordArray* list, int count) {
    DWORD* data = list->GetData();
    std::sort(data, data + ClampCount(list, count));
}

// An empty resource string counts as missing, so the fallback is used for it too.
CString LoadText(UINT id, LPCSTR fallback) {
    CString text;
    if (!text.LoadString(id) || text.IsEmpty()) text = fallback;
    return text;
}

CString FormatText(UINT id, LPCSTR fallback, ...) {
    CString format = LoadText(id, fallback);
    char buffer[1024];
    va_list args;
    va_start(args, fallback);
    // The loaded text is the format, so each translation must take the same arguments in the same
    // order as the fallback. A result beyond 1023 bytes is cut.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return CString(buffer);
}

CString KeyName(UINT id, LPCSTR fallback) { return LoadText(id, fallback); }

void AppendMenuString(CMenu* menu, UINT id, LPCSTR text) { menu->AppendMenu(MF_STRING, id, text); }

void AddMenuItem(CMenu* menu, UINT id, UINT stringId, LPCSTR keyText, LPCSTR fallback) {
    CString text = LoadText(stringId, fallback);
    if (keyText && *keyText) {
        // The tab puts the key text in the menu's right-hand column.
        text += "\t";
        text += keyText;
    }
    AppendMenuString(menu, id, text);
}

void AppendSeparator(CMenu* menu) {
    int count = menu->GetMenuItemCount();
    // An empty menu gets no separator, so none ends up at the top.
    if (count <= 0) return;
    if (menu->GetMenuState(static_cast<UINT>(count - 1), MF_BYPOSITION) & MF_SEPARATOR) return;
    menu->AppendMenu(MF_SEPARATOR, 0, static_cast<LPCSTR>(nullptr));
}

void AppendSubMenu(CMenu* menu, CMenu* sub, LPCSTR text) {
    // Detach hands the submenu over to the menu, which destroys it along with itself. If sub kept
    // the handle, its destructor would destroy a submenu still in use.
    menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub->Detach()), text);
}

namespace {
// A count and not a flag, because a second menu can open from a message handled while the first is
// still being tracked.
int g_openPopupMenus = 0;
}

UINT TrackPopupMenuCounted(CMenu* menu, UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
    // TrackPopupMenu returns only once the menu has closed, so the count is raised for exactly as
    // long as the menu is open.
    ++g_openPopupMenus;
    UINT result = static_cast<UINT>(TrackPopupMenu(menu->m_hMenu, flags, x, y, 0, owner ? owner->GetSafeHwnd() : nullptr, rect));
    --g_openPopupMenus;
    return result;
}

int GetOpenPopupMenuCount() { return g_openPopupMenus; }

// Makes a bitmap in the colours of target, or a monochrome one when the pixels would take more
// than 10,000,000 bytes. At 32 bits per pixel, 1600 x 1200 takes 7,680,000 and stays in colour;
// 2000 x 2000 takes 16,000,000 and does not. The memory context should still hold its initial
// monochrome bitmap, since that is what makes a bitmap compatible with it monochrome.
BOOL CreateOffscreenBitmap(HDC target, SIZE size, HDC memory, HBITMAP* bitmap, HGDIOBJ* previous) {
    int depth = GetDeviceCaps(memory, BITSPIXEL);
    // In 64 bits: a large bitmap at 32 bits per pixel overflows an int.
    if (depth > 1 && static_cast<int64_t>(size.cx) * size.cy * depth / 8 > 10000000) depth = 1;
    HBITMAP made = nullptr;
    if (depth == 1) {
        made = CreateCompatibleBitmap(memory, size.cx, size.cy);
    } else {
        made = CreateCompatibleBitmap(target, size.cx, size.cy);
        // When the colour bitmap cannot be made, one compatible with the memory context may still
        // fit, as it can need far less memory.
        if (!made) made = CreateCompatibleBitmap(memory, size.cx, size.cy);
    }
    if (!made) return FALSE;
    BITMAP info{};
    if (GetObject(made, sizeof info, &info) && info.bmBitsPixel > depth && depth == 1) {
        DeleteObject(made);
        made = CreateCompatibleBitmap(memory, size.cx, size.cy);
        if (!made) return FALSE;
    }
    // With previous given, the bitmap stays selected and is cleared to white. The caller has to
    // select *previous back before deleting the bitmap. Without it, the bitmap is only created and
    // its contents are not set.
    if (previous) {
        *previous = SelectObject(memory, made);
        if (!*previous) {
            DeleteObject(made);
            return FALSE;
        }
        PatBlt(memory, 0, 0, size.cx, size.cy, WHITENESS);
    }
    *bitmap = made;
    return TRUE;
}

void ActivateToolTips(BOOL on) {
    _AFX_THREAD_STATE* state = AfxGetThreadState();
    // The thread's tooltip window exists only after a first tip was needed; before that there is
    // nothing to switch.
    if (state->m_pToolTip && state->m_pToolTip->m_hWnd) state->m_pToolTip->SendMessage(TTM_ACTIVATE, on);
}

// ---- CVtsPopupWnd -------------------------------------------------------------------------

namespace {

// The metrics of a font on a window's DC (the screen's for none).
TEXTMETRICA MetricsOf(HWND window, HFONT font) {
    HDC dc = ::GetDC(window);
    // The metrics describe the font selected at the time, so the font goes in first, and the old
    // one goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return tm;
}

LPCSTR PopupClass() {
    // Registered once, on first use: each further call would create another brush, and with it
    // another class.
    static LPCSTR name = AfxRegisterWndClassA(CS_SAVEBITS, nullptr, CreateSolidBrush(0x00C0FFFF), nullptr);
    return name;
}

}  // namespace

// Destroying the window here, while the object is still a CVtsPopupWnd, comes before the base
// class is torn down.
CVtsPopupWnd::~CVtsPopupWnd() { Close(); }

void CVtsPopupWnd::Close() {
    if (m_hWnd) DestroyWindow();
}

// Only creates the window and measures its font; nothing shows until SetText. While the window
// exists, a further call returns TRUE and ignores the new position and alignment.
BOOL CVtsPopupWnd::ShowAt(int x, int y, int align) {
    if (m_hWnd) return TRUE;
    if (!CreateEx(WS_EX_TOOLWINDOW, PopupClass(), "", WS_POPUP | WS_BORDER, x, y, 0, 0, nullptr, nullptr))
        return FALSE;
    font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    autoSize_ = TRUE;
    anchorX_ = x;
    align_ = align;
    TEXTMETRICA tm = MetricsOf(m_hWnd, font_);
    lineHeight_ = tm.tmHeight + tm.tmExternalLeading;
    // For a line height of 16 and a border of 1 this gives 16 / 5 + 2 = 5.
    padding_ = lineHeight_ / 5 + 2 * GetSystemMetrics(SM_CYBORDER);
    return TRUE;
}

// Needs a successful ShowAt before it and does nothing otherwise. Each call measures the text anew
// and places the window from the stored anchor, so changing texts do not make it drift.
void CVtsPopupWnd::SetText(LPCSTR text) {
    if (!m_hWnd) return;
    if (autoSize_) {
        HDC dc = ::GetDC(m_hWnd);
        HGDIOBJ old = SelectObject(dc, font_);
        CStringArray lines;
        // Yields at least one line, so even an empty text gets a window one line high.
        int count = SplitLines(text, IsDbcsFont(dc), &lines);
        int widest = 0;
        for (int i = 0; i < count; ++i) {
            SIZE s{};
            GetTextExtentPoint32A(dc, lines[i], lines[i].GetLength(), &s);
            widest = std::max<int>(widest, s.cx);
        }
        SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
        // Five percent of slack beside the text: a widest line of 200 with borders of 1 gives 202
        // * 105 / 100 = 212.
        int width = (widest + 2 * GetSystemMetrics(SM_CXBORDER)) * 105 / 100;
        int height = lineHeight_ * count + padding_;
        // The anchor is the middle of the window for 1, its right edge for 2 and its left edge
        // otherwise.
        int x = align_ == 1 ? anchorX_ - width / 2 : align_ == 2 ? anchorX_ - width : anchorX_;
        RECT work;
        GetWorkArea(&work);
        // The right edge is checked first and the left edge last, so a window wider than the work
        // area still shows the start of its lines.
        if (x + width > work.right) x = work.right - width;
        if (x < work.left) x = work.left;
        RECT now;
        GetWindowRect(&now);
        SetWindowPos(nullptr, x, now.top, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
    }
    SetWindowText(text);
    Invalidate();
    // Shown without activation, so the keyboard focus stays where the user is working.
    ShowWindow(SW_SHOWNOACTIVATE);
    UpdateWindow();
}

void CVtsPopupWnd::Paint() {
    PAINTSTRUCT ps;
    // BeginPaint also marks the window as painted; without it WM_PAINT would keep coming.
    HDC dc = BeginPaint(m_hWnd, &ps);
    CString text;
    GetWindowText(text);
    RECT r;
    GetClientRect(&r);
    HGDIOBJ old = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    if (text.Find('\n') < 0) {
        DrawTextA(dc, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    } else {
        // Several lines start at the left, set in by the borders that SetText and ShowAt added to
        // the size.
        r.left += 2 * GetSystemMetrics(SM_CXBORDER);
        r.top += GetSystemMetrics(SM_CYBORDER);
        DrawTextA(dc, text, -1, &r, DT_LEFT | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    EndPaint(m_hWnd, &ps);
}

BOOL CVtsPopupWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Painting is taken here, before the base class looks through its message maps.
    if (message == WM_PAINT) {
        Paint();
        *result = 0;
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}

// ---- window and dialog geometry -----------------------------------------------------------

namespace {

void Place(HWND window, int x, int y, int cx, int cy, UINT flags, HDWP batch) {
    if (batch)
        DeferWindowPos(batch, window, nullptr, x, y, cx, cy, flags);
    else
        SetWindowPos(window, nullptr, x, y, cx, cy, flags);
}

}  // namespace

BOOL IsNullWindow(const CWnd* window) { return !window || !window->m_hWnd; }

// Gives the position in the parent's client coordinates, as needed for moving a child. A window
// without a parent keeps screen coordinates, and a null window gives an empty rectangle.
void GetWindowRectInParent(const CWnd* window, RECT* rect) {
    SetRectEmpty(rect);
    if (IsNullWindow(window)) return;
    ::GetWindowRect(window->m_hWnd, rect);
    if (HWND parent = ::GetParent(window->m_hWnd)) {
        POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
        ::ScreenToClient(parent, &corners[0]);
        ::ScreenToClient(parent, &corners[1]);
        *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
}

CString GetWindowTextOf(const CWnd* window) {
    CString text;
    if (!IsNullWindow(window)) window->GetWindowText(text);
    return text;
}

void GrowWindowBy(CWnd* window, int dx, int dy, HDWP batch) {
    if (!IsNullWindow(window)) ResizeWindowBy(window->m_hWnd, dx, dy, batch);
}

void GrowDlgItemBy(CWnd* dialog, int id, int dx, int dy, HDWP batch) {
    // An id the dialog does not have gives a null control, which GrowWindowBy passes over.
    if (!IsNullWindow(dialog)) GrowWindowBy(dialog->GetDlgItem(id), dx, dy, batch);
}

void SetWindowSize(CWnd* window, int cx, int cy, HDWP batch) {
    if (IsNullWindow(window)) return;
    // SWP_NOMOVE makes the two zeros meaningless: the window stays where it is.
    Place(window->m_hWnd, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE, batch);
    window->Invalidate(TRUE);
}

void MoveWindowToRect(CWnd* window, const RECT* rect, HDWP batch) {
    if (IsNullWindow(window) || !rect) return;
    Place(window->m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
          SWP_NOACTIVATE | SWP_NOZORDER, batch);
    window->Invalidate(TRUE);
}

void PositionWindow(CWnd* window, int x, int y, int cx, int cy, HDWP batch) {
    // Unlike SetWindowSize and MoveWindowToRect, this does not invalidate the window afterwards.
    if (!IsNullWindow(window)) Place(window->m_hWnd, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE, batch);
}

void MoveWindowByHandle(CWnd* window, int dx, int dy, HDWP batch) {
    if (!IsNullWindow(window)) MoveWindowBy(window->m_hWnd, dx, dy, batch);
}

void MoveDlgItemBy(CWnd* dialog, int id, int dx, int dy, HDWP batch) {
    if (!IsNullWindow(dialog)) MoveWindowByHandle(dialog->GetDlgItem(id), dx, dy, batch);
}

void MoveOffScreen(CWnd* window) {
    if (IsNullWindow(window)) return;
    RECT r;
    window->GetWindowRect(&r);
    int w = r.right - r.left, h = r.bottom - r.top;
    // The far corner lands at -1, -1: a window 200 wide goes to x = -201. Size, order and
    // activation stay as they are.
    window->SetWindowPos(nullptr, -1 - w, -1 - h, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowAndEnable(CWnd* window, BOOL show, int enable) {
    if (IsNullWindow(window)) return;
    // A maximized window is shown maximized, since SW_SHOWNORMAL would restore it to its smaller
    // size.
    window->ShowWindow(show ? (IsZoomed(window->m_hWnd) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL) : SW_HIDE);
    // With -1 the enabled state follows show, so a hidden control does not take keyboard input.
    window->EnableWindow(enable == -1 ? show : enable);
}

// Doubled ampersands go as well: "Save && E&xit" becomes "Save  Exit", with two spaces. A
// double-byte character is copied as a pair, so its second byte is not tested.
CString RemoveAmpersandsFromString(LPCSTR text) {
    CString out;
    for (LPCSTR p = text ? text : ""; *p; ++p) {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) {
            out += *p++;
            out += *p;
        } else if (*p != '&') {
            out += *p;
        }
    }
    return out;
}

void RemoveAmpersands(CWnd* window) {
    if (!IsNullWindow(window)) window->SetWindowText(RemoveAmpersandsFromString(GetWindowTextOf(window)));
}

// Only the proportions of r matter on entry; it comes back as the largest such rectangle centred
// in bounds. For 200 x 150 in bounds of 100 x 50, the full width would need a height of 75, so the
// full height is used with a width of 67, from 16 to 83. An empty r stays unchanged.
void FitRectAspect(const RECT& bounds, RECT* r) {
    int w = r->right - r->left, h = r->bottom - r->top;
    int bw = bounds.right - bounds.left, bh = bounds.bottom - bounds.top;
    if (w <= 0 || h <= 0) return;
    // Each attempt overwrites r even when it does not fit. The second can still follow because it
    // works from w and h, taken beforehand.
    auto byWidth = [&] {
        int nh = MulDiv(bw, h, w);
        *r = RECT{bounds.left, bounds.top + (bh - nh) / 2, bounds.right, bounds.top + (bh - nh) / 2 + nh};
        return nh <= bh;
    };
    auto byHeight = [&] {
        int nw = MulDiv(bh, w, h);
        *r = RECT{bounds.left + (bw - nw) / 2, bounds.top, bounds.left + (bw - nw) / 2 + nw, bounds.bottom};
        return nw <= bw;
    };
    if (w > h) {
        if (!byWidth()) byHeight();
    } else {
        if (!byHeight()) byWidth();
    }
}

// The angle is in radians and turns counterclockwise on screen, where y grows downwards: a quarter
// turn takes a point 10 to the right of the centre to 10 above it. The point is passed by value,
// so out may refer to the same variable. Fractions are cut off, not rounded.
void RotatePoint(POINT* out, POINT point, double angle, int cx, int cy) {
    double dx = point.x - cx, dy = point.y - cy;
    out->x = static_cast<LONG>(cx + dx * std::cos(angle) + dy * std::sin(angle));
    out->y = static_cast<LONG>(cy - dx * std::sin(angle) + dy * std::cos(angle));
}

// ---- menus, list boxes and combo boxes ------------------------------------------------------

void AppendSubMenuId(CMenu* menu, CMenu* sub, UINT stringId) { AppendSubMenu(menu, sub, LoadText(stringId, "")); }

int GetMenuHeight(CMenu* menu) {
    TEXTMETRICA tm = MetricsOf(nullptr, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    // An estimate with 5 pixels of spacing per item: 6 items in a font 13 high give 6 * 18 = 108.
    // Separators count as full rows.
    return menu->GetMenuItemCount() * (tm.tmHeight + 5);
}

namespace {
bool MultiSelect(CListBox* list) { return (list->GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
}  // namespace

void ClearListBoxSelection(CListBox* list) {
    if (IsNullWindow(list)) return;
    // LB_SETCURSEL works only on single-selection lists; for the others, LB_SETSEL with index -1
    // clears all items at once.
    if (MultiSelect(list))
        list->SendMessage(LB_SETSEL, FALSE, -1);
    else
        list->SendMessage(LB_SETCURSEL, static_cast<WPARAM>(-1));
}

// Moves all items or just the selected ones, with their item data, and returns how many. The
// indexes are collected first, in ascending order, because the selection and the positions change
// during the move.
int MoveListBoxItems(CListBox* source, CListBox* target, BOOL all) {
    if (IsNullWindow(source) || IsNullWindow(target)) return 0;
    std::vector<int> items;
    int count = source->GetCount();
    if (all) {
        for (int i = 0; i < count; ++i) items.push_back(i);
    } else if (MultiSelect(source)) {
        for (int i = 0; i < count; ++i)
            if (source->GetSel(i) > 0) items.push_back(i);
    } else if (int sel = source->GetCurSel(); sel >= 0) {
        items.push_back(sel);
    }
    if (items.empty()) return 0;
    source->SendMessage(WM_SETREDRAW, FALSE);
    target->SendMessage(WM_SETREDRAW, FALSE);
    for (int i : items) {
        CString text;
        source->GetText(i, text);
        DWORD_PTR data = source->GetItemData(i);
        // The data now goes with the target's item. Clearing it here keeps a source that frees
        // item data on deletion from freeing what the target holds.
        source->SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), 0);
        int at = target->AddString(text);
        // A sorted list can put the text anywhere, so the data goes to the index that AddString
        // returned.
        if (at >= 0) target->SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
    }
    if (all) {
        source->ResetContent();
        target->SetFocus();
    } else {
        // Deleted from the end, so the indexes still to come remain valid.
        for (auto it = items.rbegin(); it != items.rend(); ++it) source->DeleteString(static_cast<UINT>(*it));
    }
    ClearListBoxSelection(source);
    // Selects the item that moved up into the first gap, so the user can go on moving items. With
    // items 2 and 4 of six gone, index 2 holds the former item 3. If nothing moved up, no item is
    // selected.
    if (!all && items[0] < source->GetCount()) {
        if (MultiSelect(source)) source->SetSel(items[0], TRUE);
        else source->SendMessage(LB_SETCURSEL, static_cast<WPARAM>(items[0]));
    }
    ClearListBoxSelection(target);
    target->SendMessage(LB_SETTOPINDEX, 0);
    source->SendMessage(WM_SETREDRAW, TRUE);
    target->SendMessage(WM_SETREDRAW, TRUE);
    return static_cast<int>(items.size());
}

void FillComboFromStrings(CComboBox* combo, UINT first, UINT last, int selection) {
    if (IsNullWindow(combo)) return;
    // The range includes last. A missing string still adds an empty entry, so in an unsorted list
    // the index stays id - first.
    for (UINT id = first; id <= last; ++id) combo->AddString(LoadText(id, ""));
    if (selection >= 0) combo->SetCurSel(selection);
}

// ---- strings and arrays -----------------------------------------------------------------------

namespace {

CString ListSeparator() {
    char buffer[8] = {};
    GetProfileStringA("Intl", "sList", ",", buffer, sizeof buffer);
    // A present but empty setting comes back as an empty text, not as the default, hence the
    // second fallback to a comma.
    return buffer[0] ? CString(buffer) : CString(",");
}

}  // namespace

int SplitList(LPCSTR text, CStringArray* parts, LPCSTR separator) {
    parts->RemoveAll();
    // The separator may be longer than one character; it is matched as a whole and skipped by its
    // full length.
    CString sep = separator && *separator ? CString(separator) : ListSeparator();
    CString rest = text ? text : "";
    if (rest.IsEmpty()) return 0;
    for (;;) {
        int at = rest.Find(sep);
        CString part = at < 0 ? rest : rest.Left(at);
        part.Trim();
        parts->Add(part);
        if (at < 0) break;
        rest = rest.Mid(at + sep.GetLength());
    }
    return static_cast<int>(parts->GetSize());
}

CString JoinWithListSeparator(const CStringArray* parts) {
    CString sep = ListSeparator(), out;
    for (INT_PTR i = 0; i < parts->GetSize(); ++i) {
        if (i) out += sep;
        out += parts->GetAt(i);
    }
    return out;
}

// Collects the text after each keyword, ignoring case, in the slot of that keyword. With "name:"
// and "size:", the text "Name: a size: 5" gives " a " and " 5" and returns 2. Text before the
// first keyword is dropped, a repeated keyword adds to its slot, and the result counts only the
// slots that are not empty.
int SplitByKeywords(LPCSTR text, const CStringArray& keywords, CStringArray* out) {
    INT_PTR n = keywords.GetSize();
    out->RemoveAll();
    out->SetSize(n);
    if (!text || n == 0) return 0;
    int shortest = INT_MAX;
    for (INT_PTR k = 0; k < n; ++k) shortest = std::min(shortest, keywords[k].GetLength());
    // An empty keyword would match everywhere without moving pos forward, and the loop would not
    // end.
    if (shortest <= 0) return 0;
    int length = static_cast<int>(strlen(text));
    int openKeyword = -1, openStart = 0;
    auto close = [&](int end) {
        if (openKeyword >= 0 && end > openStart) (*out)[openKeyword] += CString(text + openStart, end - openStart);
    };
    for (int pos = 0; pos + shortest <= length;) {
        int match = -1;
        // The first match in list order wins, so a keyword that begins with another one has to
        // stand before it.
        for (INT_PTR k = 0; k < n && match < 0; ++k) {
            int kl = keywords[k].GetLength();
            if (pos + kl <= length && strncasecmp(text + pos, keywords[k], static_cast<size_t>(kl)) == 0)
                match = static_cast<int>(k);
        }
        if (match < 0) {
            // A double-byte character is stepped over whole, so no keyword is looked for at its
            // second byte.
            pos += IsDBCSLeadByte(static_cast<BYTE>(text[pos])) && text[pos + 1] ? 2 : 1;
            continue;
        }
        close(pos);
        openKeyword = match;
        pos += keywords[match].GetLength();
        openStart = pos;
    }
    // The last piece runs to the end of the text, including the tail too short to hold a keyword.
    close(length);
    int found = 0;
    for (INT_PTR k = 0; k < n; ++k)
        if (!(*out)[k].IsEmpty()) ++found;
    return found;
}

BOOL ReplaceFirst(CString& text, LPCSTR find, LPCSTR replacement, BOOL matchCase) {
    int length = static_cast<int>(strlen(find));
    // An empty search text would match at position 0 and insert the replacement there.
    if (length == 0) return FALSE;
    for (int i = 0; i + length <= text.GetLength(); ++i) {
        LPCSTR at = static_cast<LPCSTR>(text) + i;
        if (matchCase ? strncmp(at, find, static_cast<size_t>(length)) == 0
                      : strncasecmp(at, find, static_cast<size_t>(length)) == 0) {
            text = text.Left(i) + replacement + text.Mid(i + length);
            return TRUE;
        }
    }
    return FALSE;
}

std::string CommandWithFile(LPCSTR commandTemplate, LPCSTR path) {
    const std::string quoted = std::string("\"") + (path ? path : "") + "\"";
    std::string command;
    // One pass over the template: a "%1" in the path itself is the file's name, not a place
    // for it.
    for (LPCSTR at = commandTemplate ? commandTemplate : ""; *at;) {
        // The quoted form is tested first, since the path brings its own quotes: both "%1" and %1
        // become the path in one pair. A template without either runs without the file.
        if (std::strncmp(at, "\"%1\"", 4) == 0) {
            command += quoted;
            at += 4;
        } else if (at[0] == '%' && at[1] == '1') {
            command += quoted;
            at += 2;
        } else {
            command += *at++;
        }
    }
    return command;
}

BOOL RunWithFile(LPCSTR commandTemplate, LPCSTR path) {
    if (!commandTemplate || !*commandTemplate) return FALSE;
    // The program is one of this system's: it opens the file by its native name.
    std::string native;
    // If the path has no native form, it is used as it was given.
    const std::string file = path && orv::ToNativePath(std::string(path), native) ? orv::Utf8ToAnsi(native) : (path ? path : "");
    const std::string command = CommandWithFile(commandTemplate, file.c_str());
    if (RunProgram(command.c_str(), SW_SHOWNORMAL, 1, FALSE, TRUE)) return TRUE;
    // The user named the program: the message shows the command as it was run, and why.
    const std::string why = GetLastErrorText();  // copied: the buffer is shared with later calls
    ErrorBoxId(IDS_PROGRAM_NOT_STARTED, command.c_str(), why.c_str());
    return FALSE;
}

CString TruncateForCaption(LPCSTR text, int length) {
    // Room for length bytes and the terminator, and for two bytes when length is zero or negative.
    std::vector<char> buffer(static_cast<size_t>(std::max(length, 1)) + 1);
    CopyTruncated(buffer.data(), text ? text : "", length + 1);
    return CString(buffer.data());
}

CString FormatLongDate() {
    time_t now = time(nullptr);
    struct tm local{};
    localtime_r(&now, &local);
    char buffer[64] = {};
    // The day has two digits, as in "March 05, 2024".
    strftime(buffer, sizeof buffer, "%B %d, %Y", &local);
    return CString(buffer);
}

// Ignores case and counts from 1, with 0 for a text that is not in the list.
int FindInStringArray(const CStringArray* list, LPCSTR text) {
    for (INT_PTR i = 0; i < list->GetSize(); ++i)
        if (list->GetAt(i).CompareNoCase(text) == 0) return static_cast<int>(i + 1);
    return 0;
}

int IndexInDWordArray(const CDWordArray* list, DWORD value) {
    return IndexOfDWord(list->GetData(), static_cast<int>(list->GetSize()), value);
}

void SortStringArrayNoCase(CStringArray* list, int count) {
    INT_PTR n = count < 0 || count > list->GetSize() ? list->GetSize() : count;
    std::vector<CString> items;
    for (INT_PTR i = 0; i < n; ++i) items.push_back(list->GetAt(i));
    // The stable sort keeps texts that differ only in case in their earlier order: "b", "A", "a"
    // becomes "A", "a", "b".
    std::stable_sort(items.begin(), items.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
    for (INT_PTR i = 0; i < n; ++i) list->SetAt(i, items[static_cast<size_t>(i)]);
}

void FillRectKeepBk(HDC dc, const RECT* rect, COLORREF color) {
    COLORREF old = SetBkColor(dc, color);
    // An opaque text output with no characters fills the rectangle with the background colour, so
    // no brush has to be created and deleted.
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    SetBkColor(dc, old);
}
