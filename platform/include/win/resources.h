// How a module carries resources on this platform. A module (program or shared library)
// that has a string table or a version exports these functions; LoadString and the
// version queries look them up by name, as Windows reads a module's resource section.
#pragma once

#include <cstdint>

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

// Sorted by id; *count receives the number of entries.
typedef const OrvStringResource* (*OrvStringTableFn)(uint32_t* count);
typedef const OrvDialogResource* (*OrvDialogTableFn)(uint32_t* count);
typedef const OrvVersionResource* (*OrvVersionFn)();
}

#define ORV_STRING_TABLE_EXPORT "OrvStringTable"
#define ORV_VERSION_EXPORT "OrvVersionInfo"
#define ORV_DIALOG_TABLE_EXPORT "OrvDialogTable"
