// Reinstalling from a print server's driver folder: finding and confirming the server, and
// rebuilding the user's printer connections and printers afterwards.
#pragma once

#include "Setup.h"

class CKeptPrinterSettings;

// The server's driver folder, confirmed by the user and checked to hold a build of this
// product, becomes the source; its resource library is loaded. False ends the run.
BOOL FindAndConfirmServer(Setup& setup);
// The server part of "\\server\..." (empty when none).
std::string ServerOf(const std::string& unc);
BOOL ReinstallConnections(Setup& setup, int paper, CKeptPrinterSettings& kept);
