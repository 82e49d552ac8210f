/*
 * Moves document properties and opening-view options between the controls of a property page and
 * the m_values record. TakeControls copies the window into the record and UpdateControls copies
 * the record back, while EnableControls decides from the record what is enabled or visible. Saving
 * and the getters call TakeControls first if the page has a window, so they work on what is on
 * screen, and otherwise on the values already held. User edits reach OnCommand, which signals
 * m_notifier and refreshes the record only where dependent controls must change.
 */
#include "DocInfoTab.h"

#include <afxcmn.h>
#include <win/chartext.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include <ErrorReport.h>

#include "ResourceText.h"
#include "SettingsTab.h"
#include "SpoolFileArray.h"
#include "StringIds.h"

namespace {

constexpr UINT kLayoutStrings = IDS_LAYOUT_FIRST, kPanelStrings = IDS_PANEL_FIRST, kZoomStrings = IDS_ZOOM_FIRST,
               kCaptionStrings = IDS_CAPTION_FIRST;
constexpr UINT kCustomZoomString = IDS_CUSTOM;

void AddItem(CWnd* page, UINT id, LPCSTR text) {
    page->SendDlgItemMessage(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Entry i takes the string with id firstString + i, so the string ids must be consecutive and in
// the order of the stored indexes. Clearing the list also drops its selection, which the caller
// has to set again.
void Fill(CWnd* page, UINT id, UINT firstString, int count) {
    page->SendDlgItemMessage(id, CB_RESETCONTENT);
    for (int i = 0; i < count; ++i) AddItem(page, id, LoadText(firstString + static_cast<UINT>(i)));
}

}  // namespace

BOOL CDocInfoTab::SaveSettings(BOOL force) {
    // Without force, nothing is written while the sheet has a window and its mode is zero, yet the
    // result is still TRUE. OnApply passes TRUE to get past this.
    if (!force && SheetHasWindow() && !IsSettingsOnlySheet()) return TRUE;
    if (HasWindow()) TakeControls();
    return m_values.Save(GetPrinterName());
}

int CDocInfoTab::GetInitialPage() {
    if (HasWindow()) TakeControls();
    return m_values.GetInitialPage();
}

void CDocInfoTab::GetZoom(int* type, int* value) {
    if (HasWindow()) TakeControls();
    m_values.GetZoom(type, value);
}

void CDocInfoTab::GatherSettings(PdfDocSettings* settings) {
    if (HasWindow()) TakeControls();
    m_values.Gather(settings);
}

void CDocInfoTab::UpdateControls() {
    if (!HasWindow()) return;
    const CDocInfoValues& v = m_values;
    // Setting an edit's text sends EN_CHANGE back into OnCommand. That branch must not call
    // TakeControls, or controls not yet updated here would overwrite m_values halfway through.
    SetDlgItemText(kTitle, v.Title);
    SetDlgItemText(kSubject, v.Subject);
    SetDlgItemText(kAuthor, v.Author);
    SetDlgItemText(kKeywords, v.Keywords);
    const struct {
        UINT id;
        BOOL value;
    } boxes[] = {{kCenterWindow, v.CenterWindow}, {kFullScreen, v.FullScreen},   {kHideMenuBar, v.HideMenuBar},
                 {kHideToolbar, v.HideToolbar},   {kHideWindowUI, v.HideWindowUI}, {kResizeWindow, v.ResizeWindow},
                 {kContinuous, v.Continuous},     {kOddLeft, v.OddLeft},           {kFitContent, v.FitContent}};
    for (const auto& b : boxes) CheckDlgButton(b.id, b.value ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(kInitialPage, v.InitialPage);
    SetDlgItemText(kCustomZoom, v.CustomZoom);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so a caller that changes the layout or zoom must run
    // EnableControls itself.
    SendDlgItemMessage(kShowPanel, CB_SETCURSEL, static_cast<WPARAM>(v.ShowPanel));
    SendDlgItemMessage(kCaptionList, CB_SETCURSEL, static_cast<WPARAM>(v.Caption));
    SendDlgItemMessage(kZoom, CB_SETCURSEL, static_cast<WPARAM>(v.ZoomIndex));
    SendDlgItemMessage(kPageLayout, CB_SETCURSEL, static_cast<WPARAM>(v.PageLayout));
}

namespace {

// A field's text whole, as typed.
std::u16string TypedFieldText(HWND page, UINT id) {
    HWND field = ::GetDlgItem(page, static_cast<int>(id));
    if (!field) return {};
    const int length = ::GetWindowTextLengthW(field);
    // One extra unit leaves room for the terminator GetWindowTextW writes; the resize then cuts
    // the text to the count really copied. An empty field or a failed call gives an empty string.
    std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
    text.resize(static_cast<size_t>(std::max(0, ::GetWindowTextW(field, text.data(), length + 1))));
    return text;
}

}  // namespace

void CDocInfoTab::TakeControls() {
    if (!HasWindow()) return;
    CDocInfoValues& v = m_values;
    GetDlgItemText(kTitle, v.Title);
    GetDlgItemText(kSubject, v.Subject);
    GetDlgItemText(kAuthor, v.Author);
    GetDlgItemText(kKeywords, v.Keywords);
    // The texts read above are in the ANSI code page, where characters it lacks are lost. These
    // UTF-16 copies of the same four fields keep them.
    for (auto [id, typed] : {std::pair{kTitle, &v.TypedTitle}, std::pair{kSubject, &v.TypedSubject},
                             std::pair{kAuthor, &v.TypedAuthor}, std::pair{kKeywords, &v.TypedKeywords}})
        *typed = TypedFieldText(m_hWnd, id);
    auto checked = [&](UINT id) { return IsDlgButtonChecked(id) == BST_CHECKED ? TRUE : FALSE; };
    v.CenterWindow = checked(kCenterWindow);
    v.FullScreen = checked(kFullScreen);
    v.HideMenuBar = checked(kHideMenuBar);
    v.HideToolbar = checked(kHideToolbar);
    v.HideWindowUI = checked(kHideWindowUI);
    v.ResizeWindow = checked(kResizeWindow);
    v.Continuous = checked(kContinuous);
    v.OddLeft = checked(kOddLeft);
    v.FitContent = checked(kFitContent);
    GetDlgItemText(kInitialPage, v.InitialPage);
    GetDlgItemText(kCustomZoom, v.CustomZoom);
    // CB_GETCURSEL returns -1 when nothing is selected; the fallback keeps a negative index out of
    // m_values.
    auto selection = [&](UINT id, int fallback) {
        const auto index = static_cast<int>(SendDlgItemMessage(id, CB_GETCURSEL));
        return index >= 0 ? index : fallback;
    };
    v.ShowPanel = selection(kShowPanel, 0);
    v.Caption = selection(kCaptionList, 0);
    v.ZoomIndex = selection(kZoom, 0);
    v.PageLayout = selection(kPageLayout, 0);
}

// Asks one question for each field holding characters outside the code page. The first answer
// other than Yes puts the focus in that field and returns FALSE, leaving later fields unchecked.
// Without a window there is nothing to ask, so the result is TRUE.
BOOL CDocInfoTab::ConfirmTextKept() {
    if (!HasWindow()) return TRUE;
    for (UINT id : {kTitle, kSubject, kAuthor, kKeywords}) {
        HWND field = ::GetDlgItem(m_hWnd, static_cast<int>(id));
        if (!field) continue;
        const std::u16string missing = orv::CharactersOutside(TypedFieldText(m_hWnd, id));
        if (missing.empty()) continue;
        // The field is named by its label, as the user sees it; the characters by their code
        // points, since the message itself is text of the same code page.
        char label[64] = {};
        ::GetWindowTextA(::GetWindow(field, GW_HWNDPREV), label, sizeof label);
        // The label is the window just before the field in z-order, so each label must directly
        // precede its edit in the dialog. Dropping the mnemonic mark and colon turns "&Title:"
        // into "Title".
        std::string name;
        for (const char* p = label; *p; ++p)
            if (*p != '&' && *p != ':') name += *p;
        std::string codes;
        for (size_t i = 0; i < missing.size(); ++i) {
            // A surrogate pair is joined into one code point, and ++i steps over its second half.
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, shown as U+1F600.
            char32_t c = missing[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < missing.size())
                c = 0x10000 + ((c - 0xD800) << 10) + (missing[++i] - 0xDC00);
            char code[16];
            std::snprintf(code, sizeof code, "%sU+%04X", codes.empty() ? "" : " ", static_cast<unsigned>(c));
            codes += code;
        }
        const std::string page = std::to_string(GetACP());
        if (QuestionBoxId(IDS_DOC_TEXT_OUTSIDE_CODE_PAGE, name.c_str(), page.c_str(), codes.c_str()) != IDYES) {
            ::SetFocus(field);
            return FALSE;
        }
    }
    return TRUE;
}

void CDocInfoTab::EnableControls() {
    if (!HasWindow()) return;
    // Works from m_values, not from the controls, so the record must be current before the call.
    // Layout 0 disables both boxes, 1 enables only kContinuous, and 2 enables both.
    const int layout = m_values.PageLayout;
    GetDlgItem(kContinuous)->EnableWindow(layout != 0);
    GetDlgItem(kOddLeft)->EnableWindow(layout == 2);
    const int zoom = m_values.ZoomIndex;
    GetDlgItem(kFitContent)->ShowWindow(zoom >= 1 && zoom <= 3 ? SW_SHOW : SW_HIDE);
    const int custom = zoom == CDocInfoValues::kCustomZoomEntry ? SW_SHOW : SW_HIDE;
    // The custom-zoom group: every control from its label through its unit.
    for (CWnd* c = GetDlgItem(kCustomZoomLabel); c; c = c->GetWindow(GW_HWNDNEXT)) {
        c->ShowWindow(custom);
        // Tested after ShowWindow so that the unit is switched too. The walk follows z-order, so
        // the group must stay contiguous with the unit last; a control placed in between would be
        // shown and hidden with it.
        if (c->GetDlgCtrlID() == static_cast<int>(kCustomZoomUnit)) break;
    }
}

void CDocInfoTab::FillPanelList() {
    // Layers (the fourth panel) need PDF 1.5: a level set below it offers three panels.
    const WORD level = m_links.settings ? m_links.settings->GetPdfLevel() : 0;
    // Level 0, also used when no settings page is linked, counts as no limit. So 0x0104 gives
    // three entries, while 0 and 0x0105 give four.
    const int count = level != 0 && level <= 0x0104 ? 3 : 4;
    Fill(this, kShowPanel, kPanelStrings, count);
    // With three entries, a stored index of 3 has no row to select and becomes 0. The record
    // itself changes, so raising the level later doesn't bring the old choice back.
    if (m_values.ShowPanel >= count) m_values.ShowPanel = 0;
    SendDlgItemMessage(kShowPanel, CB_SETCURSEL, static_cast<WPARAM>(m_values.ShowPanel));
}

// The lists must be filled before UpdateControls, because a selection needs its entry to exist.
// m_bInitialising is cleared only after the controls are set, so their notifications don't count
// as user changes.
BOOL CDocInfoTab::OnInitDialog() {
    BOOL result = CDocTab::OnInitDialog();
    Fill(this, kPageLayout, kLayoutStrings, 3);
    FillPanelList();
    Fill(this, kZoom, kZoomStrings, 4);
    // The percentages follow the four named entries and the custom entry comes last. This order
    // has to agree with kFirstPercentEntry and kCustomZoomEntry, which are compared with the list
    // index.
    for (int percent : CDocInfoValues::kZoomPercentages) {
        CString text;
        text.Format("%d%%", percent);
        AddItem(this, kZoom, text);
    }
    AddItem(this, kZoom, LoadText(kCustomZoomString));
    Fill(this, kCaptionList, kCaptionStrings, 2);
    SendDlgItemMessage(kCustomZoomSpin, UDM_SETRANGE32, 1, CDocInfoValues::kMaxZoomPercent);
    SendDlgItemMessage(kInitialPageSpin, UDM_SETRANGE32, 1, 32767);
    UpdateControls();
    EnableControls();
    m_bInitialising = FALSE;
    ApplyPendingSize();
    return result;
}

BOOL CDocInfoTab::OnSetActive() {
    // Must come before FillPanelList, which empties the list and reselects from m_values;
    // otherwise a panel chosen since the last read would be lost.
    TakeControls();
    FillPanelList();
    int pages = 0;
    if (m_links.jobs && SheetHasWindow() && !IsSettingsOnlySheet()) pages = m_links.jobs->GetTotalPages(FALSE);
    // The upper limit follows the job's page count when one is available; a count of 0 keeps the
    // wide range.
    SendDlgItemMessage(kInitialPageSpin, UDM_SETRANGE32, 1, pages > 0 ? pages : 32767);
    return CDocTab::OnSetActive();
}

BOOL CDocInfoTab::OnKillActive() {
    TakeControls();
    return CDocTab::OnKillActive();
}

BOOL CDocInfoTab::OnApply() {
    SaveSettings(TRUE);
    return CDocTab::OnApply();
}

void CDocInfoTab::OnZoomChanged() {
    // Read before TakeControls replaces ZoomIndex with the new choice.
    const int before = m_values.ZoomIndex;
    TakeControls();
    EnableControls();
    if (m_values.ZoomIndex == CDocInfoValues::kCustomZoomEntry && m_values.CustomZoom.IsEmpty()) {
        const bool percentBefore =
            before >= CDocInfoValues::kFirstPercentEntry && before < CDocInfoValues::kCustomZoomEntry;
        // An empty custom zoom starts from the percentage selected before: index
        // kFirstPercentEntry + 2 yields kZoomPercentages[2]. Coming from a named entry it starts
        // at 100. A value already typed is left alone.
        const int percent = percentBefore ? CDocInfoValues::kZoomPercentages[before - CDocInfoValues::kFirstPercentEntry] : 100;
        m_values.CustomZoom.Format("%d", percent);
        SetDlgItemText(kCustomZoom, m_values.CustomZoom);
        if (CWnd* edit = GetDlgItem(kCustomZoom)) edit->SetFocus();
    }
    m_notifier.Changed(kChangeDelay);
}

BOOL CDocInfoTab::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (m_bInitialising) return CDocTab::OnCommand(wParam, lParam);
    if (id == kZoom && code == CBN_SELCHANGE) {
        OnZoomChanged();
        return TRUE;
    }
    if (id == kDefaults && code == BN_CLICKED) {
        // UpdateControls below rewrites every field, so edits not yet in m_values have to be
        // collected first or they would be replaced by older values.
        TakeControls();
        m_values.ResetViewer();
        UpdateControls();
        EnableControls();
        m_notifier.Changed(kChangeDelay);
        return TRUE;
    }
    if (id == kPageLayout && code == CBN_SELCHANGE) {
        TakeControls();
        EnableControls();
        m_notifier.Changed(kChangeDelay);
        return TRUE;
    }
    const bool edit = code == EN_CHANGE && (id == kTitle || id == kSubject || id == kAuthor || id == kKeywords ||
                                            id == kInitialPage || id == kCustomZoom);
    // The range test relies on the ids from kResizeWindow through kHideWindowUI being consecutive;
    // a button given an id between them is treated as one of these boxes.
    const bool box = code == BN_CLICKED && ((id >= kResizeWindow && id <= kHideWindowUI) || id == kContinuous ||
                                            id == kOddLeft || id == kFitContent);
    const bool list = code == CBN_SELCHANGE && (id == kShowPanel || id == kCaptionList);
    if (edit || box || list) {
        m_notifier.Changed(kChangeDelay);
        return TRUE;
    }
    return CDocTab::OnCommand(wParam, lParam);
}
