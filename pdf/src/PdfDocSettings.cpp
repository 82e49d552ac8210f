/*
 * Copies settings by assigning the shared base of values; a null source clears only the window and
 * bookmark fields.
 */
#include "PdfDocSettings.h"

#include <algorithm>
#include <cstring>

PdfDocSettings::PdfDocSettings() {}

PdfDocSettings::~PdfDocSettings() {}

void PdfDocSettings::CopyFrom(const PdfDocSettings* source) {
    if (source == nullptr) {
        OwnerWindow = nullptr;
        BookmarkEachJob = 0;
        MaxBookmarkLevel = 0;
        std::memset(HeadingFormats, 0, sizeof(HeadingFormats));
        BookmarkList = nullptr;
        return;
    }
    if (source == this) return;
    static_cast<PdfDocValues&>(*this) = *source;
    // A stored record may carry any level; only nine heading formats exist.
    MaxBookmarkLevel = std::clamp(MaxBookmarkLevel, 0, kHeadingLevels);
    // With level 3 the formats at 3 to 8 are emptied, so none beyond the level is left over.
    std::fill(HeadingFormats + MaxBookmarkLevel, HeadingFormats + kHeadingLevels, LOGFONTA{});
}
