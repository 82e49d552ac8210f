// CStaticLink: a static text that looks and behaves like a hyperlink: underlined, blue until
// it has been opened and purple afterwards, a hand cursor over it, its target opened by the
// shell when it is clicked, or by Enter or Space while it has the focus (a frame around its
// text shows that; the template makes it a Tab stop).
#pragma once

#include <afxwin.h>

class CStaticLink : public CStatic {
public:
    static constexpr COLORREF kUnvisitedColor = RGB(0, 0, 255);
    static constexpr COLORREF kVisitedColor = RGB(128, 0, 128);

    // target: what a click opens; null or empty opens the control's own text. A control made
    // with autoDelete deletes itself when its window is destroyed (make it with new).
    explicit CStaticLink(LPCTSTR target = nullptr, BOOL autoDelete = FALSE);
    ~CStaticLink() override;
    CStaticLink(const CStaticLink&) = delete;
    CStaticLink& operator=(const CStaticLink&) = delete;

    void SetTarget(LPCTSTR target) { m_target = target ? target : TEXT(""); }
    LPCTSTR GetTarget() const { return m_target; }
    COLORREF GetColor() const { return m_color; }

    // Sizes the control to its text in its font; a centred text keeps its centre, a
    // right-aligned one its right edge, any other its left edge; the height stays.
    void FitToText();
    // Opens the target as a click does (an empty target becomes the control's text first);
    // TRUE, and the visited colour, when the shell opened it.
    BOOL Open();

    // The control-colour message of the link, which its parent passes on: the underlined
    // font, the link's colour over a transparent background and no brush of its own.
    HBRUSH CtlColor(HDC dc);
    // For parents: answers WM_CTLCOLORSTATIC sent by a CStaticLink child; FALSE for every
    // other message and control.
    static BOOL ReflectCtlColor(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    void RedrawWithBackground();

    CString m_target;
    COLORREF m_color = kUnvisitedColor;
    HFONT m_underlined = nullptr;
    BOOL m_autoDelete;
};
