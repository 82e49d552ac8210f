// A checker for the grammar of PDF content streams, used by the tests: a state machine
// over the operators (page level, path object, clipping path, text object) that also
// checks operand counts and the balance of q/Q and BT/ET.
#pragma once

#include <string>

namespace orv::test {

// Empty when the content is well formed; otherwise what is wrong and where.
std::string CheckContentGrammar(const std::string& content);

}  // namespace orv::test
