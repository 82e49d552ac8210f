#include "RunWithFile.h"

#include <win/codepage.h>
#include <win/error.h>
#include <win/file.h>
#include <win/places.h>
#include <win/process.h>
#include <win/user.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// What a known launcher runs: the shells read a script (or run a command string), env runs
// a program, the interpreters read a script.
enum class LauncherKind { None, Shell, Env, Runner, Python, Perl, Ruby, Node, Interpreter };

// The family of a program by its file name, a version suffix aside ("python3.11", "perl5.36").
LauncherKind LauncherOf(const std::string& file) {
    std::string name = file.substr(file.find_last_of('/') + 1);
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '.'))
        name.pop_back();
    static const std::pair<const char*, LauncherKind> kKnown[] = {
        {"sh", LauncherKind::Shell},      {"bash", LauncherKind::Shell},     {"dash", LauncherKind::Shell},
        {"zsh", LauncherKind::Shell},     {"ksh", LauncherKind::Shell},      {"mksh", LauncherKind::Shell},
        {"ash", LauncherKind::Shell},     {"yash", LauncherKind::Shell},     {"posh", LauncherKind::Shell},
        {"fish", LauncherKind::Shell},    {"csh", LauncherKind::Shell},      {"tcsh", LauncherKind::Shell},
        {"env", LauncherKind::Env},       {"exec", LauncherKind::Runner},    {"command", LauncherKind::Runner},
        {"nohup", LauncherKind::Runner},  {"setsid", LauncherKind::Runner},  {"nice", LauncherKind::Runner},  {"python", LauncherKind::Python},
        {"pypy", LauncherKind::Python},   {"perl", LauncherKind::Perl},      {"ruby", LauncherKind::Ruby},
        {"node", LauncherKind::Node},     {"nodejs", LauncherKind::Node},    {"php", LauncherKind::Interpreter},
        {"lua", LauncherKind::Interpreter}, {"tclsh", LauncherKind::Interpreter}, {"wish", LauncherKind::Interpreter},
        {"Rscript", LauncherKind::Interpreter}, {"pwsh", LauncherKind::Interpreter},
    };
    for (const auto& [known, kind] : kKnown)
        if (name == known) return kind;
    return LauncherKind::None;
}

bool IsRunnableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file execvp would run for `name` with the search path `path` (an empty entry being
// the current folder, as there); empty when there is none.
std::string SearchedProgram(const std::string& name, const std::string& path) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    for (size_t at = 0;;) {
        const size_t end = path.find(':', at);
        std::string folder = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (folder.empty()) folder = ".";
        if (IsRunnableFile(folder + "/" + name)) return folder + "/" + name;
        if (end == std::string::npos) return {};
        at = end + 1;
    }
}

// Splits a command string as a shell would split a simple one: blanks part words, quotes
// and backslashes keep them together. Enough to find the program it starts.
std::vector<std::string> ShellWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < text.size()) word += text[++i];
            else word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            if (c != ' ' && c != '\t') break;  // the first simple command is the one judged
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// The interpreter line of a script ("#!" and a path, with at most one argument after it, as
// the kernel reads it); false for a file that has none.
bool InterpreterLine(const std::string& file, std::string& interpreter, std::string& argument) {
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    char head[256];
    const ssize_t got = read(fd, head, sizeof head);
    close(fd);
    if (got < 2 || head[0] != '#' || head[1] != '!') return false;
    std::string line(head + 2, static_cast<size_t>(got) - 2);
    line = line.substr(0, line.find('\n'));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t at = 0;
    while (at < line.size() && blank(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && !blank(line[end])) ++end;
    interpreter = line.substr(at, end - at);
    while (end < line.size() && blank(line[end])) ++end;
    argument = line.substr(end);
    while (!argument.empty() && blank(argument.back())) argument.pop_back();
    return !interpreter.empty();
}

// The judgement of everything a command runs as code: its program, the interpreter a
// script names (and so on, as the kernel follows them), and what a known launcher is given:
// the script a shell or an interpreter reads, the program env or exec starts, the command
// string a shell runs. Each is judged as the program is (NoOtherUserCouldPlace).
class CommandJudge {
public:
    std::string why;

    // `words[0]` is the program's file already found.
    bool Command(std::vector<std::string> words, int depth) {
        if (depth > 8) {
            why = "it starts programs through more than 8 others, too many to judge";
            return false;
        }
        const std::string& program = words[0];
        if (!Placed(program, depth == 0 ? "" : "the program " + program + ", which the command starts,")) return false;
        std::string interpreter, argument;
        if (InterpreterLine(program, interpreter, argument)) {
            // The kernel runs the interpreter with the script as its argument.
            std::vector<std::string> run{interpreter};
            if (!argument.empty()) run.push_back(argument);
            run.insert(run.end(), words.begin(), words.end());
            if (!Placed(interpreter, "the interpreter " + interpreter + ", which " + program + " names,")) return false;
            return Command(run, depth + 1);
        }
        return Launched(words, depth + 1);
    }

private:
    bool Placed(const std::string& file, const std::string& role) {
        std::string place;
        if (orv::NoOtherUserCouldPlace(file, place)) return true;
        why = role.empty() ? place : role + " is not to be trusted: " + place;
        return false;
    }

    bool Script(const std::string& script, const std::string& launcher) {
        std::string file = script;
        // A script named bare is read from the current folder, or (by some shells) found on
        // the search path: whichever it is, it is judged.
        if (script.find('/') == std::string::npos && access(script.c_str(), F_OK) != 0) {
            const char* path = std::getenv("PATH");
            const std::string found = SearchedProgram(script, path ? path : "");
            if (!found.empty()) file = found;
        }
        return Placed(file, "the script " + file + ", which " + launcher + " is given,");
    }

    // `words[0]` is a launcher or any other program; what it is given is judged.
    bool Launched(const std::vector<std::string>& words, int depth) {
        const std::string& launcher = words[0];
        const LauncherKind kind = LauncherOf(launcher);
        if (kind == LauncherKind::None) return true;
        const char* pathVariable = std::getenv("PATH");
        std::string searchPath = pathVariable ? pathVariable : "";
        std::vector<std::string> rest(words.begin() + 1, words.end());
        for (size_t i = 0; i < rest.size(); ++i) {
            const std::string& word = rest[i];
            const bool option = (word.size() > 1 && (word[0] == '-' || (kind == LauncherKind::Shell && word[0] == '+'))) ||
                                (kind == LauncherKind::Env && word == "-");
            if (word == "--") {
                if (i + 1 < rest.size()) return Target(kind, launcher, rest, i + 1, searchPath, depth);
                return true;
            }
            if (!option) {
                if (kind == LauncherKind::Env && word.find('=') != std::string::npos) {
                    if (word.rfind("PATH=", 0) == 0) searchPath = word.substr(5);
                    continue;
                }
                return Target(kind, launcher, rest, i, searchPath, depth);
            }
            // Code given inline: a command string is judged as a command; a script's text
            // is the user's own setting, nothing to judge.
            const bool inlineCode = (kind == LauncherKind::Shell && word[0] == '-' && word[1] != '-' &&
                                     word.find('c') != std::string::npos) ||
                                    ((kind == LauncherKind::Perl || kind == LauncherKind::Ruby) &&
                                     (word.rfind("-e", 0) == 0 || word.rfind("-E", 0) == 0)) ||
                                    (kind == LauncherKind::Python && (word.rfind("-c", 0) == 0 || word.rfind("-m", 0) == 0)) ||
                                    (kind == LauncherKind::Node && (word == "-e" || word == "--eval" || word == "-p" ||
                                                                    word == "--print"));
            if (inlineCode) {
                if (kind != LauncherKind::Shell) return true;
                for (size_t j = i + 1; j < rest.size(); ++j) {
                    if (rest[j] == "-o" || rest[j] == "+o" || rest[j] == "-O" || rest[j] == "+O") {
                        ++j;
                        continue;
                    }
                    if (rest[j].size() > 1 && (rest[j][0] == '-' || rest[j][0] == '+')) continue;
                    std::vector<std::string> command = ShellWords(rest[j]);
                    if (command.empty()) return true;
                    return Started(command, searchPath, launcher, depth);
                }
                return true;
            }
            if (kind == LauncherKind::Env && (word == "-S" || word.rfind("-S", 0) == 0 || word.rfind("--split-string=", 0) == 0)) {
                std::string split = word == "-S" ? (i + 1 < rest.size() ? rest[i + 1] : "")
                                    : word[1] == 'S' ? word.substr(2)
                                                     : word.substr(word.find('=') + 1);
                std::vector<std::string> more = ShellWords(split);
                const size_t end = std::min(rest.size(), word == "-S" ? i + 2 : i + 1);
                rest.erase(rest.begin() + static_cast<long>(i), rest.begin() + static_cast<long>(end));
                rest.insert(rest.begin() + static_cast<long>(i), more.begin(), more.end());
                --i;
                continue;
            }
            if (kind == LauncherKind::Env && (word == "-C" || word.rfind("--chdir", 0) == 0)) {
                why = launcher + " changes the folder before it starts the program, which then cannot be judged";
                return false;
            }
            // Options that take the next word as their value.
            static const std::vector<std::string> kShell{"-o", "+o", "-O", "+O"};
            static const std::vector<std::string> kEnv{"-u", "-a", "--unset", "--argv0"};
            static const std::vector<std::string> kPython{"-W", "-X", "--check-hash-based-pycs"};
            static const std::vector<std::string> kRuby{"-I", "-r", "-C", "-E", "-x"};
            static const std::vector<std::string> kNode{"-r", "--require", "--import", "--loader",
                                                        "--experimental-loader", "-C", "--conditions", "--input-type"};
            static const std::vector<std::string> kRunner{"-n", "--adjustment"};
            const std::vector<std::string>* valued = kind == LauncherKind::Shell    ? &kShell
                                                     : kind == LauncherKind::Env    ? &kEnv
                                                     : kind == LauncherKind::Python ? &kPython
                                                     : kind == LauncherKind::Ruby   ? &kRuby
                                                     : kind == LauncherKind::Node   ? &kNode
                                                     : kind == LauncherKind::Runner ? &kRunner
                                                                                    : nullptr;
            if (kind == LauncherKind::Shell && (word == "--rcfile" || word == "--init-file")) {
                // A start-up file is code the shell runs.
                if (i + 1 < rest.size() && !Script(rest[i + 1], launcher)) return false;
                ++i;
                continue;
            }
            if (valued && std::find(valued->begin(), valued->end(), word) != valued->end()) ++i;
        }
        return true;
    }

    // The first word a launcher takes for what it runs, at `at` of `rest`.
    bool Target(LauncherKind kind, const std::string& launcher, const std::vector<std::string>& rest, size_t at,
                const std::string& searchPath, int depth) {
        if (kind == LauncherKind::Env || kind == LauncherKind::Runner)
            return Started(std::vector<std::string>(rest.begin() + static_cast<long>(at), rest.end()), searchPath,
                           launcher, depth);
        if (rest[at] == "-") return true;  // read from the standard input
        return Script(rest[at], launcher);
    }

    // A command a launcher starts by its name, found as execvp finds it.
    bool Started(std::vector<std::string> command, const std::string& searchPath, const std::string& launcher,
                 int depth) {
        if (LauncherOf(command[0]) == LauncherKind::Runner && command[0].find('/') == std::string::npos &&
            SearchedProgram(command[0], searchPath).empty())
            // The shell's own "exec" or "command": what they are given is started.
            return Launched(command, depth + 1);
        const std::string found = SearchedProgram(command[0], searchPath);
        if (found.empty()) return true;  // nothing runs
        if (found != command[0] && !Placed(found, "the program " + found + ", which " + launcher + " starts,"))
            return false;
        command[0] = found;
        return Command(command, depth + 1);
    }
};

}  // namespace

bool AfterSaveCommandTrusted(const std::vector<std::string>& words, std::string& why) {
    if (words.empty()) return true;
    const std::string program = orv::ProgramFileOf(words[0]);
    if (program.empty()) return true;  // nothing runs: told as a program that cannot be started
    std::vector<std::string> run = words;
    run[0] = program;
    CommandJudge judge;
    if (judge.Command(run, 0)) return true;
    why = judge.why;
    return false;
}

BOOL RunWithFile(LPCSTR commandTemplate, LPCSTR path) {
    if (!commandTemplate || !*commandTemplate) return FALSE;
    // The program is one of this system's: it opens the file by its native name.
    std::string native;
    const std::string file = path && orv::ToNativePath(std::string(path), native) ? orv::Utf8ToAnsi(native) : (path ? path : "");
    const std::string command = CommandWithFile(commandTemplate, file.c_str());
    // The program runs after every save, long after the user named it: one that another
    // user could put at its path (a script in the shared temporary folder, which a reboot
    // empties) would run as this user. It is judged as a logon start's program is.
    // So is every program it has run as code on the way: the interpreter a script names, and
    // what a known launcher (a shell, env, an interpreter) is given to run.
    if (std::string why; !AfterSaveCommandTrusted(orv::SplitCommandLine(command), why)) {
        ErrorBoxId(IDS_PROGRAM_REFUSED, command.c_str(), orv::Utf8ToAnsi(why).c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (RunProgram(command.c_str(), SW_SHOWNORMAL, 1, FALSE, TRUE)) return TRUE;
    // The user named the program: the message shows the command as it was run, and why.
    const std::string why = GetLastErrorText();  // copied: the buffer is shared with later calls
    ErrorBoxId(IDS_PROGRAM_NOT_STARTED, command.c_str(), why.c_str());
    return FALSE;
}
