// The Links tab.
#include "LinksTab.h"
#include <win/gdidraw.h>

#include <ProductIdentity.h>
#include <shellapi.h>

#include "ResourceText.h"
#include "StringIds.h"

namespace {

enum : UINT {
    kAutoLinks = 3032,
    kSizeList = 3034,
    kStyleList = 3035,
    kColorButton = 3036,
    kBorderList = 3037,
    kGroup = 3038,
    kBorderLabel = 3039,
    kSizeLabel = 3040,
    kStyleLabel = 3041,
    kBefore = 3042,
    kSample = 3043,
    kAfter = 3044,
    kSetColor = 3152,
};

// What ends the sample line, after the link.
constexpr char kFullStop[] = ".";

// Every link control, from the group box through the sample line.
const UINT kLinkControls[] = {kGroup,  kBorderLabel, kBorderList, kSizeLabel, kSizeList, kStyleLabel, kStyleList,
                              kSetColor, kColorButton, kBefore,     kSample,    kAfter};

// An entry's position is the value that DDX_CBIndex exchanges with the settings, so the order of
// the entries is fixed: Solid is 0 and Dashed 1. A missing list is passed over.
void FillList(CWnd* page, UINT id, std::initializer_list<std::pair<UINT, const char*>> entries) {
    HWND list = ::GetDlgItem(page->m_hWnd, static_cast<int>(id));
    if (!list) return;
    ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
    for (const auto& [stringId, fallback] : entries) {
        const CString text = LoadText(stringId, fallback);
        ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<LPCSTR>(text)));
    }
}

}  // namespace

// With custom colours given, the dialog works directly in the caller's array, which must hold 16
// entries and last as long as the dialog. Without them, a white scratch array stands in, since the
// common dialog needs one in any case, and the mixing part cannot be opened.
CColorDialogEx::CColorDialogEx(COLORREF initial, COLORREF* customColors, CWnd* parent, UINT templateId)
    : CColorDialog(initial, CC_RGBINIT | CC_SOLIDCOLOR, parent),
      m_bCustomColors(customColors != nullptr),
      m_nTemplateId(templateId) {
    if (customColors) {
        m_cc.lpCustColors = customColors;
    } else {
        std::fill(std::begin(m_scratch), std::end(m_scratch), RGB(255, 255, 255));
        m_cc.lpCustColors = m_scratch;
        m_cc.Flags |= CC_PREVENTFULLOPEN;
    }
}

INT_PTR CColorDialogEx::DoModal() {
    HINSTANCE module = AfxGetResourceHandle();
    // The template is used only if the module has it; the common dialog would fail to open with
    // one it cannot find.
    if (m_nTemplateId && ::FindResource(module, MAKEINTRESOURCE(m_nTemplateId), RT_DIALOG)) {
        m_cc.Flags |= CC_ENABLETEMPLATE;
        // The structure declares this field as a window handle, though with a template flag it
        // carries the module.
        m_cc.hInstance = reinterpret_cast<HWND>(module);
        m_cc.lpTemplateName = MAKEINTRESOURCE(m_nTemplateId);
    }
    return CColorDialog::DoModal();
}

// Gives a child's place in the dialog's client coordinates, or an empty rectangle if there is no
// such child.
RECT CColorDialogEx::ChildRect(int id) const {
    RECT r{};
    if (HWND child = ::GetDlgItem(m_hWnd, id)) {
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    }
    return r;
}

// Reshapes the dialog when there are no custom colours to offer. If either end of the part to hide
// is missing, the dialog is left as it stands.
BOOL CColorDialogEx::OnInitDialog() {
    const BOOL result = CColorDialog::OnInitDialog();
    HWND first = ::GetDlgItem(m_hWnd, COLOR_CUSTOM_LABEL);
    HWND last = ::GetDlgItem(m_hWnd, COLOR_MIX);
    if (m_bCustomColors || !first || !last) return result;
    // The custom part, in tab order from its label through the button that opens the
    // mixing part, goes; OK and Cancel and the dialog's bottom move up by its height.
    const RECT label = ChildRect(COLOR_CUSTOM_LABEL);
    for (HWND w = first; w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        ::ShowWindow(w, SW_HIDE);
        if (w == last) break;
    }
    ::SetDlgItemTextA(m_hWnd, COLOR_BASIC_LABEL, "&Colors:");
    // Both places are taken before either button moves. With the label at 150 and OK at 250,
    // everything goes up by 100.
    const RECT ok = ChildRect(IDOK), cancel = ChildRect(IDCANCEL);
    const int up = ok.top - label.top;
    // Without Help, OK and Cancel stand in the middle of the three buttons' row.
    int sideways = 0;
    HWND help = ::GetDlgItem(m_hWnd, pshHelp);
    // With Cancel ending at 160 and the hidden Help at 240, both buttons go 40 to the right, half
    // the room Help leaves.
    if (help && !::IsWindowVisible(help)) sideways = (ChildRect(pshHelp).right - cancel.right) / 2;
    for (const auto& [id, r] : {std::pair{IDOK, ok}, std::pair{IDCANCEL, cancel}})
        if (HWND button = ::GetDlgItem(m_hWnd, id))
            ::SetWindowPos(button, nullptr, r.left + sideways, r.top - up, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top - up,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return result;
}

// The common dialog draws the colour boxes itself rather than leaving it to child windows, so
// hiding the controls does not keep them from showing. The cleaning up has to follow the dialog's
// own painting.
LRESULT CColorDialogEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CColorDialog::WindowProc(message, wParam, lParam);
    if (message == WM_PAINT && !m_bCustomColors && ::GetDlgItem(m_hWnd, COLOR_CUSTOM1)) {
        // Nothing of the custom boxes' area shows: it is erased again around what now
        // stands there.
        const RECT area = ChildRect(COLOR_CUSTOM1);
        CClientDC dc(this);
        // Visible children are cut out of the area first, or the fill would paint over the buttons
        // that moved up into it.
        for (HWND w = ::GetWindow(m_hWnd, GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
            if (!::IsWindowVisible(w)) continue;
            RECT r{};
            ::GetWindowRect(w, &r);
            ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
            ::ExcludeClipRect(dc.m_hDC, r.left, r.top, r.right, r.bottom);
        }
        dc.FillSolidRect(&area, ::GetSysColor(COLOR_BTNFACE));
    }
    return result;
}

CLinksTab::CLinksTab() : CNotifyingPage(kTemplate, kCaption) {}

// The new values must reach the controls before EnableControls runs, because that reads the
// controls back and would replace them with the old state. Before the window exists they wait in
// m_settings for OnInitDialog. A null printer becomes an empty name.
void CLinksTab::LoadSettings(LPCSTR printer) {
    m_printer = printer ? printer : "";
    m_settings.LoadSettings(m_printer);
    if (m_hWnd) {
        UpdateData(FALSE);
        EnableControls();
    }
}

// With a window, the controls hold the latest state and are read first. Without one, the settings
// are saved as they were loaded.
BOOL CLinksTab::SaveSettings() {
    if (m_hWnd) UpdateData(TRUE);
    return m_settings.SaveSettings(m_printer);
}

// Gives the style whether or not automatic links are on, and includes changes not yet applied.
const PdfLinkStyle* CLinksTab::GetLinkStyle() {
    if (m_hWnd) UpdateData(TRUE);
    return m_settings.GetLinkStyle();
}

// The link colour and the custom colours have no control to exchange with; ChooseLinkColor sets
// them directly.
void CLinksTab::DoDataExchange(CDataExchange* dx) {
    CNotifyingPage::DoDataExchange(dx);
    DDX_Check(dx, kAutoLinks, m_settings.AutoLinks);
    DDX_CBIndex(dx, kBorderList, m_settings.LinkBorder);
    DDX_CBIndex(dx, kStyleList, m_settings.LinkBorderStyle);
    DDX_CBIndex(dx, kSizeList, m_settings.LinkBorderSize);
    DDX_Check(dx, kSetColor, m_settings.SetLinkColor);
}

BOOL CLinksTab::OnInitDialog() {
    // The lists are filled before the base class runs, since its OnInitDialog moves the settings
    // into the controls and an index cannot be selected in an empty list.
    FillList(this, kBorderList,
             {{IDS_LINK_BORDER_NONE, "None"}, {IDS_LINK_BORDER_UNDERLINE, "Underline"}, {IDS_LINK_BORDER_BOX, "Box"}});
    FillList(this, kStyleList, {{IDS_LINK_STYLE_SOLID, "Solid"}, {IDS_LINK_STYLE_DASHED, "Dashed"}});
    FillList(this, kSizeList,
             {{IDS_LINK_WIDTH_THIN, "Thin"}, {IDS_LINK_WIDTH_MEDIUM, "Medium"}, {IDS_LINK_WIDTH_THICK, "Thick"}});
    const BOOL result = CNotifyingPage::OnInitDialog();
    if (auto* sheet = dynamic_cast<CVtsPropertySheet*>(GetSheet())) {
        m_notifier.Attach(sheet, this);
        // A printer already given to LoadSettings takes precedence over the sheet's.
        if (m_printer.IsEmpty()) m_printer = sheet->GetPrinterName();
    }
    SetDlgItemText(kBefore, LoadText(IDS_LINK_SAMPLE_BEFORE, "Addresses look like this:"));
    SetDlgItemText(kAfter, LoadText(IDS_LINK_SAMPLE_AFTER, "in the PDF."));
    // This measures the texts, so both must be in place by now.
    CentreSampleLine();
    EnableControls();
    ApplyPendingSize();
    return result;
}

BOOL CLinksTab::OnApply() {
    SaveSettings();
    return CNotifyingPage::OnApply();
}

CString CLinksTab::SampleAddress() const { return CString(Identity().urlHome); }

// Reads the controls into the settings and then shows, hides and enables by them. With automatic
// links off, the link controls vanish altogether; without a border, its size and style are greyed.
void CLinksTab::EnableControls() {
    UpdateData(TRUE);
    for (UINT id : kLinkControls)
        if (CWnd* control = GetDlgItem(id)) control->ShowWindow(m_settings.AutoLinks ? SW_SHOW : SW_HIDE);
    const BOOL border = m_settings.LinkBorder != kLinkBorderNone;
    for (UINT id : {kSizeLabel, kSizeList, kStyleLabel, kStyleList})
        if (CWnd* control = GetDlgItem(id)) control->EnableWindow(border);
    if (CWnd* button = GetDlgItem(kColorButton)) button->EnableWindow(m_settings.SetLinkColor);
    // The sample is drawn from the settings, so it must be painted again after any change.
    if (CWnd* sample = GetDlgItem(kSample)) sample->Invalidate();
}

// Lays out the three parts of the sample line side by side, with a blank's width between them, and
// centres the whole. If a part is missing, nothing moves.
void CLinksTab::CentreSampleLine() {
    CWnd* parts[] = {GetDlgItem(kBefore), GetDlgItem(kSample), GetDlgItem(kAfter)};
    for (CWnd* part : parts)
        if (!part) return;
    CClientDC dc(this);
    CFont* old = dc.SelectObject(parts[1]->GetFont());
    CString texts[3];
    parts[0]->GetWindowText(texts[0]);
    texts[1] = SampleAddress();
    parts[2]->GetWindowText(texts[2]);
    int widths[3];
    for (int i = 0; i < 3; ++i) widths[i] = dc.GetTextExtent(texts[i]).cx;
    // The address with 4 pixels of the frame on either side, then its full stop.
    widths[1] += 8 + dc.GetTextExtent(CString(kFullStop)).cx;
    const int blank = dc.GetTextExtent(CString(" ")).cx;
    dc.SelectObject(old);
    RECT client{};
    GetClientRect(&client);
    RECT sample{};
    parts[1]->GetWindowRect(&sample);
    ScreenToClient(&sample);
    const int height = sample.bottom - sample.top;
    const int total = widths[0] + widths[1] + widths[2] + 2 * blank;
    // A line of 200 in a client width of 300 starts at 50. One wider than the page starts at 0, so
    // that its beginning stays visible.
    int x = std::max(0, (client.right - total) / 2);
    for (int i = 0; i < 3; ++i) {
        RECT r{};
        parts[i]->GetWindowRect(&r);
        ScreenToClient(&r);
        // The sample keeps its height, and the lower texts beside it are centred on it.
        const int top = i == 1 ? sample.top : sample.top + (height - (r.bottom - r.top)) / 2;
        parts[i]->MoveWindow(x, top, widths[i], i == 1 ? height : r.bottom - r.top);
        x += widths[i] + blank;
    }
}

// Paints the owner-drawn sample from the current settings: background, address, border, then the
// full stop in the normal text colour.
void CLinksTab::DrawSample(const DRAWITEMSTRUCT* item) {
    CDC dc;
    // The device context is lent by the message. It is detached at the end, or the CDC's
    // destructor would delete it.
    dc.Attach(item->hDC);
    const RECT& r = item->rcItem;
    dc.FillSolidRect(&r, ::GetSysColor(COLOR_BTNFACE));
    const COLORREF colour = m_settings.SetLinkColor ? m_settings.LinkColor : RGB(0, 0, 0);
    dc.SetTextColor(colour);
    dc.SetBkMode(TRANSPARENT);
    // In the font the line was measured with.
    CFont* oldFont = nullptr;
    if (CWnd* sample = GetDlgItem(kSample)) oldFont = dc.SelectObject(sample->GetFont());
    // The link is the address alone: the full stop after it is the sentence's, as the
    // converter leaves it out of the link it finds.
    const CString address = SampleAddress();
    const CSize size = dc.GetTextExtent(address);
    const int y = r.top + (r.bottom - r.top - size.cy) / 2;
    dc.TextOut(r.left + 4, y, address);
    const int end = r.left + 4 + size.cx;  // where the address ends
    // The size setting counts from 0, so Thin gives one line and Thick three. They are drawn as
    // separate lines one pixel wide, because a wider cosmetic pen would not show the dotted style.
    const int lines = m_settings.LinkBorderSize + 1;
    CPen pen(m_settings.LinkBorderStyle ? PS_DOT : PS_SOLID, 1, colour);
    CPen* oldPen = dc.SelectObject(&pen);
    int stop = end;
    if (m_settings.LinkBorder == kLinkBorderUnderline) {
        for (int i = 0; i < lines; ++i) {
            // The lines run downwards from the third row above the bottom, so even three of them
            // stay inside the rectangle.
            dc.MoveTo(r.left + 4, r.bottom - 3 + i);
            dc.LineTo(end, r.bottom - 3 + i);
        }
    } else if (m_settings.LinkBorder == kLinkBorderBox) {
        const int right = end + 4;
        for (int i = 0; i < lines; ++i) {
            // Each further frame lies one pixel inside the last. The extra 1 on the right and
            // bottom is there because those edges lie just outside the rectangle.
            dc.MoveTo(r.left + i, r.top + i);
            dc.LineTo(right - 1 - i, r.top + i);
            dc.LineTo(right - 1 - i, r.bottom - 1 - i);
            dc.LineTo(r.left + i, r.bottom - 1 - i);
            dc.LineTo(r.left + i, r.top + i);
        }
        // The full stop moves behind the frame, so that it is not drawn across its right side.
        stop = right;
    }
    // The old pen goes back before the new one is destroyed, as GDI does not delete a pen that is
    // still selected.
    dc.SelectObject(oldPen);
    dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
    dc.TextOut(stop, y, CString(kFullStop));
    if (oldFont) dc.SelectObject(oldFont);
    dc.Detach();
}

// The settings are brought up to date first, so that whoever reacts to the notice finds the new
// values.
void CLinksTab::Changed() {
    EnableControls();
    m_notifier.Changed(0);
}

// The controls are read first, so choices made since the last exchange are kept. Returns FALSE on
// Cancel with the link colour unchanged, and the caller then reports no change.
BOOL CLinksTab::ChooseLinkColor() {
    UpdateData(TRUE);
    CColorDialogEx dialog(m_settings.LinkColor, m_settings.CustomColors, this, kColorTemplate);
    if (dialog.DoModal() != IDOK) return FALSE;
    m_settings.LinkColor = dialog.GetColor() & 0x00FFFFFF;
    return TRUE;
}

// Each control reacts to its own notification code alone, since others, such as a list dropping
// down, change no setting. All commands still go on to the base class afterwards.
BOOL CLinksTab::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    switch (id) {
        case kAutoLinks:
        case kSetColor:
            if (code == BN_CLICKED) Changed();
            break;
        case kBorderList:
        case kSizeList:
        case kStyleList:
            if (code == CBN_SELCHANGE) Changed();
            break;
        case kColorButton:
            if (code == BN_CLICKED && ChooseLinkColor()) Changed();
            break;
        case kSample:
            // A click on the sample opens the address it shows.
            if (code == STN_CLICKED)
                ::ShellExecuteA(m_hWnd, "open", Identity().urlHome, nullptr, nullptr, SW_SHOWNORMAL);
            break;
        default:
            break;
    }
    return CNotifyingPage::OnCommand(wParam, lParam);
}

// Draws the sample and gives it the hand cursor. TRUE ends the handling there; for WM_SETCURSOR,
// passing it on would let the default put the arrow back.
LRESULT CLinksTab::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DRAWITEM:
            if (wParam == kSample) {
                DrawSample(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return TRUE;
            }
            break;
        case WM_SETCURSOR:
            if (reinterpret_cast<HWND>(wParam) == ::GetDlgItem(m_hWnd, kSample)) {
                ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        default:
            break;
    }
    return CNotifyingPage::WindowProc(message, wParam, lParam);
}
