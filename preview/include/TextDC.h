// Device contexts that keep the text metrics of the font selected through them, so that
// text layout and the PDF writer read them without asking the device again.
#pragma once

#include <afxwin.h>

class CTextDC : public CDC {
public:
    // Selects the font and refreshes the kept metrics; null when the selection fails.
    CFont* SelectObject(CFont* font);
    using CDC::SelectObject;

    // The width of one character of the selected font; 0 when it cannot be had.
    int GetCharWidth(UINT character);
    using CDC::GetCharWidth;
    // Widths of the characters first .. last into widths (last - first + 1 values).
    BOOL GetCharWidths(UINT first, UINT last, int* widths);
    // A new zero-filled block of the size the selected font needs, filled with its outline
    // metrics; null when the font has none. Free it with free().
    OUTLINETEXTMETRICA* GetOutlineMetrics();

    // Re-reads the metrics of the font in the device context.
    void RefreshMetrics();

    TEXTMETRICA m_textMetrics{};
    int m_lineHeight = 0;  // tmHeight + tmExternalLeading
};

// The screen's device context (GetDC of no window), released when the object goes.
class CScreenDC : public CTextDC {
public:
    CScreenDC();
    ~CScreenDC() override;
};
