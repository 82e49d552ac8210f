// Tree items the user moves with the mouse, the keyboard and the context menu.
#include "DragTreeCtrl.h"

#include <CheckedFormat.h>

#include <vector>

namespace {

// The ids start at 1 because TrackPopupMenu with TPM_RETURNCMD answers 0 when the menu is
// dismissed. They double as indexes into the texts of GetMenuText, so both must change together.
enum MenuCommand : UINT { kMenuRename = 1, kMenuDelete, kMenuIndent, kMenuOutdent };

}  // namespace

BOOL CDragTreeCtrl::DeleteItem(HTREEITEM item) { return CTreeCtrl::DeleteItem(item); }

CEdit* CDragTreeCtrl::EditLabel(HTREEITEM item) { return CTreeCtrl::EditLabel(item); }

// The text is plain ANSI formatting, hence the cast to LPCSTR; an item named Intro gives: --->
// move "Intro" here <---.
CString CDragTreeCtrl::GetDropMarkerText(HTREEITEM item) {
    // Item texts run to 256 characters; the marker is cut, never overrun.
    const CString text = GetItemText(item);
    return CString(FormatChecked("---> move \"%s\" here <---", 300, static_cast<LPCSTR>(text)).c_str());
}

// The marker is a real tree item, shown bold and with -1 as its data in place of a caller's value.
// The parent is expanded after the insertion, since a parent without children has nothing to
// expand and the marker would stay hidden.
HTREEITEM CDragTreeCtrl::InsertDropMarker(HTREEITEM item, HTREEITEM parent, HTREEITEM after) {
    const CString text = GetDropMarkerText(item);
    HTREEITEM marker = CTreeCtrl::InsertItem(TVIF_TEXT | TVIF_STATE | TVIF_PARAM, text, 0, 0, TVIS_BOLD, TVIS_BOLD,
                                             static_cast<LPARAM>(-1), parent, after);
    if (parent && parent != TVI_ROOT) Expand(parent, TVE_EXPAND);
    return marker;
}

// The control has no move of its own, so the item is built anew with its text and data, its
// children follow by recursion, and the old item goes last. The old handle is dead afterwards:
// callers must go on with the returned one. Null means the insertion failed and the old item still
// stands.
HTREEITEM CDragTreeCtrl::MoveItem(HTREEITEM item, HTREEITEM parent, HTREEITEM after) {
    // OnMoved runs before anything changes, while the old handle and its place in the tree are
    // still valid. The recursion makes it run for the children as well.
    OnMoved(item, parent, after);
    const CString text = GetItemText(item);
    HTREEITEM moved = CTreeCtrl::InsertItem(TVIF_TEXT | TVIF_PARAM, text, 0, 0, 0, 0,
                                            static_cast<LPARAM>(GetItemData(item)), parent, after);
    if (!moved) return nullptr;
    // The data now belongs to the new item. With -1 here, the notification of the old item's
    // deletion cannot carry the same value a second time.
    SetItemData(item, static_cast<DWORD_PTR>(-1));
    // A successful move deletes the old child, so the first child is a new one on each turn. A
    // failed move would leave the same child in front and the loop would never end, hence the
    // break.
    while (HTREEITEM child = GetChildItem(item)) {
        if (!MoveItem(child, moved, TVI_LAST)) break;
    }
    DeleteItem(item);
    Expand(moved, TVE_EXPAND);
    if (parent && parent != TVI_ROOT) Expand(parent, TVE_EXPAND);
    return moved;
}

// Indents the item: it becomes the last child of the sibling above it. With A and B side by side
// and C under B, moving B gives A the children B and C. A null item or one with no sibling above
// gives null and no change.
HTREEITEM CDragTreeCtrl::MoveRight(HTREEITEM item) {
    HTREEITEM previous = item ? GetPrevSiblingItem(item) : nullptr;
    if (!previous) return nullptr;
    HTREEITEM moved = MoveItem(item, previous, TVI_LAST);
    if (!moved) return nullptr;
    // Its children keep their level: they follow it under the new parent.
    HTREEITEM last = moved;
    while (HTREEITEM child = GetChildItem(moved)) {
        // Passing the item moved last as the place to insert after keeps the children in order.
        last = MoveItem(child, previous, last);
        if (!last) break;
    }
    SelectItem(moved);
    return moved;
}

// Outdents the item to the place right after its parent. If P holds X, Y and Z, moving Y leaves X
// under P, puts Y after P and Z under Y, so the rows keep their order from top to bottom. A
// top-level item stays where it is.
HTREEITEM CDragTreeCtrl::MoveLeft(HTREEITEM item) {
    HTREEITEM parent = item ? GetParentItem(item) : nullptr;
    if (!parent) return nullptr;
    HTREEITEM grand = GetParentItem(parent);
    std::vector<HTREEITEM> following;
    // The siblings are collected before the move, because MoveItem deletes the item and with it
    // the way to its neighbours.
    for (HTREEITEM next = GetNextSiblingItem(item); next; next = GetNextSiblingItem(next)) following.push_back(next);
    HTREEITEM moved = MoveItem(item, grand ? grand : TVI_ROOT, parent);
    if (!moved) return nullptr;
    // The siblings that followed it become its first children, in order.
    HTREEITEM after = TVI_FIRST;
    for (HTREEITEM sibling : following) {
        after = MoveItem(sibling, moved, after);
        if (!after) break;
    }
    SelectItem(moved);
    return moved;
}

// An item counts as inside itself. A null item or a null ancestor gives FALSE.
BOOL CDragTreeCtrl::IsInside(HTREEITEM item, HTREEITEM ancestor) const {
    for (HTREEITEM p = item; p; p = GetParentItem(p))
        if (p == ancestor) return TRUE;
    return FALSE;
}

// Starts a drag unless the style forbids it, there is nothing to move around or CanDrag refuses.
// The capture brings mouse moves and the button's release here even when the pointer leaves the
// window.
BOOL CDragTreeCtrl::BeginDrag(HTREEITEM item) {
    if ((GetStyle() & TVS_DISABLEDRAGDROP) || GetCount() <= 1 || !item || !CanDrag()) return FALSE;
    m_hDragItem = item;
    m_hDropTarget = m_hDropMarker = m_hDropParent = m_hDropAfter = nullptr;
    // Tooltips are off during a drag. The style is noted only when it was missing, so that EndDrag
    // does not take away one the control had before.
    m_dwAddedStyle = (GetStyle() & TVS_NOTOOLTIPS) ? 0 : TVS_NOTOOLTIPS;
    if (m_dwAddedStyle) ModifyStyle(0, m_dwAddedStyle);
    ::SetCapture(m_hWnd);
    m_bDragging = TRUE;
    return TRUE;
}

// Turns the pointer's place into a proposed parent and predecessor and shows it with the marker. A
// label, or the space to its right, means first child of that item; the icon, button or indent
// means next sibling. The dragged item and all below it are no target, since an item cannot move
// into its own branch.
void CDragTreeCtrl::DragOver(CPoint point) {
    UINT flags = 0;
    HTREEITEM h = HitTest(point, &flags);
    HTREEITEM parent = nullptr, after = nullptr;
    bool proposed = false;
    if (h && h != m_hDropMarker && !IsInside(h, m_hDragItem)) {
        if (flags & (TVHT_ONITEMLABEL | TVHT_ONITEMRIGHT)) {
            // Already the first child there: the drop would change nothing, so none is proposed.
            if (GetChildItem(h) != m_hDragItem) {
                parent = h;
                after = TVI_FIRST;
                proposed = true;
            }
        } else if (flags & (TVHT_ONITEMICON | TVHT_ONITEMINDENT | TVHT_ONITEMBUTTON | TVHT_ONITEMSTATEICON)) {
            if (GetNextSiblingItem(h) != m_hDragItem) {
                HTREEITEM hp = GetParentItem(h);
                parent = hp ? hp : TVI_ROOT;
                after = h;
                // The upper half of the topmost visible row means the first place under the
                // parent. For a row from 0 to 16, y = 7 gives TVI_FIRST and y = 8 the place after
                // h.
                RECT r{};
                if (h == GetFirstVisibleItem() && GetItemRect(h, &r, FALSE) && point.y < (r.top + r.bottom) / 2)
                    after = TVI_FIRST;
                proposed = true;
            }
        }
    } else if (h && h == m_hDropMarker) {
        return;  // over the marker: the proposal stands
    }
    if (proposed) {
        // The marker is rebuilt only when the proposal changes; doing it on every mouse move would
        // make the rows flicker.
        if (h != m_hDropTarget || parent != m_hDropParent || after != m_hDropAfter) {
            if (m_hDropMarker) CTreeCtrl::DeleteItem(m_hDropMarker);
            m_hDropTarget = h;
            m_hDropParent = parent;
            m_hDropAfter = after;
            m_hDropMarker = InsertDropMarker(m_hDragItem, parent, after);
        }
    } else {
        // A null target tells EndDrag that there is nothing to drop. The parent and predecessor
        // may keep old values, as they count only together with a target.
        if (m_hDropMarker) CTreeCtrl::DeleteItem(m_hDropMarker);
        m_hDropMarker = nullptr;
        m_hDropTarget = nullptr;
    }
    SelectDropTarget(m_hDropMarker ? m_hDropMarker : m_hDragItem);
}

// The flag falls first, so messages caused by releasing the capture no longer count as dragging.
// The marker goes before Drop, which then finds the tree without it, and the selection is set
// while the dragged item's handle is still good.
void CDragTreeCtrl::EndDrag() {
    m_bDragging = FALSE;
    ReleaseCapture();
    SelectDropTarget(nullptr);
    if (m_hDropMarker) CTreeCtrl::DeleteItem(m_hDropMarker);
    m_hDropMarker = nullptr;
    if (m_dwAddedStyle) ModifyStyle(m_dwAddedStyle, 0);
    m_dwAddedStyle = 0;
    SelectItem(m_hDragItem);
    SetFocus();
    if (m_hDropTarget) Drop(m_hDragItem, m_hDropTarget, m_hDropParent, m_hDropAfter);
    m_hDropTarget = nullptr;
}

// For the parent window to call from its WM_NOTIFY handling, with TRUE meaning the message is
// dealt with. That holds for a drag BeginDrag refuses, too. Both the ANSI and the wide code are
// taken, because the item handle lies at the same place in either structure.
BOOL CDragTreeCtrl::HandleNotify(NMHDR* header, LRESULT* result) {
    if (!header || header->hwndFrom != m_hWnd) return FALSE;
    if (header->code == TVN_BEGINDRAGA || header->code == TVN_BEGINDRAGW) {
        BeginDrag(reinterpret_cast<NMTREEVIEWA*>(header)->itemNew.hItem);
        if (result) *result = 0;
        return TRUE;
    }
    return FALSE;
}

CString CDragTreeCtrl::GetMenuText(int entry) {
    static const char* const texts[] = {"", "&Rename", "&Delete", "&Indent", "&Outdent"};
    return entry >= 1 && entry <= 4 ? CString(texts[entry]) : CString();
}

// Returns FALSE when there is no menu to show, so that the caller can pass the message on; a menu
// closed without a choice still gives TRUE. Indent and Outdent appear under the same conditions
// MoveRight and MoveLeft check.
BOOL CDragTreeCtrl::ShowContextMenu(HTREEITEM item, CPoint screen) {
    CMenu menu;
    if (!menu.CreatePopupMenu()) return FALSE;
    if (item) {
        menu.AppendMenu(MF_STRING, kMenuRename, GetMenuText(kMenuRename));
        menu.AppendMenu(MF_STRING, kMenuDelete, GetMenuText(kMenuDelete));
        if (GetPrevSiblingItem(item)) menu.AppendMenu(MF_STRING, kMenuIndent, GetMenuText(kMenuIndent));
        if (GetParentItem(item)) menu.AppendMenu(MF_STRING, kMenuOutdent, GetMenuText(kMenuOutdent));
    }
    // The separator goes in only when both groups have entries. With three entries here and two
    // from AddMenuItems it lands at position 3, between them.
    const int before = menu.GetMenuItemCount();
    AddMenuItems(&menu);
    if (before > 0 && menu.GetMenuItemCount() > before)
        menu.InsertMenu(static_cast<UINT>(before), MF_BYPOSITION | MF_SEPARATOR);
    if (menu.GetMenuItemCount() == 0) return FALSE;
    const UINT command = static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this));
    switch (command) {
        case kMenuRename: EditLabel(item); break;
        case kMenuDelete: DeleteItem(item); break;
        case kMenuIndent: MoveRight(item); break;
        case kMenuOutdent: MoveLeft(item); break;
        // A dismissed menu arrives here as 0.
        default:
            if (command >= kFirstOwnCommand) OnMenuCommand(command);
            break;
    }
    return TRUE;
}

LRESULT CDragTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE:
            if (m_bDragging) {
                DragOver(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
                return 0;
            }
            break;
        case WM_LBUTTONUP:
            if (m_bDragging) {
                EndDrag();
                return 0;
            }
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: {  // a right click soon after the last is one of its own
            UINT flags = 0;
            HTREEITEM h = HitTest(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), &flags);
            // Selecting on the press makes the clicked item the selected one by the time
            // WM_CONTEXTMENU asks for it.
            if (h && (flags & TVHT_ONITEM)) SelectItem(h);
            break;
        }
        case WM_KEYDOWN: {
            HTREEITEM selected = GetSelectedItem();
            const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
            if (selected && ctrl && wParam == VK_LEFT) {
                MoveLeft(selected);
                return 0;
            }
            if (selected && ctrl && wParam == VK_RIGHT) {
                MoveRight(selected);
                return 0;
            }
            if (selected && wParam == VK_DELETE) {
                EnsureVisible(selected);
                DeleteItem(selected);
                return 0;
            }
            if (selected && wParam == VK_F2) {
                EnsureVisible(selected);
                EditLabel(selected);
                return 0;
            }
            break;
        }
        case WM_CONTEXTMENU: {
            // About the selected item: from the keys, or a click on its label. Beside the
            // items, or from the keys with none selected, the menu has the subclass's
            // entries alone.
            HTREEITEM item = GetSelectedItem();
            CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            RECT label{};
            // Windows sends -1, -1 when the menu is called up from the keyboard.
            if (point.x == -1 && point.y == -1) {
                // The menu key: at the middle of the label's height, one indent in.
                point = CPoint(0, 0);
                if (item) {
                    EnsureVisible(item);
                    if (GetItemRect(item, &label, TRUE))
                        point = CPoint(label.left + static_cast<int>(GetIndent()), (label.top + label.bottom) / 2);
                }
                ClientToScreen(&point);
            } else {
                CPoint client = point;
                ScreenToClient(&client);
                UINT flags = 0;
                const HTREEITEM hit = HitTest(client, &flags);
                if (hit && (hit != item || !(flags & TVHT_ONITEMLABEL))) break;
                if (!hit) item = nullptr;
            }
            if (ShowContextMenu(item, point)) return 0;
            break;
        }
        default:
            break;
    }
    return CTreeCtrl::WindowProc(message, wParam, lParam);
}
