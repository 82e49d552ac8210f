// The version resource of a program or library file: product name and version, company,
// file version, as the setup and the dispatcher compare installed builds with them.
#pragma once

#include <win/types.h>

// Outputs of the version functions hold VERSION_FIELD_CHARS characters with the terminator;
// longer texts are cut to fit.
#define VERSION_FIELD_CHARS 256

// Reads a file's version resource. Every output given (null ones are skipped) is emptied
// first; the texts come from the resource's first translation, fileVersion is the
// file version's major x 65536 + minor, packedVersion the product version's
// major x 256 + the low byte of its minor. 1 when the file has a version resource.
int GetFileVersionFields(LPCTSTR file, LPTSTR productName, LPTSTR productVersion, WORD* productMajor,
                         WORD* productMinor, LPTSTR companyName, DWORD* fileVersion, WORD* packedVersion);
// The same for the file of a loaded module (null: the running program).
int GetModuleVersionFields(HMODULE module, LPTSTR productName, LPTSTR productVersion, WORD* productMajor,
                           WORD* productMinor);
