// Texts of captions and controls: without the "&" that marks a mnemonic, or cut to fit a
// caption.
#pragma once

#include <afxwin.h>

void RemoveAmpersands(CWnd* window);
CString RemoveAmpersandsFromString(LPCSTR text);
CString TruncateForCaption(LPCSTR text, int length);
