// Small list helpers of the page preview and window framework.
#pragma once

#include <afx.h>

// The 1-based position of the first element equal to value among the first count elements
// (-1: all); 0 when there is none.
int FindInDWordArray(const CDWordArray* list, DWORD value, int count);
// Sorts the first count elements (-1: all) ascending as unsigned 32-bit values.
void SortDWordList(CDWordArray* list, int count);

#include <afxwin.h>

// A resource string, or `fallback` when the resource library has none.
CString LoadText(UINT id, LPCSTR fallback);
// A resource string used as a printf format with the given arguments.
CString FormatText(UINT id, LPCSTR fallback, ...);

// Key names of menu accelerators: the resource string, or the built-in name.
CString KeyName(UINT id, LPCSTR fallback);
inline CString KeyCtrl() { return KeyName(10619, "Ctrl"); }
inline CString KeyShift() { return KeyName(10618, "Shift"); }
inline CString KeyDel() { return KeyName(10616, "Del"); }
inline CString KeyIns() { return KeyName(10617, "Ins"); }
inline CString KeyUp() { return KeyName(10620, "Up"); }
inline CString KeyDown() { return KeyName(10621, "Down"); }
inline CString KeyLeft() { return KeyName(10622, "Left"); }
inline CString KeyRight() { return KeyName(10623, "Right"); }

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

// Splits a text into lines at CR LF or LF; the number of lines.
int SplitLines(LPCSTR text, CStringArray* lines);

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
