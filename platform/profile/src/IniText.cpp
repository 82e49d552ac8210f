/*
 * Holds INI text as a list of lines and answers lookups from labels kept beside them. The
 * constructor splits the text, and Classify gives each line a kind, a name and the index of its
 * header. Lookups read those labels. Edits that add or remove lines run Classify again, since the
 * header indexes shift. Text joins the lines as they stand, so those not edited keep their
 * spacing.
 */
#include "IniText.h"

#include <win/wstring.h>

namespace orv::profile {

namespace {

// No header seen yet; as the largest size_t it cannot be a real line index.
constexpr size_t kNone = static_cast<size_t>(-1);

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// Blank text gives an empty string: begin reaches end, and the second loop does not run.
std::u16string Trim(const std::u16string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Compares unit by unit, ignoring case. The size check comes first so that b[i] stays in range.
bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (u16toupper(a[i]) != u16toupper(b[i])) return false;
    return true;
}

IniText::IniText(const std::u16string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string line = text.substr(start, end - start);
        // Accepts CR LF and bare LF alike: "a\r\nb" and "a\nb" both give "a" and "b".
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines_.push_back(Line{line});
        start = end + 1;
    }
    Classify();
}

// Rebuilds the labels from the text alone, so it can run after any change to lines_.
void IniText::Classify() {
    size_t header = kNone;
    for (size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        std::u16string t = Trim(line.text);
        line.kind = 0;
        line.name.clear();
        // Set before header moves on, so a header line carries the index of the header before it.
        // Check the kind before using this field.
        line.section = header;
        if (t.empty()) continue;
        if (t[0] == u'[') {
            size_t close = t.rfind(u']');
            line.kind = 1;
            // The last bracket closes the name: "[ a ] x" gives "a", "[a]b]" gives "a]b", and
            // "[abc" gives "abc".
            line.name = Trim(close != std::u16string::npos && close > 0 ? t.substr(1, close - 1) : t.substr(1));
            header = i;
        } else if (header != kNone) {
            // The first equals sign splits the line: "a=b=c" has the key "a". Without one the
            // whole line is the key.
            size_t equals = t.find(u'=');
            line.kind = 2;
            line.name = Trim(equals == std::u16string::npos ? t : t.substr(0, equals));
        }
    }
}

// The kNone test must come first, as it guards the index into lines_.
bool IniText::IsSection(const Line& line, const std::u16string& section) const {
    return line.section != kNone && SameName(lines_[line.section].name, section);
}

std::vector<std::u16string> IniText::SectionNames() const {
    std::vector<std::u16string> names;
    for (const auto& line : lines_)
        if (line.kind == 1) names.push_back(line.name);
    return names;
}

bool IniText::HasSection(const std::u16string& section) const {
    for (const auto& line : lines_)
        if (line.kind == 1 && SameName(line.name, section)) return true;
    return false;
}

std::vector<IniText::Entry> IniText::Entries(const std::u16string& section) const {
    std::vector<Entry> entries;
    for (const auto& line : lines_) {
        if (line.kind != 2 || !IsSection(line, section)) continue;
        std::u16string t = Trim(line.text);
        size_t equals = t.find(u'=');
        // The value is cut from the text here and not stored, so Set can change a line without
        // relabelling it.
        entries.push_back(Entry{line.name, equals == std::u16string::npos ? u"" : Trim(t.substr(equals + 1)), t});
    }
    return entries;
}

bool IniText::Find(const std::u16string& section, const std::u16string& key, Entry& entry) const {
    for (const auto& e : Entries(section)) {
        if (SameName(e.key, key)) {
            entry = e;
            return true;
        }
    }
    return false;
}

void IniText::Set(const std::u16string& section, const std::u16string& key, const std::u16string& value) {
    size_t header = kNone;
    for (size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        if (line.kind == 2 && IsSection(line, section) && SameName(line.name, key)) {
            // Kind, name and header index stay the same, so Classify is not needed.
            line.text = line.name + u"=" + value;  // the key keeps the case it was written with
            return;
        }
        if (line.kind == 1 && header == kNone && SameName(line.name, section)) header = i;
    }
    std::u16string entry = Trim(key) + u"=" + value;
    if (header == kNone) {
        lines_.push_back(Line{u"[" + Trim(section) + u"]"});
        lines_.push_back(Line{entry});
    } else {
        // After the section's last entry, before the blank lines that end it.
        size_t last = header;
        // For "[a]", "x=1", "", "[b]" last ends at 1 and the entry goes in at 2. In a section
        // without entries it follows the header.
        for (size_t i = header + 1; i < lines_.size() && lines_[i].kind != 1; ++i)
            if (lines_[i].kind == 2) last = i;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), Line{entry});
    }
    Classify();
}

// Removes duplicates of the key too; otherwise Find would turn up the next one.
bool IniText::DeleteKey(const std::u16string& section, const std::u16string& key) {
    // The lines to drop are chosen before any moves: a line finds its section through
    // the index of its header, which erasing would shift.
    std::vector<bool> drop(lines_.size());
    bool any = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        drop[i] = line.kind == 2 && IsSection(line, section) && SameName(line.name, key);
        any = any || drop[i];
    }
    if (!any) return false;
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (size_t i = 0; i < lines_.size(); ++i)
        if (!drop[i]) kept.push_back(std::move(lines_[i]));
    lines_ = std::move(kept);
    Classify();
    return true;
}

bool IniText::DeleteSection(const std::u16string& section) {
    size_t before = lines_.size();
    std::vector<Line> kept;
    for (const auto& line : lines_) {
        // A header is judged by its own name, because its section field points to the previous
        // header. Blank lines inside the section go with it.
        bool inside = line.kind == 1 ? SameName(line.name, section) : IsSection(line, section);
        // Copied, not moved: IsSection still reads header names out of lines_ during this loop.
        if (!inside) kept.push_back(line);
    }
    lines_ = std::move(kept);
    if (lines_.size() == before) return false;
    Classify();
    return true;
}

std::u16string IniText::Text() const {
    std::u16string text;
    for (const auto& line : lines_) text += line.text + u"\r\n";
    return text;
}

}  // namespace orv::profile
