// CFontsTab: the document window's tab that chooses the fonts embedded in the PDF: the
// faces not embedded and the faces embedded, moved between two lists, and a box that
// embeds every font. The choice is stored per printer (CFontsValues), where the converter
// reads it.
#pragma once

#include <string>
#include <vector>

#include <TrueTypeFontList.h>

#include "DocTab.h"
#include "FontsValues.h"
#include "StringIds.h"

class CFontsTab : public CDocTab {
public:
    static constexpr UINT kTemplate = 54, kCaption = IDS_FONTS_CAPTION;
    enum : UINT {
        kNotEmbedded = 289,
        kEmbedded = 290,
        kAdd = 291,
        kRemove = 292,
        kAddAll = 293,
        kRemoveAll = 294,
        kNotEmbeddedLabel = 305,
        kShowGroup = 306,
        kDocumentFonts = 307,
        kAllFonts = 308,
        kEmbeddedLabel = 309,
        kAlwaysEmbed = 3025,
    };

    CFontsTab() : CDocTab(kTemplate, kCaption) {}

    void LoadSettings() { m_values.Load(GetPrinterName()); }
    BOOL SaveEmbedList();
    // Refreshes both lists; without force only the active page does, the others at their
    // next activation.
    void FillLists(BOOL force);
    CFontsValues& Values() { return m_values; }
    CTrueTypeFontList& InstalledFaces() { return m_installed; }
    // The faces of a list box.
    std::vector<std::string> ListFaces(UINT id) const;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    SIZE AddSizeDelta(int dx, int dy) override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // The faces the document's jobs use, in order (embedded pairs replacing their faces).
    std::vector<std::string> DocumentFaces() const;
    void EnableButtons();
    void Move(UINT from, UINT to, BOOL all);
    void SendToSheet(UINT message);

    CFontsValues m_values;
    CTrueTypeFontList m_installed;
    CListBox m_notEmbedded, m_embedded;
    BOOL m_bRefreshPending = FALSE;
};
