// Which generations of the product are installed, with their version and build.
#pragma once

#include "Setup.h"

// The version text, number and build of one generation (0 version 1, 1 version 2); 0 when
// it is not installed, else the length of the text.
int QueryGeneration(const Setup& setup, int generation, std::string& text, WORD& number, DWORD& build);
int DetectVersions(Setup& setup);
// The build of a resource library (its string 10060), 0 when it cannot be loaded.
DWORD ResourceLibraryBuild(const std::string& path);
