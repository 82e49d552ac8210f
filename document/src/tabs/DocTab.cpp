/*
 * Base behaviour for the document tabs, plus two functions that pass a gather or load request to
 * the linked pages, skipping null links. The queries about printer, window and mode go to the
 * owning sheet and have an answer for a page without one.
 */
#include "DocTab.h"

#include "DocInfoTab.h"
#include "FontsTab.h"
#include "SecurityTab.h"
#include "SettingsTab.h"

void GatherDocTabSettings(const DocTabLinks& links, PdfDocSettings* settings) {
    if (links.settings) links.settings->GatherSettings(settings);
    if (links.docInfo) links.docInfo->GatherSettings(settings);
    if (links.security) links.security->GatherSettings(settings);
}

void LoadDocTabSettings(const DocTabLinks& links) {
    if (links.settings) links.settings->LoadSettings();
    if (links.fonts) links.fonts->LoadSettings();
    if (links.docInfo) links.docInfo->LoadSettings();
    if (links.security) links.security->LoadSettings();
}

LPCSTR CDocTab::GetPrinterName() const {
    const CVtsPropertySheet* sheet = GetVtsSheet();
    // A page outside a sheet falls back on its own m_printer.
    return sheet ? sheet->GetPrinterName() : static_cast<LPCSTR>(m_printer);
}

BOOL CDocTab::SheetHasWindow() const {
    const CPropertySheetExt* sheet = GetSheet();
    return sheet && sheet->m_hWnd && ::IsWindow(sheet->m_hWnd);
}

BOOL CDocTab::IsSettingsOnlySheet() const {
    const CVtsPropertySheet* sheet = GetVtsSheet();
    // Without a sheet the answer is FALSE, the same as for mode 0.
    return sheet && sheet->GetMode() != 0;
}

RECT CDocTab::ControlRect(UINT id) const {
    // Stays all zero when the page window or the control doesn't exist; otherwise it ends up in
    // the page's client coordinates.
    RECT r{};
    HWND control = m_hWnd ? ::GetDlgItem(m_hWnd, static_cast<int>(id)) : nullptr;
    if (!control) return r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

BOOL CDocTab::OnInitDialog() {
    BOOL result = CNotifyingPage::OnInitDialog();
    m_notifier.Attach(GetVtsSheet(), this);
    return result;
}
