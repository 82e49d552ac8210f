// Printer device contexts: CreateDC on a printer, documents and pages, and escapes.
// Drawing on a printer context reaches the printer's graphics driver.
#pragma once

#include <win/types.h>
#include <win/gdirecords.h>

#ifndef DM_ORIENTATION
#define DM_ORIENTATION 0x00000001
#define DM_PAPERSIZE 0x00000002
#define DM_PAPERLENGTH 0x00000004
#define DM_PAPERWIDTH 0x00000008
#define DM_SCALE 0x00000010
#define DM_COPIES 0x00000100
#define DM_DEFAULTSOURCE 0x00000200
#define DM_PRINTQUALITY 0x00000400
#define DM_COLOR 0x00000800
#define DM_DUPLEX 0x00001000
#define DM_YRESOLUTION 0x00002000
#define DM_TTOPTION 0x00004000
#define DM_COLLATE 0x00008000
#define DM_FORMNAME 0x00010000
#endif
#ifndef DMORIENT_PORTRAIT
#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#endif
#ifndef DMCOLOR_MONOCHROME
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
#endif

// Escapes that GDI answers itself, and the printer escapes a driver may support.
#define NEWFRAME 1
#define ABORTDOC 2
#define NEXTBAND 3
#define QUERYESCSUPPORT 8
#define SETABORTPROC 9
#define STARTDOC 10
#define ENDDOC 11
#define GETPHYSPAGESIZE 12
#define GETPRINTINGOFFSET 13
#define GETSCALINGFACTOR 14
#define SETCOPYCOUNT 17
#define PASSTHROUGH 19
#define GETTECHNOLOGY 20
#define POSTSCRIPT_DATA 37
#define POSTSCRIPT_IGNORE 38
#define METAFILE_DRIVER 2049
#define BEGIN_PATH 4096
#define CLIP_TO_PATH 4097
#define END_PATH 4098
#define POSTSCRIPT_PASSTHROUGH 4115
#define SPCLPASSTHROUGH2 4568

#define CLIP_SAVE 0
#define CLIP_RESTORE 1
#define CLIP_INCLUSIVE 2
#define CLIP_EXCLUSIVE 3

#define RENDERMODE_NO_DISPLAY 0
#define RENDERMODE_OPEN 1
#define RENDERMODE_CLOSED 2

#define SP_NOTREPORTED 0x4000
#define SP_ERROR (-1)
#define SP_APPABORT (-2)
#define SP_USERABORT (-3)
#define SP_OUTOFDISK (-4)
#define SP_OUTOFMEMORY (-5)

#define DI_APPBANDING 0x00000001
#define DI_ROPS_READ_DESTINATION 0x00000002

typedef struct _DOCINFOA {
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput;
    LPCSTR lpszDatatype;
    DWORD fwType;
} DOCINFOA, *LPDOCINFOA;

typedef struct _DOCINFOW {
    int cbSize;
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput;
    LPCWSTR lpszDatatype;
    DWORD fwType;
} DOCINFOW, *LPDOCINFOW;

typedef BOOL(CALLBACK* ABORTPROC)(HDC, int);

// A printer context: `device` names the printer; `driver` and `output` are not needed to
// find it. The settings, when given, go to the driver as they are.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* settings);
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* settings);
// New settings for a printer context between pages; the running document goes on.
HDC ResetDCA(HDC dc, const DEVMODEA* settings);
HDC ResetDCW(HDC dc, const DEVMODEW* settings);

// Each answers a positive value for success and SP_ERROR (or another SP_ value) otherwise;
// StartDoc answers the job's id.
int StartDocA(HDC dc, const DOCINFOA* info);
int StartDocW(HDC dc, const DOCINFOW* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
int SetAbortProc(HDC dc, ABORTPROC proc);

int Escape(HDC dc, int escape, int inSize, LPCSTR in, LPVOID out);
int ExtEscape(HDC dc, int escape, int inSize, LPCSTR in, int outSize, LPSTR out);
int DrawEscape(HDC dc, int escape, int inSize, LPCSTR in);

#ifdef UNICODE
typedef DOCINFOW DOCINFO;
#define CreateDC CreateDCW
#define ResetDC ResetDCW
#define StartDoc StartDocW
#else
typedef DOCINFOA DOCINFO;
#define CreateDC CreateDCA
#define ResetDC ResetDCA
#define StartDoc StartDocA
#endif
