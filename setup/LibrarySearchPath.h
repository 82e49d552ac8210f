// Where a program or library the setup installs would have the dynamic linker look for the
// libraries it needs: its RUNPATH (or older RPATH) and the names of the libraries it needs,
// read from the file as the linker reads them, so that an installed file never loads
// anything from outside the machine root.
#pragma once

#include <string>
#include <vector>

struct LibrarySearchPath {
    bool executable = false;            // an ELF file; anything else loads nothing
    std::vector<std::string> entries;   // the folders of its RUNPATH and RPATH, as written
};

// Reads the search path of the file at the native path `file`, as the dynamic linker would:
// the dynamic section at the address it is loaded at, through the load segments, up to its
// end entry. False, with `why` saying what is wrong and where, for a file that cannot be
// read, that is no regular file (a pipe is opened without waiting for a writer), that
// begins as an ELF file but does not hold together, whose dynamic section in the file
// differs from the one loaded, that names a library it needs (or a filter or auxiliary
// library) by a path, which the linker loads from there whatever the search path says, or
// whose names and search paths take more than a real file's (kMostNameBytes). A file that
// is no ELF file is read as one without entries.
bool ReadLibrarySearchPath(const std::string& file, LibrarySearchPath& path, std::string& why);

// All the names a file's dynamic section may hold, and its search path, together: far more
// than any program or library of the build needs.
constexpr unsigned long kMostNameBytes = 64 * 1024;

// Whether each entry is the file's own folder ("$ORIGIN"), the only search path the build
// gives its files: wherever the file is installed, it then loads only what lies beside it.
// False with `why` naming the first entry that is anything else: a folder by its path (also
// one inside the machine root, or through a link there: the files the setup installs
// never need it), the current folder (an empty or a relative entry), a folder below or
// above its own, or a substitution the linker makes from the machine ("$LIB",
// "$PLATFORM").
bool SearchPathIsOwnFolder(const std::vector<std::string>& entries, std::string& why);
