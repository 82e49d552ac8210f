// The sizes and fonts of the non-client area, for SystemParametersInfo(SPI_GETNONCLIENTMETRICS).
// interim: declared apart from user.h, which every module includes, until the next change to
// the shared headers folds it in; include it where the record is used.
#pragma once

#include "win/gdi.h"
#include "win/user.h"

// cbSize is the whole record, or the record without iPaddedBorderWidth as older callers give it.
typedef struct tagNONCLIENTMETRICSA {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTA lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTA lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTA lfMenuFont;
    LOGFONTA lfStatusFont;
    LOGFONTA lfMessageFont;
    int iPaddedBorderWidth;
} NONCLIENTMETRICSA, *LPNONCLIENTMETRICSA;
typedef struct tagNONCLIENTMETRICSW {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTW lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTW lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTW lfMenuFont;
    LOGFONTW lfStatusFont;
    LOGFONTW lfMessageFont;
    int iPaddedBorderWidth;
} NONCLIENTMETRICSW, *LPNONCLIENTMETRICSW;
static_assert(sizeof(NONCLIENTMETRICSW) == 504, "NONCLIENTMETRICSW is 504 bytes");
static_assert(sizeof(NONCLIENTMETRICSA) == 344, "NONCLIENTMETRICSA is 344 bytes");

#ifdef UNICODE
#define NONCLIENTMETRICS NONCLIENTMETRICSW
#else
#define NONCLIENTMETRICS NONCLIENTMETRICSA
#endif
