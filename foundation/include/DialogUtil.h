// Functions over the controls of dialogs and property pages: runs of controls (a first
// control and its following siblings up to the one with the last id), combo-box and
// list-box lookups, number fields, focus, the radio-button icon, validation; and the
// wait cursor.
#pragma once

#include <win/types.h>

#include <map>

#include "CheckedFormat.h"
#include "StringIds.h"

void EnableDlgItem(HWND dialog, int id, BOOL enable);
void EnableDlgItems(HWND dialog, int firstId, int lastId, BOOL enable);
// show: 1 show, 0 hide; enable -1 follows show.
void ShowDlgItem(HWND dialog, int id, BOOL show, int enable = -1);
// show: 1 show, 0 hide, -1 leave; enable -1 follows show. Both -1 change nothing.
void ShowDlgItems(HWND dialog, int firstId, int lastId, int show, int enable = -1);
int ShowDlgItemFlag(HWND dialog, int id, BOOL flag);
// The bounding rectangle of the run's visible controls in the dialog's client coordinates;
// answers its width (negative when every control of the run is hidden).
int GetDlgItemsRect(HWND dialog, int firstId, int lastId, RECT* rect);
void OffsetDlgItem(HWND dialog, int id, int dx, int dy, HDWP batch = nullptr);
void OffsetDlgItems(HWND dialog, int firstId, int lastId, int dx, int dy, HDWP batch = nullptr);
void CenterDlgItems(HWND dialog, int firstId, int lastId, int dy, HDWP batch = nullptr);
void AlignDlgItemsLeft(HWND dialog, int firstA, int lastA, int firstB, int lastB);
void AlignDlgItemsTop(HWND dialog, int firstA, int lastA, int firstB, int lastB);

// CB_GETCURSEL into *index; 0 when nothing is selected.
int GetComboSel(HWND dialog, int id, int* index);
int SetComboSel(HWND dialog, int id, int index);
int ComboSelectString(HWND combo, int start, LPCTSTR text);
// The index of the first item whose text is not less than `text`, else the item count.
// The items are read; the selection stays as it is.
int ComboFindSorted(HWND combo, LPCTSTR text);
// The item with the data, searched after `start` to the end and then from the top; -1.
int ComboFindItemData(HWND combo, int start, DWORD_PTR data);
int ListFindItemData(HWND list, int start, DWORD_PTR data);
int ComboMaxItemWidth(HWND combo);
int ComboDropWidth(HWND combo);
void SetComboDropHeight(HWND combo, int visibleItems);

// The control's number in the C locale: 0 and *valid FALSE when the text is empty, has
// characters after the number, or is out of range.
double GetDlgItemDouble(HWND dialog, int id, BOOL* valid = nullptr);
void SetDlgItemNumber(HWND dialog, int id, double value, int precision);
// The control's text as a format for the arguments, checked against them.
void FormatDlgItemTextV(HWND dialog, int id, const FormatArg* args, size_t count);
template <typename... Args>
void FormatDlgItemText(HWND dialog, int id, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    FormatDlgItemTextV(dialog, id, list, sizeof...(Args));
}
int SetDlgItemFocus(HWND dialog, int id, BOOL selectAll);
void CenterIconInRect(HWND window, const RECT* rect);
void CenterWindowInRect(HWND window, const RECT* windowRect, const RECT* target);
int GetDialogUnitSpacing();
// Control 81 shows icon 14, 15 or 16 of the resource library for radio button 82, 83 or 84.
void UpdateRadioIcon(HWND dialog);
// The first invalid field in ascending id order gets the focus with its text selected and
// message IDS_INVALID_FIELD is shown: 0. 1 when every field is valid.
int ValidateDlgFields(HWND dialog, const std::map<int, BOOL>& fields);

// The wait cursor for the object's life.
class CHourglass {
public:
    CHourglass();
    explicit CHourglass(BOOL show);
    ~CHourglass() { Restore(); }
    CHourglass(const CHourglass&) = delete;
    CHourglass& operator=(const CHourglass&) = delete;
    // Puts the previous cursor back, once.
    void Restore();

private:
    HCURSOR previous_ = nullptr;
    bool active_ = false;
};

// Calls SetCursor and ShowCursor only when the state really changes.
class CCursorState {
public:
    void Reset() {
        cursor_ = nullptr;
        shown_ = -1;
    }
    void SetCursor(HCURSOR cursor);
    void ShowCursor(BOOL show);

private:
    HCURSOR cursor_ = nullptr;
    int shown_ = -1;
};
