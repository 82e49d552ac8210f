// Short aliases for names the ANSI code page cannot hold, so that 8-bit calls can name
// every folder and file: "DO1A2B~1" stands for "Документы" under code page 1252.
#pragma once

#include <win/types.h>
#include <string>
#include <vector>

namespace orv {
// Whether the UTF-8 text comes back unchanged through the ANSI code page.
bool FitsAnsiCodePage(const std::string& utf8);
// The alias of an entry of a native folder (ASCII, at most 8.3 characters).
std::string ShortAlias(const std::string& nativeFolder, const std::string& name);
// The entry of the native folder whose alias is the given one (without case).
bool ResolveShortAlias(const std::string& nativeFolder, const std::string& alias, std::string& name);
// base joined with the parts, an alias among them standing for the entry it names.
std::string ResolveShortAliases(const std::string& base, const std::vector<std::string>& parts);
// A Windows path (UTF-8) of the native path in which every component the code page cannot
// hold is replaced by its alias.
std::string ShortenForAnsi(const std::string& nativeAbsolute, const std::string& windowsUtf8);
}  // namespace orv
