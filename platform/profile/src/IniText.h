// The text of one INI file as lines, with the lookups and edits the profile functions
// make on it. Everything is UTF-16 here; the file's own encoding is kept by its reader
// and writer.
#pragma once

#include <win/types.h>
#include <string>
#include <vector>

namespace orv::profile {

class IniText {
public:
    struct Entry {
        std::u16string key;
        std::u16string value;  // trimmed, quotes kept
        std::u16string line;   // the whole line, trimmed
    };

    explicit IniText(const std::u16string& text = {});

    std::vector<std::u16string> SectionNames() const;
    bool HasSection(const std::u16string& section) const;
    // Entries of every section of that name, in file order.
    std::vector<Entry> Entries(const std::u16string& section) const;
    // The first entry of the key; false when there is none.
    bool Find(const std::u16string& section, const std::u16string& key, Entry& entry) const;

    void Set(const std::u16string& section, const std::u16string& key, const std::u16string& value);
    // True when something was removed.
    bool DeleteKey(const std::u16string& section, const std::u16string& key);
    bool DeleteSection(const std::u16string& section);

    // Lines joined by CR LF, the last one ended too.
    std::u16string Text() const;

private:
    struct Line {
        explicit Line(std::u16string t) : text(std::move(t)) {}
        std::u16string text;
        int kind = 0;  // 0 outside a section or blank, 1 section header, 2 entry
        std::u16string name;  // section name or key
        size_t section = 0;   // index of the header line an entry belongs to
    };
    void Classify();
    bool IsSection(const Line& line, const std::u16string& section) const;

    std::vector<Line> lines_;
};

std::u16string Trim(const std::u16string& text);
bool SameName(const std::u16string& a, const std::u16string& b);

}  // namespace orv::profile
