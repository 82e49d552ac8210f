/*
 * Sorts each argument into a switch that sets one option or a file name kept in order, with later
 * switches overwriting earlier ones.
 */
#include "DispatcherCommandLine.h"

#include <win/types.h>

#include <strings.h>

#include <cstdlib>

namespace {

bool Is(const char* text, const char* name) { return strcasecmp(text, name) == 0; }
bool Begins(const char* text, const char* prefix, size_t length) { return strncasecmp(text, prefix, length) == 0; }

}  // namespace

void CDispatcherCommandLineInfo::ParseParam(const char* parameter, bool isSwitch, bool) {
    if (!isSwitch) {
        files.emplace_back(parameter);
        return;
    }
    // The number 8 is the length of the prefix, so "explore=3" leaves "3" for strtol; text without
    // leading digits gives 0. A switch that matches no branch is ignored without a message.
    if (Begins(parameter, "explore=", 8)) explore = static_cast<int>(std::strtol(parameter + 8, nullptr, 10));
    else if (Is(parameter, "housekeeping=none")) housekeeping = 0;
    else if (Is(parameter, "housekeeping=minimal")) housekeeping = 1;
    else if (Is(parameter, "housekeeping=full")) housekeeping = 2;
    else if (Is(parameter, "kill")) kill = 1;
    else if (Is(parameter, "killall")) kill = 2;
    else if (Begins(parameter, "msg=", 4)) message = parameter + 4;
    else if (Is(parameter, "pipe")) pipe = true;
    else if (Is(parameter, "restart")) restart = true;
    else if (Is(parameter, "runonce")) runonce = true;
    else if (Is(parameter, "silent")) silent = true;
    else if (Is(parameter, "verbose")) verbose = true;
}

void CDispatcherCommandLineInfo::Parse(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // The marker is cut off before matching, so "/kill" and "-KILL" both arrive as a form of
        // "kill". An empty argument counts as a file.
        bool isSwitch = !a.empty() && (a[0] == '/' || a[0] == '-');
        ParseParam(isSwitch ? a.c_str() + 1 : a.c_str(), isSwitch, i + 1 == arguments.size());
    }
}
