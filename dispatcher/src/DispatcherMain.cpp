// The dispatcher program's entry: native file paths on the command line become the
// Windows paths the dispatcher works with. Without a display, message boxes go to the
// standard error and take their default button; on one they are shown, so that a question
// (replace this file? delete these?) is the user's to answer and never taken as Yes.
#include <malloc.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DispatcherApp.h"
#include "ErrorReport.h"

#include <win/logon.h>
#include <win/user.h>

namespace {

CDispatcherApp theApp;

// A parameter that names an existing native file is a file, also when it begins with "/".
std::string Argument(const char* text) {
    struct stat info {};
    if (text[0] == '/' && stat(text, &info) == 0) return orv::ToWindowsPath(text);
    if (text[0] != '/' && text[0] != '-' && stat(text, &info) == 0)
        return orv::ToWindowsPath(std::filesystem::absolute(text).string());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Started at logon: the way to this program is judged again as the setup judged it, for
    // the folders may have changed since (a folder made writable, a member added to a group).
    // The user learns it on the screen too: a logon start's standard error lands in a log
    // nobody reads.
    if (std::string why; !orv::LogonStartStillSafe(argc > 0 ? argv[0] : "", why)) {
        const std::string text = std::string("The logon start refused to run ") +
                                 (argc > 0 ? argv[0] : "the dispatcher") + ": " + why +
                                 ". The entry is removed; once the folders are mended, set the printer up again.";
        std::fprintf(stderr, "orvdis2a: %s\n", text.c_str());
        if (orv::UsingX11()) MessageBoxA(nullptr, text.c_str(), "Orbisk 2", MB_OK | MB_ICONERROR);
        return 1;
    }
    // The dispatcher runs all day and converts on threads of its own: with one heap for all
    // of them, what a job or a window took goes back whole at rest (a thread's own arena
    // keeps its free top however it is trimmed, a 16 MB font's worth after a document
    // window). Its threads seldom allocate at once: the conversion works while the window's
    // thread waits for input.
    mallopt(M_ARENA_MAX, 1);
    if (!orv::UsingX11()) {
        orv::SetMessageBoxScript([](const orv::MessageBoxRecord& box) {
            std::fprintf(stderr, "orvdis2a: %s\n", box.text.c_str());
            return SilentAnswer(box.type);
        });
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(Argument(argv[i]));
    theApp.SetArguments(std::move(arguments));
    return AfxWinMain();
}
