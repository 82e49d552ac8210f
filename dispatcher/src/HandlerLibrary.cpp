/*
 * Loads a handler library, binds its exports and makes one handler in it, in that order:
 * CreateHandler relies on the pointers and printer name that LoadHandler stores.
 */
#include "HandlerLibrary.h"

#include <strings.h>

#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"

CHandlerLibrary::~CHandlerLibrary() {
    // The exports are called here because the library is still mapped while this body runs; the
    // handler goes before PreUnload.
    if (GetHandle()) {
        if (deleteHandler) deleteHandler(handlerId);
        if (preUnload) preUnload();
    }
}

int CHandlerLibrary::LoadHandler(LPCSTR printer, LPCSTR path, BOOL quiet) {
    printerName = printer ? printer : "";
    libraryPath = path ? path : "";
    {
        // The scope ends before the exports are bound, so the changed current folder covers only
        // the load.
        CDriverDirScope scope;
        if (!Load(libraryPath.c_str(), quiet)) return 0;
    }
    // A missing export does not fail the load, so a pointer must be checked before use.
    createHandlerA = GetProc<PFN_CreateHandlerA>("CreateHandlerA");
    createHandlerW = GetProc<PFN_CreateHandlerW>("CreateHandlerW");
    deleteHandler = GetProc<PFN_DeleteHandler>("DeleteHandler");
    isHandlerActive = GetProc<PFN_IsHandlerActive>("IsHandlerActive");
    onAbortDocA = GetProc<PFN_OnDocA>("OnAbortDocA");
    onEndDocA = GetProc<PFN_OnDocA>("OnEndDocA");
    onDispatcherStartup = GetProc<PFN_OnDispatcherStartup>("OnDispatcherStartup");
    onStartDocA = GetProc<PFN_OnDocA>("OnStartDocA");
    preUnload = GetProc<PFN_PreUnload>("PreUnload");
    return 1;
}

void CHandlerLibrary::CreateHandler(DispatcherCallbackProc callback) {
    // Without CreateHandlerA the id becomes 0.
    handlerId = createHandlerA ? createHandlerA(printerName.c_str(), callback, 0, nullptr, nullptr) : 0;
}

std::string ProductHandlerPath() {
    char path[MAX_PATH] = {};
    if (!Identity().handlerFile || !GetDriverDir(Identity().handlerFile, path)) return {};
    return path;
}

bool IsProductHandlerName(const std::string& name) {
    return Identity().handlerFile && !name.empty() && strcasecmp(name.c_str(), Identity().handlerFile) == 0;
}
