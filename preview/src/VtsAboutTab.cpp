#include "VtsAboutTab.h"

#include "CaptionText.h"
#include "ErrorReport.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "WindowGeometry.h"
#include "WindowUtil.h"
#include "StringIds.h"

namespace {

constexpr char kVersion[] = "2.0";

// Mapping both corners in one call lets Windows treat them as a rectangle, so left stays below
// right even in a mirrored parent.
RECT RectInParent(CWnd& control) {
    RECT r{};
    ::GetWindowRect(control.m_hWnd, &r);
    ::MapWindowPoints(nullptr, ::GetParent(control.m_hWnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

void CVtsAboutTab::DoDataExchange(CDataExchange* dx) {
    CVtsPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, kPicture, m_picture);
    DDX_Control(dx, kTitle, m_title);
}

LRESULT CVtsAboutTab::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // When this returns true, result already holds the answer and the base page must not replace
    // it.
    if (CStaticLink::ReflectCtlColor(message, wParam, lParam, &result)) return result;
    return CVtsPropertyPage::WindowProc(message, wParam, lParam);
}

BOOL CVtsAboutTab::OnInitDialog() {
    BOOL result = CVtsPropertyPage::OnInitDialog();

    // The picture sits centred above the title, in the band between the page's top and it.
    if (m_picture.m_hWnd && m_title.m_hWnd) {
        RECT p = RectInParent(m_picture), t = RectInParent(m_title);
        int pw = p.right - p.left, ph = p.bottom - p.top;
        // With the title at left 100, right 300, top 90 and a 48 by 48 picture at (20, 10), dx is
        // 156 and dy is 11. The picture lands at (176, 21), centred on x = 200 with 21 pixels
        // above and below.
        int dx = t.left + (t.right - t.left) / 2 - p.left - pw / 2;
        int dy = (t.top - ph) / 2 - p.top;
        m_picture.SetWindowPos(nullptr, p.left + dx, p.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (m_title.m_hWnd) {
        CString title;
        title.Format("%s %s", Identity().appTitleFull, kVersion);
        m_title.SetWindowText(title);
    }
    SetDlgItemText(kLegalNotice, Identity().copyright);

    struct Link {
        CStaticLink& link;
        UINT id;
        LPCTSTR target;
    };
    for (const Link& l : {Link{m_homeLink, kHomeLink, Identity().urlHome}, Link{m_supportLink, kSupportLink, Identity().urlSupport}}) {
        // A link that already has its window is not subclassed twice, and one whose control can't
        // be attached is skipped, leaving the other working.
        if (!l.link.m_hWnd && !l.link.SubclassDlgItem(l.id, this)) continue;
        l.link.SetTarget(l.target);
        l.link.FitToText();
    }
    if (CWnd* licence = GetDlgItem(kLicenceButton)) {
        // An icon button: its caption keeps the mnemonic and is shown as the text beside it.
        if (HICON icon = LoadIcon(GetResourceInstance(), MAKEINTRESOURCE(kLicenceIcon)))
            licence->SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
        CString caption;
        licence->GetWindowText(caption);
        SetDlgItemText(kLicenceText, caption);
        RemoveAmpersands(GetDlgItem(kLicenceText));
    }
    static const ToolTipEntry tips[] = {{kHomeLink, IDS_TIP_HOME_LINK},
                                        {kSupportLink, IDS_TIP_SUPPORT_LINK},
                                        {kLicenceButton, IDS_TIP_LICENCE},
                                        {0, 0}};
    GetToolTips().AddTools(m_hWnd, tips);

    ApplyPendingSize();
    if (CWnd* sink = GetDlgItem(kFocusSink)) {
        MoveOffScreen(sink);
        // Out of sight, it is no Tab stop either: Tab never lands where nobody sees the focus.
        sink->ModifyStyle(WS_TABSTOP, 0);
    }
    return result;
}

SIZE CVtsAboutTab::AddSizeDelta(int dx, int dy) {
    SIZE move = CVtsPropertyPage::AddSizeDelta(dx, dy);
    // Runs after the base class, so whatever the resize did to the sink, it ends up hidden. Before
    // the window exists there is nothing to move.
    if (m_hWnd) MoveOffScreen(GetDlgItem(kFocusSink));
    return move;
}

BOOL CVtsAboutTab::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) != kLicenceButton || HIWORD(wParam) != BN_CLICKED)
        return CVtsPropertyPage::OnCommand(wParam, lParam);
    // Starts empty, so that if no path gets written the error message falls back to the bare file
    // name.
    TCHAR path[MAX_PATH] = {};
    if (GetDriverDir(kLicenceFile, path) <= 0 || !FileExists(path, FALSE))
        ErrorBoxId(IDS_FILE_MISSING, path[0] ? path : kLicenceFile);
    else
        ShellOpen(path, GetParent() ? GetParent()->m_hWnd : m_hWnd);
    return TRUE;
}
