#include "StaticLink.h"
#include <win/gdidraw.h>

#include <shellapi.h>

#include "ErrorReport.h"
#include "StringIds.h"

CStaticLink::CStaticLink(LPCTSTR target, BOOL autoDelete) : m_target(target ? target : TEXT("")), m_autoDelete(autoDelete) {}

CStaticLink::~CStaticLink() {
    if (m_underlined) ::DeleteObject(m_underlined);
}

void CStaticLink::PostNcDestroy() {
    if (m_autoDelete) delete this;
}

void CStaticLink::FitToText() {
    if (!m_hWnd) return;
    CString text;
    GetWindowText(text);
    CClientDC dc(this);
    auto font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    HGDIOBJ old = font ? ::SelectObject(dc.m_hDC, font) : nullptr;
    const CSize extent = dc.GetTextExtent(text);
    if (old) ::SelectObject(dc.m_hDC, old);
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    ::MapWindowPoints(nullptr, ::GetParent(m_hWnd), reinterpret_cast<POINT*>(&r), 2);
    const int width = static_cast<int>(extent.cx);
    const DWORD align = GetStyle() & SS_TYPEMASK;
    const int left = align == SS_CENTER ? (r.left + r.right - width) / 2 : align == SS_RIGHT ? r.right - width : r.left;
    SetWindowPos(nullptr, left, r.top, width, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CStaticLink::Open() {
    if (m_target.IsEmpty() && m_hWnd) GetWindowText(m_target);
    if (m_target.IsEmpty()) return FALSE;
    HCURSOR previous = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecute(m_hWnd, TEXT("open"), m_target, nullptr, nullptr, SW_SHOWNORMAL));
    ::SetCursor(previous);
    if (result <= 32) {
        // A link that does nothing leaves the user guessing: say why nothing opened.
        const bool address = m_target.Find(TEXT("://")) >= 0 || m_target.Find(TEXT("mailto:")) == 0;
        ErrorBoxId(result == SE_ERR_FNF ? IDS_FILE_MISSING : address ? IDS_NO_BROWSER : IDS_NO_OPENER,
                   static_cast<LPCTSTR>(m_target));
        return FALSE;
    }
    m_color = kVisitedColor;
    RedrawWithBackground();
    return TRUE;
}

void CStaticLink::RedrawWithBackground() {
    // The link has no background of its own: what it drew before (the focus frame, the
    // text in its old colour) goes only when the parent paints under it again.
    HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!parent) return;
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    ::RedrawWindow(parent, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

HBRUSH CStaticLink::CtlColor(HDC dc) {
    const DWORD type = GetStyle() & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) return nullptr;
    if (!m_underlined) {
        auto font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
        LOGFONT lf{};
        if (!font || !::GetObject(font, sizeof lf, &lf)) ::GetObject(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        lf.lfUnderline = TRUE;
        m_underlined = ::CreateFontIndirect(&lf);
        // The static draws with its own font: the underlined copy becomes that font.
        if (m_underlined) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_underlined), FALSE);
    }
    if (m_underlined) ::SelectObject(dc, m_underlined);
    ::SetTextColor(dc, m_color);
    ::SetBkMode(dc, TRANSPARENT);
    // No background of its own: the parent shows through.
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

BOOL CStaticLink::ReflectCtlColor(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_CTLCOLORSTATIC) return FALSE;
    auto* link = dynamic_cast<CStaticLink*>(CWnd::FromHandlePermanent(reinterpret_cast<HWND>(lParam)));
    if (!link) return FALSE;
    HBRUSH brush = link->CtlColor(reinterpret_cast<HDC>(wParam));
    if (!brush) return FALSE;
    *result = reinterpret_cast<LRESULT>(brush);
    return TRUE;
}

LRESULT CStaticLink::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCHITTEST:
            // A static is transparent to the mouse unless it says otherwise.
            return HTCLIENT;
        case WM_SETCURSOR: {
            static HCURSOR hand = ::LoadCursor(nullptr, IDC_HAND);
            ::SetCursor(hand);
            return TRUE;
        }
        case WM_LBUTTONDOWN:
            Open();
            return 0;
        case WM_GETDLGCODE: {
            // Enter opens the link, as on a button, instead of pressing the default button.
            LRESULT code = CStatic::WindowProc(message, wParam, lParam);
            const auto* msg = reinterpret_cast<const MSG*>(lParam);
            if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
            return code;
        }
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_SPACE) {
                Open();
                return 0;
            }
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            RedrawWithBackground();
            break;
        case WM_PAINT: {
            LRESULT result = CStatic::WindowProc(message, wParam, lParam);
            // A static draws no focus of its own: the link, a Tab stop, shows it around its text.
            if (::GetFocus() == m_hWnd) {
                CClientDC dc(this);
                RECT r{};
                ::GetClientRect(m_hWnd, &r);
                ::DrawFocusRect(dc.m_hDC, &r);
            }
            return result;
        }
        default:
            break;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}
