// The files behind this user's named objects, found by the machine root that made them: for
// a test or a script that removes what its machine's ended processes left (a killed process
// never closes its handles), and for a test run that fails when its roots left any.
#pragma once

#include <string>
#include <vector>

namespace orv {

// A named object's file in this user's shared-memory folder, the machine root of the
// process that made it and whether a process holds it now.
struct NamedObjectFile {
    std::string path;
    std::string root;
    bool held = false;
};
// The named objects whose machine root is `root` or lies below it.
std::vector<NamedObjectFile> NamedObjectsWithin(const std::string& root);
// Removes them: those no process holds, or, for a machine root that is going away, all
// (evenHeld). Returns the number removed.
int RemoveNamedObjectsWithin(const std::string& root, bool evenHeld);
// The named objects this process keeps a record of: those it holds, and at most the ones
// closed since it last opened one.
size_t NamedBlocksRemembered();

}  // namespace orv
