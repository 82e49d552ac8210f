#pragma once

#include <afxcmn.h>

// The in-place label editor of a tree item: Enter keeps the text, Escape discards it,
// losing the focus keeps it. The tree's parent (or the window given) gets
// TVN_BEGINLABELEDIT and TVN_ENDLABELEDIT as from the tree. Made with new; deletes
// itself when its window is gone.
class CLabelEdit : public CEdit {
public:
    static constexpr UINT kControlId = 3210;
    explicit CLabelEdit(CWnd* notify = nullptr) : m_notify(notify) {}
    BOOL BeginEdit(CTreeCtrl* tree, HTREEITEM item);
    BOOL EndEdit(BOOL keep);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override { delete this; }

private:
    void Notify(int code, LPSTR text);
    CTreeCtrl* m_tree = nullptr;
    HTREEITEM m_item = nullptr;
    BOOL m_ending = FALSE;
    CWnd* m_notify;
    CString m_original;
};
