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

// Sorted by id; *count receives the number of entries.
typedef const OrvStringResource* (*OrvStringTableFn)(uint32_t* count);
typedef const OrvVersionResource* (*OrvVersionFn)();
}

#define ORV_STRING_TABLE_EXPORT "OrvStringTable"
#define ORV_VERSION_EXPORT "OrvVersionInfo"
