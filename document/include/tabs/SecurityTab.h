// CSecurityTab: the document window's tab that encrypts the PDF: key length, the password
// to open it, the restrictions and the owner password that lifts them. Its values live in a
// CSecurityValues, which a sheet without a window uses alone.
#pragma once

#include "DocTab.h"
#include "SecurityValues.h"
#include "StringIds.h"

class CSecurityTab : public CDocTab {
public:
    static constexpr UINT kTemplate = 323, kCaption = IDS_SECURITY_CAPTION;
    enum : UINT {
        k40Bits = 3005,
        k128Bits = 3006,
        kUserPassword = 3007,
        kOwnerPassword = 3008,
        kUserPassword2 = 3009,
        kOwnerPassword2 = 3010,
        kNoPrinting = 3012,
        kNoChanging = 3013,
        kNoCopying = 3014,
        kNoNotes = 3015,
        kSecure = 3016,
        kUseUserPassword = 3018,
        kGroup = 3019,
        kOwnerLabel = 3022,
        kOwnerLabel2 = 3023,
    };
    static constexpr UINT kUserMismatch = IDS_USER_PASSWORD_MISMATCH,
                          kUserMismatchOwnerShown = IDS_USER_PASSWORD_MISMATCH_OWNER_SHOWN,
                          kOwnerMismatch = IDS_OWNER_PASSWORD_MISMATCH, kUserMissing = IDS_USER_PASSWORD_MISSING;

    CSecurityTab() : CDocTab(kTemplate, kCaption) {}

    void LoadSettings();
    // The encryption switch is stored only with force, in a sheet without a window or in a
    // settings-only sheet; the rest always.
    BOOL SaveSettings(BOOL force);
    BOOL IsSecure() const { return m_values.Secure; }
    int GetKeyBits() const { return m_values.GetKeyBits(); }
    CString GetOwnerPassword() const;
    // FALSE (with the message shown and the focus on the field to correct) when a password
    // differs from its repetition, or the password to open the document is asked for and empty.
    BOOL Validate();
    // Whether a password is so while the PDF is to be encrypted, as the controls stand;
    // nothing is shown.
    BOOL PasswordsUnsettled();
    void GatherSettings(PdfDocSettings* settings);
    // The Settings tab switches to 40 bits when the PDF level is lowered below 1.4.
    void Use40Bits();
    CSecurityValues& Values() { return m_values; }
    // Whether the owner password is shown (the Settings tab's switch, in a sheet).
    BOOL IsOwnerPasswordShown() const;

    void UpdateControls();
    void TakeControls();
    void EnableControls();

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    WORD PdfLevel() const;

    CSecurityValues m_values;
    int m_groupBottomShown = 0;  // the group box's bottom with the owner password shown
};
