// The interface between the graphics engine and a printer graphics driver: the objects the
// engine hands to the driver's hooks, the hook table the driver gives back, and the engine
// services the driver may call. Structures have the platform's field names and native
// 64-bit layouts; they live only in memory and never in files.
//
// A driver library links platform_ddi_imports, which resolves the engine services below
// when the engine loads the library; the engine itself is platform_ddi.
#pragma once

#include <win/types.h>
#include <win/gdi.h>
#include <win/gdirecords.h>
#include <win/printdc.h>

// ---- scalar types ----------------------------------------------------------------------
typedef void* PVOID;
typedef LONG FIX;          // 28.4 fixed point: 16 units to a device pixel
typedef ULONG FLONG;       // a set of flags
typedef ULONG MIX;         // foreground ROP2 in the low byte, background ROP2 in the next
typedef ULONG ROP4;        // foreground ROP3 in the low byte, background ROP3 in the next
typedef ULONG HGLYPH;
typedef FLOAT FLOATL;
typedef SHORT FWORD;
typedef LONG_PTR PTRDIFF;
typedef RECT RECTL, *PRECTL;
typedef POINT POINTL, *PPOINTL;
typedef SIZE SIZEL, *PSIZEL;

ORV_DECLARE_HANDLE(HSURF);
ORV_DECLARE_HANDLE(DHSURF);
ORV_DECLARE_HANDLE(DHPDEV);
ORV_DECLARE_HANDLE(HDEV);
ORV_DECLARE_HANDLE(HDRVOBJ);

typedef struct _POINTFIX {
    FIX x;
    FIX y;
} POINTFIX, *PPOINTFIX;

typedef struct _RECTFX {
    FIX xLeft;
    FIX yTop;
    FIX xRight;
    FIX yBottom;
} RECTFX, *PRECTFX;

typedef union _FLOAT_LONG {
    FLOATL e;
    LONG l;
} FLOAT_LONG, *PFLOAT_LONG;

// ---- the driver's hook table -----------------------------------------------------------
#define INDEX_DrvEnablePDEV 0
#define INDEX_DrvCompletePDEV 1
#define INDEX_DrvDisablePDEV 2
#define INDEX_DrvEnableSurface 3
#define INDEX_DrvDisableSurface 4
#define INDEX_DrvResetPDEV 7
#define INDEX_DrvDisableDriver 8
#define INDEX_DrvRealizeBrush 12
#define INDEX_DrvStrokePath 14
#define INDEX_DrvFillPath 15
#define INDEX_DrvStrokeAndFillPath 16
#define INDEX_DrvBitBlt 18
#define INDEX_DrvCopyBits 19
#define INDEX_DrvStretchBlt 20
#define INDEX_DrvTextOut 23
#define INDEX_DrvEscape 24
#define INDEX_DrvDrawEscape 25
#define INDEX_DrvQueryFont 26
#define INDEX_DrvQueryFontTree 27
#define INDEX_DrvQueryFontData 28
#define INDEX_DrvSendPage 32
#define INDEX_DrvStartPage 33
#define INDEX_DrvEndDoc 34
#define INDEX_DrvStartDoc 35
#define INDEX_DrvGetGlyphMode 37
#define INDEX_DrvDestroyFont 43
#define INDEX_DrvFontManagement 47
#define INDEX_DrvQueryAdvanceWidths 53
#define INDEX_LAST 89

typedef struct _DRVFN {
    ULONG iFunc;
    void (*pfn)();  // the hook, called through its own signature
} DRVFN, *PDRVFN;

typedef struct tagDRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;

#define DDI_DRIVER_VERSION_NT4 0x00020000
#define DDI_DRIVER_VERSION_NT5 0x00030000
#define DDI_DRIVER_VERSION_NT5_01 0x00030100
#define DRVQUERY_USERMODE 1

// ---- device capabilities ---------------------------------------------------------------
typedef LONG LDECI4;
typedef struct _CIECHROMA {
    LDECI4 x;
    LDECI4 y;
    LDECI4 Y;
} CIECHROMA;

typedef struct _COLORINFO {
    CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
    LDECI4 RedGamma, GreenGamma, BlueGamma;
    LDECI4 MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye, YellowInMagentaDye, CyanInYellowDye,
        MagentaInYellowDye;
} COLORINFO, *PCOLORINFO;

typedef struct _GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;  // millimetres
    ULONG ulVertSize;
    ULONG ulHorzRes;  // pixels
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    ULONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    ULONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
    ULONG xPanningAlignment;
    ULONG yPanningAlignment;
    ULONG cxHTPat;
    ULONG cyHTPat;
    LPBYTE pHTPatA;
    LPBYTE pHTPatB;
    LPBYTE pHTPatC;
    ULONG flShadeBlend;
    ULONG ulPhysicalPixelCharacteristics;
    ULONG ulPhysicalPixelGamma;
} GDIINFO, *PGDIINFO;

#define PRIMARY_ORDER_CBA 4
#define HT_PATSIZE_SUPERCELL_M 17
#define HT_FORMAT_24BPP 6

typedef struct tagDEVINFO {
    FLONG flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    HPALETTE hpalDefault;
    FLONG flGraphicsCaps2;
} DEVINFO, *PDEVINFO;

#define GCAPS_BEZIERS 0x00000001
#define GCAPS_GEOMETRICWIDE 0x00000002
#define GCAPS_ALTERNATEFILL 0x00000004
#define GCAPS_WINDINGFILL 0x00000008
#define GCAPS_HALFTONE 0x00000010
#define GCAPS_COLOR_DITHER 0x00000020
#define GCAPS_OPAQUERECT 0x00000100
#define GCAPS_DONTJOURNAL 0x00002000
#define GCAPS_ARBRUSHOPAQUE 0x00008000
#define GCAPS_DITHERONREALIZE 0x00200000

// ---- surfaces --------------------------------------------------------------------------
#define BMF_1BPP 1
#define BMF_4BPP 2
#define BMF_8BPP 3
#define BMF_16BPP 4
#define BMF_24BPP 5
#define BMF_32BPP 6
#define BMF_4RLE 7
#define BMF_8RLE 8

#define BMF_TOPDOWN 0x0001  // fjBitmap: the first row in memory is the top row
#define BMF_NOZEROINIT 0x0002

#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

#define HOOK_BITBLT 0x00000001
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_TEXTOUT 0x00000008
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_COPYBITS 0x00000400

typedef struct _SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;
    PVOID pvScan0;   // the top row
    LONG lDelta;     // bytes from one row to the next below it; negative when bottom-up
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
} SURFOBJ, *PSURFOBJ;

// ---- paths -----------------------------------------------------------------------------
#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
#define PO_ALL_INTEGERS 0x00000004
#define PO_ENUM_AS_INTEGERS 0x00000008

#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010

typedef struct _PATHOBJ {
    FLONG fl;
    ULONG cCurves;  // lines and Béziers of the whole path
} PATHOBJ, *PPATHOBJ;

// One batch of a subpath. With PD_BEZIERS every three points after the first make a curve.
typedef struct _PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
} PATHDATA, *PPATHDATA;

#define FP_ALTERNATEMODE 1
#define FP_WINDINGMODE 2

// ---- clipping --------------------------------------------------------------------------
#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3

#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3

#define TC_RECTANGLES 0
#define TC_PATHOBJ 2

#define CT_RECTANGLES 0L
#define CD_RIGHTDOWN 0x00000000
#define CD_LEFTDOWN 0x00000001
#define CD_RIGHTUP 0x00000002
#define CD_LEFTUP 0x00000003
#define CD_ANY 0x00000004

typedef struct _CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;  // DC_TRIVIAL, DC_RECT or DC_COMPLEX
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
} CLIPOBJ, *PCLIPOBJ;

typedef struct _ENUMRECTS {
    ULONG c;
    RECTL arcl[1];
} ENUMRECTS;

// ---- brushes, colours, transforms ------------------------------------------------------
#define HS_DDI_MAX 6

typedef struct _BRUSHOBJ {
    ULONG iSolidColor;  // 0xFFFFFFFF for a brush that is not one solid colour
    PVOID pvRbrush;
    FLONG flColorType;
} BRUSHOBJ, *PBRUSHOBJ;

#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004

#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008

typedef struct _XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    ULONG* pulXlate;
} XLATEOBJ, *PXLATEOBJ;

typedef struct _XFORMOBJ {
    ULONG ulReserved;
} XFORMOBJ, *PXFORMOBJ;

typedef struct _XFORML {
    FLOATL eM11;
    FLOATL eM12;
    FLOATL eM21;
    FLOATL eM22;
    FLOATL eDx;
    FLOATL eDy;
} XFORML, *PXFORML;

#define GX_IDENTITY 0
#define GX_OFFSET 1
#define GX_SCALE 2
#define GX_GENERAL 3

#define XF_LTOL 0
#define XF_INV_LTOL 1
#define XF_LTOFX 2
#define XF_INV_FXTOL 3

typedef struct _COLORADJUSTMENT COLORADJUSTMENT;

// ---- lines -----------------------------------------------------------------------------
#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008

#define JOIN_ROUND 0
#define JOIN_BEVEL 1
#define JOIN_MITER 2
#define ENDCAP_ROUND 0
#define ENDCAP_SQUARE 1
#define ENDCAP_BUTT 2

typedef struct _LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;  // geometric: a float in world units; cosmetic: an integer
    FLOATL eMiterLimit;
    ULONG cstyle;
    FLOAT_LONG* pstyle;
    FLOAT_LONG elStyleState;
} LINEATTRS, *PLINEATTRS;

// ---- text and fonts --------------------------------------------------------------------
#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_GLYPHINDEX_TEXTOUT 0x00000100
#define SO_DXDY 0x00000400

typedef struct _GLYPHDEF GLYPHDEF;

typedef struct _GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;
} GLYPHPOS, *PGLYPHPOS;

typedef struct _STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;  // the advance of every glyph of a fixed-pitch run, else 0
    RECTL rclBkGround;
    GLYPHPOS* pgp;    // null when the glyphs must be enumerated
    LPWSTR pwszOrg;
} STROBJ, *PSTROBJ;

#define FO_TYPE_RASTER 0x00000001
#define FO_TYPE_DEVICE 0x00000002
#define FO_TYPE_TRUETYPE 0x00000004
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_EM_HEIGHT 0x00008000
#define FO_GRAY16 0x00010000
#define FO_NOGRAY16 0x00020000

#define FO_HGLYPHS 0
#define FO_GLYPHBITS 1
#define FO_PATHOBJ 2

typedef struct _FONTOBJ {
    ULONG iUniq;
    ULONG iFace;
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTTUniq;  // the same for every font object made from one font file
    ULONG_PTR iFile;
    SIZE sizLogResPpi;
    ULONG ulStyleSize;
    PVOID pvConsumer;  // the driver's own
    PVOID pvProducer;
} FONTOBJ, *PFONTOBJ;

#define FM_INFO_TECH_TRUETYPE 0x00000004
#define FM_INFO_ARB_XFORMS 0x00000010
#define FM_INFO_RETURNS_OUTLINES 0x00000400

#define FM_SEL_ITALIC 0x0001
#define FM_SEL_UNDERSCORE 0x0002
#define FM_SEL_NEGATIVE 0x0004
#define FM_SEL_OUTLINED 0x0008
#define FM_SEL_STRIKEOUT 0x0010
#define FM_SEL_BOLD 0x0020
#define FM_SEL_REGULAR 0x0040

// Describes one font face. The dpwsz fields are byte offsets from the start of the
// structure to NUL-terminated UTF-16 names stored behind it.
typedef struct _IFIMETRICS {
    ULONG cjThis;
    ULONG cjIfiExtra;
    PTRDIFF dpwszFamilyName;
    PTRDIFF dpwszStyleName;
    PTRDIFF dpwszFaceName;
    PTRDIFF dpwszUniqueName;
    PTRDIFF dpFontSim;
    LONG lEmbedId;
    LONG lItalicAngle;
    LONG lCharBias;
    PTRDIFF dpCharSets;
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    USHORT usWinWeight;
    ULONG flInfo;
    USHORT fsSelection;
    USHORT fsType;  // embedding rights of the font file
    FWORD fwdUnitsPerEm;
    FWORD fwdLowestPPEm;
    FWORD fwdWinAscender;
    FWORD fwdWinDescender;
    FWORD fwdMacAscender;
    FWORD fwdMacDescender;
    FWORD fwdMacLineGap;
    FWORD fwdTypoAscender;
    FWORD fwdTypoDescender;
    FWORD fwdTypoLineGap;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    FWORD fwdCapHeight;
    FWORD fwdXHeight;
    FWORD fwdSubscriptXSize;
    FWORD fwdSubscriptYSize;
    FWORD fwdSubscriptXOffset;
    FWORD fwdSubscriptYOffset;
    FWORD fwdSuperscriptXSize;
    FWORD fwdSuperscriptYSize;
    FWORD fwdSuperscriptXOffset;
    FWORD fwdSuperscriptYOffset;
    FWORD fwdUnderscoreSize;
    FWORD fwdUnderscorePosition;
    FWORD fwdStrikeoutSize;
    FWORD fwdStrikeoutPosition;
    BYTE chFirstChar;
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;
    POINTL ptlAspect;
    POINTL ptlCaret;
    RECTL rclFontBox;
    BYTE achVendId[4];
    ULONG cKerningPairs;
    ULONG ulPanoseCulture;
    PANOSE panose;
    PVOID Align;
} IFIMETRICS, *PIFIMETRICS;

// ---- documents and escapes -------------------------------------------------------------
#define ED_ABORTDOC 0x00000001
#define DDI_ERROR 0xFFFFFFFFu
#define FD_ERROR 0xFFFFFFFFu

// ---- the hooks ---------------------------------------------------------------------------
typedef BOOL (*PFN_DrvEnableDriver)(ULONG, ULONG, DRVENABLEDATA*);
typedef BOOL (*PFN_DrvQueryDriverInfo)(DWORD, PVOID, DWORD, PDWORD);
typedef void (*PFN_DrvDisableDriver)();
typedef DHPDEV (*PFN_DrvEnablePDEV)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, GDIINFO*, ULONG, DEVINFO*, HDEV,
                                    LPWSTR, HANDLE);
typedef void (*PFN_DrvCompletePDEV)(DHPDEV, HDEV);
typedef BOOL (*PFN_DrvResetPDEV)(DHPDEV, DHPDEV);
typedef void (*PFN_DrvDisablePDEV)(DHPDEV);
typedef HSURF (*PFN_DrvEnableSurface)(DHPDEV);
typedef void (*PFN_DrvDisableSurface)(DHPDEV);
typedef BOOL (*PFN_DrvStartDoc)(SURFOBJ*, LPWSTR, DWORD);
typedef BOOL (*PFN_DrvEndDoc)(SURFOBJ*, FLONG);
typedef BOOL (*PFN_DrvStartPage)(SURFOBJ*);
typedef BOOL (*PFN_DrvSendPage)(SURFOBJ*);
typedef BOOL (*PFN_DrvStrokePath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
typedef BOOL (*PFN_DrvFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL (*PFN_DrvStrokeAndFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*,
                                         POINTL*, MIX, FLONG);
typedef BOOL (*PFN_DrvRealizeBrush)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
typedef BOOL (*PFN_DrvBitBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                              POINTL*, ROP4);
typedef BOOL (*PFN_DrvCopyBits)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
typedef BOOL (*PFN_DrvStretchBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                  RECTL*, RECTL*, POINTL*, ULONG);
typedef BOOL (*PFN_DrvTextOut)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                               MIX);
typedef void (*PFN_DrvDestroyFont)(FONTOBJ*);
typedef ULONG (*PFN_DrvEscape)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
typedef ULONG (*PFN_DrvDrawEscape)(SURFOBJ*, ULONG, CLIPOBJ*, RECTL*, ULONG, PVOID);

// ---- engine services -----------------------------------------------------------------------
extern "C" {
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format);
BOOL EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks);
BOOL EngDeleteSurface(HSURF surface);
// A bitmap surface: the engine's own pixels (zero-filled), or with `bits` the caller's,
// rows `width` bytes apart, top row first with BMF_TOPDOWN.
HSURF EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, PVOID bits);
SURFOBJ* EngLockSurface(HSURF surface);
void EngUnlockSurface(SURFOBJ* surface);
BOOL EngEraseSurface(SURFOBJ* surface, RECTL* rect, ULONG color);
HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green, FLONG blue);
BOOL EngDeletePalette(HPALETTE palette);
void EngDeletePath(PATHOBJ* path);
// Sends bytes to the printer's output; the printer handle is the one DrvEnablePDEV got.
BOOL EngWritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written);

void PATHOBJ_vEnumStart(PATHOBJ* path);
BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data);  // TRUE while more batches follow
void PATHOBJ_vGetBounds(PATHOBJ* path, PRECTFX bounds);

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL all, ULONG type, ULONG direction, ULONG limit);
BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG size, ULONG* buffer);  // buffer holds an ENUMRECTS
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip);

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG size);
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush);

ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color);
ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* out);
BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, PVOID in, PVOID out);

void STROBJ_vEnumStart(STROBJ* text);
BOOL STROBJ_bEnum(STROBJ* text, ULONG* count, PGLYPHPOS* glyphs);
DWORD STROBJ_dwGetCodePage(STROBJ* text);

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font);
XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font);
PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, ULONG* size);


// FALSE when the bytes come from no file, when the file may have changed since it was
// mapped, or when a user other than the administrator and this one could change it.
BOOL FONTOBJ_bFileIdentity(FONTOBJ* font, ORV_FILE_IDENTITY* identity);

// An installed face named rather than carried: a job may send this instead of the font's
// bytes, and the converter takes the face installed on its machine only when it reads the
// same (see OrvGetFaceReference). FALSE for a face that is no installed one (added at run
// time, from memory) and when its file may have changed since it was mapped.
BOOL FONTOBJ_bFaceReference(FONTOBJ* font, ORV_FACE_REFERENCE* reference);

// The characters glyph `glyph` of a shaped string stands for, in the order they were typed
// (a ligature stands for several, a glyph that continues its cluster for none): null with
// *count 0 when the string has none for it, as a string given by characters never has.
LPCWSTR STROBJ_pwszGlyphText(STROBJ* text, ULONG glyph, ULONG* count);
}

// ---- binding a driver library to the engine ------------------------------------------------
// The engine fills this table and passes it to the driver's OrvDdiBindEngine export right
// after loading it, before DrvEnableDriver; platform_ddi_imports provides that export.
typedef struct _DDI_ENGINE_SERVICES {
    ULONG cb;
    HSURF (*EngCreateDeviceSurface)(DHSURF, SIZEL, ULONG);
    BOOL (*EngAssociateSurface)(HSURF, HDEV, FLONG);
    BOOL (*EngDeleteSurface)(HSURF);
    HSURF (*EngCreateBitmap)(SIZEL, LONG, ULONG, FLONG, PVOID);
    SURFOBJ* (*EngLockSurface)(HSURF);
    void (*EngUnlockSurface)(SURFOBJ*);
    BOOL (*EngEraseSurface)(SURFOBJ*, RECTL*, ULONG);
    HPALETTE (*EngCreatePalette)(ULONG, ULONG, ULONG*, FLONG, FLONG, FLONG);
    BOOL (*EngDeletePalette)(HPALETTE);
    void (*EngDeletePath)(PATHOBJ*);
    BOOL (*EngWritePrinter)(HANDLE, LPVOID, DWORD, LPDWORD);
    void (*PATHOBJ_vEnumStart)(PATHOBJ*);
    BOOL (*PATHOBJ_bEnum)(PATHOBJ*, PATHDATA*);
    void (*PATHOBJ_vGetBounds)(PATHOBJ*, PRECTFX);
    ULONG (*CLIPOBJ_cEnumStart)(CLIPOBJ*, BOOL, ULONG, ULONG, ULONG);
    BOOL (*CLIPOBJ_bEnum)(CLIPOBJ*, ULONG, ULONG*);
    PATHOBJ* (*CLIPOBJ_ppoGetPath)(CLIPOBJ*);
    PVOID (*BRUSHOBJ_pvAllocRbrush)(BRUSHOBJ*, ULONG);
    PVOID (*BRUSHOBJ_pvGetRbrush)(BRUSHOBJ*);
    ULONG (*BRUSHOBJ_ulGetBrushColor)(BRUSHOBJ*);
    ULONG (*XLATEOBJ_iXlate)(XLATEOBJ*, ULONG);
    ULONG (*XFORMOBJ_iGetXform)(XFORMOBJ*, XFORML*);
    BOOL (*XFORMOBJ_bApplyXform)(XFORMOBJ*, ULONG, ULONG, PVOID, PVOID);
    void (*STROBJ_vEnumStart)(STROBJ*);
    BOOL (*STROBJ_bEnum)(STROBJ*, ULONG*, PGLYPHPOS*);
    DWORD (*STROBJ_dwGetCodePage)(STROBJ*);
    IFIMETRICS* (*FONTOBJ_pifi)(FONTOBJ*);
    XFORMOBJ* (*FONTOBJ_pxoGetXform)(FONTOBJ*);
    PVOID (*FONTOBJ_pvTrueTypeFontFile)(FONTOBJ*, ULONG*);
    BOOL (*FONTOBJ_bFileIdentity)(FONTOBJ*, ORV_FILE_IDENTITY*);
    LPCWSTR (*STROBJ_pwszGlyphText)(STROBJ*, ULONG, ULONG*);
    BOOL (*FONTOBJ_bFaceReference)(FONTOBJ*, ORV_FACE_REFERENCE*);
} DDI_ENGINE_SERVICES;

typedef void (*PFN_OrvDdiBindEngine)(const DDI_ENGINE_SERVICES*);
