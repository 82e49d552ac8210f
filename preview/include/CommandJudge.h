// The judgement of a command the user named to run long after (the after-save command).
#pragma once

#include <string>
#include <vector>

// Opens `program` (the file found for words[0]) where it is judged, and judges everything
// the command of `words` may run as code, each file as the program is (no other user could
// have put it in place, NoOtherUserCouldPlace): the interpreter a script's first line names,
// and every word that names an existing file, by its path or on the search path, whatever
// program it is given to (timeout, xargs, env, an interpreter, ...), the files the value of
// a NAME=value names (LD_PRELOAD, BASH_ENV, ...) and the folders of the search path a
// launcher will look in before it finds its program. A shell's command string (-c) is read as
// the shell reads it, its commands, substitutions and sourced scripts judged the same way; a
// command word the shell makes while it runs (a variable, $(...), a pattern, eval) is
// refused. `product` (the saved file the command is given) is not judged.
// Returns the descriptor (O_PATH) of the program's file as judged, for the caller to start
// that very file; -1 with `why` naming the file and the reason.
int OpenJudgedCommand(const std::string& program, const std::vector<std::string>& words, const std::string& product,
                      std::string& why);
