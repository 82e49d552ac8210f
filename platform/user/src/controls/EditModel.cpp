#include "EditModel.h"

#include <win/types.h>

#include <algorithm>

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

}  // namespace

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

void EditModel::SetLimit(size_t limit) { limit_ = limit == 0 ? kDefaultLimit : limit; }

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
    if (SelStart() != SelEnd() && setClipboard) setClipboard(text_.substr(SelStart(), SelEnd() - SelStart()));
}

void EditModel::Cut() {
    if (options_.readOnly || SelStart() == SelEnd()) return;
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
    if (options_.readOnly) return c >= 0x20;
    if (c == u'\b') {
        if (SelStart() == SelEnd() && caret_ > 0) {
            size_t from = caret_ - 1;
            if (from > 0 && text_[from] == u'\n' && text_[from - 1] == u'\r') --from;
            Select(from, caret_);
        }
        if (SelStart() != SelEnd()) ReplaceSel(u"");
        return true;
    }
    if (c == u'\r') {
        if (!options_.multiline || !options_.wantReturn) return false;
        ReplaceSel(u"\r\n");
        return true;
    }
    if (c < 0x20) return false;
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
            if (target > 0) target -= (target > 1 && text_[target - 1] == u'\n' && text_[target - 2] == u'\r') ? 2 : 1;
            break;
        case kVkRight:
            if (!shift && SelStart() != SelEnd()) {
                Select(SelEnd(), SelEnd());
                return true;
            }
            if (target < text_.size())
                target += (text_[target] == u'\r' && target + 1 < text_.size() && text_[target + 1] == u'\n') ? 2 : 1;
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
            break;
        }
        case kVkDelete:
            if (options_.readOnly) return true;
            if (shift) {
                Cut();
                return true;
            }
            if (SelStart() == SelEnd() && caret_ < text_.size()) {
                size_t to = caret_ + ((text_[caret_] == u'\r' && caret_ + 1 < text_.size()) ? 2 : 1);
                Select(caret_, to);
            }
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
        while (fits_ && at < end) {
            size_t n = std::max<size_t>(1, fits_(text_, at, end));
            if (at + n >= end) break;
            size_t next = at + n;
            for (size_t k = at + n; k > at; --k) {
                if (text_[k - 1] == u' ') {
                    next = k;
                    break;
                }
            }
            // Spaces at the break stay at the end of the line they follow.
            while (next < end && text_[next] == u' ') ++next;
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
