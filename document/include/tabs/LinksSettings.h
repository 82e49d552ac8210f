// The automatic-link settings of a printer: whether addresses in the printed text become
// link annotations, and how those links look. The Links tab shows them; the document window
// and the windowless save load, store and hand them to the converter with this same code.
#pragma once

#include <win/types.h>

#include <PdfOutline.h>

// Border kinds, widths and styles, as stored and as the tab's lists index them.
enum LinkBorderKind { kLinkBorderNone = 0, kLinkBorderUnderline = 1, kLinkBorderBox = 2 };

class CLinksSettings {
public:
    static constexpr int kCustomColors = 16;

    CLinksSettings();

    // The printer's values and the user's custom colours.
    void LoadSettings(LPCSTR printer);
    // TRUE when every value was written.
    BOOL SaveSettings(LPCSTR printer) const;
    // The style record the converter draws links with; callers ask for it only when
    // AutoLinks is on.
    const PdfLinkStyle* GetLinkStyle();
    // The link style when AutoLinks is on, else null.
    const PdfLinkStyle* GatherLinkStyle();

    int AutoLinks = 1;
    int LinkBorder = kLinkBorderUnderline;
    int LinkBorderStyle = 0;  // 0 solid, 1 dashed
    int LinkBorderSize = 0;   // 0 thin, 1 medium, 2 thick
    int SetLinkColor = 0;
    COLORREF LinkColor = RGB(0, 0, 255);
    COLORREF CustomColors[kCustomColors];

private:
    PdfLinkStyle style_;
};
