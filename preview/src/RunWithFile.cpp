#include "RunWithFile.h"

#include <win/codepage.h>
#include <win/error.h>
#include <win/file.h>
#include <win/process.h>
#include <win/user.h>

#include <unistd.h>

#include <cstring>
#include <vector>

#include "CommandJudge.h"
#include "ErrorReport.h"
#include "StringIds.h"
#include "WindowUtil.h"

std::string CommandWithFile(LPCSTR commandTemplate, LPCSTR path) {
    const std::string quoted = std::string("\"") + (path ? path : "") + "\"";
    std::string command;
    // One pass over the template: a "%1" in the path itself is the file's name, not a place
    // for it.
    for (LPCSTR at = commandTemplate ? commandTemplate : ""; *at;) {
        if (std::strncmp(at, "\"%1\"", 4) == 0) {
            command += quoted;
            at += 4;
        } else if (at[0] == '%' && at[1] == '1') {
            command += quoted;
            at += 2;
        } else {
            command += *at++;
        }
    }
    return command;
}

namespace {

AfterSaveStartHook g_betweenJudgementAndStart = nullptr;

}  // namespace

void SetAfterSaveStartHook(AfterSaveStartHook hook) { g_betweenJudgementAndStart = hook; }

BOOL RunWithFile(LPCSTR commandTemplate, LPCSTR path) {
    if (!commandTemplate || !*commandTemplate) return FALSE;
    // The program is one of this system's: it opens the file by its native name.
    std::string native;
    const std::string file = path && orv::ToNativePath(std::string(path), native) ? orv::Utf8ToAnsi(native) : (path ? path : "");
    const std::string command = CommandWithFile(commandTemplate, file.c_str());
    // The program runs after every save, long after the user named it: one that another
    // user could put at its path (a script in the shared temporary folder, which a reboot
    // empties) would run as this user. It is judged as a logon start's program is, and so is
    // everything it runs as code on the way. What starts is the very file judged, held open
    // since: no second look along PATH, nor at a path swapped meanwhile.
    const std::vector<std::string> words = orv::SplitCommandLine(command);
    DWORD error = ERROR_FILE_NOT_FOUND;
    const std::string program = words.empty() ? std::string() : orv::ProgramFileOf(words[0], &error);
    std::string why;
    const int programFd = program.empty() ? -1 : OpenJudgedCommand(program, words, file, why);
    if (!program.empty() && programFd < 0) {
        ErrorBoxId(IDS_PROGRAM_REFUSED, command.c_str(), orv::Utf8ToAnsi(why).c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (g_betweenJudgementAndStart) g_betweenJudgementAndStart();
    PROCESS_INFORMATION process{};
    if (program.empty()) {
        SetLastError(error);
    } else if (orv::StartProgramFile(programFd, program, command, &process)) {
        close(programFd);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return TRUE;
    }
    if (programFd >= 0) close(programFd);
    // The user named the program: the message shows the command as it was run, and why.
    why = GetLastErrorText();  // copied: the buffer is shared with later calls
    ErrorBoxId(IDS_PROGRAM_NOT_STARTED, command.c_str(), why.c_str());
    return FALSE;
}
