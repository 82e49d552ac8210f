// A short, stable hash of a text for names made from it (an object's machine root, a logon
// start's): FNV-1a in 64 bits.
#pragma once

#include <cstdint>
#include <string>

namespace orv {
inline uint64_t Fnv64(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}
}  // namespace orv
