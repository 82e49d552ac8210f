/*
 * Turns a command line into the setup's options and builds the command for the restart run. The
 * line is cut at blanks and its first part dropped; each remaining part loses a leading "/" or "-"
 * and goes to the reader, which sets the options of the switches it knows and ignores everything
 * else. Parts are read from left to right, so a later value replaces an earlier one.
 */
#include "SetupCommandLine.h"

#include <strings.h>

#include <cstring>

#include <cstdlib>

namespace {

bool Begins(const char* text, const char* word) { return strncasecmp(text, word, strlen(word)) == 0; }

// "quiet" and "silent": the number after "=" at the given place, and 0 (or none) means -1.
int QuietLevel(const char* part, size_t wordLength, int current) {
    // A bare word keeps a level already set: after "/quiet=5", "/silent" leaves 5, while alone it
    // turns 0 into -1. "/quiet=x" also reads as 0 and gives -1.
    int level = part[wordLength] == '=' ? std::atoi(part + wordLength + 1) : current;
    return level == 0 ? -1 : level;
}

}  // namespace

void CSetupCommandLine::ParseParam(const char* part, bool isSwitch, bool) {
    if (!isSwitch) return;
    if (strcasecmp(part, "install") == 0) mode = kModeInstall;
    else if (Begins(part, "netreinstall")) {
        mode = kModeNetReinstall;
        // "netreinstall" has 12 letters, so a path can only start at index 13, behind the equals
        // sign.
        if (part[12] == '=') serverPath = part + 13;
    } else if (strcasecmp(part, "uninstall") == 0) mode = kModeUninstall;
    else if (strcasecmp(part, "uninstall?") == 0) mode = kModeUninstallChoice;
    else if (Begins(part, "quiet")) quiet = QuietLevel(part, 5, quiet);
    else if (Begins(part, "silent")) quiet = QuietLevel(part, 6, quiet);
    else if (strcasecmp(part, "autodelete") == 0) autodelete = true;
    else if (strcasecmp(part, "inf") == 0) infOnly = true;
    else if (strcasecmp(part, "kernelmode") == 0) kernelmode = true;
    else if (strcasecmp(part, "nodisp") == 0) nodisp = true;
    else if (strcasecmp(part, "noini") == 0) noini = true;
    else if (strcasecmp(part, "reboot") == 0) reboot = 1;
    else if (Begins(part, "reboot=")) reboot = std::atoi(part + 7);
    else if (strcasecmp(part, "safe") == 0) safe = 1;
    else if (Begins(part, "safe=")) safe = std::atoi(part + 5);
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> parts;
    size_t i = 0;
    bool unmatched = false;
    while (!unmatched) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        size_t start = i;
        if (line[i] == '"') {
            // To the matching quote; a doubled quote inside does not end the part.
            ++i;
            while (true) {
                if (i >= line.size()) {
                    unmatched = true;
                    break;
                }
                if (line[i] == '"') {
                    // Both quotes are stepped over and kept: "a""b" comes out as one part of six
                    // characters.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            // The unfinished part is dropped; the parts before it are still returned.
            if (unmatched) break;
        } else {
            while (i < line.size() && line[i] != ' ') ++i;
        }
        parts.push_back(line.substr(start, i - start));
    }
    if (!parts.empty()) parts.erase(parts.begin());
    return parts;
}

void ParseCommandLine(const std::string& line, CCommandLineInfoBase& info) { ParseParts(SplitCommandLine(line), info); }

void ParseParts(const std::vector<std::string>& parts, CCommandLineInfoBase& info) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        bool isSwitch = !p.empty() && (p[0] == '/' || p[0] == '-');
        info.ParseParam(isSwitch ? p.c_str() + 1 : p.c_str(), isSwitch, i + 1 == parts.size());
    }
}

std::string RunOnceCommand(const std::string& program, int quiet) {
    // Quoted: TEMP usually lies below a folder with blanks, which would otherwise split the
    // command and run whatever program its first word names.
    std::string command = "\"" + program + "\" /autodelete";
    // The bare word reads back as -1 and so needs no number. For 0 no switch is written, because
    // "/quiet=0" would read back as -1.
    if (quiet == -1) command += " /quiet";
    else if (quiet != 0) command += " /quiet=" + std::to_string(quiet);
    return command;
}
