// CReaderDll: the page renderer library loaded from the printer-driver folder and bound by
// name. One instance serves the process; jobs, job lists and page displays share it by
// reference (Acquire, Release), and the library is freed with the last reference.
#pragma once

#include <win/file.h>
#include <win/gdi.h>
#include <win/security.h>

#include <mutex>

#include "Dll.h"

// Turns one table of renderer entries into a typed, reference-counted gateway to a library bound
// by name at run time. The table is expanded three times inside the class: into function pointer
// types, into forwarding methods and into the pointer slots those methods call. Control runs from
// Acquire, which must succeed first, through a forwarder to its slot and so into the library, with
// the caller's handle passed on untouched. The slots and the count belong to the one shared
// instance, so every holder calls through the same pointers until the last Release.
struct VtToc;
struct VtRecord;

// The entries, in binding order: name, result, parameters, arguments.
#define ORV_READER_ENTRIES(X)                                                                                      \
    X(OpenFile, void*, (const char* path, BOOL readWrite, BOOL deleteOnClose), (path, readWrite, deleteOnClose))   \
    X(CloseFile, void, (void* h), (h))                                                                             \
    X(DetachEmbeddedFonts, HGLOBAL, (void* h), (h))                                                                \
    X(DumpEmbFaceNames, BOOL, (void* h, HDC dc), (h, dc))                                                          \
    X(EnumFonts, BOOL, (void* h, LOGFONTA* items, unsigned* count), (h, items, count))                             \
    X(GetComputerName, const char*, (void* h), (h))                                                                \
    X(GetDriverVer, WORD, (void* h), (h))                                                                          \
    X(GetEmbFaceNames, HGLOBAL, (void* h), (h))                                                                    \
    X(GetFileHandle, HANDLE, (void* h), (h))                                                                       \
    X(GetFileName, const char*, (void* h), (h))                                                                    \
    X(GetFileSize, DWORD, (void* h), (h))                                                                          \
    X(GetFileVer, DWORD, (void* h), (h))                                                                           \
    X(GetJobName, const char*, (void* h), (h))                                                                     \
    X(SetJobName, BOOL, (void* h, const char* name), (h, name))                                                    \
    X(GetModuleName, int, (void* h, char* out, int size), (h, out, size))                                          \
    X(GetPrintToFile, const char*, (void* h), (h))                                                                 \
    X(GetNumEmbeddedFonts, DWORD, (void* h), (h))                                                                  \
    X(GetNumPages, DWORD, (void* h, BOOL includeDeleted), (h, includeDeleted))                                     \
    X(GetResolution, WORD, (void* h), (h))                                                                         \
    X(GetPageContent, void, (void* h, DWORD page, RECT* r), (h, page, r))                                          \
    X(GetPageRect, void, (void* h, DWORD page, RECT* r), (h, page, r))                                             \
    X(GetPaperRect, void, (void* h, DWORD page, RECT* r), (h, page, r))                                            \
    X(GetPaperSize, void, (void* h, DWORD page, short* paper, int size[2]), (h, page, paper, size))                \
    X(GetOrientation, int, (void* h, DWORD page), (h, page))                                                       \
    X(AntiAlias, BOOL, (void* h, int level), (h, level))                                                           \
    X(SetCallback, BOOL, (void* h, unsigned index, void* callback, DWORD_PTR user), (h, index, callback, user))    \
    X(ClearCallback, void*, (void* h, unsigned index), (h, index))                                                 \
    X(DrawPage, BOOL, (void* h, DWORD page, HDC dc, const RECT* dest, int fit, BOOL offScreen, HBITMAP* bitmap),   \
      (h, page, dc, dest, fit, offScreen, bitmap))                                                                 \
    X(SetColoredTextType, void*, (void* h, int type), (h, type))                                                   \
    X(GetAppData, BOOL, (void* h, DWORD key, void** data, int* size), (h, key, data, size))                        \
    X(SetAppData, BOOL, (void* h, DWORD key, const void* data, int size), (h, key, data, size))                    \
    X(SetEmbFontGraphics, void*, (void* h, BOOL on), (h, on))                                                      \
    X(ParseObjects, BOOL, (void* h), (h))                                                                          \
    X(GetDocContent, void, (void* h, int index, RECT* r), (h, index, r))                                           \
    X(InsertPage, BOOL, (void* h, int index), (h, index))                                                          \
    X(IsBlankPage, BOOL, (void* h, DWORD page), (h, page))                                                         \
    X(IsDeletedPage, BOOL, (void* h, DWORD page), (h, page))                                                       \
    X(IsUnicode, BOOL, (void* h), (h))                                                                             \
    X(SetRespaceText, void*, (void* h, BOOL on), (h, on))                                                          \
    X(GetToc, const VtToc*, (void* h), (h))                                                                        \
    X(SetToc, VtToc*, (void* h, const VtToc* toc), (h, toc))                                                       \
    X(GetReadWrite, BOOL, (void* h), (h))                                                                          \
    X(SetReadWrite, void*, (void* h, BOOL on), (h, on))                                                            \
    X(DeletePage, BOOL, (void* h, DWORD page), (h, page))                                                          \
    X(DeleteAllPages, BOOL, (void* h), (h))                                                                        \
    X(IsFileDeleted, BOOL, (void* h), (h))                                                                         \
    X(UndeletePage, BOOL, (void* h, DWORD page), (h, page))                                                        \
    X(UndeleteAllPages, BOOL, (void* h), (h))

// Each successful Acquire needs exactly one Release, while an Acquire that answered 0 gave nothing
// to release. CSpoolFile and CSpoolFileArray keep a bound_ flag for this: a list of three bound
// jobs accounts for four references, one per job and one of its own. A renderer handle is only
// usable through this class, so keep a reference for as long as a handle is open.
class CReaderDll {
public:
    // The process's instance, or null when no reference is held.
    static CReaderDll* Instance();
    // Takes a reference, loading and binding the library first when none is held: the
    // new count, or 0 when the library cannot be loaded or lacks an entry. Any thread.
    static int Acquire();
    // Drops a reference; the last one frees the library. Without an instance, nothing.
    static void Release();

// For GetNumPages this yields PfnGetNumPages, a pointer to a WINAPI function taking (void* h, BOOL
// includeDeleted) and returning DWORD.
#define ORV_READER_TYPE(name, result, params, args) using Pfn##name = result(WINAPI*) params;
    // The compiler cannot check these signatures against a library bound by name. A wrong
    // parameter list or result in the table still builds and then fails at the call; in a 32-bit
    // process, where WINAPI callees remove their own arguments, it also upsets the stack.
    ORV_READER_ENTRIES(ORV_READER_TYPE)
#undef ORV_READER_TYPE
    using PfnEnableXorReduction = void*(WINAPI*)(void* h, BOOL on);
    using PfnEnablePathEscapes = void*(WINAPI*)(void* h, BOOL on);
    using PfnScalePage = BOOL(WINAPI*)(void* h, DWORD page, const RECT* dest, int fit, RECT* source, RECT* device);

    // Forwarding methods, each named after its entry without the prefix.
#define ORV_READER_CALL(name, result, params, args) \
    result name params { return pfn##name##_ args; }
    // GetNumPages(h, TRUE) becomes return pfnGetNumPages_(h, TRUE). The slot is not tested for
    // null, so these methods may only be called on an instance whose binding succeeded. Entries
    // without a result use the same form, since C++ lets a void function return a void call. The
    // bodies can name slots declared further down because member bodies are compiled with the
    // whole class in view.
    ORV_READER_ENTRIES(ORV_READER_CALL)
#undef ORV_READER_CALL
    // The last three entries are optional; a missing one does nothing (ScalePage: two
    // empty rectangles).
    void* EnableXorReduction(void* h, BOOL on) { return pfnEnableXorReduction_ ? pfnEnableXorReduction_(h, on) : nullptr; }
    // Null may mean that the entry is absent or that the library itself returned null; the caller
    // cannot tell the two apart.
    void* EnablePathEscapes(void* h, BOOL on) { return pfnEnablePathEscapes_ ? pfnEnablePathEscapes_(h, on) : nullptr; }
    // Its results come back through source and device, so unlike the two methods above, a missing
    // entry cannot be answered by a return value alone.
    BOOL ScalePage(void* h, DWORD page, const RECT* dest, int fit, RECT* source, RECT* device);

    // The pointer is lent, not handed over: it must not be used after the caller's own reference
    // is gone.
    const CDll* GetDll() const { return dll_; }
    // A momentary value: another thread may acquire or release right after it is read, so do not
    // base a decision to release on it.
    int GetRefCount() const { return refs_; }

private:
    // Construction and destruction are private, so outside code can neither create a second
    // instance nor delete the shared one; lifetime is governed by Acquire and Release alone.
    CReaderDll();
    ~CReaderDll();
    // Because the table's forwarders call their slots unchecked, an instance may only be handed
    // out once every slot of the table is filled. The three optional slots may stay null.
    BOOL Bind();

    CDll* dll_ = nullptr;
    // Counting starts from zero, so the first successful Acquire answers 1 and 0 remains free to
    // mean failure.
    int refs_ = 0;
// GetToc, for example, gets the member PfnGetToc pfnGetToc_, null until it is bound.
#define ORV_READER_SLOT(name, result, params, args) Pfn##name pfn##name##_ = nullptr;
    // This expansion has to follow the one that makes the types, because a member declaration can
    // only use type names already declared above it. A new table row gains its type, method and
    // slot together, and becomes required of the library.
    ORV_READER_ENTRIES(ORV_READER_SLOT)
#undef ORV_READER_SLOT
    PfnEnableXorReduction pfnEnableXorReduction_ = nullptr;
    // The optional slots are written by hand outside the table, since a table row would give them
    // a forwarder that calls through null when the entry is missing.
    PfnEnablePathEscapes pfnEnablePathEscapes_ = nullptr;
    PfnScalePage pfnScalePage_ = nullptr;
};
