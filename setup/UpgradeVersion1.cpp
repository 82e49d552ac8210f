/*
 * Brings each user's version 1 settings into version 2's registry key, then renames version 1's
 * program group, uninstall entry and printers so that the plain names are free.
 * UpgradeVersion1IfInstalled is the way in; UpgradeFromVersion1 does the steps in order and
 * returns how many printers it renamed, which decides whether other programs are notified. The
 * settings must be copied before RenamePrinter runs, because it also renames the printer's subkey
 * under version 1's key, and the copy would otherwise carry the marked name.
 */
#include "ShellFolders.h"
#include <win/error.h>
#include <win/file.h>
#include <win/user.h>
#include "UpgradeVersion1.h"

#include <filesystem>

#include "ErrorReport.h"
#include "Installation.h"
#include "PathFunctions.h"
#include "Printer.h"
#include "PrinterList.h"
#include "ProductIdentity.h"
#include "Identity.h"
#include "RegistryKey.h"
#include "Removal.h"
#include "SecretStore.h"
#include "SystemUtil.h"
#include "StringIds.h"

namespace {

const char kSuffix[] = "(1.x)";

// The document settings move to the printer's key. The width of version 1's bookmarks pane
// is a layout of its window, like the window's place, which version 2 does not read: it
// is dropped with it.
const char* const kMovedValues[] = {
    "Author", "AutoBookmarks", "AutoLinks", "BookmarkEachJob", "BookmarkText", "DocFonts", "Encryption",
    "HeadingFormats", "Keywords", "LinkBorder", "LinkBorderSize", "LinkBorderStyle", "LinkColor", "MaxBookmarkLevel",
    "PdfLevel", "Permissions", "Secure", "SetLinkColor", "ShowMasterPassword", "Subject", "Title", "UseUserPassword"};
// Version 1 kept the passwords of the PDF security in the clear; they move sealed.
const char* const kPasswordValues[] = {"OwnerPassword", "OwnerPassword2", "UserPassword", "UserPassword2"};
const char* const kDroppedValues[] = {"BookmarksWidth", "Installed", "ProgramGroupVersion", "Silent", "Version",
                                      "WindowRect"};
const char* const kDroppedKeys[] = {"IniHash", "PublishSettings", "Suppress", "TempFiles"};

// Finds the mark anywhere in the text, so that a repeated run does not mark a printer twice.
bool HasSuffix(const std::string& text) { return text.find(kSuffix) != std::string::npos; }

// A password of the copy goes into the printer's key sealed for the user, and never stays in
// the clear. The seal is the user's own, so only the current user's passwords can be
// sealed; another user's are dropped and that user enters them again.
void MovePasswords(CRegistryKey& product, CRegistryKey& printer, bool currentUser) {
    for (const char* name : kPasswordValues) {
        if (!product.ValueExists(name)) continue;
        LPCTSTR clear = product.GetString(name);
        std::string password = clear ? clear : "";
        // Deleted before anything can skip the rest of the loop, so the clear text leaves this key
        // even when the password is empty, another user's or cannot be sealed.
        product.DeleteValue(name);
        // Clears a value of the same name already in the printer's key, so a dropped password
        // leaves no older one in force.
        printer.DeleteValue(name);
        if (!currentUser || password.empty()) continue;
        if (!WriteSecret(printer, name, password.c_str()))
            std::fprintf(stderr, "orvinst2: the version-1 password \"%s\" could not be kept sealed\n", name);
        std::fill(password.begin(), password.end(), '\0');
    }
}

// Copies the whole key first and then prunes and sorts the copy, so a value on none of the lists,
// such as "JobsDir", stays in the product's key. A user without a version 1 key is left untouched,
// program group included.
void TakeOverUserSettings(HKEY user, bool currentUser) {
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
        MovePasswords(product, printer, currentUser);
        CRegistryKey fonts, printerFonts;
        if (fonts.OpenRead(user, PRODUCT_KEY "\\Fonts")) {
            if (printerFonts.Create(user, "%s\\Fonts", printer.GetPath())) CopyRegKey(fonts, printerFonts, TRUE);
            fonts.Close();
            DeleteRegKeyTree(user, PRODUCT_KEY "\\Fonts");
        }
    }
    char programs[MAX_PATH] = {};
    if (!GetShellFolder(user, "Programs", programs)) return;
    // Only the first group found is renamed: the loop ends after that attempt, whether the move
    // worked or not.
    for (const char* group : {"Vantrel Orbisk", "Vantrel Orbisk Extra"}) {
        std::string folder = JoinWin(programs, group);
        if (HasSuffix(folder) || GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        MoveFileA(folder.c_str(), (folder + " " + kSuffix).c_str());
        break;
    }
}

}  // namespace

// Gives TRUE only when the spooler took the new name. A name already in use fails before anything
// is changed, and the users' registry keys are renamed only after success, so a refused rename
// leaves them matching the printer.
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
        // Only the name pointer changes; the other fields go back as read. The string must outlive
        // the SetPrinterA call.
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
    std::string current = GetCurrentUserHiveName();
    ForEachUserHive([&](HKEY hive, const std::string& user) { TakeOverUserSettings(hive, EqualNoCase(user, current)); });
    CVtInstallation::RenameUninstall("orvinst1.exe", kSuffix);
    if (!(setup.has9x && setup.hasNT)) {
        std::string setupProgram = setup.PathIn(kSourceDir, DiskName("setup.exe"));
        if (!FileThere(setupProgram)) setupProgram = setup.PathIn(kSourceDir, DiskName("orvinst2.exe"));
        std::vector<int> folders = setup.IsNT() ? std::vector<int>{kDriverDirV2, kDriverDirV3} : std::vector<int>{kSystemDir};
        for (int kind : folders) {
            // The result is not needed: the call also fails when the folder exists, and a folder
            // that is truly absent shows in the copy below.
            CreateDirectoryA(setup.Folder(kind).c_str(), nullptr);
            if (!CopyFileA(setupProgram.c_str(), setup.PathIn(kind, DiskName("orvinst1.exe")).c_str(), FALSE)) {
                // Read at once, as the calls that build the message could replace it.
                const DWORD error = GetLastError();
                SetupError(IDS_FILE_COPY_FAILED,
                           {setupProgram, PathForMessage(setup.PathIn(kind, DiskName("orvinst1.exe")).c_str()) +
                                              SystemErrorText(error)});
            }
            // The library gets a name of its own, so version 2's orvr232.dll can lie in the same
            // folder.
            CopyFileA(setup.PathIn(kSourceDir, DiskName("orvr232.dll")).c_str(),
                      setup.PathIn(kind, DiskName("orvr232-1.dll")).c_str(), FALSE);
        }
    }
    CloseSetupWindowsOfClass("ORV1_DispWndClass", 10000);
    int renamed = 0;
    CPrinterList list;
    if (list.Load()) {
        list.DeselectAll();
        list.SelectByDriverModule(setup.IsNT() ? "orvgraf1" : "orvdr1");
        std::vector<std::string> names;
        for (int i = 0; i < list.GetSelectedCount(); ++i)
            if (const PrinterRow* row = list.GetSelectedRow(i)) names.push_back(row->name);
        // Passed over are printers already marked and connections such as "\\srv\Vantrel Orbisk",
        // whose names begin with two backslashes. The count grows only for a rename that
        // succeeded.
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
        // The timeout of 1000 ms applies to each window, so one that hangs cannot hold the setup
        // for ever.
        SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, setup.IsNT() ? 0 : LPARAM("Windows"), SMTO_NORMAL,
                            1000, &result);
    }
}
