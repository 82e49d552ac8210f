// The spooler-hook library's entry points: one CUserModeJob per spooler job.
#include <win/module.h>
#include <win/printdc.h>
#include <win/spool.h>

#include <new>

#include "ErrorReport.h"
#include "ProductIdentity.h"
#include "UserModeJob.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
CUserModeJob* Job(HANDLE handle) { return static_cast<CUserModeJob*>(handle); }
}  // namespace

EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return InitProductIdentity(module) ? TRUE : FALSE;
    if (reason == DLL_PROCESS_DETACH) FreeResourceLibrary();
    return TRUE;
}

EXPORT HANDLE DrvSplStartDoc(HANDLE printer, DWORD jobId) {
    auto* job = new (std::nothrow) CUserModeJob;
    if (!job) {
        ErrorBoxText(u"could not create CUserModeJob");
        return nullptr;
    }
    job->Init(printer, jobId);
    return job;
}

EXPORT BOOL DrvSplWritePrinter(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD written) {
    if (!handle) return FALSE;
    if (Job(handle)->WritePrinter(static_cast<const BYTE*>(buffer), size, written)) return TRUE;
    Job(handle)->Abort();
    return FALSE;
}

EXPORT BOOL DrvSplStartPage(HANDLE handle) {
    if (handle) Job(handle)->StartPage();
    return TRUE;
}

EXPORT BOOL DrvSplEndPage(HANDLE) { return TRUE; }

EXPORT BOOL DrvSplEndDoc(HANDLE handle) { return handle && Job(handle)->EndDoc(); }

EXPORT BOOL DrvSplAbort(HANDLE handle) {
    if (handle) Job(handle)->Abort();
    return TRUE;
}

EXPORT BOOL DrvSplClose(HANDLE handle) {
    if (handle) Job(handle)->Abort();
    delete Job(handle);
    return TRUE;
}
