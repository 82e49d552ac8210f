// The process's language identifiers.
#include <win/locale.h>

#include <atomic>
#include <cstdlib>

namespace {

// Zero means no override is set, so SetDefaultLangID(0) brings back the environment's language.
std::atomic<LANGID> g_override{0};

// The text is read as hexadecimal: "407" gives 0x407. Unset, empty, zero, above 0xFFFF or followed
// by other characters, it gives 0x409.
LANGID FromEnvironment() {
    const char* text = std::getenv("ORV2_LANGID");
    if (!text || !*text) return 0x409;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 16);
    if (*end != '\0' || value == 0 || value > 0xFFFF) return 0x409;
    return static_cast<LANGID>(value);
}

}  // namespace

LANGID GetUserDefaultLangID() {
    LANGID chosen = g_override.load();
    if (chosen) return chosen;
    // Read once, at the first call without an override.
    static const LANGID fromEnvironment = FromEnvironment();
    return fromEnvironment;
}

LANGID GetSystemDefaultLangID() { return GetUserDefaultLangID(); }
LCID GetUserDefaultLCID() { return GetUserDefaultLangID(); }
LCID GetSystemDefaultLCID() { return GetUserDefaultLangID(); }

namespace orv {
void SetDefaultLangID(LANGID language) { g_override.store(language); }
}  // namespace orv
