// Which generations of the product are installed (CInstalledDrivers, Setup.h).
#pragma once

#include "Setup.h"

// The build of a resource library (its string 10060), 0 when it cannot be loaded.
DWORD ResourceLibraryBuild(const std::string& path);
