#include "UpgradeVersion1.h"

#include <filesystem>

#include "Installation.h"
#include "PathFunctions.h"
#include "Printer.h"
#include "PrinterList.h"
#include "ProductIdentity.h"
#include "RegistryKey.h"
#include "Removal.h"
#include "SystemUtil.h"

namespace {

const char kSuffix[] = "(1.x)";

const char* const kMovedValues[] = {
    "Author", "AutoBookmarks", "AutoLinks", "BookmarkEachJob", "BookmarksWidth", "BookmarkText", "DocFonts",
    "Encryption", "HeadingFormats", "Keywords", "LinkBorder", "LinkBorderSize", "LinkBorderStyle", "LinkColor",
    "MaxBookmarkLevel", "OwnerPassword", "OwnerPassword2", "PdfLevel", "Permissions", "Secure", "SetLinkColor",
    "ShowMasterPassword", "Subject", "Title", "UserPassword", "UserPassword2", "UseUserPassword"};
const char* const kDroppedValues[] = {"BookmarksWidth", "Installed", "ProgramGroupVersion", "Silent", "Version",
                                      "WindowRect"};
const char* const kDroppedKeys[] = {"IniHash", "PublishSettings", "Suppress", "TempFiles"};

bool HasSuffix(const std::string& text) { return text.find(kSuffix) != std::string::npos; }

void TakeOverUserSettings(HKEY user) {
    CRegistryKey old;
    if (!old.OpenRead(user, PRODUCT_KEY_V1)) return;
    CRegistryKey product;
    if (!product.Create(user, PRODUCT_KEY)) return;
    CopyRegKey(old, product, TRUE);
    for (const char* v : kDroppedValues) product.DeleteValue(v);
    for (const char* k : kDroppedKeys) DeleteRegKeyTree(user, (std::string(PRODUCT_KEY "\\") + k).c_str());
    CPrinterKey printer(Identity().printerName, 1, user);
    if (printer.GetKey()) {
        for (const char* v : kMovedValues)
            if (product.ValueExists(v)) MoveRegValue(product, v, printer);
        CRegistryKey fonts, printerFonts;
        if (fonts.OpenRead(user, PRODUCT_KEY "\\Fonts")) {
            if (printerFonts.Create(user, "%s\\Fonts", printer.GetPath())) CopyRegKey(fonts, printerFonts, TRUE);
            fonts.Close();
            DeleteRegKeyTree(user, PRODUCT_KEY "\\Fonts");
        }
    }
    char programs[MAX_PATH] = {};
    if (!GetShellFolder(user, "Programs", programs)) return;
    for (const char* group : {"Vantrel Orbisk", "Vantrel Orbisk Extra"}) {
        std::string folder = JoinWin(programs, group);
        if (HasSuffix(folder) || GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        MoveFileA(folder.c_str(), (folder + " " + kSuffix).c_str());
        break;
    }
}

}  // namespace

BOOL RenamePrinter(const std::string& oldName, const std::string& newName) {
    HANDLE existing = nullptr;
    if (OpenPrinterA(const_cast<LPSTR>(newName.c_str()), &existing, nullptr)) {
        ClosePrinter(existing);
        return FALSE;
    }
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterA(const_cast<LPSTR>(oldName.c_str()), &printer, &defaults)) return FALSE;
    BOOL ok = FALSE;
    if (PRINTER_INFO_2* info = GetPrinterInfo2(printer, TRUE)) {
        std::string name = newName;
        info->pPrinterName = name.data();
        ok = SetPrinterA(printer, 2, reinterpret_cast<LPBYTE>(info), 0);
        free(info);
    }
    ClosePrinter(printer);
    if (ok)
        ForEachUserHive([&](HKEY hive, const std::string&) {
            CRegistryKey printers;
            if (printers.OpenWrite(hive, PRODUCT_KEY_V1 "\\Voridevoda"))
                RenameRegKey(printers.GetKey(), oldName.c_str(), newName.c_str());
        });
    return ok;
}

int UpgradeFromVersion1(Setup& setup) {
    ForEachUserHive([](HKEY hive, const std::string&) { TakeOverUserSettings(hive); });
    CVtInstallation::RenameUninstall("orvinst1.exe", kSuffix);
    if (!(setup.has9x && setup.hasNT)) {
        std::string setupProgram = setup.PathIn(kSourceDir, DiskName("setup.exe"));
        if (!FileThere(setupProgram)) setupProgram = setup.PathIn(kSourceDir, DiskName("orvinst2.exe"));
        std::vector<int> folders = setup.IsNT() ? std::vector<int>{kDriverDirV2, kDriverDirV3} : std::vector<int>{kSystemDir};
        for (int kind : folders) {
            CreateDirectoryA(setup.Folder(kind).c_str(), nullptr);
            if (!CopyFileA(setupProgram.c_str(), setup.PathIn(kind, DiskName("orvinst1.exe")).c_str(), FALSE))
                SetupError(10019, {setupProgram, setup.PathIn(kind, DiskName("orvinst1.exe")) +
                                                     SystemErrorText(GetLastError())});
            CopyFileA(setup.PathIn(kSourceDir, DiskName("orvr232.dll")).c_str(),
                      setup.PathIn(kind, DiskName("orvr232-1.dll")).c_str(), FALSE);
        }
    }
    CloseWindowsOfClass("ORV1_DispWndClass", 10000);
    int renamed = 0;
    CPrinterList list;
    if (list.Load()) {
        list.DeselectAll();
        list.SelectByDriverModule(setup.IsNT() ? "orvgraf1" : "orvdr1");
        std::vector<std::string> names;
        for (int i = 0; i < list.GetSelectedCount(); ++i)
            if (const PrinterRow* row = list.GetSelectedRow(i)) names.push_back(row->name);
        for (const std::string& name : names)
            if (!HasSuffix(name) && !(name.size() > 1 && name[0] == '\\' && name[1] == '\\') &&
                RenamePrinter(name, name + " " + kSuffix))
                ++renamed;
    }
    return renamed;
}

void UpgradeVersion1IfInstalled(Setup& setup) {
    if (!setup.installed.Has(0)) return;
    if (UpgradeFromVersion1(setup) > 0) {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, setup.IsNT() ? 0 : LPARAM("Windows"), SMTO_NORMAL,
                            1000, &result);
    }
}
