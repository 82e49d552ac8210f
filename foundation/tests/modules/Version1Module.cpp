// A module of version 1.05, older than the resource library, for the version check.
#include <win/resources.h>

namespace {

const OrvVersionResource kVersion = {1, 5, 0, 0, 1, 5, 0, 0, "Vantrel Software", "Orbisk", "1.05", "Orbisk module"};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OrvVersionResource* OrvVersionInfo() { return &kVersion; }
