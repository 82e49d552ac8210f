// The INF files that let Windows' own printer installers install the product, and the
// recognition of the copies Windows made of them.
#pragma once

#include "Setup.h"

BOOL CreateInfFiles(Setup& setup);
BOOL WriteInf9x(Setup& setup, const std::string& path);
BOOL WriteInfNT(Setup& setup, const std::string& path, int levelNT);
BOOL WriteMonitorInfXP(Setup& setup);
BOOL WriteMonitorInfNT(Setup& setup);
BOOL IsProductInf(const std::string& path, const std::string& model1, const std::string& model2,
                  const std::string& monitor, int levelNT);
