// XDM: the printer's settings record. The public DEVMODE of this build (DEVMODEA, or
// DEVMODEW where UNICODE is defined) followed at dmSize by the private part XdmPrivate,
// which is the same in both builds (8-bit strings in the ANSI code page). Merging takes
// any DEVMODE (ours of any private version, another driver's, a partly marked one) into
// a complete record and never reads outside the source's dmSize + dmDriverExtra bytes.
#pragma once

#include <win/gdirecords.h>

#include <cstddef>

// The private part; offsets are those of the record as stored and exchanged.
struct XdmPrivate {
    WORD Signature;        // "VT" as a little-endian word
    WORD Version;
    char AppName[32];      // the printing application's base name
    DWORD FieldMask;       // XDMF_ bits of the fields that hold a value
    WORD Resolution;       // dots per inch
    SHORT MarginLeft;      // thousandths of an inch
    SHORT MarginTop;
    SHORT MarginRight;
    SHORT MarginBottom;
    WORD ShowDlg;          // XDM_SHOW_ bits
    WORD Reserved;
    WORD Compression;      // XDM_COMPRESS_ bits
    char DefaultFont[32];
    WORD PathEscapes;
    WORD AutoEm;
    WORD Units;            // 1 inches, 2 millimetres
    char PrinterEm[260];
    WORD ResDownSamp;      // dots per inch
    WORD JpegQuality;      // 1-100
    WORD PdfAction;        // XDM_ACTION_
    char Exec[260];
};

struct XDM {
    DEVMODE dm;
    XdmPrivate xp;
};

constexpr WORD kXdmSignature = 0x5456;
constexpr WORD kXdmVersion = 5;
constexpr WORD kXdmPrivateSize = 620;
constexpr WORD kXdmPublicSize = sizeof(DEVMODE);

static_assert(sizeof(XdmPrivate) == kXdmPrivateSize);
static_assert(offsetof(XdmPrivate, Version) == 2 && offsetof(XdmPrivate, AppName) == 4);
static_assert(offsetof(XdmPrivate, FieldMask) == 36 && offsetof(XdmPrivate, Resolution) == 40);
static_assert(offsetof(XdmPrivate, MarginLeft) == 42 && offsetof(XdmPrivate, MarginTop) == 44);
static_assert(offsetof(XdmPrivate, MarginRight) == 46 && offsetof(XdmPrivate, MarginBottom) == 48);
static_assert(offsetof(XdmPrivate, ShowDlg) == 50 && offsetof(XdmPrivate, Reserved) == 52);
static_assert(offsetof(XdmPrivate, Compression) == 54 && offsetof(XdmPrivate, DefaultFont) == 56);
static_assert(offsetof(XdmPrivate, PathEscapes) == 88 && offsetof(XdmPrivate, AutoEm) == 90);
static_assert(offsetof(XdmPrivate, Units) == 92 && offsetof(XdmPrivate, PrinterEm) == 94);
static_assert(offsetof(XdmPrivate, ResDownSamp) == 354 && offsetof(XdmPrivate, JpegQuality) == 356);
static_assert(offsetof(XdmPrivate, PdfAction) == 358 && offsetof(XdmPrivate, Exec) == 360);

static_assert(offsetof(DEVMODEA, dmSpecVersion) == 32 && offsetof(DEVMODEA, dmSize) == 36);
static_assert(offsetof(DEVMODEA, dmDriverExtra) == 38 && offsetof(DEVMODEA, dmFields) == 40);
static_assert(offsetof(DEVMODEA, dmOrientation) == 44 && offsetof(DEVMODEA, dmPaperSize) == 46);
static_assert(offsetof(DEVMODEA, dmPaperLength) == 48 && offsetof(DEVMODEA, dmPaperWidth) == 50);
static_assert(offsetof(DEVMODEA, dmScale) == 52 && offsetof(DEVMODEA, dmCopies) == 54);
static_assert(offsetof(DEVMODEA, dmDefaultSource) == 56 && offsetof(DEVMODEA, dmPrintQuality) == 58);
static_assert(offsetof(DEVMODEA, dmColor) == 60 && offsetof(DEVMODEA, dmYResolution) == 64);
static_assert(offsetof(DEVMODEA, dmTTOption) == 66 && offsetof(DEVMODEA, dmFormName) == 70);
static_assert(offsetof(DEVMODEA, dmLogPixels) == 102 && offsetof(DEVMODEA, dmBitsPerPel) == 104);
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64 && offsetof(DEVMODEW, dmSize) == 68);
static_assert(offsetof(DEVMODEW, dmDriverExtra) == 70 && offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76 && offsetof(DEVMODEW, dmPaperSize) == 78);
static_assert(offsetof(DEVMODEW, dmPaperLength) == 80 && offsetof(DEVMODEW, dmPaperWidth) == 82);
static_assert(offsetof(DEVMODEW, dmYResolution) == 96 && offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166 && offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(sizeof(DEVMODEA) == 156 && sizeof(DEVMODEW) == 220);
static_assert(offsetof(XDM, xp) == sizeof(DEVMODE));
static_assert(sizeof(XDM) == (sizeof(DEVMODE) == 156 ? 776 : 840));

// DEVMODE bits beyond those of the printer-context header.
#ifndef DM_LOGPIXELS
#define DM_LOGPIXELS 0x00020000
#define DM_BITSPERPEL 0x00040000
#endif
// The public bits a new record carries (DM_FORMNAME comes with a standard paper).
constexpr DWORD kXdmDefaultFields = 0x66E03;
// The copies the printer makes of a page (its DC_COPIES).
constexpr short kXdmMaxCopies = 1;

// FieldMask bits.
#define XDMF_RESOLUTION 0x0001
#define XDMF_MARGINLEFT 0x0002
#define XDMF_MARGINTOP 0x0004
#define XDMF_MARGINRIGHT 0x0008
#define XDMF_MARGINBOTTOM 0x0010
#define XDMF_SHOWDLG 0x0020
#define XDMF_UNITS 0x0040
#define XDMF_AUTOEM 0x0080
#define XDMF_RESERVED 0x0100
#define XDMF_COMPRESSION 0x0200
#define XDMF_RESDOWNSAMP 0x0400
#define XDMF_DEFAULTFONT 0x0800
#define XDMF_PATHESCAPES 0x1000
#define XDMF_JPEGQUALITY 0x2000
#define XDMF_PDFACTION 0x4000
#define XDMF_EXEC 0x8000
constexpr DWORD kXdmDefaultMask = 0x7EFF;

// Compression bits.
#define XDM_COMPRESS_JPEG 0x01
#define XDM_COMPRESS_RLE 0x08
#define XDM_COMPRESS_DEFLATE 0x10
#define XDM_COMPRESS_REDUCE_COLORS 0x20
#define XDM_COMPRESS_DOWNSAMPLE 0x40

// ShowDlg: bits 0-2 the job mode, bit 3 run the after-save action, bits 4-15 the delay
// of the automatic after-save action in minutes, minus one.
#define XDM_SHOW_MODE_MASK 0x0007
#define XDM_SHOW_WINDOW 1
#define XDM_SHOW_SAVE 2
#define XDM_SHOW_DISCARD 3
#define XDM_SHOW_RUN_ACTION 0x0008

// PdfAction values.
#define XDM_ACTION_OPEN 1
#define XDM_ACTION_MAIL 2
#define XDM_ACTION_EXEC 3

// The private part's size for each layout version, as dmDriverExtra gives it.
constexpr WORD kXdmSizeV0 = 94, kXdmSizeV0W = 158;
constexpr WORD kXdmSizeV1 = 90, kXdmSizeV1W = 154;
constexpr WORD kXdmSizeV2 = 354, kXdmSizeV2W = 678;
constexpr WORD kXdmSizeV3 = 356, kXdmSizeV3W = 680;
constexpr WORD kXdmSizeV4 = 356;

// Fills the record with the defaults; the device name is the printer's without a
// server part.
void InitXdmDefaults(LPCTSTR printer, XDM* xdm);
// 0 for a missing or invalid DEVMODE; else 1, with the private part's size and version
// when it is one of ours, size 0 and version -1 when not.
int GetXdmPrivateVersion(const DEVMODE* devMode, WORD* size, int* version);
// Takes every field the source marks into a complete record. Values that cannot be
// meant (a paper number outside the tables, a resolution of 0, a JPEG quality outside
// 1-100, ...) are passed over and the destination keeps its own.
void MergeDevModeIntoXdm(const DEVMODE* source, XDM* xdm);
// The public half. A custom paper's dmPaperWidth and dmPaperLength are tenths of a
// millimetre, ours as every other driver's; device units come from them at the
// resolution in use (GetPaperSize).
void MergePublicDevMode(const DEVMODE* source, XDM* xdm);
// The private half for each recognised form; `part` holds the form's whole size.
void MergePrivateV0(const void* part, XDM* xdm);
void MergePrivateV1(const void* part, XDM* xdm);
void MergePrivateV2(const void* part, XDM* xdm);
void MergePrivateV3(const void* part, XDM* xdm);
void MergePrivateV3Wide(const void* part, XDM* xdm);
void MergePrivateV4(const void* part, XDM* xdm);
void MergePrivateV5(const void* part, XDM* xdm);
// Copies a valid record into a destination with room for an XDM: with its private part
// when the reference (none: the source itself) is one of ours of the current version and
// the private part fits, else the public part alone with dmDriverExtra 0. 0 for an
// invalid source.
BOOL CopyXdm(DEVMODE* destination, const DEVMODE* source, const DEVMODE* reference);
// Sets dmFormName from a standard paper number, or clears it; returns the new dmFields.
DWORD SetFormNameFromPaperSize(XDM* xdm);
void ResetCustomPaper(XDM* xdm);
// "csrss", "explorer", "rundll32" and "spoolss", in any case.
BOOL IsSystemProcessName(LPCSTR name);
// Whether a DEVMODE of `available` readable bytes is valid and holds its private part.
BOOL IsDevModeWithin(const DEVMODE* devMode, size_t available);

inline DEVMODE* AsDevMode(XDM* xdm) { return &xdm->dm; }
inline const DEVMODE* AsDevMode(const XDM* xdm) { return &xdm->dm; }
