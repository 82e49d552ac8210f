// Text output on device contexts: TextOut, ExtTextOut, PolyTextOut and DrawText, with the
// A/W names. Apart from the other drawing calls, so that the class library's device context
// (whose members carry these names) does not depend on every drawing call.
#pragma once

#include <win/types.h>

#include <win/gdi.h>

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
int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
int SetTextCharacterExtra(HDC dc, int extra);
int GetTextCharacterExtra(HDC dc);

#ifdef UNICODE
typedef POLYTEXTW POLYTEXT;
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
