// Recognises web and e-mail addresses in a line of printed text, so that the PDF writer
// can make them clickable.
#pragma once

#include <win/types.h>

// Finds the first address in text. 1: found, start and length in bytes, target a new
// string (free it with free()); 0: none (start -1, length 0, target null); -1: out of
// memory. With both advance arrays (one per byte) and a space width other than 0, the text
// is cut into words where an advance exceeds its natural advance by the space width, and
// the words are searched in turn.
int DetectLinksInText(const char* text, int* start, int* length, char** target, const double* advances,
                      const double* naturalAdvances, double spaceWidth);
