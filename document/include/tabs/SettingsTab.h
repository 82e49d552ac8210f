// CSettingsTab: the document window's tab for what is not about one document: PDF level,
// owner password shown, auto-saving, saving on close, the dispatcher at logon, and the
// buttons that save defaults, empty or choose the auto-save folder, edit the e-mail
// defaults and add a printer. Its values live in a CSettingsValues.
#pragma once

#include <functional>

#include "DocTab.h"
#include "SettingsValues.h"
#include "StringIds.h"

// What the tab asks of its document window; an empty action leaves its button without
// effect.
struct SettingsTabActions {
    // Stores every tab's values with force and writes the settings INI file.
    std::function<void()> saveTabSettings;
    // The e-mail settings dialog on these values; nonzero when the user chose OK.
    std::function<BOOL(CSettingsValues&)> editEmail;
    std::function<void()> addPrinter;
};

class CSettingsTab : public CDocTab {
public:
    static constexpr UINT kTemplate = 303, kCaption = IDS_SETTINGS_CAPTION;
    enum : UINT {
        kEmptyAutoSave = 78,
        kSaveDefaults = 191,
        kAddPrinter = 211,
        kSessions = 220,
        kSessionsSpin = 221,
        kMaxSize = 222,
        kMaxSizeSpin = 223,
        kAutoSaveFolder = 227,
        kShowOwnerPassword = 3021,
        kPdfLevel = 3047,
        kPdfLevelLabel = 3048,
        kSaveOnClose = 3095,
        kKeepRunning = 3160,
        kEmailSettings = 3209,
    };
    static constexpr UINT kLevelStrings = IDS_PDF_LEVEL_AUTOMATIC, kEmptyAutoSaveText = IDS_EMPTY_AUTOSAVE_BUTTON,
                          kLevel128Question = IDS_LEVEL_128_QUESTION, kPanelQuestion = IDS_PANEL_QUESTION,
                          kCaptionQuestion = IDS_CAPTION_QUESTION, kEmptyQuestion = IDS_EMPTY_AUTOSAVE_QUESTION,
                          kEmptyQuestionOne = IDS_EMPTY_AUTOSAVE_QUESTION_ONE;

    CSettingsTab() : CDocTab(kTemplate, kCaption) {}

    void LoadSettings() { m_values.Load(GetPrinterName()); }
    BOOL SaveSettings();
    WORD GetPdfLevel() const { return m_values.GetPdfLevel(); }
    void GatherSettings(PdfDocSettings* settings);
    CSettingsValues& Values() { return m_values; }
    const CSettingsValues& Values() const { return m_values; }
    void SetActions(SettingsTabActions actions) { m_actions = std::move(actions); }

    void UpdateControls();
    void TakeControls();
    // The empty-auto-save-folder button: enabled with the number of PDFs in the folder.
    void RefreshEmptyButton();

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void OnPdfLevelChanged();
    void EmptyAutoSaveFolder();
    void ChooseAutoSaveFolder();

    CSettingsValues m_values;
    SettingsTabActions m_actions;
};
