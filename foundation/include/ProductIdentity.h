// The product identity: names of the product, its driver, printer and port, web addresses,
// the component file names of the running Windows family, language facts, defaults from
// the resource library and the two switch words. InitProductIdentity fills them once at
// start-up, before any other thread runs; afterwards they are only read.
#pragma once

#include <win/types.h>

#include "StringIds.h"

constexpr int kIdentitySize = 128;

struct ProductIdentity {
    TCHAR appTitle[kIdentitySize];
    TCHAR appTitleFull[kIdentitySize];
    TCHAR driverName[kIdentitySize];
    TCHAR printerName[kIdentitySize];
    TCHAR portName[kIdentitySize];
    TCHAR companyName[kIdentitySize];
    TCHAR copyright[kIdentitySize];
    TCHAR urlHome[kIdentitySize];
    TCHAR urlHomeShort[kIdentitySize];  // urlHome without a leading "http://"
    TCHAR urlSupport[kIdentitySize];

    TCHAR dispatcherTitle[40];
    TCHAR helpFile[kIdentitySize];
    TCHAR defaultFontFace[32];
    int defaultPaper;
    TCHAR jobsFolderName[80];
    TCHAR pipeName[256];
    TCHAR appDir[MAX_PATH];
    DWORD compatibility;
    DWORD silent;

    // Component file names of the running Windows family.
    LPCTSTR environment;
    LPCTSTR driverFile;
    LPCTSTR interfaceFile;
    LPCTSTR rendererFile;
    LPCTSTR monitorFile;
    LPCTSTR handlerFile;
    LPCTSTR dispatcherFile;

    TCHAR languageName[80];
    WORD languageId;
    BOOL dbcsSystem;
    BOOL dbcsGuiFont;
    HINSTANCE moduleInstance;
    HINSTANCE resourceInstance;
};

// The values; before InitProductIdentity they hold the built-in defaults.
const ProductIdentity& Identity();

// Fills every value for the module; returns the resource instance, or null when the
// module cannot run (no resource library and no resources of its own).
HINSTANCE InitProductIdentity(HINSTANCE module);
// One value: the HKLM product key's string value, else the resource string, else the
// default (null or empty: the destination stays). A value that does not fit the
// destination is passed over, never cut.
void LoadIdentityString(LPTSTR destination, int size, LPCTSTR defaultText, UINT id, LPCTSTR valueName);
// Compatibility and Silent (HKLM OR HKCU) and AppDir.
void ReadGlobalFlags();
// The resource library beside the module, else in the printer-driver directory; null
// when neither loads or its product version differs from the module's.
HINSTANCE LoadResourceLibrary(HINSTANCE module);
void FreeResourceLibrary();

// Bits of the Compatibility word.
#define COMPAT_NO_INI_EXPORT 0x10000000u

#define ORV_RESOURCE_LIBRARY TEXT("orvr232.dll")
#define ORV_DISPATCHER_PIPE TEXT("\\\\.\\pipe\\ORV2_Dispatcher")

// Ids the table leaves out by design, read as empty (no help file, no default font face):
// named here, not in resources/strings.
#define IDS_HELP_FILE 10049
#define IDS_DEFAULT_FONT 10047
