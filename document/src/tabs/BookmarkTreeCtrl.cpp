// The bookmark tree: the user's changes go to the preview's bookmark list first, then to
// the tree.
#include "BookmarkTreeCtrl.h"

#include <CheckedFormat.h>
#include <RegistryKey.h>

#include <cstring>
#include <string>
#include <vector>

#include "ResourceText.h"
#include "StringIds.h"

namespace {

constexpr UINT kDeleteQuestionTemplate = 1004;
constexpr UINT kMenuRestore = CDragTreeCtrl::kFirstOwnCommand;
constexpr UINT kDeleteChildren = 3074;  // radio buttons: delete them, or keep them
constexpr UINT kKeepChildren = 3075;

// The question before a bookmark with children is deleted, with the choice whether the
// children go too.
class CDeleteQuestion : public CDialog {
public:
    explicit CDeleteQuestion(CWnd* parent, BOOL withChildren)
        : CDialog(kDeleteQuestionTemplate, parent), m_withChildren(withChildren) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CheckDlgButton(kDeleteChildren, m_withChildren ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kKeepChildren, m_withChildren ? BST_UNCHECKED : BST_CHECKED);
        return TRUE;
    }
    // The choice is taken over on OK alone; after a cancel m_withChildren still holds the value
    // the dialog was opened with.
    void OnOK() override {
        m_withChildren = IsDlgButtonChecked(kDeleteChildren) == BST_CHECKED;
        CDialog::OnOK();
    }
    BOOL m_withChildren;
};

}  // namespace

// The new item carries -1 as its data, which EntryOf reads as "no list entry", until other data is
// set on it. A null parent means the top level.
BookmarkTreeItem CBookmarkTreeCtrl::View::InsertItem(const char* title, BookmarkTreeItem parent,
                                                     BookmarkTreeItem after) {
    return tree_->CTreeCtrl::InsertItem(TVIF_TEXT | TVIF_PARAM, title, 0, 0, 0, 0, static_cast<LPARAM>(-1),
                                        parent ? H(parent) : TVI_ROOT, H(after));
}

void CBookmarkTreeCtrl::View::EditLabel(BookmarkTreeItem item) {
    // A bookmark made elsewhere (Ctrl+B on the page display) is named here; once named, the
    // focus goes back where the bookmark was made.
    tree_->SetFocus();
    tree_->EnsureVisible(H(item));
    tree_->SelectItem(H(item));
    // Set only if an editor really opened. Rename reads the flag and clears it; left set without
    // an editor, it would send the focus away at the end of some later rename.
    tree_->m_focusBackAfterEdit = tree_->EditLabel(H(item)) != nullptr;
}

// Gives the index of the item's entry in the bookmark list, or -1 for none. The TVI_ constants are
// special values and not items, so they are sorted out before GetItemData is asked.
int CBookmarkTreeCtrl::EntryOf(HTREEITEM item) const {
    if (!item || item == TVI_ROOT || item == TVI_FIRST || item == TVI_LAST) return -1;
    const auto data = static_cast<LPARAM>(GetItemData(item));
    return data >= 0 ? static_cast<int>(data) : -1;
}

INT_PTR CBookmarkTreeCtrl::AskDeleteChildren(BOOL* withChildren) {
    CDeleteQuestion question(this, *withChildren);
    const INT_PTR answer = question.DoModal();
    *withChildren = question.m_withChildren;
    return answer;
}

// Asks about children if there are any, moves them out if they are to be kept, then deletes the
// item from the tree and, after that has worked, its entry from the list. Returns FALSE if the
// user cancels or the tree refuses.
BOOL CBookmarkTreeCtrl::DeleteItem(HTREEITEM item) {
    if (!item) return FALSE;
    // An item left behind by a move: nothing to ask, nothing in the list.
    if (!ItemHasChildren(item) && EntryOf(item) < 0) return CDragTreeCtrl::DeleteItem(item);
    BOOL withChildren = TRUE;
    if (ItemHasChildren(item)) {
        // The last choice is the preset of the next question. It is stored after an OK; a cancel
        // leaves the stored one alone.
        withChildren = CUserProductKey(0).GetDword("DeleteChildBookmarks", 1) != 0;
        if (AskDeleteChildren(&withChildren) != IDOK) return FALSE;
        CUserProductKey(1).SetDword("DeleteChildBookmarks", withChildren ? 1 : 0);
    }
    EnterEditMode(TRUE);
    if (!withChildren) {
        // The handles are collected before the first move, because moving a child changes the
        // sibling chain this loop follows.
        std::vector<HTREEITEM> children;
        for (HTREEITEM c = GetChildItem(item); c; c = GetNextSiblingItem(c)) children.push_back(c);
        // Kept children join the end of the previous sibling's children. Without a previous
        // sibling they take the item's place at the front of its own level: children X and Y of
        // the first item A give X, Y, A, and then A is deleted.
        if (HTREEITEM previous = GetPrevSiblingItem(item)) {
            for (HTREEITEM c : children) MoveItem(c, previous, TVI_LAST);
        } else {
            HTREEITEM parent = GetParentItem(item);
            HTREEITEM after = TVI_FIRST;
            for (HTREEITEM c : children) {
                after = MoveItem(c, parent ? parent : TVI_ROOT, after);
                if (!after) break;
            }
        }
    }
    // These are read before the deletion, which takes the item and its data away, but after the
    // children have moved: the previous sibling may now be the last child that was kept.
    const int entry = EntryOf(item);
    HTREEITEM next = GetNextSiblingItem(item);
    HTREEITEM previous = GetPrevSiblingItem(item);
    HTREEITEM predecessor = previous ? previous : TVI_FIRST;
    if (!CDragTreeCtrl::DeleteItem(item)) return FALSE;
    if (entry >= 0 && m_pList) {
        m_pList->DeleteBookmark(entry);
        // The following sibling is reported to the list as if it had moved behind the deleted
        // item's predecessor, though its place in the tree is unchanged. Without a predecessor
        // TVI_FIRST is passed, which becomes entry -1.
        if (next) {
            HTREEITEM parent = GetParentItem(next);
            OnMoved(next, parent ? parent : TVI_ROOT, predecessor);
        }
    }
    return TRUE;
}

CEdit* CBookmarkTreeCtrl::EditLabel(HTREEITEM item) {
    if (!item) return nullptr;
    EnterEditMode(TRUE);
    // The tree's own label editor, as in every list and tree: it reports to the tree's
    // parent, which hands the notifications back here to rename the entry.
    CEdit* edit = CDragTreeCtrl::EditLabel(item);
    if (edit) edit->LimitText(kMaxLabel);
    return edit;
}

CString CBookmarkTreeCtrl::GetDropMarkerText(HTREEITEM item) {
    const CString text = GetItemText(item);
    const CString format = ItemHasChildren(item) ? LoadText(IDS_BOOKMARK_DROP_WITH_CHILDREN,
                                                            "---> move \"%s\" and its sub-items here <---")
                                                 : LoadText(IDS_BOOKMARK_DROP_HERE, "---> move \"%s\" here <---");
    return CString(FormatChecked(format, 400, static_cast<LPCSTR>(text)).c_str());
}

CString CBookmarkTreeCtrl::GetMenuText(int entry) {
    // Menu entries count from 1, so the first slot is a filler. The base class's text is the
    // fallback for the resource string.
    static const UINT ids[] = {0, IDS_BOOKMARK_RENAME, IDS_BOOKMARK_DELETE, IDS_BOOKMARK_INDENT, IDS_BOOKMARK_OUTDENT};
    return entry >= 1 && entry <= 4 ? LoadText(ids[entry], CDragTreeCtrl::GetMenuText(entry)) : CString();
}

void CBookmarkTreeCtrl::AddMenuItems(CMenu* menu) {
    if (m_pList && m_pList->HasDeletedBookmarks())
        menu->AppendMenu(MF_STRING, kMenuRestore, LoadText(IDS_BOOKMARKS_RESTORE, "Res&tore deleted bookmarks"));
}

void CBookmarkTreeCtrl::OnMenuCommand(UINT command) {
    if (command == kMenuRestore && m_pList) m_pList->RestoreDeletedBookmarks();
}

HTREEITEM CBookmarkTreeCtrl::MoveRight(HTREEITEM item) {
    EnterEditMode(FALSE);
    return CDragTreeCtrl::MoveRight(item);
}

HTREEITEM CBookmarkTreeCtrl::MoveLeft(HTREEITEM item) {
    EnterEditMode(FALSE);
    return CDragTreeCtrl::MoveLeft(item);
}

void CBookmarkTreeCtrl::Drop(HTREEITEM item, HTREEITEM, HTREEITEM parent, HTREEITEM after) {
    EnterEditMode(FALSE);
    // The selection uses the handle MoveItem returns, not the one passed in, and stays as it is
    // when the move fails.
    if (HTREEITEM moved = MoveItem(item, parent, after)) SelectItem(moved);
}

// Translates a move in the tree into list indices and passes it on. An entry of -1 stands for the
// top level as parent and for the first place as predecessor.
void CBookmarkTreeCtrl::OnMoved(HTREEITEM item, HTREEITEM parent, HTREEITEM after) {
    if (!m_pList) return;
    const int entry = EntryOf(item);
    const int parentEntry = EntryOf(parent);
    int afterEntry = -1;
    // EntryOf gives -1 for TVI_LAST, which would mean the first place, so the last sibling is
    // looked up by walking the level.
    if (after == TVI_LAST) {
        HTREEITEM last = nullptr;
        HTREEITEM first = parent && parent != TVI_ROOT ? GetChildItem(parent) : GetRootItem();
        for (HTREEITEM c = first; c; c = GetNextSiblingItem(c)) last = c;
        afterEntry = EntryOf(last);
    } else {
        afterEntry = EntryOf(after);
    }
    m_pList->MoveBookmark(entry, parentEntry, afterEntry);
}

LRESULT CBookmarkTreeCtrl::Rename(HTREEITEM item, const char* typed) {
    // The editor has given the focus back to the tree; a bookmark made elsewhere gives it on
    // to where it was made, while that window can take it.
    const HWND back = m_focusBackAfterEdit ? m_focusBefore : nullptr;
    // Cleared before the early returns below, so that a cancelled or unchanged label uses the flag
    // up as well.
    m_focusBackAfterEdit = FALSE;
    // The focus is passed on only while the tree still has it and the old window exists, is
    // visible and enabled, and belongs to the same top-level window. If the user has clicked
    // elsewhere meanwhile, the focus stays there.
    if (back && ::GetFocus() == m_hWnd && ::IsWindow(back) && ::IsWindowVisible(back) && ::IsWindowEnabled(back) &&
        ::GetAncestor(back, GA_ROOT) == ::GetAncestor(m_hWnd, GA_ROOT))
        ::SetFocus(back);
    // A label kept as it was renames nothing: the document is not converted again for it.
    if (!m_pList || !typed || GetItemText(item) == typed) return 0;
    // The result goes back to the tree control as the answer to the end-of-edit notification,
    // where nonzero accepts the new text and 0 keeps the old one.
    return m_pList->RenameBookmark(item, typed);
}

BOOL CBookmarkTreeCtrl::HandleNotify(NMHDR* header, LRESULT* result) {
    if (!header || header->hwndFrom != m_hWnd) return FALSE;
    switch (header->code) {
        case TVN_SELCHANGEDA:
        case TVN_SELCHANGEDW:
            // One cast serves both variants: the ANSI and the wide structure have the same layout
            // up to the item handle, and no text is read here.
            if (m_pList) m_pList->ShowBookmarkPage(reinterpret_cast<NMTREEVIEWA*>(header)->itemNew.hItem);
            return TRUE;
        case TVN_BEGINLABELEDITA:
        case TVN_BEGINLABELEDITW:
            // For this notification nonzero forbids the edit. Without a list the edit is allowed.
            if (result) *result = m_pList ? m_pList->BeginRename() : 0;
            return TRUE;
        case TVN_ENDLABELEDITA: {
            const TVITEMA& item = reinterpret_cast<NMTVDISPINFOA*>(header)->item;
            if (result) *result = Rename(item.hItem, item.pszText);
            return TRUE;
        }
        case TVN_ENDLABELEDITW: {
            const TVITEMW& item = reinterpret_cast<NMTVDISPINFOW*>(header)->item;
            std::string text;
            if (item.pszText) {
                // With length -1 the size includes the terminating null: "Tab" gives 4, and the
                // last resize cuts the string back to 3. If the conversion fails, one zero byte
                // remains and the text is empty.
                const int size = WideCharToMultiByte(CP_ACP, 0, item.pszText, -1, nullptr, 0, nullptr, nullptr);
                text.resize(size > 0 ? static_cast<size_t>(size) : 1);
                WideCharToMultiByte(CP_ACP, 0, item.pszText, -1, text.data(), size, nullptr, nullptr);
                text.resize(std::strlen(text.c_str()));
            }
            // A null text means the edit was cancelled and must stay null; an empty string would
            // count as a typed name.
            if (result) *result = Rename(item.hItem, item.pszText ? text.c_str() : nullptr);
            return TRUE;
        }
        default:
            return CDragTreeCtrl::HandleNotify(header, result);
    }
}
