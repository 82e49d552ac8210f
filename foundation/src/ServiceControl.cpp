/*
 * Starts, stops and restarts a Windows service together with the services that depend on it, and
 * answers whether it runs. A restart lists the active dependents, stops them, stops the service,
 * then starts it and brings the same dependents back from that list, so the stop must come before
 * the start on one object. State changes are awaited by polling up to a time limit, while a shared
 * progress window is kept painted. Failures of these steps are shown in an error box and returned
 * as 0. The spooler helpers at the end apply this to the print spooler.
 */
#include "ServiceControl.h"
#include <win/time.h>

#include <tchar.h>

#include <cstdlib>

#include "ErrorReport.h"
#include "MemoryShortage.h"
#include "Identity.h"
#include "OsLevels.h"
#include "ProgressWnd.h"
#include "SystemUtil.h"
#include "StringIds.h"

namespace {

// Shared by all waits in the process and not owned here.
CUiProgressWnd* g_progressWindow = nullptr;

// One poll's care for the progress window: it is repainted and the thread's messages served.
void KeepProgressAlive() { CUiProgressWnd::Update(g_progressWindow); }

int ReportTimeOut(LPCTSTR call) {
    ErrorBoxId(IDS_SYSTEM_CALL_FAILED, call, TEXT("--timed out waiting for service"));
    return 0;
}

// Whether the wait that began at `start` has used its time (tick counts may wrap).
bool TimedOut(DWORD start) { return GetTickCount() - start >= SERVICE_WAIT_TIMEOUT; }

}  // namespace

void SetServiceProgressWindow(CUiProgressWnd* window) { g_progressWindow = window; }
CUiProgressWnd* GetServiceProgressWindow() { return g_progressWindow; }

// Failing to open is not reported here: service_ stays null and IsRunning answers 0. Only an
// object made with forControl has the rights that Stop and Start need.
CServiceControl::CServiceControl(LPCTSTR name, BOOL forControl) {
    name_ = _tcsdup(name ? name : TEXT(""));
    if (OsLevel9x()) return;
    manager_ = OpenSCManager(nullptr, nullptr, forControl ? SC_MANAGER_ALL_ACCESS : GENERIC_READ);
    if (manager_ && name_)
        service_ = OpenService(manager_, name_,
                               forControl ? SERVICE_STOP | SERVICE_START | SERVICE_ENUMERATE_DEPENDENTS |
                                                SERVICE_QUERY_STATUS
                                          : GENERIC_READ);
}

CServiceControl::~CServiceControl() {
    free(name_);
    free(dependents_);
    if (service_) CloseServiceHandle(service_);
    if (manager_) CloseServiceHandle(manager_);
}

int CServiceControl::IsRunning() {
    if (!service_) return 0;
    SERVICE_STATUS status;
    if (!QueryServiceStatus(service_, &status)) {
        ApiErrorBox(TEXT("QueryServiceStatus"));
        return 0;
    }
    // Only the full running state counts; a service still starting or stopping gives 0.
    return status.dwCurrentState == SERVICE_RUNNING;
}

// Start runs only if the whole stop succeeded. Dependents already stopped before a failure are not
// started again.
int CServiceControl::Restart() { return Stop() && Start(); }

int CServiceControl::Stop() {
    return EnumDependents() && StopDependents() && StopServiceAndWait(service_);
}

int CServiceControl::Start() { return StartServiceAndWait(service_) && StartDependents(); }

int CServiceControl::EnumDependents() {
    DWORD needed = 0, count = 0;
    // A call with no buffer succeeds only when there is no active dependent; otherwise it fails
    // with ERROR_MORE_DATA and gives the size needed.
    if (EnumDependentServices(service_, SERVICE_ACTIVE, nullptr, 0, &needed, &count)) {
        free(dependents_);
        dependents_ = nullptr;
        dependentCount_ = 0;
        return 1;
    }
    if (GetLastError() != ERROR_MORE_DATA) {
        ApiErrorBox(TEXT("EnumDependentServices"));
        return 0;
    }
    free(dependents_);
    // Zeroed before the allocation, so a failure further down leaves an empty list and no count
    // pointing at missing entries.
    dependentCount_ = 0;
    // The size covers the entries and the name strings they point to, all in this one block, so
    // the block must live as long as any entry is used.
    dependents_ = static_cast<ENUM_SERVICE_STATUS*>(malloc(needed));
    if (!dependents_) {
        ReportNoMemory(TEXT("could not allocate service list"));
        return 0;
    }
    if (!EnumDependentServices(service_, SERVICE_ACTIVE, dependents_, needed, &needed, &count)) {
        ApiErrorBox(TEXT("EnumDependentServices"));
        return 0;
    }
    dependentCount_ = count;
    return 1;
}

int CServiceControl::StopDependents() {
    for (DWORD i = 0; i < dependentCount_; ++i)
        if (!ControlDependent(i, TRUE)) return 0;
    return 1;
}

int CServiceControl::StartDependents() {
    // Windows lists dependents in reverse start order. Stopping runs forwards and starting
    // backwards: stopped C, B, A, they start as A, B, C.
    for (DWORD i = dependentCount_; i > 0; --i)
        if (!ControlDependent(i - 1, FALSE)) return 0;
    return 1;
}

int CServiceControl::ControlDependent(DWORD index, BOOL stop) {
    const ENUM_SERVICE_STATUS& entry = dependents_[index];
    // The state is the one noted when the list was made, not a fresh query.
    if (stop && entry.ServiceStatus.dwCurrentState == SERVICE_STOPPED) return 1;
    SC_HANDLE service = OpenService(manager_, entry.lpServiceName, SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service) {
        ApiErrorBox(TEXT("OpenService"));
        return 0;
    }
    int ok = stop ? StopServiceAndWait(service) : StartServiceAndWait(service);
    CloseServiceHandle(service);
    return ok;
}

int StartServiceAndWait(SC_HANDLE service) {
    // The unsigned difference survives a wrap: from 0xFFFFFFF0 to 0x10 gives 0x20, or 32 ms.
    const DWORD start = GetTickCount();
    for (;;) {
        KeepProgressAlive();
        if (TimedOut(start)) return ReportTimeOut(TEXT("MyStartService"));
        SERVICE_STATUS status;
        if (!QueryServiceStatus(service, &status)) {
            ApiErrorBox(TEXT("QueryServiceStatus"));
            return 0;
        }
        // The start is requested only from the stopped state; one that is already starting is just
        // waited for. A service that falls back to stopped is asked again at a later poll, until
        // the time is up.
        if (status.dwCurrentState == SERVICE_STOPPED && !StartService(service, 0, nullptr)) {
            ApiErrorBox(TEXT("StartService"));
            return 0;
        }
        if (status.dwCurrentState == SERVICE_RUNNING) {
            Sleep(250);
            return 1;
        }
        Sleep(100);
    }
}

int StopServiceAndWait(SC_HANDLE service) {
    SERVICE_STATUS status;
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        ApiErrorBox(TEXT("ControlService"));
        return 0;
    }
    return WaitServiceState(service, SERVICE_STOPPED);
}

int WaitServiceState(SC_HANDLE service, DWORD state) {
    const DWORD start = GetTickCount();
    for (;;) {
        KeepProgressAlive();
        if (TimedOut(start)) return ReportTimeOut(TEXT("WaitService"));
        // A failed query is asked again at the next poll.
        SERVICE_STATUS status;
        if (QueryServiceStatus(service, &status) && status.dwCurrentState == state) {
            Sleep(250);
            return 1;
        }
        // A pause between polls: the change takes the service its time, not this thread's.
        Sleep(100);
    }
}

int IsSpoolerRunning() {
    // Windows 9x has no service manager to ask, so the spooler counts as running.
    if (OsLevel9x()) return 1;
    CServiceControl spooler(TEXT("spooler"), FALSE);
    return spooler.IsRunning();
}

int RestartSpooler() {
    if (OsLevel9x()) return 1;
    // Control needs administrator rights, so any answer but 1 ends here without an error box.
    if (IsUserAdmin() != 1) return 0;
    CServiceControl spooler(TEXT("spooler"), TRUE);
    return spooler.Restart();
}
