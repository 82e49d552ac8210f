/*
 * Turns an edit on a settings tab into an enabled Apply button (sheet mode other than 0) or a
 * restarted conversion (mode 0). Changed cancels the conversion first, then starts a new one at
 * once or leaves it to a timer; FirePending sends that delayed start.
 */
#include "SettingsNotifier.h"

#include "PropertySheetExt.h"

namespace {

UINT CancelConversionMessage() {
    static const UINT message = ::RegisterWindowMessageA("Vo2Duv_WM_CANCELCONVERSION");
    return message;
}

UINT StartConversionMessage() {
    static const UINT message = ::RegisterWindowMessageA("Vo2Duv_WM_STARTCONVERSION");
    return message;
}

bool HasWindow(const CWnd* window) { return window && window->m_hWnd && ::IsWindow(window->m_hWnd); }

}  // namespace

void CSettingsNotifier::Attach(CVtsPropertySheet* sheet, CWnd* tab) {
    m_pSheet = sheet;
    m_pTab = tab;
}

void CSettingsNotifier::EnableApply() {
    if (!m_pSheet || m_pSheet->GetMode() == 0 || !HasWindow(m_pTab) || !m_pTab->IsWindowVisible()) return;
    if (auto* page = dynamic_cast<CPropertyPage*>(m_pTab)) page->SetModified(TRUE);
}

void CSettingsNotifier::Changed(int delayMs) {
    EnableApply();
    // The printer's sheets convert nothing.
    if (!HasWindow(m_pSheet) || !HasWindow(m_pTab) || m_pSheet->GetMode() != 0) return;
    m_bRestartPending = FALSE;
    m_pTab->KillTimer(kTimerId);
    m_pSheet->SendMessage(CancelConversionMessage(), 0, 0);
    // A negative delay only cancels: neither branch runs and no start stays pending.
    if (delayMs == 0) {
        m_pSheet->SendMessage(StartConversionMessage(), 0, 0);
    } else if (delayMs > 0) {
        m_bRestartPending = TRUE;
        m_pTab->SetTimer(kTimerId, static_cast<UINT>(delayMs));
    }
}

void CSettingsNotifier::FirePending() {
    if (HasWindow(m_pTab)) m_pTab->KillTimer(kTimerId);
    // KillTimer leaves a timer message already queued, so the flag decides whether a start is
    // owed.
    if (!m_bRestartPending) return;
    m_bRestartPending = FALSE;
    if (HasWindow(m_pSheet)) m_pSheet->SendMessage(StartConversionMessage(), 0, 0);
}
