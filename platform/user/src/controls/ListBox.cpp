// The list box: the items of ListModel in rows of the font's height, one selected item
// (or several), scrolled by its own vertical bar; also the list a combo box drops down.
#include <win/gdidraw.h>
#include "ControlSupport.h"
#include "ListModel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orv::controls {
namespace {

// Answers the LB_ messages from a ListModel and turns mouse, keys and scrolling into changes of
// its selection, current item and top item. Changes of content or of the top item end in Changed,
// which updates the bar and repaints; selection changes repaint directly and, when the user made
// them, report through Tell. Scrolling, hit testing and painting all take their heights from
// RowHeight, so they agree on where a row lies. The same class serves as a combo box's list when
// combo_ is set, and then it leaves the focus alone and reports to the combo box.
class ListBox : public Control {
public:
    ListBox(HWND window, const CREATESTRUCTW* create)
        : Control(window),
          model_((create->style & LBS_SORT) != 0, (create->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0),
          // A combo box's list names the combo box as its creation parameter.
          combo_(static_cast<HWND>(create->lpCreateParams)),
          scrolls_((create->style & WS_VSCROLL) != 0) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_CREATE:
                // The model is still empty here, so this sets the common height, even for a list
                // of variable rows.
                if (OwnerDrawn()) Measure(0, 0);
                return 0;
            case LB_ADDSTRING:
            case LB_INSERTSTRING: {
                // An owner-drawn list without strings keeps the value as the item's data.
                if (OwnerDrawn() && !HasStrings()) {
                    auto data = static_cast<uintptr_t>(lParam);
                    // Add is bypassed for items without strings: LB_ADDSTRING goes to Insert with
                    // -1, the index by which LB_INSERTSTRING means the end of the list.
                    int index = message == LB_ADDSTRING ? model_.Insert(-1, u"", data)
                                                        : model_.Insert(static_cast<int>(wParam), u"", data);
                    // A negative index means that nothing was inserted. Measuring comes before
                    // Changed because the bar and the repaint depend on the new row's height.
                    if (index >= 0 && (Style() & LBS_OWNERDRAWVARIABLE)) Measure(index, data);
                    Changed();
                    return index;
                }
                const auto* text = reinterpret_cast<const char16_t*>(lParam);
                std::u16string item = text ? text : u"";
                int index = message == LB_ADDSTRING ? model_.Add(item) : model_.Insert(static_cast<int>(wParam), item);
                if (index >= 0 && (Style() & LBS_OWNERDRAWVARIABLE)) Measure(index, 0);
                Changed();
                return index;
            }
            case LB_DELETESTRING: {
                int left = model_.Delete(static_cast<int>(wParam));
                Changed();
                return left;
            }
            case LB_RESETCONTENT:
                model_.Reset();
                Changed();
                return 0;
            case LB_GETCOUNT:
                return model_.Count();
            case LB_GETTEXT: {
                int i = static_cast<int>(wParam);
                if (!model_.Valid(i)) return LB_ERR;
                if (OwnerDrawn() && !HasStrings()) {
                    // The item's data stands for its text.
                    uintptr_t data = model_.Data(i);
                    if (lParam) std::memcpy(reinterpret_cast<void*>(lParam), &data, sizeof data);
                    return sizeof data;
                }
                const std::u16string& text = model_.Text(i);
                // The buffer must hold the length from LB_GETTEXTLEN plus one for the terminating
                // zero. With a null buffer the caller just gets the length.
                if (auto* out = reinterpret_cast<char16_t*>(lParam)) {
                    std::copy(text.begin(), text.end(), out);
                    out[text.size()] = 0;
                }
                return static_cast<LRESULT>(text.size());
            }
            case LB_GETTEXTLEN:
                if (OwnerDrawn() && !HasStrings()) return model_.Valid(static_cast<int>(wParam)) ? sizeof(uintptr_t) : LB_ERR;
                return model_.Valid(static_cast<int>(wParam)) ? static_cast<LRESULT>(model_.Text(static_cast<int>(wParam)).size())
                                                              : LB_ERR;
            case LB_GETITEMDATA:
                return model_.Valid(static_cast<int>(wParam)) ? static_cast<LRESULT>(model_.Data(static_cast<int>(wParam)))
                                                              : LB_ERR;
            case LB_SETITEMDATA:
                return model_.SetData(static_cast<int>(wParam), static_cast<uintptr_t>(lParam)) ? 0 : LB_ERR;
            case LB_FINDSTRING:
            case LB_FINDSTRINGEXACT: {
                const auto* text = reinterpret_cast<const char16_t*>(lParam);
                return model_.Find(static_cast<int>(wParam), text ? text : u"", message == LB_FINDSTRINGEXACT);
            }
            case LB_SELECTSTRING: {
                const auto* text = reinterpret_cast<const char16_t*>(lParam);
                int found = model_.Find(static_cast<int>(wParam), text ? text : u"", false);
                // Passing false keeps the parent from being notified of a selection that a program
                // made itself.
                if (found != LB_ERR) Select(found, false);
                return found;
            }
            case LB_SETCURSEL: {
                int index = static_cast<int>(wParam);
                int result = model_.SetCurrent(index);
                ShowItem(model_.Current());
                Redraw();
                // Clearing the selection with -1 answers LB_ERR although it succeeded, as the
                // message is defined; ShowItem does nothing when there is no current item.
                return index == -1 ? LB_ERR : result;
            }
            case LB_GETCURSEL:
                return model_.Current();
            case LB_SETSEL: {
                // The index is in lParam and the on/off flag in wParam, the reverse of most list
                // messages.
                bool done = model_.SetSelected(static_cast<int>(lParam), wParam != 0);
                Redraw();
                return done ? 0 : LB_ERR;
            }
            case LB_GETSEL:
                return model_.Valid(static_cast<int>(wParam)) ? (model_.Selected(static_cast<int>(wParam)) ? 1 : 0) : LB_ERR;
            case LB_GETSELCOUNT:
                return model_.SelectedCount();
            case LB_GETSELITEMS: {
                std::vector<int> items = model_.SelectedItems();
                auto* out = reinterpret_cast<int*>(lParam);
                // wParam is the room in the caller's array: with five items selected and room for
                // three, three are copied and 3 is returned.
                size_t n = std::min(items.size(), static_cast<size_t>(wParam));
                if (out) std::copy(items.begin(), items.begin() + static_cast<ptrdiff_t>(n), out);
                return static_cast<LRESULT>(n);
            }
            case LB_GETTOPINDEX:
                return model_.Top();
            case LB_SETTOPINDEX:
                if (!model_.SetTop(static_cast<int>(wParam))) return LB_ERR;
                Changed();
                return 0;
            case LB_GETITEMHEIGHT:
                // Rows have heights of their own only in a variable list that has items; an empty
                // one answers with the common height.
                if (Variable() && model_.Count() > 0) return model_.Valid(static_cast<int>(wParam)) ? RowHeight(static_cast<int>(wParam)) : LB_ERR;
                return ItemHeight();
            case LB_SETITEMHEIGHT: {
                // Never 0, because Rows and IndexAt divide by the height: a request for 0 gives 1,
                // and one for 300 gives 255.
                const int height = std::clamp(static_cast<int>(LOWORD(lParam)), 1, 255);
                if (Variable() && model_.Count() > 0) {
                    if (!model_.SetHeight(static_cast<int>(wParam), height)) return LB_ERR;
                } else {
                    itemHeight_ = height;
                }
                Changed();
                return 0;
            }
            case WM_GETDLGCODE:
                return DLGC_WANTARROWS | DLGC_WANTCHARS;
            case WM_LBUTTONDOWN: {
                // A combo box's list must not take the focus.
                if (!combo_) SetFocus(window_);
                int index = IndexAt(GET_Y_LPARAM(lParam));
                // A click below the last item changes nothing and notifies nobody.
                if (index < 0) return 0;
                // LB_ERR from SelectedCount marks a single-selection list, the same test that
                // Multiple makes.
                if (model_.SelectedCount() == LB_ERR) {
                    Select(index, true);  // in a combo box's list this is the choice
                } else {
                    // In a list of several, a click turns the item over and makes it the start of
                    // a later Shift run.
                    anchor_ = index;
                    model_.SetSelected(index, !model_.Selected(index));
                    Redraw();
                    Tell(LBN_SELCHANGE);
                }
                return 0;
            }
            case WM_LBUTTONDBLCLK:
                Tell(LBN_DBLCLK);
                return 0;
            case WM_KEYDOWN: {
                // A page is one row less than fits, so that one row of the old page stays in
                // sight: ten rows give a page of nine. A list one row high still moves by one.
                int current = model_.Current(), count = model_.Count(), page = std::max(1, Rows() - 1);
                const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
                if (wParam == VK_SPACE && Multiple()) {
                    if (!model_.Valid(current)) return 0;
                    // A multiple-selection list turns the item at the focus over; an extended one
                    // selects it (with Shift the run from the anchor, with Ctrl turned over).
                    if (!Extended() || (ctrl && !shift)) {
                        model_.SetSelected(current, !model_.Selected(current));
                        anchor_ = current;
                    } else {
                        if (!shift || anchor_ < 0) anchor_ = current;
                        SelectRun(anchor_, current);
                    }
                    model_.SetCurrent(current);
                    Redraw();
                    Tell(LBN_SELCHANGE);
                    return 0;
                }
                int next;
                switch (wParam) {
                    case VK_UP: next = current - 1; break;
                    case VK_DOWN: next = current + 1; break;
                    case VK_PRIOR: next = current - page; break;
                    case VK_NEXT: next = current + page; break;
                    case VK_HOME: next = 0; break;
                    case VK_END: next = count - 1; break;
                    default: return Default(message, wParam, lParam);
                }
                // Must come before the clamp, whose upper bound would be -1 for an empty list.
                if (count == 0) return 0;
                // Steps past either end stop at the last item there: from item 7 of 12, a page of
                // nine asks for 16 and lands on 11.
                next = std::clamp(current < 0 && wParam == VK_DOWN ? 0 : next, 0, count - 1);
                MoveFocus(next, shift, ctrl);
                return 0;
            }
            case WM_CHAR: {
                // A typed character selects the next item that starts with it; Space is the
                // selecting key of a list of several.
                if (wParam < 0x20 || (wParam == u' ' && Multiple())) return 0;
                int found = model_.Find(model_.Current(), std::u16string(1, static_cast<char16_t>(wParam)), false);
                // When the current item is the only match, nothing moves and no notification goes
                // out.
                if (found != LB_ERR && found != model_.Current()) MoveFocus(found, false, false);
                return 0;
            }
            case WM_VSCROLL: {
                int top = model_.Top(), page = std::max(1, Rows() - 1);
                switch (LOWORD(wParam)) {
                    case SB_LINEUP: --top; break;
                    case SB_LINEDOWN: ++top; break;
                    case SB_PAGEUP: top -= page; break;
                    case SB_PAGEDOWN: top += page; break;
                    case SB_THUMBTRACK:
                    case SB_THUMBPOSITION: top = HIWORD(wParam); break;
                    case SB_TOP: top = 0; break;
                    // Deliberately too far; the clamp below brings it back to the last full page.
                    case SB_BOTTOM: top = model_.Count(); break;
                    default: return 0;
                }
                // Keeps the last page full: 20 items with six rows in sight allow a top of at most
                // 14, and a list that fits entirely stays at 0.
                model_.SetTop(std::clamp(top, 0, std::max(0, model_.Count() - Rows())));
                Changed();
                return 0;
            }
            case WM_MOUSEWHEEL: {
                // Three rows a notch, the system's default.
                const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
                // Each row goes through WM_VSCROLL, so the wheel obeys the same limits as the bar:
                // a delta of 240 is two notches and sends six line steps up.
                for (int i = 0; i < 3 * std::abs(notches); ++i)
                    SendMessageW(window_, WM_VSCROLL, notches > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
                return 0;
            }
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
                // Paint looks up the focus itself, so a repaint is enough to draw or remove the
                // focus rectangle.
                Redraw();
                Tell(message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
                return 0;
            case WM_SIZE:
                // The rows that fit change with the height (a combo box's list takes its
                // height when it drops down).
                UpdateBar();
                return Control::Handle(message, wParam, lParam);
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    // Notifications go to the parent only with LBS_NOTIFY; a combo box's list always tells
    // its combo box.
    void Tell(int code) {
        // The combo box gets 0 as the control ID and can recognise the list by the window handle
        // in lParam.
        if (combo_)
            SendMessageW(combo_, WM_COMMAND, MAKEWPARAM(0, static_cast<WORD>(code)), reinterpret_cast<LPARAM>(window_));
        else if (Style() & LBS_NOTIFY)
            Notify(code);
    }

    bool Multiple() const { return model_.SelectedCount() != LB_ERR; }
    bool Extended() const { return Multiple() && (Style() & LBS_EXTENDEDSEL); }

    // The items from `from` to `to` selected, every other one not.
    void SelectRun(int from, int to) {
        // The run may go either way: an anchor at 6 and a target of 2 select items 2 to 6.
        if (from > to) std::swap(from, to);
        for (int i = 0; i < model_.Count(); ++i) model_.SetSelected(i, i >= from && i <= to);
    }

    // The focus moved by a key. A single-selection list selects the item; an extended one
    // selects it alone, or with Shift the run from the anchor, and with Ctrl only the focus
    // moves; a multiple-selection list moves only the focus (Space selects).
    void MoveFocus(int next, bool shift, bool ctrl) {
        if (!Multiple()) {
            // A key that leads nowhere, such as Up on the first item, sends no LBN_SELCHANGE.
            if (next != model_.Current()) Select(next, true);
            return;
        }
        const bool selects = Extended() && !ctrl;
        if (selects) {
            // Without Shift the anchor follows the focus. With Shift and no anchor yet, it becomes
            // the item being left: Shift+Down from 3 selects 3 to 4, and pressing it again selects
            // 3 to 5. The current item must therefore not change until SetCurrent below.
            if (!shift || anchor_ < 0) anchor_ = shift && model_.Valid(model_.Current()) ? model_.Current() : next;
            SelectRun(anchor_, next);
        }
        model_.SetCurrent(next);
        ShowItem(next);
        Redraw();
        if (selects) Tell(LBN_SELCHANGE);
    }

    // byUser separates choices made by mouse or key, which are reported, from those made by a
    // message, which are not.
    void Select(int index, bool byUser) {
        model_.SetCurrent(index);
        ShowItem(index);
        Redraw();
        if (byUser) Tell(LBN_SELCHANGE);
    }

    bool OwnerDrawn() const { return Style() & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE); }
    bool HasStrings() const { return Style() & LBS_HASSTRINGS; }

    bool Variable() const { return (Style() & LBS_OWNERDRAWVARIABLE) != 0; }

    // Asks the parent for the height of the rows (WM_MEASUREITEM): once for the list at its
    // creation, and for each item of a list of variable rows as it is added.
    void Measure(int index, uintptr_t data) {
        HWND parent = GetParent(window_);
        if (!parent) return;
        // True only for an existing item of a variable list; otherwise the answer becomes the
        // common height of the list.
        const bool itemOfVariable = Variable() && model_.Valid(index);
        const int standard = itemHeight_;
        // With the stored height at 0, ItemHeight returns the font's height, which is what the
        // parent is offered. A parent that leaves the structure alone thereby accepts it.
        if (!itemOfVariable) itemHeight_ = 0;
        MEASUREITEMSTRUCT item{ODT_LISTBOX, static_cast<UINT>(Id()), static_cast<UINT>(index), 0,
                               static_cast<UINT>(ItemHeight()), data};
        RECT client;
        GetClientRect(window_, &client);
        item.itemWidth = static_cast<UINT>(client.right);
        SendMessageW(parent, WM_MEASUREITEM, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&item));
        int asked = std::clamp(static_cast<int>(item.itemHeight), 1, 255);
        if (itemOfVariable) {
            model_.SetHeight(index, asked);
            itemHeight_ = standard;
        } else {
            itemHeight_ = asked;
        }
    }

    int RowHeight(int index) const {
        // A height of 0 or less means the item has none of its own, and the common height applies.
        const int own = Variable() ? model_.Height(index) : 0;
        return own > 0 ? own : ItemHeight();
    }

    int ItemHeight() const {
        // Without a set height the font is measured on every call, so nothing has to be refreshed
        // after the font changes.
        if (itemHeight_) return itemHeight_;
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, Font());
        int h = TextHeight(dc);
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        // At least 1, since callers divide by this.
        return std::max(1, h);
    }

    // The whole rows that fit the client area from the top item on (at least one).
    int Rows() const {
        RECT client;
        GetClientRect(window_, &client);
        // Division drops a row cut off at the bottom: 100 pixels with rows of 16 give six.
        if (!Variable()) return std::max(1, static_cast<int>(client.bottom / ItemHeight()));
        int rows = 0;
        // Adds up real heights from the top item on: rows of 20, 30 and 40 in 80 pixels reach 20,
        // 50 and 90, so two fit. The result therefore changes with the top item, and near the end
        // it counts just the items that are left.
        for (int i = model_.Top(), y = 0; i < model_.Count() && (y += RowHeight(i)) <= client.bottom; ++i) ++rows;
        return std::max(1, rows);
    }

    int IndexAt(int y) const {
        // Needed because integer division rounds toward zero: -5 / 16 is 0 and would hit the top
        // item.
        if (y < 0) return -1;
        if (!Variable()) {
            // With item 5 at the top and rows of 16, a y of 40 gives 5 + 2, item 7. A spot past
            // the last item gives -1.
            int index = model_.Top() + y / ItemHeight();
            return model_.Valid(index) ? index : -1;
        }
        // bottom is the running lower edge of each row: with rows of 20 and 30, a y of 25 passes
        // the first and falls in the second, which ends at 50.
        for (int i = model_.Top(), bottom = 0; i < model_.Count(); ++i)
            if (y < (bottom += RowHeight(i))) return i;
        return -1;
    }

    // Scrolls no further than needed and leaves the top alone when the item is already in full
    // view. It updates the bar but does not repaint; its callers do that.
    void ShowItem(int index) {
        if (index < 0) return;
        if (index < model_.Top()) {
            model_.SetTop(index);
        } else if (index >= model_.Top() + Rows()) {
            // The highest top that still shows the whole item at the bottom.
            RECT client;
            GetClientRect(window_, &client);
            // Walks upward from the item while whole rows still fit: for item 20 with rows of 16
            // in 100 pixels, six rows use 96, so the top becomes 15.
            int top = index, used = RowHeight(index);
            while (top > 0 && used + RowHeight(top - 1) <= client.bottom) used += RowHeight(--top);
            model_.SetTop(top);
        }
        UpdateBar();
    }

    void UpdateBar() {
        // Decided from the style at creation, because ShowScrollBar switches WS_VSCROLL on and off
        // in the live style.
        if (!scrolls_) return;
        // A list whose items all fit shows no bar, unless it asks to keep it (disabled).
        if (!(Style() & LBS_DISABLENOSCROLL)) ShowScrollBar(window_, SB_VERT, model_.Count() > Rows());
        // The bar may just have been hidden above; there is then nothing to set.
        if (!(Style() & WS_VSCROLL)) return;
        // The range ends at the last index and the page is the number of rows in sight, so Windows
        // stops the thumb at range - page + 1: for 20 items and six rows, 19 - 6 + 1 = 14, the
        // same limit as in WM_VSCROLL.
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, model_.Count() - 1),
                        static_cast<UINT>(Rows()), model_.Top(), 0};
        if (Style() & LBS_DISABLENOSCROLL) info.fMask |= SIF_DISABLENOSCROLL;
        SetScrollInfo(window_, SB_VERT, &info, TRUE);
    }

    // LBS_NOREDRAW holds back just the repaint; the bar is still brought up to date.
    void Changed() {
        UpdateBar();
        if (!(Style() & LBS_NOREDRAW)) Redraw();
    }

    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        HBRUSH background = ParentColours(dc, WM_CTLCOLORLISTBOX);
        FillRect(dc, &client, background);
        HGDIOBJ oldFont = SelectObject(dc, Font());
        // A combo box's list counts as focused although it never takes the focus on a click, so an
        // owner-drawn one still gets ODS_FOCUS for its current item.
        bool focused = GetFocus() == window_ || combo_;
        int mode = SetBkMode(dc, TRANSPARENT);
        // Runs until a row starts below the client area, so a last row that is cut off is painted
        // too, although Rows does not count it.
        for (int i = model_.Top(), y = 0; i < model_.Count() && y < client.bottom; y += RowHeight(i), ++i) {
            RECT row{0, y, client.right, y + RowHeight(i)};
            bool selected = model_.Selected(i);
            if (OwnerDrawn()) {
                UINT state = (selected ? ODS_SELECTED : 0) | (focused && i == model_.Current() ? ODS_FOCUS : 0) |
                             (IsWindowEnabled(window_) ? 0 : ODS_DISABLED);
                DRAWITEMSTRUCT item{ODT_LISTBOX, static_cast<UINT>(Id()), static_cast<UINT>(i), ODA_DRAWENTIRE, state,
                                    window_, dc, row, model_.Data(i)};
                SendMessageW(GetParent(window_), WM_DRAWITEM, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&item));
                // The parent draws the whole row, including selection and focus; the loop header
                // still moves y to the next row.
                continue;
            }
            if (selected) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
            // Selection goes before the disabled state: a selected item keeps the highlight text
            // colour even in a disabled list, and only the others turn grey.
            COLORREF old = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT
                                                                 : IsWindowEnabled(window_) ? COLOR_WINDOWTEXT
                                                                                            : COLOR_GRAYTEXT));
            RECT text = row;
            // Indents the text alone; the highlight and the focus rectangle keep the full width of
            // the row.
            text.left += 2;
            const std::u16string& item = model_.Text(i);
            DrawTextW(dc, item.c_str(), static_cast<int>(item.size()), &text,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | ((Style() & LBS_USETABSTOPS) ? DT_EXPANDTABS : 0));
            SetTextColor(dc, old);
            if (focused && i == model_.Current() && !combo_) DrawFocusRect(dc, &row);
        }
        // Focused with no current item (none chosen yet, or an empty list), the list still
        // shows that it has the focus: around its first line in sight.
        if (focused && !combo_ && (model_.Current() < 0 || model_.Current() >= model_.Count())) {
            // Falls back to 0 when the top lies beyond the items, as in an empty list.
            const int first = model_.Top() < model_.Count() ? model_.Top() : 0;
            RECT mark{0, 0, client.right, model_.Count() > 0 ? RowHeight(first) : RowHeight(0)};
            DrawFocusRect(dc, &mark);
        }
        SetBkMode(dc, mode);
        SelectObject(dc, oldFont);
    }

    ListModel model_;
    // Null for a list box that stands on its own.
    HWND combo_;
    const bool scrolls_;  // made with a vertical bar: shown while the items do not fit
    // 0 means that no height was set and the font decides.
    int itemHeight_ = 0;
    int anchor_ = -1;  // where a run selected with Shift starts, in a list of several
};

}  // namespace

void RegisterListBox() {
    RegisterControlClass(u"ListBox", ControlProc<ListBox>);
    // Both classes run the same code; what makes a combo box's list is the window passed as
    // creation parameter, not the class name. CS_DBLCLKS is required for WM_LBUTTONDBLCLK to
    // arrive, and CS_SAVEBITS lets Windows restore what the dropped list covered.
    RegisterControlClass(u"ComboLBox", ControlProc<ListBox>, CS_DBLCLKS | CS_SAVEBITS);
}

}  // namespace orv::controls
