// The exports of the page renderer library orvdes2a, as callers bind them by name. The
// library is compiled against these declarations, so a caller that takes its function
// pointer types from here (decltype(&VtOpenFile)) calls every export through its exact type.
#pragma once

#include <win/gdi.h>

// Declares the flat C interface through which a program opens a spool file, asks about it, edits
// its pages and draws them. VtOpenFile yields the opaque handle, the other calls take it as their
// first argument, and VtCloseFile ends it, so nothing may use the handle afterwards. Sizes,
// rectangles and names come back through return values or caller-supplied pointers. Callers bind
// by name, so a changed name or parameter list here breaks them at run time, not when they are
// built.
struct VtToc;

// One open spool file; callers never look inside.
using VtHandle = void*;

// C linkage keeps the exported symbol free of C++ name mangling, so a lookup by the plain name
// finds it. Default visibility keeps it exported even where the build hides symbols by default.
#define VT_API extern "C" __attribute__((visibility("default")))

VT_API BOOL WINAPI VtAntiAlias(VtHandle h, int level);
VT_API void* WINAPI VtClearCallback(VtHandle h, unsigned index);
VT_API void WINAPI VtCloseFile(VtHandle h);
VT_API BOOL WINAPI VtDeleteAllPages(VtHandle h);
VT_API BOOL WINAPI VtDeletePage(VtHandle h, DWORD page);
VT_API HGLOBAL WINAPI VtDetachEmbeddedFonts(VtHandle h);
// CGdiRenderer::DrawPage takes the same arguments after the handle. There a non-null bitmap
// pointer receives the off-screen surface instead of having it copied to dc, and the surface is
// then the caller's to delete; a memory DC is drawn on directly and leaves the pointer untouched.
VT_API BOOL WINAPI VtDrawPage(VtHandle h, DWORD page, HDC dc, const RECT* dest, int fitMode, BOOL offScreen,
    HBITMAP* bitmap);
VT_API BOOL WINAPI VtDumpEmbFaceNames(VtHandle h, HDC dc);
VT_API VtHandle WINAPI VtEnablePathEscapes(VtHandle h, BOOL on);
VT_API VtHandle WINAPI VtEnableXorReduction(VtHandle h, BOOL on);
VT_API BOOL WINAPI VtEnumFonts(VtHandle h, LOGFONTA* items, unsigned* count);
VT_API BOOL WINAPI VtGetAppData(VtHandle h, DWORD key, void** data, int* size);
VT_API const char* WINAPI VtGetComputerName(VtHandle h);
VT_API void WINAPI VtGetDocContent(VtHandle h, int index, RECT* rect);
VT_API WORD WINAPI VtGetDriverVer(VtHandle h);
VT_API HGLOBAL WINAPI VtGetEmbFaceNames(VtHandle h);
VT_API HANDLE WINAPI VtGetFileHandle(VtHandle h);
VT_API const char* WINAPI VtGetFileName(VtHandle h);
VT_API DWORD WINAPI VtGetFileSize(VtHandle h);
VT_API DWORD WINAPI VtGetFileVer(VtHandle h);
VT_API const char* WINAPI VtGetJobName(VtHandle h);
VT_API int WINAPI VtGetModuleName(VtHandle h, char* out, int size);
VT_API DWORD WINAPI VtGetNumEmbeddedFonts(VtHandle h);
// Drawing checks its page index against the count with deleted pages included, so a loop over
// drawable indexes asks with TRUE.
VT_API DWORD WINAPI VtGetNumPages(VtHandle h, BOOL includeDeleted);
VT_API int WINAPI VtGetOrientation(VtHandle h, DWORD page);
VT_API void WINAPI VtGetPageContent(VtHandle h, DWORD page, RECT* rect);
VT_API void WINAPI VtGetPageRect(VtHandle h, DWORD page, RECT* rect);
VT_API void WINAPI VtGetPaperRect(VtHandle h, DWORD page, RECT* rect);
VT_API void WINAPI VtGetPaperSize(VtHandle h, DWORD page, short* paper, int size[2]);
VT_API int WINAPI VtGetPaperTray(VtHandle, DWORD, short* tray, char* name);
VT_API int WINAPI VtGetPaperTrayMap(VtHandle);
VT_API const char* WINAPI VtGetPrintToFile(VtHandle h);
VT_API BOOL WINAPI VtGetReadWrite(VtHandle h);
VT_API WORD WINAPI VtGetResolution(VtHandle h);
VT_API const VtToc* WINAPI VtGetToc(VtHandle h);
VT_API BOOL WINAPI VtInsertPage(VtHandle h, int index);
VT_API BOOL WINAPI VtIsBlankPage(VtHandle h, DWORD page);
VT_API BOOL WINAPI VtIsDeletedPage(VtHandle h, DWORD page);
VT_API BOOL WINAPI VtIsFileDeleted(VtHandle h);
VT_API BOOL WINAPI VtIsUnicode(VtHandle h);
// A refused file gives a null handle, which the caller must test before going on.
VT_API VtHandle WINAPI VtOpenFile(const char* path, BOOL readWrite, BOOL deleteOnClose);
VT_API BOOL WINAPI VtParseObjects(VtHandle h);
VT_API BOOL WINAPI VtScalePage(VtHandle h, DWORD page, const RECT* dest, int fitMode, RECT* source, RECT* device);
VT_API BOOL WINAPI VtSetAppData(VtHandle h, DWORD key, const void* data, int size);
VT_API BOOL WINAPI VtSetCallback(VtHandle h, unsigned index, void* callback, DWORD_PTR user);
VT_API VtHandle WINAPI VtSetColoredTextType(VtHandle h, int type);
VT_API VtHandle WINAPI VtSetEmbFontGraphics(VtHandle h, BOOL on);
VT_API BOOL WINAPI VtSetJobName(VtHandle h, const char* name);
VT_API VtHandle WINAPI VtSetReadWrite(VtHandle h, BOOL on);
VT_API VtHandle WINAPI VtSetRespaceText(VtHandle h, BOOL on);
VT_API VtToc* WINAPI VtSetToc(VtHandle h, const VtToc* toc);
VT_API BOOL WINAPI VtUndeleteAllPages(VtHandle h);
VT_API BOOL WINAPI VtUndeletePage(VtHandle h, DWORD page);
