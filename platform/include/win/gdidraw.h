// Drawing on device contexts: coordinates and transforms, pens, brushes, lines and shapes,
// paths, regions and clipping, bit-block transfers (and, through the headers it takes, the
// bitmaps of gdibitmap.h and the text of gditext.h). Memory and screen contexts paint pixels;
// printer contexts hand the same calls to the printer driver.
#pragma once

#include <win/types.h>

#include <win/gdi.h>
#include <win/gdirecords.h>
#include <win/gdibitmap.h>
#include <win/gditext.h>

typedef FLOAT* PFLOAT;

#define BS_DIBPATTERNPT 6

// ---- mix modes, fill modes, stretch modes ---------------------------------------------
#define R2_BLACK 1
// A mix code less 1 is a four-bit truth table, indexed by pen * 2 + destination. R2_XORPEN is 7,
// and 6 is 0110, so the result is set at index 1 (destination alone) and index 2 (pen alone).
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

#define ALTERNATE 1
#define WINDING 2

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// Bits 16 to 23 hold the truth table, indexed by pattern * 4 + source * 2 + destination: 0x33 has
// bits 0, 1, 4 and 5 set, the cases where the source bit is 0.
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATPAINT 0x00FB0A09u
#define SRCERASE 0x00440328u
// This flag and CAPTUREBLT are ORed into a raster operation, so mask them off before comparing
// codes. They lie in the byte where MAKEROP4 puts the background code, so they don't mix with its
// result.
#define NOMIRRORBITMAP 0x80000000u
#define CAPTUREBLT 0x40000000u
// Keeps the whole foreground code and adds just the table byte of the background code.
// MAKEROP4(SRCCOPY, PATCOPY) shifts 0x00F00021 to 0xF0002100, masks it to 0xF0000000 and gives
// 0xF0CC0020.
#define MAKEROP4(fore, back) ((DWORD)((((back) << 8) & 0xFF000000u) | (fore)))

// ---- pens ---------------------------------------------------------------------------------
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
// A pen style packs four fields, each with its own mask. Geometric, mitred, flat-ended and
// user-styled is 0x00012207. Round caps, round joins and cosmetic are zero, so mask the field and
// compare; a plain bit test can't find them.
#define PS_STYLE_MASK 0x0000000Fu
#define PS_ENDCAP_ROUND 0x00000000u
#define PS_ENDCAP_SQUARE 0x00000100u
#define PS_ENDCAP_FLAT 0x00000200u
#define PS_ENDCAP_MASK 0x00000F00u
#define PS_JOIN_ROUND 0x00000000u
#define PS_JOIN_BEVEL 0x00001000u
#define PS_JOIN_MITER 0x00002000u
#define PS_JOIN_MASK 0x0000F000u
#define PS_COSMETIC 0x00000000u
#define PS_GEOMETRIC 0x00010000u
#define PS_TYPE_MASK 0x000F0000u

typedef struct tagEXTLOGPEN {
    DWORD elpPenStyle;
    DWORD elpWidth;
    UINT elpBrushStyle;
    COLORREF elpColor;
    // Pointer-sized because, depending on the brush style, it carries a hatch index, a bitmap
    // handle or a pointer to a packed DIB.
    ULONG_PTR elpHatch;
    DWORD elpNumEntries;
    // First element of an array with elpNumEntries entries, so sizeof doesn't give the record's
    // length. With an 8-byte ULONG_PTR the array starts at offset 28, and three entries need 28 +
    // 3 * 4 = 40 bytes.
    DWORD elpStyleEntry[1];
} EXTLOGPEN, *PEXTLOGPEN;

// ---- paths --------------------------------------------------------------------------------
#define PT_CLOSEFIGURE 0x01
#define PT_LINETO 0x02
#define PT_BEZIERTO 0x04
// Shares its bits with PT_LINETO and PT_BEZIERTO (2 | 4 = 6). Strip PT_CLOSEFIGURE and compare for
// equality, since testing the PT_LINETO bit would take a move for a line.
#define PT_MOVETO 0x06

#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE 2

// ---- coordinates --------------------------------------------------------------------------
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
// This mode takes both extents as given, whereas MM_ISOTROPIC shrinks a viewport extent to keep
// the units square, so there the window extent must be set before the viewport extent.
#define MM_ANISOTROPIC 8

#define GM_COMPATIBLE 1
#define GM_ADVANCED 2

#define MWT_IDENTITY 1
// Left means the new matrix is applied to a point before the current one, right means after it.
// MWT_IDENTITY resets the transform and ignores the matrix passed.
#define MWT_LEFTMULTIPLY 2
#define MWT_RIGHTMULTIPLY 3

// ---- regions and clipping -----------------------------------------------------------------
#define RDH_RECTANGLES 1

// ---- the calls ----------------------------------------------------------------------------
int SaveDC(HDC dc);
// A positive value is one returned by SaveDC; a negative one counts back from the latest, so -1
// undoes the last save. States saved after the restored one are dropped.
BOOL RestoreDC(HDC dc, int saved);

int SetMapMode(HDC dc, int mode);
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetWindowOrgEx(HDC dc, LPPOINT origin);
BOOL SetWindowExtEx(HDC dc, int x, int y, LPSIZE previous);
BOOL GetWindowExtEx(HDC dc, LPSIZE extent);
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetViewportOrgEx(HDC dc, LPPOINT origin);
BOOL SetViewportExtEx(HDC dc, int x, int y, LPSIZE previous);
BOOL GetViewportExtEx(HDC dc, LPSIZE extent);
BOOL OffsetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL OffsetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous);
// Multiplies before dividing, so an extent of 300 scaled by 1/2 becomes 150. Neither denominator
// may be zero.
BOOL ScaleViewportExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous);
BOOL ScaleWindowExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous);
int SetGraphicsMode(HDC dc, int mode);
int GetGraphicsMode(HDC dc);
// Needs GM_ADVANCED set first; in GM_COMPATIBLE the call fails.
BOOL SetWorldTransform(HDC dc, const XFORM* xform);
BOOL GetWorldTransform(HDC dc, LPXFORM xform);
BOOL ModifyWorldTransform(HDC dc, const XFORM* xform, DWORD mode);
// Points pass through first, then second. Doubling and then shifting by 10 takes 3 to 16; the
// other order gives 26.
BOOL CombineTransform(LPXFORM result, const XFORM* first, const XFORM* second);
// Overwrites the array with the converted points, so keep a copy if the logical values are still
// needed.
BOOL LPtoDP(HDC dc, LPPOINT points, int count);
BOOL DPtoLP(HDC dc, LPPOINT points, int count);

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
// The bits must directly follow the header and colour table. An 8-bit DIB with a 40-byte header,
// biClrUsed 0 and RGB colours has its bits at 40 + 256 * 4 = 1064.
HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage);
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetBrushOrgEx(HDC dc, LPPOINT origin);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetArcDirection(HDC dc, int direction);
int GetArcDirection(HDC dc);
BOOL SetMiterLimit(HDC dc, FLOAT limit, PFLOAT previous);
BOOL GetMiterLimit(HDC dc, PFLOAT limit);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF SetDCPenColor(HDC dc, COLORREF color);

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetCurrentPositionEx(HDC dc, LPPOINT position);
// Stops short of the end pixel and moves the current position there, so chained calls don't paint
// the joints twice, which matters with R2_XORPEN.
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL PolylineTo(HDC dc, const POINT* points, DWORD count);
// The points of the separate lines lie end to end: counts {3, 2} use points 0 to 2, then 3 and 4.
BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL ArcTo(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
// Takes one start point and three per curve, so two curves need 7. PolyBezierTo starts at the
// current position and needs 6.
BOOL PolyBezier(HDC dc, const POINT* points, DWORD count);
BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
// Drawn by XOR, so a second call with the same rectangle removes it.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);

BOOL BeginPath(HDC dc);
// Closes the bracket opened by BeginPath; stroking, filling or converting the path needs this
// first, and StrokePath, FillPath and PathToRegion then use the path up.
BOOL EndPath(HDC dc);
BOOL AbortPath(HDC dc);
BOOL CloseFigure(HDC dc);
BOOL StrokePath(HDC dc);
BOOL FillPath(HDC dc);
BOOL StrokeAndFillPath(HDC dc);
BOOL FlattenPath(HDC dc);
BOOL WidenPath(HDC dc);
// With count 0 it returns the number of points, which sizes both arrays; types holds one byte per
// point.
int GetPath(HDC dc, LPPOINT points, LPBYTE types, int count);
BOOL SelectClipPath(HDC dc, int mode);
HRGN PathToRegion(HDC dc);

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode);
HRGN ExtCreateRegion(const XFORM* xform, DWORD size, const RGNDATA* data);
// dest must already be a valid region, as its contents are replaced and no handle is created. The
// result is a region kind, with 0 for failure, so an empty region still counts as success.
int CombineRgn(HRGN dest, HRGN first, HRGN second, int mode);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int x, int y);
int GetRgnBox(HRGN region, LPRECT rect);
DWORD GetRegionData(HRGN region, DWORD size, LPRGNDATA data);
BOOL EqualRgn(HRGN first, HRGN second);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
BOOL PaintRgn(HDC dc, HRGN region);
BOOL InvertRgn(HDC dc, HRGN region);

// Uses a copy, so the caller still owns the region and must delete it. A null region removes the
// clipping. Coordinates are device units, unlike the logical ones of IntersectClipRect.
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC dc, int x, int y);
int GetClipBox(HDC dc, LPRECT rect);
// Gives 1 with a clip region, 0 with none and -1 on failure, so don't test it as a BOOL. The
// region passed in must already exist.
int GetClipRgn(HDC dc, HRGN region);
int GetMetaRgn(HDC dc, HRGN region);
int SetMetaRgn(HDC dc);
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* rect);

// There is no source context, so rop must be one that doesn't use the source, such as PATCOPY or
// DSTINVERT.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop);
BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, HBITMAP mask, int xMask,
             int yMask, DWORD rop4);
// startScan and lines let an image be sent in bands: bits points to the first scan line of the
// band, while info describes the whole image.
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
