// A tree control whose items the user moves: dragged with the mouse (a bold marker item
// shows where the dragged item would go), indented and outdented with Ctrl+Right and
// Ctrl+Left or the context menu, renamed with F2 and deleted with Delete. Subclasses hook
// the moves (OnMoved) and decide what deleting and renaming mean.
#pragma once

#include <afxcmn.h>

#include "MiniPropertySheet.h"

#ifndef TVS_NOTOOLTIPS
#define TVS_NOTOOLTIPS 0x0080
#endif

class CDragTreeCtrl : public CTreeCtrl, public CNotifyReflector {
public:
    // The first command id of a subclass's own context-menu entries.
    static constexpr UINT kFirstOwnCommand = 100;

    CDragTreeCtrl() = default;
    ~CDragTreeCtrl() override = default;

    virtual BOOL DeleteItem(HTREEITEM item);
    virtual CEdit* EditLabel(HTREEITEM item);
    // Inserts a bold marker item under parent after `after` and expands the parent.
    virtual HTREEITEM InsertDropMarker(HTREEITEM item, HTREEITEM parent, HTREEITEM after);
    virtual CString GetDropMarkerText(HTREEITEM item);
    // Indent: the item becomes the last child of its previous sibling, its own children
    // follow it there. Null (nothing done) without a previous sibling.
    virtual HTREEITEM MoveRight(HTREEITEM item);
    virtual BOOL CanDrag() { return TRUE; }
    virtual void Drop(HTREEITEM, HTREEITEM, HTREEITEM, HTREEITEM) {}
    // Told before the tree changes: item goes under parent (TVI_ROOT) after `after`
    // (TVI_FIRST, TVI_LAST or a sibling).
    virtual void OnMoved(HTREEITEM, HTREEITEM, HTREEITEM) {}
    // Outdent: the item follows its parent, and its following siblings become its
    // children. Null (nothing done) for a top-level item.
    virtual HTREEITEM MoveLeft(HTREEITEM item);

    // Moves item with its sub-tree under parent after `after`; the new item.
    HTREEITEM MoveItem(HTREEITEM item, HTREEITEM parent, HTREEITEM after);

    // Drag and drop. The window owning the tree reflects the tree's notifications back
    // (ReflectNotify); mouse moves and the button release come to the tree itself.
    BOOL BeginDrag(HTREEITEM item);
    BOOL IsDragging() const { return m_bDragging; }
    HTREEITEM GetDropMarker() const { return m_hDropMarker; }
    // TVN_BEGINDRAG and TVN_SELCHANGED of this tree; TRUE when taken.
    virtual BOOL HandleNotify(NMHDR* header, LRESULT* result);
    BOOL OnReflectedNotify(NMHDR* header, LRESULT* result) override { return HandleNotify(header, result); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DragOver(CPoint point);
    void EndDrag();
    // The context menu at `screen`: the item's entries with an item, then the subclass's
    // own (AddMenuItems). FALSE when it had none to show.
    BOOL ShowContextMenu(HTREEITEM item, CPoint screen);
    // Whether item is `ancestor` or lies in its sub-tree.
    BOOL IsInside(HTREEITEM item, HTREEITEM ancestor) const;
    // Text of the context menu's entries: rename, delete, indent, outdent.
    virtual CString GetMenuText(int entry);
    // Entries of the subclass's own after the item's, with ids from kFirstOwnCommand; the
    // one chosen comes to OnMenuCommand.
    virtual void AddMenuItems(CMenu*) {}
    virtual void OnMenuCommand(UINT) {}

    BOOL m_bDragging = FALSE;
    HTREEITEM m_hDragItem = nullptr;
    HTREEITEM m_hDropTarget = nullptr;
    HTREEITEM m_hDropMarker = nullptr;
    HTREEITEM m_hDropParent = nullptr;
    HTREEITEM m_hDropAfter = nullptr;
    DWORD m_dwAddedStyle = 0;
};
