/*
 * Finds the installed generations by their driver files on disk and reads version and build from
 * the files' own resources. Detect asks QueryGeneration about both and fills the arrays text,
 * number and build, with index 0 for the older driver files and 1 for the newer.
 */
#include "InstalledVersions.h"

#include <win/module.h>
#include <win/resources.h>

#include <cstdlib>

#include "ErrorReport.h"
#include "FileVersion.h"
#include "StringIds.h"

namespace {

constexpr UINT kBuildNumberId = IDS_BUILD_NUMBER;
constexpr UINT kVersionTextId = IDS_VERSION_TEXT;

}  // namespace

DWORD ResourceLibraryBuild(const std::string& path) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library) return 0;
    char text[32] = {};
    // A missing string gives 0, and so does one that does not begin with a number.
    DWORD build = LoadStringA(library, kBuildNumberId, text, sizeof text) > 0 ? std::strtoul(text, nullptr, 10) : 0;
    FreeLibrary(library);
    return build;
}

// The first candidate that exists decides. On NT that is the V2 folder before V3, and a file there
// without a readable version ends the query with 0 instead of trying the next.
int CInstalledDrivers::QueryGeneration(int generation, std::string& text, WORD& number, DWORD& build) const {
    const Setup& setup = setup_;
    text.clear();
    number = 0;
    build = 0;
    std::vector<std::string> candidates;
    const char* name9x = generation == 0 ? "orvdr1.drv" : "orvdr2.drv";
    const char* nameNT = generation == 0 ? "orvgraf1.dll" : "orvgraf2.dll";
    if (!setup.IsNT()) candidates.push_back(setup.PathIn(kDriverDir9x, DiskName(name9x)));
    else
        for (int kind : {kDriverDirV2, kDriverDirV3}) candidates.push_back(setup.PathIn(kind, DiskName(nameNT)));
    for (const std::string& file : candidates) {
        if (!FileThere(file)) continue;
        char version[VERSION_FIELD_CHARS] = {};
        WORD major = 0, minor = 0;
        std::string folder = file.substr(0, file.find_last_of('\\'));
        if (!GetFileVersionFields(file.c_str(), nullptr, version, &major, &minor, nullptr, nullptr, nullptr) ||
            !version[0])
            return 0;
        text = version;
        // The major version fills the high byte: 2.32 becomes 2 * 256 + 32 = 544.
        number = WORD(major << 8 | (minor & 0xFF));
        build = ResourceLibraryBuild(JoinWin(folder, DiskName("orvr232.dll")));
        return int(text.size());
    }
    return 0;
}

int CInstalledVersions::Detect() {
    found = 0;
    for (int g = 0; g < 2; ++g) {
        // Both generations start out chosen, whether installed or not.
        chosen[g] = true;
        std::string version;
        if (QueryGeneration(g, version, number[g], build[g])) {
            char shown[80] = {};
            FormatResString(shown, sizeof shown, kVersionTextId, version.c_str());
            text[g] = shown[0] ? shown : version;
            ++found;
        } else {
            text[g].clear();
        }
    }
    return found;
}
