// Small list helpers of the page preview and window framework.
#pragma once

#include <afx.h>

// The 1-based position of the first element equal to value among the first count elements
// (-1: all); 0 when there is none.
int FindInDWordArray(const CDWordArray* list, DWORD value, int count);
// Sorts the first count elements (-1: all) ascending as unsigned 32-bit values.
void SortDWordList(CDWordArray* list, int count);
