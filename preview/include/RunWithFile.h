// A program the user named, started with a file: the command of a template with the
// file's path in place of its %1.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

// The template with each of its own %1 (or "%1") replaced by the quoted path, in one pass.
std::string CommandWithFile(LPCSTR commandTemplate, LPCSTR path);
// Starts the command of the template with the file's native path in place of %1; the
// process is started directly (no shell), so the path's characters mean nothing to it.
BOOL RunWithFile(LPCSTR commandTemplate, LPCSTR path);
// Whether a command's words (as split for the start) run only code no other user could have
// put in place: the program, the interpreter its first line names (and theirs), and what a
// known launcher is given: the script a shell (sh, bash, dash, zsh, ...) or an interpreter
// (python, perl, ruby, node, ...) reads, the program env, exec or nohup start, and the first
// program of a shell's command string. Otherwise false with `why` naming the file and why.
bool AfterSaveCommandTrusted(const std::vector<std::string>& words, std::string& why);
