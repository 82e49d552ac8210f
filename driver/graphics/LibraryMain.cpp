// The graphics library's entry point: the product identity and the resource library are
// set up when the library loads, and a library that cannot find its resources does not load.
#include <win/module.h>

#include "ProductIdentity.h"

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return InitProductIdentity(module) ? TRUE : FALSE;
    if (reason == DLL_PROCESS_DETACH) FreeResourceLibrary();
    return TRUE;
}
