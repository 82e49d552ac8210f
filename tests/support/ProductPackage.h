// The files a package of the product carries, by their names on disk, as the build leaves
// them in its bin folder: the setup installs them from such a folder. The installed programs
// and libraries find the platform's libraries beside themselves, so the package holds those
// too.
#pragma once

namespace orv::test {

inline constexpr const char* kProductPackageFiles[] = {
    "orvinst2",           "orvgraf2-2K.so",      "orvint2-2K.so",      "orvuser2.so",
    "orvmon2.so",         "orvmon2a.so",         "orvui2a.so",         "orvdes2a.so",
    "orvr232.so",         "orvdis2a",            "license.rtf",        "mapi32.so",
    "libplatform_kernel.so", "libplatform_registry.so", "libplatform_profile.so", "libplatform_spooler.so",
    "libplatform_ddi.so", "libplatform_gdi.so",  "libplatform_user.so", "libplatform_shell.so",
    "libplatform_mfc.so", "libplatform_services.so"};

}  // namespace orv::test
