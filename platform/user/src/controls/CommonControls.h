// What the common controls share beyond the standard controls: text in the A or W form of
// a message, WM_NOTIFY to the parent in the form it asked for, and the in-place label
// editor of the list and tree views.
#pragma once

#include <win/gditext.h>
#include "ControlSupport.h"

#include <functional>
#include <string>

namespace orv::controls {

// Text handed in by a message (null: empty).
std::u16string TextIn(const void* text, bool wide);
// Copies text into a caller's buffer of `size` characters of the message's form, cut to
// fit and terminated; answers the characters copied without the terminator.
int TextOut(const std::u16string& text, void* buffer, int size, bool wide);
inline bool IsTextCallback(const void* text) { return text == reinterpret_cast<const void*>(static_cast<INT_PTR>(-1)); }

// A text pointer in the form of the parent's notifications: `Set` gives a pointer to the
// text kept here (or null), `Get` reads the text a pointer names back.
class NotifyText {
public:
    explicit NotifyText(bool wide) : wide_(wide) {}
    void* Set(const std::u16string* text);
    std::u16string Get(const void* pointer) const { return TextIn(pointer, wide_); }

private:
    bool wide_;
    std::u16string wideText_;
    std::string narrowText_;
};

class CommonControl : public Control {
public:
    explicit CommonControl(HWND window) : Control(window) {}
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    // Sends WM_NOTIFY with `header` filled in; answers the parent's result.
    LRESULT SendNotify(NMHDR* header, UINT code) const;
    LRESULT SendNotify(UINT code) const {
        NMHDR header{};
        return SendNotify(&header, code);
    }
    // The code of a notification with text in the parent's form.
    UINT Code(UINT narrow, UINT wide) const { return unicode_ ? wide : narrow; }
    bool UnicodeNotify() const { return unicode_; }
    // The HWND the notifications go to.
    HWND NotifyWindow() const { return GetParent(window_); }
    void QueryFormat();

    bool unicode_ = true;
};

// A control that shows lines of equal size and scrolls by whole lines: the list view and
// the tree view. A line is a row, or a column scrolled sideways (the list view's list
// mode); the first visible line is `top_`, and a header above the rows takes
// `headerHeight_` pixels.
class ScrollingList : public CommonControl {
public:
    explicit ScrollingList(HWND window) : CommonControl(window) {}
    // The scroll bar's messages and the mouse wheel; everything else goes to the base.
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual int LineCount() const = 0;
    // The lines that fit the client area (at least one).
    int PerPage() const;
    // Scrolls so that `top` is the first line, kept within the lines there are.
    void ScrollTo(int top);
    // Scrolls as little as needed to show the line.
    void EnsureLineVisible(int line);
    // Sets the scroll bar to the lines and the position, keeping the position in range
    // (nothing with the no-scroll style).
    void UpdateScrollBar();
    // Lines scroll sideways (a horizontal bar) instead of down.
    void SetSideways(bool sideways);
    bool Sideways() const { return sideways_; }

    int top_ = 0;
    int lineSize_ = 16;  // a row's height, or a column's width when sideways
    int headerHeight_ = 0;

private:
    void OnScroll(UINT code);
    bool sideways_ = false;
};

// The edit field over an item while its label is edited: the one in-place editor of the
// list and tree views (the bookmark tree's too). `done` gets the text, or null when the edit
// was cancelled (Escape); Enter and a click elsewhere keep the text. Ended with the focus
// in it, it gives the focus back to `returnTo` (the window that had it before the edit:
// the tree, or the page display whose bookmark is being named) while that can take it,
// else to the owner.
class LabelEditor {
public:
    using Done = std::function<void(const std::u16string* text)>;
    // Answers the edit field, null when it could not be made.
    HWND Begin(HWND owner, const RECT& rect, const std::u16string& text, HFONT font, Done done, HWND returnTo);
    // Ends an edit in progress: keeping the text or cancelling it.
    void End(bool cancel);
    HWND Field() const { return field_; }
    bool Active() const { return field_ != nullptr; }

private:
    static LRESULT CALLBACK FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam);
    HWND field_ = nullptr;
    WNDPROC editProc_ = nullptr;
    HWND returnTo_ = nullptr;
    Done done_;
    bool ending_ = false;
};

// What the list view and the tree view share beyond scrolling: the keys, the focus, the
// font and the size; a press of a mouse button, which becomes a drag once the pointer
// moves far enough with it, else a click on its release; the context menu of a right click
// the parent leaves unanswered (WM_CONTEXTMENU to the control itself, which passes it to
// its parent unless a subclass shows a menu); the label editor; the image a drag carries.
class ItemView : public ScrollingList {
public:
    explicit ItemView(HWND window) : ScrollingList(window) {}
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    // The items' geometry changed (font, size, items): rows, scroll bar, drawing.
    virtual void Changed() = 0;
    virtual void OnKey(UINT vk) = 0;
    // A button went down at `p` (the focus taken, an edit in progress ended): selects what
    // the press selects and answers whether the press counts, to become a click or a drag.
    virtual bool Press(bool right, POINT p, WPARAM keys) = 0;
    // Whether the press lies on an item, which a drag then carries.
    virtual bool PressOnItem() const = 0;
    // The pointer went far enough with the button down: the parent is told of the drag.
    virtual void NotifyDrag(bool right) = 0;
    // NM_CLICK or NM_RCLICK, released at `p`: the parent's answer, nonzero when it took it.
    virtual LRESULT NotifyClick(bool right, POINT p) = 0;
    // A left click the parent left to the control (a second click on a label edits it).
    virtual void Clicked(POINT) {}
    // The edit ended: the typed text, or null when it was cancelled.
    virtual void EndEdit(const std::u16string* typed) = 0;
    // Every item goes (the window is being destroyed).
    virtual void RemoveAll() = 0;

    // Ends an edit in progress and takes the focus for a new one; answers the window that
    // had it, where the focus goes back when that edit ends.
    HWND PrepareEdit();
    // The second press of a left double click, which the subclass then tells of: it selects
    // and takes the focus as a press does (the item may have changed since the first), and
    // makes neither a click nor a drag.
    void SecondPress(POINT p, WPARAM keys);
    // Opens the editor over `rect` with `label`; its end comes to EndEdit.
    HWND OpenEditor(const RECT& rect, const std::u16string& label, HWND returnTo);
    int TextWidth(const std::u16string& text) const;
    // An image list of one image, width x height on the window's colour, that `draw` paints.
    HIMAGELIST DragImageOf(int width, int height, const std::function<void(HDC)>& draw) const;

    LabelEditor editor_;
    bool pressedRight_ = false;
    POINT pressAt_{};

private:
    void ButtonDown(bool right, POINT p, WPARAM keys);
    void PointerMoved(POINT p);
    void ButtonUp(bool right, POINT p);

    bool pressed_ = false;
};

// Draws an image of a list (no-op for a null list or an index outside it).
void DrawImage(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
SIZE ImageSize(HIMAGELIST list);
// Draws the focus rectangle and the selection's colours for a row or label.
void FillSelection(HDC dc, const RECT& rect, bool selected, bool focused);

void RegisterTabControl();
void RegisterListView();
void RegisterTreeView();
void RegisterTrackbar();
void RegisterUpDown();
void RegisterStatusBar();
void RegisterReBar();
void RegisterToolTip();
void RegisterRichEdit();

}  // namespace orv::controls
