/*
 * Reads names and version numbers from a file's version resource. GetFileVersionFields copies the
 * resource into a temporary global block, queries texts and numbers out of it, and releases the
 * block at the end. GetModuleVersionFields turns a module handle into a path and hands over to it.
 * A null output pointer means that the caller does not want that field.
 */
#include "FileVersion.h"

#include <win/module.h>
#include <win/version.h>
#include <win/memory.h>
#include <win/file.h>

#include <tchar.h>

#include <algorithm>

// Returns 1 once the resource is read, even if single texts or the fixed numbers are absent, so an
// empty field can go with success. Each text buffer must hold VERSION_FIELD_CHARS characters.
int GetFileVersionFields(LPCTSTR file, LPTSTR productName, LPTSTR productVersion, WORD* productMajor,
                         WORD* productMinor, LPTSTR companyName, DWORD* fileVersion, WORD* packedVersion) {
    // Clearing comes first, so the early return below leaves empty texts and zeros instead of old
    // contents.
    for (LPTSTR text : {productName, productVersion, companyName})
        if (text) text[0] = 0;
    if (productMajor) *productMajor = 0;
    if (productMinor) *productMinor = 0;
    if (fileVersion) *fileVersion = 0;
    if (packedVersion) *packedVersion = 0;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSize(file, &handle);
    if (!size) return 0;
    HGLOBAL memory = GlobalAlloc(GHND, size);
    void* block = memory ? GlobalLock(memory) : nullptr;
    int ok = 0;
    if (block && GetFileVersionInfo(file, handle, size, block)) {
        ok = 1;
        WORD* translation = nullptr;
        UINT length = 0;
        // Without a translation the resource has no string table to read.
        if (VerQueryValue(block, TEXT("\\VarFileInfo\\Translation"), reinterpret_cast<LPVOID*>(&translation),
                          &length) &&
            translation && length >= 2 * sizeof(WORD)) {
            struct Field {
                LPCTSTR name;
                LPTSTR output;
            };
            for (Field field : {Field{TEXT("ProductName"), productName}, Field{TEXT("ProductVersion"), productVersion},
                                Field{TEXT("CompanyName"), companyName}}) {
                if (!field.output) continue;
                TCHAR query[64];
                // The first language and code page pair selects the string table: 0x0409 and
                // 0x04b0 give \StringFileInfo\040904b0\ProductName.
                _sntprintf(query, 64, TEXT("\\StringFileInfo\\%04x%04x\\%s"), translation[0], translation[1],
                           field.name);
                query[63] = 0;
                LPTSTR value = nullptr;
                UINT chars = 0;
                if (VerQueryValue(block, query, reinterpret_cast<LPVOID*>(&value), &chars) && value && chars > 0 &&
                    value[0])
                    lstrcpyn(field.output, value, static_cast<int>(std::min<UINT>(chars, VERSION_FIELD_CHARS)));
            }
        }
        VS_FIXEDFILEINFO* fixed = nullptr;
        if (VerQueryValue(block, TEXT("\\"), reinterpret_cast<LPVOID*>(&fixed), &length) && fixed &&
            length >= sizeof(VS_FIXEDFILEINFO)) {
            WORD major = HIWORD(fixed->dwProductVersionMS), minor = LOWORD(fixed->dwProductVersionMS);
            if (fileVersion) *fileVersion = fixed->dwFileVersionMS;
            if (productMajor) *productMajor = major;
            if (productMinor) *productMinor = minor;
            // Product version 4.10 packs to 4 * 256 + 10 = 1034; only the low byte of the minor
            // number takes part.
            if (packedVersion) *packedVersion = static_cast<WORD>(major * 256 + LOBYTE(minor));
        }
    }
    if (block) GlobalUnlock(memory);
    if (memory) GlobalFree(memory);
    return ok;
}

int GetModuleVersionFields(HMODULE module, LPTSTR productName, LPTSTR productVersion, WORD* productMajor,
                           WORD* productMinor) {
    TCHAR path[MAX_PATH];
    DWORD n = GetModuleFileName(module, path, MAX_PATH);
    // A path that fills the buffer was cut and could name another file, so it counts as no path.
    if (n == 0 || n >= MAX_PATH) path[0] = 0;
    return GetFileVersionFields(path, productName, productVersion, productMajor, productMinor, nullptr, nullptr,
                                nullptr);
}
