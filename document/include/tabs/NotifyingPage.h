// A page of the document window whose changes restart the conversion: it owns the
// notifier, routes the notifier's timer to it, and runs a pending restart when the user
// leaves the page.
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
        return CVtsPropertyPage::WindowProc(message, wParam, lParam);
    }

    CSettingsNotifier m_notifier;
};
