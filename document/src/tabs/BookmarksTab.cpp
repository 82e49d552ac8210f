// The Bookmarks tab.
#include "BookmarksTab.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <BrowseDialogs.h>
#include <CheckedFormat.h>
#include <Clipboard.h>
#include <ProductPaths.h>
#include <richedit.h>
#include <strings.h>

#include "PreviewTab.h"
#include "ResourceText.h"
#include "SpoolFileArray.h"
#include "StringIds.h"

namespace {

// The order of these ids matters: EnableControls shows and hides controls by ranges, for example
// kSize to kItalic, and the level buttons count up from kLevel1 inside the range kEachJob to
// kLoad. A new id has to fit these ranges.
enum : UINT {
    kAuto = 3300,
    kEachJob = 3301,
    kText = 3302,
    kLevelsLabel = 3303,
    kLevels = 3304,
    kLevelsSpin = 3305,
    kDocFonts = 3306,
    kLevel1 = 3311,
    kFace = 3320,
    kSize = 3321,
    kSizeSpin = 3322,
    kUnit = 3323,
    kBold = 3324,
    kItalic = 3325,
    kClipboardButton = 3326,
    kExpand = 3327,
    kSave = 3328,
    kLoad = 3329,
};

constexpr int kChangeDelay = 2000;

// Tenths of a point for a size in points, rounded to half points.
LONG TenthsOf(double points) { return static_cast<LONG>(std::floor(points * 2 + 0.5) * 5); }

}  // namespace

// Takes the character format of rich text on the clipboard as a heading format. Returns FALSE and
// leaves *format alone if there is no rich text or its format cannot be read.
BOOL GetClipboardHeadingFormat(HWND owner, HeadingFormat* format) {
    CClipboard clipboard(owner);
    if (!clipboard.IsFormatAvailable(CClipboard::RtfFormat())) return FALSE;
    CHARFORMATA character{};
    character.cbSize = sizeof character;
    if (!clipboard.GetRtfCharFormat(&character)) return FALSE;
    std::memset(format, 0, sizeof *format);
    // At most LF_FACESIZE - 1 bytes go into the cleared field, so the name stays terminated.
    std::memcpy(format->lfFaceName, character.szFaceName, strnlen(character.szFaceName, LF_FACESIZE - 1));
    // 240 twips are 12 points and become 120 tenths; 230 twips are 11.5 points and become 115.
    format->lfHeight = TenthsOf(character.yHeight * 72.0 / 1440);  // twips to points
    format->lfWeight = (character.dwEffects & CFE_BOLD) ? 700 : 400;
    format->lfItalic = (character.dwEffects & CFE_ITALIC) ? 1 : 0;
    return TRUE;
}

CBookmarksTab::CBookmarksTab() : CNotifyingPage(kTemplate, kCaption) {}

void CBookmarksTab::LoadSettings(LPCSTR printer) {
    m_printer = printer ? printer : "";
    m_settings.LoadSettings(m_printer);
    m_nLevel = 0;
    if (m_hWnd) {
        // The controls must be filled before EnableControls runs, because that begins by reading
        // them back and would otherwise put the old values into the fresh settings.
        UpdateData(FALSE);
        FillFaceList();
        ShowLevels();
        EnableControls();
    }
}

BOOL CBookmarksTab::SaveSettings() {
    if (m_hWnd) UpdateData(TRUE);
    // On a sheet without documents OnInitDialog has forced DocFonts to 0; the flag keeps that
    // forced value from replacing the stored one.
    return m_settings.SaveSettings(m_printer, m_bDocFontsApplies);
}

void CBookmarksTab::ScanFonts() {
    if (m_pJobs) {
        m_settings.ScanFonts(*m_pJobs);
    } else {
        // Without jobs there are no document fonts, and the formats are marked again to match the
        // empty list.
        m_settings.DocumentFonts.clear();
        m_settings.MarkMissingFormats();
    }
}

void CBookmarksTab::GatherSettings(PdfDocSettings* settings) {
    if (m_hWnd) UpdateData(TRUE);
    m_settings.GatherSettings(settings);
}

void CBookmarksTab::DoDataExchange(CDataExchange* dx) {
    CNotifyingPage::DoDataExchange(dx);
    DDX_Control(dx, kFace, m_face);
    DDX_Control(dx, kLevelsSpin, m_levelsSpin);
    DDX_Control(dx, kSizeSpin, m_sizeSpin);
    DDX_Check(dx, kAuto, m_settings.AutoBookmarks);
    DDX_Check(dx, kEachJob, m_settings.BookmarkEachJob);
    DDX_Check(dx, kText, m_settings.BookmarkText);
    DDX_Check(dx, kDocFonts, m_settings.DocFonts);
    DDX_Check(dx, kExpand, m_settings.ExpandBookmarks);
    DDX_Check(dx, kBold, m_nBold);
    DDX_Check(dx, kItalic, m_nItalic);
    if (dx->m_bSaveAndValidate) {
        const UINT levels = GetDlgItemInt(kLevels, nullptr, FALSE);
        // Empty or unreadable text gives 0 and therefore level 1; 50 is cut to kHeadingLevels.
        m_settings.MaxBookmarkLevel = std::clamp<int>(static_cast<int>(levels), 1, kHeadingLevels);
        CString size;
        GetDlgItemText(kSize, size);
        const double points = std::atof(size);
        // A size outside 1 to 999 is ignored and the last good one stays. This matters while the
        // user types, since an emptied field reads as 0.
        if (points >= 1 && points <= 999) m_dSize = points;
    } else {
        SetDlgItemInt(kLevels, static_cast<UINT>(m_settings.MaxBookmarkLevel), FALSE);
        SetSizeText(m_dSize);
    }
}

void CBookmarksTab::SetSizeText(double points) { SetDlgItemText(kSize, HeadingSizeText(TenthsOf(points))); }

BOOL CBookmarksTab::OnInitDialog() {
    const BOOL result = CNotifyingPage::OnInitDialog();
    auto* sheet = dynamic_cast<CVtsPropertySheet*>(GetSheet());
    if (sheet) {
        m_notifier.Attach(sheet, this);
        // A printer name already given through LoadSettings takes precedence over the sheet's.
        if (m_printer.IsEmpty()) m_printer = sheet->GetPrinterName();
    }
    if (auto* spin = LevelsSpin()) spin->SetRange32(1, kHeadingLevels);
    // The arrows run from 4 to 128 points, while DoDataExchange accepts typed sizes from 1 to 999.
    if (auto* spin = SizeSpin()) spin->SetRange32(4, 128);
    // A settings-only sheet has no document and so no document fonts.
    if (!sheet || !sheet->m_hWnd || sheet->GetMode() != 0) {
        m_settings.DocFonts = 0;
        m_bDocFontsApplies = FALSE;
        m_settings.MarkMissingFormats();
    }
    // The settings reach the controls before the steps that lay them out, and EnableControls comes
    // after them all because it reads the controls back.
    UpdateData(FALSE);
    ShowLevels();
    FillFaceList();
    ShowFormatControls();
    // The page joins the clipboard viewer chain. The window returned is the next viewer, to which
    // WindowProc must pass the chain's messages.
    m_hNextViewer = ::SetClipboardViewer(m_hWnd);
    m_bViewer = TRUE;
    EnableControls();
    // Set after the controls are filled: until then OnCommand ignores the change notifications of
    // the level and size fields, which come from the page's own writing.
    m_bInitialised = TRUE;
    ApplyPendingSize();
    return result;
}

BOOL CBookmarksTab::OnApply() {
    // In the printer's sheets the page stores nothing the user did not change on it: its
    // formats are read back normalised there, and stored unasked they would replace the
    // ones kept.
    const auto* sheet = dynamic_cast<CVtsPropertySheet*>(GetSheet());
    if (m_bChanged || !sheet || sheet->GetMode() == 0) SaveSettings();
    return CNotifyingPage::OnApply();
}

BOOL CBookmarksTab::OnKillActive() {
    UpdateData(TRUE);
    return CNotifyingPage::OnKillActive();
}

void CBookmarksTab::SelectLevel(int level) {
    // Callers count levels from 1 and m_nLevel counts from 0; a level out of range goes to the
    // nearest valid one.
    m_nLevel = std::clamp(level, 1, kHeadingLevels) - 1;
    ShowLevels();
    ShowFormatControls();
}

void CBookmarksTab::FillFaceList() {
    // The document fonts are read anew at each filling, so the list indices stored below belong to
    // the current DocumentFonts.
    ScanFonts();
    auto* list = FaceList();
    if (!list) return;
    list->ResetContent();
    if (!IsAllFonts()) {
        // The item data is the index into DocumentFonts. The "(none)" entry gets -1, which as an
        // unsigned number lies beyond any font and is read as no font.
        list->SetItemData(list->AddString(LoadText(IDS_HEADING_NONE, "(none)")), static_cast<DWORD_PTR>(-1));
        CString previous;
        for (size_t i = 0; i < m_settings.DocumentFonts.size(); ++i) {
            const CString text = DescribeHeadingFormat(m_settings.DocumentFonts[i]);
            // Fonts that read the same as their neighbour are listed once. From then on list
            // positions and font indices differ, which is why the index travels as item data and
            // SelectFace searches by text.
            if (i > 0 && text == previous) continue;
            previous = text;
            list->SetItemData(list->AddString(text), i);
        }
    } else {
        list->AddString(LoadText(IDS_ANY_FONT, "(any font)"));
        m_faces.Fill();
        for (const char* face = m_faces.First(); face; face = m_faces.Next()) list->AddString(face);
    }
    // As wide as its widest entry.
    CClientDC dc(list);
    // The text has to be measured with the list's own font; the old font goes back into the device
    // context before that is destroyed.
    CFont* old = dc.SelectObject(list->GetFont());
    int widest = 0;
    for (int i = 0; i < list->GetCount(); ++i) {
        CString text;
        list->GetLBText(i, text);
        widest = std::max(widest, static_cast<int>(dc.GetTextExtent(text).cx));
    }
    dc.SelectObject(old);
    RECT r{};
    list->GetWindowRect(&r);
    ScreenToClient(&r);
    // Room for the borders on both sides and for two scroll bar widths beside the text, and never
    // narrower than 60 pixels.
    const int width = widest + 2 * ::GetSystemMetrics(SM_CXEDGE) + 2 * ::GetSystemMetrics(SM_CXVSCROLL);
    list->MoveWindow(r.left, r.top, std::max(width, 60), r.bottom - r.top);
}

// Labels and sizes the buttons of the levels in use, hides the others and moves the format
// controls to the current level. It may lower both MaxBookmarkLevel and m_nLevel.
void CBookmarksTab::ShowLevels() {
    if (!m_hWnd) return;
    int count = m_settings.MaxBookmarkLevel;
    int shown = 0;
    for (int q = 0; q < count; ++q) {
        const HeadingFormat& format = m_settings.HeadingFormats[q];
        const bool missing = !IsAllFonts() && IsFormatMissing(format);
        // The first level without a document font is the last one shown, and the count ends there.
        // With five levels and the third missing, three buttons remain, the count becomes 3 and
        // m_nLevel is at most 2.
        if (missing) {
            count = q + 1;
            m_nLevel = std::min(m_nLevel, q);
        }
        CWnd* button = GetDlgItem(kLevel1 + static_cast<UINT>(q));
        if (!button) continue;
        // The current level's button carries just its number, as the format controls beside it
        // show the rest; the other buttons describe their format in words.
        const CString text = q == m_nLevel
                                 ? CString(FormatChecked(LoadText(IDS_HEADING_LEVEL, "Level &%d:"), 64, q + 1).c_str())
                                 : CString(FormatChecked(LoadText(IDS_HEADING_LEVEL_FORMAT, "Level &%d: %s"), 300,
                                                         q + 1, static_cast<LPCSTR>(DescribeHeadingFormat(format)))
                                               .c_str());
        button->SetWindowText(text);
        CClientDC dc(button);
        CFont* old = dc.SelectObject(button->GetFont());
        const int width = dc.GetTextExtent(text).cx + 4 * ::GetSystemMetrics(SM_CXEDGE) + 8;
        dc.SelectObject(old);
        RECT r{};
        button->GetWindowRect(&r);
        ScreenToClient(&r);
        button->MoveWindow(r.left, r.top, width, r.bottom - r.top);
        button->ShowWindow(SW_SHOW);
        shown = q + 1;
        if (missing) break;
    }
    if (count != m_settings.MaxBookmarkLevel) {
        // The setting changes before the field does. Writing the field sends EN_CHANGE, which
        // brings control back here through OnCommand; that inner call finds the counts equal and
        // does not write again.
        m_settings.MaxBookmarkLevel = count;
        SetDlgItemInt(kLevels, static_cast<UINT>(count), FALSE);
    }
    // Starts after the last button shown, so levels dropped since the previous call disappear.
    for (int q = shown; q < kHeadingLevels; ++q)
        if (CWnd* button = GetDlgItem(kLevel1 + static_cast<UINT>(q))) button->ShowWindow(SW_HIDE);
    // The format controls move onto the current level's row, right of its button.
    CWnd* current = GetDlgItem(kLevel1 + static_cast<UINT>(m_nLevel));
    if (!current) return;
    RECT row{};
    current->GetWindowRect(&row);
    ScreenToClient(&row);
    const int edge = ::GetSystemMetrics(SM_CXEDGE);
    int x = row.right + 2 * edge;
    for (UINT id : {kFace, kSize, kSizeSpin, kUnit, kBold, kItalic}) {
        CWnd* control = GetDlgItem(id);
        if (!control) continue;
        RECT r{};
        control->GetWindowRect(&r);
        ScreenToClient(&r);
        const int height = id == kFace ? (r.bottom - r.top) : (r.bottom - r.top);
        // The face list sits at the top of the row and the others are centred in it: a control 14
        // pixels high in a row of 20 starts 3 pixels down.
        const int top = row.top + ((row.bottom - row.top) - (id == kFace ? (row.bottom - row.top) : height)) / 2;
        control->MoveWindow(x, id == kFace ? row.top : top, r.right - r.left, height);
        // The size field and its arrows stand together without a gap.
        x += (r.right - r.left) + (id == kSize ? 0 : edge * 2);
    }
}

// Selects the list entry for a format without changing the settings. With document fonts an
// unknown or missing format selects "(none)"; with all fonts an empty face name selects "(any
// font)".
void CBookmarksTab::SelectFace(const HeadingFormat& format) {
    auto* list = FaceList();
    if (!list) return;
    if (!IsAllFonts()) {
        const int index = m_settings.FindDocFont(format);
        int select = 0;
        if (index >= 0 && !IsFormatMissing(format)) {
            // The search goes by text, because fonts with the same description share one entry and
            // the font index is therefore not a list position.
            const CString text = DescribeHeadingFormat(m_settings.DocumentFonts[static_cast<size_t>(index)]);
            select = std::max(0, list->FindStringExact(0, text));
        }
        list->SetCurSel(select);
        return;
    }
    if (format.lfFaceName[0] == '\0') {
        list->SetCurSel(0);
        return;
    }
    int found = list->FindStringExact(0, format.lfFaceName);
    // 0 is the "(any font)" entry and a negative result means not found; neither is the wanted
    // face.
    if (found <= 0) {
        // Not installed: inserted in order after the first entry.
        int at = 1;
        for (; at < list->GetCount(); ++at) {
            CString text;
            list->GetLBText(at, text);
            if (strcasecmp(text, format.lfFaceName) > 0) break;
        }
        found = list->InsertString(at, format.lfFaceName);
    }
    list->SetCurSel(found);
}

// Carries the current level's format into the controls, the reverse of ReadFormatControls. Size,
// bold and italic are set when all fonts are offered, since a document font already fixes them.
void CBookmarksTab::ShowFormatControls() {
    if (!m_hWnd) return;
    const HeadingFormat& format = m_settings.HeadingFormats[m_nLevel];
    SelectFace(format);
    if (IsAllFonts()) {
        // Rounded to half points, so a height of 117 shows as 11.5. A height that is zero or
        // negative falls back to 12.
        m_dSize = std::floor(format.lfHeight / 10.0 * 2 + 0.5) / 2;
        if (m_dSize <= 0) m_dSize = 12;
        m_nBold = format.lfWeight > 400;
        m_nItalic = format.lfItalic != 0;
        // Face, bold and italic are set before the size. Writing the size sends EN_CHANGE, on
        // which ReadFormatControls rebuilds the format from all the controls; any still showing
        // the previous level would be copied into this one.
        CheckDlgButton(kBold, m_nBold ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kItalic, m_nItalic ? BST_CHECKED : BST_UNCHECKED);
        SetSizeText(m_dSize);
        if (auto* spin = SizeSpin()) spin->SetPos(static_cast<int>(m_dSize));
    }
    UpdateClipboardButton();
}

// Stores what the controls show as the current level's format and announces the change.
void CBookmarksTab::ReadFormatControls() {
    UpdateData(TRUE);
    HeadingFormat& format = m_settings.HeadingFormats[m_nLevel];
    auto* list = FaceList();
    const int entry = list ? list->GetCurSel() : 0;
    if (!IsAllFonts()) {
        // "(none)" or no selection gives an index past the end, which leads to the branch that
        // marks the level missing. That branch keeps the rest of the old format.
        const auto index = entry > 0 ? static_cast<size_t>(list->GetItemData(entry)) : m_settings.DocumentFonts.size();
        if (index < m_settings.DocumentFonts.size()) {
            format = m_settings.DocumentFonts[index];
        } else {
            format.lfOutPrecision = 1;
        }
    } else {
        // Built from zero, which also removes a missing mark. With the first entry chosen the face
        // name stays empty, meaning any font.
        std::memset(&format, 0, sizeof format);
        if (entry > 0) {
            CString face;
            list->GetLBText(entry, face);
            std::strncpy(format.lfFaceName, face, LF_FACESIZE - 1);
        }
        format.lfHeight = static_cast<LONG>(m_dSize * 10);
        format.lfWeight = m_nBold ? 700 : 400;
        format.lfItalic = m_nItalic ? 1 : 0;
    }
    UpdateClipboardButton();
    m_notifier.Changed(kChangeDelay);
}

// Offers the clipboard's format only while headings are detected, when it differs from the current
// level's and, with document fonts, when it occurs in the documents. m_clipboard keeps the format
// for TakeClipboardFormat.
void CBookmarksTab::UpdateClipboardButton() {
    CWnd* button = GetDlgItem(kClipboardButton);
    // Reading the clipboard closes it again, which may tell the viewers of a change.
    if (!button || m_bReadingClipboard) return;
    m_bReadingClipboard = TRUE;
    // Reset first, so that each way out of the tests below leaves the button disabled.
    m_bClipboardUsable = FALSE;
    HeadingFormat clip{};
    if (m_settings.AutoBookmarks && m_settings.BookmarkText && ReadClipboardFormat(&clip)) {
        NormaliseHeadingFormat(&clip);
        // Both sides are normalised for the comparison, this one as a copy so that merely looking
        // at the clipboard does not alter the settings.
        HeadingFormat current = m_settings.HeadingFormats[m_nLevel];
        NormaliseHeadingFormat(&current);
        if (!EqualFormats(clip, current) && (IsAllFonts() || m_settings.FindDocFont(clip) >= 0)) {
            m_clipboard = clip;
            m_bClipboardUsable = TRUE;
            button->SetWindowText(CString(FormatChecked(LoadText(IDS_TAKE_FROM_CLIPBOARD, "Take %s from the clipboard"),
                                                        300, static_cast<LPCSTR>(DescribeHeadingFormat(clip)))
                                              .c_str()));
        }
    }
    button->EnableWindow(m_bClipboardUsable);
    m_bReadingClipboard = FALSE;
}

void CBookmarksTab::TakeClipboardFormat() {
    if (!m_bClipboardUsable) return;
    SelectFace(m_clipboard);
    m_dSize = m_clipboard.lfHeight / 10.0;
    m_nBold = m_clipboard.lfWeight > 400;
    m_nItalic = m_clipboard.lfItalic != 0;
    // The members go into the controls first, because ReadFormatControls starts by reading the
    // controls and would bring the old values back.
    UpdateData(FALSE);
    if (auto* spin = SizeSpin()) spin->SetPos(static_cast<int>(m_dSize));
    ReadFormatControls();
}

// Hides everything below the main check box and then shows what the settings call for, step by
// step. It reads the check boxes first, so it can be called straight from their clicks.
void CBookmarksTab::EnableControls() {
    UpdateData(TRUE);
    auto show = [&](UINT first, UINT last, bool on) {
        for (UINT id = first; id <= last; ++id)
            if (CWnd* control = GetDlgItem(id)) control->ShowWindow(on ? SW_SHOW : SW_HIDE);
    };
    show(kEachJob, kLoad, false);
    if (m_settings.AutoBookmarks) {
        show(kEachJob, kText, true);
        show(kExpand, kExpand, true);
        if (m_settings.BookmarkText) {
            show(kLevelsLabel, kLevelsSpin, true);
            show(kDocFonts, kDocFonts, m_bDocFontsApplies);
            // The range hidden above includes the level buttons, and ShowLevels brings back those
            // in use.
            ShowLevels();
            show(kFace, kFace, true);
            // Size and style can be edited when all fonts are offered; a document font comes with
            // its own.
            show(kSize, kItalic, IsAllFonts());
            show(kClipboardButton, kClipboardButton, true);
            show(kSave, kLoad, true);
        }
    }
    UpdateClipboardButton();
}

BOOL CBookmarksTab::AskLoadPath(LPSTR path) {
    char folder[MAX_PATH] = {};
    GetUserJobsDir(folder);
    // The array starts out zeroed, so the descriptions copied with strncpy stay terminated even
    // when cut. The caller's path must have room for MAX_PATH characters.
    BrowseFileType types[2]{};
    std::strcpy(types[0].extension, "fmt");
    std::strncpy(types[0].description, LoadText(IDS_HEADING_FORMATS, "Heading formats"),
                 sizeof types[0].description - 1);
    std::strcpy(types[1].extension, "*");
    std::strncpy(types[1].description, LoadText(IDS_ALL_FILES, "All files"), sizeof types[1].description - 1);
    path[0] = '\0';
    return BrowseOpenFile(m_hWnd, nullptr, folder, types, 2, path);
}

BOOL CBookmarksTab::AskSavePath(LPSTR path) {
    char folder[MAX_PATH] = {};
    GetUserJobsDir(folder);
    BrowseFileType types[1]{};
    std::strcpy(types[0].extension, "fmt");
    std::strncpy(types[0].description, LoadText(IDS_HEADING_FORMATS, "Heading formats"),
                 sizeof types[0].description - 1);
    // The path goes in with a proposed file name and comes back with the user's choice.
    std::strncpy(path, LoadText(IDS_DOCUMENT, "Document"), MAX_PATH - 1);
    return BrowseSaveFile(m_hWnd, nullptr, folder, types, 1, "fmt", nullptr, nullptr, nullptr, 0, path, nullptr);
}

void CBookmarksTab::ShowMessage(UINT stringId, LPCSTR fallback) {
    ::MessageBoxA(m_hWnd, LoadText(stringId, fallback), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// Replaces levels and formats from a file. Returns FALSE with nothing changed if the file cannot
// be opened, in which case no message appears here, or if its contents do not fit, which the user
// is told.
BOOL CBookmarksTab::LoadFormats(LPCSTR path) {
    int levels = m_settings.MaxBookmarkLevel;
    const FormatFileResult result = ReadHeadingFormatFile(path, &levels, m_settings.HeadingFormats);
    if (result == FormatFileResult::CannotOpen) return FALSE;
    // A file that ends early is as unusable as one of another version: nothing changes.
    if (result != FormatFileResult::Ok) {
        ShowMessage(IDS_NOT_HEADING_FORMATS, "This is not a heading-format file.");
        return FALSE;
    }
    m_settings.MaxBookmarkLevel = levels;
    // The formats from the file are checked against the documents' fonts before ShowLevels, which
    // cuts the levels at the first missing one.
    m_settings.MarkMissingFormats();
    m_nLevel = 0;
    if (m_hWnd) {
        UpdateData(FALSE);
        ShowLevels();
        ShowFormatControls();
        ReadFormatControls();
    }
    return TRUE;
}

BOOL CBookmarksTab::SaveFormats(LPCSTR path) {
    // Takes over a level count just typed before writing.
    if (m_hWnd) UpdateData(TRUE);
    return WriteHeadingFormatFile(path, m_settings.MaxBookmarkLevel, m_settings.HeadingFormats);
}

BOOL CBookmarksTab::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id >= kLevel1 && id < kLevel1 + kHeadingLevels && code == BN_CLICKED) {
        // Values still in the controls are read before the level changes; afterwards the controls
        // are refilled for the new one.
        UpdateData(TRUE);
        SelectLevel(static_cast<int>(id - kLevel1) + 1);
        if (CWnd* face = GetDlgItem(kFace)) face->SetFocus();
        return TRUE;
    }
    switch (id) {
        case kAuto:
        case kEachJob:
        case kText:
            if (code == BN_CLICKED) {
                EnableControls();
                // The user's edits of automatic bookmarks no longer apply.
                if (id == kAuto)
                    if (auto* sheet = dynamic_cast<CVtsPropertySheet*>(GetSheet()); sheet && sheet->m_hWnd)
                        if (auto* preview = dynamic_cast<CPreviewTab*>(sheet->GetPreviewTab()))
                            preview->DropAutomaticEdits();
                // The switches announce their change with delay 0, while the format and level
                // edits use kChangeDelay.
                m_notifier.Changed(0);
            }
            break;
        case kLevels:
            if (code == EN_CHANGE && m_bInitialised) {
                UpdateData(TRUE);
                // Typing a new number of levels makes the last of them current: 4 selects index 3.
                m_nLevel = m_settings.MaxBookmarkLevel - 1;
                ShowLevels();
                ShowFormatControls();
                m_notifier.Changed(kChangeDelay);
            }
            break;
        case kDocFonts:
            if (code == BN_CLICKED) {
                // The check box is read first, since FillFaceList scans and lists according to
                // DocFonts. ShowFormatControls comes last, when the new list is there to select
                // from.
                UpdateData(TRUE);
                FillFaceList();
                EnableControls();
                ShowFormatControls();
            }
            break;
        case kFace:
            if (code == CBN_SELCHANGE) ReadFormatControls();
            break;
        case kBold:
        case kItalic:
            if (code == BN_CLICKED) ReadFormatControls();
            break;
        case kSize:
            if (code == EN_CHANGE && m_bInitialised) {
                // The format is read first, so that the arrows get the new size: 11.5 sets them to
                // 11.
                ReadFormatControls();
                if (auto* spin = SizeSpin())
                    spin->SetPos(static_cast<int>(m_dSize));
            }
            break;
        case kExpand:
            if (code == BN_CLICKED) m_notifier.Changed(kChangeDelay);
            break;
        case kClipboardButton:
            if (code == BN_CLICKED) TakeClipboardFormat();
            break;
        case kLoad:
            if (code == BN_CLICKED) {
                char path[MAX_PATH];
                // After a cancelled dialog the path is not looked at, and a file that was not
                // loaded announces no change.
                if (AskLoadPath(path) && LoadFormats(path)) m_notifier.Changed(kChangeDelay);
            }
            break;
        case kSave:
            if (code == BN_CLICKED) {
                char path[MAX_PATH];
                if (AskSavePath(path)) SaveFormats(path);
            }
            break;
        default:
            break;
    }
    // Commands handled in the switch go on to the base class too; a level button's click is the
    // one that ends above.
    return CNotifyingPage::OnCommand(wParam, lParam);
}

LRESULT CBookmarksTab::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DRAWCLIPBOARD:
            // The button is brought up to date, then the message goes on to the next viewer;
            // without that the viewers behind this page would miss the change.
            UpdateClipboardButton();
            if (m_hNextViewer) ::SendMessage(m_hNextViewer, message, wParam, lParam);
            return 0;
        case WM_DESTROYCLIPBOARD:
            UpdateClipboardButton();
            break;
        case WM_CHANGECBCHAIN:
            // If the window leaving the chain is the next viewer, its successor takes its place
            // here. Otherwise the message is passed on for the viewer concerned to deal with.
            if (reinterpret_cast<HWND>(wParam) == m_hNextViewer)
                m_hNextViewer = reinterpret_cast<HWND>(lParam);
            else if (m_hNextViewer)
                ::SendMessage(m_hNextViewer, message, wParam, lParam);
            return 0;
        case WM_DESTROY:
            // The page leaves the chain while its window still exists, joining the viewers on
            // either side of it. Clearing m_bViewer prevents a second removal.
            if (m_bViewer) ::ChangeClipboardChain(m_hWnd, m_hNextViewer);
            m_bViewer = FALSE;
            m_bInitialised = FALSE;
            break;
        case WM_VSCROLL:
            // Only the size arrows are handled here, and only their final position message. The
            // position is in the high word and is read as a signed 16-bit number in whole points.
            if (reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, kSizeSpin) && LOWORD(wParam) == SB_THUMBPOSITION) {
                m_dSize = static_cast<short>(HIWORD(wParam));
                // The text is written before ReadFormatControls, which takes the size from the
                // field and not from m_dSize.
                SetSizeText(m_dSize);
                ReadFormatControls();
                return 0;
            }
            break;
        default:
            break;
    }
    return CNotifyingPage::WindowProc(message, wParam, lParam);
}
