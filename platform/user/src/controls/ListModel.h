// The items of a list box or of a combo box's list: texts with item data, kept in
// insertion or sorted order, with the current selection (or, for a multiple-selection
// list, a selected flag per item) and the first visible item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

class ListModel {
public:
    static constexpr int kErr = -1;

    explicit ListModel(bool sorted = false, bool multiple = false) : sorted_(sorted), multiple_(multiple) {}

    int Count() const { return static_cast<int>(items_.size()); }
    // LB_ADDSTRING: at the end, or at its sorted place; answers the index.
    int Add(std::u16string text, uintptr_t data = 0);
    // LB_INSERTSTRING: at `index` (-1: the end), never sorted; kErr past the end.
    int Insert(int index, std::u16string text, uintptr_t data = 0);
    // LB_DELETESTRING: answers the count left, or kErr.
    int Delete(int index);
    void Reset();

    bool Valid(int index) const { return index >= 0 && index < Count(); }
    const std::u16string& Text(int index) const { return items_[static_cast<size_t>(index)].text; }
    uintptr_t Data(int index) const { return Valid(index) ? items_[static_cast<size_t>(index)].data : uintptr_t(-1); }
    bool SetData(int index, uintptr_t data);
    // The height of an item of an owner-drawn list of variable rows; 0: the list's own.
    int Height(int index) const { return Valid(index) ? items_[static_cast<size_t>(index)].height : 0; }
    bool SetHeight(int index, int height);

    // LB_FINDSTRING (prefix) and LB_FINDSTRINGEXACT, case-insensitive, searching from the
    // item after `start` (-1: from the top) and wrapping around; kErr when none matches.
    int Find(int start, const std::u16string& text, bool exact) const;

    int Current() const { return current_; }
    // Selects one item (-1: none) in a single-selection list; kErr for a bad index.
    int SetCurrent(int index);
    bool Selected(int index) const;
    bool SetSelected(int index, bool on);  // -1: every item
    int SelectedCount() const;
    std::vector<int> SelectedItems() const;

    int Top() const { return top_; }
    bool SetTop(int index);

private:
    struct Item {
        std::u16string text;
        uintptr_t data;
        bool selected;
        int height = 0;
    };
    static int Compare(const std::u16string& a, const std::u16string& b);

    bool sorted_;
    bool multiple_;
    std::vector<Item> items_;
    int current_ = -1;
    int top_ = 0;
};

}  // namespace orv
