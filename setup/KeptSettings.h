// The snapshot taken before a reinstall removes the product's printers: each printer's
// name, port, share name and settings record for the current user, and the default printer.
#pragma once

#include <string>
#include <vector>

#include "Xdm.h"

class CKeptPrinterSettings {
public:
    BOOL Load(const std::string& driverModule);
    void Restore();
    int Count() const { return int(printers_.size()); }
    const std::string& Name(int i) const { return printers_[i].name; }
    const std::string& Port(int i) const { return printers_[i].port; }
    const std::string& Share(int i) const { return printers_[i].share; }
    const std::string& DefaultPrinterName() const { return defaultName_; }

private:
    struct Kept {
        std::string name, port, share;
        XDM settings;
    };
    std::vector<Kept> printers_;
    std::string defaultName_, defaultEntry_;
};
