// Items moved from one list box to another, as the two lists of a chooser do.
#pragma once

#include <afxwin.h>

// Moves every item (all), or the selected ones, with their data; the number moved.
int MoveListBoxItems(CListBox* source, CListBox* target, BOOL all);
