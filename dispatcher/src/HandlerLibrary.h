// A loaded handler library with its exports bound by name, and the dispatcher's handler:
// one library and one handler object made in it for a (printer, library) pair.
#pragma once

#include <string>

#include "Dll.h"
#include "HandlerExports.h"

class CHandlerLibrary : public CDll {
public:
    CHandlerLibrary() : CDll() {}
    // Calls DeleteHandler (also with id 0) and PreUnload before the library is freed.
    ~CHandlerLibrary() override;

    // Loads the library with the printer-driver folder as the current folder and binds
    // the nine exports; 1 when it loaded. A failed load is reported unless `quiet`.
    int LoadHandler(LPCSTR printerName, LPCSTR libraryPath, BOOL quiet = FALSE);
    // CreateHandlerA for the printer; its answer is kept as the handler id, also when 0.
    void CreateHandler(DispatcherCallbackProc callback);

    PFN_CreateHandlerA createHandlerA = nullptr;
    PFN_CreateHandlerW createHandlerW = nullptr;
    PFN_DeleteHandler deleteHandler = nullptr;
    PFN_IsHandlerActive isHandlerActive = nullptr;
    PFN_OnDocA onAbortDocA = nullptr;
    PFN_OnDocA onEndDocA = nullptr;
    PFN_OnDispatcherStartup onDispatcherStartup = nullptr;
    PFN_OnDocA onStartDocA = nullptr;
    PFN_PreUnload preUnload = nullptr;
    DWORD handlerId = 0;
    std::string printerName;
    std::string libraryPath;
};

class CHandler : public CHandlerLibrary {
public:
    ~CHandler() override = default;

    // Export calls of this handler in progress on the stack; a deletion asked for meanwhile
    // waits until the outermost one has returned.
    int callDepth = 0;
    bool deletePending = false;
};

// The only handler library the dispatcher loads: the product's handler file in the
// printer-driver folder. Empty when the folder is not known.
std::string ProductHandlerPath();
// A job's library name is the product's handler file name (without a folder).
bool IsProductHandlerName(const std::string& name);
