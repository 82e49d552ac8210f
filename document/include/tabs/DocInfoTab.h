// CDocInfoTab: the document window's tab for the PDF's document information and the
// viewer preferences (layout, panel, window, initial page, zoom). Its values live in a
// CDocInfoValues, which a sheet without a window uses alone.
#pragma once

#include "DocInfoValues.h"
#include "DocTab.h"
#include "StringIds.h"

class CDocInfoTab : public CDocTab {
public:
    static constexpr UINT kTemplate = 304, kCaption = IDS_DOCINFO_CAPTION;
    enum : UINT {
        kDefaults = 104,
        kCustomZoomLabel = 109,
        kCustomZoomUnit = 206,
        kTitle = 295,
        kSubject = 296,
        kAuthor = 297,
        kKeywords = 298,
        kShowPanel = 3164,
        kZoom = 3167,
        kInitialPage = 3169,
        kInitialPageSpin = 3170,
        kResizeWindow = 3171,
        kCenterWindow = 3172,
        kFullScreen = 3173,
        kCaptionList = 3175,
        kHideMenuBar = 3176,
        kHideToolbar = 3177,
        kHideWindowUI = 3178,
        kCustomZoom = 3179,
        kCustomZoomSpin = 3180,
        kPageLayout = 3181,
        kContinuous = 3183,
        kOddLeft = 3184,
        kFitContent = 3186,
    };
    static constexpr int kChangeDelay = 2000;

    CDocInfoTab() : CDocTab(kTemplate, kCaption) {}

    void LoadSettings() { m_values.Load(GetPrinterName()); }
    // Stores only with force, in a sheet without a window or in a settings-only sheet, so
    // that closing the document window does not keep one document's title for the next.
    BOOL SaveSettings(BOOL force);
    int GetInitialPage();
    void GetZoom(int* type, int* value);
    // Takes the controls (when the window exists) and fills the settings' document
    // information and viewer preferences.
    void GatherSettings(PdfDocSettings* settings);
    CDocInfoValues& Values() { return m_values; }

    // Under a legacy ANSI code page, asks before a save whether to go on where a field holds
    // characters the page cannot keep (the PDF keeps them; a file name or a setting made of
    // the text cannot); FALSE, with the field focused, when the user would rather change it.
    // TRUE without a window.
    BOOL ConfirmTextKept();

    // Values to controls and back (only while the window exists).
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
    void FillPanelList();
    void OnZoomChanged();

    CDocInfoValues m_values;
    BOOL m_bInitialising = TRUE;
};
