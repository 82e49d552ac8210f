/*
 * Holds the user's printer settings in memory across a reinstall. Load must run while the printers
 * still exist, and Restore after they exist again, because it sets shares by printer name.
 */
#include "KeptSettings.h"

#include "Printer.h"
#include "PrinterList.h"
#include "PrinterUtil.h"
#include "ProductSettings.h"
#include "XdmRegistry.h"

namespace {

// Settings written before build 260 stored Compression under a meaning it no longer has.
constexpr DWORD kCompressionFixedInVersion = 260;

bool IsConnection(const std::string& name) { return name.size() > 2 && name[0] == '\\' && name[1] == '\\'; }

}  // namespace

BOOL CKeptPrinterSettings::Load(const std::string& driverModule) {
    char text[MAX_PATH] = {};
    if (GetDefaultPrinterName(text, TRUE)) defaultName_ = text;
    if (GetDefaultPrinterName(text, FALSE)) defaultEntry_ = text;
    CPrinterList list;
    // Without a printer list nothing is kept, which still counts as success.
    if (!list.Load()) return TRUE;
    list.DeselectAll();
    list.SelectByDriverModule(driverModule.c_str());
    DWORD version = GetProductDword(HKEY_CURRENT_USER, "Version", 0);
    for (int i = 0; i < list.GetSelectedCount(); ++i) {
        const PrinterRow* row = list.GetSelectedRow(i);
        if (!row) continue;
        Kept kept{row->name, row->port ? row->port : "", "", {}};
        ReadXdmFromRegistry(HKEY_CURRENT_USER, row->name, XDM_READ_FOUND_ONLY, &kept.settings);
        // Clearing the mask bit marks Compression as not set, so the old value is not taken over.
        // A missing version reads as 0 and is treated as old too.
        if (version < kCompressionFixedInVersion) kept.settings.xp.FieldMask &= ~DWORD(XDMF_COMPRESSION);
        char share[MAX_PATH] = {};
        if (GetPrinterShareName(row->name, share)) kept.share = share;
        printers_.push_back(std::move(kept));
    }
    return TRUE;
}

void CKeptPrinterSettings::Restore() {
    if (!defaultEntry_.empty()) SetWinIniDefaultPrinter(defaultEntry_.c_str());
    for (const Kept& k : printers_) {
        WriteXdmToRegistry(HKEY_CURRENT_USER, k.name.c_str(), &k.settings);
        // A connection such as \\server\printer is shared by its server, so no share is set for it
        // here.
        if (!k.share.empty() && !IsConnection(k.name)) SetPrinterShare(k.name.c_str(), k.share.c_str());
    }
}
