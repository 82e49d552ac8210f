/*
 * Moves entries, text and item data together, from one list box to another and sets the selection
 * afterwards. The indexes to move are gathered first, then copied in ascending order, and only
 * then removed from the source, so they stay valid while copying.
 */
#include "ListBoxItems.h"

#include <vector>

namespace {

bool MultiSelect(CListBox* list) { return (list->GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// Each kind of list has its own message: LB_SETSEL with index -1 deselects every item,
// LB_SETCURSEL with -1 clears a single selection.
void ClearListBoxSelection(CListBox* list) {
    if (MultiSelect(list))
        list->SendMessage(LB_SETSEL, FALSE, -1);
    else
        list->SendMessage(LB_SETCURSEL, static_cast<WPARAM>(-1));
}

}  // namespace

int MoveListBoxItems(CListBox* source, CListBox* target, BOOL all) {
    if (!source || !source->m_hWnd || !target || !target->m_hWnd) return 0;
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
        // The data value now goes with the target's item, so the source entry is zeroed before
        // deletion and its delete handling does not see it.
        source->SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), 0);
        int at = target->AddString(text);
        if (at >= 0) target->SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
    }
    if (all) {
        source->ResetContent();
        target->SetFocus();
    } else {
        // Deleting from the highest index down keeps the lower ones valid.
        for (auto it = items.rbegin(); it != items.rend(); ++it) source->DeleteString(static_cast<UINT>(*it));
    }
    ClearListBoxSelection(source);
    // With items 2 and 4 of 6 moved, the former item 3 is now at 2 and is selected; after moving
    // the last item nothing is.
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
