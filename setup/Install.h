// The installation sequence, and the restart run that finishes an upgrade which must first
// remove the installed build.
#pragma once

#include "Setup.h"

class CKeptPrinterSettings;

// The progress steps of InstallPrinter.
constexpr int kInstallSteps = 10;

BOOL InstallPrinter(Setup& setup, int mode, int paper, CKeptPrinterSettings& kept);
// Schedules the setup to run again after the restart and removes the installed version 2;
// false (and the installed version left alone) when the restart run could not be scheduled.
BOOL ScheduleRunOnce(Setup& setup, int quietGiven);
