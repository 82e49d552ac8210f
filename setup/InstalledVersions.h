// Which generations of the product are installed (CInstalledDrivers, Setup.h).
#pragma once

#include "Setup.h"
#include "StringIds.h"

// The build of a resource library (its string IDS_BUILD_NUMBER), 0 when it cannot be loaded.
DWORD ResourceLibraryBuild(const std::string& path);
