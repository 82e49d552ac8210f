// Removal of versions 1 and 2: printers, drivers, monitors, files and registry entries, one
// by one, so that a partly broken installation is cleaned as far as possible.
#pragma once

#include "Setup.h"

enum RemovalType { kRemoveForInstall = 0, kRemoveForNetwork = 1, kRemoveAll = 2 };

int RemoveVersions(Setup& setup, int type);
// The progress steps RemoveVersions takes.
int RemovalSteps(const Setup& setup, int type);
// Removes what version 1 or version 2 installed, as far as it is there.
void UninstallVersion1(Setup& setup, int type);
void UninstallVersion2(Setup& setup, int type);
void RemovePrinter(Setup& setup, const std::string& printer, const std::string& driver, const std::string& monitor,
                   int type);
// Closes the windows of a class, waiting up to the timeout for them to go.
void CloseSetupWindowsOfClass(const char* windowClass, DWORD timeout);
// The product's Start-menu group of the user (or, with a null root, the common one).
void CleanProgramGroup(HKEY root, int generation);
