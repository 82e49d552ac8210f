// The colour dialog: the basic colours, sixteen custom colours the caller keeps, and a
// colour made from red, green and blue values.
#pragma once

#include <win/types.h>
#include <win/user.h>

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
// The dialog's controls, for hooks and for templates of its callers (CC_ENABLETEMPLATE):
// a template carries those it wants. COLOR_BOX1 and COLOR_CUSTOM1 only mark where the
// boxes go: 48 basic boxes (ids 800..847) and 16 custom ones (900..915) are laid out over
// them in rows of eight, each group following its area in the tab order. COLOR_MIX opens
// the part with the sample and the edits: every control right of the box areas.
#define COLOR_RED_EDIT 706
#define COLOR_GREEN_EDIT 707
#define COLOR_BLUE_EDIT 708
#define COLOR_CURRENT 709
#define COLOR_ADD 712
#define COLOR_MIX 719
#define COLOR_BOX1 720
#define COLOR_CUSTOM1 721
// This platform's names for the labels over the two box areas.
#define COLOR_BASIC_LABEL 740
#define COLOR_CUSTOM_LABEL 741
#ifndef pshHelp
#define pshHelp 0x040e  // shown only with CC_SHOWHELP
#endif

// Runs the dialog modally; TRUE with rgbResult (and the custom colours) when OK was chosen,
// FALSE when cancelled or when the record is wrong (ERROR_INVALID_PARAMETER) or its
// template is not found (ERROR_RESOURCE_NAME_NOT_FOUND). With CC_ENABLETEMPLATE the
// template is lpTemplateName (MAKEINTRESOURCE) of module hInstance; with
// CC_ENABLETEMPLATEHANDLE hInstance points to the template itself (an OrvDialogResource).
BOOL ChooseColorA(LPCHOOSECOLORA choose);
BOOL ChooseColorW(LPCHOOSECOLORW choose);

#ifdef UNICODE
#define CHOOSECOLOR CHOOSECOLORW
#define ChooseColor ChooseColorW
#else
#define CHOOSECOLOR CHOOSECOLORA
#define ChooseColor ChooseColorA
#endif
