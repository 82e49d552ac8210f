// A page of the document window whose changes restart the conversion: it owns the
// notifier, routes the notifier's timer to it, and runs a pending restart when the user
// leaves the page. In the printer's sheets any value the user changes on it (a field, a
// list, a check box or radio button) enables Apply.
#pragma once

#include <PropertySheetExt.h>
#include <SettingsNotifier.h>

class CNotifyingPage : public CVtsPropertyPage {
public:
    using CVtsPropertyPage::CVtsPropertyPage;

    BOOL OnKillActive() override {
        m_notifier.FirePending();
        return CVtsPropertyPage::OnKillActive();
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == CSettingsNotifier::kTimerId) {
            m_notifier.FirePending();
            return 0;
        }
        if (message == WM_COMMAND && ChangesAValue(HIWORD(wParam), reinterpret_cast<HWND>(lParam)))
            m_notifier.EnableApply();
        return CVtsPropertyPage::WindowProc(message, wParam, lParam);
    }

    CSettingsNotifier m_notifier;

private:
    // Push buttons act rather than hold a value: those that change one tell the notifier.
    static bool ChangesAValue(UINT code, HWND control) {
        if (!control) return false;
        if (code == EN_CHANGE || code == CBN_SELCHANGE) return true;
        const LRESULT kind = code == BN_CLICKED ? ::SendMessage(control, WM_GETDLGCODE, 0, 0) : 0;
        return (kind & DLGC_BUTTON) && !(kind & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
    }
};
