// Document titles: the clean-up of the titles applications give their print jobs, the
// wildcard match it uses, and the file name made of a title.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

// Reduces an application's document title to the document's own name, in place
// ("http://" addresses, "Microsoft Word - x.doc", "Visio-x", "x - Notepad").
void CleanDocumentTitle(LPSTR title);
void CleanDocumentTitle(LPWSTR title);

// "*" stands for any run of characters, "?" for exactly one; case is disregarded.
BOOL WildcardMatch(LPCSTR pattern, LPCSTR text);
BOOL WildcardMatch(LPCWSTR pattern, LPCWSTR text);

// The default file name (without extension) for a document title, in an output of
// MAX_PATH characters; 0 with the default name when nothing usable is left of the title.
BOOL MakeFileNameFromTitle(LPCTSTR title, LPTSTR output);

// Cuts `name` (a file name without its extension, in a buffer of MAX_PATH characters) at a
// whole character so that `folder`, a separator, the name and `extension` make a path of
// MAX_PATH - 1 characters at most, as a file dialog takes it; a cut name loses the spaces,
// dots and "_" it would end in. Answers whether such a path can be had: not where the folder
// leaves no room for a character, and then the name stays as it was.
BOOL FitFileNameToFolder(LPTSTR name, LPCTSTR folder, LPCTSTR extension);

// Print jobs' titles as a message names them: each in quotes, once, one after the other
// ("\"Minutes\", \"Report\""); empty titles are left out.
std::string QuotedTitles(const std::vector<std::string>& titles);
