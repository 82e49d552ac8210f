// The setup's options: the command line, split as Windows splits it, with the switches of
// the settings file's "Options" appended so that they override.
#pragma once

#include <string>
#include <vector>

// A command-line reader: each part in turn, told whether it was a switch and the last.
class CCommandLineInfoBase {
public:
    virtual void ParseParam(const char* part, bool isSwitch, bool isLast) = 0;
    virtual ~CCommandLineInfoBase() = default;
};

enum SetupMode { kModeInstall = 0, kModeNetReinstall = 1, kModeUninstall = 2, kModeUninstallChoice = 3 };

// Quiet bits; -1 sets them all.
enum QuietBits {
    kQuietNoQuestions = 0x01,
    kQuietNoProgress = 0x02,
    kQuietNoFinalMessage = 0x04,
    kQuietNoLicense = 0x08,
    kQuietRestartWithoutAsking = 0x10,
};

class CSetupCommandLine : public CCommandLineInfoBase {
public:
    void ParseParam(const char* part, bool isSwitch, bool isLast) override;

    int mode = kModeInstall;
    int quiet = 0;
    bool infOnly = false;
    int safe = 0;
    bool autodelete = false;
    bool nodisp = false;
    int reboot = -1;
    bool kernelmode = false;
    bool noini = false;
    std::string serverPath;  // given with "netreinstall="
};

// The parts of a command line; the first (the program) is left out. A quoted part keeps
// its quotes; a quote without its match ends the splitting.
std::vector<std::string> SplitCommandLine(const std::string& line);
// Hands every part to the reader.
void ParseParts(const std::vector<std::string>& parts, CCommandLineInfoBase& info);
void ParseCommandLine(const std::string& line, CCommandLineInfoBase& info);
// The command of the restart run: the program's path quoted, then the switches.
std::string RunOnceCommand(const std::string& program, int quiet);
