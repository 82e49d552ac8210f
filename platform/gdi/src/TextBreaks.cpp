// Text boundaries by ICU's break iterators. An iterator takes long to open (it loads its rules
// and dictionaries), so each thread opens one of each kind once and points it at every text it
// is asked about. Should ICU fail to open one, a plain fallback breaks the text instead: lines
// at spaces, clusters as the character properties tell them.
#include <win/textbreaks.h>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace orv::text {

namespace {

enum Kind { kLine, kGrapheme, kWord, kKinds };

constexpr UBreakIteratorType kTypes[kKinds] = {UBRK_LINE, UBRK_CHARACTER, UBRK_WORD};
constexpr const char* kNames[kKinds] = {"line", "character", "word"};

std::atomic<bool> g_refused{false};
std::atomic<bool> g_told{false};
// A kind ICU could not open once is not tried again: the data does not come back.
std::atomic<bool> g_unavailable[kKinds] = {};

void TellFallback(Kind kind, UErrorCode status) {
    if (g_told.exchange(true)) return;
    std::fprintf(stderr,
                 "orbisk2: ICU's %s break iterator cannot be opened (%s): text breaks at spaces and "
                 "at clusters told by the character properties alone\n",
                 kNames[kind], u_errorName(status));
}

struct ThreadIterators {
    UBreakIterator* open[kKinds] = {};
    ~ThreadIterators() {
        for (UBreakIterator* it : open)
            if (it) ubrk_close(it);
    }
};

thread_local ThreadIterators t_iterators;

// This thread's iterator of the kind, set to the text; null when ICU cannot serve (the
// fallback then breaks the text).
UBreakIterator* IteratorOn(Kind kind, std::u16string_view text) {
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
    if (g_refused) {
        TellFallback(kind, U_MISSING_RESOURCE_ERROR);
        return nullptr;
    }
    if (g_unavailable[kind]) return nullptr;
    UBreakIterator*& it = t_iterators.open[kind];
    UErrorCode status = U_ZERO_ERROR;
    if (!it) {
        // The root locale: the same breaks whatever the process's locale.
        it = ubrk_open(kTypes[kind], "root", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            if (it) ubrk_close(it);
            it = nullptr;
            g_unavailable[kind] = true;
            TellFallback(kind, status);
            return nullptr;
        }
    }
    // An empty view may have no storage; ICU takes a null text only with length 0.
    static const UChar kNothing[1] = {0};
    ubrk_setText(it, text.empty() ? kNothing : text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        TellFallback(kind, status);
        return nullptr;
    }
    return it;
}

// ---- The fallback ----

char32_t CodeAt(std::u16string_view text, size_t at) {
    char32_t c = text[at];
    if (U16_IS_LEAD(c) && at + 1 < text.size() && U16_IS_TRAIL(text[at + 1])) c = U16_GET_SUPPLEMENTARY(c, text[at + 1]);
    return c;
}

char32_t CodeBefore(std::u16string_view text, size_t at) {
    char32_t c = text[at - 1];
    if (U16_IS_TRAIL(c) && at >= 2 && U16_IS_LEAD(text[at - 2])) c = U16_GET_SUPPLEMENTARY(text[at - 2], c);
    return c;
}

// Whether a cluster boundary falls before text[at], by the properties of the characters
// around it: pairs, CR LF, marks, joiners and spacing marks stay with what they follow.
bool PlainGraphemeBoundary(std::u16string_view text, size_t at) {
    if (at == 0 || at >= text.size()) return true;
    if (U16_IS_TRAIL(text[at]) && U16_IS_LEAD(text[at - 1])) return false;
    if (text[at - 1] == u'\r' && text[at] == u'\n') return false;
    const char32_t before = CodeBefore(text, at);
    if (before == u'\r' || before == u'\n') return true;
    const int kind = u_getIntPropertyValue(static_cast<UChar32>(CodeAt(text, at)), UCHAR_GRAPHEME_CLUSTER_BREAK);
    if (kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK) return false;
    return !(before == 0x200D && u_hasBinaryProperty(static_cast<UChar32>(CodeAt(text, at)), UCHAR_EXTENDED_PICTOGRAPHIC));
}

bool EndsLine(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::vector<LineBreak> PlainLineBreaks(std::u16string_view text) {
    std::vector<LineBreak> breaks;
    for (size_t i = 1; i < text.size(); ++i) {
        if (EndsLine(text[i - 1]) && !(text[i - 1] == u'\r' && text[i] == u'\n'))
            breaks.push_back({i, true});
        else if (text[i - 1] == u' ' && text[i] != u' ')
            breaks.push_back({i, false});
    }
    if (!text.empty()) breaks.push_back({text.size(), EndsLine(text.back())});
    return breaks;
}

enum class PlainClass { kWord, kSpace, kOther };

PlainClass ClassAt(std::u16string_view text, size_t at) {
    const auto c = static_cast<UChar32>(CodeAt(text, at));
    if (u_isalnum(c)) return PlainClass::kWord;
    return u_isUWhiteSpace(c) ? PlainClass::kSpace : PlainClass::kOther;
}

std::vector<Segment> PlainWords(std::u16string_view text) {
    std::vector<Segment> words;
    const std::vector<size_t> clusters = GraphemeBoundaries(text);
    for (size_t k = 0; k + 1 < clusters.size(); ++k) {
        const PlainClass kind = ClassAt(text, clusters[k]);
        if (!words.empty() && kind != PlainClass::kOther && ClassAt(text, words.back().first) == kind)
            words.back().end = clusters[k + 1];
        else
            words.push_back({clusters[k], clusters[k + 1], kind == PlainClass::kWord});
    }
    return words;
}

// ---- With ICU ----

size_t Position(int32_t at, std::u16string_view text) {
    return at == UBRK_DONE ? text.size() : static_cast<size_t>(at);
}

// The segment that ends at `end`, whose status the iterator holds after moving to `end`.
bool IsWordStatus(UBreakIterator* it) { return ubrk_getRuleStatus(it) >= UBRK_WORD_NONE_LIMIT; }

}  // namespace

std::vector<LineBreak> LineBreaks(std::u16string_view text) {
    UBreakIterator* it = IteratorOn(kLine, text);
    if (!it) return PlainLineBreaks(text);
    std::vector<LineBreak> breaks;
    ubrk_first(it);
    for (int32_t at = ubrk_next(it); at != UBRK_DONE; at = ubrk_next(it)) {
        const int32_t status = ubrk_getRuleStatus(it);
        breaks.push_back({static_cast<size_t>(at), status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT});
    }
    return breaks;
}

std::vector<size_t> GraphemeBoundaries(std::u16string_view text) {
    std::vector<size_t> boundaries{0};
    if (text.empty()) return boundaries;
    if (UBreakIterator* it = IteratorOn(kGrapheme, text)) {
        ubrk_first(it);
        for (int32_t at = ubrk_next(it); at != UBRK_DONE; at = ubrk_next(it)) boundaries.push_back(static_cast<size_t>(at));
        return boundaries;
    }
    for (size_t i = 1; i <= text.size(); ++i)
        if (PlainGraphemeBoundary(text, i)) boundaries.push_back(i);
    return boundaries;
}

size_t NextGrapheme(std::u16string_view text, size_t at) {
    if (at >= text.size()) return text.size();
    if (UBreakIterator* it = IteratorOn(kGrapheme, text)) return Position(ubrk_following(it, static_cast<int32_t>(at)), text);
    do ++at;
    while (!PlainGraphemeBoundary(text, at));
    return at;
}

size_t PreviousGrapheme(std::u16string_view text, size_t at) {
    if (at == 0 || text.empty()) return 0;
    at = std::min(at, text.size());
    if (UBreakIterator* it = IteratorOn(kGrapheme, text)) {
        // ICU takes an offset inside a surrogate pair for the pair's start.
        if (at < text.size() && U16_IS_TRAIL(text[at]) && U16_IS_LEAD(text[at - 1]) &&
            ubrk_isBoundary(it, static_cast<int32_t>(at - 1)))
            return at - 1;
        const int32_t before = ubrk_preceding(it, static_cast<int32_t>(at));
        return before == UBRK_DONE ? 0 : static_cast<size_t>(before);
    }
    do --at;
    while (!PlainGraphemeBoundary(text, at));
    return at;
}

std::vector<Segment> Words(std::u16string_view text) {
    UBreakIterator* it = IteratorOn(kWord, text);
    if (!it) return PlainWords(text);
    std::vector<Segment> words;
    int32_t from = ubrk_first(it);
    for (int32_t at = ubrk_next(it); at != UBRK_DONE; from = at, at = ubrk_next(it))
        words.push_back({static_cast<size_t>(from), static_cast<size_t>(at), IsWordStatus(it)});
    return words;
}

Segment WordAt(std::u16string_view text, size_t at) {
    if (text.empty()) return {0, 0, false};
    at = std::min(at, text.size() - 1);
    UBreakIterator* it = IteratorOn(kWord, text);
    if (!it) {
        for (const Segment& s : PlainWords(text))
            if (at < s.end) return s;
        return {text.size(), text.size(), false};
    }
    const size_t end = Position(ubrk_following(it, static_cast<int32_t>(at)), text);
    const bool word = IsWordStatus(it);
    const int32_t first = ubrk_preceding(it, static_cast<int32_t>(end));
    return {first == UBRK_DONE ? 0 : static_cast<size_t>(first), end, word};
}

size_t NextWordStart(std::u16string_view text, size_t at) {
    if (at >= text.size()) return text.size();
    UBreakIterator* it = IteratorOn(kWord, text);
    if (!it) {
        for (const Segment& s : PlainWords(text))
            if (s.first > at && s.word) return s.first;
        return text.size();
    }
    // Each boundary past `at` in turn, until the segment after one is a word.
    for (int32_t from = ubrk_following(it, static_cast<int32_t>(at)); from != UBRK_DONE;) {
        const int32_t to = ubrk_next(it);
        if (to == UBRK_DONE) break;
        if (IsWordStatus(it)) return static_cast<size_t>(from);
        from = to;
    }
    return text.size();
}

size_t PreviousWordStart(std::u16string_view text, size_t at) {
    if (at == 0 || text.empty()) return 0;
    at = std::min(at, text.size());
    UBreakIterator* it = IteratorOn(kWord, text);
    if (!it) {
        size_t found = 0;
        for (const Segment& s : PlainWords(text))
            if (s.first < at && s.word) found = s.first;
        return found;
    }
    // Each boundary before `at` in turn, back to the start, until the segment after one is a word.
    for (int32_t from = ubrk_preceding(it, static_cast<int32_t>(at)); from != UBRK_DONE && from >= 0;) {
        ubrk_following(it, from);
        if (IsWordStatus(it)) return static_cast<size_t>(from);
        if (from == 0) break;
        from = ubrk_preceding(it, from);
    }
    return 0;
}

std::vector<WrappedLine> WrapParagraph(std::u16string_view text, long room, const MeasureText& width) {
    return WrapParagraph(text, room, width, LineBreaks(text));
}

std::vector<WrappedLine> WrapParagraph(std::u16string_view text, long room, const MeasureText& width,
                                       const std::vector<LineBreak>& breaks) {
    std::vector<WrappedLine> lines;
    const std::vector<size_t> clusters = GraphemeBoundaries(text);
    auto clusterIndex = [&](size_t at) {
        return static_cast<size_t>(std::lower_bound(clusters.begin(), clusters.end(), at) - clusters.begin());
    };
    size_t g = 0;         // the line's first cluster
    size_t b = 0;         // the first break past the line's start
    size_t mandatory = 0; // the first mandatory break past the line's start
    size_t lastFit = 0;   // clusters on the line before: where the next is first tried
    const size_t last = clusters.size() - 1;
    while (true) {
        const size_t start = clusters[g];
        while (b < breaks.size() && breaks[b].at <= start) ++b;
        // A mandatory break ends what this line may take.
        mandatory = std::max(mandatory, b);
        while (mandatory < breaks.size() && !breaks[mandatory].mandatory) ++mandatory;
        const bool forced = mandatory < breaks.size();
        const size_t stop = forced ? std::min(clusterIndex(breaks[mandatory].at), last) : last;

        // The most clusters that fit: first tried at the last line's length, then in growing
        // steps, then by halving between the last that fit and the first that did not.
        size_t fit = g, over = stop + 1, step = std::max<size_t>(1, lastFit);
        for (bool first = true; fit < stop; first = false) {
            const size_t probe = std::min(fit + step, stop);
            if (width(start, clusters[probe]) > room) {
                over = probe;
                break;
            }
            fit = probe;
            step = first ? std::max<size_t>(1, lastFit / 8) : step * 2;
        }
        while (over <= stop && over - fit > 1) {
            const size_t middle = fit + (over - fit) / 2;
            (width(start, clusters[middle]) > room ? over : fit) = middle;
        }

        WrappedLine line{start, clusters[stop], clusters[stop]};
        if (fit == stop && !forced) {
            lines.push_back({start, text.size(), text.size()});
            return lines;
        }
        if (fit < stop) {
            // Spaces hang past the line's end, so a break after them still ends this line.
            size_t reach = clusters[fit];
            while (reach < clusters[stop] && text[reach] == u' ') ++reach;
            auto opportunity = std::upper_bound(breaks.begin() + static_cast<std::ptrdiff_t>(b), breaks.end(), reach,
                                                [](size_t at, const LineBreak& br) { return at < br.at; });
            const bool breaksBetween = opportunity != breaks.begin() + static_cast<std::ptrdiff_t>(b);
            line.next = breaksBetween ? std::prev(opportunity)->at : clusters[std::max(fit, g + 1)];
            line.end = line.next;
            while (line.next < clusters[stop] && text[line.next] == u' ') ++line.next;
        } else {
            while (line.end > start && EndsLine(text[line.end - 1])) --line.end;
        }
        while (line.end > start && text[line.end - 1] == u' ') --line.end;
        const size_t firstCluster = g;
        g = clusterIndex(line.next);
        line.next = clusters[g];
        lastFit = g - firstCluster;
        lines.push_back(line);
        if (g >= last) {
            // A paragraph that ends with a mandatory break has an empty line after it.
            if (forced) lines.push_back({text.size(), text.size(), text.size()});
            return lines;
        }
    }
}

bool BreakDataAvailable() { return IteratorOn(kLine, std::u16string_view()) != nullptr; }

namespace testing {
void RefuseBreakData(bool refuse) {
    if (refuse) g_told = false;
    g_refused = refuse;
}
}  // namespace testing

}  // namespace orv::text
