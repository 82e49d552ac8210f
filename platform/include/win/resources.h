// How a module carries resources on this platform. A module (program or shared library)
// that has a string table, icons or a version exports these functions; LoadString, LoadIcon
// and the version queries look them up by name, as Windows reads a module's resource section.
// A version may instead lie in a section of the file (OrvVersionSection).
#pragma once

#include <cstdint>

#include <win/types.h>

extern "C" {

struct OrvStringResource {
    uint32_t id;
    const char* text;  // UTF-8
};

struct OrvVersionResource {
    uint16_t fileMajor, fileMinor, fileBuild, fileRevision;
    uint16_t productMajor, productMinor, productBuild, productRevision;
    const char* companyName;
    const char* productName;
    const char* productVersion;  // as shown, "2.0"
    const char* fileDescription;
};

// A version as a program or library carries it in its file's section ORV_VERSION_SECTION,
// read from the file without loading it (a program cannot be loaded as a library). The
// texts are UTF-8, each ended by a zero inside its field.
struct OrvVersionSection {
    char magic[8];  // ORV_VERSION_MAGIC
    uint16_t fileMajor, fileMinor, fileBuild, fileRevision;
    uint16_t productMajor, productMinor, productBuild, productRevision;
    char companyName[64];
    char productName[64];
    char productVersion[32];
    char fileDescription[128];
};

// A dialog template as the build compiles it; coordinates in dialog units.
struct OrvDialogItemResource {
    const char* className;  // lower case
    int32_t id;             // -1 for controls nobody addresses
    const char* text;       // UTF-8; "#n" names picture n of an icon or bitmap control
    uint32_t style, exStyle;
    int16_t x, y, cx, cy;
};

struct OrvDialogResource {
    uint32_t id;
    const char* caption;  // UTF-8
    uint32_t style, exStyle;
    int16_t x, y, cx, cy;
    uint16_t pointSize;
    const char* face;
    uint32_t itemCount;
    const OrvDialogItemResource* items;
};

// An icon as the build carries it: `pixels` holds width x height keys, row by row from the
// top, each the key of a palette entry or '.' for transparent. `palette` is a run of
// entries "Krrggbb": the key character and its colour in hexadecimal.
struct OrvIconResource {
    uint32_t id;
    uint16_t width, height;
    const char* palette;
    const char* pixels;
};

// Sorted by id; *count receives the number of entries.
typedef const OrvStringResource* (*OrvStringTableFn)(uint32_t* count);
typedef const OrvDialogResource* (*OrvDialogTableFn)(uint32_t* count);
typedef const OrvIconResource* (*OrvIconTableFn)(uint32_t* count);
typedef const OrvVersionResource* (*OrvVersionFn)();
}

#define ORV_STRING_TABLE_EXPORT "OrvStringTable"
#define ORV_VERSION_EXPORT "OrvVersionInfo"
#define ORV_VERSION_SECTION "orv_version"
#define ORV_VERSION_MAGIC "ORVVER1"
#define ORV_DIALOG_TABLE_EXPORT "OrvDialogTable"
#define ORV_ICON_TABLE_EXPORT "OrvIconTable"

// Loads string `id` of a module into the buffer (at most size - 1 characters, always
// terminated); returns the length, 0 when the module has no such string.
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);

#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#ifdef UNICODE
#define LoadString LoadStringW
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#else
#define LoadString LoadStringA
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#endif
