/*
 * Provides pages and sheets that can be resized, and the document window's sheet that remembers
 * its place per printer. The sheet measures each WM_SIZE against its last window size and passes
 * the difference to the tab control and to each page; a page without a window saves it up until
 * ApplyPendingSize. The document sheet adds a one-shot timer that posts commands, a menu loop
 * count and key routing to the preview. LoadWindowRect and SaveWindowRect exchange the rectangle
 * and band widths with the printer's registry key, and stored data is checked before use.
 */
#include "PropertySheetExt.h"

#include <algorithm>
#include <cstring>

#include "CaptionText.h"
#include "CodePageText.h"
#include "ErrorReport.h"
#include "Help.h"
#include "PreviewTab.h"
#include "ProductPrinters.h"
#include "WindowGeometry.h"
#include "WindowUtil.h"
#include "StringIds.h"

static_assert(sizeof(TCHAR) == 1, "the framework's pages hold 8-bit strings");

namespace {

constexpr UINT kAutoActionTimer = 1;
constexpr UINT kHelpButtonText = IDS_HELP_BUTTON;
constexpr UINT kSheetIcon = 11;
constexpr UINT kIdHelp = 57670;
// The longest string of a page record handed over in UTF-16, in characters.
constexpr int kMaxPageString = 256;

// A record field that holds a string rather than a resource id.
bool IsString(LPCSTR field) { return reinterpret_cast<UINT_PTR>(field) > 0xFFFF; }

// A tool tip's request for the text of a tool, answered by the window's table.
BOOL AnswerToolTip(CToolTipHelper& tips, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header) return FALSE;
    // The tip control may ask in either character set, whatever the program was built for, so both
    // requests are answered.
    if (header->code == TTN_NEEDTEXTA) {
        tips.OnNeedTextA(header, result);
        return TRUE;
    }
    if (header->code == TTN_NEEDTEXTW) {
        tips.OnNeedTextW(header, result);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// ---- pages ----------------------------------------------------------------------------------

SIZE CPropertyPageExt::AddSizeDelta(int dx, int dy) {
    // Without a window the changes add up: (10, 5) and then (20, 0) leave (30, 5) pending. With
    // one, the call returns the pending sum plus the new change and clears what was pending.
    if (!m_hWnd) {
        m_pendingSize.cx += dx;
        m_pendingSize.cy += dy;
        return m_pendingSize;
    }
    SIZE total{m_pendingSize.cx + dx, m_pendingSize.cy + dy};
    m_pendingSize = SIZE{0, 0};
    return total;
}

BOOL CPropertyPageExt::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return AnswerToolTip(m_toolTips, lParam, result) || CPropertyPage::OnNotify(wParam, lParam, result);
}

void CPropertyPageExt::ApplyPendingSize() {
    if (!m_hWnd || (m_pendingSize.cx == 0 && m_pendingSize.cy == 0)) return;
    GrowWindowBy(this, m_pendingSize.cx, m_pendingSize.cy, nullptr);
    // A change of zero runs the derived classes' layout for the new window size and clears the
    // pending size, so a second call does nothing.
    AddSizeDelta(0, 0);
}

CVtsPropertyPage::CVtsPropertyPage(UINT templateId, UINT captionId) : CPropertyPageExt(templateId, captionId) {
    m_psp.dwFlags |= PSP_HASHELP;
}

void CVtsPropertyPage::ShowHelp() { ::ShowHelp(m_hWnd); }

LRESULT CVtsPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HELP) {
        ShowHelp();
        return TRUE;
    }
    // The Help button's click and the ID_HELP command.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == IDHELP || LOWORD(wParam) == kIdHelp)) {
        // BN_CLICKED is 0, the high word a menu command carries as well, so one test covers the
        // button and the menu.
        ShowHelp();
        return 0;
    }
    return CPropertyPageExt::WindowProc(message, wParam, lParam);
}

// ---- the resizable sheet --------------------------------------------------------------------

void CPropertySheetExt::AddPage(CPropertyPageExt* page) {
    if (!page) return;
    CPropertySheet::AddPage(page);
    // The page learns its sheet only if the framework really took it in.
    if (GetPageIndex(page) >= 0) page->SetSheet(this);
}

BOOL CPropertySheetExt::OnInitDialog() {
    BOOL result = CPropertySheet::OnInitDialog();
    // The size the sheet starts with is also the smallest the user may drag it to, until
    // SetMinTrackSize changes it. A nonzero m_lastSize is what lets WM_SIZE start resizing pages.
    m_minTrackSize = m_lastSize = WindowSizeOf(m_hWnd);
    return result;
}

BOOL CPropertySheetExt::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return AnswerToolTip(m_toolTips, lParam, result) || CPropertySheet::OnNotify(wParam, lParam, result);
}

void CPropertySheetExt::ResizePages(int dx, int dy) {
    CTabCtrl* tab = GetTabControl();
    if (!tab) return;
    GrowWindowBy(tab, dx, dy, nullptr);
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* page = GetPage(i);
        GrowWindowBy(page, dx, dy, nullptr);
        // Called for pages without a window too, since AddSizeDelta then records the change for
        // when the page is created.
        if (auto* ext = dynamic_cast<CPropertyPageExt*>(page)) ext->AddSizeDelta(dx, dy);
    }
}

bool CPropertySheetExt::OwnsWindow(HWND window) const {
    // Follows the whole chain of owners, so a message box owned by a dialog that the sheet owns
    // counts as well. A null window, which Windows passes for one of another program's thread,
    // gives false.
    for (HWND owner = window ? ::GetWindow(window, GW_OWNER) : nullptr; owner; owner = ::GetWindow(owner, GW_OWNER))
        if (owner == m_hWnd) return true;
    return false;
}

LRESULT CPropertySheetExt::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ACTIVATE: {
            LRESULT result = CPropertySheet::WindowProc(message, wParam, lParam);
            // A dialog or message box of the sheet's own (the save dialog, a question) keeps
            // the sheet the user's window: only another program's window takes that.
            if (LOWORD(wParam) != WA_INACTIVE || OwnsWindow(reinterpret_cast<HWND>(lParam)))
                OnSheetActivate();
            else
                OnSheetDeactivate();
            return result;
        }
        case WM_GETMINMAXINFO: {
            LRESULT result = CPropertySheet::WindowProc(message, wParam, lParam);
            if (m_minTrackSize.cx != 0 && lParam)
                reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{m_minTrackSize.cx, m_minTrackSize.cy};
            return result;
        }
        case WM_SIZE: {
            LRESULT result = CPropertySheet::WindowProc(message, wParam, lParam);
            // Minimising changes nothing inside; the change is measured on the window
            // rectangle, which is what the last size holds.
            bool minimised = wParam == SIZE_MINIMIZED || (LOWORD(lParam) == 0 && HIWORD(lParam) == 0);
            // Sizes that arrive before OnInitDialog has measured the window are ignored. A
            // minimised window leaves m_lastSize alone, so restoring it to its old size gives a
            // change of zero.
            if ((m_lastSize.cx == 0 && m_lastSize.cy == 0) || minimised) return result;
            SIZE now = WindowSizeOf(m_hWnd);
            // Growing from 800 by 600 to 900 by 650 hands the pages (100, 50).
            int dx = now.cx - m_lastSize.cx, dy = now.cy - m_lastSize.cy;
            m_lastSize = now;
            ResizePages(dx, dy);
            return result;
        }
        default:
            return CPropertySheet::WindowProc(message, wParam, lParam);
    }
}

int CPropertySheetExt::GetPagesW(PROPSHEETPAGEW* out, int capacity) {
    int count = GetPageCount();
    // A null array asks for the number of pages; otherwise the result is the number of records
    // filled, at most capacity.
    if (!out) return count;
    count = std::min(count, capacity);
    if (count <= 0) return 0;

    // Which of a record's three pointers hold strings: the template unless it is an
    // in-memory template, the icon only when it names one, and the title.
    auto strings = [](const PROPSHEETPAGEA& page) {
        struct Fields {
            LPCSTR text[3];
        } fields{};
        // An in-memory template is a pointer to data rather than a name, so it must not be read as
        // a string. Resource ids also fail the string test and stay as copied.
        if (!(page.dwFlags & PSP_DLGINDIRECT) && IsString(page.pszTemplate)) fields.text[0] = page.pszTemplate;
        if ((page.dwFlags & PSP_USEICONID) && IsString(page.pszIcon)) fields.text[1] = page.pszIcon;
        if (IsString(page.pszTitle)) fields.text[2] = page.pszTitle;
        return fields;
    };
    size_t characters = 0;
    for (int i = 0; i < count; ++i) {
        // Each string gets 257 characters, terminator included, so a page with a named template
        // and a title as text reserves 514.
        for (LPCSTR text : strings(GetPage(i)->m_psp).text)
            if (text) characters += static_cast<size_t>(kMaxPageString) + 1;
    }
    // Room for every string at its longest, so that no copy moves once it is pointed at.
    std::vector<WCHAR> block;
    try {
        block.assign(characters, 0);
    } catch (const std::bad_alloc&) {
        // Nothing has been written to the array yet, and the strings of an earlier call are still
        // in place.
        return 0;
    }
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        const PROPSHEETPAGEA& page = GetPage(i)->m_psp;
        PROPSHEETPAGEW& entry = out[i];
        std::memset(&entry, 0, sizeof entry);
        // The two record types have the same layout apart from the character type of their
        // strings, so the raw copy carries over flags, ids and callbacks. A shorter record leaves
        // the rest zero, and one longer than the target is cut.
        std::memcpy(&entry, &page, std::min<size_t>(page.dwSize, sizeof entry));
        entry.dwSize = sizeof entry;
        auto fields = strings(page);
        LPCWSTR* targets[3] = {&entry.pszTemplate, &entry.pszIcon, &entry.pszTitle};
        for (int f = 0; f < 3; ++f) {
            if (!fields.text[f]) continue;
            WCHAR* copy = block.data() + used;
            int length = AnsiToWide(copy, kMaxPageString + 1, fields.text[f], CP_ACP);
            // Steps over the text and its terminator, so the strings lie packed one behind the
            // other.
            used += static_cast<size_t>(length) + 1;
            *targets[f] = copy;
        }
    }
    // Moving the vector keeps its buffer, so the pointers in the records stay good. They last
    // until the next successful call replaces the block or the sheet is destroyed.
    m_pageStrings = std::move(block);
    return count;
}

// ---- the document window's sheet -------------------------------------------------------------

CVtsPropertySheet::CVtsPropertySheet(LPCTSTR printerName, LPCTSTR caption, CWnd* parent, int mode, UINT firstPage)
    : CPropertySheetExt(caption, parent, firstPage), m_strPrinterName(printerName ? printerName : ""), m_nMode(mode) {
    EnableStackedTabs(FALSE);
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
}

CVtsPropertySheet::~CVtsPropertySheet() {
    CWinApp* app = AfxGetApp();
    // The framework would otherwise keep a pointer to a destroyed main window.
    if (app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
}

void CVtsPropertySheet::SetPrinterName(LPCTSTR name) {
    m_strPrinterName = name ? name : "";
    if (CVtsPreviewTab* tab = GetPreviewTab())
        if (CPageDisplayEx* display = tab->GetPageDisplay()) display->SetPrinterName(m_strPrinterName);
}

void CVtsPropertySheet::SetAutoAction(int minutes, UINT firstCommand, UINT secondCommand, LPCTSTR text) {
    // The timer counts milliseconds in 31 bits: about 24 days at most.
    constexpr int kLongestDelay = 0x7FFFFFFF / 60000;
    // The limit works out at 35791 minutes, or 2147460000 milliseconds. Negative values become 0,
    // which means no timer.
    m_nAutoActionDelay = std::clamp(minutes, 0, kLongestDelay);
    m_nFirstCommand = firstCommand;
    m_nSecondCommand = secondCommand;
    // WM_CREATE passes the member's own text back in; the pointer test skips assigning the string
    // to itself.
    if (text != m_strAutoActionText.GetString()) m_strAutoActionText = text ? text : "";
    // Before the window exists the values are only stored, and WM_CREATE calls this method again
    // to start the timer.
    if (!m_hWnd) return;
    KillTimer(kAutoActionTimer);
    if (m_nAutoActionDelay != 0) SetTimer(kAutoActionTimer, static_cast<UINT>(m_nAutoActionDelay) * 60000u, nullptr);
}

void CVtsPropertySheet::PostPendingCommands() {
    if (m_nFirstCommand == 0) return;
    // Posted rather than sent, so the commands run after the current message is done. A first
    // command of 0 posts nothing at all, and a second equal to the first isn't posted twice.
    PostMessage(WM_COMMAND, m_nFirstCommand, 0);
    if (m_nSecondCommand != 0 && m_nSecondCommand != m_nFirstCommand) PostMessage(WM_COMMAND, m_nSecondCommand, 0);
}

int CVtsPropertySheet::GetProductPrinterCount(BOOL refresh) {
    // A negative count means not counted yet; after that the stored number is returned until a
    // refresh is asked for.
    if (m_nPrinterCount < 0 || refresh) m_nPrinterCount = ::GetProductPrinterCount();
    return m_nPrinterCount;
}

BOOL CVtsPropertySheet::PreTranslateMessage(MSG* msg) {
    if (!m_hWnd || !::IsWindow(m_hWnd)) return FALSE;
    // Keys for the preview's page display go there first while it has the focus.
    if (msg && msg->message == WM_KEYDOWN) {
        CVtsPreviewTab* tab = GetPreviewTab();
        CPageDisplayEx* display = tab ? tab->GetPageDisplay() : nullptr;
        // The display is asked before the base class, whose dialog handling would take arrow and
        // Tab keys for moving between controls. A key it doesn't handle goes on as usual.
        if (display && display->m_hWnd && GetActivePage() == tab && display->HasFocusFlag() &&
            display->HandleKey(static_cast<UINT>(msg->wParam), LOWORD(msg->lParam), HIWORD(msg->lParam)))
            return TRUE;
    }
    return CPropertySheetExt::PreTranslateMessage(msg);
}

BOOL CVtsPropertySheet::OnInitDialog() {
    BOOL result = CPropertySheetExt::OnInitDialog();
    RemoveAmpersands(GetDlgItem(ID_APPLY_NOW));
    if (CWnd* help = GetDlgItem(IDHELP)) {
        char text[128] = {};
        if (::LoadStringA(GetResourceInstance(), kHelpButtonText, text, sizeof text) > 0) help->SetWindowText(text);
    }
    if (HICON icon = ::LoadIconA(GetResourceInstance(), MAKEINTRESOURCEA(kSheetIcon))) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        ::DestroyIcon(icon);
    }
    OnActiveChanged();
    return result;
}

void CVtsPropertySheet::OnSheetDeactivate() {
    CPropertySheetExt::OnSheetDeactivate();
    OnActiveChanged();
}

void CVtsPropertySheet::OnSheetActivate() {
    CPropertySheetExt::OnSheetActivate();
    OnActiveChanged();
}

LRESULT CVtsPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            if (CPropertySheetExt::WindowProc(message, wParam, lParam) == -1) return -1;
            ModifyStyle(0, WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
            ModifyStyleEx(WS_EX_LAYOUTRTL, 0);
            g_ownerWndStack.Push(m_hWnd);
            if (m_nAutoActionDelay != 0)
                SetAutoAction(m_nAutoActionDelay, m_nFirstCommand, m_nSecondCommand, m_strAutoActionText);
            return 0;
        }
        case WM_NCDESTROY:
            g_ownerWndStack.Pop();
            return CPropertySheetExt::WindowProc(message, wParam, lParam);
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of the command itself, so they are masked off before
            // comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                // Closing by the title bar or Alt+F4 takes the same way as the Cancel button.
                PostMessage(WM_COMMAND, IDCANCEL, 0);
                return 0;
            }
            return CPropertySheetExt::WindowProc(message, wParam, lParam);
        case WM_TIMER:
            if (wParam == kAutoActionTimer) {
                // A window timer repeats until killed; stopping it first makes the action happen
                // once.
                KillTimer(kAutoActionTimer);
                PostPendingCommands();
            }
            return CPropertySheetExt::WindowProc(message, wParam, lParam);
        case WM_ENTERMENULOOP:
        case WM_EXITMENULOOP:
            // Counts rather than flags, so that nested menu loops end only with the last exit.
            m_nMenuLoops += message == WM_ENTERMENULOOP ? 1 : -1;
            CPropertySheetExt::WindowProc(message, wParam, lParam);
            return 0;
        default:
            return CPropertySheetExt::WindowProc(message, wParam, lParam);
    }
}

// ---- the remembered rectangle -----------------------------------------------------------------

RECT CVtsPropertySheet::PlaceStoredRect(const BYTE* stored, DWORD size, const RECT& workArea, int captionHeight) {
    // The default is the work area drawn in by a caption's height on each side: 0, 0, 1920, 1040
    // with a caption of 23 gives 23, 23, 1897, 1017.
    RECT fallback = workArea;
    ::InflateRect(&fallback, -captionHeight, -captionHeight);
    // Anything but a whole rectangle with its corners in order is not ours: the default.
    if (!stored || size != sizeof(RECT)) return fallback;
    RECT r{};
    std::memcpy(&r, stored, sizeof r);
    // Four zeros are what SaveWindowRect writes for a maximised window, so they go back unchanged
    // ahead of the order check, which would reject them.
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) return r;
    if (r.right <= r.left || r.bottom <= r.top) return fallback;
    // A size is kept only where it fits: one from a larger screen, cut to this one, would be
    // stored cut and come back so on every screen after it.
    if (r.right - r.left > workArea.right - workArea.left || r.bottom - r.top > workArea.bottom - workArea.top)
        return fallback;
    // Applies only to a rectangle wholly outside the work area. For one from 0 to 1920, a window
    // stored at 2000 to 2800 comes back at 0 to 800.
    if (r.right <= workArea.left || r.left >= workArea.right) ::OffsetRect(&r, -r.left, 0);
    if (r.bottom <= workArea.top || r.top >= workArea.bottom) ::OffsetRect(&r, 0, -r.top);
    // A window hanging over the right edge is moved, not narrowed: 1500 to 2300 becomes 1120 to
    // 1920.
    if (r.right > workArea.right) ::OffsetRect(&r, workArea.right - r.right, 0);
    if (r.bottom > workArea.bottom) ::OffsetRect(&r, 0, workArea.bottom - r.bottom);
    return r;
}

RECT CVtsPropertySheet::FitWithin(const RECT& placed, SIZE smallest, const RECT& workArea) {
    const int width = std::min(std::max(placed.right - placed.left, smallest.cx), workArea.right - workArea.left);
    const int height = std::min(std::max(placed.bottom - placed.top, smallest.cy), workArea.bottom - workArea.top);
    // The left edge wins if both can't be met, though the width is already cut to the work area. A
    // 300 wide window at 900 with a smallest width of 640 on a 1024 wide area becomes 640 wide at
    // 384.
    const int x = std::max(std::min(placed.left, workArea.right - width), workArea.left);
    const int y = std::max(std::min(placed.top, workArea.bottom - height), workArea.top);
    return RECT{x, y, x + width, y + height};
}

BOOL CVtsPropertySheet::ParseBandWidths(const BYTE* stored, DWORD size, std::vector<UINT>* widths) {
    // The value must be a whole number of 4-byte widths, from 1 to kMaxBands of them; 8 bytes give
    // two. On failure the caller's vector is left as it was.
    if (!stored || size == 0 || size % 4 != 0 || size / 4 > kMaxBands) return FALSE;
    std::vector<UINT> parsed(size / 4);
    std::memcpy(parsed.data(), stored, size);
    ULONGLONG total = 0;
    for (UINT width : parsed) total += width;
    // The bands share the rebar's width in proportion to these; nothing to share by zero.
    if (total == 0) return FALSE;
    *widths = std::move(parsed);
    return TRUE;
}

namespace {

// A REG_BINARY value of the key, or null.
const BYTE* GetBinaryValue(CRegistryKey& key, LPCTSTR name, DWORD* size) {
    BYTE* data = nullptr;
    DWORD type = 0;
    *size = 0;
    // A value of another type counts as absent. The size may then be set although the result is
    // null, so callers go by the pointer.
    if (!key.GetKey() || !key.QueryValue(name, &data, &type, size) || type != REG_BINARY) return nullptr;
    return data;
}

}  // namespace

void CVtsPropertySheet::LoadWindowRect() {
    if (!m_hWnd) return;
    RECT work{};
    GetWorkArea(&work);
    CPrinterKey key(m_strPrinterName, 0);
    DWORD size = 0;
    const BYTE* stored = GetBinaryValue(key, "WindowRect", &size);
    RECT r = PlaceStoredRect(stored, size, work, ::GetSystemMetrics(SM_CYCAPTION));
    bool zero = r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
    // On a screen smaller than the window's smallest size the window may shrink to the work
    // area: what does not fit would be out of the user's reach (the status bar, the buttons).
    const SIZE room{work.right - work.left, work.bottom - work.top};
    const SIZE smallest = GetMinTrackSize();
    // Lowered before the window is moved, because WM_GETMINMAXINFO would otherwise force it back
    // to the larger size. A smallest size of 1100 by 700 on a work area of 1024 by 728 becomes
    // 1024 by 700.
    if (smallest.cx > room.cx || smallest.cy > room.cy)
        SetMinTrackSize(SIZE{std::min(smallest.cx, room.cx), std::min(smallest.cy, room.cy)});
    if (zero || ::EqualRect(&r, &work)) {
        ShowWindow(SW_SHOWMAXIMIZED);
    } else {
        r = FitWithin(r, GetMinTrackSize(), work);
        MoveWindow(&r);
    }
    CVtsPreviewTab* tab = GetPreviewTab();
    if (!tab) return;
    std::vector<UINT> widths;
    stored = GetBinaryValue(key, "RebarBands", &size);
    // Done after the window has its size, since SetBandWidths shares out the rebar's current
    // width.
    if (ParseBandWidths(stored, size, &widths)) tab->SetBandWidths(widths.data(), static_cast<int>(widths.size()));
}

void CVtsPropertySheet::SaveWindowRect() {
    // A hidden window or a sheet in another mode must not overwrite the place remembered for the
    // document window.
    if (!m_hWnd || !::IsWindow(m_hWnd) || !IsWindowVisible() || m_nMode != 0) return;
    CPrinterKey key(m_strPrinterName, 1);
    if (!key.GetKey()) return;
    RECT r{};
    // For a maximised window the rectangle stays zero, which LoadWindowRect reads as maximised.
    if (!::IsZoomed(m_hWnd)) GetWindowRect(&r);
    key.SetBinary("WindowRect", &r, sizeof r);
    CVtsPreviewTab* tab = GetPreviewTab();
    if (!tab) return;
    CDWordArray widths;
    int count = tab->GetBandWidths(&widths);
    if (count > 0 && static_cast<DWORD>(count) <= kMaxBands) {
        std::vector<UINT> words(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) words[static_cast<size_t>(i)] = widths[i];
        key.SetBinary("RebarBands", words.data(), static_cast<DWORD>(words.size() * sizeof(UINT)));
    } else {
        // Without usable widths the old value goes too, so that it isn't applied to the next
        // window.
        key.DeleteValue("RebarBands");
    }
}
