// The document window: its pages per mode, the button row and status bar, the caption,
// the timers and the messages it serves.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "DispatcherClient.h"
#include "ErrorReport.h"
#include "Help.h"
#include "PaperList.h"
#include "PathFunctions.h"
#include "PdfPropSheet.h"
#include "PreviewTab.h"
#include "DocumentDialogs.h"
#include "ProductIdentity.h"
#include "ProductPrinters.h"
#include "CaptionText.h"
#include "NumberText.h"
#include "ResourceText.h"
#include "StringIds.h"

// Compatibility bits of the document window.
#define COMPAT_NO_EMAIL 0x1
#define COMPAT_NO_VIEW 0x400
#define COMPAT_NO_SAVE 0x1000
#define COMPAT_NO_CLOSE 0x2000
#define COMPAT_NO_HELP 0x1000000
#define COMPAT_NO_FONTS_TAB 0x2
#define COMPAT_NO_LINKS_TAB 0x8
#define COMPAT_NO_BOOKMARKS_TAB 0x10
#define COMPAT_NO_SECURITY_TAB 0x100
#define COMPAT_NO_DOCINFO_TAB 0x200
#define COMPAT_NO_SETTINGS_TAB 0x20000

namespace {

// A resource template with "^n" arguments.
template <typename... Args>
CString ResFormat(UINT id, Args... args) {
    char buffer[1024];
    FormatResString(buffer, sizeof buffer, id, static_cast<LPCSTR>(args)...);
    return CString(buffer);
}

// "Page n of m": the page display's own format (printf form).
CString PageOf(int page, int count) {
    CString text;
    text.Format(LoadText(IDS_DOC_PAGE_OF), page, count);
    return text;
}

// The status bar's paper pane: the name of a sheet's paper in its orientation, the
// user's custom papers before the standard table; empty for a paper neither knows.
CString PaperPaneOf(const CPageDisplayEx& display, int sheet) {
    int orientation = DMORIENT_PORTRAIT;
    const short number = display.GetSheetPaper(sheet, &orientation);
    const PaperEntry* paper = CustomPapers().FindById(number);
    if (!paper) paper = FindStandardPaper(number);
    return paper ? " " + paper->GetDescription(orientation, FALSE) : CString();
}

CString Number(long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    return CString(text);
}

}  // namespace

CPdfPropSheet::CPdfPropSheet(LPCSTR printerName, CWnd* parent, int mode)
    : CVtsPropertySheet(printerName ? printerName : "", Identity().appTitle, parent, mode, 0) {
    if (mode == SHEET_MODE_DOCUMENT) {
        previewTab_ = new CPreviewTab(std::make_unique<CPdfPreviewMiniPropertySheet>());
        previewTab_->GetPreviewDisplay().SetJobList(&jobs_);
        AddPage(previewTab_);
    }
    // The tabs, each only in the modes and under the Compatibility bits that show it.
    // Every tab belongs to the sheet, shown or not: one that is not shown contributes the
    // values it loaded.
    const DWORD compat = Identity().compatibility;
    const bool document = mode != SHEET_MODE_DEVICE_PAGES;
    auto add = [&](CPropertyPageExt& page, bool shown) {
        if (shown) AddPage(&page);
        if (GetPageIndex(&page) < 0) page.SetSheet(this);
        return shown && GetPageIndex(&page) >= 0;
    };
    fontsTab_.SetAdded(add(fontsTab_, document && !(compat & COMPAT_NO_FONTS_TAB)));
    docInfoTab_.SetAdded(add(docInfoTab_, document && !(compat & COMPAT_NO_DOCINFO_TAB)));
    securityAdded_ = add(securityTab_, document && !(compat & COMPAT_NO_SECURITY_TAB));
    securityTab_.SetAdded(securityAdded_);
    linksAdded_ = add(linksTab_, document && !(compat & COMPAT_NO_LINKS_TAB));
    bookmarksAdded_ = add(bookmarksTab_, document && !(compat & COMPAT_NO_BOOKMARKS_TAB));
    settingsTab_.SetAdded(add(settingsTab_, document && !(compat & COMPAT_NO_SETTINGS_TAB)));
    add(aboutTab_, true);
    const DocTabLinks links = DocLinks();
    for (CDocTab* tab : std::initializer_list<CDocTab*>{&fontsTab_, &docInfoTab_, &securityTab_, &settingsTab_})
        tab->SetLinks(links);
    bookmarksTab_.SetJobs(&jobs_);
    // Passwords that are not settled are told, and nothing is stored, as on close.
    settingsTab_.SetActions(SettingsTabActions{[this] {
                                                   if (!securityAdded_ || securityTab_.Validate()) SaveTabSettings(TRUE);
                                               },
                                               [this](CSettingsValues& values) { return EditEmailOptions(this, values); },
                                               [this] { AddPrinterCopy(this); }});
    if (mode != SHEET_MODE_DEVICE_PAGES)
        lockIcon_ = LoadIconA(GetResourceInstance(), MAKEINTRESOURCEA(1002));
    LoadTabSettings();
    GetPdfSheetMessages();
}

CVtsPreviewTab* CPdfPropSheet::GetPreviewTab() { return previewTab_; }

void CPdfPreviewMiniPropertySheet::ShowBookmarksPage(BOOL show, BOOL select) {
    if (show) {
        const bool added = bookmarksPage_ < 0;
        if (added) bookmarksPage_ = AddPage(&bookmarks_, CBookmarksMiniTab::kTemplate, CBookmarksMiniTab::kCaption);
        if (bookmarksPage_ < 0) return;
        if (select || (added && (!bookmarksShownBefore_ || bookmarksOnShowWhenRemoved_))) SetActivePage(bookmarksPage_);
        bookmarksShownBefore_ = TRUE;
    } else if (bookmarksPage_ >= 0) {
        bookmarksOnShowWhenRemoved_ = GetCurSel() == bookmarksPage_;
        RemovePage(bookmarksPage_);
        bookmarksPage_ = -1;
    }
}

INT_PTR CPdfPropSheet::RunModal() { return DoModal(); }

BOOL CPdfPropSheet::OnInitDialog() {
    ++busy_;
    const BOOL result = CVtsPropertySheet::OnInitDialog();
    // The window: a minimize box always; a sizing frame and maximize box in mode 0 only.
    LONG style = GetStyle() | WS_MINIMIZEBOX;
    style = GetMode() == SHEET_MODE_DOCUMENT ? (style | WS_THICKFRAME | WS_MAXIMIZEBOX)
                                             : (style & ~(WS_THICKFRAME | WS_MAXIMIZEBOX));
    ::SetWindowLongA(m_hWnd, GWL_STYLE, style);
    if (GetMode() != SHEET_MODE_DOCUMENT) {
        // OK and Cancel as a pair in the middle.
        if (CWnd* apply = GetDlgItem(ID_APPLY_NOW)) apply->ShowWindow(SW_HIDE);
        CWnd* ok = GetDlgItem(IDOK);
        CWnd* cancel = GetDlgItem(IDCANCEL);
        if (ok && cancel) {
            RECT client{}, a{}, b{};
            GetClientRect(&client);
            ok->GetWindowRect(&a);
            cancel->GetWindowRect(&b);
            ScreenToClient(&a);
            ScreenToClient(&b);
            const int gap = b.left - a.right > 0 ? b.left - a.right : 6;
            const int width = (a.right - a.left) + gap + (b.right - b.left);
            const int left = (client.right - width) / 2;
            ok->SetWindowPos(nullptr, left, a.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            cancel->SetWindowPos(nullptr, left + (a.right - a.left) + gap, b.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
    } else {
        statusBar_ = new CStatusBarCtrl;
        RECT none{0, 0, 0, 0};
        if (statusBar_->Create(WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | CCS_BOTTOM, none, this, IDC_DOC_STATUSBAR)) {
            RECT bar{};
            statusBar_->GetWindowRect(&bar);
            statusBarHeight_ = bar.bottom - bar.top;
            LayoutStatusBar(2, TRUE);
            // The status bar takes a new strip at the bottom: the pages keep their size, and
            // the window is never made smaller than that.
            RECT window{};
            GetWindowRect(&window);
            const SIZE grown{window.right - window.left, window.bottom - window.top + statusBarHeight_};
            SetLastSize(grown);
            SetMinTrackSize(grown);
            SetWindowPos(nullptr, 0, 0, grown.cx, grown.cy, SWP_NOMOVE | SWP_NOZORDER);
        } else {
            delete statusBar_;
            statusBar_ = nullptr;
        }
        BuildButtonRow();
        CenterButtonRow();
        LoadWindowRect();
        if (previewTab_)
            previewTab_->GetPageDisplay()->AddNotifyWindow(m_hWnd, PDC_POSITION | PDC_VIEW | PDC_ZOOM | PDC_SELECTION);
    }
    UpdateCaption(nullptr);
    if (--busy_ == 0) WakeDispatcher();
    PostMessage(GetPdfSheetMessages().startConversion);
    return result;
}

void CPdfPropSheet::BuildButtonRow() {
    CWnd* ok = GetDlgItem(IDOK);
    CWnd* tab = reinterpret_cast<CWnd*>(GetTabControl());
    if (!ok || !tab) return;
    RECT okRect{}, tabRect{};
    ok->GetWindowRect(&okRect);
    tab->GetWindowRect(&tabRect);
    ScreenToClient(&okRect);
    ScreenToClient(&tabRect);
    // The width fits the widest caption in the button font, plus a tenth.
    CFont* font = GetFont();
    CClientDC dc(this);
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    int width = okRect.right - okRect.left;
    for (UINT id : {IDS_DOC_VIEW, IDS_DOC_SAVE, IDS_DOC_EMAIL, IDS_HELP_BUTTON, IDS_DOC_CLOSE}) {
        CString text = LoadText(id);
        width = std::max(width, static_cast<int>(dc.GetTextExtent(text).cx));
    }
    if (old) dc.SelectObject(old);
    width += width / 10;
    const int step = width + GetDeviceCaps(dc.GetSafeHdc(), LOGPIXELSX) / 16;
    const int height = okRect.bottom - okRect.top;
    const DWORD compat = Identity().compatibility;
    struct Button {
        UINT id, text;
    } buttons[] = {{ID_DOC_VIEW, IDS_DOC_VIEW}, {ID_DOC_SAVE, IDS_DOC_SAVE}, {ID_DOC_EMAIL, IDS_DOC_EMAIL}};
    HWND after = ok->m_hWnd;
    for (const Button& b : buttons) {
        // The buttons are the window's children for its life and go with it.
        HWND button = ::CreateWindowExA(0, "Button", LoadText(b.text), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
                                        okRect.top, width, height, m_hWnd,
                                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(b.id)), nullptr, nullptr);
        if (!button) continue;
        if (font) ::SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), FALSE);
        ::SetWindowPos(button, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = button;
    }
    if (CWnd* help = GetDlgItem(IDHELP)) {
        help->SetWindowText(LoadText(IDS_HELP_BUTTON));
        help->ShowWindow(SW_SHOW);
        help->EnableWindow(TRUE);
    }
    // The keyboard goes along the row as it is laid out: ... E-mail, Help, Close.
    for (UINT id : {IDHELP, IDCANCEL}) {
        CWnd* button = GetDlgItem(id);
        if (!button) continue;
        ::SetWindowPos(button->m_hWnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = button->m_hWnd;
    }
    if (CWnd* close = GetDlgItem(IDCANCEL)) close->SetWindowText(LoadText(IDS_DOC_CLOSE));
    ok->ShowWindow(SW_HIDE);
    if (CWnd* apply = GetDlgItem(ID_APPLY_NOW)) apply->ShowWindow(SW_HIDE);

    // The shown buttons, in their order, one step apart from the tab control's left edge;
    // Close at its right edge.
    const bool hide[] = {(compat & COMPAT_NO_VIEW) != 0, (compat & COMPAT_NO_SAVE) != 0,
                         (compat & COMPAT_NO_EMAIL) != 0 || !IsMapiAvailable(), (compat & COMPAT_NO_HELP) != 0};
    const UINT order[] = {ID_DOC_VIEW, ID_DOC_SAVE, ID_DOC_EMAIL, IDHELP};
    int slot = 0;
    for (int i = 0; i < 4; ++i) {
        CWnd* button = GetDlgItem(order[i]);
        if (!button) continue;
        if (hide[i]) {
            button->ShowWindow(SW_HIDE);
            continue;
        }
        button->SetWindowPos(nullptr, tabRect.left + slot * step, okRect.top, width, height, SWP_NOZORDER);
        ++slot;
    }
    if (CWnd* close = GetDlgItem(IDCANCEL)) {
        close->SetWindowPos(nullptr, tabRect.right - width, okRect.top, width, height, SWP_NOZORDER);
        if (compat & COMPAT_NO_CLOSE) close->ShowWindow(SW_HIDE);
    }
}

namespace {

// The letter a control's text marks with "&" (upper case), 0 without one.
char MnemonicOf(const CString& text) {
    for (int i = 0; i + 1 < text.GetLength(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
        ++i;
    }
    return 0;
}

}  // namespace

BOOL CPdfPropSheet::PreTranslateMessage(MSG* msg) {
    if (msg && m_hWnd && GetMode() == SHEET_MODE_DOCUMENT && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
        if (msg->message == WM_SYSCHAR && msg->wParam < 0x80) {
            const char letter = static_cast<char>(std::toupper(static_cast<int>(msg->wParam)));
            for (UINT id : {ID_DOC_VIEW, ID_DOC_SAVE, ID_DOC_EMAIL, IDHELP, IDCANCEL}) {
                CWnd* button = GetDlgItem(id);
                if (!button || !button->IsWindowVisible() || !button->IsWindowEnabled()) continue;
                CString text;
                button->GetWindowText(text);
                if (letter == 0 || MnemonicOf(text) != letter) continue;
                button->SendMessage(BM_CLICK);
                return TRUE;
            }
        }
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
            HWND focus = ::GetFocus();
            const LRESULT code = focus ? ::SendMessage(focus, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(msg)) : 0;
            if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return CVtsPropertySheet::PreTranslateMessage(msg);
            if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && ::IsWindowEnabled(focus))
                ::SendMessage(focus, BM_CLICK, 0, 0);
            return TRUE;
        }
    }
    return CVtsPropertySheet::PreTranslateMessage(msg);
}

void CPdfPropSheet::CenterButtonRow() {
    if (GetMode() != SHEET_MODE_DOCUMENT) return;
    const UINT ids[] = {ID_DOC_VIEW, ID_DOC_SAVE, ID_DOC_EMAIL, IDHELP, IDCANCEL};
    RECT block{INT_MAX, 0, INT_MIN, 0};
    for (UINT id : ids) {
        CWnd* w = GetDlgItem(id);
        if (!w) continue;
        RECT r{};
        w->GetWindowRect(&r);
        ScreenToClient(&r);
        block.left = std::min(block.left, r.left);
        block.right = std::max(block.right, r.right);
    }
    if (block.left > block.right) return;
    RECT client{};
    GetClientRect(&client);
    const int dx = (client.right - (block.right - block.left)) / 2 - block.left;
    if (dx == 0) return;
    for (UINT id : ids) {
        CWnd* w = GetDlgItem(id);
        if (!w) continue;
        RECT r{};
        w->GetWindowRect(&r);
        ScreenToClient(&r);
        w->SetWindowPos(nullptr, r.left + dx, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
}

void CPdfPropSheet::ResizePages(int dx, int dy) {
    CVtsPropertySheet::ResizePages(dx, dy);
    if (!m_hWnd || GetMode() != SHEET_MODE_DOCUMENT) return;
    for (UINT id : {ID_DOC_VIEW, ID_DOC_SAVE, ID_DOC_EMAIL, IDHELP, IDCANCEL}) {
        CWnd* w = GetDlgItem(id);
        if (!w) continue;
        RECT r{};
        w->GetWindowRect(&r);
        ScreenToClient(&r);
        w->SetWindowPos(nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    CenterButtonRow();
    if (statusBar_ && statusBar_->m_hWnd) {
        RECT client{};
        GetClientRect(&client);
        statusBar_->SetWindowPos(nullptr, 0, client.bottom - statusBarHeight_, client.right, statusBarHeight_,
                                 SWP_NOZORDER);
        LayoutStatusBar(-1, TRUE);
    }
    UpdateStatusBar(nullptr);
}

void CPdfPropSheet::LayoutStatusBar(int lastPane, BOOL force) {
    if (!statusBar_ || !statusBar_->m_hWnd) return;
    const int count = lastPane < 0 ? std::max(statusPanes_, 1) : lastPane + 1;
    if (count == statusPanes_ && !force) return;
    CClientDC dc(statusBar_);
    CFont* font = statusBar_->GetFont();
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    const int extra = GetSystemMetrics(SM_CXBORDER) + 2 * dc.GetTextExtent(CString(" ")).cx + 2 * 2;
    auto width = [&](const CString& text) { return static_cast<int>(dc.GetTextExtent(text).cx) + extra; };
    int widths[6] = {};
    widths[0] = width(PageOf(9999, 9999));
    if (!savedNote_.IsEmpty()) widths[0] = std::max(widths[0], width(savedNote_));
    widths[1] = width(CString("Letter Extra Transverse"));
    widths[2] = width(CString("999 %"));
    widths[3] = width(FormatByteSizeString(999900000));
    widths[4] = width(CString("PDF 9.9"));
    widths[5] = GetSystemMetrics(SM_CXSMICON) * 7 / 4;
    if (old) dc.SelectObject(old);
    RECT client{};
    statusBar_->GetClientRect(&client);
    int right = client.right - (::IsZoomed(m_hWnd) ? 0 : GetSystemMetrics(SM_CXVSCROLL));
    int edges[6] = {};
    for (int i = count - 1; i >= 1; --i) {
        edges[i] = i == count - 1 ? -1 : right;
        if (i >= 2) right -= widths[i];
    }
    edges[0] = widths[0];
    // A long note takes the paper pane's room, never that of the panes right of it.
    if (count > 2) edges[0] = std::min(edges[0], right);
    if (count == 1) edges[0] = -1;
    statusBar_->SetParts(count, edges);
    statusPanes_ = count;
}

const PdfConvStatus* CPdfPropSheet::ShownStatus(const PdfConvStatus* status) {
    if (status && status != &shown_ && status->state == PDF_STATE_FINISHED) {
        shown_ = *status;
        shownSize_ = 0;
        GetFileSizeOf(outputPath_.c_str(), &shownSize_);
        return status;
    }
    if (shown_.state != PDF_STATE_FINISHED) return status;
    if (held_ && (!status || status->state == PDF_STATE_NONE)) return &shown_;
    // No news (the window became active or inactive, a tab's dialog opened): the PDF last
    // finished stays shown while it is still the window's output.
    if (!status && lastStatus_.state == PDF_STATE_FINISHED && !outputPath_.empty()) return &shown_;
    return status;
}

ULONGLONG CPdfPropSheet::ShownSize(const PdfConvStatus* status) {
    if (status == &shown_) return shownSize_;
    ULONGLONG size = 0;
    GetFileSizeOf(outputPath_.c_str(), &size);
    return size;
}

void CPdfPropSheet::UpdateStatusBar(const PdfConvStatus* status) {
    if (!statusBar_ || !statusBar_->m_hWnd) return;
    status = ShownStatus(status);
    CPageDisplayEx* display = previewTab_ ? previewTab_->GetPageDisplay() : nullptr;
    if (!display || !display->m_hWnd) return;
    // With every page deleted the display shows an empty sheet, which is no page of the document.
    const CString position = display->GetPageCount() > 0
                                 ? PageOf(display->GetTopPage() + 1, display->GetSheetCount())
                                 : CString(LoadText(IDS_DOC_NO_PAGES));
    statusBar_->SetText(savedNote_.IsEmpty() ? " " + position : savedNote_, 0, 0);
    statusBar_->SetText(PaperPaneOf(*display, display->GetTopPage()), 1, 0);
    statusBar_->SetText(" " + display->GetZoomText(), 2, 0);
    if (status && (status->state == PDF_STATE_RUNNING || status->state == PDF_STATE_FINISHED)) {
        const bool encrypted = status->encrypted != 0;
        LayoutStatusBar(encrypted ? 5 : 4, FALSE);
        CString progress;
        if (status->state == PDF_STATE_RUNNING) {
            if (status->bytesTotal > 0) progress.Format(" %d%%", status->Percent());
        } else {
            progress = " " + FormatByteSizeString(ShownSize(status));
        }
        statusBar_->SetText(progress, 3, 0);
        CString version;
        version.Format(" PDF %d.%d", status->shownVersion >> 8, status->shownVersion & 0xFF);
        statusBar_->SetText(version, 4, 0);
        if (encrypted) statusBar_->SetIcon(5, lockIcon_);
    } else if (status) {
        LayoutStatusBar(2, FALSE);
    }
    // Without a status (a scroll, a resize) the conversion's panes stay as they are.
}

void CPdfPropSheet::ShowSavedNote(LPCSTR path) {
    if (!m_hWnd || !statusBar_ || !statusBar_->m_hWnd || !path) return;
    savedNote_ = " " + ResFormat(IDS_DOC_SAVED_AS, FindFileName(path));
    LayoutStatusBar(-1, TRUE);
    statusBar_->SetText(savedNote_, 0, 0);
    SetTimer(TIMER_DOC_SAVED_NOTE, 5000, nullptr);
}

void CPdfPropSheet::EndSavedNote() {
    if (m_hWnd) KillTimer(TIMER_DOC_SAVED_NOTE);
    if (savedNote_.IsEmpty()) return;
    savedNote_.Empty();
    LayoutStatusBar(-1, TRUE);
    UpdateStatusBar(nullptr);
}

void CPdfPropSheet::UpdateCaption(const PdfConvStatus* status) {
    if (!m_hWnd) return;
    CString name = GetProductPrinterCount(FALSE) > 1 ? CString(GetPrinterName()) : CString();
    if (name.IsEmpty()) name = Identity().appTitle;
    const int jobCount = jobs_.GetNumJobs(FALSE);
    status = ShownStatus(status);
    if (status) UpdateStatusBar(status);
    CString caption;
    if (jobCount == 0) {
        caption = name;
    } else {
        const CString jobsText = jobCount == 1 ? TruncateForCaption(FirstJobName().c_str(), 32)
                                               : ResFormat(IDS_DOC_JOBS, Number(jobCount).GetString());
        const int pages = jobs_.GetTotalPages(FALSE);
        const CString pagesText = pages == 1 ? LoadText(IDS_DOC_ONE_PAGE) : ResFormat(IDS_DOC_PAGES, Number(pages).GetString());
        const BOOL active = IsSheetActive();
        bool done = false;
        if (status && status->state == PDF_STATE_RUNNING && status->bytesTotal > 0) {
            caption = ResFormat(IDS_DOC_PERCENT, Number(status->Percent()).GetString());
            done = true;
        } else if (status && status->state == PDF_STATE_FINISHED) {
            const CString sizeText = FormatByteSizeString(ShownSize(status));
            if (active)
                caption = ResFormat(IDS_DOC_CAPTION_SIZE, name.GetString(), jobsText.GetString(), pagesText.GetString(),
                                    sizeText.GetString());
            else if (jobCount == 1)
                caption = ResFormat(IDS_DOC_PAGES_SIZE, pagesText.GetString(), sizeText.GetString());
            else
                caption = ResFormat(IDS_DOC_JOBS_PAGES_SIZE, jobsText.GetString(), pagesText.GetString(), sizeText.GetString());
            done = true;
        }
        if (!done) {
            if (active)
                caption = ResFormat(IDS_DOC_CAPTION_ACTIVE, name.GetString(), jobsText.GetString(), pagesText.GetString());
            else if (jobCount == 1)
                caption = pagesText;
            else
                caption = ResFormat(IDS_DOC_JOBS_PAGES, jobsText.GetString(), pagesText.GetString());
        }
        if (!active && GetProductPrinterCount(FALSE) > 1) caption += CString(" - ") + GetPrinterName();
    }
    // Every pass of the preview ends here: a caption set again unchanged would repaint the
    // window's frame for nothing.
    CString shown;
    GetWindowText(shown);
    if (shown != caption) SetWindowText(caption);
}

void CPdfPropSheet::OnStatusTimer() {
    PdfConvStatus status{};
    GetStatus(&status);
    if (status.state != PDF_STATE_RUNNING) KillTimer(TIMER_DOC_STATUS);
    UpdateCaption(&status);
}

BOOL CPdfPropSheet::RunCommand(UINT command) {
    switch (command) {
        case ID_DOC_SAVE: Save(); return TRUE;
        case ID_DOC_VIEW: View(); return TRUE;
        case ID_DOC_EMAIL: Email(); return TRUE;
        case ID_DOC_OPEN_WITH: OpenWith(); return TRUE;
        default: return FALSE;
    }
}

LRESULT CPdfPropSheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const PdfSheetMessages& m = GetPdfSheetMessages();
    if (message == m.startConversion) {
        StartConversion(nullptr);
        return 1;
    }
    if (message == m.cancelConversion) {
        // The preview holds the conversion while its pages or bookmarks change.
        held_ = TRUE;
        CancelConversion(TRUE);
        return 1;
    }
    if (message == m.pauseConversion) {
        if (thread_ && !cancelGuard_) {
            KillTimer(TIMER_DOC_STATUS);
            thread_->Pause(FALSE);
            UpdateCaption(nullptr);
            PdfConvStatus status{};
            GetStatus(&status);
            UpdateStatusBar(&status);
        }
        return 1;
    }
    if (message == m.addBookmark) {
        // The converter's bookmark, for the preview's list of shown bookmarks.
        if (!previewTab_ || !lParam) return 0;
        return previewTab_->InsertBookmark(reinterpret_cast<const BookmarkItem*>(lParam), static_cast<UINT>(wParam));
    }
    if (message == m.scanFonts) return 1;
    if (message == m.scrollChanged) {
        UpdateStatusBar(nullptr);
        return 1;
    }
    if (message == m.pageDispChanged) {
        PdfConvStatus status{};
        GetStatus(&status);
        UpdateCaption(&status);
        return 0;
    }
    switch (message) {
        case WM_COMMAND:
            if (lParam == 0 || HIWORD(wParam) == BN_CLICKED) {
                const UINT command = LOWORD(wParam);
                if (command == IDCANCEL) {
                    // The close steps run once: a Close arriving while they wait is the same.
                    if (closing_) return 0;
                    // A Close while a command waits is held until that command ends.
                    if (commandDepth_) {
                        closePending_ = TRUE;
                        return 0;
                    }
                    // Passwords typed twice differently, or one to open the document asked
                    // for and not typed, lock no PDF and are not stored: the user is told,
                    // and the window stays open with the focus on the field to correct.
                    if (securityAdded_ && !g_unattended && !securityTab_.Validate()) return 0;
                    // A document the close saves names its file by its title, which the code
                    // page may not hold whole: told before, as Save asks, and No keeps the
                    // window open with the field to change.
                    if (!g_unattended && ClosingSaves() && !docInfoTab_.ConfirmTextKept()) return 0;
                    closing_ = TRUE;
                    jobJoinedWhileClosing_ = FALSE;
                    RunCloseSteps();
                    closing_ = FALSE;
                    if (jobJoinedWhileClosing_) {
                        // A job arrived while the close waited: the window stays open
                        // with it, so nothing is deleted that the user has not seen.
                        jobJoinedWhileClosing_ = FALSE;
                        UpdateCaption(nullptr);
                        return 0;
                    }
                    EndDialog(IDCANCEL);
                    return 0;
                }
                if (command == IDHELP) {
                    ShowHelp(m_hWnd);
                    return 0;
                }
                if (command == ID_DOC_SAVE || command == ID_DOC_VIEW || command == ID_DOC_EMAIL ||
                    command == ID_DOC_OPEN_WITH) {
                    if (commandDepth_) {
                        // One command at a time: a second waits for the first.
                        queuedCommand_ = command;
                        return 0;
                    }
                    ++commandDepth_;
                    RunCommand(command);
                    --commandDepth_;
                    OnCommandFinished(command);
                    return 0;
                }
            }
            break;
        case WM_TIMER:
            if (wParam == TIMER_DOC_STATUS) {
                OnStatusTimer();
                return 0;
            }
            if (wParam == TIMER_DOC_SAVED_NOTE) {
                EndSavedNote();
                return 0;
            }
            if (wParam == TIMER_DOC_DELAYED_START) {
                KillTimer(TIMER_DOC_DELAYED_START);
                if (GetSuspendFlag()) pendingStart_ = 1;
                else StartConversion(nullptr);
                return 0;
            }
            break;
        case WM_EXITMENULOOP: {
            const LRESULT result = CVtsPropertySheet::WindowProc(message, wParam, lParam);
            if (pendingStart_) {
                pendingStart_ = 0;
                StartConversion(nullptr);
            }
            return result;
        }
        case WM_SIZE:
            if (previewTab_) previewTab_->StopRedraw();
            break;
        case WM_SYSCOMMAND:
            // SC_CLOSE takes the one way every close takes: the framework turns it into
            // the Close command, whose steps run once.
            break;
        default:
            break;
    }
    return CVtsPropertySheet::WindowProc(message, wParam, lParam);
}

void CPdfPropSheet::OnCommandFinished(UINT) {
    if (queuedCommand_) {
        const UINT next = queuedCommand_;
        queuedCommand_ = 0;
        PostMessage(WM_COMMAND, next, 0);
    }
    if (closePending_) {
        closePending_ = FALSE;
        PostMessage(WM_COMMAND, IDCANCEL, 0);
    }
}
