// A spooler-hook library for the spooler's tests: records each call and keeps the bytes
// it is given in hook.bin.
#include "TestLog.h"

using namespace orv::spooler::test;

namespace {
struct HookJob {
    DWORD id;
};

// Each load of the library is logged: the spooler keeps it loaded from job to job.
__attribute__((constructor)) void Loaded() { Log("hook library loaded"); }
}  // namespace

extern "C" {

__attribute__((visibility("default"))) HANDLE DrvSplStartDoc(HANDLE, DWORD jobId) {
    Log("DrvSplStartDoc " + std::to_string(jobId));
    return new HookJob{jobId};
}

__attribute__((visibility("default"))) BOOL DrvSplWritePrinter(HANDLE job, LPVOID data, DWORD size, LPDWORD written) {
    Log("DrvSplWritePrinter " + std::to_string(static_cast<HookJob*>(job)->id) + " " + std::to_string(size));
    Append("hook.bin", data, size);
    *written = size;
    return TRUE;
}

__attribute__((visibility("default"))) BOOL DrvSplStartPage(HANDLE) {
    Log("DrvSplStartPage");
    return TRUE;
}

__attribute__((visibility("default"))) BOOL DrvSplEndPage(HANDLE) {
    Log("DrvSplEndPage");
    return TRUE;
}

__attribute__((visibility("default"))) BOOL DrvSplEndDoc(HANDLE) {
    Log("DrvSplEndDoc");
    return TRUE;
}

__attribute__((visibility("default"))) BOOL DrvSplAbort(HANDLE) {
    Log("DrvSplAbort");
    return TRUE;
}

__attribute__((visibility("default"))) BOOL DrvSplClose(HANDLE job) {
    Log("DrvSplClose");
    delete static_cast<HookJob*>(job);
    return TRUE;
}
}
