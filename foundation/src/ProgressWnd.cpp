/*
 * Shows a small popup with status text and, as asked, an icon, a progress bar and a cancel button
 * while the caller's work runs. There is no message loop of its own: calls that change text or
 * position end in Update, which handles waiting messages. Closing or cancelling only sets a flag,
 * and the caller learns of it from a FALSE result, so it must check the results and stop by
 * itself. The bar starts hidden, and the window grows once it is in use.
 */
#include "ProgressWnd.h"

#include <win/wstring.h>
#include <win/controls.h>

#include <string>

#include "ErrorReport.h"
#include "WindowUtil.h"

namespace {
// Shared by the button's creation, the focus lookup and the WM_COMMAND test, which must agree.
constexpr int kCancelId = IDCANCEL;
}

// Builds the window hidden; Show, SetPos or StepIt brings it up. When the class or the window
// cannot be made, it returns early without controls, and the later methods test each handle before
// using it.
CUiProgressWnd::CUiProgressWnd(HINSTANCE classInstance, HINSTANCE resourceInstance, LPCTSTR className, LPCTSTR title,
                               int windowIconId, int largeIconId, BOOL withCancel, LPCTSTR buttonText)
    : resourceInstance_(resourceInstance) {
    orv::RegisterStandardClasses();
    WNDCLASS wc{};
    // A class already registered under this name is used as it stands, so it must have this window
    // procedure and the extra bytes for the object pointer.
    if (!GetClassInfo(classInstance, className, &wc)) {
        wc = WNDCLASS{};
        wc.lpfnWndProc = WindowProc;
        // The object pointer needs a whole pointer-sized word, not four bytes.
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.hInstance = classInstance;
        // A class brush given as a system colour is the colour's index plus one, so that index 0
        // is not taken for no brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        wc.lpszClassName = className;
        if (!RegisterClass(&wc)) return;
    }
    HDC screen = GetDC(nullptr);
    dx_ = GetDeviceCaps(screen, LOGPIXELSX);
    dy_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Three and a half inches by one: 336 x 96 pixels at 96 dpi.
    width_ = dx_ * 7 / 2;
    height_ = dy_;
    // The last argument hands this object to WM_CREATE, which stores it in the window.
    window_ = CreateWindowEx(0, className, title, WS_POPUP | WS_CAPTION, 0, 0, width_, height_,
                             g_ownerWndStack.GetActivePopup(), nullptr, classInstance, this);
    if (!window_) return;
    if (windowIconId) {
        HICON icon = LoadIcon(resourceInstance, MAKEINTRESOURCE(windowIconId));
        SendMessage(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessage(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    // Centred on the work area.
    RECT area, frame;
    GetWorkArea(&area);
    // Show later grows the window downward from this place without centring it again.
    SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width_) / 2,
                 area.top + (area.bottom - area.top - height_) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(window_, &frame);
    ScreenToClientRect(window_, &frame);
    // In client coordinates the frame's left edge is minus the border width: -3 gives a border of
    // 3 and, at 96 dpi, an inner width of 330.
    int border = -frame.left;
    int inner = width_ - 2 * border;

    int cxIcon = GetSystemMetrics(SM_CXICON), cyIcon = GetSystemMetrics(SM_CYICON);
    if (largeIconId) {
        icon_ = CreateWindowEx(0, TEXT("Static"), nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, dx_ / 8, dy_ / 8, cxIcon,
                               cyIcon, window_, nullptr, classInstance, nullptr);
        largeIcon_ = LoadIcon(resourceInstance, MAKEINTRESOURCE(largeIconId));
        SendMessage(icon_, STM_SETICON, reinterpret_cast<WPARAM>(largeIcon_), 0);
    }

    // The system's message font.
    NONCLIENTMETRICS nonClient{};
    nonClient.cbSize = sizeof nonClient;
    if (SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof nonClient, &nonClient, 0))
        font_ = CreateFontIndirect(&nonClient.lfMessageFont);
    HDC dc = GetDC(window_);
    // Text is measured in the font the controls will get. The old font goes back before the DC is
    // released.
    HGDIOBJ oldFont = font_ ? SelectObject(dc, font_) : nullptr;
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    int line = metrics.tmHeight + metrics.tmExternalLeading;
    TCHAR cancel[33] = {};
    SIZE extent{};
    // The caller's text wins, then the string resource, then the literal; each is cut to 32
    // characters.
    if (withCancel) {
        if (buttonText)
            lstrcpyn(cancel, buttonText, 33);
        else if (!LoadString(resourceInstance, IDS_CANCEL, cancel, 33))
            lstrcpyn(cancel, TEXT("Cancel"), 33);
        GetTextExtentPoint32(dc, cancel, lstrlen(cancel), &extent);
    }
    if (oldFont) SelectObject(dc, oldFont);
    ReleaseDC(window_, dc);

    int x, y, statusWidth;
    DWORD align;
    // Beside an icon the first text line is centred on the icon's height. At 96 dpi, with a 32
    // pixel icon and a 16 pixel line, x is 12 + 32 + 18 = 62 and y is 12 + 16 - 8 = 20.
    if (largeIconId) {
        x = dx_ / 8 + cxIcon + dx_ * 3 / 16;
        y = dy_ / 8 + cyIcon / 2 - line / 2;
        statusWidth = inner - x - dx_ / 8;
        align = SS_LEFT;
    } else {
        x = 0;
        y = dy_ / 4;
        statusWidth = inner;
        align = SS_CENTER;
    }
    // SS_NOPREFIX shows an ampersand in the text as it is. The control is two lines high, which
    // leaves one line free above the bar.
    status_ = CreateWindowEx(0, TEXT("Static"), TEXT(""), WS_CHILD | WS_VISIBLE | SS_NOPREFIX | align, x, y,
                             statusWidth, 2 * line, window_, nullptr, classInstance, nullptr);
    bar_ = CreateWindowEx(0, TEXT("msctls_progress32"), nullptr, WS_CHILD | PBS_SMOOTH, dx_ / 8, y + 3 * line,
                          inner - dx_ / 4, line * 5 / 4, window_, nullptr, classInstance, nullptr);
    SendMessage(status_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (withCancel) {
        int w = extent.cx * 3 / 2, h = extent.cy * 3 / 2;
        // A first position only: the button makes the wanted height differ from height_, so the
        // first Show places it again by the client area.
        button_ = CreateWindowEx(0, TEXT("Button"), cancel, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                 (width_ - w) / 2, height_ - h * 3 / 2, w, h, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCancelId)), classInstance, nullptr);
        SendMessage(button_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    Update();
}

void CUiProgressWnd::Destroy() {
    if (font_) DeleteObject(font_);
    if (window_) DestroyWindow(window_);
    if (largeIcon_) DestroyIcon(largeIcon_);
    font_ = nullptr;
    // The child controls went with their window, so their handles are only cleared.
    window_ = icon_ = status_ = bar_ = button_ = nullptr;
    largeIcon_ = nullptr;
}

// The caller takes over the window. Clearing the stored pointer keeps WindowProc from writing to
// this object after its end.
HWND CUiProgressWnd::Detach() {
    HWND window = window_;
    if (window) SetWindowLongPtr(window, 0, 0);  // the window no longer reports to this object
    window_ = icon_ = status_ = bar_ = button_ = nullptr;
    largeIcon_ = nullptr;
    font_ = nullptr;  // the controls keep using it
    return window;
}

// Unlike Update, this leaves cancelled_ out of the result.
BOOL CUiProgressWnd::PumpAll() { return PumpMessages(nullptr, 0, 0); }

BOOL CUiProgressWnd::Update() {
    // Messages are handled before the flag is tested, so a click already waiting counts in this
    // very call.
    if (!PumpMessages(window_, 0, 0) || cancelled_) return FALSE;
    if (window_) UpdateWindow(window_);
    return TRUE;
}

BOOL CUiProgressWnd::Show(BOOL show) {
    if (window_) {
        if (show) {
            // At 96 dpi this is 96 pixels without the bar and 132 with it, plus the button's
            // height.
            int wanted = (barInUse_ ? dy_ * 11 / 8 : dy_);
            RECT buttonRect{};
            if (button_) {
                GetWindowRect(button_, &buttonRect);
                wanted += buttonRect.bottom - buttonRect.top;
            }
            RECT r;
            GetWindowRect(window_, &r);
            // Resizes only on a change, so frequent position updates do not disturb the layout.
            if (r.right - r.left != width_ || r.bottom - r.top != wanted) {
                SetWindowPos(window_, nullptr, 0, 0, width_, wanted, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                if (button_) {
                    RECT client;
                    GetClientRect(window_, &client);
                    int w = buttonRect.right - buttonRect.left, h = buttonRect.bottom - buttonRect.top;
                    SetWindowPos(button_, nullptr, (client.right - w) / 2, client.bottom - h * 3 / 2, 0, 0,
                                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
            }
            // Only the step from hidden to visible sets the focus; later calls leave it where it
            // is.
            if (!IsWindowVisible(window_)) {
                ShowWindow(window_, SW_SHOWNOACTIVATE);
                UpdateWindow(window_);
                if (button_) SetFocus(button_);
            }
        } else {
            ShowWindow(window_, SW_HIDE);
        }
    }
    return Update();
}

BOOL CUiProgressWnd::SetTextV(LPCTSTR format, const FormatArg* args, size_t count) {
    if (status_) {
        SetWindowText(status_, FormatCheckedV(format, args, count, 255).c_str());
        // Paints at once, since the caller may work on for long before messages are handled again.
        UpdateWindow(status_);
    }
    return Update();
}

BOOL CUiProgressWnd::SetTextIdV(UINT id, const FormatArg* args, size_t count) {
    // A missing string leaves the format empty, which clears the status text.
    TCHAR format[256] = {};
    LoadString(resourceInstance_, id, format, 256);
    return SetTextV(format, args, count);
}

void CUiProgressWnd::ShowBar(int lower, int upper, int step) {
    barInUse_ = TRUE;
    // Three zeros hide the bar, but barInUse_ stays set and the window keeps its greater height.
    if (bar_) ShowWindow(bar_, (lower || upper || step) ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void CUiProgressWnd::SetRange(int lower, int upper, int step) {
    if (bar_) {
        // The range goes first, because the control holds positions within its current range.
        SendMessage(bar_, PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
        SendMessage(bar_, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
        SendMessage(bar_, PBM_SETPOS, static_cast<WPARAM>(lower), 0);
    }
    ShowBar(lower, upper, step);
}

// Leaves the position and step as they were, unlike SetRange.
void CUiProgressWnd::SetRangeOnly(int lower, int upper) {
    if (bar_) SendMessage(bar_, PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
    ShowBar(lower, upper, 0);
}

BOOL CUiProgressWnd::SetPos(int position) {
    if (bar_) SendMessage(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    BOOL result = Show(TRUE);
    if (window_ && bar_ && IsIconic(window_)) {
        PBRANGE range{};
        SendMessage(bar_, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        // 64-bit, since position times 100 can pass 32 bits: 30,000,000 already does. In a range
        // of 0 to 200, position 50 gives 25 percent.
        long long pos = static_cast<long long>(SendMessage(bar_, PBM_GETPOS, 0, 0));
        long long span = static_cast<long long>(range.iHigh) - range.iLow;
        // An empty range shows 0 percent instead of dividing by zero.
        long long percent = span != 0 ? (pos - range.iLow) * 100 / span : 0;
        SetWindowText(window_, FormatChecked(TEXT(" %d%%"), 16, static_cast<int>(percent)).c_str());
    }
    return result;
}

BOOL CUiProgressWnd::StepIt() {
    if (bar_) SendMessage(bar_, PBM_STEPIT, 0, 0);
    return Show(TRUE);
}

LRESULT CALLBACK CUiProgressWnd::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CUiProgressWnd*>(GetWindowLongPtr(window, 0));
    switch (message) {
        case WM_CREATE:
            // Messages sent before this find a null pointer, hence the tests of self below.
            SetWindowLongPtr(window, 0,
                             reinterpret_cast<LONG_PTR>(reinterpret_cast<LPCREATESTRUCT>(lParam)->lpCreateParams));
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE) {
                if (HWND button = GetDlgItem(window, kCancelId)) SetFocus(button);
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // Nothing is drawn here, but without this pair the area would stay invalid and
            // WM_PAINT would keep coming.
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_CLOSE:
            // Not passed on to DefWindowProc, which would destroy the window while the object
            // still holds its handles.
            if (self) self->cancelled_ = TRUE;
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kCancelId && self) self->cancelled_ = TRUE;
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}
