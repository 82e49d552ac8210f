// Stands for a library of an installed version 1 in the tests: it carries version 1.05.
#include <win/resources.h>

namespace {

const OrvVersionResource kVersion = {1, 5, 0, 0, 1, 5, 0, 0, "Vantrel Software", "Vantrel Orbisk", "1.05",
                                     "Vantrel Orbisk driver"};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OrvVersionResource* OrvVersionInfo() { return &kVersion; }
