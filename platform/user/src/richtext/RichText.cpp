/*
 * Formatting is kept beside the UTF-16 text as a list of runs, each a length and a format, and RTF
 * is converted to and from that pair. Edits to the list cut runs at the edges of the range, change
 * what lies between, then join equal neighbours again. Reading walks the stream once with a stack
 * of group states: bytes wait until something could change their meaning, are decoded, and go out
 * with the format of the innermost group. Writing goes over the runs twice, first to number fonts
 * and colours, then to put out the text using those numbers.
 */
#include "RichText.h"

#include <win/handles.h>
#include <win/codepage.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

namespace orv::richtext {

constexpr DWORD kEffectBits = CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT;

// Only the properties named in mask are taken from change; the rest keep their values. Sizes and
// offsets are clamped here, so a caller may pass numbers out of range.
void Format::Apply(const Format& change, DWORD mask) {
    for (DWORD bit : {CFE_BOLD, CFE_ITALIC, CFE_UNDERLINE, CFE_STRIKEOUT})  // CFM_ and CFE_ bits agree
        if (mask & bit) effects = (effects & ~bit) | (change.effects & bit);
    // The automatic flag and the colour travel together, since the flag decides whether the colour
    // counts at all.
    if (mask & CFM_COLOR) {
        effects = (effects & ~CFE_AUTOCOLOR) | (change.effects & CFE_AUTOCOLOR);
        colour = change.colour;
    }
    if (mask & CFM_SIZE) height = std::clamp(change.height, kMinHeight, kMaxHeight);
    if (mask & CFM_OFFSET) offset = std::clamp(change.offset, -kMaxHeight, kMaxHeight);
    if (mask & CFM_FACE) {
        // The cut leaves room for the terminating null in a Windows face name array of LF_FACESIZE
        // characters.
        face = change.face.substr(0, LF_FACESIZE - 1);
        pitchAndFamily = change.pitchAndFamily;
    }
    if (mask & CFM_CHARSET) charSet = change.charSet;
}

// ---- runs ------------------------------------------------------------------------------------

size_t Runs::Length() const {
    size_t n = 0;
    for (const Run& r : runs_) n += r.length;
    return n;
}

// A length of zero leaves no run at all, in keeping with Merge, which drops empty runs.
void Runs::Reset(size_t length, const Format& format) {
    runs_.clear();
    if (length) runs_.push_back({length, format});
}

// Makes `at` a run boundary without changing any format. With runs of 5 and 3, Split(7) finds the
// second run at 5 to 8 and cuts it into 2 and 1, giving 5, 2, 1. A position already on a boundary,
// or at or past the end, changes nothing.
void Runs::Split(size_t at) {
    size_t start = 0;
    for (size_t k = 0; k < runs_.size(); ++k) {
        size_t end = start + runs_[k].length;
        if (at > start && at < end) {
            Run tail{end - at, runs_[k].format};
            runs_[k].length = at - start;
            runs_.insert(runs_.begin() + static_cast<ptrdiff_t>(k) + 1, std::move(tail));
            return;
        }
        if (at <= start) return;
        start = end;
    }
}

// Restores the normal form after an edit: no empty runs and no two neighbours with equal formats.
// The edits that call Split finish here, or the list would grow with each cut.
void Runs::Merge() {
    std::vector<Run> merged;
    merged.reserve(runs_.size());
    for (Run& r : runs_) {
        if (!r.length) continue;
        if (!merged.empty() && merged.back().format == r.format) merged.back().length += r.length;
        else merged.push_back(std::move(r));
    }
    runs_ = std::move(merged);
}

// The first run at or after `at`, which Split has made a run boundary.
static std::vector<Run>::iterator RunAt(std::vector<Run>& runs, size_t at) {
    // Position 0 gives the first run and the total length gives end(), so the result can serve as
    // either edge of an erase.
    size_t start = 0;
    auto it = runs.begin();
    while (it != runs.end() && start < at) start += (it++)->length;
    return it;
}

// Lays new formats over existing text, so the total length stays the same. With 10 characters, at
// = 8 and a run of 5, room is 2 and the run is cut to 2.
void Runs::Put(size_t at, const std::vector<Run>& runs) {
    size_t total = Length();
    at = std::min(at, total);
    // The piece covers text that is there; what would reach past its end is dropped.
    size_t room = total - at, length = 0;
    std::vector<Run> piece;
    for (const Run& r : runs) {
        size_t n = std::min(r.length, room - length);
        if (!n) break;
        piece.push_back({n, r.format});
        length += n;
    }
    // Both cuts come before the iterators are taken, because Split may insert into the vector and
    // so invalidate them.
    Split(at);
    Split(at + length);
    auto first = RunAt(runs_, at);
    auto last = RunAt(runs_, at + length);
    // erase returns the place where the removed runs stood, which is where the piece belongs.
    runs_.insert(runs_.erase(first, last), piece.begin(), piece.end());
    Merge();
}

// Follows a text edit: the removed stretch loses its runs and the inserted one gets a single run
// of format. Call it with the same numbers as the change to the text, or run lengths and text
// drift apart.
void Runs::Replace(size_t at, size_t removed, size_t inserted, const Format& format) {
    size_t total = Length();
    at = std::min(at, total);
    size_t end = std::min(at + removed, total);
    Split(at);
    Split(end);
    auto it = runs_.erase(RunAt(runs_, at), RunAt(runs_, end));
    if (inserted) runs_.insert(it, Run{inserted, format});
    Merge();
}

void Runs::Apply(size_t from, size_t to, const Format& change, DWORD mask) {
    to = std::min(to, Length());
    if (from >= to) return;
    Split(from);
    Split(to);
    size_t start = 0;
    for (Run& r : runs_) {
        // After the two cuts a run lies wholly inside or wholly outside the range, so testing its
        // start is enough.
        if (start >= from && start < to) r.format.Apply(change, mask);
        start += r.length;
    }
    Merge();
}

// A position on a boundary belongs to the run that begins there: with runs of 5 and 3, index 5
// gives the second. At or past the end the last run answers, and `empty` is used only when there
// are no runs.
Format Runs::At(size_t index, const Format& empty) const {
    size_t start = 0;
    for (const Run& r : runs_) {
        if (index < start + r.length) return r.format;
        start += r.length;
    }
    return runs_.empty() ? empty : runs_.back().format;
}

// Returns the format of the first run touched by the range, and in mask the properties that all
// touched runs share. A cleared bit means the value returned for that property holds for only part
// of the range.
Format Runs::Common(size_t from, size_t to, DWORD* mask) const {
    DWORD same = kFormatMask;
    std::optional<Format> first;
    size_t start = 0;
    for (const Run& r : runs_) {
        size_t end = start + r.length;
        if (end > from && start < to) {
            if (!first) {
                first = r.format;
            } else {
                const Format& f = r.format;
                for (DWORD bit : {CFE_BOLD, CFE_ITALIC, CFE_UNDERLINE, CFE_STRIKEOUT})
                    if ((f.effects & bit) != (first->effects & bit)) same &= ~bit;
                // Two automatic colours count as equal whatever colour value is stored beside the
                // flag.
                bool autoColour = f.effects & CFE_AUTOCOLOR;
                if (autoColour != static_cast<bool>(first->effects & CFE_AUTOCOLOR) ||
                    (!autoColour && f.colour != first->colour))
                    same &= ~CFM_COLOR;
                if (f.height != first->height) same &= ~CFM_SIZE;
                if (f.offset != first->offset) same &= ~CFM_OFFSET;
                if (f.face != first->face) same &= ~CFM_FACE;
                if (f.charSet != first->charSet) same &= ~CFM_CHARSET;
            }
        }
        start = end;
    }
    if (mask) *mask = same;
    // No run is touched when an empty range sits on a boundary or the range starts past the end;
    // the mask is then full and At supplies the format.
    return first ? *first : At(from, Format{});
}

// The result counts from the start of the slice. Runs of 5 and 3 sliced from 3 to 6 give lengths 2
// and 1. A range that is empty or reversed gives an empty list.
std::vector<Run> Runs::Slice(size_t from, size_t to) const {
    std::vector<Run> out;
    size_t start = 0;
    for (const Run& r : runs_) {
        size_t end = start + r.length;
        size_t a = std::max(start, from), b = std::min(end, to);
        if (a < b) out.push_back({b - a, r.format});
        start = end;
    }
    return out;
}

// ---- reading RTF -----------------------------------------------------------------------------

namespace {

constexpr size_t kMaxDepth = 128;     // nested groups
constexpr size_t kMaxWord = 32;       // letters of a control word
constexpr int kMaxDigits = 10;        // digits of its parameter
constexpr size_t kMaxTable = 4096;    // entries of the font and colour tables
constexpr int kMaxUnicodeSkip = 16;   // \ucN

// Decides what becomes of the characters in a group. Skipped groups are still parsed, since their
// braces must be matched to find where they end.
enum class Destination { Text, Skip, FontTable, ColourTable };

// An opening brace copies the whole state and a closing brace discards the copy, so a change made
// inside a group ends with it.
struct State {
    Destination destination = Destination::Text;
    int font = -1;       // -1: the document's default font
    int colour = 0;      // 0: automatic
    int halfPoints = 0;  // 0: the size of the base format
    int offset = 0;      // half points up (\up) or down (\dn, negative)
    DWORD effects = 0;
    int unicodeSkip = 1;
};

struct FontEntry {
    std::u16string face;
    BYTE charSet = DEFAULT_CHARSET;
};

// The code page of a font's character set, for its \'hh bytes; 0 when the document's applies.
UINT CodePageOfCharSet(int charSet) {
    // A character set not listed here yields 0, which makes Flush stay with the document's code
    // page.
    static const std::map<int, UINT> pages = {
        {0, 1252},   {77, 10000}, {128, 932}, {129, 949}, {134, 936}, {136, 950}, {161, 1253}, {162, 1254},
        {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874}, {238, 1250},
    };
    auto it = pages.find(charSet);
    return it == pages.end() ? 0 : it->second;
}

// Words are compared whole and with case. The entry "falt" keeps a font's alternative name, which
// is nested in the font's own group, from being added to the main name.
bool IsDestinationWithoutText(const std::string& word) {
    static const char* const words[] = {
        "stylesheet", "info",     "pict",     "header",    "headerl",   "headerr",      "headerf",
        "footer",     "footerl",  "footerr",  "footerf",   "object",    "listtable",    "listoverridetable",
        "revtbl",     "rsidtbl",  "generator", "xmlnstbl", "themedata", "colorschememapping",
        "latentstyles", "datastore", "fldinst", "filetbl", "falt",      "footnote",     "annotation",
        "nonshppict", "bkmkstart", "bkmkend",  "pgdsctbl", "mmathPr",   "blipuid",
    };
    return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return word == w; });
}

// Good for a single Read, which moves the document out. It keeps references to the stream and the
// base format, so both must outlive it.
class Reader {
public:
    Reader(const std::string& rtf, const Format& base) : in_(rtf), base_(base) {}

    Document Read() {
        // The stream begins "{\rtf"; anything else is plain text.
        size_t begin = in_.find_first_not_of(" \t\r\n");
        if (begin == std::string::npos || in_.compare(begin, 5, "{\\rtf") != 0) {
            doc_.text = WithLineEnds(AnsiToWide(in_));
            // The run is measured after decoding and line end conversion, as both can change the
            // length.
            if (!doc_.text.empty()) doc_.runs.push_back({doc_.text.size(), base_});
            return std::move(doc_);
        }
        pos_ = begin;
        if (!Parse()) doc_.complete = false;
        // After damage there may still be bytes waiting in an open group; this saves them.
        Flush();
        return std::move(doc_);
    }

private:
    // False when the stream is damaged; what was read before the damage is kept.
    bool Parse() {
        while (pos_ < in_.size()) {
            char c = in_[pos_++];
            switch (c) {
                case '{':
                    // The waiting bytes belong to the outer group and must be decoded before the
                    // new state is pushed.
                    Flush();
                    if (groups_.size() >= kMaxDepth) return false;
                    groups_.push_back(groups_.empty() ? State{} : groups_.back());
                    skipAfterUnicode_ = 0;
                    break;
                case '}':
                    // Must come before EndGroup, since the font and destination of the waiting
                    // bytes go with the group.
                    Flush();
                    if (groups_.empty()) return false;
                    EndGroup();
                    skipAfterUnicode_ = 0;
                    if (groups_.empty()) return true;  // the document's own group closed
                    break;
                case '\\':
                    if (groups_.empty() || !ControlWord()) return false;
                    break;
                // Raw line breaks in RTF only lay out the source; paragraphs come from \par.
                case '\r':
                case '\n':
                    break;
                default:
                    if (groups_.empty()) return false;
                    Literal(c);
                    break;
            }
        }
        return groups_.empty();  // a stream that ends inside a group was cut short
    }

    State& Current() { return groups_.back(); }

    // Also finishes a font whose name lacks the closing semicolon, as in {\f0 Arial}: the name is
    // still pending when its group closes. Leaving the table finishes any entry left open, even
    // one without a name.
    void EndGroup() {
        Destination ending = Current().destination;
        groups_.pop_back();
        bool leavesTable = groups_.empty() || groups_.back().destination != Destination::FontTable;
        if (ending == Destination::FontTable && (leavesTable || !name_.empty())) EndFont();
    }

    // A character of the stream's code page, in the current destination.
    void Literal(char c) {
        if (skipAfterUnicode_) {
            --skipAfterUnicode_;
            return;
        }
        switch (Current().destination) {
            case Destination::Text:
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') bytes_.push_back(c);  // no stray controls
                break;
            case Destination::FontTable:
                if (c == ';') EndFont();
                else bytes_.push_back(c);
                break;
            case Destination::ColourTable:
                if (c == ';') EndColour();
                break;
            case Destination::Skip:
                break;
        }
    }

    void Character(char16_t c) {
        // Earlier bytes must be appended first, or this character would overtake them.
        Flush();
        if (Current().destination == Destination::Text) Emit(std::u16string(1, c));
        else if (Current().destination == Destination::FontTable) name_ += c;
    }

    // The bytes gathered so far, in the code page of the current font or the document.
    void Flush() {
        // Decoding in batches keeps multibyte characters whole: \'82\'a0 in code page 932 is one
        // character, and neither byte means the same alone. Only text uses the font's own code
        // page; names in the font table use the document's.
        if (bytes_.empty()) return;
        UINT page = codePage_;
        if (!groups_.empty()) {
            auto font = fonts_.find(Current().font >= 0 ? Current().font : defaultFont_);
            if (font != fonts_.end() && Current().destination == Destination::Text)
                if (UINT own = CodePageOfCharSet(font->second.charSet)) page = own;
        }
        std::u16string text = AnsiToWide(bytes_, page);
        bytes_.clear();
        if (groups_.empty()) return;
        if (Current().destination == Destination::Text) Emit(text);
        else if (Current().destination == Destination::FontTable) name_ += text;
    }

    void Emit(const std::u16string& text) {
        if (text.empty()) return;
        // Text and run grow together by the same count, so the run lengths add up to the text
        // length at all times.
        Format f = FormatOf(Current());
        doc_.text += text;
        if (!doc_.runs.empty() && doc_.runs.back().format == f) doc_.runs.back().length += text.size();
        else doc_.runs.push_back({text.size(), std::move(f)});
    }

    Format FormatOf(const State& s) const {
        Format f = base_;
        // The effects of the base are replaced, not added to: bold in the base does not carry over
        // to RTF text.
        f.effects = s.effects;
        auto font = fonts_.find(s.font >= 0 ? s.font : defaultFont_);
        if (font != fonts_.end()) {
            f.face = font->second.face;
            f.charSet = font->second.charSet;
            f.pitchAndFamily = 0;
        }
        // The stream's numbers reach two thousand million: tenfold they need 64 bits.
        if (s.halfPoints > 0)
            f.height = static_cast<LONG>(std::clamp<int64_t>(int64_t{s.halfPoints} * 10, kMinHeight, kMaxHeight));
        f.offset = static_cast<LONG>(std::clamp<int64_t>(int64_t{s.offset} * 10, -kMaxHeight, kMaxHeight));
        // Colour 0, a number past the table and an entry without levels all end up automatic.
        if (s.colour > 0 && static_cast<size_t>(s.colour) < colours_.size() && colours_[s.colour]) {
            f.colour = *colours_[s.colour];
        } else {
            f.effects |= CFE_AUTOCOLOR;
            f.colour = base_.colour;
        }
        return f;
    }

    void EndFont() {
        Flush();
        // Cut to a face name's room first: a space the cut leaves last is no part of it.
        if (name_.size() > LF_FACESIZE - 1) name_.resize(LF_FACESIZE - 1);
        while (!name_.empty() && name_.back() == u' ') name_.pop_back();
        // A full table still accepts new data for a number it already holds. Without a preceding
        // \f the number is -1 and nothing is stored.
        if (tableFont_ >= 0 && (fonts_.size() < kMaxTable || fonts_.count(tableFont_)))
            fonts_[tableFont_] = FontEntry{name_, tableCharSet_};
        name_.clear();
        tableFont_ = -1;
        tableCharSet_ = DEFAULT_CHARSET;
    }

    void EndColour() {
        // An entry without any level is stored as empty so that later numbers stay right. In
        // {\colortbl ;\red255;} the first semicolon makes entry 0 automatic and \cf1 is red.
        if (colours_.size() < kMaxTable)
            colours_.push_back(colourSet_ ? std::optional<COLORREF>(RGB(red_, green_, blue_)) : std::nullopt);
        red_ = green_ = blue_ = 0;
        colourSet_ = false;
    }

    // After a backslash: a control symbol or a control word with its parameter.
    bool ControlWord() {
        if (pos_ >= in_.size()) return false;
        char c = in_[pos_];
        if (c == '\'') {
            if (pos_ + 2 >= in_.size()) return false;
            int value = 0;
            for (size_t k = 1; k <= 2; ++k) {
                char h = in_[pos_ + k];
                int digit = h >= '0' && h <= '9' ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
                if (digit < 0) return false;
                value = value * 16 + digit;
            }
            pos_ += 3;
            // A hex byte counts as one fallback character. There is no Flush on this path, so
            // successive bytes stay together for decoding.
            if (skipAfterUnicode_) --skipAfterUnicode_;
            else if (Current().destination == Destination::Text || Current().destination == Destination::FontTable)
                bytes_.push_back(static_cast<char>(value));
            return true;
        }
        // What follows may change the font, code page or destination, or emit text itself, so the
        // waiting bytes are settled under the present state.
        Flush();
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            Symbol(c);
            return true;
        }
        size_t start = pos_;
        while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_]))) {
            if (pos_ - start >= kMaxWord) return false;
            ++pos_;
        }
        std::string word = in_.substr(start, pos_ - start);
        bool negative = pos_ < in_.size() && in_[pos_] == '-';
        if (negative) ++pos_;
        long long value = 0;
        int digits = 0;
        while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
            if (++digits > kMaxDigits) return false;
            value = value * 10 + (in_[pos_++] - '0');
        }
        if (negative && !digits) return false;
        // One space after a control word is its delimiter and is swallowed; a second one is text.
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        // Ten digits fit easily in 64 bits; 9999999999 is then held to 2147483647 so that it fits
        // an int.
        value = std::clamp<long long>(negative ? -value : value, INT32_MIN, INT32_MAX);
        // Tested ahead of the fallback count, because raw bytes parsed as RTF could hold stray
        // braces. The jump is held to the end of the stream.
        if (word == "bin") {  // raw bytes follow, to be passed over whatever they hold
            if (value < 0) return false;
            pos_ += std::min(static_cast<size_t>(value), in_.size() - pos_);
            return true;
        }
        if (skipAfterUnicode_) {  // a control word stands for one character of the fallback
            --skipAfterUnicode_;
            return true;
        }
        Word(word, static_cast<int>(value), digits > 0);
        return true;
    }

    void Symbol(char c) {
        if (skipAfterUnicode_) {
            --skipAfterUnicode_;
            return;
        }
        switch (c) {
            case '\\':
            case '{':
            case '}':
                Literal(c);
                break;
            case '~':
                Character(u'\u00A0');
                break;
            case '_':
                Character(u'\u2011');
                break;
            case '*':
                // The rest of the group is passed over, nested groups included, as they inherit
                // this destination.
                Current().destination = Destination::Skip;
                break;
            case '\r':
            case '\n':
                Word("par", 0, false);
                break;
            default:  // \- \| \: and the like show nothing
                break;
        }
    }

    // The order of the tests matters. Words that set a destination work everywhere, table words
    // are seen only inside their table, and formatting comes last, for text alone.
    void Word(const std::string& word, int value, bool hasValue) {
        State& s = Current();
        bool on = !hasValue || value != 0;
        auto effect = [&](DWORD bit) { s.effects = on ? s.effects | bit : s.effects & ~bit; };
        if (word == "fonttbl") {
            s.destination = Destination::FontTable;
        } else if (word == "colortbl") {
            s.destination = Destination::ColourTable;
        } else if (IsDestinationWithoutText(word)) {
            s.destination = Destination::Skip;
        } else if (word == "uc") {
            s.unicodeSkip = std::clamp(value, 0, kMaxUnicodeSkip);
        } else if (word == "u" && hasValue) {
            // The parameter is a signed 16-bit number, so -4000 stands for 61536.
            Character(static_cast<char16_t>(value < 0 ? value + 65536 : value));
            skipAfterUnicode_ = s.unicodeSkip;
        } else if (s.destination == Destination::FontTable) {
            if (word == "f") tableFont_ = value;
            else if (word == "fcharset") tableCharSet_ = static_cast<BYTE>(std::clamp(value, 0, 255));
        } else if (s.destination == Destination::ColourTable) {
            BYTE level = static_cast<BYTE>(std::clamp(value, 0, 255));
            if (word == "red") red_ = level, colourSet_ = true;
            else if (word == "green") green_ = level, colourSet_ = true;
            else if (word == "blue") blue_ = level, colourSet_ = true;
        } else if (word == "ansicpg") {
            if (value > 0 && IsValidCodePage(static_cast<UINT>(value))) codePage_ = static_cast<UINT>(value);
        } else if (word == "ansi") {
            codePage_ = 1252;
        } else if (word == "deff") {
            defaultFont_ = value;
        } else if (s.destination != Destination::Text) {
            // Emit does not look at the destination, so this return is what keeps the paragraphs
            // and tabs of skipped groups out of the document.
            return;
        } else if (word == "plain") {
            s.font = -1;
            s.colour = 0;
            s.halfPoints = 0;
            s.offset = 0;
            s.effects = 0;
        } else if (word == "b") {
            effect(CFE_BOLD);
        } else if (word == "i") {
            effect(CFE_ITALIC);
        } else if (word == "strike") {
            effect(CFE_STRIKEOUT);
        } else if (word == "ulnone") {
            s.effects &= ~CFE_UNDERLINE;
        } else if (word.rfind("ul", 0) == 0 && word.find_first_not_of("uldbwavehtsoh", 2) == std::string::npos) {
            effect(CFE_UNDERLINE);  // \ul and its styles (\uld, \uldb, \ulw, \ulwave...)
        } else if (word == "cf") {
            s.colour = std::max(value, 0);
        } else if (word == "f" && hasValue) {
            s.font = value;
        } else if (word == "fs" && hasValue) {
            s.halfPoints = std::max(value, 0);
        } else if (word == "up") {
            s.offset = hasValue ? value : 6;
        } else if (word == "dn") {
            // The smallest int has no positive counterpart, so it is raised by one before the sign
            // is turned.
            s.offset = -(hasValue ? std::max(value, -INT32_MAX) : 6);
        } else if (word == "par" || word == "line" || word == "page" || word == "sect" || word == "row") {
            Emit(u"\r\n");
        } else if (word == "tab" || word == "cell") {
            Emit(u"\t");
        } else if (word == "lquote") {
            Emit(u"\u2018");
        } else if (word == "rquote") {
            Emit(u"\u2019");
        } else if (word == "ldblquote") {
            Emit(u"\u201C");
        } else if (word == "rdblquote") {
            Emit(u"\u201D");
        } else if (word == "bullet") {
            Emit(u"\u2022");
        } else if (word == "endash") {
            Emit(u"\u2013");
        } else if (word == "emdash") {
            Emit(u"\u2014");
        }
    }

    const std::string& in_;
    const Format& base_;
    size_t pos_ = 0;
    std::vector<State> groups_;
    Document doc_;
    std::string bytes_;  // bytes of the code page not yet decoded
    UINT codePage_ = CP_ACP;
    int skipAfterUnicode_ = 0;
    int defaultFont_ = 0;
    std::map<int, FontEntry> fonts_;
    // A value of -1 means that no \f has opened an entry yet.
    int tableFont_ = -1;
    BYTE tableCharSet_ = DEFAULT_CHARSET;
    std::u16string name_;
    std::vector<std::optional<COLORREF>> colours_;
    BYTE red_ = 0, green_ = 0, blue_ = 0;
    bool colourSet_ = false;
};

}  // namespace

// Puts a carriage return before each line feed that lacks one: "a\nb" becomes "a\r\nb", while
// existing pairs and lone carriage returns pass unchanged.
std::u16string WithLineEnds(const std::u16string& text) {
    std::u16string lines;
    lines.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == u'\n' && (k == 0 || text[k - 1] != u'\r')) lines += u'\r';
        lines += text[k];
    }
    return lines;
}

Document ReadRtf(const std::string& rtf, const Format& base) { return Reader(rtf, base).Read(); }

// ---- writing RTF -----------------------------------------------------------------------------

std::string WriteRtf(const std::u16string& text, const std::vector<Run>& runs) {
    // A font is a face together with its character set, so one face used with two sets gets two
    // numbers. The place in each list is the number written later.
    std::vector<std::pair<std::u16string, BYTE>> fonts;
    std::vector<COLORREF> colours;
    for (const Run& r : runs) {
        std::pair<std::u16string, BYTE> font{r.format.face, r.format.charSet};
        if (std::find(fonts.begin(), fonts.end(), font) == fonts.end()) fonts.push_back(font);
        if (!(r.format.effects & CFE_AUTOCOLOR) &&
            std::find(colours.begin(), colours.end(), r.format.colour) == colours.end())
            colours.push_back(r.format.colour);
    }
    auto unicode = [](std::string& out, char16_t c) { out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?"; };
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (size_t k = 0; k < fonts.size(); ++k) {
        out += "{\\f" + std::to_string(k) + "\\fcharset" + std::to_string(fonts[k].second) + " ";
        for (char16_t c : fonts[k].first) {
            // A bare semicolon would end the name when read. Written as \'3b, it reaches the name
            // as a plain byte.
            if (c == u'\\' || c == u'{' || c == u'}' || c == u';' || c < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned>(c & 0xFF));
                out += hex;
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                unicode(out, c);
            }
        }
        out += ";}";
    }
    out += "}";
    if (!colours.empty()) {
        // The empty first entry is the automatic colour, so real colours count from 1; hence the +
        // 1 where \cf is written.
        out += "{\\colortbl ;";
        for (COLORREF c : colours)
            out += "\\red" + std::to_string(GetRValue(c)) + "\\green" + std::to_string(GetGValue(c)) + "\\blue" +
                   std::to_string(GetBValue(c)) + ";";
        out += "}";
    }
    out += "\r\n";
    size_t k = 0, runEnd = 0;
    for (const Run& r : runs) {
        // Runs that reach past the text are cut to it, and text is written only as far as the runs
        // go.
        runEnd = std::min(runEnd + r.length, text.size());
        if (k >= runEnd) continue;  // its text went out with the run before (a line end split in two)
        const Format& f = r.format;
        auto font = std::find(fonts.begin(), fonts.end(), std::make_pair(f.face, f.charSet)) - fonts.begin();
        // \plain clears what the previous run set, so only properties that are on need writing.
        // Adding 5 rounds to the nearest half point: a height of 245 gives \fs25.
        out += "\\plain\\f" + std::to_string(font) + "\\fs" + std::to_string((f.height + 5) / 10);
        if (f.effects & CFE_BOLD) out += "\\b";
        if (f.effects & CFE_ITALIC) out += "\\i";
        if (f.effects & CFE_UNDERLINE) out += "\\ul";
        if (f.effects & CFE_STRIKEOUT) out += "\\strike";
        if (f.offset > 0) out += "\\up" + std::to_string(f.offset / 10);
        if (f.offset < 0) out += "\\dn" + std::to_string(-f.offset / 10);
        if (!(f.effects & CFE_AUTOCOLOR))
            out += "\\cf" + std::to_string(std::find(colours.begin(), colours.end(), f.colour) - colours.begin() + 1);
        // Ends the last control word; without it, a letter or digit at the start of the text would
        // be read as part of that word.
        out += " ";
        for (; k < runEnd; ++k) {
            char16_t c = text[k];
            if (c == u'\r' || c == u'\n') {
                // A pair counts as one line end, so its line feed is passed over here even when it
                // belongs to the next run.
                if (c == u'\r' && k + 1 < text.size() && text[k + 1] == u'\n') ++k;
                out += "\\par\r\n";
            } else if (c == u'\t') {
                out += "\\tab ";
            } else if (c == u'\\' || c == u'{' || c == u'}') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c >= 0x80) {
                // Each half of a surrogate pair is written on its own. With everything from 0x80
                // up escaped, the output is pure ASCII and does not depend on the code page.
                unicode(out, c);
            } else if (c >= 0x20) {
                out += static_cast<char>(c);
            }
        }
    }
    out += "}";
    return out;
}

}  // namespace orv::richtext
