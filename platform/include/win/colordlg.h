// The colour dialog: the basic colours, sixteen custom colours the caller keeps, and a
// colour made from red, green and blue values.
#pragma once

#include "win/types.h"
#include "win/user.h"

typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef struct tagCHOOSECOLORA {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;  // 16 colours, read and written back
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
} CHOOSECOLORA, *LPCHOOSECOLORA;
typedef struct tagCHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
} CHOOSECOLORW, *LPCHOOSECOLORW;
#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_ENABLEHOOK 0x00000010
#define CC_ENABLETEMPLATE 0x00000020
#define CC_ENABLETEMPLATEHANDLE 0x00000040
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100
// The dialog's controls, for scripted choices and hooks.
#define COLOR_RED_EDIT 706
#define COLOR_GREEN_EDIT 707
#define COLOR_BLUE_EDIT 708
#define COLOR_ADD 712
#define COLOR_MIX 719
#define COLOR_BOX1 720
#define COLOR_CUSTOM1 721

// Runs the dialog modally; TRUE with rgbResult (and the custom colours) when OK was chosen,
// FALSE when cancelled or when the record is wrong.
BOOL ChooseColorA(LPCHOOSECOLORA choose);
BOOL ChooseColorW(LPCHOOSECOLORW choose);

#ifdef UNICODE
#define CHOOSECOLOR CHOOSECOLORW
#define ChooseColor ChooseColorW
#else
#define CHOOSECOLOR CHOOSECOLORA
#define ChooseColor ChooseColorA
#endif
