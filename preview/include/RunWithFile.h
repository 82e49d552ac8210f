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
// Called between the judgement of the command and its start (the program's file judged and
// held open): the tests' way to change the places in between. Null: nothing.
using AfterSaveStartHook = void (*)();
void SetAfterSaveStartHook(AfterSaveStartHook hook);
