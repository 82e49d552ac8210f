// The system's font list kept in the user's profile between processes. Listing the faces
// through fontconfig reads every configuration file and font cache, a good part of a short
// printing program's start; the kept list stands in for it while everything the list was
// made from reads as it did then: each configuration file and its folder, each font
// folder, the places of the user's own configuration, fontconfig's version and the
// environment that steers it. The faces a linked character was found in are kept with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace orv::gdi {

// What stat tells of a path, enough to see it changed; a missing path is a state too.
struct PathStamp {
    std::string path;
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t seconds = 0, nanoseconds = 0;  // last modification

    static PathStamp Of(const std::string& path);
    bool operator==(const PathStamp&) const = default;
};

struct KeptFace {
    std::string path;
    int32_t index = 0;
    std::vector<std::u16string> names;
    std::u16string family, style;
    int32_t weight = 400;
    bool italic = false;
    int32_t widthClass = 5;
    uint32_t charsets = 0;
    bool operator==(const KeptFace&) const = default;
};

// Which kind of face a character is asked of: as its own default presentation has it, or as
// a variation selector after it asks (a colour picture, or an outline).
enum class Presentation : uint8_t { Default = 0, Emoji = 1, Text = 2 };

// (family, weight, italic, character, presentation asked) and the family that draws the
// character.
using LinkKey = std::tuple<std::u16string, int, bool, char32_t, Presentation>;

struct KeptFontList {
    uint32_t fontconfigVersion = 0;
    std::vector<std::string> environment;  // NAME=value, or NAME alone when unset
    std::vector<PathStamp> stamps;
    std::vector<KeptFace> faces;
    std::vector<std::pair<LinkKey, std::u16string>> linked;

    // The variables that change what fontconfig lists or prefers, as they are now.
    static std::vector<std::string> CurrentEnvironment();
    // Whether the environment and every stamped path still read as when the list was made.
    bool StillTrue(uint32_t currentFontconfigVersion, std::string& why) const;

    std::string Encode() const;
    // False with the reason for bytes that are not a whole list of this layout; every
    // count and length is checked against what is left.
    bool Decode(std::string_view bytes, std::string& why);
};

// Reads the list at `path` when it is a regular file of this user that no one else can
// write; false with the reason otherwise.
bool ReadKeptFontList(const std::string& path, KeptFontList& list, std::string& why);
// Writes the list beside `path` and renames it into place, private to the user.
bool WriteKeptFontList(const std::string& path, const KeptFontList& list);

}  // namespace orv::gdi
