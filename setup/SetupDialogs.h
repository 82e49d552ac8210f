// The setup's two dialogs: which installed versions to remove (CInstalledVersions::ShowDialog),
// and the licence agreement.
#pragma once

#include "Setup.h"

// True to go on: the file is missing, or the user accepted the agreement.
BOOL ShowLicenseText(HWND owner, const std::string& path);
