// Document titles: the clean-up of the titles applications give their print jobs, and the
// wildcard match it uses.
#pragma once

#include <win/types.h>

// Reduces an application's document title to the document's own name, in place
// ("http://" addresses, "Microsoft Word - x.doc", "Visio-x", "x - Notepad").
void CleanDocumentTitle(LPSTR title);
void CleanDocumentTitle(LPWSTR title);

// "*" stands for any run of characters, "?" for exactly one; case is disregarded.
BOOL WildcardMatch(LPCSTR pattern, LPCSTR text);
BOOL WildcardMatch(LPCWSTR pattern, LPCWSTR text);
