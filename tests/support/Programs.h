// The programs of the build tree as a test names them in a shell command.
#pragma once

#include <win/types.h>
#include <string>

namespace orv::test {

// The native path of a program built beside this test program (they all land in the tree's
// bin/ folder), quoted for a shell command: a test finds its programs wherever it is started.
std::string ProgramBeside(const std::string& name);

}  // namespace orv::test
