// Small list helpers of the page preview and window framework.
#pragma once

#include <afx.h>

// The 1-based position of the first element equal to value among the first count elements
// (-1: all); 0 when there is none.
int FindInDWordArray(const CDWordArray* list, DWORD value, int count);
// Sorts the first count elements (-1: all) ascending as unsigned 32-bit values.
void SortDWordList(CDWordArray* list, int count);

#include <afxwin.h>

#include <string>

#include "StringIds.h"

// A resource string, or `fallback` when the resource library has none.
CString LoadText(UINT id, LPCSTR fallback);
// A resource string used as a printf format with the given arguments.
CString FormatText(UINT id, LPCSTR fallback, ...);

// Key names of menu accelerators: the resource string, or the built-in name.
// The module's string of `id`; empty when its table has none.
inline CString LoadedString(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}
// Whether the key (or mouse button) is down at the moment of the call.
inline bool IsKeyDown(int key) { return (::GetKeyState(key) & 0x8000) != 0; }
// A window's outer width and height.
inline SIZE WindowSizeOf(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

CString KeyName(UINT id, LPCSTR fallback);
inline CString KeyCtrl() { return KeyName(IDS_KEY_CTRL, "Ctrl"); }
inline CString KeyShift() { return KeyName(IDS_KEY_SHIFT, "Shift"); }
inline CString KeyDel() { return KeyName(IDS_KEY_DEL, "Del"); }
inline CString KeyIns() { return KeyName(IDS_KEY_INS, "Ins"); }
inline CString KeyUp() { return KeyName(IDS_KEY_UP, "Up"); }
inline CString KeyDown() { return KeyName(IDS_KEY_DOWN, "Down"); }
inline CString KeyLeft() { return KeyName(IDS_KEY_LEFT, "Left"); }
inline CString KeyRight() { return KeyName(IDS_KEY_RIGHT, "Right"); }

// Menus.
void AppendMenuString(CMenu* menu, UINT id, LPCSTR text);
// The resource string, then a tab and the key text when one is given.
void AddMenuItem(CMenu* menu, UINT id, UINT stringId, LPCSTR keyText, LPCSTR fallback = "");
// A separator, unless the menu is empty or already ends with one.
void AppendSeparator(CMenu* menu);
void AppendSubMenu(CMenu* menu, CMenu* sub, LPCSTR text);
// TrackPopupMenu with the process's count of open popup menus raised around it.
UINT TrackPopupMenuCounted(CMenu* menu, UINT flags, int x, int y, CWnd* owner, const RECT* rect);
int GetOpenPopupMenuCount();

// A bitmap of `size` for drawing off screen in `memory`, compatible with `target`. A
// bitmap above 10,000,000 bytes is made monochrome. With `previous` it is selected into
// the memory DC (the old bitmap returned there) and filled white. FALSE on failure.
BOOL CreateOffscreenBitmap(HDC target, SIZE size, HDC memory, HBITMAP* bitmap, HGDIOBJ* previous);

// Activates or deactivates the thread's tooltip control, when it has one.
void ActivateToolTips(BOOL on);

#include "StringHolders.h"

// A borderless light-yellow popup that sizes itself to its text: the page number while
// a scroll thumb is dragged, hover texts of lists.
class CVtsPopupWnd : public CWnd {
public:
    CVtsPopupWnd() = default;
    ~CVtsPopupWnd() override;
    // Creates the popup at (x, y) (align: 0 left, 1 centred, 2 right of x); TRUE when it
    // exists.
    BOOL ShowAt(int x, int y, int align);
    void SetText(LPCSTR text);
    void Close();
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void Paint();
    HFONT font_ = nullptr;
    BOOL autoSize_ = FALSE;
    int anchorX_ = 0;
    int align_ = 0;
    int lineHeight_ = 0;
    int padding_ = 0;
};

// ---- window and dialog geometry (nothing for a null window or one without a handle) ----
BOOL IsNullWindow(const CWnd* window);
void GetWindowRectInParent(const CWnd* window, RECT* rect);
CString GetWindowTextOf(const CWnd* window);
void GrowWindowBy(CWnd* window, int dx, int dy, HDWP batch);
void GrowDlgItemBy(CWnd* dialog, int id, int dx, int dy, HDWP batch);
void SetWindowSize(CWnd* window, int cx, int cy, HDWP batch);
void MoveWindowToRect(CWnd* window, const RECT* rect, HDWP batch);
void PositionWindow(CWnd* window, int x, int y, int cx, int cy, HDWP batch);
void MoveWindowByHandle(CWnd* window, int dx, int dy, HDWP batch);
void MoveDlgItemBy(CWnd* dialog, int id, int dx, int dy, HDWP batch);
// Its bottom-right corner at (-1, -1), size kept.
void MoveOffScreen(CWnd* window);
// Shown (maximized when zoomed) or hidden, and enabled as `enable` says (-1: as shown).
void ShowAndEnable(CWnd* window, BOOL show, int enable);
void RemoveAmpersands(CWnd* window);
CString RemoveAmpersandsFromString(LPCSTR text);
// The largest rectangle of r's proportions inside bounds, centred in it.
void FitRectAspect(const RECT& bounds, RECT* r);
// The point turned by `angle` radians about the centre (y grows downwards).
void RotatePoint(POINT* out, POINT point, double angle, int cx, int cy);

// ---- menus, list boxes and combo boxes ----
void AppendSubMenuId(CMenu* menu, CMenu* sub, UINT stringId);
int GetMenuHeight(CMenu* menu);
void ClearListBoxSelection(CListBox* list);
// Moves every item (all), or the selected ones, with their data; the number moved.
int MoveListBoxItems(CListBox* source, CListBox* target, BOOL all);
void FillComboFromStrings(CComboBox* combo, UINT first, UINT last, int selection);

// ---- strings and arrays ----
// Splits at the separator (the list separator of the locale when null, else ","),
// trimming each part; the count.
int SplitList(LPCSTR text, CStringArray* parts, LPCSTR separator = nullptr);
CString JoinWithListSeparator(const CStringArray* parts);
// The pieces of text after each keyword (matched without regard to case), per keyword in
// text order; the number of keywords that received a non-empty piece.
int SplitByKeywords(LPCSTR text, const CStringArray& keywords, CStringArray* out);
BOOL ReplaceFirst(CString& text, LPCSTR find, LPCSTR replacement, BOOL matchCase);
// The template with each of its own %1 (or "%1") replaced by the quoted path, in one pass.
std::string CommandWithFile(LPCSTR commandTemplate, LPCSTR path);
// Starts the command of the template with the file's native path in place of %1; the
// process is started directly (no shell), so the path's characters mean nothing to it.
BOOL RunWithFile(LPCSTR commandTemplate, LPCSTR path);
CString TruncateForCaption(LPCSTR text, int length);
CString FormatLongDate();
int FindInStringArray(const CStringArray* list, LPCSTR text);
int IndexInDWordArray(const CDWordArray* list, DWORD value);
void SortStringArrayNoCase(CStringArray* list, int count);
void FillRectKeepBk(HDC dc, const RECT* rect, COLORREF color);
