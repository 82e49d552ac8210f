// The files a package of the product carries, by their names on disk, as the build leaves
// them in its bin folder: the setup installs them from such a folder. The installed programs
// and libraries find the platform's libraries beside themselves, so the package holds those
// too.
#pragma once

#include <filesystem>
#include <string>

namespace orv::test {

inline constexpr const char* kProductPackageFiles[] = {
    "orvinst2",    "orvgraf2-2K.so", "orvint2-2K.so", "orvuser2.so", "orvmon2.so", "orvmon2a.so",
    "orvui2a.so",  "orvdes2a.so",    "orvr232.so",    "orvdis2a",    "license.rtf"};
inline constexpr const char* kPlatformLibraries[] = {
    "libplatform_kernel.so", "libplatform_registry.so", "libplatform_profile.so", "libplatform_spooler.so",
    "libplatform_ddi.so",    "libplatform_gdi.so",      "libplatform_user.so",    "libplatform_shell.so",
    "libplatform_mfc.so",    "libplatform_services.so", "mapi32.so"};

// Puts the platform's libraries of the build folder `bin` into `folder` as links to the
// built files: the dynamic linker finds them there as it finds copies (a copy of the
// setup's makes real files of them), and a test spares writing tens of megabytes.
inline void LinkPlatformLibraries(const std::string& bin, const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const char* f : kPlatformLibraries)  // a link there already stays
        std::filesystem::create_symlink(std::filesystem::path(bin) / f, std::filesystem::path(folder) / f, error);
}

// A package folder as the build leaves it: the product's files copied from `bin`, the
// platform's libraries linked.
inline void MakeProductPackage(const std::string& bin, const std::string& folder) {
    std::filesystem::create_directories(folder);
    for (const char* f : kProductPackageFiles)
        std::filesystem::copy_file(std::filesystem::path(bin) / f, std::filesystem::path(folder) / f);
    LinkPlatformLibraries(bin, folder);
}

}  // namespace orv::test
