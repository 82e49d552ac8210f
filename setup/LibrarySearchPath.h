// Where a program or library the setup installs would have the dynamic linker look for the
// libraries it needs: its RUNPATH (or older RPATH), read from the file's program headers as
// the linker reads them, and judged for the folder the file is installed into, so that an
// installed file never loads anything from outside the machine root.
#pragma once

#include <string>
#include <vector>

struct LibrarySearchPath {
    bool executable = false;            // an ELF file; anything else loads nothing
    std::vector<std::string> entries;   // the folders of its RUNPATH and RPATH, as written
};

// Reads the search path of the file at the native path `file`. False, with `why` saying
// what is wrong and where, for a file that cannot be read or that begins as an ELF file
// but does not hold together; a file that is no ELF file is read as one without entries.
bool ReadLibrarySearchPath(const std::string& file, LibrarySearchPath& path, std::string& why);

// Whether each entry, for the file installed in the native folder `folder`, names a folder
// inside the native folder `root` ("$ORIGIN" standing for `folder`). False with `why` naming
// the first entry that does not: a folder outside, the current folder (an empty or a
// relative entry) or a substitution the linker makes from the machine ("$LIB", "$PLATFORM").
bool SearchPathStaysInside(const std::vector<std::string>& entries, const std::string& folder,
                           const std::string& root, std::string& why);
