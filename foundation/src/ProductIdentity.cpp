/*
 * Keeps one process-wide record of product names, component file names, language and flags, and
 * loads the library their resource strings come from. The record starts with built-in values, so
 * readers get usable names before any setup. InitProductIdentity then runs in a fixed order:
 * system levels, a first pass over the names without resources, the resource library, and a second
 * pass that can use its strings. For the names, a registry value wins over a resource string, and
 * that over the built-in text. The resource instance kept in the record decides whether string
 * lookups find anything.
 */
#include "ProductIdentity.h"

#include <afx.h>
#include <tchar.h>
#include <win/regbatch.h>
#include <win/user.h>

#include <string>

#include "Dll.h"
#include "ErrorReport.h"
#include "OsLevels.h"
#include "PaperList.h"
#include "PathFunctions.h"
#include "ProductPaths.h"
#include "ProductSettings.h"
#include "SharedCounter.h"
#include "FileVersion.h"
#include "CodePageText.h"

namespace {

constexpr int kReadSize = 256;

ProductIdentity MakeDefaults() {
    ProductIdentity id{};
    lstrcpyn(id.appTitle, TEXT("Orbisk"), kIdentitySize);
    lstrcpyn(id.appTitleFull, TEXT("Vantrel Orbisk"), kIdentitySize);
    lstrcpyn(id.driverName, TEXT("Orbisk 2"), kIdentitySize);
    lstrcpyn(id.printerName, TEXT("Vantrel Orbisk"), kIdentitySize);
    lstrcpyn(id.portName, TEXT("ORV2:"), kIdentitySize);
    lstrcpyn(id.companyName, TEXT("Vantrel Software"), kIdentitySize);
    lstrcpyn(id.copyright, TEXT("Copyright (C) Vantrel Software"), kIdentitySize);
    lstrcpyn(id.dispatcherTitle, TEXT("Vantrel Dispatcher"), 40);
    lstrcpyn(id.pipeName, ORV_DISPATCHER_PIPE, 256);
    id.defaultPaper = 1;
    id.environment = TEXT("Windows NT x86");
    id.driverFile = TEXT("orvgraf2.dll");
    id.interfaceFile = TEXT("orvint2.dll");
    id.rendererFile = TEXT("orvdes2a.dll");
    id.monitorFile = TEXT("orvmon2.dll");
    id.handlerFile = TEXT("orvui2a.dll");
    id.dispatcherFile = TEXT("orvdis2a.exe");
    id.languageId = 0x409;
    return id;
}

ProductIdentity g_identity = MakeDefaults();
// The running system as GetOsVersion gives it, stored with the identity: Windows XP until then.
struct {
    int level9x = 0, levelNT = 3;
    WORD major = 5, minor = 1;
} g_os;
CDll g_resourceLibrary;
// Set once the library was found in neither place, so later calls fail at once without a second
// error box. A version mismatch does not set it.
bool g_libraryNameForgotten = false;

// A text that does not fit leaves the destination as it was instead of being cut: with size 32, 31
// characters are the longest taken. An empty text fits and clears the destination.
void Copy(LPTSTR destination, int size, LPCTSTR text) {
    if (lstrlen(text) < size) lstrcpyn(destination, text, size);
}

// The resource string of the id, when it fits; empty otherwise.
std::basic_string<TCHAR> ResourceText(UINT id, int size) {
    TCHAR text[kReadSize] = {};
    HINSTANCE instance = g_identity.resourceInstance;
    // During the first pass of InitProductIdentity no instance is set yet, so each lookup ends
    // here and the caller falls back to its default.
    if (!instance || !id || LoadString(instance, id, text, kReadSize) <= 0) return {};
    if (lstrlen(text) >= size) return {};
    return text;
}

// Runs twice during setup. The first pass gives the message boxes a title while the library loads;
// the second lets resource strings replace the built-in texts.
void LoadSevenValues() {
    ProductIdentity& id = g_identity;
    LoadIdentityString(id.appTitle, kIdentitySize, TEXT("Orbisk"), IDS_APP_TITLE, TEXT("AppTitle"));
    LoadIdentityString(id.appTitleFull, kIdentitySize, TEXT("Vantrel Orbisk"), IDS_APP_TITLE_FULL,
                       TEXT("AppTitleFull"));
    LoadIdentityString(id.driverName, kIdentitySize, TEXT("Orbisk 2"), IDS_DRIVER_NAME, TEXT("DriverName"));
    LoadIdentityString(id.printerName, kIdentitySize, TEXT("Vantrel Orbisk"), IDS_PRINTER_NAME, TEXT("PrinterName"));
    LoadIdentityString(id.portName, kIdentitySize, TEXT("ORV2:"), IDS_PORT_NAME, TEXT("PortName"));
    LoadIdentityString(id.companyName, kIdentitySize, TEXT("Vantrel Software"), IDS_COMPANY_NAME, TEXT("CompanyName"));
    LoadIdentityString(id.copyright, kIdentitySize, TEXT("Copyright (C) Vantrel Software"), IDS_COPYRIGHT,
                       TEXT("Copyright"));
    SetMessageCaption(id.appTitle);
}

// Needs StoreOsLevels to have run. On 9x the driver and the interface are the same file; the
// renderer, handler and dispatcher names do not depend on the system and keep their defaults.
void ChooseComponentNames() {
    ProductIdentity& id = g_identity;
    bool is9x = g_os.level9x != 0;
    id.environment = is9x ? TEXT("Windows 4.0") : TEXT("Windows NT x86");
    id.driverFile = is9x ? TEXT("orvdr2.drv") : TEXT("orvgraf2.dll");
    id.interfaceFile = is9x ? TEXT("orvdr2.drv") : TEXT("orvint2.dll");
    id.monitorFile = is9x ? TEXT("orvmon2a.dll") : TEXT("orvmon2.dll");
}

void ReadLanguage() {
    ProductIdentity& id = g_identity;
    id.dbcsSystem = IsDbcsSystem();
    id.dbcsGuiFont = 0;
    if (id.dbcsSystem) {
        HDC dc = CreateCompatibleDC(nullptr);
        if (dc) {
            HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            id.dbcsGuiFont = (GetFontLanguageInfo(dc) & GCP_DBCS) != 0;
            // The old font goes back before the context is deleted, since a context should not be
            // destroyed with a foreign object selected.
            SelectObject(dc, old);
            DeleteDC(dc);
        }
    }
    if (GetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, id.languageName, 80) <= 0) id.languageName[0] = 0;
    TCHAR language[16] = {};
    // The locale gives the language as hexadecimal digits, hence base 16: "0409" becomes 0x409. On
    // failure the earlier id stays.
    if (GetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTLANGUAGE, language, 16) > 0)
        id.languageId = static_cast<WORD>(_tcstoul(language, nullptr, 16));
}

// Needs the resource instance and the final appTitle, so it comes after the second
// LoadSevenValues.
void LoadDefaults() {
    ProductIdentity& id = g_identity;
    TCHAR title[kReadSize];
    FormatResString(title, kReadSize, IDS_DISPATCHER_TITLE, static_cast<LPCTSTR>(id.appTitle));
    if (title[0] && lstrlen(title) < 40) lstrcpyn(id.dispatcherTitle, title, 40);
    // Unlike LoadIdentityString, a missing resource here stores an empty text. For jobsFolderName
    // below, that leaves GetJobsDir without a default folder.
    Copy(id.helpFile, kIdentitySize, ResourceText(IDS_HELP_FILE, kIdentitySize).c_str());
    Copy(id.defaultFontFace, 32, ResourceText(IDS_DEFAULT_FONT, 32).c_str());
    int paper = _ttoi(ResourceText(IDS_DEFAULT_PAPER, 32).c_str());
    // Missing or non-numeric text converts to 0, which becomes paper 1, as does a negative number.
    id.defaultPaper = paper > 0 ? paper : 1;
    Copy(id.jobsFolderName, 80, ResourceText(IDS_JOBS_FOLDER, 80).c_str());
}

// Whether a resource library of another version may stay: the printer interface library
// keeps it while the setup program is at work, which shows its progress window meanwhile.
bool SetupReplacesTheLibraries(LPCTSTR modulePath) {
    TCHAR title[MAX_PATH] = {};
    GetFileTitleOnly(modulePath, title);
    if (lstrcmpi(title, TEXT("orvint2")) != 0) return false;
    if (!g_szSetupProgressWndClass[0]) InitObjectNames();
    return FindWindow(g_szSetupProgressWndClass, nullptr) != nullptr;
}

}  // namespace

const ProductIdentity& Identity() { return g_identity; }

// Tries the registry, then the resource, then the default. A candidate too long for the
// destination is passed over, not cut; if none serves, the destination keeps its old content.
void LoadIdentityString(LPTSTR destination, int size, LPCTSTR defaultText, UINT id, LPCTSTR valueName) {
    TCHAR text[kReadSize];
    if (GetProductStringHKLM(valueName, text, kReadSize) > 0 && lstrlen(text) < size) {
        lstrcpyn(destination, text, size);
        return;
    }
    std::basic_string<TCHAR> resource = ResourceText(id, size);
    if (!resource.empty()) {
        lstrcpyn(destination, resource.c_str(), size);
        return;
    }
    if (defaultText && *defaultText) Copy(destination, size, defaultText);
}

// Machine and user values are combined bit by bit, so a user can add a flag but not clear one set
// for the machine: 1 and 2 give 3.
void ReadGlobalFlags() {
    ProductIdentity& id = g_identity;
    id.compatibility = GetProductDword(HKEY_LOCAL_MACHINE, TEXT("Compatibility"), 0) |
                       GetProductDword(HKEY_CURRENT_USER, TEXT("Compatibility"), 0);
    id.silent = GetProductDword(HKEY_LOCAL_MACHINE, TEXT("Silent"), 0) |
                GetProductDword(HKEY_CURRENT_USER, TEXT("Silent"), 0);
    GetProductStringHKLM(TEXT("AppDir"), id.appDir, MAX_PATH);
    SetSilentMode(id.silent != 0);
}

// Looks beside the module first, then in the driver directory. Once loaded, the same handle is
// returned whichever module asks.
HINSTANCE LoadResourceLibrary(HINSTANCE module) {
    if (g_resourceLibrary.GetHandle()) return g_resourceLibrary.GetHandle();
    if (g_libraryNameForgotten) return nullptr;
    TCHAR modulePath[MAX_PATH], path[MAX_PATH];
    DWORD n = GetModuleFileName(module, modulePath, MAX_PATH);
    bool loaded = false;
    if (n > 0 && n < MAX_PATH) {
        // The name points into modulePath, so ending the string there leaves just the folder. That
        // is why the path is fetched again for the setup check below.
        LPTSTR name = const_cast<LPTSTR>(FindFileName(modulePath));
        *name = 0;
        loaded = JoinPath(modulePath, ORV_RESOURCE_LIBRARY, path) && g_resourceLibrary.Load(path, TRUE);
    }
    if (!loaded) loaded = GetDriverDir(ORV_RESOURCE_LIBRARY, path) && g_resourceLibrary.Load(path, TRUE);
    if (!loaded) {
        ErrorBox(TEXT("Cannot load resource DLL %s."), ORV_RESOURCE_LIBRARY);
        g_libraryNameForgotten = true;
        return nullptr;
    }
    WORD moduleMajor = 0, moduleMinor = 0, libraryMajor = 0, libraryMinor = 0;
    GetModuleVersionFields(module, nullptr, nullptr, &moduleMajor, &moduleMinor);
    GetFileVersionFields(g_resourceLibrary.GetPath(), nullptr, nullptr, &libraryMajor, &libraryMinor, nullptr, nullptr,
                         nullptr);
    // A major version of 0 on either side skips the comparison. Otherwise both numbers must agree:
    // module 2.05 with library 2.04 is a mismatch, unless setup is replacing the files.
    if (moduleMajor && libraryMajor && (moduleMajor != libraryMajor || moduleMinor != libraryMinor) &&
        !(GetModuleFileName(module, modulePath, MAX_PATH) && SetupReplacesTheLibraries(modulePath))) {
        InfoBox(TEXT("Resource mismatch in file %s: expected %d.%02d, got %d.%02d.\n\nPlease restart your computer.  ")
                    TEXT("If this problem persists, you should reinstall %s."),
                FindFileName(g_resourceLibrary.GetPath()), moduleMajor, moduleMinor, libraryMajor, libraryMinor,
                g_identity.appTitle);
        // Freed but not marked as forgotten, so a later call loads and compares again.
        g_resourceLibrary.Free();
        return nullptr;
    }
    AfxSetResourceHandle(g_resourceLibrary.GetHandle());
    return g_resourceLibrary.GetHandle();
}

void FreeResourceLibrary() {
    if (!g_resourceLibrary.GetHandle()) return;
    // The record must drop the handle before the library is unloaded, or ResourceText would load
    // strings from a dead instance. A module serving as its own resource source is left in place.
    if (g_identity.resourceInstance == g_resourceLibrary.GetHandle()) {
        g_identity.resourceInstance = nullptr;
        SetResourceInstance(nullptr);
    }
    g_resourceLibrary.Free();
}

void StoreOsLevels() { GetOsVersion(&g_os.level9x, &g_os.levelNT, &g_os.major, &g_os.minor); }

int OsLevel9x() { return g_os.level9x; }
int OsLevelNT() { return g_os.levelNT; }

void StoredOsVersion(WORD* major, WORD* minor) {
    if (major) *major = g_os.major;
    if (minor) *minor = g_os.minor;
}

// Returns the instance that supplies the resources, or null when there is none; the record then
// holds just the first-pass names, and the flags and papers stay unread.
HINSTANCE InitProductIdentity(HINSTANCE module) {
    ProductIdentity& id = g_identity;
    id.moduleInstance = module;
    StoreOsLevels();
    // Every module of the driver comes here when it loads, in every printing program: its
    // few dozen registry values are read in one transaction (never across the library load
    // below: the registry is not held while a library loads).
    {
        orv::RegistryReadBatch batch;
        LoadSevenValues();
    }
    ChooseComponentNames();
    ReadLanguage();
    lstrcpyn(id.pipeName, ORV_DISPATCHER_PIPE, 256);

    HINSTANCE resources = LoadResourceLibrary(module);
    if (!resources) {
        TCHAR probe[16];
        // Without the library, the module may carry the resources itself; finding this one string
        // is taken as proof.
        if (LoadString(module, IDS_OWN_RESOURCES, probe, 16) <= 0) return nullptr;
        resources = module;
    }
    // Must be set before the second pass, because ResourceText reads the instance from the record.
    id.resourceInstance = resources;
    SetResourceInstance(resources);

    orv::RegistryReadBatch batch;
    LoadSevenValues();
    // The addresses have no built-in text, so with neither a registry value nor a resource they
    // stay unchanged.
    LoadIdentityString(id.urlHome, kIdentitySize, nullptr, IDS_URL_HOME, TEXT("UrlHome"));
    LPCTSTR home = id.urlHome;
    // Drops exactly the seven characters of this prefix; an address that starts otherwise is
    // copied whole.
    if (_tcsncmp(home, TEXT("http://"), 7) == 0) home += 7;
    lstrcpyn(id.urlHomeShort, home, kIdentitySize);
    LoadIdentityString(id.urlSupport, kIdentitySize, nullptr, IDS_URL_SUPPORT, TEXT("UrlSupport"));
    LoadDefaults();
    ReadGlobalFlags();
    CustomPapers().Load(FALSE);
    return resources;
}
