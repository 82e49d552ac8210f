// Installing version 2 beside version 1: each user's version-1 settings are taken over,
// what remains of version 1 is marked "(1.x)", and the version-1 uninstall entry is left a
// copy of this setup under the old setup's name.
#pragma once

#include "Setup.h"

void UpgradeVersion1IfInstalled(Setup& setup);
int UpgradeFromVersion1(Setup& setup);
BOOL RenamePrinter(const std::string& oldName, const std::string& newName);
