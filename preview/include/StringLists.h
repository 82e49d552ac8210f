// Lists typed as one text: split at the locale's list separator (or a given one) and
// joined with it.
#pragma once

#include <afx.h>

// Splits at the separator (the list separator of the locale when null, else ","),
// trimming each part; the count.
int SplitList(LPCSTR text, CStringArray* parts, LPCSTR separator = nullptr);
CString JoinWithListSeparator(const CStringArray* parts);
