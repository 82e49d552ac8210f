/*
 * Prepares text for captions by removing ampersands, from a string or from a window's own text,
 * and by limiting its length.
 */
#include "CaptionText.h"

#include <algorithm>
#include <vector>

#include "StringUtil.h"

CString RemoveAmpersandsFromString(LPCSTR text) {
    CString out;
    for (LPCSTR p = text ? text : ""; *p; ++p) {
        // A double-byte character is copied whole, and the test of p[1] keeps a lone lead byte
        // from carrying p past the terminator.
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) {
            out += *p++;
            out += *p;
        } else if (*p != '&') {
            out += *p;
        }
    }
    return out;
}

void RemoveAmpersands(CWnd* window) {
    if (!window || !window->m_hWnd) return;
    CString text;
    window->GetWindowText(text);
    window->SetWindowText(RemoveAmpersandsFromString(text));
}

CString TruncateForCaption(LPCSTR text, int length) {
    std::vector<char> buffer(static_cast<size_t>(std::max(length, 1)) + 1);
    CopyTruncated(buffer.data(), text ? text : "", length + 1);
    return CString(buffer.data());
}
