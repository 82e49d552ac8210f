// CVtsPopupWnd: the borderless popup of the page display and the jobs list.
#pragma once

#include <afxwin.h>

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
