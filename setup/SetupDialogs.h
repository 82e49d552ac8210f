// The setup's two dialogs: which installed versions to remove, and the licence agreement.
#pragma once

#include "Setup.h"

// True when the user pressed OK; the chosen bytes of the versions then say what to remove.
BOOL ShowVersionChoice(HWND owner, InstalledVersions& versions);
// True to go on: the file is missing, or the user accepted the agreement.
BOOL ShowLicenseText(HWND owner, const std::string& path);
