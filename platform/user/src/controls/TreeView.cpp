// The tree view: items with text, images, state and data under parents that expand and
// collapse, the selection, label editing in place, hit testing and drag images.
// Changes the parent may refuse are asked first with a notification: TVN_SELCHANGING,
// TVN_ITEMEXPANDING and TVN_BEGINLABELEDIT refuse with a nonzero answer; TVN_ENDLABELEDIT
// keeps the new text with a nonzero one.
#include <win/codepage.h>
#include <win/gdidraw.h>
#include "CommonControls.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

// The node behind an HTREEITEM.
struct TreeItemObject {
    // Items at the top level point to the view's root_, not to null, so the siblings of any item
    // in the tree are found with parent->children.
    TreeItemObject* parent = nullptr;
    // In display order. The tree owns these nodes, and removing one from here goes with deleting
    // it.
    std::vector<TreeItemObject*> children;
    std::u16string text;
    // The text is not stored but asked for with TVN_GETDISPINFO whenever it is needed; see TextOf.
    bool callbackText = false;
    int image = 0;
    int selectedImage = 0;
    // TVIS_ bits, with the index of the state image in bits 12 to 15. The selected and drop bits
    // mirror the view's selected_ and drop_ and must change together with them.
    UINT state = 0;
    LPARAM data = 0;
    int childrenFlag = 0;  // cChildren: 1 shows a button before the children exist
};

namespace orv::controls {
namespace {

using Node = TreeItemObject;

// Keeps the items as a tree of nodes under a hidden root and shows them as a flat list of rows,
// which Rows rebuilds from the expanded branches whenever it is asked. Handles are plain node
// pointers, so those from outside are checked against live_ before use, and again after a
// notification, since the parent may delete items while it answers. Changes that affect the layout
// end in Changed, which works out the line height and updates the scroll bar.
class TreeView : public ItemView {
public:
    TreeView(HWND window, const CREATESTRUCTW*) : ItemView(window) {}
    // Free sends no TVN_DELETEITEM, unlike Delete, which RemoveAll uses.
    ~TreeView() override { Free(&root_); }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            // The ANSI and wide structures have the same layout, so both are read through the wide
            // type; the flag tells Insert how to read the text. The other A and W pairs here work
            // the same way.
            case TVM_INSERTITEMA:
            case TVM_INSERTITEMW:
                return reinterpret_cast<LRESULT>(Insert(reinterpret_cast<const TVINSERTSTRUCTW*>(lParam),
                                                        message == TVM_INSERTITEMW));
            case TVM_DELETEITEM: {
                auto* item = reinterpret_cast<HTREEITEM>(lParam);
                // A null handle means the whole tree, as TVI_ROOT does. Deleting from the back
                // spares the remaining siblings from being shifted each time.
                if (item == TVI_ROOT || !item) {
                    while (!root_.children.empty()) Delete(root_.children.back());
                    return TRUE;
                }
                if (!Live(item)) return FALSE;
                Delete(item);
                return TRUE;
            }
            case TVM_EXPAND:
                return Expand(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam), false);
            case TVM_GETCOUNT:
                // Counts items inside collapsed branches too; root_ is never in the set.
                return static_cast<LRESULT>(live_.size());
            case TVM_GETVISIBLECOUNT:
                return PerPage();
            case TVM_GETINDENT:
                return indent_;
            case TVM_SETINDENT:
                indent_ = std::max(static_cast<int>(wParam), 4);
                Changed();
                return TRUE;
            case TVM_GETITEMHEIGHT:
                return lineSize_;
            case TVM_SETITEMHEIGHT: {
                int old = lineSize_;
                // The word is signed, so 0xFFFF is read as -1 and becomes 0, with which Changed
                // works out the height from the font and images again.
                fixedHeight_ = static_cast<int>(static_cast<short>(LOWORD(wParam)));
                if (fixedHeight_ < 0) fixedHeight_ = 0;
                Changed();
                return old;
            }
            case TVM_SETIMAGELIST: {
                // An unknown kind changes nothing. Otherwise the old list is handed back to the
                // caller and not destroyed here.
                if (wParam != TVSIL_NORMAL && wParam != TVSIL_STATE) return 0;
                HIMAGELIST& slot = wParam == TVSIL_NORMAL ? images_ : stateImages_;
                HIMAGELIST old = slot;
                slot = reinterpret_cast<HIMAGELIST>(lParam);
                Changed();
                return reinterpret_cast<LRESULT>(old);
            }
            case TVM_GETIMAGELIST:
                return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? stateImages_ : wParam == TVSIL_NORMAL ? images_ : nullptr);
            case TVM_GETNEXTITEM:
                return reinterpret_cast<LRESULT>(Next(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam)));
            case TVM_SELECTITEM:
                return Select(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam), TVC_UNKNOWN);
            case TVM_GETITEMA:
            case TVM_GETITEMW:
                return GetItem(reinterpret_cast<TVITEMW*>(lParam), message == TVM_GETITEMW);
            case TVM_SETITEMA:
            case TVM_SETITEMW:
                return SetItem(reinterpret_cast<const TVITEMW*>(lParam), message == TVM_SETITEMW);
            case TVM_GETITEMSTATE: {
                auto* item = reinterpret_cast<HTREEITEM>(wParam);
                return Live(item) ? (item->state & static_cast<UINT>(lParam)) : 0;
            }
            case TVM_GETITEMRECT: {
                auto* rect = reinterpret_cast<RECT*>(lParam);
                if (!rect) return FALSE;
                // On entry the rectangle's memory holds the item handle, so it must be read before
                // the result is written over it. An item inside a collapsed branch has no row and
                // gives FALSE.
                HTREEITEM item = *reinterpret_cast<HTREEITEM*>(rect);
                int row = Live(item) ? RowOf(item) : -1;
                if (row < 0) return FALSE;
                *rect = wParam ? LabelRect(item, row) : RowRect(row);
                return TRUE;
            }
            case TVM_HITTEST:
                return reinterpret_cast<LRESULT>(HitTest(reinterpret_cast<TVHITTESTINFO*>(lParam)));
            case TVM_ENSUREVISIBLE:
                return Live(reinterpret_cast<HTREEITEM>(lParam)) && EnsureVisible(reinterpret_cast<HTREEITEM>(lParam));
            case TVM_EDITLABELA:
            case TVM_EDITLABELW:
                return reinterpret_cast<LRESULT>(EditLabel(reinterpret_cast<HTREEITEM>(lParam)));
            case TVM_GETEDITCONTROL:
                return reinterpret_cast<LRESULT>(editor_.Field());
            case TVM_ENDEDITLABELNOW:
                // A nonzero wParam cancels the edit; zero keeps what was typed.
                editor_.End(wParam != 0);
                return TRUE;
            case TVM_CREATEDRAGIMAGE:
                return reinterpret_cast<LRESULT>(DragImage(reinterpret_cast<HTREEITEM>(lParam)));
            case TVM_SORTCHILDREN:
            case TVM_SORTCHILDRENCB:
                return Sort(message, lParam);
            case WM_LBUTTONDBLCLK: {
                TVHITTESTINFO hit{};
                hit.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                SecondPress(hit.pt, wParam);
                HTREEITEM item = HitTest(&hit);
                // A nonzero answer from the parent suppresses the expansion. If the parent deleted
                // the item while handling this, Expand finds it no longer live and does nothing.
                if (SendNotify(NM_DBLCLK)) return 0;
                if (item && (hit.flags & TVHT_ONITEM)) Expand(item, TVE_TOGGLE, true);
                return 0;
            }
            default:
                return ItemView::Handle(message, wParam, lParam);
        }
    }

private:
    // False for null and for handles of deleted items. It looks the pointer up without following
    // it, so it can be asked about any value.
    bool Live(HTREEITEM item) const { return item && live_.count(item); }

    // Deletes everything below the node but not the node itself, because root_ is a member and not
    // allocated. It leaves live_ holding dead pointers, so it suits only the destructor.
    void Free(Node* node) {
        for (Node* child : node->children) {
            Free(child);
            delete child;
        }
        node->children.clear();
    }

    // ---- items ---------------------------------------------------------------------------
    std::u16string TextOf(Node* item) {
        // For a callback item the parent either fills the buffer or replaces the pointer with its
        // own, and both are handled below. The item is not touched after the notification, as the
        // parent may have deleted it by then.
        if (!item->callbackText) return item->text;
        std::vector<char16_t> buffer(260, 0);
        NMTVDISPINFOW info{};
        info.item.mask = TVIF_TEXT;
        info.item.hItem = item;
        info.item.lParam = item->data;
        info.item.pszText = buffer.data();
        // The same memory holds 260 wide characters or 520 bytes of ANSI text.
        info.item.cchTextMax = static_cast<int>(unicode_ ? buffer.size() : buffer.size() * 2);
        SendNotify(&info.hdr, Code(TVN_GETDISPINFOA, TVN_GETDISPINFOW));
        if (!info.item.pszText) return {};
        if (info.item.pszText == buffer.data()) {
            // Ends the text even if the parent filled the whole buffer. The ANSI branch limits its
            // length to 519 bytes for the same reason.
            buffer.back() = 0;
            if (unicode_) return std::u16string(buffer.data());
            std::string narrow(reinterpret_cast<const char*>(buffer.data()), strnlen(reinterpret_cast<const char*>(buffer.data()), buffer.size() * 2 - 1));
            return AnsiToWide(narrow);
        }
        return TextIn(info.item.pszText, unicode_);
    }

    // Copies just the fields named in the mask, so Insert leaves the others at their defaults and
    // SetItem leaves them as they were.
    void ReadItem(Node* node, const TVITEMW* item, bool wide) {
        if (item->mask & TVIF_TEXT) {
            node->callbackText = IsTextCallback(item->pszText);
            node->text = TextIn(item->pszText, wide);
        }
        if (item->mask & TVIF_IMAGE) node->image = item->iImage;
        if (item->mask & TVIF_SELECTEDIMAGE) node->selectedImage = item->iSelectedImage;
        if (item->mask & TVIF_PARAM) node->data = item->lParam;
        if (item->mask & TVIF_CHILDREN) node->childrenFlag = item->cChildren;
        if (item->mask & TVIF_STATE) {
            // Selection, expansion and the drop mark go through their own messages.
            UINT mask = item->stateMask & ~(TVIS_SELECTED | TVIS_DROPHILITED);
            // Bits outside the mask keep their value: a state of 0x1020 with a mask of 0xF000 and
            // a new state of 0x2000 becomes 0x2020. TVIS_EXPANDED is not filtered out, so it can
            // be set here, without the notifications Expand sends.
            node->state = (node->state & ~mask) | (item->state & mask);
        }
    }

    HTREEITEM Insert(const TVINSERTSTRUCTW* insert, bool wide) {
        if (!insert) return nullptr;
        // A null parent means the top level, like TVI_ROOT.
        Node* parent = insert->hParent == TVI_ROOT || !insert->hParent ? &root_ : insert->hParent;
        if (parent != &root_ && !Live(parent)) return nullptr;
        // Owned here until its place is known, then handed to the tree by release.
        auto node = std::make_unique<Node>();
        node->parent = parent;
        ReadItem(node.get(), &insert->item, wide);
        auto& siblings = parent->children;
        // The end is the default, also for a null hInsertAfter and for one that is not a child of
        // this parent.
        size_t at = siblings.size();
        HTREEITEM after = insert->hInsertAfter;
        if (after == TVI_FIRST) {
            at = 0;
        } else if (after == TVI_SORT) {
            // Goes past every sibling that is equal or smaller, so equal texts keep the order they
            // were inserted in: "b" among "a", "b", "c" lands at index 2. This relies on the
            // siblings being sorted already. The comparison is by character code, so "Z" comes
            // before "a".
            at = 0;
            while (at < siblings.size() && TextOf(siblings[at]) <= node->text) ++at;
        } else if (after != TVI_LAST && after) {
            auto it = std::find(siblings.begin(), siblings.end(), after);
            if (it != siblings.end()) at = static_cast<size_t>(it - siblings.begin()) + 1;
        }
        Node* raw = node.release();
        siblings.insert(siblings.begin() + static_cast<ptrdiff_t>(at), raw);
        // From here on the handle passes Live.
        live_.insert(raw);
        Changed();
        return raw;
    }

    void Delete(Node* node) {
        // An edit on this item or on one below it is cancelled first, while the item still exists
        // for EndEdit to report.
        if (editing_ && (editing_ == node || IsAncestor(node, editing_))) editor_.End(true);
        while (!node->children.empty()) Delete(node->children.back());
        // Sent after the children are gone but while the item is still live, so the parent can
        // query it and release whatever its data refers to. Descendants are therefore reported
        // before their parent.
        NMTREEVIEWW note{};
        note.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
        note.itemOld.hItem = node;
        note.itemOld.lParam = node->data;
        SendNotify(&note.hdr, Code(TVN_DELETEITEMA, TVN_DELETEITEMW));
        auto& siblings = node->parent->children;
        auto it = std::find(siblings.begin(), siblings.end(), node);
        // Taken before the erase; afterwards the same index is the following sibling. With A, B,
        // C, deleting B (index 1) selects C, and deleting C (index 2, two left) selects B.
        size_t index = static_cast<size_t>(it - siblings.begin());
        if (it != siblings.end()) siblings.erase(it);
        // From here the handle is refused, so nothing called from the notifications below can
        // reach the node. The pointers the view keeps to it are cleared with it.
        live_.erase(node);
        if (drop_ == node) drop_ = nullptr;
        if (pressItem_ == node) pressItem_ = nullptr;
        if (selected_ == node) {
            // The selection moves to a neighbour, else the parent.
            selected_ = nullptr;
            Node* next = index < siblings.size() ? siblings[index]
                         : index > 0 ? siblings[index - 1]
                         : node->parent != &root_ ? node->parent : nullptr;
            // selected_ is already null, so the notifications name no old item and Select does not
            // touch the one being deleted. If the parent refuses, nothing stays selected.
            if (next) Select(next, TVGN_CARET, TVC_UNKNOWN);
        }
        delete node;
        Changed();
    }

    // An item does not count as its own ancestor, and a null node has none.
    static bool IsAncestor(Node* ancestor, Node* node) {
        for (Node* p = node ? node->parent : nullptr; p; p = p->parent)
            if (p == ancestor) return true;
        return false;
    }

    // A positive childrenFlag gives a button to an item whose children the parent adds only when
    // it is opened.
    bool HasChildren(Node* node) const { return !node->children.empty() || node->childrenFlag > 0; }

    LRESULT GetItem(TVITEMW* item, bool wide) {
        if (!item || !Live(item->hItem)) return FALSE;
        Node* node = item->hItem;
        if (item->mask & TVIF_TEXT) TextOut(TextOf(node), item->pszText, item->cchTextMax, wide);
        if (item->mask & TVIF_IMAGE) item->iImage = node->image;
        if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = node->selectedImage;
        if (item->mask & TVIF_PARAM) item->lParam = node->data;
        if (item->mask & TVIF_STATE) item->state = node->state & item->stateMask;
        // Reports whether there are children to show, 1 or 0, rather than the stored flag.
        if (item->mask & TVIF_CHILDREN) item->cChildren = HasChildren(node) ? 1 : 0;
        return TRUE;
    }

    LRESULT SetItem(const TVITEMW* item, bool wide) {
        if (!item || !Live(item->hItem)) return FALSE;
        ReadItem(item->hItem, item, wide);
        Changed();
        return TRUE;
    }

    LRESULT Sort(UINT message, LPARAM lParam) {
        // Orders the direct children of one parent; the levels below keep their order.
        Node* parent;
        std::function<bool(Node*, Node*)> less;
        if (message == TVM_SORTCHILDRENCB) {
            auto* sort = reinterpret_cast<TVSORTCB*>(lParam);
            if (!sort || !sort->lpfnCompare) return FALSE;
            parent = sort->hParent == TVI_ROOT || !sort->hParent ? &root_ : sort->hParent;
            // The callback gets the data of the two items, not their handles, and a negative
            // answer puts the first one ahead.
            less = [sort](Node* a, Node* b) { return sort->lpfnCompare(a->data, b->data, sort->lParam) < 0; };
        } else {
            parent = reinterpret_cast<HTREEITEM>(lParam) == TVI_ROOT || !lParam ? &root_ : reinterpret_cast<HTREEITEM>(lParam);
            // Callback items are asked for their text at each comparison, so sorting them can send
            // many notifications.
            less = [this](Node* a, Node* b) { return TextOf(a) < TextOf(b); };
        }
        if (parent != &root_ && !Live(parent)) return FALSE;
        // A stable sort keeps children that compare equal in their present order.
        std::stable_sort(parent->children.begin(), parent->children.end(), less);
        Changed();
        return TRUE;
    }

    // ---- navigation ----------------------------------------------------------------------
    HTREEITEM Next(HTREEITEM item, UINT code) {
        // These codes do not start from an item, so the handle is ignored for them. TVI_ROOT is
        // accepted only when asking for its first child; anything else needs a live item.
        if (code != TVGN_ROOT && code != TVGN_CARET && code != TVGN_DROPHILITE && code != TVGN_FIRSTVISIBLE &&
            code != TVGN_LASTVISIBLE && !(item == TVI_ROOT && code == TVGN_CHILD) && !Live(item))
            return nullptr;
        switch (code) {
            case TVGN_ROOT: return root_.children.empty() ? nullptr : root_.children.front();
            case TVGN_CARET: return selected_;
            case TVGN_DROPHILITE: return drop_;
            case TVGN_CHILD: {
                Node* node = item == TVI_ROOT ? &root_ : item;
                return node->children.empty() ? nullptr : node->children.front();
            }
            // root_ is internal, so a top-level item is reported as having no parent.
            case TVGN_PARENT: return item->parent == &root_ ? nullptr : item->parent;
            case TVGN_NEXT:
            case TVGN_PREVIOUS: {
                auto& siblings = item->parent->children;
                // The item is live and therefore in its parent's list, so the search succeeds.
                auto it = std::find(siblings.begin(), siblings.end(), item);
                if (code == TVGN_NEXT) return it + 1 < siblings.end() ? *(it + 1) : nullptr;
                return it > siblings.begin() ? *(it - 1) : nullptr;
            }
            case TVGN_FIRSTVISIBLE: {
                auto rows = Rows();
                return top_ < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(top_)] : nullptr;
            }
            case TVGN_LASTVISIBLE: {
                auto rows = Rows();
                // The last row of the expanded tree, which may lie below the window.
                return rows.empty() ? nullptr : rows.back();
            }
            case TVGN_NEXTVISIBLE:
            case TVGN_PREVIOUSVISIBLE: {
                // Visible here means that all the item's ancestors are expanded, not that it is
                // scrolled into the window. An item in a collapsed branch has no row and gives
                // null.
                auto rows = Rows();
                auto it = std::find(rows.begin(), rows.end(), item);
                if (it == rows.end()) return nullptr;
                if (code == TVGN_NEXTVISIBLE) return it + 1 < rows.end() ? *(it + 1) : nullptr;
                return it > rows.begin() ? *(it - 1) : nullptr;
            }
            default: return nullptr;
        }
    }

    // Sets the drop mark, the first row shown or the selection, depending on the code. Just the
    // selection involves the parent. A null item removes the drop mark or the selection.
    LRESULT Select(HTREEITEM item, UINT code, UINT action) {
        if (item && !Live(item)) return FALSE;
        if (code == TVGN_DROPHILITE) {
            if (drop_ != item) {
                if (drop_) drop_->state &= ~TVIS_DROPHILITED;
                drop_ = item;
                if (drop_) drop_->state |= TVIS_DROPHILITED;
                Redraw();
            }
            return TRUE;
        }
        if (code == TVGN_FIRSTVISIBLE) {
            // An item hidden in a collapsed branch is not opened for this; the call fails instead.
            int row = item ? RowOf(item) : -1;
            if (row < 0) return FALSE;
            ScrollTo(row);
            return TRUE;
        }
        if (code != TVGN_CARET) return FALSE;
        // Selecting the selected item again succeeds without a notification.
        if (item == selected_) return TRUE;
        NMTREEVIEWW note{};
        note.action = action;
        note.itemOld.mask = note.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        note.itemOld.hItem = selected_;
        note.itemOld.lParam = selected_ ? selected_->data : 0;
        note.itemNew.hItem = item;
        note.itemNew.lParam = item ? item->data : 0;
        if (SendNotify(&note.hdr, Code(TVN_SELCHANGINGA, TVN_SELCHANGINGW))) return FALSE;
        // The parent may have deleted the item while answering. selected_ is read again below for
        // the same reason, since Delete keeps it up to date.
        if (item && !Live(item)) return FALSE;
        if (selected_) selected_->state &= ~TVIS_SELECTED;
        selected_ = item;
        if (item) {
            item->state |= TVIS_SELECTED;
            // The selected item must have a row, so its closed ancestors are opened.
            for (Node* p = item->parent; p && p != &root_; p = p->parent)
                if (!(p->state & TVIS_EXPANDED)) Expand(p, TVE_EXPAND, false);
            EnsureVisible(item);
        }
        // Filled in after the change so that TVN_SELCHANGED carries TVIS_SELECTED for the new
        // item.
        note.itemNew.state = item ? item->state : 0;
        SendNotify(&note.hdr, Code(TVN_SELCHANGEDA, TVN_SELCHANGEDW));
        Redraw();
        return TRUE;
    }

    // Expands or collapses; the parent is asked (TVN_ITEMEXPANDING) when the user does it
    // and the first time an item opens.
    LRESULT Expand(HTREEITEM item, UINT code, bool byUser) {
        if (!Live(item)) return FALSE;
        // The action is in the low two bits and flags such as TVE_COLLAPSERESET are above them:
        // 0x8001 gives 1, a collapse with reset.
        UINT action = code & 0x3;
        bool expanded = item->state & TVIS_EXPANDED;
        if (action == TVE_TOGGLE) action = expanded ? TVE_COLLAPSE : TVE_EXPAND;
        if (action != TVE_EXPAND && action != TVE_COLLAPSE) return FALSE;
        // Nothing to do and nothing to report if the item is already as wanted. A reset goes on
        // even for a collapsed item, because its children still have to be removed.
        if ((action == TVE_EXPAND) == expanded && !(code & TVE_COLLAPSERESET)) return TRUE;
        // Asking on the first opening lets the parent add the children just before they are shown.
        // TVIS_EXPANDEDONCE remembers that this has happened, and a reset clears it so that the
        // next opening asks again.
        bool ask = byUser || (action == TVE_EXPAND && !(item->state & TVIS_EXPANDEDONCE));
        NMTREEVIEWW note{};
        note.action = action;
        note.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        note.itemNew.hItem = item;
        note.itemNew.lParam = item->data;
        note.itemNew.state = item->state;
        if (ask) {
            if (SendNotify(&note.hdr, Code(TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDINGW))) return FALSE;
            // The handler may have deleted the item it was asked about.
            if (!Live(item)) return FALSE;
        }
        if (action == TVE_EXPAND) {
            item->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        } else {
            item->state &= ~TVIS_EXPANDED;
            if (code & TVE_COLLAPSERESET) {
                item->state &= ~TVIS_EXPANDEDONCE;
                while (!item->children.empty()) Delete(item->children.back());
            }
            // A selection inside goes to the collapsed item.
            if (selected_ && IsAncestor(item, selected_)) Select(item, TVGN_CARET, TVC_UNKNOWN);
        }
        if (ask) {
            // TVN_ITEMEXPANDED carries the new state, where TVN_ITEMEXPANDING carried the old one.
            // It is sent only if the parent was asked.
            note.itemNew.state = item->state;
            SendNotify(&note.hdr, Code(TVN_ITEMEXPANDEDA, TVN_ITEMEXPANDEDW));
        }
        Changed();
        return TRUE;
    }

    // ---- geometry ------------------------------------------------------------------------
    // The items on show from the top of the tree, in order.
    std::vector<Node*> Rows() const {
        // Walks depth first, each item before its children. With A holding B and C, followed by D,
        // the rows are A, B, C, D when A is expanded and A, D when it is not. The index in this
        // list is the row number used throughout, and it goes stale with any insertion, deletion,
        // sort or expansion.
        std::vector<Node*> rows;
        std::function<void(const Node*)> walk = [&](const Node* node) {
            for (Node* child : node->children) {
                rows.push_back(child);
                if (child->state & TVIS_EXPANDED) walk(child);
            }
        };
        walk(&root_);
        return rows;
    }

    // Gives -1 for an item with a collapsed ancestor. It builds the whole list of rows, so it is
    // costly in a loop.
    int RowOf(Node* item) const {
        auto rows = Rows();
        auto it = std::find(rows.begin(), rows.end(), item);
        return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
    }

    // Top-level items have depth 0, because the walk stops at root_.
    int Depth(const Node* node) const {
        int depth = 0;
        for (const Node* p = node->parent; p && p != &root_; p = p->parent) ++depth;
        return depth;
    }

    bool RootButtons() const { return Style() & TVS_LINESATROOT; }

    // The left edge of the item's own content. With an indent of 19, a child of a top-level item
    // starts at 19, or at 38 when the root level has a column for lines and buttons.
    int Indent(const Node* node) const { return (Depth(node) + (RootButtons() ? 1 : 0)) * indent_; }

    // In window coordinates: with top_ at 3 and lines of 16 pixels, row 5 starts at 32. Rows
    // scrolled off the top get negative values.
    RECT RowRect(int row) const {
        RECT client;
        GetClientRect(window_, &client);
        int y = (row - top_) * lineSize_;
        return RECT{0, y, client.right, y + lineSize_};
    }

    // A square of 9 pixels centred in the indent column to the left of the item. An indent of 19
    // gives x = 10 and a button from 5 to 14. A top-level item without TVS_LINESATROOT has no such
    // column, so its button falls left of the window and cannot be hit.
    RECT ButtonRect(const Node* node, int row) const {
        RECT r = RowRect(row);
        int x = Indent(node) - indent_ / 2;
        int cy = (r.top + r.bottom) / 2;
        return RECT{x - 5, cy - 5, x + 4, cy + 4};
    }

    // The column for state images is reserved as soon as such a list is set, even for items
    // without one, so that the labels line up.
    int ImageLeft(const Node* node) const {
        int x = Indent(node) + 2;
        if (stateImages_) x += ImageSize(stateImages_).cx + 2;
        return x;
    }

    // The width includes 3 pixels on each side of the text, which Paint relies on. Measuring a
    // callback item asks the parent for its text, so calling this can run the parent's code.
    RECT LabelRect(Node* node, int row) {
        RECT r = RowRect(row);
        int x = ImageLeft(node) + (images_ ? ImageSize(images_).cx + 3 : 0);
        return RECT{x, r.top, x + TextWidth(TextOf(node)) + 6, r.bottom};
    }

    HTREEITEM HitTest(TVHITTESTINFO* info) {
        if (!info) return nullptr;
        info->hItem = nullptr;
        RECT client;
        GetClientRect(window_, &client);
        POINT p = info->pt;
        info->flags = 0;
        if (p.y < 0) info->flags |= TVHT_ABOVE;
        if (p.y >= client.bottom) info->flags |= TVHT_BELOW;
        if (p.x < 0) info->flags |= TVHT_TOLEFT;
        if (p.x >= client.right) info->flags |= TVHT_TORIGHT;
        // A point outside the window gets the directions alone, and two can combine, such as above
        // and to the left.
        if (info->flags) return nullptr;
        auto rows = Rows();
        // With top_ at 4 and lines of 16 pixels, y = 40 gives 4 + 2 = row 6.
        int row = top_ + p.y / std::max(1, lineSize_);
        if (row >= static_cast<int>(rows.size())) {
            info->flags = TVHT_NOWHERE;
            return nullptr;
        }
        Node* node = rows[static_cast<size_t>(row)];
        RECT label = LabelRect(node, row);
        RECT button = ButtonRect(node, row);
        int image = ImageLeft(node);
        // The parts are tested from right to left, so each test needs only a left edge. A button
        // is reported only if the style shows them and the item has children; otherwise that area
        // counts as indent.
        if (p.x >= label.right) info->flags = TVHT_ONITEMRIGHT;
        else if (p.x >= label.left) info->flags = TVHT_ONITEMLABEL;
        else if (images_ && p.x >= image) info->flags = TVHT_ONITEMICON;
        else if (stateImages_ && p.x >= Indent(node)) info->flags = TVHT_ONITEMSTATEICON;
        else if (HasChildren(node) && (Style() & TVS_HASBUTTONS) && p.x >= button.left - 2 && p.x < button.right + 2)
            info->flags = TVHT_ONITEMBUTTON;
        else info->flags = TVHT_ONITEMINDENT;
        info->hItem = node;
        return node;
    }

    // To be called after any change to the items, the images or the height setting. A fixed height
    // wins; otherwise the line fits both the font and the images: a text height of 16 with images
    // of 16 gives max(18, 17) = 18.
    void Changed() override {
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, Font());
        int text = TextHeight(dc);
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        lineSize_ = fixedHeight_ ? fixedHeight_ : std::max(text + 2, static_cast<int>(ImageSize(images_).cy) + 1);
        UpdateScrollBar();
        Redraw();
    }

    // Counts rows and not items, so collapsing a branch shortens the scroll range.
    int LineCount() const override { return static_cast<int>(Rows().size()); }

    bool EnsureVisible(HTREEITEM item) {
        // The ancestors are opened first, since a hidden item has no row to scroll to. If the
        // parent refuses one of them, the row stays -1 and the result is false.
        for (Node* p = item->parent; p && p != &root_; p = p->parent)
            if (!(p->state & TVIS_EXPANDED)) Expand(p, TVE_EXPAND, false);
        int row = RowOf(item);
        if (row < 0) return false;
        EnsureLineVisible(row);
        return true;
    }

    // ---- mouse and keys ------------------------------------------------------------------
    // A press on an item, or with the right button anywhere: a right click beside the items
    // has its context menu too.
    bool Press(bool right, POINT p, WPARAM) override {
        TVHITTESTINFO hit{};
        hit.pt = p;
        HTREEITEM item = HitTest(&hit);
        // Forgets the previous press, so that a press on a button or beside the items leaves no
        // item to drag or click.
        pressItem_ = nullptr;
        if (item && (hit.flags & TVHT_ONITEMBUTTON)) {
            Expand(item, TVE_TOGGLE, true);
            return false;
        }
        if (!item || !(hit.flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT))) return right;
        // Must be noted before Select, which makes the item the selected one. Clicked uses it to
        // tell a click that selects from one that edits.
        wasSelected_ = item == selected_;
        // A right press leaves the selection alone. The notifications sent by Select can delete
        // the item, which is why PressOnItem and Clicked check pressItem_ with Live.
        if (!right) Select(item, TVGN_CARET, TVC_BYMOUSE);
        pressItem_ = item;
        pressFlags_ = hit.flags;
        return true;
    }

    bool PressOnItem() const override { return Live(pressItem_); }

    // Reads pressItem_ without a check, so it may be called only while PressOnItem holds.
    void NotifyDrag(bool right) override {
        if (Style() & TVS_DISABLEDRAGDROP) return;
        NMTREEVIEWW note{};
        note.action = 0;
        note.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        note.itemNew.hItem = pressItem_;
        note.itemNew.lParam = pressItem_->data;
        note.itemNew.state = pressItem_->state;
        note.ptDrag = pressAt_;
        SendNotify(&note.hdr, right ? Code(TVN_BEGINRDRAGA, TVN_BEGINRDRAGW) : Code(TVN_BEGINDRAGA, TVN_BEGINDRAGW));
    }

    LRESULT NotifyClick(bool right, POINT) override { return SendNotify(right ? NM_RCLICK : NM_CLICK); }

    // A click on the label of the item already selected edits it.
    void Clicked(POINT p) override {
        if (!wasSelected_ || !Live(pressItem_) || !(pressFlags_ & TVHT_ONITEMLABEL) || !(Style() & TVS_EDITLABELS))
            return;
        TVHITTESTINFO hit{};
        hit.pt = p;
        // The button must also come up over the label of the same item; released elsewhere it does
        // not start an edit.
        if (HitTest(&hit) == pressItem_ && (hit.flags & TVHT_ONITEMLABEL)) EditLabel(pressItem_);
    }

    // Goes through Delete so that the parent gets TVN_DELETEITEM for each item and can release its
    // data.
    void RemoveAll() override {
        while (!root_.children.empty()) Delete(root_.children.back());
    }

    void OnKey(UINT vk) override {
        NMTVKEYDOWN note{};
        note.wVKey = static_cast<WORD>(vk);
        // Sent for each key, including those the tree ignores. The rows are read afterwards
        // because the parent may change the tree in response.
        SendNotify(&note.hdr, TVN_KEYDOWN);
        auto rows = Rows();
        if (rows.empty()) return;
        auto it = std::find(rows.begin(), rows.end(), selected_);
        // -1 when nothing is selected; both Up and Down then lead to the first row, 0.
        int row = it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
        int next = row;
        switch (vk) {
            case VK_UP: next = std::max(0, row - 1); break;
            case VK_DOWN: next = std::min(static_cast<int>(rows.size()) - 1, row + 1); break;
            case VK_HOME: next = 0; break;
            case VK_END: next = static_cast<int>(rows.size()) - 1; break;
            // Paging stops at the ends: from row 4 with 10 lines to a page, max(0, -6) gives row
            // 0.
            case VK_PRIOR: next = std::max(0, row - PerPage()); break;
            case VK_NEXT: next = std::min(static_cast<int>(rows.size()) - 1, row + PerPage()); break;
            case VK_LEFT:
                if (!selected_) return;
                // The first press closes an open item, and the next one moves to its parent. A
                // top-level item that is closed stays selected.
                if (selected_->state & TVIS_EXPANDED) Expand(selected_, TVE_COLLAPSE, true);
                else if (selected_->parent != &root_) Select(selected_->parent, TVGN_CARET, TVC_BYKEYBOARD);
                return;
            case VK_RIGHT:
                if (!selected_ || !HasChildren(selected_)) return;
                // The mirror of Left: open the item first, then step to its first child. An item
                // with only childrenFlag set may still have no children after opening, and then
                // nothing moves.
                if (!(selected_->state & TVIS_EXPANDED)) Expand(selected_, TVE_EXPAND, true);
                else if (!selected_->children.empty()) Select(selected_->children.front(), TVGN_CARET, TVC_BYKEYBOARD);
                return;
            case VK_ADD:
                if (selected_) Expand(selected_, TVE_EXPAND, true);
                return;
            case VK_SUBTRACT:
                if (selected_) Expand(selected_, TVE_COLLAPSE, true);
                return;
            case VK_F2:
                if (selected_ && (Style() & TVS_EDITLABELS)) EditLabel(selected_);
                return;
            case VK_RETURN:
                SendNotify(NM_RETURN);
                return;
            default:
                return;
        }
        if (next >= 0) Select(rows[static_cast<size_t>(next)], TVGN_CARET, TVC_BYKEYBOARD);
    }

    // ---- label editing -------------------------------------------------------------------
    HWND EditLabel(HTREEITEM item) {
        // A null or deleted item ends any edit in progress and opens none.
        if (!Live(item)) {
            editor_.End(false);
            return nullptr;
        }
        const HWND before = PrepareEdit();
        std::u16string label = TextOf(item);
        NMTVDISPINFOW info{};
        NotifyText text(unicode_);
        info.item.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
        info.item.hItem = item;
        info.item.lParam = item->data;
        info.item.state = item->state;
        info.item.pszText = static_cast<LPWSTR>(text.Set(&label));
        if (SendNotify(&info.hdr, Code(TVN_BEGINLABELEDITA, TVN_BEGINLABELEDITW))) return nullptr;
        // The parent may have deleted the item while being asked. The item also needs a row before
        // its label can be placed.
        if (!Live(item) || !EnsureVisible(item)) return nullptr;
        RECT r = LabelRect(item, RowOf(item));
        // Leaves 20 pixels for typing and at least 80 in all: a label of 30 gives a field of 80,
        // one of 100 gives 120.
        r.right = std::max(r.right + 20, r.left + 80);
        // Set once nothing can refuse the edit any more. From here Delete knows that it has to end
        // the edit before removing this item or an ancestor.
        editing_ = item;
        return OpenEditor(r, label, before);
    }

    void EndEdit(const std::u16string* typed) override {
        Node* item = editing_;
        // Cleared before the parent is told, so a handler that deletes the item does not make
        // Delete end the same edit again.
        editing_ = nullptr;
        if (!Live(item)) return;
        NMTVDISPINFOW info{};
        NotifyText text(unicode_);
        info.item.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_PARAM;
        info.item.hItem = item;
        info.item.lParam = item->data;
        // typed is null when the edit was cancelled, and the parent then gets a null text with a
        // length of 0. Otherwise the length includes the terminator.
        info.item.pszText = static_cast<LPWSTR>(text.Set(typed));
        info.item.cchTextMax = typed ? static_cast<int>(typed->size()) + 1 : 0;
        LRESULT keep = SendNotify(&info.hdr, Code(TVN_ENDLABELEDITA, TVN_ENDLABELEDITW));
        // The text is stored only if the parent agrees and the item survived the notification. A
        // callback item stores nothing, since its text belongs to the parent.
        if (typed && keep && Live(item) && !item->callbackText) {
            item->text = *typed;
            Redraw();
        }
    }

    HIMAGELIST DragImage(HTREEITEM item) {
        if (!Live(item)) return nullptr;
        std::u16string text = TextOf(item);
        SIZE image = ImageSize(images_);
        // Laid out like a row without its indent: the image and a gap of 3 if there are images,
        // then the text with 3 pixels on each side.
        int width = TextWidth(text) + 6 + (images_ ? image.cx + 3 : 0);
        int height = lineSize_;
        return DragImageOf(width, height, [&](HDC dc) {
            HGDIOBJ oldFont = SelectObject(dc, Font());
            int x = 0;
            if (images_) {
                DrawImage(images_, item->image, dc, 0, (height - image.cy) / 2, ILD_NORMAL);
                x += image.cx + 3;
            }
            RECT label{x + 3, 0, width, height};
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            SelectObject(dc, oldFont);
        });
    }

    // ---- painting ------------------------------------------------------------------------
    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        HGDIOBJ oldFont = SelectObject(dc, Font());
        SetBkMode(dc, TRANSPARENT);
        auto rows = Rows();
        // One row more than a page, so that a line partly cut off at the bottom is drawn too.
        int last = std::min(static_cast<int>(rows.size()), top_ + PerPage() + 1);
        bool focused = GetFocus() == window_;
        HPEN dotted = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
        HGDIOBJ oldPen = SelectObject(dc, dotted);
        for (int row = top_; row < last; ++row) {
            Node* node = rows[static_cast<size_t>(row)];
            RECT r = RowRect(row);
            int cy = (r.top + r.bottom) / 2;
            if (Style() & TVS_HASLINES && (node->parent != &root_ || RootButtons())) {
                // The middle of the indent column, the same x on which ButtonRect centres the
                // button.
                int x = Indent(node) - indent_ / 2;
                MoveToEx(dc, x, cy, nullptr);
                LineTo(dc, Indent(node), cy);
                // The vertical line stops at the middle of the row for the last child and runs on
                // to the next sibling for the others.
                bool last = node->parent->children.back() == node;
                MoveToEx(dc, x, r.top, nullptr);
                LineTo(dc, x, last ? cy : r.bottom);
                // Carries the lines of the ancestors through this row. An ancestor that is a last
                // child has no sibling below to connect to, and the root level has a column only
                // with TVS_LINESATROOT.
                for (Node* p = node->parent; p && p != &root_ && p->parent; p = p->parent) {
                    if (p->parent->children.back() == p || (p->parent == &root_ && !RootButtons())) continue;
                    int px = Indent(p) - indent_ / 2;
                    MoveToEx(dc, px, r.top, nullptr);
                    LineTo(dc, px, r.bottom);
                }
            }
            if ((Style() & TVS_HASBUTTONS) && HasChildren(node) && (node->parent != &root_ || RootButtons())) {
                RECT b = ButtonRect(node, row);
                // Comes after the lines because it covers them, leaving the sign on a plain
                // background.
                FillRect(dc, &b, GetSysColorBrush(COLOR_WINDOW));
                FrameRect(dc, &b, GetSysColorBrush(COLOR_GRAYTEXT));
                HPEN sign = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
                HGDIOBJ prior = SelectObject(dc, sign);
                int mx = (b.left + b.right) / 2, my = (b.top + b.bottom) / 2;
                MoveToEx(dc, b.left + 2, my, nullptr);
                LineTo(dc, b.right - 2, my);
                // A minus is the horizontal stroke alone; a collapsed item gets the vertical one
                // as well, making a plus.
                if (!(node->state & TVIS_EXPANDED)) {
                    MoveToEx(dc, mx, b.top + 2, nullptr);
                    LineTo(dc, mx, b.bottom - 2);
                }
                // A pen must not be deleted while it is selected into a device context, so the
                // previous one goes back first.
                SelectObject(dc, prior);
                DeleteObject(sign);
            }
            // Bits 12 to 15 hold the index: 0x2000 gives image 2. Zero means no state image, so
            // the first image in that list is never drawn.
            UINT stateImage = (node->state & TVIS_STATEIMAGEMASK) >> 12;
            if (stateImages_ && stateImage)
                DrawImage(stateImages_, static_cast<int>(stateImage), dc, Indent(node) + 2,
                          r.top + (lineSize_ - ImageSize(stateImages_).cy) / 2, ILD_NORMAL);
            if (images_) {
                int index = node == selected_ ? node->selectedImage : node->image;
                DrawImage(images_, index, dc, ImageLeft(node), r.top + (lineSize_ - ImageSize(images_).cy) / 2, ILD_NORMAL);
            }
            RECT label = LabelRect(node, row);
            // While a drop target is marked it is the only row highlighted. Otherwise the
            // selection shows when the tree has the focus or the style asks for it at all times.
            bool marked = (node == selected_ && (focused || (Style() & TVS_SHOWSELALWAYS)) && !drop_) || node == drop_;
            FillSelection(dc, label, marked, focused || node == drop_);
            // Comes after FillSelection so that grey is the last text colour set for a cut item.
            if (node->state & TVIS_CUT) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            RECT text = label;
            text.left += 3;
            std::u16string s = TextOf(node);
            // Asking for the text may have led the parent to delete items, which makes the list of
            // rows stale. Leaving the loop, rather than returning, still restores the pen and font
            // below.
            if (!Live(node)) break;
            DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            if (node == selected_ && focused) DrawFocusRect(dc, &label);
        }
        // Focused with no item selected, the tree still shows that it has the focus: around
        // the first item in sight, where the arrow keys start, or its first line when empty.
        if (focused && !Live(selected_)) {
            RECT mark{0, 0, client.right, lineSize_};
            if (top_ < static_cast<int>(rows.size())) mark = LabelRect(rows[static_cast<size_t>(top_)], top_);
            DrawFocusRect(dc, &mark);
        }
        SelectObject(dc, oldPen);
        DeleteObject(dotted);
        SelectObject(dc, oldFont);
    }

    // The hidden parent of the top-level items. It is never given out as a handle and is not in
    // live_.
    Node root_;
    // The nodes that exist now. Insert adds to it and Delete removes from it, so it has to match
    // the tree exactly.
    std::unordered_set<HTREEITEM> live_;
    // These point into the tree without owning anything. Delete clears selected_ and drop_ itself
    // and has the editor end the edit that editing_ stands for.
    Node* selected_ = nullptr;
    Node* drop_ = nullptr;
    Node* editing_ = nullptr;
    // Supplied by the caller and never destroyed by the tree.
    HIMAGELIST images_ = nullptr;
    HIMAGELIST stateImages_ = nullptr;
    int indent_ = 19;
    // 0 means that the height follows the font and the images.
    int fixedHeight_ = 0;
    bool wasSelected_ = false;
    // The item under the last press, cleared by the next press or when it is deleted; pressFlags_
    // keeps which part of it was hit.
    HTREEITEM pressItem_ = nullptr;
    UINT pressFlags_ = 0;
};

}  // namespace

void RegisterTreeView() { RegisterControlClass(u"SysTreeView32", ControlProc<TreeView>); }

}  // namespace orv::controls
