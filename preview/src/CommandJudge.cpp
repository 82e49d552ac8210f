// The judgement of an after-save command: everything it may run as code, read word by word
// as a shell reads it, each file judged as the program is (NoOtherUserCouldPlace).
#include "CommandJudge.h"

#include <win/places.h>
#include <win/process.h>

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

namespace command_judge {

// A part of a word the shell fills in while the command runs ($X, $(...), `...`): what it
// holds cannot be known when the command is judged.
constexpr char kRunTime = '\x01';

bool MadeAtRunTime(const std::string& text) { return text.find(kRunTime) != std::string::npos; }

enum class Kind { Other, Shell, Env };

bool IsRunnableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// What a program is, not what its link is called: the name of the file its links lead to,
// a version suffix aside ("python3.11"), or a shell the system lists (/etc/shells) under any
// name, a hard link too.
Kind KindOf(const std::string& file) {
    char* real = realpath(file.c_str(), nullptr);
    std::string name = real ? real : file;
    std::free(real);
    name = name.substr(name.find_last_of('/') + 1);
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '.'))
        name.pop_back();
    static const char* const kShells[] = {"sh",  "bash", "rbash", "dash", "zsh", "ksh", "mksh", "ash",
                                          "yash", "posh", "fish", "csh",  "tcsh", "rzsh", "rksh"};
    for (const char* shell : kShells)
        if (name == shell) return Kind::Shell;
    if (name == "env") return Kind::Env;
    struct stat st, listed;
    if (stat(file.c_str(), &st) != 0) return Kind::Other;
    std::ifstream shells("/etc/shells");
    for (std::string line; std::getline(shells, line);)
        if (!line.empty() && line[0] == '/' && stat(line.c_str(), &listed) == 0 && listed.st_dev == st.st_dev &&
            listed.st_ino == st.st_ino)
            return Kind::Shell;
    return Kind::Other;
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

bool IsName(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// The NAME of a NAME=value (or NAME+=value) word; empty for any other word.
std::string AssignedName(const std::string& text) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return {};
    std::string name = text.substr(0, equals);
    if (!name.empty() && name.back() == '+') name.pop_back();
    return IsName(name) ? name : std::string();
}

// A word of shell code as the shell will see it: its text without quotes (kRunTime where
// the shell fills something in), its source for messages, and whether an unquoted pattern
// character makes it a pattern matched while the command runs.
struct Word {
    std::string text, source;
    bool pattern = false;
    bool judged = false;  // judged already as what it is (a script its interpreter is given)
};

class Judge {
public:
    explicit Judge(std::string product) : product_(std::move(product)) {
        const char* path = std::getenv("PATH");
        searchPath_ = path ? path : "/bin:/usr/bin";
        const char* home = std::getenv("HOME");
        home_ = home ? home : "";
        char* here = getcwd(nullptr, 0);
        base_ = here ? here : "/";
        std::free(here);
    }

    std::string why;

    // `words[0]` is the program's file already found; `viaFd` reads it where it was opened.
    bool Command(std::vector<Word> words, int depth, const std::string& viaFd = {}) {
        if (depth > 24) return Refuse("it starts programs through more than 24 others, too many to judge");
        const std::string program = words[0].text;
        if (depth > 0 && !Placed(program, "the program " + program + ", which the command starts,")) return false;
        std::string interpreter, argument;
        if (InterpreterLine(viaFd.empty() ? program : viaFd, interpreter, argument)) {
            // The kernel runs the interpreter with the script as its argument.
            if (!Placed(interpreter, "the interpreter " + interpreter + ", which " + program + " names,")) return false;
            std::vector<Word> run{Plain(interpreter)};
            if (!argument.empty()) run.push_back(Plain(argument));
            run.insert(run.end(), words.begin(), words.end());
            run[argument.empty() ? 1 : 2].judged = true;
            return Arguments(KindOf(interpreter), run, depth + 1);
        }
        return Arguments(KindOf(program), words, depth + 1);
    }

    static Word Plain(const std::string& text) { return Word{text, text, false, false}; }

private:
    bool Refuse(const std::string& reason) {
        why = reason;
        return false;
    }

    std::string Absolute(const std::string& path) const {
        if (!path.empty() && path[0] == '/') return path;
        return base_ + "/" + path;
    }

    bool Placed(const std::string& file, const std::string& role) {
        const std::string path = Absolute(file);
        auto known = judged_.find(path);
        if (known == judged_.end()) {
            std::string place;
            const bool trusted = orv::NoOtherUserCouldPlace(path, place);
            known = judged_.emplace(path, std::make_pair(trusted, place)).first;
        }
        if (known->second.first) return true;
        return Refuse(role.empty() ? known->second.second : role + " is not to be trusted: " + known->second.second);
    }

    // The folders a program named bare is looked for in, as execvp looks (an empty entry
    // being the current folder): those a PATH=value set in the command first.
    std::vector<std::string> SearchFolders() const {
        std::vector<std::string> folders = setPaths_;
        for (size_t at = 0;;) {
            const size_t end = searchPath_.find(':', at);
            const std::string folder = searchPath_.substr(at, end == std::string::npos ? std::string::npos : end - at);
            folders.push_back(folder.empty() ? "." : folder);
            if (end == std::string::npos) return folders;
            at = end + 1;
        }
    }

    // The file a program named bare is found at when it runs. Whoever looks it up does so
    // later, by itself: every folder looked in before it is found must be one no other user
    // could put a file of that name in, or the one found now is not the one that will run.
    // A name found nowhere is judged so only when `mustRun` (a shell's command word).
    bool LookedUp(const std::string& name, const std::string& which, bool mustRun, std::string& found) {
        found.clear();
        const std::vector<std::string> folders = SearchFolders();
        size_t at = 0;
        while (at < folders.size() && !IsRunnableFile(Absolute(folders[at] + "/" + name))) ++at;
        // An argument that names nothing on the search path is no program.
        if (at == folders.size() && !mustRun) return true;
        for (size_t before = 0; before < at; ++before) {
            // A folder not there yet is made by whoever may write the nearest one above it.
            std::string folder = Absolute(folders[before]);
            while (!Exists(folder) && folder.find('/', 1) != std::string::npos) folder.erase(folder.rfind('/'));
            if (!Exists(folder)) folder = "/";
            if (!Placed(folder, "the folder " + folders[before] + ", where " + name + " is looked for,")) return false;
        }
        if (at == folders.size()) return true;
        found = Absolute(folders[at] + "/" + name);
        return Placed(found, "the program " + found + ", which " + which + ",");
    }

    // Judges every file a word names, by path or on the search path, and the value of a
    // NAME=value (a list of files too, as LD_PRELOAD and NODE_OPTIONS hold). A program found
    // so starts a command of the words from it on (a launcher's program: timeout, xargs,
    // flock, ...), judged as such; `started` tells it did.
    bool FileWord(const std::vector<Word>& words, size_t at, int depth, bool& started) {
        started = false;
        const Word& word = words[at];
        if (word.judged) return true;
        if (MadeAtRunTime(word.text) && !word.pattern) return PartsNamed(word.text, depth);
        if (word.pattern) {
            glob_t matches{};
            bool trusted = true;
            if (glob(Absolute(word.text).c_str(), GLOB_NOSORT, nullptr, &matches) == 0)
                for (size_t i = 0; trusted && i < matches.gl_pathc; ++i)
                    trusted = Placed(matches.gl_pathv[i], "the file " + std::string(matches.gl_pathv[i]) +
                                                              ", which the pattern " + word.source + " matches,");
            globfree(&matches);
            return trusted;
        }
        const std::string& text = word.text;
        if (text.empty() || text == product_) return true;
        if (!PartsNamed(text, depth)) return false;
        std::string program;
        if (text.find('/') != std::string::npos) {
            if (Exists(Absolute(text))) {
                if (!Placed(text, "the file " + text + ", which the command names,")) return false;
                if (IsRunnableFile(Absolute(text))) program = Absolute(text);
            }
        } else if (text[0] != '-') {
            if (Exists(Absolute(text)) && !Placed(text, "the file " + Absolute(text) + ", which the command names,"))
                return false;
            if (!LookedUp(text, "the command names", false, program)) return false;
        }
        if (program.empty()) return true;
        std::vector<Word> command(words.begin() + static_cast<long>(at), words.end());
        command[0] = Plain(program);
        started = true;
        return Command(command, depth + 1);
    }

    // The files named inside a word: after a NAME= or an --option=, in a list of them
    // (split at colons and blanks), or after a short option's letter ("-f/path").
    bool PartsNamed(const std::string& text, int depth) {
        std::vector<std::string> parts;
        if (const size_t equals = text.find('='); equals != std::string::npos) {
            const std::string value = text.substr(equals + 1);
            if (AssignedName(text) == "PATH") return SetPath(value);
            std::string part;
            for (char c : value + ':') {
                if (c == ':' || c == ' ' || c == '\t' || c == ',') {
                    if (!part.empty()) parts.push_back(part);
                    part.clear();
                } else {
                    part += c;
                }
            }
        }
        if (text.size() > 2 && text[0] == '-' && text[1] != '-' && text.find('/') != std::string::npos)
            parts.push_back(text.substr(text.find('/')));
        if (text.find_first_of(" \t\n;|&") != std::string::npos && !MadeAtRunTime(text)) {
            // Text that reads as a command (flock -c, watch, su -c): its words are judged
            // as any others, what the program will make of it unknown.
            Judge inner(product_);
            inner.setPaths_ = setPaths_;
            inner.judged_ = judged_;
            inner.lenient_ = true;
            size_t at = 0;
            if (!inner.Code(text, at, depth + 1, 0)) return Refuse(inner.why);
        }
        for (const std::string& part : parts) {
            if (MadeAtRunTime(part) || part == product_) continue;
            if (Exists(Absolute(part)) && !Placed(part, "the file " + part + ", which " + text + " names,"))
                return false;
        }
        return true;
    }

    // A PATH=value: the folders it names are looked in for what is started after it.
    bool SetPath(const std::string& value) {
        std::string folder;
        for (char c : value + ':') {
            if (c != ':') {
                folder += c;
                continue;
            }
            if (!MadeAtRunTime(folder)) setPaths_.push_back(folder.empty() ? "." : folder);
            folder.clear();
        }
        return true;
    }

    // What a program of this kind is given: every word that names a file is judged; a
    // shell's command string (-c) is judged as shell code; env's split string (-S) as
    // words of its own, and its program as found on the search path it sets.
    bool Arguments(Kind kind, std::vector<Word> words, int depth) {
        bool code = false, optionsDone = false;
        for (size_t i = 1; i < words.size(); ++i) {
            const Word& word = words[i];
            const std::string& text = word.text;
            const bool option = !optionsDone && text.size() > 1 && (text[0] == '-' || (kind == Kind::Shell && text[0] == '+'));
            if (kind == Kind::Shell && !optionsDone) {
                if (text == "--") {
                    optionsDone = true;
                    continue;
                }
                if (option) {
                    if (text[0] == '-' && text[1] != '-' && text.find('c') != std::string::npos) code = true;
                    if ((text == "-o" || text == "+o" || text == "-O" || text == "+O") && i + 1 < words.size()) ++i;
                    else if ((text == "--rcfile" || text == "--init-file") && i + 1 < words.size()) {
                        bool started = false;
                        if (!FileWord(words, ++i, depth, started)) return false;
                    }
                    continue;
                }
                optionsDone = true;
                if (code) {
                    if (MadeAtRunTime(text))
                        return Refuse("the shell's command string " + word.source +
                                      " is made while the command runs, so what it runs cannot be judged");
                    size_t at = 0;
                    if (!Code(text, at, depth, 0)) return false;
                    continue;  // then $0, $1, ...: arguments
                }
            }
            if (kind == Kind::Env && !optionsDone) {
                if (text == "-S" || text.rfind("-S", 0) == 0 || text.rfind("--split-string=", 0) == 0) {
                    const std::string split = text == "-S" ? (i + 1 < words.size() ? words[i + 1].text : "")
                                              : text[1] == 'S' ? text.substr(2)
                                                               : text.substr(text.find('=') + 1);
                    const std::vector<Word> more = SplitWords(split);
                    const size_t end = std::min(words.size(), text == "-S" ? i + 2 : i + 1);
                    words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(end));
                    words.insert(words.begin() + static_cast<long>(i), more.begin(), more.end());
                    --i;
                    continue;
                }
                if (text == "-C" || text.rfind("-C", 0) == 0 || text.rfind("--chdir", 0) == 0)
                    return Refuse(words[0].text + " changes the folder before it starts the program, which then "
                                                  "cannot be judged");
                if ((text == "-u" || text == "--unset" || text == "-a" || text == "--argv0") && i + 1 < words.size()) {
                    ++i;
                    continue;
                }
                if (!option && AssignedName(text).empty()) {
                    optionsDone = true;
                    if (MadeAtRunTime(text))
                        return Refuse("the program " + word.source + " that " + words[0].text +
                                      " starts is made while the command runs, so it cannot be judged");
                }
            }
            bool started = false;
            if (!FileWord(words, i, depth, started)) return false;
            if (started) return true;  // the rest are that program's
        }
        return true;
    }

    // ---- shell code ----

    // The words env -S makes of its string: split at blanks, quotes kept together, ${NAME}
    // filled in when it runs.
    std::vector<Word> SplitWords(const std::string& text) {
        std::vector<Word> words;
        for (size_t at = 0; at < text.size();) {
            if (text[at] == ' ' || text[at] == '\t' || text[at] == '\n') {
                ++at;
                continue;
            }
            Word word;
            if (!ReadWord(text, at, word, true, 0)) break;
            words.push_back(word);
        }
        return words;
    }

    // One word at `at`, its expansions' commands judged on the way; false at an operator or
    // the end (or when a command inside was refused: `why` then says so).
    bool ReadWord(const std::string& text, size_t& at, Word& word, bool envSplit, int depth) {
        const size_t start = at;
        bool any = false;
        char quote = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (quote == '\'') {
                if (c == '\'') quote = 0;
                else word.text += c;
                ++at;
                continue;
            }
            if (!quote && (c == ' ' || c == '\t' || c == '\n' ||
                           (!envSplit && (c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '<' ||
                                          c == '>'))))
                break;
            any = true;
            if (c == '\\' && at + 1 < text.size()) {
                if (text[at + 1] != '\n') word.text += text[at + 1];
                at += 2;
            } else if (c == '"') {
                quote = quote ? 0 : '"';
                ++at;
            } else if (c == '\'' && !quote) {
                quote = '\'';
                ++at;
            } else if (c == '$' && !envSplit && at + 1 < text.size() && text[at + 1] == '\'' && !quote) {
                for (at += 2; at < text.size() && text[at] != '\''; ++at) {
                    if (text[at] == '\\' && at + 1 < text.size()) ++at;
                    word.text += text[at];
                }
                ++at;
            } else if (c == '$' && at + 1 < text.size()) {
                if (!Expansion(text, at, envSplit, depth)) return false;
                word.text += kRunTime;
            } else if (c == '`' && !envSplit) {
                std::string inner;
                for (++at; at < text.size() && text[at] != '`'; ++at) {
                    if (text[at] == '\\' && at + 1 < text.size() && std::strchr("`$\\", text[at + 1])) ++at;
                    inner += text[at];
                }
                ++at;
                size_t innerAt = 0;
                if (!Code(inner, innerAt, depth + 1, 0)) return false;
                word.text += kRunTime;
            } else if (c == '~' && !quote && at == start && home_.size() &&
                       (at + 1 == text.size() || text[at + 1] == '/')) {
                word.text += home_;
                ++at;
            } else {
                if (!quote && (c == '*' || c == '?' || c == '[')) word.pattern = true;
                word.text += c;
                ++at;
            }
        }
        word.source = text.substr(start, at - start);
        return any;
    }

    // A $-expansion at `at`: a command inside ($(...), ${X:-$(...)}) is judged as code.
    bool Expansion(const std::string& text, size_t& at, bool envSplit, int depth) {
        ++at;  // the $
        const char c = text[at];
        if (c == '(' && !envSplit) {
            if (at + 1 < text.size() && text[at + 1] == '(') {  // arithmetic: no command
                int open = 0;
                for (; at < text.size(); ++at) {
                    if (text[at] == '(') ++open;
                    else if (text[at] == ')' && --open == 0) break;
                }
                ++at;
                return true;
            }
            ++at;
            return Code(text, at, depth + 1, ')');
        }
        if (c == '{') {
            int open = 0;
            for (; at < text.size(); ++at) {
                if (text[at] == '$' && at + 1 < text.size() && text[at + 1] == '(' && !envSplit) {
                    at += 2;
                    if (!Code(text, at, depth + 1, ')')) return false;
                    --at;
                } else if (text[at] == '{') {
                    ++open;
                } else if (text[at] == '}' && --open == 0) {
                    break;
                }
            }
            ++at;
            return true;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
        } else {
            ++at;  // $1, $@, $?, ...
        }
        return true;
    }

    // Shell code from `at`, up to the end or the `closer` that ends a $(...): each simple
    // command is judged once read.
    bool Code(const std::string& text, size_t& at, int depth, char closer) {
        if (depth > 16) return Refuse("its commands nest more than 16 deep, too deep to judge");
        std::vector<Word> command;
        bool casePatterns = false;
        std::vector<std::string> hereDocuments;
        auto finish = [&](bool pattern) {
            std::vector<Word> words = std::move(command);
            command.clear();
            if (pattern) return true;
            return Simple(words, depth);
        };
        while (at < text.size()) {
            const char c = text[at];
            if (c == ' ' || c == '\t') {
                ++at;
                continue;
            }
            if (c == '#' && command.empty()) {
                while (at < text.size() && text[at] != '\n') ++at;
                continue;
            }
            if (c == ')' && closer == ')' && !casePatterns) {
                ++at;
                return finish(false);
            }
            if (c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')') {
                const bool wasPattern = casePatterns && c == ')';
                const size_t next = text.find_first_not_of(" \t", at + 1);
                if (c == '(' && !command.empty() && next != std::string::npos && text[next] == ')') {
                    // name() { ...; }: a function's name is no command
                    command.clear();
                    at = next + 1;
                    continue;
                }
                const bool caseStart = !command.empty() && command[0].text == "case";
                if (!finish(wasPattern)) return false;
                if (wasPattern) casePatterns = false;
                if (caseStart) casePatterns = true;
                if (c == ';' && at + 1 < text.size() && text[at + 1] == ';') casePatterns = true;
                if (c == '\n') {
                    for (const std::string& end : hereDocuments) {  // a here-document's lines are text
                        while (at < text.size()) {
                            const size_t eol = text.find('\n', at + 1);
                            std::string line = text.substr(at + 1, eol == std::string::npos ? std::string::npos : eol - at - 1);
                            line.erase(0, line.find_first_not_of('\t'));
                            at = eol == std::string::npos ? text.size() : eol;
                            if (line == end) break;
                        }
                    }
                    hereDocuments.clear();
                }
                ++at;
                while (at < text.size() && (text[at] == ';' || text[at] == '&' || text[at] == '|')) ++at;
                continue;
            }
            if (c == '<' || c == '>' || (std::isdigit(static_cast<unsigned char>(c)) && at + 1 < text.size() &&
                                         (text[at + 1] == '<' || text[at + 1] == '>'))) {
                // A redirection: its target is data, not code; a process substitution's
                // command is judged.
                if (std::isdigit(static_cast<unsigned char>(c))) ++at;
                if (at + 1 < text.size() && text[at + 1] == '(') {
                    at += 2;
                    if (!Code(text, at, depth + 1, ')')) return false;
                    command.push_back(Word{std::string(1, kRunTime), "<(...)", false, false});
                    continue;
                }
                const bool hereDocument = text.compare(at, 2, "<<") == 0 && text.compare(at, 3, "<<<") != 0;
                while (at < text.size() && std::strchr("<>&|-", text[at])) ++at;
                while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
                Word target;
                if (!ReadWord(text, at, target, false, depth)) {
                    if (!why.empty()) return false;
                    continue;
                }
                if (hereDocument) hereDocuments.push_back(target.text);
                continue;
            }
            Word word;
            if (!ReadWord(text, at, word, false, depth)) {
                if (!why.empty()) return false;
                ++at;
                continue;
            }
            command.push_back(word);
        }
        return finish(false);
    }

    // One simple command of shell code: its assignments, its command word, its arguments.
    bool Simple(std::vector<Word> words, int depth) {
        static const char* const kReserved[] = {"if", "then", "else", "elif", "fi", "do", "done", "while", "until",
                                                "{",  "}",    "!",    "esac", "time", "coproc"};
        size_t at = 0;
        auto reserved = [&](const std::string& text) {
            for (const char* r : kReserved)
                if (text == r) return true;
            return false;
        };
        while (at < words.size() && reserved(words[at].text)) ++at;
        if (at < words.size() && (words[at].text == "for" || words[at].text == "select" || words[at].text == "case" ||
                                  words[at].text == "[[" || words[at].text == "function")) {
            // Loop items, a case's word, a test: no command, though files they name are judged.
            for (size_t i = at + 1; i < words.size(); ++i) {
                bool started = false;
                if (!words[i].pattern && !FileWord(words, i, depth, started)) return false;
                if (started) break;
            }
            return true;
        }
        for (; at < words.size() && !AssignedName(words[at].text).empty(); ++at) {
            const std::string& text = words[at].text;
            if (AssignedName(text) == "PATH") {
                SetPath(text.substr(text.find('=') + 1));
                continue;
            }
            if (!PartsNamed(text, depth)) return false;
        }
        if (at >= words.size()) return true;
        words.erase(words.begin(), words.begin() + static_cast<long>(at));
        return Run(words, depth);
    }

    // A command whose first word is what runs: a builtin of the shell, or a program.
    bool Run(std::vector<Word> words, int depth) {
        const Word& first = words[0];
        const std::string& name = first.text;
        if (MadeAtRunTime(name) || first.pattern) {
            if (lenient_) return true;
            return Refuse("the command word " + first.source +
                          " is made while the command runs (by a variable, $(...) or a pattern), so what it runs "
                          "cannot be judged");
        }
        if (name == "eval") {
            if (lenient_) return true;
            return Refuse("eval runs text made while the command runs, which cannot be judged");
        }
        if (name == "exec" || name == "command" || name == "builtin") {
            size_t at = 1;
            while (at < words.size() && words[at].text.size() > 1 && words[at].text[0] == '-') {
                if (name == "command" && (words[at].text == "-v" || words[at].text == "-V")) return true;
                if (name == "exec" && words[at].text == "-a") ++at;
                ++at;
            }
            if (at >= words.size()) return true;
            words.erase(words.begin(), words.begin() + static_cast<long>(at));
            return Run(words, depth + 1);
        }
        if (name == "." || name == "source") {
            if (words.size() < 2) return true;
            const Word& script = words[1];
            if ((MadeAtRunTime(script.text) || script.pattern) && !lenient_)
                return Refuse("the script " + script.source + " that " + name +
                              " reads is made while the command runs, so it cannot be judged");
            if (script.text.find('/') == std::string::npos) {
                // Looked for on the search path, then in the current folder.
                std::string found;
                if (!LookedUp(script.text, name + " reads", false, found))
                    return false;
            }
            if (Exists(Absolute(script.text)) &&
                !Placed(script.text, "the script " + Absolute(script.text) + ", which " + name + " reads,"))
                return false;
            return Words(words, 2, depth);
        }
        if (name == "trap" && words.size() > 1 && words[1].text.size() > 0 && words[1].text[0] != '-') {
            if (MadeAtRunTime(words[1].text) && !lenient_)
                return Refuse("the trap's command " + words[1].source +
                              " is made while the command runs, so it cannot be judged");
            size_t at = 0;
            return Code(words[1].text, at, depth + 1, 0);
        }
        if (name == "cd" || name == "pushd") {
            // Relative names from then on are the new folder's.
            const std::string to = words.size() > 1 ? words[1].text : home_;
            if (MadeAtRunTime(to) || to == "-") unknownBase_ = true;
            else base_ = Absolute(to);
            return Words(words, 1, depth);
        }
        static const char* const kBuiltins[] = {
            ":",     "true",   "false",  "echo",    "printf",  "test",    "[",       "read",     "set",
            "unset", "export", "local",  "declare", "typeset", "readonly", "shift",  "wait",     "kill",
            "return", "exit",  "break",  "continue", "umask",  "ulimit",  "getopts", "hash",     "type",
            "alias", "unalias", "let",   "pwd",     "popd",    "dirs",    "jobs",    "fg",       "bg",
            "disown", "shopt", "times",  "mapfile", "readarray", "caller", "enable", "help",     "history"};
        for (const char* builtin : kBuiltins)
            if (name == builtin) return Words(words, 1, depth);
        std::string program;
        if (name.find('/') != std::string::npos) {
            if (name[0] != '/' && unknownBase_ && !lenient_)
                return Refuse("the program " + name +
                              " is named relative to a folder made while the command runs, so it cannot be judged");
            program = Absolute(name);
            if (!IsRunnableFile(program)) return Words(words, 1, depth);  // nothing runs
        } else if (!LookedUp(name, "the command runs", !lenient_, program)) {
            return false;
        }
        if (program.empty()) return Words(words, 1, depth);
        words[0] = Plain(program);
        return Command(words, depth + 1);
    }

    // Arguments of a builtin: each file a word names is judged.
    bool Words(const std::vector<Word>& words, size_t from, int depth) {
        for (size_t i = from; i < words.size(); ++i) {
            bool started = false;
            if (!FileWord(words, i, depth, started)) return false;
            if (started) return true;
        }
        return true;
    }

    std::string product_, searchPath_, home_, base_;
    std::vector<std::string> setPaths_;
    std::map<std::string, std::pair<bool, std::string>> judged_;
    bool lenient_ = false, unknownBase_ = false;
};

}  // namespace command_judge

int OpenJudgedCommand(const std::string& program, const std::vector<std::string>& words, const std::string& product,
                      std::string& why) {
    const int fd = orv::OpenJudgedPlace(program, orv::PlaceRule::ForGood, why);
    if (fd < 0) {
        why = "the program " + program + " is not to be trusted: " + why;
        return -1;
    }
    command_judge::Judge judge(product);
    std::vector<command_judge::Word> run;
    for (const std::string& word : words) run.push_back(command_judge::Judge::Plain(word));
    run[0] = command_judge::Judge::Plain(program);
    if (judge.Command(run, 0, "/proc/self/fd/" + std::to_string(fd))) return fd;
    close(fd);
    why = judge.why;
    return -1;
}
