/*
 * Turns a print server's driver folder into the source of a reinstall and then puts printers and
 * connections back. FindAndConfirmServer settles the folder in setup.options.serverPath, asks for
 * consent, checks the version record of the library there and only then loads it as the resource
 * instance. ReinstallConnections walks the printers in `kept` until one leads to a server. A
 * connection gets its driver installed first; a local printer with a network port makes the whole
 * installation run from that server's folder instead. The caller finds the program to start
 * afterwards, if there is one, in setup.dispatcherCommand.
 */
#include "NetReinstall.h"

#include <win/error.h>
#include <win/module.h>

#include "ErrorReport.h"
#include "FileTables.h"
#include "Install.h"
#include "KeptSettings.h"
#include "Printer.h"
#include "PrinterList.h"
#include "PrinterSetup.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "FileVersion.h"
#include "StringIds.h"

namespace {

// The server's resource library must be a build of this product of the same generation;
// anything else is not loaded.
bool ServerHoldsProduct(const std::string& library, std::string& why) {
    if (!FileThere(library)) {
        why = "it holds no resource library";
        return false;
    }
    char name[VERSION_FIELD_CHARS] = {}, company[VERSION_FIELD_CHARS] = {};
    WORD major = 0, minor = 0;
    if (!GetFileVersionFields(library.c_str(), name, nullptr, &major, &minor, company, nullptr, nullptr)) {
        why = "its resource library carries no version";
        return false;
    }
    // The minor number is only reported, not compared: 2.0 and 2.7 both pass, while 1.9 and 3.0
    // are turned down with the text built below.
    if (!EqualNoCase(name, Identity().driverName) || !EqualNoCase(company, Identity().companyName) || major != 2) {
        why = std::string("it holds \"") + name + "\" " + std::to_string(major) + "." + std::to_string(minor) +
              " of \"" + company + "\"";
        return false;
    }
    return true;
}

}  // namespace

// For "\\srv\share" the next backslash is at index 5, so three characters from index 2 give "srv".
// Without a further backslash the whole rest is the server.
std::string ServerOf(const std::string& unc) {
    if (!IsUnc(unc)) return {};
    size_t end = unc.find('\\', 2);
    return unc.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

BOOL FindAndConfirmServer(Setup& setup) {
    // This is a reference, so a folder found by the search and the trimming of its trailing
    // backslashes stay in the options for later steps.
    std::string& path = setup.options.serverPath;
    if (path.empty()) {
        CPrinterList list;
        if (list.Load()) {
            list.DeselectAll();
            list.SelectByDriver(Identity().driverName);
            // The first printer of this driver whose server reports a driver folder wins; printers
            // without a server are passed over.
            for (int i = 0; i < list.GetSelectedCount() && path.empty(); ++i) {
                const PrinterRow* row = list.GetSelectedRow(i);
                std::string server = row && row->server ? row->server : "";
                char folder[MAX_PATH] = {};
                if (!server.empty() && GetServerDriverDir(server.c_str(), "", folder)) path = folder;
            }
        }
    }
    while (!path.empty() && path.back() == '\\') path.pop_back();
    std::string server = ServerOf(path);
    if (path.empty()) {
        ErrorBox("Network update could not find a resource DLL on the server.");
        std::fprintf(stderr, "orvinst2: no print server holds the product\n");
        return FALSE;
    }
    // Code is loaded from the server only with the user's consent: the question is asked
    // even when other questions are not (only a fully silent run, which an administrator
    // starts on purpose, skips it), and it defaults to No.
    char question[1024];
    std::snprintf(question, sizeof question, "Would you like to update your copy of %s from server \"%s\"?",
                  "Vantrel Orbisk", server.empty() ? path.c_str() : server.c_str());
    std::fprintf(stderr, "orvinst2: %s\n", question);
    if (!IsSilentMode() && ShowMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return FALSE;
    setup.options.quiet |= kQuietNoQuestions;
    // The check comes before LoadLibraryA because loading a library already runs its code.
    std::string library = JoinWin(path, DiskName(ORV_RESOURCE_LIBRARY)), why;
    if (!ServerHoldsProduct(library, why)) {
        std::fprintf(stderr, "orvinst2: the folder \"%s\" is not used: %s\n", path.c_str(), why.c_str());
        ErrorBox("Network update could not find a resource DLL on the server.");
        return FALSE;
    }
    HMODULE resources = LoadLibraryA(library.c_str());
    if (!resources) {
        ErrorBox("Network update could not find a resource DLL on the server.");
        std::fprintf(stderr, "orvinst2: %s could not be loaded\n", library.c_str());
        return FALSE;
    }
    // The module is not freed here: it serves as the resource instance and must stay loaded while
    // resources are read from it.
    SetResourceInstance(resources);
    return TRUE;
}

BOOL ReinstallConnections(Setup& setup, int paper, CKeptPrinterSettings& kept) {
    // Cleared first, so that every early return leaves no command from before.
    setup.dispatcherCommand.clear();
    if (kept.Count() == 0) return TRUE;
    int connected = -1;
    for (int i = 0; i < kept.Count() && connected < 0; ++i) {
        std::string name = kept.Name(i);
        if (IsUnc(name)) {
            // The printer may have been renamed on the server while its share stayed: with the
            // kept name "\\srv\Old" and a current name "New" the connection is made to
            // "\\srv\New". If the look-up fails, the kept name is used.
            std::string server = ServerOf(name);
            char current[MAX_PATH] = {};
            if (!server.empty() && !kept.Share(i).empty() &&
                FindSharedPrinterName(server.c_str(), kept.Share(i).c_str(), current))
                name = IsUnc(current) ? std::string(current) : "\\\\" + server + "\\" + current;
            // Windows fetches the driver of a connection from the server; the platform's
            // spooler takes it from the local driver store, so the setup installs it from
            // the server's folder first.
            if (!CopyTableFiles(setup, TableNT(setup), kProgramPass, 0, 0) ||
                !InstallPrinterDriver(setup, setup.levelNT == 1 ? 2 : 3))
                return FALSE;
            if (!AddPrinterConnectionA(name.data())) {
                SetupError(IDS_SYSTEM_CALL_FAILED, {"AddPrinterConnection", SystemErrorText(GetLastError())});
                return FALSE;
            }
            // Ends this loop and marks the printer that the loop below must leave out.
            connected = i;
        } else if (IsUnc(kept.Port(i))) {
            std::string server = ServerOf(kept.Port(i));
            char folder[MAX_PATH] = {};
            if (server.empty() || !GetServerDriverDir(server.c_str(), "", folder)) continue;
            std::string f = folder;
            while (!f.empty() && f.back() == '\\') f.pop_back();
            setup.folders[kSourceDir] = f;
            setup.serverFolderTables = true;
            // The first swap puts the install mode into the options and the old mode into the
            // local variable; the second swap restores it. The mode and the server-table flag thus
            // hold for this one call only.
            int mode = kModeInstall;
            std::swap(setup.options.mode, mode);
            BOOL ok = InstallPrinter(setup, kModeInstall, paper, kept);
            std::swap(setup.options.mode, mode);
            setup.serverFolderTables = false;
            return ok;
        }
    }
    // Results are ignored here, so one printer that cannot be added does not keep the others from
    // being tried.
    for (int i = 0; i < kept.Count(); ++i) {
        if (i == connected) continue;
        if (IsUnc(kept.Name(i))) {
            AddPrinterConnectionA(const_cast<LPSTR>(kept.Name(i).c_str()));
        } else {
            AddProductPrinter(setup, kept.Name(i), Identity().portName, paper);
        }
    }
    if (setup.installed.restartNeeded) return TRUE;
    // The path is put in quotation marks because it may contain spaces.
    std::string dispatcher = setup.PathIn(kDriverDirV3, DiskName(Identity().dispatcherFile));
    if (FileThere(dispatcher) && !setup.options.nodisp) setup.dispatcherCommand = "\"" + dispatcher + "\"";
    return TRUE;
}
