// The page renderer library: a flat interface of exported functions over one CGdiRenderer
// per open spool file. Every export takes the handle VtOpenFile gave (NULL is accepted
// and answers neutrally) and lets no C++ exception out.
#include <win/memory.h>
#include <win/file.h>
#include <win/wstring.h>
#include <win/module.h>
#include <win/resources.h>
#include <win/printdc.h>
#include <win/security.h>
#include <win/spool.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Codec.h"
#include "ErrorReport.h"
#include "GdiRenderer.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "VtExports.h"

#define VT_EXPORT VT_API

namespace {

// Callers hold an opaque pointer and call through pointers typed with it, so the exports
// take and give exactly that type: a call through a differently typed pointer is undefined.
using Handle = VtHandle;

// The cast checks nothing: h must be a live pointer from VtOpenFile. Callers test for null before
// they use the result.
CGdiRenderer* Of(Handle h) { return static_cast<CGdiRenderer*>(h); }

// The resource library this library loaded for its reports.
HMODULE g_resources = nullptr;

// The stream codecs of compressed records, registered when the library is loaded.
__attribute__((constructor)) void RegisterCodecs() { RegisterStandardCodecs(); }

// Runs f and turns any exception into failed, so that none unwinds into the caller of an export. f
// must return a value, since failed takes its type.
template <class F>
auto Guard(F f, decltype(f()) failed) noexcept -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        return failed;
    }
}

void EmptyRect(RECT* r) {
    if (r) *r = RECT{};
}

// Set at process attach. Before that it is null, for which GetModuleFileNameA names the running
// program instead of this library.
HINSTANCE g_module = nullptr;

// The product's default paper, which its resource library names; the library is found as
// the handler finds it: beside this one, else in the printer-driver folder. A renderer used
// without the product around it keeps A4, and says nothing of the missing library.
short PresetPaper() {
    // The static is filled by the first call, so the library is searched for and loaded once per
    // process, and a later change to its text is not noticed.
    static const short paper = [] {
        constexpr short kA4 = 9;
        char path[MAX_PATH] = {};
        DWORD n = GetModuleFileNameA(g_module, path, MAX_PATH);
        std::string beside = n > 0 && n < MAX_PATH ? std::string(path) : std::string();
        beside = beside.substr(0, beside.find_last_of('\\') + 1) + "orvr232.dll";
        // orvr232.dll alone is 11 characters, so a longer string has a folder in front. Without a
        // folder the bare name is not loaded, since Windows would then look for it along its
        // search path. With C:\app\draw.dll the result is C:\app\orvr232.dll.
        HMODULE library = beside.size() > 11 ? LoadLibraryA(beside.c_str()) : nullptr;
        DWORD needed = 0;
        char environment[] = "Windows NT x86";
        if (!library && GetPrinterDriverDirectoryA(nullptr, environment, 1, reinterpret_cast<LPBYTE>(path), sizeof path,
                                                   &needed)) {
            path[MAX_PATH - 1] = 0;
            library = LoadLibraryA((std::string(path) + "\\3\\orvr232.dll").c_str());
        }
        char text[32] = {};
        // atoi gives 0 for text that is no number, and 0 also stands for a missing library or
        // string; the range check below turns it into A4.
        const int number = library && LoadStringA(library, IDS_DEFAULT_PAPER, text, sizeof text) > 0 ? std::atoi(text) : 0;
        if (library) FreeLibrary(library);
        constexpr int kLastStandardPaper = 118;
        return number >= 1 && number <= kLastStandardPaper ? static_cast<short>(number) : kA4;
    }();
    return paper;
}

}  // namespace

VT_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        // The library's own copy of the error report needs the resource library beside it,
        // or a damaged spool file is reported by a message number instead of its text.
        // Without one the library still draws, and its reports name their numbers.
        char path[MAX_PATH] = {}, resources[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
        // A length of MAX_PATH means the name was cut short. For a cut or failed name no folder
        // can be worked out, so g_resources stays null.
        if (n > 0 && n < MAX_PATH) {
            *const_cast<LPSTR>(FindFileName(path)) = 0;
            if (JoinPath(path, ORV_RESOURCE_LIBRARY, resources)) g_resources = LoadLibraryA(resources);
        }
        if (g_resources) SetResourceInstance(g_resources);
    } else if (reason == DLL_PROCESS_DETACH && g_resources) {
        // The error report must let go of the handle before the library behind it is freed.
        SetResourceInstance(nullptr);
        FreeLibrary(g_resources);
        g_resources = nullptr;
    }
    return TRUE;
}

VT_EXPORT BOOL WINAPI VtAntiAlias(Handle h, int level) { return h ? Of(h)->SetAntiAlias(level) : FALSE; }

VT_EXPORT void* WINAPI VtClearCallback(Handle h, unsigned index) {
    if (h) Of(h)->ClearCallback(index);
    return nullptr;
}

// The handle is dead after this call. An exception from Close is swallowed so that the delete
// still runs; the lambda's 0 only gives Guard a value to return.
VT_EXPORT void WINAPI VtCloseFile(Handle h) {
    if (!h) return;
    Guard([&] { Of(h)->Close(); return 0; }, 0);
    delete Of(h);
}

VT_EXPORT BOOL WINAPI VtDeleteAllPages(Handle h) { return h ? Guard([&] { return Of(h)->DeleteAllPages(); }, FALSE) : FALSE; }
VT_EXPORT BOOL WINAPI VtDeletePage(Handle h, DWORD page) { return h ? Guard([&] { return Of(h)->DeletePage(page); }, FALSE) : FALSE; }
VT_EXPORT HGLOBAL WINAPI VtDetachEmbeddedFonts(Handle h) { return h ? Of(h)->DetachEmbeddedFonts() : nullptr; }

VT_EXPORT BOOL WINAPI VtDrawPage(Handle h, DWORD page, HDC dc, const RECT* dest, int fitMode, BOOL offScreen,
                                 HBITMAP* bitmap) {
    if (!h) return FALSE;
    return Guard([&] { return Of(h)->DrawPage(page, dc, dest, fitMode, offScreen, bitmap); }, FALSE);
}

// Sends the names of the embedded fonts to dc as PASSTHROUGH data, in as many blocks as the size
// limit needs. With no fonts nothing is sent and the answer is still TRUE.
VT_EXPORT BOOL WINAPI VtDumpEmbFaceNames(Handle h, HDC dc) {
    if (!h) return FALSE;
    return Guard(
        [&]() -> BOOL {
            std::vector<std::pair<std::string, std::string>> fonts;
            Of(h)->GetEmbeddedFontNames(fonts);
            if (fonts.empty()) return TRUE;
            // Blocks of u16 1, then unique and real face name of each font, each
            // NUL-terminated, and one more NUL; a block ends before it would pass 32767 bytes.
            constexpr size_t kBlockLimit = 32767;
            std::vector<char> block;
            auto start = [&] { block.assign({1, 0}); };
            auto send = [&] {
                block.push_back('\0');
                ExtEscape(dc, PASSTHROUGH, static_cast<int>(block.size()), block.data(), 0, nullptr);
            };
            start();
            for (const auto& [unique, face] : fonts) {
                const size_t pair = unique.size() + face.size() + 2;
                // The extra 1 is the closing NUL that send adds. With 32,700 bytes in the block
                // and a pair of 80, the sum is 32,781, so the block goes out first. The test for
                // more than 2 bytes keeps a long first pair from sending a block that holds
                // nothing but its header.
                if (block.size() > 2 && block.size() + pair + 1 > kBlockLimit) send(), start();
                block.insert(block.end(), unique.begin(), unique.end());
                block.push_back('\0');
                block.insert(block.end(), face.begin(), face.end());
                block.push_back('\0');
            }
            send();
            return TRUE;
        },
        FALSE);
}

// Returns the handle it was given, null included; the other option setters below do the same.
VT_EXPORT Handle WINAPI VtEnablePathEscapes(Handle h, BOOL on) {
    if (h) Of(h)->pathEscapes = on;
    return h;
}

VT_EXPORT Handle WINAPI VtEnableXorReduction(Handle h, BOOL on) {
    if (h) Of(h)->xorReduction = on;
    return h;
}

VT_EXPORT BOOL WINAPI VtEnumFonts(Handle h, LOGFONTA* items, unsigned* count) {
    if (!h || !count) return FALSE;
    return Guard([&]() -> BOOL {
        // The count passes in and out through a DWORD copy: it is written back also when EnumFonts
        // answers FALSE, but not after an exception.
        DWORD n = *count;
        BOOL ok = Of(h)->EnumFonts(items, &n);
        *count = n;
        return ok;
    }, FALSE);
}

// The renderer keeps one block, so a key other than the stored one finds nothing. The pointer
// handed out leads into that block, past the key; the caller must not free it or use it after the
// handle is closed.
VT_EXPORT BOOL WINAPI VtGetAppData(Handle h, DWORD key, void** data, int* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!h || !data || !size) return FALSE;
    // The block leads with its u32 key; a block too short to hold one has no data.
    const std::vector<BYTE>& block = Of(h)->GetAppData();
    if (block.size() < 4) return FALSE;
    // Low byte first: 78 56 34 12 is key 0x12345678. The top byte is cast before the shift,
    // because a byte of 0x80 or more moved up 24 bits does not fit an int.
    const DWORD stored = block[0] | block[1] << 8 | block[2] << 16 | static_cast<DWORD>(block[3]) << 24;
    if (stored != key) return FALSE;
    *data = const_cast<BYTE*>(block.data()) + 4;
    *size = static_cast<int>(block.size() - 4);
    return *size != 0;
}

VT_EXPORT const char* WINAPI VtGetComputerName(Handle h) {
    if (!h) return "";
    // One buffer serves all handles: the name is read at the first call that has a handle and
    // kept, empty if Windows gives none. Callers must not free it.
    static char name[MAX_COMPUTERNAME_LENGTH + 1];
    static bool read = [] {
        DWORD size = sizeof name;
        if (!GetComputerNameA(name, &size)) name[0] = '\0';
        return true;
    }();
    (void)read;
    return name;
}

VT_EXPORT void WINAPI VtGetDocContent(Handle h, int index, RECT* rect) {
    EmptyRect(rect);
    if (h && rect) Of(h)->GetDocContent(index, rect);
}

VT_EXPORT WORD WINAPI VtGetDriverVer(Handle h) { return h ? Of(h)->GetDriverVersion() : 0; }

VT_EXPORT HGLOBAL WINAPI VtGetEmbFaceNames(Handle h) {
    if (!h) return nullptr;
    return Guard([&]() -> HGLOBAL {
        // GetEmbFaceNames gives a pointer into global memory, while the export returns an HGLOBAL,
        // which GlobalHandle finds from the pointer.
        char* names = Of(h)->GetEmbFaceNames();
        return names ? GlobalHandle(names) : nullptr;
    }, nullptr);
}

VT_EXPORT HANDLE WINAPI VtGetFileHandle(Handle h) { return h ? Of(h)->GetFileHandle() : nullptr; }
VT_EXPORT const char* WINAPI VtGetFileName(Handle h) { return h ? Of(h)->GetFileName() : ""; }
VT_EXPORT DWORD WINAPI VtGetFileSize(Handle h) { return h ? Of(h)->GetFileSize() : 0; }
// Only the bits in VT_VERSION_MASK are handed out as the version; the rest of the stored value is
// dropped.
VT_EXPORT DWORD WINAPI VtGetFileVer(Handle h) { return h ? Of(h)->GetFormatVersion() & VT_VERSION_MASK : 0; }
VT_EXPORT const char* WINAPI VtGetJobName(Handle h) { return h ? Of(h)->GetJobName() : ""; }

VT_EXPORT int WINAPI VtGetModuleName(Handle h, char* out, int size) {
    if (out && size > 0) out[0] = '\0';
    return h && out ? Of(h)->GetModuleName(out, size) : 0;
}

VT_EXPORT DWORD WINAPI VtGetNumEmbeddedFonts(Handle h) { return h ? Of(h)->GetNumEmbeddedFonts() : 0; }
VT_EXPORT DWORD WINAPI VtGetNumPages(Handle h, BOOL includeDeleted) { return h ? Of(h)->GetNumPages(includeDeleted) : 0; }
VT_EXPORT int WINAPI VtGetOrientation(Handle h, DWORD page) { return h ? Of(h)->GetOrientation(page) : 1; }

VT_EXPORT void WINAPI VtGetPageContent(Handle h, DWORD page, RECT* rect) {
    EmptyRect(rect);
    // Pages count from 0 and deleted ones keep their number, so the limit includes them: with
    // three pages, one of them deleted, 2 is still valid and 3 leaves the rectangle empty. The
    // page and paper queries below keep the same limit.
    if (h && rect && page < Of(h)->GetNumPages(TRUE)) Of(h)->GetPageContent(page, rect);
}

VT_EXPORT void WINAPI VtGetPageRect(Handle h, DWORD page, RECT* rect) {
    EmptyRect(rect);
    if (h && rect && page < Of(h)->GetNumPages(TRUE)) Of(h)->GetPageRect(page, rect);
}

VT_EXPORT void WINAPI VtGetPaperRect(Handle h, DWORD page, RECT* rect) {
    EmptyRect(rect);
    if (h && rect && page < Of(h)->GetNumPages(TRUE)) Of(h)->GetPaperRect(page, rect);
}

VT_EXPORT void WINAPI VtGetPaperSize(Handle h, DWORD page, short* paper, int size[2]) {
    // These defaults stay for a null handle or a page out of range. The first call that passes
    // paper also pays for the search for the resource library.
    if (paper) *paper = PresetPaper();
    if (size) size[0] = size[1] = 0;
    if (h && page < Of(h)->GetNumPages(TRUE)) Of(h)->GetPaperSize(page, paper, size);
}

VT_EXPORT int WINAPI VtGetPaperTray(Handle, DWORD, short* tray, char* name) {
    if (tray) *tray = 0;
    if (name) *name = '\0';
    return 0;
}

VT_EXPORT int WINAPI VtGetPaperTrayMap(Handle) { return 0; }
VT_EXPORT const char* WINAPI VtGetPrintToFile(Handle h) { return h ? Of(h)->GetPrintToFile() : ""; }
VT_EXPORT BOOL WINAPI VtGetReadWrite(Handle h) { return h ? Of(h)->GetReadWrite() : FALSE; }
VT_EXPORT WORD WINAPI VtGetResolution(Handle h) { return h ? Of(h)->GetResolution() : 0; }
VT_EXPORT const VtToc* WINAPI VtGetToc(Handle h) { return h ? Of(h)->GetToc() : nullptr; }
VT_EXPORT BOOL WINAPI VtInsertPage(Handle h, int index) { return h ? Guard([&] { return Of(h)->InsertPage(index); }, FALSE) : FALSE; }
VT_EXPORT BOOL WINAPI VtIsBlankPage(Handle h, DWORD page) { return h ? Of(h)->IsBlankPage(page) : FALSE; }
VT_EXPORT BOOL WINAPI VtIsDeletedPage(Handle h, DWORD page) { return h ? Of(h)->IsDeletedPage(page) : FALSE; }
VT_EXPORT BOOL WINAPI VtIsFileDeleted(Handle h) { return h ? Of(h)->IsFileDeleted() : FALSE; }
VT_EXPORT BOOL WINAPI VtIsUnicode(Handle h) { return h ? Of(h)->IsUnicode() : FALSE; }

VT_EXPORT Handle WINAPI VtOpenFile(const char* path, BOOL readWrite, BOOL deleteOnClose) {
    if (!path) return nullptr;
    // nothrow turns lack of memory into null, so it can be reported here; with plain new the
    // exception would leave the export.
    CGdiRenderer* renderer = new (std::nothrow) CGdiRenderer;
    if (!renderer) {
        ShowMessageBox(TEXT("could not create memory for the Vantrel file"), MB_OK | MB_ICONSTOP);
        return nullptr;
    }
    // Until Open succeeds the renderer belongs to this function, which deletes it on FALSE and on
    // an exception alike. After that the caller owns it and gives it back through VtCloseFile.
    if (!Guard([&] { return renderer->Open(path, readWrite, deleteOnClose); }, FALSE)) {
        delete renderer;
        return nullptr;
    }
    return renderer;
}

VT_EXPORT BOOL WINAPI VtParseObjects(Handle h) { return h ? Guard([&] { return Of(h)->ParseObjects(); }, FALSE) : FALSE; }

VT_EXPORT BOOL WINAPI VtScalePage(Handle h, DWORD page, const RECT* dest, int fitMode, RECT* source, RECT* device) {
    EmptyRect(source);
    EmptyRect(device);
    if (!h || !dest || !source || !device) return FALSE;
    return Of(h)->FitPage(page, dest, fitMode, source, device);
}

VT_EXPORT BOOL WINAPI VtSetAppData(Handle h, DWORD key, const void* data, int size) {
    // A negative size would become a huge DWORD, -1 turning into 4,294,967,295.
    if (!h || size < 0) return FALSE;
    return Guard([&] { return Of(h)->SetAppData(key, data, static_cast<DWORD>(size)); }, FALSE);
}

VT_EXPORT BOOL WINAPI VtSetCallback(Handle h, unsigned index, void* callback, DWORD_PTR user) {
    if (!h || index > 1) return FALSE;
    return Of(h)->SetCallback(index, callback, user);
}

VT_EXPORT Handle WINAPI VtSetColoredTextType(Handle h, int type) {
    if (h) Of(h)->coloredTextType = type;
    return h;
}

VT_EXPORT Handle WINAPI VtSetEmbFontGraphics(Handle h, BOOL on) {
    if (h) Of(h)->embFontGraphics = on;
    return h;
}

VT_EXPORT BOOL WINAPI VtSetJobName(Handle h, const char* name) {
    if (!h) return FALSE;
    // lstrcpynA copies at most 256 bytes and the NUL, so a longer name is cut; a null name sets an
    // empty one.
    char bounded[257] = {};
    if (name) lstrcpynA(bounded, name, sizeof bounded);
    return Guard([&] { return Of(h)->SetJobName(bounded); }, FALSE);
}

VT_EXPORT Handle WINAPI VtSetReadWrite(Handle h, BOOL on) {
    if (h) Of(h)->SetReadWrite(on);
    return h;
}

VT_EXPORT Handle WINAPI VtSetRespaceText(Handle h, BOOL on) {
    if (h) Of(h)->respaceText = on;
    return h;
}

VT_EXPORT VtToc* WINAPI VtSetToc(Handle h, const VtToc* toc) {
    if (!h || !toc) return nullptr;
    return Guard([&] { return Of(h)->SetToc(toc); }, static_cast<VtToc*>(nullptr));
}

VT_EXPORT BOOL WINAPI VtUndeleteAllPages(Handle h) { return h ? Guard([&] { return Of(h)->UndeleteAllPages(); }, FALSE) : FALSE; }
VT_EXPORT BOOL WINAPI VtUndeletePage(Handle h, DWORD page) { return h ? Guard([&] { return Of(h)->UndeletePage(page); }, FALSE) : FALSE; }
