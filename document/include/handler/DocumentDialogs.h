// The document window's small dialogs: adding a printer with a copy of this printer's
// settings and the e-mail options.
#pragma once

#include <afxcmn.h>
#include "StringIds.h"

class CPdfPropSheet;
class CSettingsValues;

// The add-printer dialog (template 50): the new printer's name, at most 32 characters.
class CAddPrinterDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 50;
    static constexpr int kMaxName = 32;
    explicit CAddPrinterDlg(CWnd* parent) : CDialog(kTemplate, parent) {}
    // The first of the proposed names (string IDS_PRINTER_PROPOSAL with the product's printer name and n
    // = 2 ... 17) that is not installed; the one with 17 when all are.
    static CString ProposeName();
    CString m_name;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
};

// Runs the add-printer dialog and, when a printer was added, copies the settings of the
// sheet's printer to it. The open window stays the printer's it was opened for.
void AddPrinterCopy(CPdfPropSheet* sheet);

// The e-mail options dialog (template 1009) over the Settings tab's values; nonzero when
// the user chose OK (the values then hold the entries and are stored for the user).
class CEmailOptionsDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 1009;
    CEmailOptionsDlg(CWnd* parent, CSettingsValues& values) : CDialog(kTemplate, parent), m_values(values) {}

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void EnableSmtp();
    CSettingsValues& m_values;
};
BOOL EditEmailOptions(CWnd* parent, CSettingsValues& values);
