/*
 * Edits the general settings, such as auto-save limits, the PDF level and the owner password
 * option, and carries their consequences to the other tabs. TakeControls and UpdateControls move
 * data between the window and m_values, which is saved on Apply and on leaving the page. OnCommand
 * receives the clicks and selections; some stay in this class, others go to callbacks in
 * m_actions. Through m_links a lower PDF level or a hidden owner password changes the values of
 * the security and document information tabs, whose controls are taken first so that pending edits
 * survive.
 */
#include "SettingsTab.h"

#include <afxcmn.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <ErrorReport.h>
#include <MemoryShortage.h>
#include <FileList.h>
#include <Identity.h>
#include <JobDialogs.h>
#include <PdfFile.h>
#include <ProductIdentity.h>
#include <PathFunctions.h>
#include <ProductPaths.h>
#include <ResourceText.h>

#include "DocInfoTab.h"
#include "SecurityTab.h"
#include "StringIds.h"

namespace {

// The high byte is the major version and the low byte the minor one: 0x0104 gives "1.4".
CString LevelText(WORD level) {
    CString text;
    text.Format("%d.%d", level >> 8, level & 0xff);
    return text;
}

// Whether the system has a port of the product's name.
BOOL ProductPortExists() {
    DWORD needed = 0, count = 0;
    // This call has no buffer and only asks for the size; its failure is expected, and needed
    // stays 0 if there is nothing to list.
    EnumPortsA(nullptr, 1, nullptr, 0, &needed, &count);
    if (needed == 0) return FALSE;
    std::vector<BYTE> buffer(needed);
    // Fails if the list has outgrown the buffer since the first call, and the port then counts as
    // absent. The buffer also holds the names the entries point to, so it must outlive the loop.
    if (!EnumPortsA(nullptr, 1, buffer.data(), needed, &needed, &count)) return FALSE;
    const auto* ports = reinterpret_cast<const PORT_INFO_1A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        if (ports[i].pName && lstrcmpiA(ports[i].pName, Identity().portName) == 0) return TRUE;
    return FALSE;
}

}  // namespace

BOOL CSettingsTab::SaveSettings() {
    if (HasWindow()) TakeControls();
    return m_values.Save(GetPrinterName());
}

void CSettingsTab::GatherSettings(PdfDocSettings* settings) {
    if (HasWindow()) TakeControls();
    m_values.Gather(settings);
}

void CSettingsTab::UpdateControls() {
    if (!HasWindow()) return;
    SetDlgItemInt(kSessions, m_values.AutoSaveSessions, FALSE);
    SetDlgItemInt(kMaxSize, m_values.AutoSaveMegabytes, FALSE);
    CheckDlgButton(kKeepRunning, m_values.KeepRunning ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kSaveOnClose, m_values.SaveSettingsOnClose ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kShowOwnerPassword, m_values.ShowMasterPassword ? BST_CHECKED : BST_UNCHECKED);
    SendDlgItemMessage(kPdfLevel, CB_SETCURSEL, static_cast<WPARAM>(m_values.PdfLevelIndex));
}

void CSettingsTab::TakeControls() {
    if (!HasWindow()) return;
    BOOL ok = FALSE;
    UINT n = GetDlgItemInt(kSessions, &ok, FALSE);
    // A field that does not hold a number leaves the previous value in place, and one above the
    // maximum is capped. The field itself is not rewritten, so it can show more than was stored.
    if (ok) m_values.AutoSaveSessions = std::min<UINT>(n, CSettingsValues::kMaxSessions);
    n = GetDlgItemInt(kMaxSize, &ok, FALSE);
    if (ok) m_values.AutoSaveMegabytes = std::min<UINT>(n, CSettingsValues::kMaxAutoSaveMegabytes);
    m_values.KeepRunning = IsDlgButtonChecked(kKeepRunning) == BST_CHECKED;
    m_values.SaveSettingsOnClose = IsDlgButtonChecked(kSaveOnClose) == BST_CHECKED;
    m_values.ShowMasterPassword = IsDlgButtonChecked(kShowOwnerPassword) == BST_CHECKED;
    const auto level = static_cast<int>(SendDlgItemMessage(kPdfLevel, CB_GETCURSEL));
    // CB_GETCURSEL gives -1 when nothing is selected; the previous index is then kept.
    if (level >= 0 && level < CSettingsValues::kPdfLevels) m_values.PdfLevelIndex = level;
}

void CSettingsTab::RefreshEmptyButton() {
    CWnd* button = HasWindow() ? GetDlgItem(kEmptyAutoSave) : nullptr;
    if (!button) return;
    // Stays 0 if the folder cannot be found or the pattern cannot be built, which disables the
    // button below.
    int count = 0;
    char folder[MAX_PATH] = {}, pattern[MAX_PATH] = {};
    if (GetUserAutoSaveDir(folder) > 0 && JoinPath(folder, "*.pdf", pattern)) {
        CFileList files;
        count = files.Find(pattern, TRUE, FALSE);
    }
    CString text;
    text.Format(LoadText(kEmptyAutoSaveText), count);
    button->SetWindowText(text);
    button->EnableWindow(count > 0);
}

BOOL CSettingsTab::OnInitDialog() {
    SendDlgItemMessage(kPdfLevel, CB_RESETCONTENT);
    // The list must be filled before UpdateControls, which can select only an existing entry.
    // Entries are matched by position, so entry i has to stand for PdfLevelIndex i, and the string
    // ids must be consecutive from kLevelStrings.
    for (int i = 0; i < CSettingsValues::kPdfLevels; ++i)
        SendDlgItemMessage(kPdfLevel, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<LPCSTR>(LoadText(kLevelStrings + static_cast<UINT>(i)))));
    BOOL result = CDocTab::OnInitDialog();
    // The spin ranges use the same maxima that TakeControls applies to typed numbers.
    SendDlgItemMessage(kSessionsSpin, UDM_SETRANGE32, 0, CSettingsValues::kMaxSessions);
    SendDlgItemMessage(kMaxSizeSpin, UDM_SETRANGE32, 0, CSettingsValues::kMaxAutoSaveMegabytes);
    UpdateControls();
    // A name such as \\server\printer denotes a connection to a shared printer. For an empty name
    // the first comparison fails and the second character is not read.
    const BOOL connection = GetPrinterName()[0] == '\\' && GetPrinterName()[1] == '\\';
    const BOOL admin = IsUserAdmin() > 0;
    GetDlgItem(kKeepRunning)->EnableWindow(admin || connection);
    // The option concerns only the security tab, so it is hidden when that tab is not in the
    // sheet.
    const BOOL securityShown = m_links.security && m_links.security->IsAdded();
    GetDlgItem(kShowOwnerPassword)->ShowWindow(securityShown ? SW_SHOW : SW_HIDE);
    GetDlgItem(kPdfLevelLabel)->ShowWindow(SW_SHOW);
    GetDlgItem(kPdfLevel)->ShowWindow(SW_SHOW);
    if (CWnd* add = GetDlgItem(kAddPrinter)) {
        // The template's text is the format; the printer whose settings are copied goes into it.
        CString format, text;
        add->GetWindowText(format);
        text.Format(format, GetPrinterName());
        add->SetWindowText(text);
        // The ports are enumerated only for an administrator, as the first condition decides for
        // everyone else.
        add->ShowWindow(admin && ProductPortExists() ? SW_SHOW : SW_HIDE);
    }
    ApplyPendingSize();
    return result;
}

BOOL CSettingsTab::OnSetActive() {
    // Files may have been added or removed while another page was active, so they are counted
    // again.
    RefreshEmptyButton();
    return CDocTab::OnSetActive();
}

BOOL CSettingsTab::OnKillActive() {
    // If the base class refuses to leave the page, nothing is saved.
    if (!CDocTab::OnKillActive()) return FALSE;
    SaveSettings();
    return TRUE;
}

BOOL CSettingsTab::OnApply() {
    SaveSettings();
    return CDocTab::OnApply();
}

void CSettingsTab::OnPdfLevelChanged() {
    // Must be read before TakeControls overwrites the index, because a refusal goes back to it.
    const int previous = m_values.PdfLevelIndex;
    TakeControls();
    const WORD level = m_values.GetPdfLevel();
    // Restores both the value and the selection. CB_SETCURSEL sends no CBN_SELCHANGE, so this does
    // not start the handler again.
    auto refuse = [&] {
        m_values.PdfLevelIndex = previous;
        SendDlgItemMessage(kPdfLevel, CB_SETCURSEL, static_cast<WPARAM>(previous));
    };
    // Level 0 sets no bounds for the other tabs, so none of the questions apply.
    if (level != 0) {
        const CString levelText = LevelText(level);
        CSecurityTab* security = m_links.security;
        // 128-bit keys conflict only with levels below 1.4: 0x0103 leads to the question, 0x0104
        // does not.
        if (level < 0x0104 && security && security->IsAdded()) {
            if (security->HasWindow()) security->TakeControls();
            if (security->Values().Secure && security->Values().Use128Bits) {
                if (QuestionBoxId(kLevel128Question, static_cast<LPCSTR>(levelText)) != IDYES) return refuse();
                security->Use40Bits();
            }
        }
        CDocInfoTab* docInfo = m_links.docInfo;
        if (docInfo) {
            if (docInfo->HasWindow()) docInfo->TakeControls();
            CDocInfoValues& info = docInfo->Values();
            const CString tabCaption = LoadText(CDocInfoTab::kCaption);
            // Unlike the other two checks this one includes 1.4 itself: at 0x0104 a ShowPanel of 3
            // is questioned, a ShowPanel of 2 is not.
            if (level <= 0x0104 && info.ShowPanel > 2) {
                const CString panel = LoadText(IDS_PANEL_FIRST + static_cast<UINT>(info.ShowPanel));
                if (QuestionBoxId(kPanelQuestion, static_cast<LPCSTR>(levelText), static_cast<LPCSTR>(panel),
                                  static_cast<LPCSTR>(tabCaption)) != IDYES)
                    return refuse();
                info.ShowPanel = 0;
                docInfo->UpdateControls();
            }
            if (level < 0x0104 && info.Caption > 0) {
                const CString caption = LoadText(IDS_CAPTION_FIRST + static_cast<UINT>(info.Caption));
                if (QuestionBoxId(kCaptionQuestion, static_cast<LPCSTR>(levelText), static_cast<LPCSTR>(caption),
                                  static_cast<LPCSTR>(tabCaption)) != IDYES)
                    return refuse();
                info.Caption = 0;
                docInfo->UpdateControls();
            }
        }
    }
    // Reached only when no question was refused, so a refused level sends no notification and
    // leaves the prompt flag alone.
    m_notifier.Changed(-1);
    CPdfFile::VersionPromptAsked = FALSE;  // the writer asks about the version again
    m_notifier.Changed(0);
}

void CSettingsTab::EmptyAutoSaveFolder() {
    char folder[MAX_PATH] = {}, pattern[MAX_PATH] = {};
    if (GetUserAutoSaveDir(folder) <= 0 || !JoinPath(folder, "*.pdf", pattern)) return;
    auto* files = new (std::nothrow) CFileList;
    if (!files) {
        ReportNoMemory("could not allocate CFileList");
        return;
    }
    const int count = files->Find(pattern, TRUE, FALSE);
    // The files cannot be had back: nothing goes without the user's yes (No is the default).
    char number[16];
    std::snprintf(number, sizeof number, "%d", count);
    LPCSTR args[] = {number, folder};
    // A single file has its own wording, but both texts receive the same two arguments, the count
    // and the folder.
    const UINT question = count == 1 ? kEmptyQuestionOne : kEmptyQuestion;
    // With no files the question is skipped. The button is refreshed on this way out too, since
    // its number may be older than the count just made.
    if (count <= 0 || MessageBoxIdV(question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, args, 2) != IDYES) {
        delete files;
        RefreshEmptyButton();
        return;
    }
    m_notifier.Changed(-1);
    files->DeleteFiles(FALSE);
    delete files;
    // Counts the folder again instead of assuming 0, so files that could not be deleted still
    // appear on the button.
    RefreshEmptyButton();
}

void CSettingsTab::ChooseAutoSaveFolder() {
    // The folder dialog stores the folders itself on OK.
    CVtsFolderDlg dialog(this);
    if (dialog.DoModal() != IDOK) return;
    m_notifier.Changed(-1);
    RefreshEmptyButton();
    m_notifier.Changed(0);
}

BOOL CSettingsTab::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (code == CBN_SELCHANGE && id == kPdfLevel) {
        OnPdfLevelChanged();
        return TRUE;
    }
    if (code != BN_CLICKED) return CDocTab::OnCommand(wParam, lParam);
    switch (id) {
        case kEmptyAutoSave:
            EmptyAutoSaveFolder();
            return TRUE;
        case kAutoSaveFolder:
            ChooseAutoSaveFolder();
            return TRUE;
        case kSaveDefaults: {
            CWnd* button = GetDlgItem(kSaveDefaults);
            HCURSOR previous = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
            // Disabled so that it cannot be clicked again during the save. A disabled button loses
            // the focus, which is why it is set again afterwards.
            if (button) button->EnableWindow(FALSE);
            if (m_actions.saveTabSettings) m_actions.saveTabSettings();
            if (m_links.docInfo) m_links.docInfo->SaveSettings(TRUE);
            if (button) {
                button->EnableWindow(TRUE);
                button->SetFocus();
            }
            ::SetCursor(previous);
            return TRUE;
        }
        case kAddPrinter:
            if (m_actions.addPrinter) m_actions.addPrinter();
            return TRUE;
        case kEmailSettings:
            if (m_actions.editEmail) m_actions.editEmail(m_values);
            return TRUE;
        case kShowOwnerPassword: {
            // Must come first: the security tab reads ShowMasterPassword from these values when
            // EnableControls asks whether to show the owner password.
            TakeControls();
            // Switching the option off empties the owner password and its repetition, so no
            // password stays in force that the user can no longer see.
            if (!m_values.ShowMasterPassword && m_links.security && m_links.security->IsAdded()) {
                CSecurityTab* security = m_links.security;
                if (security->HasWindow()) security->TakeControls();
                security->Values().OwnerPassword.Empty();
                security->Values().OwnerPassword2.Empty();
                security->UpdateControls();
            }
            // Outside the condition above because switching the option on must also reveal the
            // controls; without a window the call returns at once.
            if (m_links.security) m_links.security->EnableControls();
            m_notifier.Changed(0);
            return TRUE;
        }
        case kSaveOnClose:
        case kKeepRunning:
            TakeControls();
            return TRUE;
        default:
            return CDocTab::OnCommand(wParam, lParam);
    }
}
