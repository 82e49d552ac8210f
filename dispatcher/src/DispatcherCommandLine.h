// The dispatcher's command line: switches begin with "/" or "-" and are compared without
// regard to case; every other parameter names a spool file to queue.
#pragma once

#include <string>
#include <vector>

class CDispatcherCommandLineInfo {
public:
    // Each parameter in turn, as the program received it.
    void ParseParam(const char* parameter, bool isSwitch, bool last);
    // Parses a whole argument list (without the program's name).
    void Parse(const std::vector<std::string>& arguments);

    bool pipe = true;  // this platform is of the NT family: the pipe is served by default
    bool silent = false;
    int explore = 0;
    bool verbose = false;
    int kill = 0;  // 1 "kill", 2 "killall"
    bool runonce = false;
    bool restart = false;
    int housekeeping = 2;  // 0 none, 1 minimal, 2 full
    std::string message;
    std::vector<std::string> files;
};
