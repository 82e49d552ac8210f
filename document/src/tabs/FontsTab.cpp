/*
 * Lets the user sort font faces into an embedded and a not embedded list and saves the result for
 * the printer. FillLists gathers the faces, from the installed fonts or from the document's jobs,
 * and has the settings split them between the two list boxes. From then on the boxes themselves
 * hold the state: SaveEmbedList reads the faces back from them. Changes to the embedding cancel
 * the sheet's conversion first and start it again once the new lists are saved. A refill asked for
 * while another page is active waits for OnSetActive.
 */
#include "FontsTab.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <tuple>

#include <ListBoxItems.h>
#include <PdfConverter.h>
#include <PreviewPageDisplay.h>
#include <SpoolFileArray.h>

namespace {

// Orders by face name without regard to case, then by height, weight and the style flags in turn.
// Bold and regular cuts of a face therefore stand side by side.
bool FontLess(const LOGFONTA& a, const LOGFONTA& b) {
    const int face = strcasecmp(a.lfFaceName, b.lfFaceName);
    if (face != 0) return face < 0;
    return std::tie(a.lfHeight, a.lfWeight, a.lfItalic, a.lfUnderline, a.lfStrikeOut) <
           std::tie(b.lfHeight, b.lfWeight, b.lfItalic, b.lfUnderline, b.lfStrikeOut);
}

}  // namespace

// Reads a list box's texts in their order there. Without a window, or with a count of zero or an
// error, the result is empty.
std::vector<std::string> CFontsTab::ListFaces(UINT id) const {
    std::vector<std::string> faces;
    if (!HasWindow()) return faces;
    const auto n = static_cast<int>(SendDlgItemMessage(id, LB_GETCOUNT));
    for (int i = 0; i < n; ++i) {
        const auto length = static_cast<int>(SendDlgItemMessage(id, LB_GETTEXTLEN, static_cast<WPARAM>(i)));
        // LB_ERR is negative; such an entry is left out.
        if (length < 0) continue;
        // The length leaves out the terminator that LB_GETTEXT writes, hence one byte more. It may
        // also exceed the real text, so the string is then cut at its first NUL.
        std::string face(static_cast<size_t>(length) + 1, '\0');
        SendDlgItemMessage(id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(face.data()));
        face.resize(strnlen(face.c_str(), face.size()));
        faces.push_back(face);
    }
    return faces;
}

// The boxes are the source, so the page must have its window: without one, both lists would be
// passed as empty.
BOOL CFontsTab::SaveEmbedList() {
    return m_values.SaveEmbedList(GetPrinterName(), ListFaces(kEmbedded), ListFaces(kNotEmbedded), m_installed);
}

// Asks EnumFonts twice, first for the number of fonts and then for the fonts. Fonts that differ in
// size or style alone are not merged here, so a face can come up more than once.
std::vector<std::string> CFontsTab::DocumentFaces() const {
    std::vector<std::string> faces;
    if (!m_links.jobs) return faces;
    unsigned count = 0;
    if (!m_links.jobs->EnumFonts(FALSE, nullptr, &count) || count == 0) return faces;
    std::vector<LOGFONTA> fonts(count);
    if (!m_links.jobs->EnumFonts(FALSE, fonts.data(), &count)) return faces;
    // The second call may report another count. The smaller one holds, so no entry beyond the
    // buffer is taken.
    fonts.resize(std::min<size_t>(count, fonts.size()));
    for (LOGFONTA& f : fonts) CPdfConverter::NormaliseLogFont(&f);
    std::sort(fonts.begin(), fonts.end(), FontLess);
    std::map<std::string, std::string> pairs;
    m_links.jobs->GetEmbFaceNames(pairs);
    for (const LOGFONTA& f : fonts) {
        // A name that fills the whole field may have no terminator, so the length is bounded by
        // LF_FACESIZE.
        std::string face(f.lfFaceName, strnlen(f.lfFaceName, LF_FACESIZE));
        const auto pair = pairs.find(face);
        // Where the jobs give another name for a face, the list shows that one.
        faces.push_back(pair != pairs.end() ? pair->second : face);
    }
    return faces;
}

// Rebuilds both lists. Without force, a page that is not the active one just notes that it is out
// of date, which saves gathering fonts nobody sees.
void CFontsTab::FillLists(BOOL force) {
    if (!HasWindow()) return;
    if (!force && SheetHasWindow() && GetSheet()->GetActivePage() != this) {
        m_bRefreshPending = TRUE;
        return;
    }
    m_bRefreshPending = FALSE;
    HCURSOR previous = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    // With no sheet window or on a settings-only sheet there is no document to take fonts from, so
    // the installed ones are shown whatever the user chose.
    const BOOL installedFaces = !SheetHasWindow() || IsSettingsOnlySheet() || m_values.ShowAllFonts;
    std::vector<std::string> faces;
    if (installedFaces) {
        for (int i = 0, n = m_installed.Fill(); i < n; ++i) faces.emplace_back(m_installed.GetAt(i));
    } else {
        faces = DocumentFaces();
    }
    // What the embedded box holds now goes into SplitFaces and comes back changed. It must be read
    // before the boxes are emptied below.
    std::vector<std::string> embedded = ListFaces(kEmbedded), notEmbedded;
    m_values.SplitFaces(GetPrinterName(), faces, !installedFaces, m_installed, &embedded, &notEmbedded);
    for (auto [id, items] : {std::pair<UINT, const std::vector<std::string>*>{kNotEmbedded, &notEmbedded},
                             std::pair<UINT, const std::vector<std::string>*>{kEmbedded, &embedded}}) {
        CWnd* list = GetDlgItem(id);
        if (!list) continue;
        list->SendMessage(WM_SETREDRAW, FALSE);
        list->SendMessage(LB_RESETCONTENT);
        for (const std::string& face : *items) list->SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face.c_str()));
        // Turning redraw back on does not paint what changed meanwhile; Invalidate does.
        list->SendMessage(WM_SETREDRAW, TRUE);
        list->Invalidate();
    }
    EnableButtons();
    ::SetCursor(previous);
}

// Sets the controls from the settings and the boxes' contents. When all fonts are to be embedded,
// the whole range is disabled and nothing more is looked at.
void CFontsTab::EnableButtons() {
    if (!HasWindow()) return;
    const BOOL always = m_values.AlwaysEmbed;
    // Every control from the label above the lists through the last radio button.
    for (CWnd* c = GetDlgItem(kNotEmbeddedLabel); c; c = c->GetWindow(GW_HWNDNEXT)) {
        c->EnableWindow(!always);
        if (c->GetDlgCtrlID() == static_cast<int>(kAllFonts)) break;
    }
    if (always) return;
    // The walk has just enabled these again, so they are disabled once more where there is no
    // document to choose.
    if (IsSettingsOnlySheet() || !SheetHasWindow())
        for (UINT id : {kShowGroup, kDocumentFonts, kAllFonts}) GetDlgItem(id)->EnableWindow(FALSE);
    auto count = [&](UINT id) { return static_cast<int>(SendDlgItemMessage(id, LB_GETCOUNT)); };
    // A list box without multiple selection answers LB_ERR, which counts here as nothing selected.
    auto selected = [&](UINT id) { return static_cast<int>(SendDlgItemMessage(id, LB_GETSELCOUNT)) > 0; };
    GetDlgItem(kAdd)->EnableWindow(selected(kNotEmbedded));
    GetDlgItem(kRemove)->EnableWindow(selected(kEmbedded));
    GetDlgItem(kAddAll)->EnableWindow(count(kNotEmbedded) > 0);
    GetDlgItem(kRemoveAll)->EnableWindow(count(kEmbedded) > 0);
}

// SendMessage returns after the sheet has handled the message, so a cancelled conversion has been
// dealt with before the caller goes on.
void CFontsTab::SendToSheet(UINT message) {
    if (SheetHasWindow()) GetSheet()->SendMessage(message, 0, 0);
}

// The order matters: cancel, move, save, restart. A conversion started before the save could still
// work with the old lists.
void CFontsTab::Move(UINT from, UINT to, BOOL all) {
    SendToSheet(Vo2Duv_WM_CANCELCONVERSION);
    MoveListBoxItems(from == kNotEmbedded ? &m_notEmbedded : &m_embedded, to == kNotEmbedded ? &m_notEmbedded : &m_embedded,
                     all);
    SaveEmbedList();
    EnableButtons();
    m_notifier.EnableApply();
    SendToSheet(Vo2Duv_WM_STARTCONVERSION);
}

BOOL CFontsTab::OnInitDialog() {
    BOOL result = CDocTab::OnInitDialog();
    m_notEmbedded.SubclassDlgItem(kNotEmbedded, this);
    m_embedded.SubclassDlgItem(kEmbedded, this);
    if (!SheetHasWindow() || IsSettingsOnlySheet()) {
        CheckRadioButton(kDocumentFonts, kAllFonts, kAllFonts);
        for (UINT id : {kShowGroup, kDocumentFonts, kAllFonts}) GetDlgItem(id)->EnableWindow(FALSE);
    } else {
        CheckRadioButton(kDocumentFonts, kAllFonts, m_values.ShowAllFonts ? kAllFonts : kDocumentFonts);
    }
    CheckDlgButton(kAlwaysEmbed, m_values.AlwaysEmbed ? BST_CHECKED : BST_UNCHECKED);
    ApplyPendingSize();
    // Forced, because the sheet may not report this page as active yet and the lists would be left
    // empty.
    FillLists(TRUE);
    EnableButtons();
    if (CWnd* list = GetDlgItem(kNotEmbedded)) list->SetFocus();
    return result;
}

BOOL CFontsTab::OnSetActive() {
    if (m_bRefreshPending) FillLists(TRUE);
    return CDocTab::OnSetActive();
}

SIZE CFontsTab::AddSizeDelta(int dx, int dy) {
    SIZE move = CDocTab::AddSizeDelta(dx, dy);
    if (!HasWindow() || move.cy == 0) return move;
    // The lists take the new height in whole items; what lies below them moves down.
    const int itemHeight = std::max(1, static_cast<int>(SendDlgItemMessage(kNotEmbedded, LB_GETITEMHEIGHT)));
    for (UINT id : {kNotEmbedded, kEmbedded}) {
        CWnd* list = GetDlgItem(id);
        const RECT r = ControlRect(id);
        RECT client{};
        ::GetClientRect(list->m_hWnd, &client);
        const int border = (r.bottom - r.top) - (client.bottom - client.top);
        // With items of 16 pixels, a client height of 100 and 20 more to give, 120 / 16 * 16 makes
        // 112. A list never gets smaller than one item.
        const int inner = std::max(itemHeight, (client.bottom - client.top + move.cy) / itemHeight * itemHeight);
        list->SetWindowPos(nullptr, 0, 0, r.right - r.left, inner + border, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (UINT id : {kAddAll, kRemoveAll, kShowGroup, kDocumentFonts, kAllFonts, kAlwaysEmbed}) {
        CWnd* c = GetDlgItem(id);
        const RECT r = ControlRect(id);
        c->SetWindowPos(nullptr, r.left, r.top + move.cy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return move;
}

BOOL CFontsTab::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (code == LBN_SELCHANGE && (id == kNotEmbedded || id == kEmbedded)) {
        EnableButtons();
        return TRUE;
    }
    if (code == LBN_DBLCLK && (id == kNotEmbedded || id == kEmbedded)) {
        // A double click moves the selection to the other list, and the focus stays on the list it
        // came from.
        Move(id, id == kNotEmbedded ? kEmbedded : kNotEmbedded, FALSE);
        GetDlgItem(id)->SetFocus();
        return TRUE;
    }
    if (code != BN_CLICKED) return CDocTab::OnCommand(wParam, lParam);
    switch (id) {
        case kAdd:
            Move(kNotEmbedded, kEmbedded, FALSE);
            GetDlgItem(kNotEmbedded)->SetFocus();
            return TRUE;
        case kAddAll:
            Move(kNotEmbedded, kEmbedded, TRUE);
            return TRUE;
        case kRemove:
            Move(kEmbedded, kNotEmbedded, FALSE);
            GetDlgItem(kEmbedded)->SetFocus();
            return TRUE;
        case kRemoveAll:
            Move(kEmbedded, kNotEmbedded, TRUE);
            return TRUE;
        case kAlwaysEmbed:
            m_values.AlwaysEmbed = IsDlgButtonChecked(kAlwaysEmbed) == BST_CHECKED;
            // Checking the box embeds all that is listed. Unchecking empties both lists first,
            // because FillLists would otherwise hand the present embedded faces on to SplitFaces.
            if (m_values.AlwaysEmbed) {
                Move(kNotEmbedded, kEmbedded, TRUE);
            } else {
                SendToSheet(Vo2Duv_WM_CANCELCONVERSION);
                SendDlgItemMessage(kNotEmbedded, LB_RESETCONTENT);
                SendDlgItemMessage(kEmbedded, LB_RESETCONTENT);
                FillLists(FALSE);
                SaveEmbedList();
                SendToSheet(Vo2Duv_WM_STARTCONVERSION);
            }
            EnableButtons();
            return TRUE;
        case kDocumentFonts:
        case kAllFonts:
            // This changes what is listed and not what is embedded, so the conversion goes on
            // undisturbed.
            m_values.ShowAllFonts = id == kAllFonts;
            m_values.SaveShowFonts(GetPrinterName());
            FillLists(TRUE);
            return TRUE;
        default:
            return CDocTab::OnCommand(wParam, lParam);
    }
}
