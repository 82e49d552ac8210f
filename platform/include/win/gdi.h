// Device contexts, drawing objects and fonts. Fonts are real faces found through
// fontconfig and read with FreeType; every answer about one font comes from one face,
// so glyph ids, widths, metrics and the font bytes agree.
#pragma once

#include <win/types.h>

// ---- object kinds and stock objects -------------------------------------------------
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13
#define OBJ_COLORSPACE 14

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

#define GDI_ERROR 0xFFFFFFFFu
#define HGDI_ERROR ((HANDLE)(LONG_PTR)-1)
#define CLR_INVALID 0xFFFFFFFFu

// ---- pens, brushes, bitmaps ---------------------------------------------------------
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

typedef struct tagLOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

// ---- device contexts ----------------------------------------------------------------
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMMARKERS 20
#define NUMFONTS 22
#define NUMCOLORS 24
#define PDEVICESIZE 26
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define VREFRESH 116
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118
#define BLTALIGNMENT 119

#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2

#define RC_BITBLT 0x0001
#define RC_BANDING 0x0002
#define RC_SCALING 0x0004
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

#define TC_OP_CHARACTER 0x0001
#define TC_CP_STROKE 0x0004
#define TC_CR_ANY 0x0010
#define TC_SA_DOUBLE 0x0020
#define TC_SA_INTEGER 0x0040
#define TC_SA_CONTIN 0x0080
#define TC_EA_DOUBLE 0x0100
#define TC_IA_ABLE 0x0200
#define TC_UA_ABLE 0x0400
#define TC_SO_ABLE 0x0800
#define TC_RA_ABLE 0x2000

#define MM_TEXT 1

#define TRANSPARENT 1
#define OPAQUE 2

#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

// ---- fonts --------------------------------------------------------------------------
#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define MAC_CHARSET 77
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define HANGUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define OEM_CHARSET 255

#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8

#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define CLIP_LH_ANGLES 0x10
#define CLIP_TT_ALWAYS 0x20
#define CLIP_EMBEDDED 0x80

#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5

#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

// tmPitchAndFamily bits; TMPF_FIXED_PITCH set means a *variable* pitch font.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08

#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

#define NTM_ITALIC 0x00000001
#define NTM_BOLD 0x00000020
#define NTM_REGULAR 0x00000040
#define NTM_PS_OPENTYPE 0x00020000
#define NTM_TT_OPENTYPE 0x00040000

#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20

#define GCP_DBCS 0x0001
#define GCP_REORDER 0x0002
#define GCP_USEKERNING 0x0008
#define GCP_GLYPHSHAPE 0x0010
#define GCP_LIGATE 0x0020
#define GCP_DIACRITIC 0x0100
#define GCP_KASHIDA 0x0400
#define GCP_ERROR 0x8000
#define FLI_MASK 0x103B
#define GCP_JUSTIFY 0x00010000
#define FLI_GLYPHS 0x00040000
#define GCP_CLASSIN 0x00080000
#define GCP_MAXEXTENT 0x00100000
#define GCP_JUSTIFYIN 0x00200000
#define GCP_DISPLAYZWG 0x00400000
#define GCP_SYMSWAPOFF 0x00800000
#define GCPCLASS_LATIN 1
#define GCPCLASS_HEBREW 2
#define GCPCLASS_ARABIC 2

#define GGI_MARK_NONEXISTING_GLYPHS 0x0001

#define GGO_METRICS 0
#define GGO_BITMAP 1
#define GGO_NATIVE 2
#define GGO_BEZIER 3
#define GGO_GRAY2_BITMAP 4
#define GGO_GRAY4_BITMAP 5
#define GGO_GRAY8_BITMAP 6
#define GGO_GLYPH_INDEX 0x0080
#define GGO_UNHINTED 0x0100

#define TT_POLYGON_TYPE 24
#define TT_PRIM_LINE 1
#define TT_PRIM_QSPLINE 2
#define TT_PRIM_CSPLINE 3

typedef struct tagLOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA is 60 bytes in records");

typedef struct tagLOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW is 92 bytes in records");

typedef struct tagTEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;
static_assert(sizeof(TEXTMETRICA) == 56, "TEXTMETRICA is 56 bytes in records");

typedef struct tagTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;

typedef struct tagNEWTEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
} NEWTEXTMETRICA, *LPNEWTEXTMETRICA;

typedef struct tagNEWTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
} NEWTEXTMETRICW, *LPNEWTEXTMETRICW;

typedef struct tagFONTSIGNATURE {
    DWORD fsUsb[4];
    DWORD fsCsb[2];
} FONTSIGNATURE, *PFONTSIGNATURE, *LPFONTSIGNATURE;

typedef struct tagNEWTEXTMETRICEXA {
    NEWTEXTMETRICA ntmTm;
    FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXA;

typedef struct tagNEWTEXTMETRICEXW {
    NEWTEXTMETRICW ntmTm;
    FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXW;

typedef struct tagENUMLOGFONTEXA {
    LOGFONTA elfLogFont;
    BYTE elfFullName[LF_FULLFACESIZE];
    BYTE elfStyle[LF_FACESIZE];
    BYTE elfScript[LF_FACESIZE];
} ENUMLOGFONTEXA, *LPENUMLOGFONTEXA;

typedef struct tagENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
} ENUMLOGFONTEXW, *LPENUMLOGFONTEXW;

// The callback gets an ENUMLOGFONTEX and a NEWTEXTMETRICEX behind these pointers.
typedef int(CALLBACK* FONTENUMPROCA)(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM);
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);

typedef struct tagPANOSE {
    BYTE bFamilyType;
    BYTE bSerifStyle;
    BYTE bWeight;
    BYTE bProportion;
    BYTE bContrast;
    BYTE bStrokeVariation;
    BYTE bArmStyle;
    BYTE bLetterform;
    BYTE bMidline;
    BYTE bXHeight;
} PANOSE, *LPPANOSE;

// The four name fields hold byte offsets from the start of the structure to the
// strings stored after it, not addresses.
typedef struct _OUTLINETEXTMETRICA {
    UINT otmSize;
    TEXTMETRICA otmTextMetrics;
    BYTE otmFiller;
    PANOSE otmPanoseNumber;
    UINT otmfsSelection;
    UINT otmfsType;
    int otmsCharSlopeRise;
    int otmsCharSlopeRun;
    int otmItalicAngle;
    UINT otmEMSquare;
    int otmAscent;
    int otmDescent;
    UINT otmLineGap;
    UINT otmsCapEmHeight;
    UINT otmsXHeight;
    RECT otmrcFontBox;
    int otmMacAscent;
    int otmMacDescent;
    UINT otmMacLineGap;
    UINT otmusMinimumPPEM;
    POINT otmptSubscriptSize;
    POINT otmptSubscriptOffset;
    POINT otmptSuperscriptSize;
    POINT otmptSuperscriptOffset;
    UINT otmsStrikeoutSize;
    int otmsStrikeoutPosition;
    int otmsUnderscoreSize;
    int otmsUnderscorePosition;
    PSTR otmpFamilyName;
    PSTR otmpFaceName;
    PSTR otmpStyleName;
    PSTR otmpFullName;
} OUTLINETEXTMETRICA, *POUTLINETEXTMETRICA, *LPOUTLINETEXTMETRICA;

typedef struct _OUTLINETEXTMETRICW {
    UINT otmSize;
    TEXTMETRICW otmTextMetrics;
    BYTE otmFiller;
    PANOSE otmPanoseNumber;
    UINT otmfsSelection;
    UINT otmfsType;
    int otmsCharSlopeRise;
    int otmsCharSlopeRun;
    int otmItalicAngle;
    UINT otmEMSquare;
    int otmAscent;
    int otmDescent;
    UINT otmLineGap;
    UINT otmsCapEmHeight;
    UINT otmsXHeight;
    RECT otmrcFontBox;
    int otmMacAscent;
    int otmMacDescent;
    UINT otmMacLineGap;
    UINT otmusMinimumPPEM;
    POINT otmptSubscriptSize;
    POINT otmptSubscriptOffset;
    POINT otmptSuperscriptSize;
    POINT otmptSuperscriptOffset;
    UINT otmsStrikeoutSize;
    int otmsStrikeoutPosition;
    int otmsUnderscoreSize;
    int otmsUnderscorePosition;
    PSTR otmpFamilyName;
    PSTR otmpFaceName;
    PSTR otmpStyleName;
    PSTR otmpFullName;
} OUTLINETEXTMETRICW, *POUTLINETEXTMETRICW, *LPOUTLINETEXTMETRICW;

typedef struct _ABC {
    int abcA;
    UINT abcB;
    int abcC;
} ABC, *PABC, *LPABC;

typedef struct tagGCP_RESULTSA {
    DWORD lStructSize;
    LPSTR lpOutString;
    UINT* lpOrder;
    int* lpDx;
    int* lpCaretPos;
    LPSTR lpClass;
    LPWSTR lpGlyphs;
    UINT nGlyphs;
    int nMaxFit;
} GCP_RESULTSA, *LPGCP_RESULTSA;

typedef struct tagGCP_RESULTSW {
    DWORD lStructSize;
    LPWSTR lpOutString;
    UINT* lpOrder;
    int* lpDx;
    int* lpCaretPos;
    LPSTR lpClass;
    LPWSTR lpGlyphs;
    UINT nGlyphs;
    int nMaxFit;
} GCP_RESULTSW, *LPGCP_RESULTSW;

typedef struct _GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    short gmCellIncX;
    short gmCellIncY;
} GLYPHMETRICS, *LPGLYPHMETRICS;

typedef struct _FIXED {
    WORD fract;
    short value;
} FIXED;

typedef struct _MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
} MAT2, *LPMAT2;

typedef struct tagPOINTFX {
    FIXED x;
    FIXED y;
} POINTFX, *LPPOINTFX;

typedef struct tagTTPOLYCURVE {
    WORD wType;
    WORD cpfx;
    POINTFX apfx[1];
} TTPOLYCURVE, *LPTTPOLYCURVE;

typedef struct tagTTPOLYGONHEADER {
    DWORD cb;
    DWORD dwType;
    POINTFX pfxStart;
} TTPOLYGONHEADER, *LPTTPOLYGONHEADER;

typedef struct tagKERNINGPAIR {
    WORD wFirst;
    WORD wSecond;
    int iKernAmount;
} KERNINGPAIR, *LPKERNINGPAIR;

// ---- objects and device contexts ----------------------------------------------------
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// An object still selected into a device context is deleted when it is deselected.
BOOL DeleteObject(HGDIOBJ object);
int GetObjectA(HANDLE object, int size, LPVOID buffer);
int GetObjectW(HANDLE object, int size, LPVOID buffer);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
DWORD GetObjectType(HGDIOBJ object);
// The number of GDI objects (GR_GDIOBJECTS) the process holds: device contexts and every
// object not yet deleted, stock objects included.
#define GR_GDIOBJECTS 0
DWORD GetGuiResources(HANDLE process, DWORD flags);
HGDIOBJ GetStockObject(int index);

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);

// The screen is a 96-dpi, 32-bit display of 1920 x 1080 pixels. GetDC(nullptr) gives a
// context of the screen; a window's context draws into its top-level back buffer.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int GetMapMode(HDC dc);

// ---- fonts --------------------------------------------------------------------------
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face);

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
// With size 0 or no buffer: the size the structure and its strings need.
UINT GetOutlineTextMetricsA(HDC dc, UINT size, LPOUTLINETEXTMETRICA metrics);
UINT GetOutlineTextMetricsW(HDC dc, UINT size, LPOUTLINETEXTMETRICW metrics);
int GetTextFaceA(HDC dc, int size, LPSTR face);
int GetTextFaceW(HDC dc, int size, LPWSTR face);
// Widths are unhinted advances of the glyph each code maps to, the same mapping as
// GetCharacterPlacement; a code without a glyph gets the advance of glyph 0.
BOOL GetCharWidthA(HDC dc, UINT first, UINT last, LPINT widths);
BOOL GetCharWidthW(HDC dc, UINT first, UINT last, LPINT widths);
BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, LPINT widths);
BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, LPINT widths);
BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, LPABC widths);
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC widths);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
// No reordering, ligation or double-byte pairing is ever done: always 0.
DWORD GetFontLanguageInfo(HDC dc);
// One glyph per byte (per UTF-16 unit), no shaping. A code without a glyph gives glyph 0
// (where Windows would give the default glyph), which callers take as "no glyph".
DWORD GetCharacterPlacementA(HDC dc, LPCSTR text, int count, int maxExtent, LPGCP_RESULTSA results, DWORD flags);
DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent, LPGCP_RESULTSW results, DWORD flags);
DWORD GetGlyphIndicesA(HDC dc, LPCSTR text, int count, LPWORD glyphs, DWORD flags);
DWORD GetGlyphIndicesW(HDC dc, LPCWSTR text, int count, LPWORD glyphs, DWORD flags);
// Table 0 is the selected face's data from its own offset table on (in a collection the
// member's directory, never the collection header); other tables by tag, the four tag
// bytes read as a little-endian DWORD. The bytes are the file's, unmodified.
DWORD GetFontData(HDC dc, DWORD table, DWORD offset, LPVOID buffer, DWORD size);
// A table of the selected face read where its bytes lie instead of copied (table 0 as for
// GetFontData): *data and *length stay valid, whatever becomes of the font and the device
// context, until OrvReleaseFontData(*hold). FALSE for a table the face lacks.
BOOL OrvViewFontData(HDC dc, DWORD table, const BYTE** data, DWORD* length, HANDLE* hold);
void OrvReleaseFontData(HANDLE hold);
// What tells the file behind a font's bytes apart from every other file and from itself
// before any change: a driver that keeps what it made of the bytes between jobs can know
// them unchanged without reading them. The times are nanoseconds since 1970.
typedef struct _ORV_FILE_IDENTITY {
    ULONGLONG device;
    ULONGLONG inode;
    ULONGLONG size;
    LONGLONG modified;
    LONGLONG changed;  // the file's status change, which no user can set back
} ORV_FILE_IDENTITY;

// An installed face as a job names it instead of carrying its bytes: the file, the member
// of a collection, and a hash of the face's data (its table directory, whose records hold
// every table's checksum, and every table but the outlines).
typedef struct _ORV_FACE_REFERENCE {
    ORV_FILE_IDENTITY file;
    ULONG faceIndex;
    ULONGLONG hash;
} ORV_FACE_REFERENCE;

// The reference of the face selected into the device context; FALSE when it is no
// installed face (added at run time or from memory) or its file may have changed since it
// was mapped.
BOOL OrvGetFaceReference(HDC dc, ORV_FACE_REFERENCE* reference);

// The colour picture of a glyph of the face selected into the device context, for a face
// whose glyphs are pictures (colour bitmaps): its size in pixels and the box it fills, in
// ems of the font from the glyph's origin, y up.
typedef struct _ORV_COLOR_GLYPH {
    UINT width;
    UINT height;
    double left, top, right, bottom;
} ORV_COLOR_GLYPH;
// Whether the face selected into the device context draws its glyphs in colour: 0 when not,
// ORV_COLOR_PICTURES when as pictures (OrvGetColorGlyph), ORV_COLOR_LAYERS when as layers of
// outline glyphs each filled with a colour (OrvGetColorLayers).
#define ORV_COLOR_PICTURES 1
#define ORV_COLOR_LAYERS 2
BOOL OrvIsColorFace(HDC dc);
// The bytes of the glyph's picture (width x height pixels of straight-alpha BGRA, rows top
// down), copied into `pixels` when `size` holds them all, with `info` filled; 0 when the
// face has no picture of the glyph (the last error ERROR_NOT_SUPPORTED when it has one of a
// kind not drawn, JPEG or TIFF: the glyph is drawn as its outline), GDI_ERROR when the
// picture or the tables that locate it are damaged (the caller tells these: only it may know
// the face by the name its user gave).
DWORD OrvGetColorGlyph(HDC dc, UINT glyph, ORV_COLOR_GLYPH* info, DWORD size, LPVOID pixels);

// One layer of a colour glyph: the outline of `glyph` (GetGlyphOutlineW with GGO_GLYPH_INDEX)
// filled with `color` at `alpha` (255 opaque), or with the text's colour when `textColor`.
typedef struct _ORV_COLOR_LAYER {
    UINT glyph;
    COLORREF color;
    BYTE alpha;
    BOOL textColor;
} ORV_COLOR_LAYER;
// The layers of a glyph of a face of layers, bottom first, up to `count` of them copied into
// `layers`; returns how many it has: 0 when the glyph is drawn as its own outline in the text's
// colour, GDI_ERROR when the face's layer tables are damaged (then every glyph is drawn so; the
// caller tells it, as for OrvGetColorGlyph).
DWORD OrvGetColorLayers(HDC dc, UINT glyph, ORV_COLOR_LAYER* layers, DWORD count);

// The families an enumeration of every charset lists (installed faces and those added at
// run time, not the hidden ones), each once, for a program that needs their names alone:
// no face is opened for it, so a face that cannot be opened may be among them. Calls `proc`
// for each until it returns 0; returns the last value it returned (1 when there was none).
int OrvEnumFontFamilyNames(int (*proc)(LPCWSTR family, LPARAM param), LPARAM param);
DWORD GetGlyphOutlineA(HDC dc, UINT ch, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix);
DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix);
DWORD GetKerningPairsA(HDC dc, DWORD count, LPKERNINGPAIR pairs);
DWORD GetKerningPairsW(HDC dc, DWORD count, LPKERNINGPAIR pairs);

int EnumFontFamiliesExA(HDC dc, LPLOGFONTA font, FONTENUMPROCA proc, LPARAM param, DWORD flags);
int EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM param, DWORD flags);

// Fonts added at run time belong to this process. The name is a font file (TrueType, or a
// collection) or a resource file written by CreateScalableFontResource. Each call adds a
// reference that one removal takes away. Only TrueType-outline faces are taken.
int AddFontResourceA(LPCSTR name);
int AddFontResourceW(LPCWSTR name);
int AddFontResourceExA(LPCSTR name, DWORD flags, LPVOID reserved);
int AddFontResourceExW(LPCWSTR name, DWORD flags, LPVOID reserved);
BOOL RemoveFontResourceA(LPCSTR name);
BOOL RemoveFontResourceW(LPCWSTR name);
BOOL RemoveFontResourceExA(LPCSTR name, DWORD flags, LPVOID reserved);
BOOL RemoveFontResourceExW(LPCWSTR name, DWORD flags, LPVOID reserved);
HANDLE AddFontMemResourceEx(LPVOID data, DWORD size, LPVOID reserved, DWORD* fonts);
BOOL RemoveFontMemResourceEx(HANDLE fonts);
// Writes a resource file naming the font file; hidden 1 keeps the font out of enumeration.
// The resource file must not exist yet.
BOOL CreateScalableFontResourceA(DWORD hidden, LPCSTR resourceFile, LPCSTR fontFile, LPCSTR currentPath);
BOOL CreateScalableFontResourceW(DWORD hidden, LPCWSTR resourceFile, LPCWSTR fontFile, LPCWSTR currentPath);

#ifdef UNICODE
typedef LOGFONTW LOGFONT;
typedef TEXTMETRICW TEXTMETRIC;
typedef NEWTEXTMETRICW NEWTEXTMETRIC;
typedef NEWTEXTMETRICEXW NEWTEXTMETRICEX;
typedef ENUMLOGFONTEXW ENUMLOGFONTEX;
typedef OUTLINETEXTMETRICW OUTLINETEXTMETRIC;
typedef GCP_RESULTSW GCP_RESULTS;
typedef FONTENUMPROCW FONTENUMPROC;
#define GetObject GetObjectW
#define CreateFontIndirect CreateFontIndirectW
#define CreateFont CreateFontW
#define GetTextMetrics GetTextMetricsW
#define GetOutlineTextMetrics GetOutlineTextMetricsW
#define GetTextFace GetTextFaceW
#define GetCharWidth GetCharWidthW
#define GetCharWidth32 GetCharWidth32W
#define GetCharABCWidths GetCharABCWidthsW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetCharacterPlacement GetCharacterPlacementW
#define GetGlyphIndices GetGlyphIndicesW
#define GetGlyphOutline GetGlyphOutlineW
#define GetKerningPairs GetKerningPairsW
#define EnumFontFamiliesEx EnumFontFamiliesExW
#define AddFontResource AddFontResourceW
#define AddFontResourceEx AddFontResourceExW
#define RemoveFontResource RemoveFontResourceW
#define RemoveFontResourceEx RemoveFontResourceExW
#define CreateScalableFontResource CreateScalableFontResourceW
#else
typedef LOGFONTA LOGFONT;
typedef TEXTMETRICA TEXTMETRIC;
typedef NEWTEXTMETRICA NEWTEXTMETRIC;
typedef NEWTEXTMETRICEXA NEWTEXTMETRICEX;
typedef ENUMLOGFONTEXA ENUMLOGFONTEX;
typedef OUTLINETEXTMETRICA OUTLINETEXTMETRIC;
typedef GCP_RESULTSA GCP_RESULTS;
typedef FONTENUMPROCA FONTENUMPROC;
#define GetObject GetObjectA
#define CreateFontIndirect CreateFontIndirectA
#define CreateFont CreateFontA
#define GetTextMetrics GetTextMetricsA
#define GetOutlineTextMetrics GetOutlineTextMetricsA
#define GetTextFace GetTextFaceA
#define GetCharWidth GetCharWidthA
#define GetCharWidth32 GetCharWidth32A
#define GetCharABCWidths GetCharABCWidthsA
#define GetTextExtentPoint32 GetTextExtentPoint32A
#define GetCharacterPlacement GetCharacterPlacementA
#define GetGlyphIndices GetGlyphIndicesA
#define GetGlyphOutline GetGlyphOutlineA
#define GetKerningPairs GetKerningPairsA
#define EnumFontFamiliesEx EnumFontFamiliesExA
#define AddFontResource AddFontResourceA
#define AddFontResourceEx AddFontResourceExA
#define RemoveFontResource RemoveFontResourceA
#define RemoveFontResourceEx RemoveFontResourceExA
#define CreateScalableFontResource CreateScalableFontResourceA
#endif
typedef LOGFONT* LPLOGFONT;
typedef TEXTMETRIC* LPTEXTMETRIC;
typedef OUTLINETEXTMETRIC* LPOUTLINETEXTMETRIC;

namespace orv {
// The window manager's part in window device contexts: where a window's context draws.
// `area` is the window's (or its client area's) rectangle in the back buffer's pixels and
// becomes the context's origin; drawing is clipped to `clip` (the same coordinates) and to
// the back buffer.
struct WindowDcTarget {
    HBITMAP backBuffer = nullptr;
    RECT area{};
    RECT clip{};
};
using WindowDcHook = bool (*)(HWND window, DWORD flags, WindowDcTarget* target);
void SetWindowDcHook(WindowDcHook hook);
// Called when a window's context is released: what it drew reaches the screen then, also
// where it drew outside a paint (a background pass, marks over a page).
using WindowDcReleaseHook = void (*)(HWND window);
void SetWindowDcReleaseHook(WindowDcReleaseHook hook);
}  // namespace orv

// ---- what region calls answer, and how they combine ----------------------------------------
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// ---- transforms and region data (the class library's device context and regions name them) ----
typedef struct tagXFORM {
    FLOAT eM11;
    FLOAT eM12;
    FLOAT eM21;
    FLOAT eM22;
    FLOAT eDx;
    FLOAT eDy;
} XFORM, *PXFORM, *LPXFORM;

typedef struct _RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
} RGNDATAHEADER, *PRGNDATAHEADER;

typedef struct _RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1];
} RGNDATA, *PRGNDATA, *LPRGNDATA;
