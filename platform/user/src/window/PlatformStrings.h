// The platform's own texts (the captions of the buttons it makes), in the user's language
// where the platform has a table for it, else in English.
#pragma once

namespace orv::user {

enum class PlatformString {
    Ok,
    Cancel,
    Apply,
    Help,
    Count,
};

const char16_t* Text(PlatformString id);

}  // namespace orv::user
