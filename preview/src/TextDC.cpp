/*
 * Keeps the cached text metrics in step with the font selected into a device context, and answers
 * width and outline queries from it. The screen variant borrows the screen's context for its own
 * lifetime.
 */
#include "TextDC.h"

#include <cstdlib>

CFont* CTextDC::SelectObject(CFont* font) {
    CFont* previous = CDC::SelectObject(font);
    if (previous != nullptr) RefreshMetrics();
    return previous;
}

void CTextDC::RefreshMetrics() {
    TEXTMETRICA metrics{};
    // When the query fails, the earlier metrics and line height stay.
    if (m_hDC != nullptr && ::GetTextMetricsA(m_hDC, &metrics)) {
        m_textMetrics = metrics;
        m_lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
    }
}

int CTextDC::GetCharWidth(UINT character) {
    int width = 0;
    return ::GetCharWidthA(m_hDC, character, character, &width) ? width : 0;
}

BOOL CTextDC::GetCharWidths(UINT first, UINT last, int* widths) {
    return last >= first && ::GetCharWidthA(m_hDC, first, last, widths);
}

// The size is asked first because strings follow the structure. Returns null when the font has no
// outline metrics; otherwise the caller releases the block with std::free.
OUTLINETEXTMETRICA* CTextDC::GetOutlineMetrics() {
    UINT size = ::GetOutlineTextMetricsA(m_hDC, 0, nullptr);
    if (size < sizeof(OUTLINETEXTMETRICA)) return nullptr;
    auto* metrics = static_cast<OUTLINETEXTMETRICA*>(std::calloc(1, size));
    if (metrics == nullptr) return nullptr;
    if (::GetOutlineTextMetricsA(m_hDC, size, metrics) == 0) {
        std::free(metrics);
        return nullptr;
    }
    return metrics;
}

CScreenDC::CScreenDC() {
    if (Attach(::GetDC(nullptr))) RefreshMetrics();
}

CScreenDC::~CScreenDC() {
    // The screen's context is released, not deleted as CDC would.
    HDC dc = Detach();
    if (dc != nullptr) ::ReleaseDC(nullptr, dc);
}
