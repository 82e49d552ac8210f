#include "DocumentDialogs.h"

#include <cstring>

#include "ErrorReport.h"
#include "PdfPropSheet.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "SettingsValues.h"
#include "StringUtil.h"
#include "UiUtil.h"

#define IDS_ADD_PRINTER_FAILED 10081
#define IDS_PRINTER_ADDED 10082
#define IDS_PRINTER_PROPOSAL 10083
#define IDS_EMAIL_BUTTON 10324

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
    const int at = format.Find("%s");
    if (at < 0) return format;
    text = format.Left(at) + argument + format.Mid(at + 2);
    return text;
}

CString Res(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

}  // namespace

// ---- add a printer -----------------------------------------------------------------------

CString CAddPrinterDlg::ProposeName() {
    char name[256] = {};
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
        edit->SendMessage(EM_LIMITTEXT, kMaxName);
        edit->SetFocus();
        edit->SendMessage(EM_SETSEL, 0, -1);
    }
    return FALSE;
}

void CAddPrinterDlg::OnOK() {
    GetDlgItemText(IDC_NEW_PRINTER, m_name);
    m_name.Trim();
    if (m_name.IsEmpty() || m_name.GetLength() > kMaxName) return;
    CWnd* ok = GetDlgItem(IDOK);
    CWnd* cancel = GetDlgItem(IDCANCEL);
    if (ok) ok->EnableWindow(FALSE);
    if (cancel) cancel->EnableWindow(FALSE);
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    PRINTER_INFO_2A info{};
    CString printer = m_name, port = Identity().portName, driver = Identity().driverName, processor = "winprint",
            type = "RAW";
    info.pPrinterName = printer.GetBuffer();
    info.pPortName = port.GetBuffer();
    info.pDriverName = driver.GetBuffer();
    info.pPrintProcessor = processor.GetBuffer();
    info.pDatatype = type.GetBuffer();
    HANDLE added = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    const DWORD error = GetLastError();
    SetCursor(old);
    if (added) {
        ClosePrinter(added);
        DWORD_PTR result = 0;
        SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, 0, SMTO_NORMAL, 1000, &result);
        CDialog::OnOK();
        InfoBoxId(IDS_PRINTER_ADDED, m_name.GetString());
        return;
    }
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
    if (!source.Open(KEY_READ, HKEY_CURRENT_USER, oldPath)) return;
    if (!target.Create(HKEY_CURRENT_USER, "%s", newPath)) return;
    CopyRegKey(source, target, TRUE);
}

// ---- e-mail options ----------------------------------------------------------------------

BOOL CEmailOptionsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CString label;
    GetDlgItemText(IDC_EMAIL_LABEL, label);
    CString button = Res(IDS_EMAIL_BUTTON);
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
    for (UINT id : {IDC_EMAIL_USE_SMTP, IDC_EMAIL_SMTP_SERVER})
        if (CWnd* control = GetDlgItem(id)) control->EnableWindow(!to.IsEmpty());
}

BOOL CEmailOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_EMAIL_TO && HIWORD(wParam) == EN_CHANGE) EnableSmtp();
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
    GetDlgItemText(IDC_EMAIL_SUBJECT, m_values.EmailSubject);
    GetDlgItemText(IDC_EMAIL_MESSAGE, m_values.EmailMessage);
    m_values.EmailUseSmtp = IsDlgButtonChecked(IDC_EMAIL_USE_SMTP) == BST_CHECKED;
    GetDlgItemText(IDC_EMAIL_SMTP_SERVER, m_values.EmailSmtpServer);
    CDialog::OnOK();
}

BOOL EditEmailOptions(CWnd* parent, CSettingsValues& values) {
    CEmailOptionsDlg dialog(parent, values);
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

// ---- label editor ------------------------------------------------------------------------

BOOL CLabelEdit::BeginEdit(CTreeCtrl* tree, HTREEITEM item) {
    if (!tree || !tree->m_hWnd || !item) return FALSE;
    RECT rect{}, client{};
    if (!tree->GetItemRect(item, &rect, TRUE)) return FALSE;
    tree->GetClientRect(&client);
    rect.right = client.right;
    m_tree = tree;
    m_item = item;
    m_original = tree->GetItemText(item);
    if (!CreateEx(0, TEXT("Edit"), m_original, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, rect, tree,
                  kControlId))
        return FALSE;
    SendMessage(WM_SETFONT, tree->SendMessage(WM_GETFONT), TRUE);
    SetSel(0, -1);
    SetFocus();
    CString text = m_original;
    Notify(TVN_BEGINLABELEDIT, text.GetBuffer());
    return TRUE;
}

void CLabelEdit::Notify(int code, LPSTR text) {
    CWnd* target = m_notify ? m_notify : m_tree->GetParent();
    if (!target) return;
    NMTVDISPINFOA info{};
    info.hdr.hwndFrom = m_tree->m_hWnd;
    info.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(m_tree->m_hWnd));
    info.hdr.code = static_cast<UINT>(code);
    info.item.hItem = m_item;
    info.item.mask = TVIF_TEXT;
    info.item.pszText = text;
    target->SendMessage(WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
}

BOOL CLabelEdit::EndEdit(BOOL keep) {
    if (m_ending || !m_hWnd) return FALSE;
    m_ending = TRUE;
    CString text;
    if (keep) GetWindowText(text);
    const BOOL changed = keep && text != m_original;
    if (changed) m_tree->SetItemText(m_item, text);
    Notify(TVN_ENDLABELEDIT, changed ? text.GetBuffer() : nullptr);
    DestroyWindow();
    return TRUE;
}

LRESULT CLabelEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_GETDLGCODE:
            return DLGC_WANTALLKEYS | CEdit::WindowProc(message, wParam, lParam);
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
                EndEdit(wParam == VK_RETURN);
                return 0;
            }
            break;
        case WM_CHAR:
            if (wParam == '\r' || wParam == 0x1B) return 0;
            break;
        case WM_KILLFOCUS:
            if (!m_ending) {
                const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
                EndEdit(TRUE);
                return result;
            }
            break;
        default:
            break;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}
