/*
 * Runs two modal dialogs that the settings tab's actions open: one adds another printer on the
 * product's port and driver, the other edits the mail values. Each fills its controls in
 * OnInitDialog and reads them back in OnOK. Writing to the registry is left to the free function
 * that opened the dialog, and happens only after IDOK. The new printer therefore already exists
 * when its settings are copied, and it stays even if that copy does not happen.
 */
#include "DocumentDialogs.h"

#include <cstring>

#include "ErrorReport.h"
#include "PdfPropSheet.h"
#include "PrinterUtil.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "ResourceText.h"
#include "SettingsValues.h"
#include "StringLists.h"
#include "StringUtil.h"
#include "StringIds.h"

// These numbers must match the controls in the dialog templates. Where GetDlgItem finds no
// control, the guarded calls below are skipped without a message.
#define IDC_NEW_PRINTER 73
#define IDC_ADD_PRINTER_TEXT 182
#define IDC_EMAIL_LABEL 3217
#define IDC_EMAIL_TO 3201
#define IDC_EMAIL_SUBJECT 296
#define IDC_EMAIL_CC 3203
#define IDC_EMAIL_BCC 3206
#define IDC_EMAIL_MESSAGE 3208
#define IDC_EMAIL_USE_SMTP 3215
#define IDC_EMAIL_SMTP_SERVER 3216

namespace {

// A template text with its one "%s" filled (the text is the template's own).
CString FillTemplateText(const CString& format, LPCSTR argument) {
    CString text;
    // Filled by hand rather than by a printf call, so another percent sign in the text is
    // harmless. In "Add %s printer" the mark is at 4: Left(4) keeps "Add " and Mid(6) keeps "
    // printer". A text without the mark comes back unchanged.
    const int at = format.Find("%s");
    if (at < 0) return format;
    text = format.Left(at) + argument + format.Mid(at + 2);
    return text;
}

}  // namespace

// ---- add a printer -----------------------------------------------------------------------

CString CAddPrinterDlg::ProposeName() {
    char name[256] = {};
    // Tries the numbers 2 to 17 and stops at the first name not installed. With 2 and 3 taken, the
    // proposal carries 4; with all sixteen taken, the one with 17 is returned.
    for (int n = 2; n <= 17; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", n);
        FormatResString(name, sizeof name, IDS_PRINTER_PROPOSAL, Identity().printerName, number);
        if (!IsPrinterInstalled(name)) break;
    }
    return CString(name);
}

BOOL CAddPrinterDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CString title;
    GetWindowText(title);
    SetWindowText(FillTemplateText(title, Identity().appTitle));
    CString text;
    GetDlgItemText(IDC_ADD_PRINTER_TEXT, text);
    SetDlgItemText(IDC_ADD_PRINTER_TEXT, FillTemplateText(text, Identity().appTitle));
    m_name = ProposeName();
    SetDlgItemText(IDC_NEW_PRINTER, m_name);
    if (CWnd* edit = GetDlgItem(IDC_NEW_PRINTER)) {
        // The limit binds typing only, not text set by the program, so OnOK checks the length
        // again.
        edit->SendMessage(EM_LIMITTEXT, kMaxName);
        edit->SetFocus();
        edit->SendMessage(EM_SETSEL, 0, -1);
    }
    // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the first
    // control.
    return FALSE;
}

void CAddPrinterDlg::OnOK() {
    GetDlgItemText(IDC_NEW_PRINTER, m_name);
    m_name.Trim();
    // Checked after trimming, so a name of blanks counts as empty. The dialog just stays open.
    if (m_name.IsEmpty() || m_name.GetLength() > kMaxName) return;
    CWnd* ok = GetDlgItem(IDOK);
    CWnd* cancel = GetDlgItem(IDCANCEL);
    if (ok) ok->EnableWindow(FALSE);
    if (cancel) cancel->EnableWindow(FALSE);
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    PRINTER_INFO_2A info{};
    CString printer = m_name, port = Identity().portName, driver = Identity().driverName, processor = "winprint",
            type = "RAW";
    // The record only points into these strings, so they must live until AddPrinterA returns.
    info.pPrinterName = printer.GetBuffer();
    info.pPortName = port.GetBuffer();
    info.pDriverName = driver.GetBuffer();
    info.pPrintProcessor = processor.GetBuffer();
    info.pDatatype = type.GetBuffer();
    HANDLE added = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    // Read at once, before a later call can replace the error code.
    const DWORD error = GetLastError();
    SetCursor(old);
    if (added) {
        ClosePrinter(added);
        DWORD_PTR result = 0;
        // Tells running programs that the printer list changed. The timeout of 1000 ms keeps a
        // hung window from blocking this one for good.
        SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, 0, SMTO_NORMAL, 1000, &result);
        CDialog::OnOK();
        InfoBoxId(IDS_PRINTER_ADDED, m_name.GetString());
        return;
    }
    // After a failure the dialog stays open, with the name selected for another try.
    if (ok) ok->EnableWindow(TRUE);
    if (cancel) cancel->EnableWindow(TRUE);
    ErrorBoxId(IDS_ADD_PRINTER_FAILED, m_name.GetString(), GetErrorText(error));
    if (CWnd* edit = GetDlgItem(IDC_NEW_PRINTER)) {
        edit->SetFocus();
        edit->SendMessage(EM_SETSEL, 0, -1);
    }
}

void AddPrinterCopy(CPdfPropSheet* sheet) {
    CAddPrinterDlg dialog(sheet);
    if (dialog.DoModal() != IDOK) return;
    // The open document stays with the printer whose jobs it holds: the dispatcher keeps
    // one handler per printer, and later jobs of this printer join this window.
    char oldPath[MAX_PATH], newPath[MAX_PATH];
    if (!GetPrinterKeyPath(sheet->GetPrinterName(), oldPath) || !GetPrinterKeyPath(dialog.m_name, newPath)) return;
    CRegistryKey source, target;
    // Opened before the target is created, so a printer without stored settings leaves no empty
    // key for the new one.
    if (!source.Open(KEY_READ, HKEY_CURRENT_USER, oldPath)) return;
    // The path goes in as an argument, since a percent sign in a printer name would be read as a
    // format.
    if (!target.Create(HKEY_CURRENT_USER, "%s", newPath)) return;
    CopyRegKey(source, target, TRUE);
}

// ---- e-mail options ----------------------------------------------------------------------

BOOL CEmailOptionsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CString label;
    GetDlgItemText(IDC_EMAIL_LABEL, label);
    CString button = LoadText(IDS_DOC_EMAIL);
    // The label quotes the button's caption, where the "&" only marks the access key.
    button.Remove('&');
    SetDlgItemText(IDC_EMAIL_LABEL, FillTemplateText(label, button));
    SetDlgItemText(IDC_EMAIL_TO, m_values.EmailTo);
    SetDlgItemText(IDC_EMAIL_SUBJECT, m_values.EmailSubject);
    SetDlgItemText(IDC_EMAIL_CC, m_values.EmailCc);
    SetDlgItemText(IDC_EMAIL_BCC, m_values.EmailBcc);
    SetDlgItemText(IDC_EMAIL_MESSAGE, m_values.EmailMessage);
    CheckDlgButton(IDC_EMAIL_USE_SMTP, m_values.EmailUseSmtp ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(IDC_EMAIL_SMTP_SERVER, m_values.EmailSmtpServer);
    EnableSmtp();
    return TRUE;
}

void CEmailOptionsDlg::EnableSmtp() {
    CString to;
    GetDlgItemText(IDC_EMAIL_TO, to);
    to.Trim();
    // Blanks alone do not count as a recipient. Disabling keeps the tick and the server text, and
    // OnOK still reads both.
    for (UINT id : {IDC_EMAIL_USE_SMTP, IDC_EMAIL_SMTP_SERVER})
        if (CWnd* control = GetDlgItem(id)) control->EnableWindow(!to.IsEmpty());
}

BOOL CEmailOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_EMAIL_TO && HIWORD(wParam) == EN_CHANGE) EnableSmtp();
    // Only ticking the box moves the focus to the server field; clearing it does not. Either way
    // the command goes on to the base class.
    if (LOWORD(wParam) == IDC_EMAIL_USE_SMTP && HIWORD(wParam) == BN_CLICKED &&
        IsDlgButtonChecked(IDC_EMAIL_USE_SMTP) == BST_CHECKED) {
        if (CWnd* server = GetDlgItem(IDC_EMAIL_SMTP_SERVER)) {
            server->SetFocus();
            server->SendMessage(EM_SETSEL, 0, -1);
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CEmailOptionsDlg::OnOK() {
    // Lists are kept joined with the list separator, each address trimmed.
    auto list = [this](int id) {
        CString text;
        GetDlgItemText(id, text);
        CStringArray parts;
        SplitList(text, &parts);
        return JoinWithListSeparator(&parts);
    };
    m_values.EmailTo = list(IDC_EMAIL_TO);
    m_values.EmailCc = list(IDC_EMAIL_CC);
    m_values.EmailBcc = list(IDC_EMAIL_BCC);
    // Subject and message are taken as typed: splitting them like the address lists would alter
    // the user's text.
    GetDlgItemText(IDC_EMAIL_SUBJECT, m_values.EmailSubject);
    GetDlgItemText(IDC_EMAIL_MESSAGE, m_values.EmailMessage);
    m_values.EmailUseSmtp = IsDlgButtonChecked(IDC_EMAIL_USE_SMTP) == BST_CHECKED;
    GetDlgItemText(IDC_EMAIL_SMTP_SERVER, m_values.EmailSmtpServer);
    CDialog::OnOK();
}

BOOL EditEmailOptions(CWnd* parent, CSettingsValues& values) {
    CEmailOptionsDlg dialog(parent, values);
    // Cancel leaves the registry untouched, and the FALSE tells the caller that nothing was
    // accepted.
    if (dialog.DoModal() != IDOK) return FALSE;
    CUserProductKey user(1);
    user.SetString("EmailTo", values.EmailTo);
    user.SetString("EmailSubject", values.EmailSubject);
    user.SetString("EmailCc", values.EmailCc);
    user.SetString("EmailBcc", values.EmailBcc);
    user.SetString("EmailMessage", values.EmailMessage);
    user.SetDword("EmailUseSmtp", values.EmailUseSmtp);
    user.SetString("EmailSmtpServer", values.EmailSmtpServer);
    return TRUE;
}
