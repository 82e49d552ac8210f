// Paths as messages name them to the user: the native path a Linux user finds a file by,
// the home folder written "~". The Windows form stays for what is stored or handed on.
#pragma once

#include <string>

namespace orv {
// A native path (UTF-8) as the user reads it.
std::string PathForUser(const std::string& nativePath);
// The same for a Windows path (ANSI code page text, or UTF-16); false, and nothing set,
// when it maps to no native path.
bool ToPathForUser(const std::string& windowsPath, std::string& shown);
bool ToPathForUser(const std::u16string& windowsPath, std::string& shown);
}  // namespace orv
