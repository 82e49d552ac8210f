/*
 * Edits how a PDF is protected: whether it is secured, the key length, the user and owner
 * passwords and the permissions. The state lives in m_values; TakeControls reads the window into
 * it, UpdateControls writes it back, and EnableControls shows, hides and sizes the controls from
 * it. Saving, gathering and checking take the controls first if there is a window, so they also
 * work for a tab that was never opened. The linked settings tab supplies the PDF level and whether
 * the owner password is offered.
 */
#include "SecurityTab.h"

#include <algorithm>

#include <ErrorReport.h>
#include <ProductIdentity.h>

#include "SettingsTab.h"

namespace {

// The sense is inverted between the two columns: a set bit leaves its box unchecked, and checking
// the box clears the bit.
const struct {
    UINT id;
    int bit;
} kPermissionBoxes[] = {{CSecurityTab::kNoPrinting, CSecurityValues::kNoPrinting},
                        {CSecurityTab::kNoChanging, CSecurityValues::kNoChanging},
                        {CSecurityTab::kNoCopying, CSecurityValues::kNoCopying},
                        {CSecurityTab::kNoNotes, CSecurityValues::kNoNotes}};

}  // namespace

WORD CSecurityTab::PdfLevel() const { return m_links.settings ? m_links.settings->GetPdfLevel() : 0; }

// Without a sheet or a linked settings tab the owner password counts as not shown, which also
// affects the check and the password handed out.
BOOL CSecurityTab::IsOwnerPasswordShown() const {
    return GetSheet() && m_links.settings && m_links.settings->Values().ShowMasterPassword;
}

void CSecurityTab::LoadSettings() { m_values.Load(GetPrinterName(), PdfLevel()); }

// Save gets a true second argument even when force is FALSE if the sheet has no window or holds
// only settings.
BOOL CSecurityTab::SaveSettings(BOOL force) {
    if (HasWindow()) TakeControls();
    return m_values.Save(GetPrinterName(), force || !SheetHasWindow() || IsSettingsOnlySheet());
}

CString CSecurityTab::GetOwnerPassword() const {
    return m_values.GetOwnerPassword(IsOwnerPasswordShown(), Identity().compatibility);
}

void CSecurityTab::GatherSettings(PdfDocSettings* settings) {
    if (HasWindow()) TakeControls();
    m_values.Gather(settings, PdfLevel(), IsOwnerPasswordShown(), Identity().compatibility);
}

// The settings tab calls this once the user accepts a level below 1.4. The controls are taken
// first because UpdateControls rewrites all of them and would lose edits not yet in m_values.
void CSecurityTab::Use40Bits() {
    if (HasWindow()) TakeControls();
    m_values.Use128Bits = FALSE;
    UpdateControls();
    EnableControls();
}

BOOL CSecurityTab::Validate() {
    // Only without a window can Secure be relied on here; with one, the box may differ from
    // m_values until TakeControls has run.
    if (!m_values.Secure && !HasWindow()) return TRUE;
    if (HasWindow()) TakeControls();
    const BOOL shown = IsOwnerPasswordShown();
    switch (m_values.Check(shown)) {
        case CSecurityValues::kUserRepeat:
            ErrorBoxId(shown ? kUserMismatchOwnerShown : kUserMismatch);
            if (HasWindow() && GetDlgItem(kUserPassword2)) GetDlgItem(kUserPassword2)->SetFocus();
            return FALSE;
        case CSecurityValues::kUserMissing:
            ErrorBoxId(kUserMissing);
            if (HasWindow() && GetDlgItem(kUserPassword)) GetDlgItem(kUserPassword)->SetFocus();
            return FALSE;
        case CSecurityValues::kOwnerRepeat:
            ErrorBoxId(kOwnerMismatch);
            if (HasWindow() && GetDlgItem(kOwnerPassword2)) GetDlgItem(kOwnerPassword2)->SetFocus();
            return FALSE;
        default:
            return TRUE;
    }
}

// Makes the same check as Validate, but shows no message and moves no focus.
BOOL CSecurityTab::PasswordsUnsettled() {
    if (HasWindow()) TakeControls();
    return m_values.Check(IsOwnerPasswordShown()) != CSecurityValues::kNone;
}

void CSecurityTab::UpdateControls() {
    if (!HasWindow()) return;
    const CSecurityValues& v = m_values;
    CheckDlgButton(kSecure, v.Secure ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(k40Bits, v.Use128Bits ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(k128Bits, v.Use128Bits ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kUseUserPassword, v.UseUserPassword ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(kUserPassword, v.UserPassword);
    SetDlgItemText(kUserPassword2, v.UserPassword2);
    SetDlgItemText(kOwnerPassword, v.OwnerPassword);
    SetDlgItemText(kOwnerPassword2, v.OwnerPassword2);
    for (const auto& b : kPermissionBoxes) CheckDlgButton(b.id, (v.Permissions & b.bit) ? BST_UNCHECKED : BST_CHECKED);
}

void CSecurityTab::TakeControls() {
    if (!HasWindow()) return;
    CSecurityValues& v = m_values;
    v.Secure = IsDlgButtonChecked(kSecure) == BST_CHECKED;
    v.Use128Bits = IsDlgButtonChecked(k128Bits) == BST_CHECKED;
    v.UseUserPassword = IsDlgButtonChecked(kUseUserPassword) == BST_CHECKED;
    GetDlgItemText(kUserPassword, v.UserPassword);
    GetDlgItemText(kUserPassword2, v.UserPassword2);
    GetDlgItemText(kOwnerPassword, v.OwnerPassword);
    GetDlgItemText(kOwnerPassword2, v.OwnerPassword2);
    // Only the bits in the table change; other bits of Permissions keep their values.
    for (const auto& b : kPermissionBoxes) {
        if (IsDlgButtonChecked(b.id) == BST_CHECKED)
            v.Permissions &= ~b.bit;
        else
            v.Permissions |= b.bit;
    }
}

// Works from m_values, not from the boxes, so callers must take or update the controls beforehand.
void CSecurityTab::EnableControls() {
    if (!HasWindow()) return;
    const BOOL secure = m_values.Secure;
    const int show = secure ? SW_SHOW : SW_HIDE;
    for (UINT id : {kGroup, k40Bits, k128Bits, kUseUserPassword, kUserPassword, kUserPassword2, kNoPrinting,
                    kNoChanging, kNoCopying, kNoNotes}) {
        if (CWnd* c = GetDlgItem(id)) c->ShowWindow(show);
    }
    // The labels between the controls follow their group.
    for (CWnd* c = GetDlgItem(kGroup); c; c = c->GetWindow(GW_HWNDNEXT))
        if (c->GetDlgCtrlID() == -1 || c->GetDlgCtrlID() == 0xFFFF) c->ShowWindow(show);
    // The owner controls are missing from the first list because they depend on the settings tab
    // as well. With security off they are hidden regardless, and the group box needs no new size.
    if (!secure) {
        for (UINT id : {kOwnerLabel, kOwnerPassword, kOwnerLabel2, kOwnerPassword2})
            if (CWnd* c = GetDlgItem(id)) c->ShowWindow(SW_HIDE);
        return;
    }
    GetDlgItem(k128Bits)->EnableWindow(CSecurityValues::Allows128Bits(PdfLevel()));
    GetDlgItem(kUserPassword)->EnableWindow(m_values.UseUserPassword);
    GetDlgItem(kUserPassword2)->EnableWindow(m_values.UseUserPassword);

    const BOOL ownerShown = IsOwnerPasswordShown();
    for (UINT id : {kOwnerLabel, kOwnerPassword, kOwnerLabel2, kOwnerPassword2})
        if (CWnd* c = GetDlgItem(id)) c->ShowWindow(ownerShown ? SW_SHOW : SW_HIDE);
    // The group box ends just above the owner password, or a quarter of an edit's height
    // below its repetition.
    CWnd* group = GetDlgItem(kGroup);
    const RECT g = ControlRect(kGroup), label = ControlRect(kOwnerLabel), edit = ControlRect(kOwnerPassword2),
               first = ControlRect(kOwnerPassword);
    // An owner edit from 200 to 220 puts the bottom at 220 + 20 / 4 = 225. When hidden, a label
    // top of 180 and an edit top of 178 give 178 - 2 = 176. Only the height changes, as the width
    // is passed on and SWP_NOMOVE keeps the position.
    const int bottom = ownerShown ? edit.bottom + (edit.bottom - edit.top) / 4 : std::min(label.top, first.top) - 2;
    group->SetWindowPos(nullptr, 0, 0, g.right - g.left, bottom - g.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CSecurityTab::OnInitDialog() {
    BOOL result = CDocTab::OnInitDialog();
    // EM_LIMITTEXT bounds what the user enters; it does not shorten text that UpdateControls sets.
    SendDlgItemMessage(kUserPassword, EM_LIMITTEXT, CSecurityValues::kMaxPassword);
    SendDlgItemMessage(kOwnerPassword, EM_LIMITTEXT, CSecurityValues::kMaxPassword);
    SendDlgItemMessage(kUserPassword2, EM_LIMITTEXT, CSecurityValues::kMaxPassword);
    SendDlgItemMessage(kOwnerPassword2, EM_LIMITTEXT, CSecurityValues::kMaxPassword);
    // Done before the controls are filled, so that the 128-bit button is not checked while
    // EnableControls disables it.
    if (!CSecurityValues::Allows128Bits(PdfLevel())) m_values.Use128Bits = FALSE;
    UpdateControls();
    EnableControls();
    ApplyPendingSize();
    return result;
}

BOOL CSecurityTab::OnSetActive() {
    TakeControls();
    // The level may have changed on the settings tab since this page was last active. The same
    // goes for the owner password option, so EnableControls runs on each activation.
    if (!CSecurityValues::Allows128Bits(PdfLevel()) && m_values.Use128Bits) {
        m_values.Use128Bits = FALSE;
        UpdateControls();
    }
    EnableControls();
    return CDocTab::OnSetActive();
}

BOOL CSecurityTab::OnKillActive() {
    // Returning FALSE keeps this page active, so the user stays with the passwords that need
    // correcting.
    if (!Validate()) return FALSE;
    TakeControls();
    return CDocTab::OnKillActive();
}

BOOL CSecurityTab::OnApply() {
    // Checked before saving, so passwords that fail the check are not stored by Apply.
    if (!Validate()) return FALSE;
    SaveSettings(TRUE);
    return CDocTab::OnApply();
}

BOOL CSecurityTab::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    // The range test needs the permission ids to be consecutive from kNoPrinting to kNoNotes;
    // another button numbered between them would be handled here too.
    if (code == BN_CLICKED && (id == kSecure || id == k40Bits || id == k128Bits || (id >= kNoPrinting && id <= kNoNotes))) {
        TakeControls();
        if (id == kSecure) EnableControls();
        m_notifier.Changed(0);
        return TRUE;
    }
    if (code == BN_CLICKED && id == kUseUserPassword) {
        TakeControls();
        // Must come before SetFocus below, since a disabled edit cannot take the focus.
        EnableControls();
        m_notifier.Changed(-1);
        if (m_values.UseUserPassword) {
            if (CWnd* c = GetDlgItem(kUserPassword)) c->SetFocus();
        } else {
            // Both the values and the edits are cleared; text left in the edits would return to
            // m_values with the next TakeControls.
            m_values.UserPassword.Empty();
            m_values.UserPassword2.Empty();
            SetDlgItemText(kUserPassword, "");
            SetDlgItemText(kUserPassword2, "");
        }
        m_notifier.Changed(0);
        return TRUE;
    }
    if (code == EN_CHANGE &&
        (id == kUserPassword || id == kUserPassword2 || id == kOwnerPassword || id == kOwnerPassword2)) {
        m_notifier.Changed(2000);
        return TRUE;
    }
    return CDocTab::OnCommand(wParam, lParam);
}
