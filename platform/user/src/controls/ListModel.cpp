/*
 * Keeps texts with item data in a vector and moves the current and top indices along as items come
 * and go. Add finds a sorted place by binary search and hands over to Insert, which does the
 * storing for both. Find uses the same Compare as the sorting, so the two agree about case. The
 * methods here test an index before using it and answer a bad one with kErr or false.
 */
#include "ListModel.h"

#include <win/types.h>

#include <algorithm>

namespace orv {

namespace {
// Covers ASCII and the Latin-1 capitals, whose small letters lie 0x20 higher: 0xC0 becomes 0xE0.
// 0xD7 is the multiplication sign, which would otherwise turn into the division sign.
char16_t Fold(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 0x20);
    return c;
}
}  // namespace

int ListModel::Compare(const std::u16string& a, const std::u16string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int ListModel::Add(std::u16string text, uintptr_t data) {
    if (!sorted_) return Insert(-1, std::move(text), data);
    // Equal texts go behind those already there: adding "B" to a, b, c gives index 2.
    auto it = std::upper_bound(items_.begin(), items_.end(), text,
                               [](const std::u16string& t, const Item& item) { return Compare(t, item.text) < 0; });
    return Insert(static_cast<int>(it - items_.begin()), std::move(text), data);
}

int ListModel::Insert(int index, std::u16string text, uintptr_t data) {
    if (index == -1) index = Count();
    if (index < 0 || index > Count()) return kErr;
    items_.insert(items_.begin() + index, Item{std::move(text), data, false, 0});
    // Keeps the selection on its item: with current_ 2, an insertion at 1 makes it 3. No
    // selection, -1, is below every accepted index and stays.
    if (current_ >= index) ++current_;
    return index;
}

int ListModel::Delete(int index) {
    if (!Valid(index)) return kErr;
    items_.erase(items_.begin() + index);
    if (current_ == index)
        current_ = -1;
    else if (current_ > index)
        --current_;
    // Count() is already the new count here: top_ 2 of three items drops to 1, and an emptied list
    // gives 0.
    if (top_ >= Count()) top_ = std::max(0, Count() - 1);
    return Count();
}

void ListModel::Reset() {
    items_.clear();
    current_ = -1;
    top_ = 0;
}

bool ListModel::SetData(int index, uintptr_t data) {
    if (!Valid(index)) return false;
    items_[static_cast<size_t>(index)].data = data;
    return true;
}

int ListModel::Find(int start, const std::u16string& text, bool exact) const {
    int n = Count();
    if (n == 0) return kErr;
    // The start item itself is tried last: among three items, start 1 gives the order 2, 0, 1.
    int first = (start < 0 || start >= n) ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        int i = (first + k) % n;
        const std::u16string& item = Text(i);
        bool match = exact ? Compare(item, text) == 0
                           : item.size() >= text.size() && Compare(item.substr(0, text.size()), text) == 0;
        if (match) return i;
    }
    return kErr;
}

int ListModel::SetCurrent(int index) {
    if (index != -1 && !Valid(index)) {
        // A bad index also clears the selection, besides answering kErr.
        current_ = -1;
        return kErr;
    }
    current_ = index;
    return index;
}

bool ListModel::Selected(int index) const {
    if (!Valid(index)) return false;
    return multiple_ ? items_[static_cast<size_t>(index)].selected : index == current_;
}

bool ListModel::SetSelected(int index, bool on) {
    if (!multiple_) return false;
    if (index == -1) {
        for (auto& item : items_) item.selected = on;
        return true;
    }
    if (!Valid(index)) return false;
    items_[static_cast<size_t>(index)].selected = on;
    current_ = index;
    return true;
}

int ListModel::SelectedCount() const {
    if (!multiple_) return kErr;
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.selected; }));
}

std::vector<int> ListModel::SelectedItems() const {
    std::vector<int> out;
    for (int i = 0; i < Count(); ++i)
        if (Selected(i)) out.push_back(i);
    return out;
}

bool ListModel::SetTop(int index) {
    if (!Valid(index)) return false;
    top_ = index;
    return true;
}

bool ListModel::SetHeight(int index, int height) {
    if (!Valid(index)) return false;
    items_[static_cast<size_t>(index)].height = height;
    return true;
}

}  // namespace orv
