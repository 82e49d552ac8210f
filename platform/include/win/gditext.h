// Text output on device contexts: TextOut, ExtTextOut, PolyTextOut and DrawText, with the
// A/W names. Apart from the other drawing calls, so that the class library's device context
// (whose members carry these names) does not depend on every drawing call.
#pragma once

#include <win/types.h>

#include <win/gdi.h>

// ---- options ---------------------------------------------------------------------------------
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080
#define ETO_IGNORELANGUAGE 0x1000
// Makes the spacing array hold x,y pairs, so 3 characters need 6 entries, not 3.
#define ETO_PDY 0x2000

#define TA_RTLREADING 256
// The sum works as an OR only because the terms share no bits: 24 + 6 + 1 + 256 = 287.
#define TA_MASK (TA_BASELINE + TA_CENTER + TA_UPDATECP + TA_RTLREADING)

// Top and left are zero, so `format & DT_LEFT` is never true; test that the centre, right and
// bottom bits are absent instead.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
// With this flag, bits 8 to 15 carry the tab width, overlapping the flags from DT_NOCLIP to
// DT_END_ELLIPSIS: a width of 4 is 0x400, the same bit as DT_CALCRECT.
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_HIDEPREFIX 0x00100000

typedef struct tagPOLYTEXTA {
    int x;
    int y;
    UINT n;
    LPCSTR lpstr;
    UINT uiFlags;
    RECT rcl;
    int* pdx;
} POLYTEXTA, *PPOLYTEXTA;

typedef struct tagPOLYTEXTW {
    int x;
    int y;
    // Counts WCHAR units, not bytes.
    UINT n;
    LPCWSTR lpstr;
    UINT uiFlags;
    RECT rcl;
    int* pdx;
} POLYTEXTW, *PPOLYTEXTW;

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
BOOL PolyTextOutA(HDC dc, const POLYTEXTA* texts, int count);
BOOL PolyTextOutW(HDC dc, const POLYTEXTW* texts, int count);
// A count of -1 means the text ends at its null.
int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
int SetTextCharacterExtra(HDC dc, int extra);
int GetTextCharacterExtra(HDC dc);

#ifdef UNICODE
typedef POLYTEXTW POLYTEXT;
// Macros ignore scope, so a class member named TextOut is renamed as well; its declaration and its
// callers must see the same definition, or their names differ.
#define TextOut TextOutW
#define ExtTextOut ExtTextOutW
#define PolyTextOut PolyTextOutW
#define DrawText DrawTextW
#else
typedef POLYTEXTA POLYTEXT;
#define TextOut TextOutA
#define ExtTextOut ExtTextOutA
#define PolyTextOut PolyTextOutA
#define DrawText DrawTextA
#endif
