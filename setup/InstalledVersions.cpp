#include "InstalledVersions.h"

#include <cstdlib>

#include "ErrorReport.h"
#include "SystemUtil.h"

namespace {

constexpr UINT kBuildNumberId = 10060;
constexpr UINT kVersionTextId = 10534;

}  // namespace

DWORD ResourceLibraryBuild(const std::string& path) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library) return 0;
    char text[32] = {};
    DWORD build = LoadStringA(library, kBuildNumberId, text, sizeof text) > 0 ? std::strtoul(text, nullptr, 10) : 0;
    FreeLibrary(library);
    return build;
}

int QueryGeneration(const Setup& setup, int generation, std::string& text, WORD& number, DWORD& build) {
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
        std::string versionFile = file;
        std::string folder = file.substr(0, file.find_last_of('\\'));
        // interim: the graphics library carries no version of its own yet; version 2 is then
        // known by the resource library installed beside it.
        if (generation == 1 && !GetFileVersionInfoSizeA(file.c_str(), nullptr))
            versionFile = JoinWin(folder, DiskName("orvr232.dll"));
        if (!GetFileVersionFields(versionFile.c_str(), nullptr, version, &major, &minor, nullptr, nullptr, nullptr) ||
            !version[0])
            return 0;
        text = version;
        number = WORD(major << 8 | (minor & 0xFF));
        build = ResourceLibraryBuild(JoinWin(folder, DiskName("orvr232.dll")));
        return int(text.size());
    }
    return 0;
}

int DetectVersions(Setup& setup) {
    InstalledVersions& v = setup.installed;
    v.found = 0;
    for (int g = 0; g < 2; ++g) {
        v.chosen[g] = true;
        std::string text;
        if (QueryGeneration(setup, g, text, v.number[g], v.build[g])) {
            char shown[80] = {};
            FormatResString(shown, sizeof shown, kVersionTextId, text.c_str());
            v.text[g] = shown[0] ? shown : text;
            ++v.found;
        } else {
            v.text[g].clear();
        }
    }
    return v.found;
}
