// Registration with the print spooler: the printer driver for each environment and driver
// version, the port monitor, and the product's printers.
#pragma once

#include "FileTables.h"
#include "Setup.h"

class CKeptPrinterSettings;

// 0 abort, 1 nothing installed, 2 every driver of the mask installed and the same, 3
// something must be replaced or removed first. Mask bits: 1 version 0, 4 version 2, 8 version 3.
int CompareInstalledDrivers(Setup& setup, int mask);
BOOL InstallPrinterDriver(Setup& setup, int version);
BOOL InstallMonitor(Setup& setup);
int AddProductPrinter(Setup& setup, const std::string& name, const std::string& port, int paper);
int AddPrintersFromIni(Setup& setup, const std::string& iniPath, bool importSettings, int paper);
BOOL InstallPrinters(Setup& setup, int paper, CKeptPrinterSettings& kept);
// The printers of the product's driver now installed, by name.
std::vector<std::string> ProductPrinters(const std::string& driverModule);
bool PrinterExists(const std::string& name);
// A path on a network share: \\server\share\...
inline bool IsUnc(const std::string& s) { return s.size() > 2 && s[0] == '\\' && s[1] == '\\'; }
