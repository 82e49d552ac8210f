#include "UiUtil.h"

#include <algorithm>

namespace {

// A count beyond the list, or -1, means the whole list.
INT_PTR ClampCount(const CDWordArray* list, int count) {
    INT_PTR size = list->GetSize();
    return count < 0 || count > size ? size : count;
}

}  // namespace

int FindInDWordArray(const CDWordArray* list, DWORD value, int count) {
    const DWORD* data = list->GetData();
    INT_PTR n = ClampCount(list, count);
    for (INT_PTR i = 0; i < n; ++i) {
        if (data[i] == value) return static_cast<int>(i + 1);
    }
    return 0;
}

void SortDWordList(CDWordArray* list, int count) {
    DWORD* data = list->GetData();
    std::sort(data, data + ClampCount(list, count));
}
