// The tab control: one row of tabs over a display area, scrolled by two arrows at its end
// when the tabs are wider than the control. A change of tab by mouse or key asks the
// parent first (TCN_SELCHANGING, refused by a nonzero answer) and tells it after
// (TCN_SELCHANGE); TCM_SETCURSEL changes the tab without asking.
#include <win/gdidraw.h>
#include "CommonControls.h"

#include <algorithm>
#include <vector>

namespace orv::controls {
namespace {

constexpr int kPadX = 6;     // space left and right of a tab's label
constexpr int kArrow = 16;   // width of one scroll arrow
constexpr int kFrame = 4;    // the display area's frame and gap

// width is derived: Layout fills it in from the label, the image and the width settings, and the
// geometry code adds these widths up. An image of -1 means the tab has none.
struct Tab {
    std::u16string text;
    int image = -1;
    LPARAM data = 0;
    DWORD state = 0;
    int width = 0;
};

// The state falls in two parts. Tabs, selection, first shown tab and size settings are changed by
// messages; rowHeight_, total_, scrolling_ and the tab widths are worked out from them by Layout.
// A handler that alters something Layout measures must call Layout before returning, or painting
// and hit testing work with old sizes.
class TabControl : public CommonControl {
public:
    TabControl(HWND window, const CREATESTRUCTW*) : CommonControl(window) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case TCM_GETITEMCOUNT:
                return static_cast<LRESULT>(tabs_.size());
            case TCM_INSERTITEMA:
            case TCM_INSERTITEMW:
                return Insert(static_cast<int>(wParam), reinterpret_cast<const TCITEMW*>(lParam),
                              message == TCM_INSERTITEMW);
            case TCM_SETITEMA:
            case TCM_SETITEMW:
                return SetItem(static_cast<int>(wParam), reinterpret_cast<const TCITEMW*>(lParam),
                               message == TCM_SETITEMW);
            case TCM_GETITEMA:
            case TCM_GETITEMW:
                return GetItem(static_cast<int>(wParam), reinterpret_cast<TCITEMW*>(lParam), message == TCM_GETITEMW);
            case TCM_DELETEITEM:
                return Delete(static_cast<int>(wParam));
            // The three indices are reset before Layout runs, so that the repaint it asks for
            // finds no index into the emptied list.
            case TCM_DELETEALLITEMS:
                tabs_.clear();
                current_ = -1;
                focus_ = -1;
                first_ = 0;
                Layout();
                return TRUE;
            case TCM_GETCURSEL:
                return current_;
            // An index out of range leaves the selection alone and answers -1. A valid one answers
            // the former selection, which is also -1 if no tab was selected.
            case TCM_SETCURSEL: {
                int index = static_cast<int>(wParam);
                if (index < 0 || index >= Count()) return -1;
                int old = current_;
                Select(index);
                return old;
            }
            case TCM_GETCURFOCUS:
                return focus_ >= 0 ? focus_ : current_;
            case TCM_SETCURFOCUS:
                if (static_cast<int>(wParam) >= 0 && static_cast<int>(wParam) < Count()) ChangeByUser(static_cast<int>(wParam));
                return 0;
            case TCM_GETITEMRECT: {
                int index = static_cast<int>(wParam);
                if (index < 0 || index >= Count() || !lParam) return FALSE;
                *reinterpret_cast<RECT*>(lParam) = ItemRect(index);
                return TRUE;
            }
            case TCM_HITTEST: {
                auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
                if (!info) return -1;
                int index = HitTest(info->pt);
                info->flags = index >= 0 ? TCHT_ONITEMLABEL : TCHT_NOWHERE;
                return index;
            }
            case TCM_ADJUSTRECT:
                if (lParam) AdjustRect(wParam != 0, reinterpret_cast<RECT*>(lParam));
                return 0;
            // The former list goes back to the caller, and neither list is destroyed here. The
            // image size enters both the row height and the tab widths, hence the new layout.
            case TCM_SETIMAGELIST: {
                HIMAGELIST old = images_;
                images_ = reinterpret_cast<HIMAGELIST>(lParam);
                Layout();
                return reinterpret_cast<LRESULT>(old);
            }
            case TCM_GETIMAGELIST:
                return reinterpret_cast<LRESULT>(images_);
            case TCM_GETROWCOUNT:
                return 1;
            case TCM_SETITEMEXTRA:
                return TRUE;
            case TCM_SETITEMSIZE: {
                // The answer pairs the fixed width with the row height in use, which may have come
                // from the font. In the new size a zero width switches the fixed width off, while
                // a zero height leaves the height setting as it was.
                LRESULT old = MAKELRESULT(fixedWidth_, rowHeight_);
                fixedWidth_ = LOWORD(lParam);
                if (HIWORD(lParam)) fixedHeight_ = HIWORD(lParam);
                Layout();
                return old;
            }
            case TCM_SETMINTABWIDTH: {
                int old = minWidth_;
                // A negative width is stored as 0, for which Layout uses its own floor of 2 *
                // kPadX, 12 pixels.
                minWidth_ = static_cast<int>(lParam) < 0 ? 0 : static_cast<int>(lParam);
                Layout();
                return old;
            }
            case WM_SETFONT: {
                // The base class takes the font first, because Layout measures the labels with
                // Font().
                LRESULT r = CommonControl::Handle(message, wParam, lParam);
                Layout();
                return r;
            }
            case WM_SIZE:
                Layout();
                return 0;
            case WM_GETDLGCODE:
                // Without this answer a dialog would use the arrow keys to move between its
                // controls, and WM_KEYDOWN would not see them here.
                return DLGC_WANTARROWS;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {  // a tab clicked soon after the last click there is chosen too
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                // The arrows are tested before the tabs because they lie over the end of the row.
                // In a client area 200 wide they start at 168: x from 168 to 183 scrolls left,
                // from 184 on right.
                if (scrolling_ && InRow(p) && p.x >= ArrowsLeft()) {
                    Scroll(p.x < ArrowsLeft() + kArrow ? -1 : 1);
                    return 0;
                }
                int index = HitTest(p);
                if (index >= 0) {
                    if (!(Style() & TCS_FOCUSNEVER)) SetFocus(window_);
                    // A click on the selected tab may take the focus but sends no selection
                    // notifications.
                    if (index != current_) ChangeByUser(index);
                }
                return 0;
            }
            case WM_RBUTTONUP:
                SendNotify(NM_RCLICK);
                return 0;
            case WM_KEYDOWN: {
                // Left and Right stop at the ends of the row. With no selection current_ is -1, so
                // Left does nothing and Right chooses tab 0 if there is one.
                if (wParam == VK_LEFT && current_ > 0) ChangeByUser(current_ - 1);
                else if (wParam == VK_RIGHT && current_ + 1 < Count()) ChangeByUser(current_ + 1);
                else if (wParam == VK_HOME && Count() > 0) ChangeByUser(0);
                else if (wParam == VK_END && Count() > 0) ChangeByUser(Count() - 1);
                return 0;
            }
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
                // DrawTab draws the focus rectangle according to GetFocus, so gaining or losing
                // the focus needs a repaint.
                Redraw();
                SendNotify(message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
                return 0;
            default:
                return CommonControl::Handle(message, wParam, lParam);
        }
    }

private:
    // The count is signed so that it compares correctly with indices that may be -1.
    int Count() const { return static_cast<int>(tabs_.size()); }
    bool Bottom() const { return Style() & TCS_BOTTOM; }

    // Fields not named in the mask keep their values, so this serves both a new tab and a partial
    // change. State bits outside dwStateMask survive: state 5 with mask 3 and new value 2 gives (5
    // & ~3) | 2 = 6.
    void ReadItem(Tab& tab, const TCITEMW* item, bool wide) {
        if (item->mask & TCIF_TEXT) tab.text = TextIn(item->pszText, wide);
        if (item->mask & TCIF_IMAGE) tab.image = item->iImage;
        if (item->mask & TCIF_PARAM) tab.data = item->lParam;
        if (item->mask & TCIF_STATE) tab.state = (tab.state & ~item->dwStateMask) | (item->dwState & item->dwStateMask);
    }

    LRESULT Insert(int index, const TCITEMW* item, bool wide) {
        if (!item || index < 0) return -1;
        // An index past the end appends the tab.
        index = std::min(index, Count());
        Tab tab;
        ReadItem(tab, item, wide);
        tabs_.insert(tabs_.begin() + index, tab);
        // Indices at or after the new tab move up, so the selection stays on the same tab: with
        // tab 1 selected, inserting at 1 makes it tab 2. If nothing is selected, tab 0 becomes the
        // selection without a notification.
        if (current_ >= index) ++current_;
        if (focus_ >= index) ++focus_;
        if (current_ < 0) current_ = 0;
        Layout();
        return index;
    }

    LRESULT SetItem(int index, const TCITEMW* item, bool wide) {
        if (!item || index < 0 || index >= Count()) return FALSE;
        ReadItem(tabs_[static_cast<size_t>(index)], item, wide);
        Layout();
        return TRUE;
    }

    LRESULT GetItem(int index, TCITEMW* item, bool wide) const {
        if (!item || index < 0 || index >= Count()) return FALSE;
        const Tab& tab = tabs_[static_cast<size_t>(index)];
        if (item->mask & TCIF_TEXT) TextOut(tab.text, item->pszText, item->cchTextMax, wide);
        if (item->mask & TCIF_IMAGE) item->iImage = tab.image;
        if (item->mask & TCIF_PARAM) item->lParam = tab.data;
        if (item->mask & TCIF_STATE) item->dwState = tab.state & item->dwStateMask;
        return TRUE;
    }

    LRESULT Delete(int index) {
        if (index < 0 || index >= Count()) return FALSE;
        tabs_.erase(tabs_.begin() + index);
        // The selection stays on the same tab; deleting the selected one leaves none.
        if (current_ == index) current_ = -1;
        else if (current_ > index) --current_;
        if (focus_ == index) focus_ = -1;
        else if (focus_ > index) --focus_;
        // The first shown tab must remain a valid index: with first_ at 4 and four tabs left it
        // becomes 3. The inner max keeps the upper bound at 0 for an empty list, since std::clamp
        // needs its bounds in order.
        first_ = std::clamp(first_, 0, std::max(0, Count() - 1));
        Layout();
        return TRUE;
    }

    // A change asked for by the user: the parent may refuse it.
    void ChangeByUser(int index) {
        // The question goes out while current_ still holds the old tab, so a parent asking
        // TCM_GETCURSEL now learns which tab is being left, and after TCN_SELCHANGE which one was
        // chosen.
        if (SendNotify(TCN_SELCHANGING)) return;
        Select(index);
        SendNotify(TCN_SELCHANGE);
    }

    // Sends no notification and does not check the index, which the caller must have done.
    // Selection and focus move together here.
    void Select(int index) {
        current_ = index;
        focus_ = index;
        EnsureVisible(index);
        Redraw();
    }

    // ---- geometry ------------------------------------------------------------------------
    void Layout() {
        // Recomputes the derived sizes from scratch. The labels are measured on the window's DC
        // with the control's font selected, and the old font goes back before the DC is released.
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, Font());
        int textHeight = TextHeight(dc);
        SIZE image = ImageSize(images_);
        // A fixed height wins; otherwise the taller of text and image gets 6 pixels more, so text
        // of 13 and an image of 16 give a row of 22.
        rowHeight_ = fixedHeight_ ? fixedHeight_ : std::max(textHeight, static_cast<int>(image.cy)) + 6;
        total_ = 0;
        for (Tab& tab : tabs_) {
            SIZE size{};
            GetTextExtentPoint32W(dc, tab.text.c_str(), static_cast<int>(tab.text.size()), &size);
            // A label 40 wide takes 52 pixels with its padding, and 71 with an image 16 wide and
            // the gap of 3 after it. DrawTab steps over the image by the same amount, so the two
            // must change together.
            int w = size.cx + 2 * kPadX + (images_ && tab.image >= 0 ? image.cx + 3 : 0);
            if (Style() & TCS_FIXEDWIDTH && fixedWidth_) w = fixedWidth_;
            // The minimum applies to fixed widths too: a fixed 50 with a minimum of 80 gives 80.
            tab.width = std::max(w, minWidth_ ? minWidth_ : 2 * kPadX);
            total_ += tab.width;
        }
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        RECT client;
        GetClientRect(window_, &client);
        // The 4 leaves two pixels at each end of the row. In a client area 200 wide, tabs
        // totalling 196 still fit and 197 bring up the arrows.
        scrolling_ = total_ + 4 > client.right;
        // Without arrows the user could not scroll back to tabs left of first_, so the row returns
        // to its start.
        if (!scrolling_) first_ = 0;
        Redraw();
    }

    int ArrowsLeft() const {
        RECT client;
        GetClientRect(window_, &client);
        return client.right - 2 * kArrow;
    }

    bool InRow(POINT p) const {
        RECT row = RowRect();
        return PtInRect(&row, p);
    }

    // The strip is rowHeight_ + 2 pixels high; the extra two give the selected tab room to stand
    // out from the others.
    RECT RowRect() const {
        RECT client;
        GetClientRect(window_, &client);
        RECT row = client;
        if (Bottom()) row.top = client.bottom - rowHeight_ - 2;
        else row.bottom = rowHeight_ + 2;
        return row;
    }

    // Positions are counted from the first shown tab, which starts at x = 2; at most one of the
    // two loops runs. With widths 50, 60, 70 and first_ = 1, tab 2 starts at 62 and tab 0 at -48,
    // outside the window. The result is not cut at the arrows. The index must be valid.
    RECT ItemRect(int index) const {
        int x = 2;
        for (int i = first_; i < index; ++i) x += tabs_[static_cast<size_t>(i)].width;
        for (int i = index; i < first_; ++i) x -= tabs_[static_cast<size_t>(i)].width;
        RECT row = RowRect();
        RECT r{x, row.top + 2, x + tabs_[static_cast<size_t>(index)].width, row.bottom};
        if (Bottom()) r = RECT{x, row.top, r.right, row.bottom - 2};
        return r;
    }

    int HitTest(POINT p) const {
        if (scrolling_ && p.x >= ArrowsLeft()) return -1;
        for (int i = first_; i < Count(); ++i) {
            RECT r = ItemRect(i);
            // The selected tab is tested at the enlarged size in which DrawTab draws it.
            if (i == current_) InflateRect(&r, 2, 0), (Bottom() ? r.bottom += 2 : r.top -= 2);
            if (PtInRect(&r, p)) return i;
        }
        return -1;
    }

    void Scroll(int delta) {
        int last = LastFirst();
        // One click moves the row by one tab, and the row stops at tab 0 and at LastFirst.
        int next = std::clamp(first_ + delta, 0, last);
        if (next == first_) return;
        first_ = next;
        Redraw();
    }

    // The largest first tab that still leaves no room unused.
    int LastFirst() const {
        // Widths are added from the last tab backwards while they fit. Five tabs of 60 in a client
        // area 200 wide have room for 166: two fit, a third would need 180, so the answer is 3. If
        // even the last tab is too wide, i stays at Count() and is brought down to the last index.
        int room = ArrowsLeft() - 2, width = 0, i = Count();
        while (i > 0 && width + tabs_[static_cast<size_t>(i - 1)].width <= room) width += tabs_[static_cast<size_t>(--i)].width;
        return std::min(i, std::max(0, Count() - 1));
    }

    void EnsureVisible(int index) {
        if (!scrolling_ || index < 0) return;
        // A tab left of the view becomes the first one. For a tab too far right, first_ advances
        // until its right edge clears the arrows: with tabs of 60 and arrows at 168, tab 3 ends at
        // 242, 182, then 122, so first_ stops at 2. The loop ends at the tab itself, so one wider
        // than the row shows its start.
        if (index < first_) first_ = index;
        while (first_ < index && ItemRect(index).right > ArrowsLeft()) ++first_;
    }

    void AdjustRect(bool larger, RECT* r) const {
        // The two directions undo each other. With a row height of 20, the window rectangle
        // 0,0,200,100 becomes the display area 4,24,196,96: 4 from the frame and 20 more at the
        // top. The answer depends on rowHeight_, so it changes with the font or the images.
        int rowSpace = rowHeight_ + 2;
        if (larger) {
            InflateRect(r, kFrame, kFrame);
            if (Bottom()) r->bottom += rowSpace - kFrame + 2;
            else r->top -= rowSpace - kFrame + 2;
        } else {
            InflateRect(r, -kFrame, -kFrame);
            if (Bottom()) r->bottom -= rowSpace - kFrame + 2;
            else r->top += rowSpace - kFrame + 2;
        }
    }

    // ---- painting ------------------------------------------------------------------------
    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        FillRect(dc, &client, ParentColours(dc, WM_CTLCOLORSTATIC));
        RECT body = client;
        if (Bottom()) body.bottom -= rowHeight_ + 2;
        else body.top += rowHeight_ + 2;
        DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
        HGDIOBJ oldFont = SelectObject(dc, Font());
        SetBkMode(dc, TRANSPARENT);
        int limit = scrolling_ ? ArrowsLeft() : client.right;
        for (int i = first_; i < Count() && ItemRect(i).left < limit; ++i) {
            if (i != current_) DrawTab(dc, i, false);
        }
        // The selected tab is drawn after the others because its enlarged rectangle overlaps its
        // neighbours. The test against first_ also rules out a selection of -1, as first_ is not
        // negative.
        if (current_ >= first_ && current_ < Count() && ItemRect(current_).left < limit) DrawTab(dc, current_, true);
        // The arrows cover a tab cut at the end of the row.
        if (scrolling_) {
            RECT cover{limit, 0, client.right, rowHeight_ + 2};
            if (Bottom()) cover = RECT{limit, client.bottom - rowHeight_ - 2, client.right, client.bottom};
            FillRect(dc, &cover, GetSysColorBrush(COLOR_BTNFACE));
            DrawArrows(dc);
        }
        SelectObject(dc, oldFont);
    }

    void DrawTab(HDC dc, int index, bool selected) {
        RECT r = ItemRect(index);
        if (selected) {
            InflateRect(&r, 2, 0);
            if (Bottom()) r.bottom += 2;
            else r.top -= 2;
        }
        RECT face = r;
        if (selected) {
            if (Bottom()) face.top -= 2;
            else face.bottom += 2;  // covers the body's edge under the selected tab
        }
        FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));
        // The side facing the display area gets no edge, so the tab seems to grow out of it.
        DrawEdge(dc, &r, EDGE_RAISED, Bottom() ? (BF_LEFT | BF_RIGHT | BF_BOTTOM) : (BF_LEFT | BF_RIGHT | BF_TOP));
        const Tab& tab = tabs_[static_cast<size_t>(index)];
        RECT text = r;
        text.left += kPadX;
        if (images_ && tab.image >= 0) {
            SIZE image = ImageSize(images_);
            // The image is centred in the height of the tab: 16 pixels in a tab of 20 start 2
            // below its top.
            DrawImage(images_, tab.image, dc, text.left, r.top + (r.bottom - r.top - image.cy) / 2, ILD_TRANSPARENT);
            text.left += image.cx + 3;
        }
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawLabel(dc, tab.text, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT, !IsWindowEnabled(window_));
        if (selected && GetFocus() == window_) {
            RECT focus = r;
            InflateRect(&focus, -3, -3);
            DrawFocusRect(dc, &focus);
        }
    }

    void DrawArrows(HDC dc) {
        RECT row = RowRect();
        int left = ArrowsLeft();
        for (int i = 0; i < 2; ++i) {
            RECT r{left + i * kArrow, row.top + 1, left + (i + 1) * kArrow, row.top + 1 + std::min(kArrow, rowHeight_)};
            // The bounds are those Scroll uses, so an arrow turns inactive when the row has
            // reached its end on that side.
            bool enabled = i == 0 ? first_ > 0 : first_ < LastFirst();
            DrawFrameControl(dc, &r, DFC_SCROLL, (i == 0 ? DFCS_SCROLLLEFT : DFCS_SCROLLRIGHT) | (enabled ? 0 : DFCS_INACTIVE));
        }
    }

    // current_, focus_ and first_ are indices into this vector, so inserting or erasing a tab must
    // correct them as well.
    std::vector<Tab> tabs_;
    int current_ = -1;
    int focus_ = -1;
    int first_ = 0;  // the first tab shown while the row scrolls
    int rowHeight_ = 20;
    // Used only while the window has the TCS_FIXEDWIDTH style; 0 means widths come from the
    // labels.
    int fixedWidth_ = 0;
    // 0 means the row height follows the font and the images.
    int fixedHeight_ = 0;
    int minWidth_ = 0;
    int total_ = 0;
    bool scrolling_ = false;
    HIMAGELIST images_ = nullptr;
};

}  // namespace

// The class lives in an unnamed namespace, so other files reach it through this registration.
void RegisterTabControl() { RegisterControlClass(u"SysTabControl32", ControlProc<TabControl>); }

}  // namespace orv::controls
