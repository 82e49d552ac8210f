// CServiceControl: one service of the service control manager. It tells whether the
// service runs, and stops and restarts it together with the services that depend on it,
// waiting for every change with a fixed time-out.
#pragma once

#include <win/services.h>

class CUiProgressWnd;

// The window the service waits keep alive while they poll (setup's progress window);
// null by default.
void SetServiceProgressWindow(CUiProgressWnd* window);
CUiProgressWnd* GetServiceProgressWindow();

// Every start and stop wait ends after this time.
#define SERVICE_WAIT_TIMEOUT 30000

class CServiceControl {
public:
    // Opens the manager and the service, for stopping and starting when forControl is set,
    // else for reading.
    CServiceControl(LPCTSTR name, BOOL forControl);
    ~CServiceControl();
    CServiceControl(const CServiceControl&) = delete;
    CServiceControl& operator=(const CServiceControl&) = delete;

    // 1 when the service runs; 0 when it does not or cannot be asked.
    int IsRunning();
    // Stop, then Start; 1 when both succeeded.
    int Restart();
    // Stops the active dependants in their listed order, then the service; 0 at the first failure.
    int Stop();
    // Starts the service, then the dependants that Stop stopped, in reverse order.
    int Start();
    // Lists the active dependants; 1 on success.
    int EnumDependents();
    DWORD GetDependentCount() const { return dependentCount_; }
    LPCTSTR GetDependentName(DWORD index) const {
        return index < dependentCount_ ? dependents_[index].lpServiceName : nullptr;
    }

private:
    int StopDependents();
    int StartDependents();
    int ControlDependent(DWORD index, BOOL stop);

    LPTSTR name_ = nullptr;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
    ENUM_SERVICE_STATUS* dependents_ = nullptr;
    DWORD dependentCount_ = 0;
};

// Starts a stopped service and waits until it runs; 1 when it runs.
int StartServiceAndWait(SC_HANDLE service);
// Stops a service and waits until it has stopped; 1 when it has.
int StopServiceAndWait(SC_HANDLE service);
// Waits until the service is in `state`; 1 when it is, 0 after the time-out.
int WaitServiceState(SC_HANDLE service, DWORD state);

// Whether the print spooler runs (1 on the 9x family, which has no service manager).
int IsSpoolerRunning();
// Restarts the print spooler with its dependants; 0 for a user who is not an administrator.
int RestartSpooler();
