// The list view: in report mode rows of items with sub-items under a row of column
// headings; in icon and small-icon mode a grid of items filled row by row; in list mode
// columns of items filled top to bottom and scrolled sideways. Small, large and state
// images, selection and focus, label editing in place, hit testing and the start of a drag.
// Changes the parent may refuse are asked first: LVN_ITEMCHANGING and LVN_BEGINLABELEDIT
// refuse with a nonzero answer; LVN_ENDLABELEDIT keeps the new text with a nonzero one.
#include <win/codepage.h>
#include <win/gdidraw.h>
#include "CommonControls.h"

#include <algorithm>
#include <vector>

namespace orv::controls {
namespace {

// One heading of the report. A column refers to the items' texts through subItem and not through
// its own position, so columns can be inserted or deleted without touching the items. Both writers
// of width, ReadColumn and SetColumnWidth, keep it at zero or more.
struct Column {
    std::u16string text;
    int width = 60;
    int format = LVCFMT_LEFT;
    int subItem = 0;
};

// One item with all its sub-item texts. Insert puts in texts[0] before storing the item and
// nothing shrinks the vector, so texts[0] can be read without a test; a higher sub-item may be
// absent. `state` holds the LVIS_ bits, with the one-based state image number from bit 12 upwards.
struct Item {
    std::vector<std::u16string> texts;  // by sub-item
    // Set from the text of sub-item 0 but valid for the whole row: while it is true, TextOf asks
    // the parent for every sub-item and ignores the stored texts.
    bool callbackText = false;
    int image = -1;
    UINT state = 0;
    LPARAM data = 0;
    int indent = 0;
};

// Handle turns messages into calls of the methods below, while ItemView calls the overrides for
// mouse, keys, painting and label editing. State changes of stored items go through ChangeState,
// which keeps focus_ and the notifications in step. Whatever alters counts, columns, image lists
// or the style ends in Changed, which recomputes the cached sizes. top_ counts scrolled lines, not
// items; PerLine converts between the two.
class ListView : public ItemView {
public:
    ListView(HWND window, const CREATESTRUCTW*) : ItemView(window) {}

    // The A and W forms of a message carry structures of the same layout, so both are cast to the
    // W type, and the flag passed on tells how to read or write the text pointer.
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case LVM_GETITEMCOUNT:
                return Count();
            case LVM_INSERTITEMA:
            case LVM_INSERTITEMW:
                return Insert(reinterpret_cast<const LVITEMW*>(lParam), message == LVM_INSERTITEMW);
            case LVM_SETITEMA:
            case LVM_SETITEMW:
                return SetItem(reinterpret_cast<const LVITEMW*>(lParam), message == LVM_SETITEMW);
            case LVM_GETITEMA:
            case LVM_GETITEMW:
                return GetItem(reinterpret_cast<LVITEMW*>(lParam), message == LVM_GETITEMW);
            case LVM_SETITEMTEXTA:
            case LVM_SETITEMTEXTW: {
                auto* item = reinterpret_cast<const LVITEMW*>(lParam);
                // A negative sub-item has to be refused here because SetText uses it to size and
                // index the texts.
                if (!item || !Valid(static_cast<int>(wParam)) || item->iSubItem < 0) return FALSE;
                SetText(static_cast<int>(wParam), item->iSubItem, item->pszText, message == LVM_SETITEMTEXTW);
                return TRUE;
            }
            case LVM_GETITEMTEXTA:
            case LVM_GETITEMTEXTW: {
                auto* item = reinterpret_cast<LVITEMW*>(lParam);
                if (!item || !Valid(static_cast<int>(wParam))) return 0;
                return TextOut(TextOf(static_cast<int>(wParam), item->iSubItem), item->pszText, item->cchTextMax,
                               message == LVM_GETITEMTEXTW);
            }
            case LVM_DELETEITEM:
                return Delete(static_cast<int>(wParam));
            case LVM_DELETEALLITEMS:
                return DeleteAll();
            case LVM_SETITEMSTATE: {
                auto* item = reinterpret_cast<const LVITEMW*>(lParam);
                if (!item) return FALSE;
                int index = static_cast<int>(wParam);
                if (index == -1) {
                    // A refusal by the parent for one item does not stop the others, and the
                    // answer is TRUE regardless.
                    for (int i = 0; i < Count(); ++i) ChangeState(i, item->state, item->stateMask);
                    return TRUE;
                }
                return Valid(index) && ChangeState(index, item->state, item->stateMask);
            }
            case LVM_GETITEMSTATE:
                return Valid(static_cast<int>(wParam)) ? (items_[wParam].state & static_cast<UINT>(lParam)) : 0;
            case LVM_GETNEXTITEM:
                return NextItem(static_cast<int>(wParam), static_cast<UINT>(LOWORD(lParam)));
            case LVM_GETSELECTEDCOUNT:
                return std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.state & LVIS_SELECTED; });
            case LVM_GETSELECTIONMARK:
                return mark_;
            case LVM_SETSELECTIONMARK: {
                // The new mark is stored as it comes, without a range check; nothing here uses
                // mark_ to index items_.
                int old = mark_;
                mark_ = static_cast<int>(lParam);
                return old;
            }
            case LVM_INSERTCOLUMNA:
            case LVM_INSERTCOLUMNW:
                return InsertColumn(static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam),
                                    message == LVM_INSERTCOLUMNW);
            case LVM_SETCOLUMNA:
            case LVM_SETCOLUMNW: {
                auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
                if (!column || !ValidColumn(static_cast<int>(wParam))) return FALSE;
                // Fields outside the structure's mask keep their present values.
                ReadColumn(columns_[wParam], column, message == LVM_SETCOLUMNW);
                Changed();
                return TRUE;
            }
            case LVM_GETCOLUMNA:
            case LVM_GETCOLUMNW: {
                auto* column = reinterpret_cast<LVCOLUMNW*>(lParam);
                if (!column || !ValidColumn(static_cast<int>(wParam))) return FALSE;
                const Column& c = columns_[wParam];
                if (column->mask & LVCF_TEXT) TextOut(c.text, column->pszText, column->cchTextMax, message == LVM_GETCOLUMNW);
                if (column->mask & LVCF_WIDTH) column->cx = c.width;
                if (column->mask & LVCF_FMT) column->fmt = c.format;
                if (column->mask & LVCF_SUBITEM) column->iSubItem = c.subItem;
                return TRUE;
            }
            case LVM_DELETECOLUMN:
                if (!ValidColumn(static_cast<int>(wParam))) return FALSE;
                // The remaining columns keep their subItem: after deleting the middle one of
                // columns showing 0, 1 and 2, the column now at index 1 still shows text 2.
                columns_.erase(columns_.begin() + static_cast<ptrdiff_t>(wParam));
                Changed();
                return TRUE;
            case LVM_GETCOLUMNWIDTH:
                return ValidColumn(static_cast<int>(wParam)) ? columns_[wParam].width : 0;
            case LVM_SETCOLUMNWIDTH:
                // The sign extension matters: the automatic widths are the negative codes -1 and
                // -2, which a bare LOWORD would turn into 65535 and 65534.
                return SetColumnWidth(static_cast<int>(wParam), static_cast<int>(static_cast<short>(LOWORD(lParam))));
            case LVM_HITTEST:
            case LVM_SUBITEMHITTEST:
                return HitTest(reinterpret_cast<LVHITTESTINFO*>(lParam));
            case LVM_GETITEMRECT: {
                auto* rect = reinterpret_cast<RECT*>(lParam);
                // On entry rect->left holds the LVIR_ code of the wanted part; the same structure
                // is then overwritten with the answer.
                if (!rect || !Valid(static_cast<int>(wParam))) return FALSE;
                *rect = PartRect(static_cast<int>(wParam), 0, rect->left);
                return TRUE;
            }
            case LVM_GETSUBITEMRECT: {
                auto* rect = reinterpret_cast<RECT*>(lParam);
                // Here the caller passes two values in the rectangle, the column in top and the
                // LVIR_ code in left. With no columns at all, even column 0 is refused.
                if (!rect || !Valid(static_cast<int>(wParam)) || !ValidColumn(rect->top)) return FALSE;
                *rect = PartRect(static_cast<int>(wParam), rect->top, rect->left);
                return TRUE;
            }
            case LVM_ENSUREVISIBLE:
                if (!Valid(static_cast<int>(wParam))) return FALSE;
                EnsureVisible(static_cast<int>(wParam));
                return TRUE;
            case LVM_GETTOPINDEX:
                return top_;
            case LVM_GETCOUNTPERPAGE:
                return PerPage() * PerLine();
            case LVM_SCROLL:
                // The distance comes in pixels and is cut to whole lines: with lines of 16 pixels,
                // 40 scrolls two lines and 15 none. The list mode takes the horizontal distance
                // from wParam, the others the vertical one from lParam.
                ScrollTo(top_ + static_cast<int>(Sideways() ? wParam : lParam) / std::max(1, lineSize_));
                return TRUE;
            case LVM_REDRAWITEMS:
                Redraw();
                return TRUE;
            case LVM_EDITLABELA:
            case LVM_EDITLABELW:
                return reinterpret_cast<LRESULT>(EditLabel(static_cast<int>(wParam)));
            case LVM_GETEDITCONTROL:
                return reinterpret_cast<LRESULT>(editor_.Field());
            case LVM_CANCELEDITLABEL:
                editor_.End(true);
                return 0;
            case LVM_SETIMAGELIST: {
                // wParam is unsigned, so this one test keeps the index within images_, whose last
                // slot is LVSIL_STATE.
                if (wParam > LVSIL_STATE) return 0;
                // The previous list goes back to the caller; the view holds image lists without
                // destroying them.
                HIMAGELIST old = images_[wParam];
                images_[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
                Changed();
                return reinterpret_cast<LRESULT>(old);
            }
            case LVM_GETIMAGELIST:
                return wParam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(images_[wParam]) : 0;
            case LVM_SETEXTENDEDLISTVIEWSTYLE: {
                DWORD old = exStyle_;
                // A zero mask means all bits, so the whole style is replaced. Otherwise bits
                // outside the mask survive: 0x21 with mask 0x20 and value 0 becomes 0x01.
                DWORD mask = wParam ? static_cast<DWORD>(wParam) : ~0u;
                exStyle_ = (exStyle_ & ~mask) | (static_cast<DWORD>(lParam) & mask);
                Redraw();
                return old;
            }
            case LVM_GETEXTENDEDLISTVIEWSTYLE:
                return exStyle_;
            case LVM_SETBKCOLOR:
                background_ = static_cast<COLORREF>(lParam);
                Redraw();
                return TRUE;
            case LVM_GETBKCOLOR:
                // CLR_NONE stands for "no colour set" and is reported as the window colour, which
                // is also what Paint fills with.
                return background_ == CLR_NONE ? GetSysColor(COLOR_WINDOW) : background_;
            case LVM_SORTITEMS:
                return Sort(reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam));
            case LVM_FINDITEMA:
            case LVM_FINDITEMW:
                return Find(static_cast<int>(wParam), reinterpret_cast<const LVFINDINFOW*>(lParam), message == LVM_FINDITEMW);
            case LVM_CREATEDRAGIMAGE:
                return reinterpret_cast<LRESULT>(DragImage(static_cast<int>(wParam), reinterpret_cast<POINT*>(lParam)));
            case LVM_GETSTRINGWIDTHA:
            case LVM_GETSTRINGWIDTHW:
                return TextWidth(TextIn(reinterpret_cast<const void*>(lParam), message == LVM_GETSTRINGWIDTHW));
            case WM_STYLECHANGED:
                // The view mode is read from the style at each use, but the row, cell and heading
                // sizes are cached and must be computed again when it changes.
                Changed();
                return 0;
            case WM_LBUTTONDBLCLK: {
                // The press is dealt with before the hit test, so the item reported is the one
                // under the pointer after any changes the press led to.
                SecondPress(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, wParam);
                NMITEMACTIVATE activate{};
                activate.iItem = HitRow(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                activate.ptAction = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                SendNotify(&activate.hdr, NM_DBLCLK);
                if (activate.iItem >= 0) SendNotify(&activate.hdr, LVN_ITEMACTIVATE);
                return 0;
            }
            default:
                return ItemView::Handle(message, wParam, lParam);
        }
    }

private:
    int Count() const { return static_cast<int>(items_.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    bool ValidColumn(int index) const { return index >= 0 && index < static_cast<int>(columns_.size()); }
    // The view modes are values of a two-bit field, not separate flags, so they have to be
    // compared for equality after masking.
    DWORD View() const { return Style() & LVS_TYPEMASK; }
    bool Report() const { return View() == LVS_REPORT; }
    bool IconGrid() const { return View() == LVS_ICON || View() == LVS_SMALLICON; }
    bool Headings() const { return Report() && !(Style() & LVS_NOCOLUMNHEADER); }

    // ---- items ---------------------------------------------------------------------------
    std::u16string TextOf(int index, int subItem) {
        // For a callback item this sends a notification, so the parent's code can run inside any
        // call of TextOf. For stored texts, a sub-item outside the vector gives an empty string.
        Item& item = items_[static_cast<size_t>(index)];
        if (item.callbackText) return AskText(index, subItem);
        return subItem >= 0 && static_cast<size_t>(subItem) < item.texts.size() ? item.texts[static_cast<size_t>(subItem)]
                                                                              : std::u16string();
    }

    // LVN_GETDISPINFO for an item whose text is the parent's.
    std::u16string AskText(int index, int subItem) {
        // Zero-filled, so a parent that leaves the buffer alone yields an empty text.
        std::vector<char16_t> buffer(260, 0);
        NMLVDISPINFOW info{};
        info.item.mask = LVIF_TEXT;
        info.item.iItem = index;
        info.item.iSubItem = subItem;
        info.item.lParam = items_[static_cast<size_t>(index)].data;
        info.item.pszText = buffer.data();
        // An ANSI parent gets the same memory counted in bytes: 520 instead of 260 characters.
        info.item.cchTextMax = static_cast<int>(unicode_ ? buffer.size() : buffer.size() * 2);
        SendNotify(&info.hdr, Code(LVN_GETDISPINFOA, LVN_GETDISPINFOW));
        // The parent may have filled the buffer or pointed pszText at a string of its own, so the
        // pointer is read back from the structure.
        if (!info.item.pszText) return {};
        if (unicode_) {
            const char16_t* p = info.item.pszText;
            size_t n = 0;
            // The length limit applies to our own buffer, which may be filled without a
            // terminator. A string of the parent's has no known size and is read up to its
            // terminating zero.
            bool inside = p == buffer.data();
            while ((inside ? n < buffer.size() : true) && p[n]) ++n;
            return std::u16string(p, n);
        }
        const char* p = reinterpret_cast<const char*>(info.item.pszText);
        // The same rule for ANSI text, with the limit in bytes.
        size_t limit = reinterpret_cast<const char16_t*>(p) == buffer.data() ? buffer.size() * 2 : SIZE_MAX;
        size_t n = 0;
        while (n < limit && p[n]) ++n;
        return AnsiToWide(std::string(p, n));
    }

    void SetText(int index, int subItem, const void* text, bool wide) {
        Item& item = items_[static_cast<size_t>(index)];
        // Giving sub-item 0 an ordinary text ends the callback state of the row; setting another
        // sub-item leaves the flag as it is.
        if (subItem == 0) item.callbackText = IsTextCallback(text);
        // Skipped sub-items are filled with empty texts: setting sub-item 3 of an item with one
        // text grows the vector to four.
        if (item.texts.size() <= static_cast<size_t>(subItem)) item.texts.resize(static_cast<size_t>(subItem) + 1);
        item.texts[static_cast<size_t>(subItem)] = TextIn(text, wide);
        // A repaint is enough, since the sizes computed by Changed depend on the font and images
        // and not on item texts.
        Redraw();
    }

    LRESULT Insert(const LVITEMW* source, bool wide) {
        // Items are created through sub-item 0; texts of further sub-items are set afterwards with
        // SetItem or SetText.
        if (!source || source->iSubItem != 0) return -1;
        Item item;
        item.texts.emplace_back();
        // A position past the end appends: 99 in a list of five items becomes 5.
        int at = std::clamp(source->iItem, 0, Count());
        if (source->mask & LVIF_TEXT) {
            item.callbackText = IsTextCallback(source->pszText);
            item.texts[0] = TextIn(source->pszText, wide);
        }
        if (source->mask & LVIF_IMAGE) item.image = source->iImage;
        if (source->mask & LVIF_PARAM) item.data = source->lParam;
        if (source->mask & LVIF_INDENT) item.indent = source->iIndent;
        if (source->mask & LVIF_STATE) item.state = source->state & source->stateMask;
        // With a sort style the requested position is ignored. The scan passes items that are
        // equal, so a new "b" among a, b, c lands at index 2. The comparison goes by character
        // code and is case-sensitive, unlike the one in Find.
        if (Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
            bool down = Style() & LVS_SORTDESCENDING;
            at = 0;
            while (at < Count() && (down ? items_[static_cast<size_t>(at)].texts[0] >= item.texts[0]
                                         : items_[static_cast<size_t>(at)].texts[0] <= item.texts[0]))
                ++at;
        }
        items_.insert(items_.begin() + at, std::move(item));
        // Both indices follow their items; a value of -1 is below `at` and stays.
        if (focus_ >= at) ++focus_;
        if (mark_ >= at) ++mark_;
        if (items_[static_cast<size_t>(at)].state & LVIS_FOCUSED) SetFocusItem(at);
        NMLISTVIEW note{};
        note.iItem = at;
        // The item is already stored at `at` when the parent hears of it, so the parent can query
        // or fill it from the handler.
        SendNotify(&note.hdr, LVN_INSERTITEM);
        Changed();
        return at;
    }

    LRESULT SetItem(const LVITEMW* source, bool wide) {
        if (!source || !Valid(source->iItem) || source->iSubItem < 0) return FALSE;
        Item& item = items_[static_cast<size_t>(source->iItem)];
        if (source->mask & LVIF_TEXT) SetText(source->iItem, source->iSubItem, source->pszText, wide);
        // Image, data, indent and state belong to the item as a whole, so they are ignored when
        // the structure names a further sub-item.
        if (source->iSubItem == 0) {
            if (source->mask & LVIF_IMAGE) item.image = source->iImage;
            if (source->mask & LVIF_PARAM) item.data = source->lParam;
            if (source->mask & LVIF_INDENT) item.indent = source->iIndent;
            // ChangeState comes last because it runs the parent's code, after which `item` must
            // not be touched. If the parent refuses, the answer is FALSE, though the text, image,
            // data and indent given along with it are already stored.
            if (source->mask & LVIF_STATE && !ChangeState(source->iItem, source->state, source->stateMask)) return FALSE;
        }
        Redraw();
        return TRUE;
    }

    LRESULT GetItem(LVITEMW* target, bool wide) {
        if (!target || !Valid(target->iItem)) return FALSE;
        const Item& item = items_[static_cast<size_t>(target->iItem)];
        if (target->mask & LVIF_TEXT) TextOut(TextOf(target->iItem, target->iSubItem), target->pszText, target->cchTextMax, wide);
        if (target->mask & LVIF_IMAGE) target->iImage = item.image;
        if (target->mask & LVIF_PARAM) target->lParam = item.data;
        if (target->mask & LVIF_INDENT) target->iIndent = item.indent;
        // Bits outside stateMask are returned as zero.
        if (target->mask & LVIF_STATE) target->state = item.state & target->stateMask;
        return TRUE;
    }

    LRESULT Delete(int index) {
        if (!Valid(index)) return FALSE;
        // Editing must end while the index still names the item being edited.
        if (editing_ == index) editor_.End(true);
        NMLISTVIEW note{};
        note.iItem = index;
        note.lParam = items_[static_cast<size_t>(index)].data;
        // Sent before the erase, so the parent can still read the item and release what its lParam
        // refers to.
        SendNotify(&note.hdr, LVN_DELETEITEM);
        items_.erase(items_.begin() + index);
        // Adjusts one stored index for the removed item. After deleting 2, an index of 5 becomes
        // 4, 1 stays, and 2 itself becomes -1, so the focus is not passed to a neighbour.
        auto shift = [index](int& at) {
            if (at == index) at = -1;
            else if (at > index) --at;
        };
        shift(focus_);
        shift(mark_);
        shift(editing_);
        Changed();
        return TRUE;
    }

    LRESULT DeleteAll() {
        if (items_.empty()) return TRUE;
        editor_.End(true);
        NMLISTVIEW note{};
        note.iItem = -1;
        // A nonzero answer to LVN_DELETEALLITEMS spares the parent one LVN_DELETEITEM per item.
        bool quiet = SendNotify(&note.hdr, LVN_DELETEALLITEMS) != 0;
        if (!quiet) {
            // The items stay in place until the parent has been told about all of them, so the
            // indices sent remain true during the loop.
            for (int i = 0; i < Count(); ++i) {
                NMLISTVIEW one{};
                one.iItem = i;
                one.lParam = items_[static_cast<size_t>(i)].data;
                SendNotify(&one.hdr, LVN_DELETEITEM);
            }
        }
        items_.clear();
        // These indices and top_ must be reset before Changed, which works out the scroll bar from
        // the now empty list.
        focus_ = mark_ = editing_ = -1;
        top_ = 0;
        Changed();
        return TRUE;
    }

    // Changes the state bits under `mask`, asking the parent first; false when refused.
    bool ChangeState(int index, UINT state, UINT mask) {
        // This reference is good up to the first SendNotify, whose handler may insert or delete
        // items; that is why the code below tests the index again and fetches the item a second
        // time.
        Item& item = items_[static_cast<size_t>(index)];
        // Bits under the mask come from `state`, the others from the item: a focused item (1)
        // given state 2 with mask 3 ends up selected and no longer focused (2).
        UINT next = (item.state & ~mask) | (state & mask);
        // No change means no notifications. It also lets callers such as SetFocusItem be used
        // freely on an item that already has the bits.
        if (next == item.state) return true;
        NMLISTVIEW note{};
        note.iItem = index;
        note.uNewState = next;
        note.uOldState = item.state;
        note.uChanged = LVIF_STATE;
        note.lParam = item.data;
        if (SendNotify(&note.hdr, LVN_ITEMCHANGING)) return false;
        if (!Valid(index)) return false;
        // In a single-selection list the others are deselected before this item is marked. Each
        // goes through ChangeState itself, so the parent gets the pair of notifications for it and
        // may refuse.
        if ((next & LVIS_SELECTED) && (Style() & LVS_SINGLESEL)) {
            for (int i = 0; i < Count(); ++i)
                if (i != index && (items_[static_cast<size_t>(i)].state & LVIS_SELECTED)) ChangeState(i, 0, LVIS_SELECTED);
        }
        // The old holder gives up the focus first; its nested call sets focus_ to -1, and the
        // assignment further down then names the new item.
        if ((next & LVIS_FOCUSED) && focus_ != index && Valid(focus_)) ChangeState(focus_, 0, LVIS_FOCUSED);
        Item& again = items_[static_cast<size_t>(index)];
        // The old state is read again, because handlers run since the first reading may have
        // altered it.
        note.uOldState = again.state;
        again.state = next;
        // Keeps focus_ equal to the index of the item carrying LVIS_FOCUSED, in both directions.
        if (next & LVIS_FOCUSED) focus_ = index;
        else if (focus_ == index) focus_ = -1;
        // Any change that leaves the item selected moves the mark here, a toggled check box
        // included.
        if (next & LVIS_SELECTED) mark_ = index;
        SendNotify(&note.hdr, LVN_ITEMCHANGED);
        Redraw();
        return true;
    }

    void SetFocusItem(int index) { ChangeState(index, LVIS_FOCUSED, LVIS_FOCUSED); }

    int NextItem(int start, UINT flags) const {
        // The search begins beside `start`, which is itself left out, so -1 begins with item 0. An
        // item must have all the wanted bits; with no state flag given, `want` is 0 and the direct
        // neighbour matches.
        UINT want = 0;
        if (flags & LVNI_FOCUSED) want |= LVIS_FOCUSED;
        if (flags & LVNI_SELECTED) want |= LVIS_SELECTED;
        if (flags & LVNI_CUT) want |= LVIS_CUT;
        if (flags & LVNI_DROPHILITED) want |= LVIS_DROPHILITED;
        int step = (flags & LVNI_ABOVE) ? -1 : 1;
        for (int i = start + step; i >= 0 && i < Count(); i += step)
            if ((items_[static_cast<size_t>(i)].state & want) == want) return i;
        return -1;
    }

    LRESULT Sort(PFNLVCOMPARE compare, LPARAM param) {
        if (!compare) return FALSE;
        // editing_ is an index and would name a different item once the order changes.
        editor_.End(true);
        // The callback sees the items' lParam values, not their indices or texts. Items it calls
        // equal keep their present order.
        std::stable_sort(items_.begin(), items_.end(),
                         [&](const Item& a, const Item& b) { return compare(a.data, b.data, param) < 0; });
        // The focus flag moved with its item, so the new index is found by looking for the flag.
        focus_ = NextItem(-1, LVNI_FOCUSED);
        Redraw();
        return TRUE;
    }

    LRESULT Find(int start, const LVFINDINFOW* info, bool wide) {
        if (!info) return -1;
        // The string pointer is read when a flag says that there is one; a search by lParam need
        // not fill it in.
        std::u16string wanted = (info->flags & (LVFI_STRING | LVFI_PARTIAL)) ? TextIn(info->psz, wide) : u"";
        // Lowers A to Z and leaves other letters alone.
        auto lower = [](std::u16string s) {
            for (auto& c : s)
                if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
            return s;
        };
        wanted = lower(wanted);
        // The search starts after `start` and ends at the last item without wrapping around.
        for (int i = start + 1; i < Count(); ++i) {
            // A search by data takes precedence over the text flags and never asks for a text.
            if (info->flags & LVFI_PARAM) {
                if (items_[static_cast<size_t>(i)].data == info->lParam) return i;
                continue;
            }
            std::u16string text = lower(TextOf(i, 0));
            // For a partial search the item's beginning is compared: "rep" finds "Report". A text
            // shorter than the wanted one compares unequal.
            if ((info->flags & LVFI_PARTIAL) ? text.compare(0, wanted.size(), wanted) == 0 : text == wanted) return i;
        }
        return -1;
    }

    // ---- columns -------------------------------------------------------------------------
    void ReadColumn(Column& c, const LVCOLUMNW* source, bool wide) {
        // Copies the fields named by the mask, which lets InsertColumn fill a column with defaults
        // and LVM_SETCOLUMN change an existing one through the same code.
        if (source->mask & LVCF_TEXT) c.text = TextIn(source->pszText, wide);
        // Column positions are running sums of the widths, so a negative width would make columns
        // overlap.
        if (source->mask & LVCF_WIDTH) c.width = std::max(0, source->cx);
        if (source->mask & LVCF_FMT) c.format = source->fmt;
        if (source->mask & LVCF_SUBITEM) c.subItem = source->iSubItem;
    }

    LRESULT InsertColumn(int index, const LVCOLUMNW* source, bool wide) {
        if (!source || index < 0) return -1;
        // A position past the end appends the column.
        index = std::min(index, static_cast<int>(columns_.size()));
        Column c;
        // Set before ReadColumn, so that a sub-item given by the caller replaces this default.
        // Columns further right keep the sub-items they had.
        c.subItem = index;
        ReadColumn(c, source, wide);
        // The first column is always left aligned.
        if (index == 0) c.format &= ~LVCFMT_JUSTIFYMASK;
        columns_.insert(columns_.begin() + index, c);
        Changed();
        return index;
    }

    LRESULT SetColumnWidth(int index, int width) {
        // The list mode has one width for all its columns, addressed as column 0. The automatic
        // widths are negative and so are refused here.
        if (View() == LVS_LIST) {
            if (index != 0 || width <= 0) return FALSE;
            listWidth_ = width;
            Changed();
            return TRUE;
        }
        // A report without columns accepts a width for column 0 by creating that column first.
        if (!ValidColumn(index) && !(columns_.empty() && index == 0)) return FALSE;
        if (columns_.empty()) columns_.push_back(Column{});
        Column& c = columns_[static_cast<size_t>(index)];
        if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
            // Twelve pixels are added around a text, and the column of sub-item 0 also needs room
            // for the images. A text of 70 beside one small image of 16 gives 70 + 12 + 18 = 100.
            // The heading counts just for the USEHEADER form.
            int widest = width == LVSCW_AUTOSIZE_USEHEADER ? TextWidth(c.text) + 12 : 0;
            for (int i = 0; i < Count(); ++i) widest = std::max(widest, TextWidth(TextOf(i, c.subItem)) + 12 + (c.subItem == 0 ? IconSpace() : 0));
            // The last column also takes up the space left in the window: behind columns of 100
            // and 80 in a client width of 300 it becomes at least 120 wide.
            if (width == LVSCW_AUTOSIZE_USEHEADER && index + 1 == static_cast<int>(columns_.size())) {
                RECT client;
                GetClientRect(window_, &client);
                int left = 0;
                for (int i = 0; i < index; ++i) left += columns_[static_cast<size_t>(i)].width;
                widest = std::max(widest, static_cast<int>(client.right) - left);
            }
            width = widest;
        }
        c.width = std::max(0, width);
        Changed();
        return TRUE;
    }

    // ---- geometry ------------------------------------------------------------------------
    int IconSpace() const {
        // The two-pixel gap behind each image must agree with PartRect, which places the images
        // with the same gaps; otherwise automatic widths would cut off texts.
        int space = 0;
        if (images_[LVSIL_STATE]) space += ImageSize(images_[LVSIL_STATE]).cx + 2;
        if (images_[LVSIL_SMALL]) space += ImageSize(images_[LVSIL_SMALL]).cx + 2;
        return space;
    }

    // Recomputes the cached sizes from the font, the image lists and the view mode, then updates
    // the scroll bar and repaints. It does not look at the items' texts, so it costs the same for
    // a long list as for a short one unless texts are wanted while painting.
    void Changed() override {
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, Font());
        int text = TextHeight(dc);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        int image = std::max(ImageSize(images_[LVSIL_SMALL]).cy, ImageSize(images_[LVSIL_STATE]).cy);
        // The taller of text and image decides: text of 13 and images of 16 give rows of 17.
        rowHeight_ = std::max(text + 2, static_cast<int>(image) + 1);
        // Zero doubles as the sign that there are no headings: Paint tests it, and the row
        // positions simply add it.
        headerHeight_ = Headings() ? text + 6 : 0;
        textHeight_ = text;
        const SIZE icon = LargeIconSize();
        switch (View()) {
            case LVS_ICON:
                // An icon over a label of up to two lines.
                cellWidth_ = std::max<int>(GetSystemMetrics(SM_CXICONSPACING), icon.cx + 16);
                // Room for two lines of label: an icon of 32 and text of 13 give 32 + 6 + 26 + 4 =
                // 68.
                cellHeight_ = icon.cy + 6 + 2 * text + 4;
                lineSize_ = cellHeight_;
                break;
            case LVS_SMALLICON:
            case LVS_LIST:
                // A width set by the program wins. Otherwise there is room for about sixteen
                // average characters: with 18 pixels of images and characters of 6 that is 18 + 96
                // + 8 = 122.
                cellWidth_ = listWidth_ ? listWidth_ : IconSpace() + 16 * std::max<int>(1, metrics.tmAveCharWidth) + 8;
                cellHeight_ = rowHeight_;
                // A scrolled line is a column in the list mode, so its size is a width; in the
                // small-icon grid it is a row height.
                lineSize_ = View() == LVS_LIST ? cellWidth_ : rowHeight_;
                break;
            default:
                lineSize_ = rowHeight_;
                break;
        }
        // The direction and the line size must be settled before the scroll bar is updated.
        SetSideways(View() == LVS_LIST);
        UpdateScrollBar();
        Redraw();
    }

    SIZE LargeIconSize() const {
        SIZE size = ImageSize(images_[LVSIL_NORMAL]);
        // Without a usable image list the system's icon size keeps the layout of the icon view.
        if (size.cx <= 0 || size.cy <= 0) size = SIZE{GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
        return size;
    }

    // Items on one scrolled line: one row in the report, a row of the grid in the icon
    // views, a column in the list view.
    int PerLine() const {
        // Cells that fit only in part are not counted: 310 pixels hold four cells of 75. The
        // result is at least 1 even in a tiny window, because LineCount, LineOf and RowRect divide
        // by it.
        RECT client;
        GetClientRect(window_, &client);
        switch (View()) {
            case LVS_ICON:
            case LVS_SMALLICON: return std::max(1, static_cast<int>(client.right) / std::max(1, cellWidth_));
            case LVS_LIST: return std::max(1, static_cast<int>(client.bottom) / std::max(1, cellHeight_));
            default: return 1;
        }
    }

    int LineCount() const override {
        const int per = PerLine();
        // Rounds up, so a partly filled line counts: ten items at four a line make three lines,
        // and no items make none.
        return (Count() + per - 1) / per;
    }

    int LineOf(int index) const { return index / PerLine(); }

    void EnsureVisible(int index) { EnsureLineVisible(LineOf(index)); }

    // The whole cell of an item: its row in the report, its place in the grid or column.
    RECT RowRect(int index) const {
        if (!Report()) {
            const int per = PerLine(), line = index / per - top_, place = index % per;
            if (View() == LVS_LIST)
                return RECT{line * cellWidth_, place * cellHeight_, (line + 1) * cellWidth_, (place + 1) * cellHeight_};
            return RECT{place * cellWidth_, line * cellHeight_, (place + 1) * cellWidth_, (line + 1) * cellHeight_};
        }
        RECT client;
        GetClientRect(window_, &client);
        int width = 0;
        for (const Column& c : columns_) width += c.width;
        // A report without columns still has rows, as wide as the window.
        if (columns_.empty()) width = client.right;
        // With headings of 19, rows of 17 and top_ 3, item 5 starts at 19 + 2 * 17 = 53.
        int y = headerHeight_ + (index - top_) * rowHeight_;
        return RECT{0, y, width, y + rowHeight_};
    }

    // The parts of an item in the icon view: the icon centred at the top of its cell, the
    // state image at the icon's lower left, the label under the icon.
    RECT IconViewPart(int index, int code) const {
        const RECT cell = RowRect(index);
        const SIZE icon = LargeIconSize();
        // An icon of 32 in a cell of 75 starts 21 pixels from the cell's left edge.
        const int left = cell.left + (cell.right - cell.left - icon.cx) / 2;
        const RECT image{left, cell.top + 2, left + icon.cx, cell.top + 2 + icon.cy};
        const RECT label{cell.left + 2, image.bottom + 2, cell.right - 2, cell.bottom - 2};
        switch (code) {
            case LVIR_ICON: return image;
            case LVIR_LABEL: return label;
            // A code private to this class, outside the LVIR_ values; PartRect knows it too, and
            // HitRow, HitTest and DrawRow ask with it.
            case -1: {
                const SIZE state = ImageSize(images_[LVSIL_STATE]);
                return RECT{image.left - state.cx, image.bottom - state.cy, image.left, image.bottom};
            }
            case LVIR_SELECTBOUNDS: return RECT{label.left, image.top, label.right, label.bottom};
            default: return cell;
        }
    }

    int ColumnLeft(int column) const {
        // The sum starts at the client area's left edge, and `column` must not exceed the number
        // of columns.
        int x = 0;
        for (int i = 0; i < column; ++i) x += columns_[static_cast<size_t>(i)].width;
        return x;
    }

    // The bounds (LVIR_BOUNDS), icon (LVIR_ICON) or label (LVIR_LABEL) of an item's cell.
    RECT PartRect(int index, int column, int code) const {
        if (View() == LVS_ICON) return IconViewPart(index, code);
        RECT row = RowRect(index);
        // A column after the first has no images, so its whole cell is the answer whatever the
        // code.
        if (column > 0 && ValidColumn(column)) {
            int left = ColumnLeft(column);
            return RECT{left, row.top, left + columns_[static_cast<size_t>(column)].width, row.bottom};
        }
        // The right edge of the label: the first column's in a report, otherwise the cell's.
        int first = columns_.empty() || !Report() ? row.right : columns_[0].width;
        // x moves right past each image that exists. With both lists 16 wide, the state image gets
        // 2 to 20, the icon 20 to 38, and the label starts at 38. A missing list leaves an empty
        // rectangle, which no point can hit.
        int x = row.left + 2;
        RECT state{x, row.top, x, row.bottom};
        if (images_[LVSIL_STATE]) state.right = x += ImageSize(images_[LVSIL_STATE]).cx + 2;
        RECT icon{x, row.top, x, row.bottom};
        if (images_[LVSIL_SMALL]) icon.right = x += ImageSize(images_[LVSIL_SMALL]).cx + 2;
        // When the column is narrower than the images, the label becomes empty instead of having
        // its right edge left of its left one.
        RECT label{x, row.top, std::max(x, first), row.bottom};
        switch (code) {
            case LVIR_ICON: return icon;
            case LVIR_LABEL: return label;
            case LVIR_SELECTBOUNDS:
                return (exStyle_ & LVS_EX_FULLROWSELECT) ? row : RECT{icon.left, row.top, label.right, row.bottom};
            case -1: return state;  // the state image, for hit tests
            default: return row;
        }
    }

    int HitRow(POINT p) const {
        // In the grid and list modes negative points are turned away first, because the integer
        // division would round them towards zero and so into the first cells.
        if (!Report()) {
            // The cell under the point, when the point is on its image or label.
            if (p.x < 0 || p.y < 0) return -1;
            const int per = PerLine();
            const int across = p.x / std::max(1, cellWidth_), down = p.y / std::max(1, cellHeight_);
            const int index = View() == LVS_LIST ? (top_ + across) * per + down : (top_ + down) * per + across;
            // The strip beyond the last full cell must miss: with four cells a line, a point in a
            // fifth would otherwise yield the first item of the next line.
            if ((View() == LVS_LIST ? down : across) >= per || !Valid(index)) return -1;
            const RECT icon = PartRect(index, 0, LVIR_ICON), label = PartRect(index, 0, LVIR_LABEL),
                       state = PartRect(index, 0, -1);
            for (const RECT& r : {state, icon, label})
                if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return index;
            return -1;
        }
        if (p.y < headerHeight_) return -1;
        int index = top_ + (p.y - headerHeight_) / std::max(1, rowHeight_);
        if (!Valid(index)) return -1;
        RECT row = RowRect(index);
        // Space to the right of the last column belongs to no item.
        return p.x >= row.left && p.x < row.right ? index : -1;
    }

    LRESULT HitTest(LVHITTESTINFO* info) const {
        if (!info) return -1;
        info->iItem = -1;
        info->iSubItem = 0;
        RECT client;
        GetClientRect(window_, &client);
        POINT p = info->pt;
        // The headings count as above the items; the test for a negative y covers views without
        // headings.
        if (p.y < headerHeight_ || p.y < 0) {
            info->flags = LVHT_ABOVE;
            return -1;
        }
        if (p.y >= client.bottom) info->flags = LVHT_BELOW;
        else if (p.x < 0) info->flags = LVHT_TOLEFT;
        else if (p.x >= client.right) info->flags = LVHT_TORIGHT;
        else info->flags = 0;
        if (info->flags) return -1;
        int index = HitRow(p);
        if (index < 0) {
            info->flags = LVHT_NOWHERE;
            return -1;
        }
        // iSubItem receives the column's position, not the sub-item whose text the column shows. A
        // column of width zero cannot match.
        if (Report())
            for (size_t c = 0; c < columns_.size(); ++c)
                if (p.x >= ColumnLeft(static_cast<int>(c)) && p.x < ColumnLeft(static_cast<int>(c)) + columns_[c].width)
                    info->iSubItem = static_cast<int>(c);
        // In a row only the left and right edges of a part count.
        auto inside = [&](const RECT& r) {
            return p.x >= r.left && p.x < r.right && (Report() || (p.y >= r.top && p.y < r.bottom));
        };
        // The state image is tried before the icon, and whatever is left counts as label. In a
        // report that includes the cells of all further columns.
        if (inside(PartRect(index, 0, -1))) info->flags = LVHT_ONITEMSTATEICON;
        else if (inside(PartRect(index, 0, LVIR_ICON))) info->flags = LVHT_ONITEMICON;
        else info->flags = LVHT_ONITEMLABEL;
        info->iItem = index;
        return index;
    }

    // ---- mouse and keys ------------------------------------------------------------------
    // Every press counts: a click beside the items is told to the parent too.
    bool Press(bool right, POINT p, WPARAM keys) override {
        LVHITTESTINFO hit{};
        hit.pt = p;
        int index = static_cast<int>(HitTest(&hit));
        // Noted before this press changes anything: the item had the focus and was the sole
        // selected one, being both the first selected item and the last. Clicked uses it to tell a
        // second click from the one that selected the item.
        wasFocusedSelected_ = index >= 0 && index == focus_ && (items_[static_cast<size_t>(index)].state & LVIS_SELECTED) &&
                              NextItem(-1, LVNI_SELECTED) == index && NextItem(index, LVNI_SELECTED) < 0;
        if (index >= 0 && hit.flags == LVHT_ONITEMSTATEICON && (exStyle_ & LVS_EX_CHECKBOXES) && !right) {
            // State image 1 is the empty box and 2 the checked one. 2 goes back to 1; anything
            // else, including no image at all, becomes 2.
            UINT image = (items_[static_cast<size_t>(index)].state & LVIS_STATEIMAGEMASK) >> 12;
            ChangeState(index, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
        }
        if (index >= 0) {
            bool toggle = (keys & MK_CONTROL) && !(Style() & LVS_SINGLESEL);
            if (toggle) {
                // Flips the selection and adds the focus. The mask keeps the item's other bits,
                // such as its state image, out of the change.
                ChangeState(index, (items_[static_cast<size_t>(index)].state ^ LVIS_SELECTED) | LVIS_FOCUSED,
                            LVIS_SELECTED | LVIS_FOCUSED);
            } else if (!(items_[static_cast<size_t>(index)].state & LVIS_SELECTED) || right) {
                // An unselected item becomes the sole selection at once; the right button does
                // this on a selected item too.
                SelectOnly(index);
            } else {
                // Pressing an item that is already selected leaves the others selected, so a drag
                // can start with the whole selection.
                SetFocusItem(index);
            }
        } else if (!(keys & MK_CONTROL)) {
            // A press beside the items clears the selection but leaves the focus where it was;
            // with Ctrl held, nothing changes.
            for (int i = 0; i < Count(); ++i) ChangeState(i, 0, LVIS_SELECTED);
        }
        // -1 for a press beside the items; NotifyClick passes that on as the item.
        pressItem_ = index;
        return true;
    }

    bool PressOnItem() const override { return Valid(pressItem_); }

    void NotifyDrag(bool right) override {
        NMLISTVIEW note{};
        // pressItem_ indexes items_ here without a test, so PressOnItem must have answered true.
        // The point sent is where the button went down, not where the pointer is by now.
        note.iItem = pressItem_;
        note.ptAction = pressAt_;
        note.lParam = items_[static_cast<size_t>(pressItem_)].data;
        SendNotify(&note.hdr, right ? LVN_BEGINRDRAG : LVN_BEGINDRAG);
    }

    LRESULT NotifyClick(bool right, POINT p) override {
        NMITEMACTIVATE click{};
        click.iItem = pressItem_;
        click.ptAction = p;
        return SendNotify(&click.hdr, right ? NM_RCLICK : NM_CLICK);
    }

    // A second click on the label of the one selected item edits it.
    void Clicked(POINT p) override {
        if (!wasFocusedSelected_ || !Valid(pressItem_) || !(Style() & LVS_EDITLABELS)) return;
        LVHITTESTINFO hit{};
        hit.pt = p;
        // The click must end on the label of the item where it began; an icon or check box does
        // not start editing.
        if (HitTest(&hit) == pressItem_ && hit.flags == LVHT_ONITEMLABEL) EditLabel(pressItem_);
    }

    void RemoveAll() override { DeleteAll(); }

    void SelectOnly(int index) {
        // The others are deselected first, so the parent hears of the losses before the gain.
        for (int i = 0; i < Count(); ++i)
            if (i != index && (items_[static_cast<size_t>(i)].state & LVIS_SELECTED)) ChangeState(i, 0, LVIS_SELECTED);
        ChangeState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }

    void OnKey(UINT vk) override {
        NMLVKEYDOWN note{};
        note.wVKey = static_cast<WORD>(vk);
        // The parent hears of a key before it acts, even when the list is empty. Its handler may
        // change the items, so the count is taken afterwards; an empty list would give the clamp
        // below an upper bound of -1.
        SendNotify(&note.hdr, LVN_KEYDOWN);
        if (Count() == 0) return;
        int at = focus_ < 0 ? 0 : focus_;
        int next = at;
        switch (vk) {
            case VK_UP: next = at - (IconGrid() ? PerLine() : 1); break;
            // Without a focused item the first Down goes to item 0 instead of skipping to the
            // second.
            case VK_DOWN: next = focus_ < 0 ? 0 : at + (IconGrid() ? PerLine() : 1); break;
            case VK_LEFT:
            case VK_RIGHT:
                if (Report()) return;
                // In the list mode Left and Right jump a whole column; in the icon grids they move
                // to the neighbouring item.
                next = at + (vk == VK_LEFT ? -1 : 1) * (View() == LVS_LIST ? PerLine() : 1);
                break;
            case VK_PRIOR: next = at - PerPage() * PerLine(); break;
            case VK_NEXT: next = at + PerPage() * PerLine(); break;
            case VK_HOME: next = 0; break;
            case VK_END: next = Count() - 1; break;
            case VK_F2:
                if (Valid(focus_) && (Style() & LVS_EDITLABELS)) EditLabel(focus_);
                return;
            case VK_RETURN: {
                // The focus is read after this notification, so the activation names the item
                // focused once the handler is done.
                SendNotify(NM_RETURN);
                NMITEMACTIVATE activate{};
                activate.iItem = focus_;
                if (Valid(focus_)) SendNotify(&activate.hdr, LVN_ITEMACTIVATE);
                return;
            }
            case VK_SPACE:
                if (Valid(focus_) && (exStyle_ & LVS_EX_CHECKBOXES)) {
                    // The same toggling as for a press on the check box: 2 becomes 1, anything
                    // else 2.
                    UINT image = (items_[static_cast<size_t>(focus_)].state & LVIS_STATEIMAGEMASK) >> 12;
                    ChangeState(focus_, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
                }
                return;
            default:
                return;
        }
        // Steps and pages may overshoot: page down from item 8 of ten by twenty gives 28 and
        // settles on 9.
        next = std::clamp(next, 0, Count() - 1);
        SelectOnly(next);
        EnsureVisible(next);
    }

    // ---- label editing -------------------------------------------------------------------
    HWND EditLabel(int index) {
        if (!Valid(index)) {
            editor_.End(false);
            return nullptr;
        }
        const HWND before = PrepareEdit();
        NMLVDISPINFOW info{};
        NotifyText text(unicode_);
        // Fetched before asking the parent and then used to fill the edit field. NotifyText must
        // stay alive until SendNotify returns, since pszText comes from it.
        std::u16string label = TextOf(index, 0);
        info.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        info.item.iItem = index;
        info.item.lParam = items_[static_cast<size_t>(index)].data;
        info.item.state = items_[static_cast<size_t>(index)].state;
        info.item.pszText = static_cast<LPWSTR>(text.Set(&label));
        if (SendNotify(&info.hdr, Code(LVN_BEGINLABELEDITA, LVN_BEGINLABELEDITW))) return nullptr;
        // The handler may have removed the item in the meantime.
        if (!Valid(index)) return nullptr;
        // Scrolling has to come first, because the label's rectangle depends on top_.
        EnsureVisible(index);
        RECT r = PartRect(index, 0, LVIR_LABEL);
        // At least 60 pixels wide, so that a short or hidden label still leaves room to type.
        r.right = std::max(r.right, r.left + 60);
        // Set before the editor opens; EndEdit learns from it which item the text is for.
        editing_ = index;
        return OpenEditor(r, label, before);
    }

    void EndEdit(const std::u16string* typed) override {
        int index = editing_;
        // Cleared before the parent is told, so that deleting the item in the handler does not end
        // the editing a second time through Delete.
        editing_ = -1;
        if (!Valid(index)) return;
        NMLVDISPINFOW info{};
        NotifyText text(unicode_);
        info.item.mask = LVIF_TEXT | LVIF_PARAM;
        info.item.iItem = index;
        info.item.lParam = items_[static_cast<size_t>(index)].data;
        // A null `typed` means that there is no text to keep; the parent is told all the same, and
        // nothing is stored.
        info.item.pszText = static_cast<LPWSTR>(text.Set(typed));
        info.item.cchTextMax = typed ? static_cast<int>(typed->size()) + 1 : 0;
        LRESULT keep = SendNotify(&info.hdr, Code(LVN_ENDLABELEDITA, LVN_ENDLABELEDITW));
        // The item may have gone during the notification. A callback item's text is the parent's
        // to store, so it is not written here.
        if (typed && keep && Valid(index) && !items_[static_cast<size_t>(index)].callbackText) {
            items_[static_cast<size_t>(index)].texts[0] = *typed;
            Redraw();
        }
    }

    HIMAGELIST DragImage(int index, POINT* upperLeft) {
        if (!Valid(index)) return nullptr;
        RECT bounds = PartRect(index, 0, LVIR_SELECTBOUNDS);
        int width = std::max(1, static_cast<int>(bounds.right - bounds.left));
        int height = std::max(1, static_cast<int>(bounds.bottom - bounds.top));
        HIMAGELIST list = DragImageOf(width, height, [&](HDC dc) {
            // DrawRow works in client coordinates. Moving the origin puts the item's corner at the
            // bitmap's: with bounds starting at (2, 53), that point is drawn at (0, 0).
            SetWindowOrgEx(dc, bounds.left, bounds.top, nullptr);
            // Without state, the picture has no selection, focus rectangle or grid line.
            DrawRow(dc, index, false);
            SetWindowOrgEx(dc, 0, 0, nullptr);
        });
        // The corner is given in the list's client coordinates; the image list itself is handed to
        // the caller.
        if (list && upperLeft) *upperLeft = POINT{bounds.left, bounds.top};
        return list;
    }

    // ---- painting ------------------------------------------------------------------------
    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        // The brush for the system colour belongs to the system and must not be deleted; the solid
        // one is created for this call and is deleted after the fill.
        HBRUSH background = background_ == CLR_NONE ? GetSysColorBrush(COLOR_WINDOW) : CreateSolidBrush(background_);
        FillRect(dc, &client, background);
        if (background_ != CLR_NONE) DeleteObject(background);
        HGDIOBJ oldFont = SelectObject(dc, Font());
        SetBkMode(dc, TRANSPARENT);
        const int per = PerLine();
        // One line more than a page, for the line that shows in part at the bottom. With top_ 2,
        // four items a line and a page of three lines, items 8 to 23 are drawn.
        const int last = std::min(Count(), (top_ + PerPage() + 1) * per);
        for (int i = top_ * per; i < last; ++i) DrawRow(dc, i, true);
        if (headerHeight_) DrawHeadings(dc, client);
        SelectObject(dc, oldFont);
    }

    void DrawHeadings(HDC dc, const RECT& client) {
        int x = 0;
        for (const Column& c : columns_) {
            RECT r{x, 0, x + c.width, headerHeight_};
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
            RECT text = r;
            InflateRect(&text, -6, 0);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            UINT align = (c.format & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT ? DT_RIGHT
                         : (c.format & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
            DrawTextW(dc, c.text.c_str(), static_cast<int>(c.text.size()), &text,
                      align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
            x += c.width;
        }
        // Carries the heading strip on to the right edge of the window when the columns end before
        // it.
        if (x < client.right) {
            RECT rest{x, 0, client.right, headerHeight_};
            FillRect(dc, &rest, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &rest, EDGE_RAISED, BF_RECT);
        }
    }

    void DrawRow(HDC dc, int index, bool withState) {
        const Item& item = items_[static_cast<size_t>(index)];
        // The selection shows while the window has the focus or the style asks for it permanently;
        // a drop target shows in either case.
        bool selected = withState && (item.state & (LVIS_SELECTED | LVIS_DROPHILITED)) &&
                        (GetFocus() == window_ || (Style() & LVS_SHOWSELALWAYS) || (item.state & LVIS_DROPHILITED));
        bool active = GetFocus() == window_ || (item.state & LVIS_DROPHILITED);
        RECT state = PartRect(index, 0, -1), icon = PartRect(index, 0, LVIR_ICON), label = PartRect(index, 0, LVIR_LABEL);
        UINT stateImage = (item.state & LVIS_STATEIMAGEMASK) >> 12;
        // State images are numbered from 1, with 0 for none, while the image list counts from 0:
        // number 2 draws image 1.
        if (stateImage) DrawImage(images_[LVSIL_STATE], static_cast<int>(stateImage) - 1, dc, state.left, state.top, ILD_NORMAL);
        DrawImage(images_[View() == LVS_ICON ? LVSIL_NORMAL : LVSIL_SMALL], item.image, dc, icon.left, icon.top,
                  selected && active ? ILD_SELECTED : ILD_NORMAL);
        if (View() == LVS_ICON) {
            DrawIconLabel(dc, index, label, selected, active, withState);
            return;
        }
        RECT highlight = (exStyle_ & LVS_EX_FULLROWSELECT) ? PartRect(index, 0, LVIR_BOUNDS) : label;
        if (!(exStyle_ & LVS_EX_FULLROWSELECT)) {
            // The six extra pixels are the three-pixel inset on both sides with which the text is
            // drawn below.
            highlight.right = std::min<LONG>(label.right, label.left + TextWidth(TextOf(index, 0)) + 6);
        }
        FillSelection(dc, highlight, selected, active);
        // A report without columns still draws the items' first text.
        size_t columns = Report() ? std::max<size_t>(1, columns_.size()) : 1;
        for (size_t c = 0; c < columns; ++c) {
            RECT cell = c == 0 ? label : PartRect(index, static_cast<int>(c), LVIR_BOUNDS);
            // When just the label is highlighted, the other columns lie on the plain background
            // and need the ordinary text colour.
            if (c > 0 && !(exStyle_ & LVS_EX_FULLROWSELECT)) SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            InflateRect(&cell, -3, 0);
            int sub = columns_.empty() || !Report() ? 0 : columns_[c].subItem;
            std::u16string text = TextOf(index, sub);
            int format = columns_.empty() || !Report() ? 0 : columns_[c].format & LVCFMT_JUSTIFYMASK;
            UINT align = format == LVCFMT_RIGHT ? DT_RIGHT : format == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
            // Fetching the text may have run the parent's handler, which could have deleted the
            // item.
            if (!Valid(index)) return;
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
                      align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        }
        if (withState && index == focus_ && GetFocus() == window_) DrawFocusRect(dc, &highlight);
        if (withState && Report() && (exStyle_ & LVS_EX_GRIDLINES)) {
            RECT row = RowRect(index);
            // The grid line takes the lowest pixel row of the item, within the row height.
            RECT line{row.left, row.bottom - 1, row.right, row.bottom};
            FillRect(dc, &line, GetSysColorBrush(COLOR_BTNFACE));
        }
    }

    // The label of the icon view: centred under the icon, up to two lines, highlighted
    // around the text only.
    void DrawIconLabel(HDC dc, int index, const RECT& label, bool selected, bool active, bool withState) {
        const std::u16string text = TextOf(index, 0);
        RECT measure = label;
        InflateRect(&measure, -2, 0);
        // DT_CALCRECT draws nothing and shrinks `measure` to the wrapped text. The drawing call
        // below must wrap by the same flags, or the highlight would not fit the text.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure,
                  DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT | DT_EDITCONTROL);
        const int width = std::min<int>(measure.right - measure.left, label.right - label.left - 4);
        // Longer labels are cut to two lines, the height Changed reserved in the cell.
        const int height = std::min<int>(measure.bottom - measure.top, 2 * textHeight_);
        // A text of 40 in a label from 2 to 73 starts at 2 + 31 / 2 = 17, and its box reaches from
        // 15 to 59.
        const int left = label.left + (label.right - label.left - width) / 2;
        RECT box{left - 2, label.top, left + width + 2, label.top + height};
        FillSelection(dc, box, selected, active);
        RECT inner{left, label.top, left + width, label.top + height};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inner,
                  DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS | DT_EDITCONTROL);
        if (withState && index == focus_ && GetFocus() == window_) DrawFocusRect(dc, &box);
    }

    std::vector<Column> columns_;
    std::vector<Item> items_;
    // Indexed by LVSIL_NORMAL, LVSIL_SMALL and LVSIL_STATE; a slot is null until the program sets
    // a list.
    HIMAGELIST images_[3] = {};
    DWORD exStyle_ = 0;
    COLORREF background_ = CLR_NONE;
    // Mirrors the LVIS_FOCUSED bit so that the item need not be searched for; -1 when no item has
    // the focus.
    int focus_ = -1;
    int mark_ = -1;
    // This and the next three sizes are starting values until Changed first computes them.
    int rowHeight_ = 16;
    int textHeight_ = 13;
    int cellWidth_ = 75;   // the icon views' and the list view's cells
    int cellHeight_ = 16;
    int listWidth_ = 0;    // the list view's column width set by the program (0: its own)
    bool wasFocusedSelected_ = false;
    // The item under the last press, or -1; the drag, click and label editing steps that follow
    // refer to it.
    int pressItem_ = -1;
    // The item whose label is being edited, or -1. EditLabel sets it and EndEdit takes it back.
    int editing_ = -1;
};

}  // namespace

void RegisterListView() { RegisterControlClass(u"SysListView32", ControlProc<ListView>); }

}  // namespace orv::controls
