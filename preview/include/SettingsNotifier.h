// Restarts the document window's background conversion when a setting on a tab changes:
// at once for a click, after a pause for typing, so that a burst of keystrokes costs one
// restart. Uses timer 102 of its tab's window. In the printer's sheets, which convert
// nothing, a change enables Apply instead.
#pragma once

#include <afxwin.h>

class CVtsPropertySheet;

class CSettingsNotifier {
public:
    static constexpr UINT_PTR kTimerId = 102;

    CSettingsNotifier() = default;
    virtual ~CSettingsNotifier() = default;

    // The tabs call it from their OnInitDialog.
    void Attach(CVtsPropertySheet* sheet, CWnd* tab);
    // A setting the user sees changed in a printer's sheet: Apply is enabled. Changes made
    // while the page is out of sight (loading it) are none of the user's.
    void EnableApply();
    // A setting changed (Apply enabled as above): 0 restarts the conversion now, -1 cancels it without a restart,
    // any other value restarts it after that many milliseconds.
    void Changed(int delayMs);
    // Runs a pending restart now; the tab's timer 102 and its OnKillActive call it.
    void FirePending();
    BOOL IsPending() const { return m_bRestartPending; }

private:
    CVtsPropertySheet* m_pSheet = nullptr;
    CWnd* m_pTab = nullptr;
    BOOL m_bRestartPending = FALSE;
};
