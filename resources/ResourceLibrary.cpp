// The resource library: every text the system shows a user, by string id, and the
// version that the modules check it against.
#include <win/resources.h>

namespace {

const OrvStringResource kStrings[] = {
#include "StringTableData.inc"
};

const OrvVersionResource kVersion = {
    2, 0, 0, 0, 2, 0, 0, 0, "Vantrel Software", "Orbisk 2", "2.0", "Orbisk 2 resources",
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OrvStringResource* OrvStringTable(uint32_t* count) {
    *count = sizeof(kStrings) / sizeof(kStrings[0]);
    return kStrings;
}

extern "C" __attribute__((visibility("default"))) const OrvVersionResource* OrvVersionInfo() {
    return &kVersion;
}
