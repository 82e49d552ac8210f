#include "EditModel.h"

#include <hb.h>
#include <win/textbreaks.h>
#include <win/types.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace orv {
namespace {

constexpr unsigned kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
                   kVkDelete = 0x2E;
constexpr int kEnChange = 0x0300, kEnUpdate = 0x0400, kEnMaxText = 0x0501;

char16_t Upper(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
    return c;
}

char16_t Lower(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 0x20);
    return c;
}

// The code point that ends at `end` (a whole pair or a single unit), and where it starts.
char32_t CodeBefore(const std::u16string& text, size_t end, size_t* start) {
    char32_t c = text[end - 1];
    *start = end - 1;
    if (c >= 0xDC00 && c < 0xE000 && end >= 2 && text[end - 2] >= 0xD800 && text[end - 2] < 0xDC00) {
        c = 0x10000 + ((text[end - 2] - 0xD800u) << 10) + (c - 0xDC00);
        *start = end - 2;
    }
    return c;
}

// Spaces a line may end with past its edge.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000; }

// A mark a Backspace may take back on its own: one written over or beside its letter
// (accents, vowel signs, Thai tone marks), not a variation selector or an enclosing mark,
// which make an emoji or a symbol what it is.
bool TakenBackAlone(char32_t c) {
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return false;
    const hb_unicode_general_category_t category = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK;
}

}  // namespace

// Every boundary of the text's characters, found once a change: a line's layout asks for
// each of them in turn.
const std::vector<size_t>& EditModel::Boundaries() const {
    if (boundariesRevision_ != revision_) {
        boundaries_ = text::GraphemeBoundaries(text_);
        boundariesRevision_ = revision_;
    }
    return boundaries_;
}

size_t EditModel::NextCluster(size_t at) const {
    const std::vector<size_t>& b = Boundaries();
    auto next = std::upper_bound(b.begin(), b.end(), at);
    return next == b.end() ? text_.size() : *next;
}

size_t EditModel::PreviousCluster(size_t at) const {
    const std::vector<size_t>& b = Boundaries();
    auto next = std::lower_bound(b.begin(), b.end(), std::min(at, text_.size()));
    return next == b.begin() ? 0 : *(next - 1);
}

size_t EditModel::NextWord(size_t at) const { return text::NextWordStart(text_, at); }

size_t EditModel::PreviousWord(size_t at) const { return text::PreviousWordStart(text_, at); }

// Where a Backspace at `at` deletes from: the whole character before, or only its last mark
// where it is a letter with marks, as desktop toolkits do; never half of a pair.
size_t EditModel::BackspaceFrom(size_t at) const {
    const size_t cluster = PreviousCluster(at);
    size_t start = at;
    if (at - cluster > 1 && TakenBackAlone(CodeBefore(text_, at, &start)) && start > cluster) return start;
    return cluster;
}

void EditModel::SelectWordAt(size_t at) {
    if (text_.empty()) return;
    const text::Segment word = text::WordAt(text_, std::min(at, text_.size()));
    Select(word.first, word.end);
}

std::u16string EditModel::Filter(std::u16string text) const {
    if (!options_.multiline) {
        size_t end = text.find_first_of(u"\r\n");
        if (end != std::u16string::npos) text.resize(end);
    }
    if (options_.uppercase) std::transform(text.begin(), text.end(), text.begin(), Upper);
    if (options_.lowercase) std::transform(text.begin(), text.end(), text.begin(), Lower);
    return text;
}

void EditModel::Changed() {
    modified_ = true;
    if (notify) {
        notify(kEnUpdate);
        notify(kEnChange);
    }
}

void EditModel::Select(size_t anchor, size_t caret) {
    anchor_ = std::min(anchor, text_.size());
    caret_ = std::min(caret, text_.size());
}

void EditModel::SetText(std::u16string text) {
    size_t removed = text_.size();
    text_ = Filter(std::move(text));
    ++revision_;
    if (edited) edited(Change::Set, 0, removed, text_.size());
    Select(0, 0);
    undoValid_ = false;
    modified_ = false;
    if (notify) {
        notify(kEnUpdate);
        notify(kEnChange);
    }
}

void EditModel::SetSel(long start, long end) {
    if (start == -1) {
        Select(caret_, caret_);
        return;
    }
    size_t s = start < 0 ? text_.size() : static_cast<size_t>(start);
    size_t e = end < 0 ? text_.size() : static_cast<size_t>(end);
    Select(s, e);
}

bool EditModel::ReplaceSel(std::u16string text, bool canUndo) {
    text = Filter(std::move(text));
    size_t start = SelStart(), end = SelEnd();
    size_t room = limit_ - std::min(limit_, text_.size() - (end - start));
    bool cut = text.size() > room;
    if (cut) {
        text.resize(room);
        // A "\r\n" is never split in two.
        if (!text.empty() && text.back() == u'\r') text.pop_back();
    }
    if (text.empty() && start == end) {
        if (cut && notify) notify(kEnMaxText);
        return false;
    }
    if (canUndo) {
        undoText_ = text_;
        undoAnchor_ = anchor_;
        undoCaret_ = caret_;
        undoValid_ = true;
    }
    text_.replace(start, end - start, text);
    ++revision_;
    if (edited) edited(canUndo ? Change::ReplaceKeepingUndo : Change::Replace, start, end - start, text.size());
    Select(start + text.size(), start + text.size());
    Changed();
    if (cut && notify) notify(kEnMaxText);
    return true;
}

void EditModel::SetLimit(size_t limit) {
    limit_ = limit != 0 ? limit : options_.multiline ? kMultiLineMost : kSingleLineMost;
}

bool EditModel::Undo() {
    if (!undoValid_) return false;
    std::swap(text_, undoText_);
    ++revision_;
    if (edited) edited(Change::Undo, 0, undoText_.size(), text_.size());
    size_t anchor = undoAnchor_, caret = undoCaret_;
    undoAnchor_ = anchor_;
    undoCaret_ = caret_;
    Select(anchor, caret);
    Changed();
    return true;
}

void EditModel::Copy() const {
    if (!options_.password && SelStart() != SelEnd() && setClipboard)
        setClipboard(text_.substr(SelStart(), SelEnd() - SelStart()));
}

void EditModel::Cut() {
    if (options_.readOnly || options_.password || SelStart() == SelEnd()) return;
    Copy();
    Clear();
}

void EditModel::Paste() {
    if (options_.readOnly || !getClipboard) return;
    std::u16string text = getClipboard();
    if (!text.empty()) ReplaceSel(std::move(text));
}

void EditModel::Clear() {
    if (!options_.readOnly && SelStart() != SelEnd()) ReplaceSel(u"");
}

bool EditModel::Char(char16_t c) {
    switch (c) {
        case 0x01:  // Ctrl+A
            Select(0, text_.size());
            return true;
        case 0x03:  // Ctrl+C
            Copy();
            return true;
        case 0x18:  // Ctrl+X
            Cut();
            return true;
        case 0x16:  // Ctrl+V
            Paste();
            return true;
        case 0x1A:  // Ctrl+Z
            if (!options_.readOnly) Undo();
            return true;
        default:
            break;
    }
    if (options_.readOnly) return c >= 0x20 && c != 0x7F;
    if (c == u'\b') {
        if (SelStart() == SelEnd() && caret_ > 0) Select(BackspaceFrom(caret_), caret_);
        if (SelStart() != SelEnd()) ReplaceSel(u"");
        return true;
    }
    if (c == u'\r') {
        if (!options_.multiline || !options_.wantReturn) return false;
        ReplaceSel(u"\r\n");
        return true;
    }
    // Control characters are no text: DEL among them, which the display gives for the Delete
    // key beside the key itself.
    if (c < 0x20 || c == 0x7F) return false;
    if (options_.number && (c < u'0' || c > u'9')) return true;  // refused, as the control beeps
    ReplaceSel(std::u16string(1, c));
    return true;
}

bool EditModel::Key(unsigned vk, bool shift, bool control) {
    size_t target = caret_;
    switch (vk) {
        case kVkLeft:
            if (!shift && SelStart() != SelEnd()) {
                Select(SelStart(), SelStart());
                return true;
            }
            target = control ? PreviousWord(target) : PreviousCluster(target);
            break;
        case kVkRight:
            if (!shift && SelStart() != SelEnd()) {
                Select(SelEnd(), SelEnd());
                return true;
            }
            target = control ? NextWord(target) : NextCluster(target);
            break;
        case kVkHome:
            target = control ? 0 : LineIndex(LineFromChar(caret_));
            break;
        case kVkEnd:
            target = control ? text_.size() : LineIndex(LineFromChar(caret_)) + LineLength(caret_);
            break;
        case kVkUp:
        case kVkDown: {
            if (!options_.multiline) return false;
            size_t line = LineFromChar(caret_);
            size_t column = caret_ - LineIndex(line);
            if (vk == kVkUp && line == 0) return true;
            if (vk == kVkDown && line + 1 >= LineCount()) return true;
            size_t next = vk == kVkUp ? line - 1 : line + 1;
            target = LineIndex(next) + std::min(column, Line(next).size());
            if (target > 0 && target < text_.size() && PreviousCluster(NextCluster(target)) != target)
                target = PreviousCluster(target);  // not within a character
            break;
        }
        case kVkDelete:
            if (options_.readOnly) return true;
            if (shift) {
                Cut();
                return true;
            }
            if (SelStart() == SelEnd() && caret_ < text_.size()) Select(caret_, NextCluster(caret_));
            Clear();
            return true;
        default:
            return false;
    }
    Select(shift ? anchor_ : target, target);
    return true;
}

void EditModel::SetWrap(Fits fits) {
    fits_ = std::move(fits);
    ++revision_;
}

// The first character of every line shown: after each line break and, with wrapping,
// after the last space that still fits (or the last character that fits, in a word too
// long for the line).
const std::vector<size_t>& EditModel::Starts() const {
    if (startsRevision_ == revision_ && !starts_.empty()) return starts_;
    starts_.assign(1, 0);
    startsRevision_ = revision_;
    if (!options_.multiline) return starts_;
    size_t begin = 0;
    for (;;) {
        size_t newline = text_.find(u'\n', begin);
        size_t end = newline == std::u16string::npos ? text_.size() : newline;
        if (end > begin && text_[end - 1] == u'\r') --end;
        size_t at = begin;
        std::vector<text::LineBreak> breaks;  // of the paragraph, once it proves too long
        size_t nextBreak = 0;
        while (fits_ && at < end) {
            size_t n = std::max<size_t>(1, fits_(text_, at, end));
            if (at + n >= end) break;
            if (breaks.empty()) {
                breaks = text::LineBreaks(std::u16string_view(text_).substr(begin, end - begin));
                for (text::LineBreak& b : breaks) b.at += begin;
            }
            // The last place the line may end where what it shows fits; the spaces it ends
            // with hang past the edge and stay on it.
            size_t next = 0;
            while (nextBreak < breaks.size() && breaks[nextBreak].at <= at) ++nextBreak;
            for (size_t k = nextBreak; k < breaks.size(); ++k) {
                size_t shown = breaks[k].at;
                while (shown > at && IsBlank(text_[shown - 1])) --shown;
                if (shown > at + n) break;
                next = breaks[k].at;
            }
            // A word longer than the line breaks after its last character that fits.
            if (next == 0) {
                next = PreviousCluster(at + n + 1);
                if (next <= at) next = NextCluster(at);
            }
            if (next >= end) break;
            starts_.push_back(next);
            at = next;
        }
        if (newline == std::u16string::npos) break;
        begin = newline + 1;
        starts_.push_back(begin);
    }
    return starts_;
}

size_t EditModel::LineCount() const { return Starts().size(); }

size_t EditModel::LineIndex(size_t line) const {
    const std::vector<size_t>& starts = Starts();
    return line < starts.size() ? starts[line] : std::u16string::npos;
}

size_t EditModel::LineFromChar(size_t index) const {
    const std::vector<size_t>& starts = Starts();
    index = std::min(index, text_.size());
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
}

std::u16string EditModel::Line(size_t line) const {
    const std::vector<size_t>& starts = Starts();
    if (line >= starts.size()) return {};
    size_t start = starts[line];
    size_t end = line + 1 < starts.size() ? starts[line + 1] : text_.size();
    if (end > start && text_[end - 1] == u'\n') --end;
    if (end > start && text_[end - 1] == u'\r') --end;
    return text_.substr(start, end - start);
}

size_t EditModel::LineLength(size_t index) const { return Line(LineFromChar(index)).size(); }

}  // namespace orv
