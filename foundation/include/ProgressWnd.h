// The progress window of every long operation: a small captioned popup with a status
// line, an optional large icon, an optional bar and an optional Cancel button. It runs on
// the caller's thread; the caller works in steps and calls Update (or a text or position
// change) between them, which pumps messages and answers 0 once the user cancelled.
#pragma once

#include <win/types.h>

#include "CheckedFormat.h"
#include "File.h"
#include "StringIds.h"

class CUiProgressWnd {
public:
    // Creates and lays out the window, hidden. Without a registered class or a window the
    // object still pumps messages in every call.
    CUiProgressWnd(HINSTANCE classInstance, HINSTANCE resourceInstance, LPCTSTR className, LPCTSTR title,
                   int windowIconId, int largeIconId, BOOL withCancel, LPCTSTR buttonText = nullptr);
    ~CUiProgressWnd() { Destroy(); }
    CUiProgressWnd(const CUiProgressWnd&) = delete;
    CUiProgressWnd& operator=(const CUiProgressWnd&) = delete;

    void Destroy();
    // The popup, forgotten by the object with its controls (they are not destroyed).
    HWND Detach();
    // Pumps the thread's messages (the window's through its dialog keys): 0 on WM_QUIT (posted
    // again) or once cancelled, else the window is repainted and the answer is 1.
    BOOL Update();
    // For callers that may have no progress window: pumps every message, 0 only on WM_QUIT.
    static BOOL Update(CUiProgressWnd* progress) { return progress ? progress->Update() : PumpAll(); }
    BOOL Show(BOOL show);
    // The status line from a format and its arguments, at most 255 characters; the
    // arguments are checked against the format.
    template <typename... Args>
    BOOL SetText(LPCTSTR format, Args... args) {
        const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
        return SetTextV(format, list, sizeof...(Args));
    }
    // The same with a string of the resource instance as the format.
    template <typename... Args>
    BOOL SetTextId(UINT id, Args... args) {
        const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
        return SetTextIdV(id, list, sizeof...(Args));
    }
    BOOL SetTextV(LPCTSTR format, const FormatArg* args, size_t count);
    BOOL SetTextIdV(UINT id, const FormatArg* args, size_t count);
    void SetRange(int lower, int upper, int step);
    void SetRangeOnly(int lower, int upper);
    BOOL SetPos(int position);
    BOOL StepIt();

    HWND GetSafeHwnd() const { return window_; }
    BOOL IsCancelled() const { return cancelled_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static BOOL PumpAll();
    void ShowBar(int lower, int upper, int step);

    HINSTANCE resourceInstance_;
    HWND window_ = nullptr;
    HWND icon_ = nullptr;
    HICON largeIcon_ = nullptr;
    HWND status_ = nullptr;
    HWND bar_ = nullptr;
    HWND button_ = nullptr;
    HFONT font_ = nullptr;
    BOOL barInUse_ = FALSE;
    int dx_ = 96;
    int dy_ = 96;
    int width_ = 0;
    int height_ = 0;
    BOOL cancelled_ = FALSE;
};

// The progress window as the progress of a range copy (File::CopyRange): its bar follows
// the copy and its Cancel stops it.
class CCopyProgressWnd : public CCopyProgress {
public:
    explicit CCopyProgressWnd(CUiProgressWnd* window) : window_(window) {}
    void SetRange(int low, int high, int step) override {
        if (window_) window_->SetRange(low, high, step);
    }
    void StepIt() override {
        if (window_) window_->StepIt();
    }
    BOOL Update() override { return CUiProgressWnd::Update(window_); }

private:
    CUiProgressWnd* window_;
};
