// Sorts, searches, sums, swaps and comparisons on plain arrays for the spool-file reader,
// the PDF writer, the TrueType code and the page preview. A count of 0 or less means none.
#pragma once

#include <win/gdi.h>

void SortDwords(DWORD* values, int count);
void SortWordArray(WORD* values, int count);
// By face name without regard to case, then |lfHeight|, lfWeight, then upright before
// italic, plain before underlined, plain before struck out.
void SortFontList(LOGFONT* fonts, int count);

// Index of the first element equal to key, -1 when none.
int FindByte(const BYTE* values, int count, BYTE key);
int IndexOfWord(const WORD* values, int count, WORD key);
int IndexOfDWord(const DWORD* values, int count, DWORD key);
// 1 + the index of the first equal element, 0 when none.
int FindWordIndex1(const WORD* values, int count, WORD key);

// Sums that wrap around at 2^16 and 2^32.
WORD SumWords(const WORD* values, int count);
int SumIntArray(const int* values, int count);
double SumDoubles(const double* values, int count);
BOOL EqualDwords(const DWORD* a, const DWORD* b, int count);

void SwapBytes(BYTE* a, BYTE* b);
void SwapWords(WORD* a, WORD* b);
void SwapInts(int* a, int* b);
// Exchanges two blocks that do not overlap.
void SwapMemory(void* a, void* b, UINT length);
