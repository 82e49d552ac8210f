// The service control manager: services are keys of HKLM
// "SYSTEM\CurrentControlSet\Services" (Type, Start, DisplayName, DependOnService) and
// their running state is kept for the machine under the machine root's run/ folder. The
// print spooler ("Spooler") is installed on first use. Stopping and starting a service
// run the hooks its stand-in registered in this process (orv::SetServiceHooks).
#pragma once

#include <string>
#include <vector>

#include <win/types.h>

typedef struct SC_HANDLE__* SC_HANDLE;
typedef SC_HANDLE* LPSC_HANDLE;

#define SERVICE_STOPPED 0x00000001
#define SERVICE_START_PENDING 0x00000002
#define SERVICE_STOP_PENDING 0x00000003
#define SERVICE_RUNNING 0x00000004
#define SERVICE_CONTINUE_PENDING 0x00000005
#define SERVICE_PAUSE_PENDING 0x00000006
#define SERVICE_PAUSED 0x00000007

#define SERVICE_CONTROL_STOP 0x00000001
#define SERVICE_CONTROL_PAUSE 0x00000002
#define SERVICE_CONTROL_CONTINUE 0x00000003
#define SERVICE_CONTROL_INTERROGATE 0x00000004

#define SERVICE_ACCEPT_STOP 0x00000001

#define SERVICE_ACTIVE 0x00000001
#define SERVICE_INACTIVE 0x00000002
#define SERVICE_STATE_ALL 0x00000003

#define SERVICE_WIN32_OWN_PROCESS 0x00000010
#define SERVICE_WIN32_SHARE_PROCESS 0x00000020
#define SERVICE_INTERACTIVE_PROCESS 0x00000100

#define SERVICE_AUTO_START 0x00000002
#define SERVICE_DEMAND_START 0x00000003
#define SERVICE_DISABLED 0x00000004

#define SC_MANAGER_CONNECT 0x0001
#define SC_MANAGER_CREATE_SERVICE 0x0002
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004
#define SC_MANAGER_LOCK 0x0008
#define SC_MANAGER_QUERY_LOCK_STATUS 0x0010
#define SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020
#define SC_MANAGER_ALL_ACCESS 0x000F003F

#define SERVICE_QUERY_CONFIG 0x0001
#define SERVICE_CHANGE_CONFIG 0x0002
#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008
#define SERVICE_START 0x0010
#define SERVICE_STOP 0x0020
#define SERVICE_PAUSE_CONTINUE 0x0040
#define SERVICE_INTERROGATE 0x0080
#define SERVICE_USER_DEFINED_CONTROL 0x0100
#define SERVICE_ALL_ACCESS 0x000F01FF

typedef struct _SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
} SERVICE_STATUS, *LPSERVICE_STATUS;

typedef struct _ENUM_SERVICE_STATUSA {
    LPSTR lpServiceName;
    LPSTR lpDisplayName;
    SERVICE_STATUS ServiceStatus;
} ENUM_SERVICE_STATUSA, *LPENUM_SERVICE_STATUSA;

typedef struct _ENUM_SERVICE_STATUSW {
    LPWSTR lpServiceName;
    LPWSTR lpDisplayName;
    SERVICE_STATUS ServiceStatus;
} ENUM_SERVICE_STATUSW, *LPENUM_SERVICE_STATUSW;

// Only the local machine (a null or empty machine name) and the active database (null or
// "ServicesActive") are known. Changing a service's state needs an administrator: others
// are refused SC_MANAGER_ALL_ACCESS and SERVICE_START, SERVICE_STOP with ERROR_ACCESS_DENIED.
SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access);
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access);
BOOL CloseServiceHandle(SC_HANDLE handle);
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
// SERVICE_CONTROL_STOP and SERVICE_CONTROL_INTERROGATE; a stop is refused while an active
// service depends on this one (ERROR_DEPENDENT_SERVICES_RUNNING). The state changes at once.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
// Starts the service after the services it depends on; arguments are not passed on.
BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv);
BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
// The services that depend on this one, directly or through others, in an order in which
// they can be stopped (a dependant before what it depends on); the names follow the
// records in the buffer. ERROR_MORE_DATA with the bytes needed when the buffer is short.
BOOL EnumDependentServicesA(SC_HANDLE service, DWORD state, LPENUM_SERVICE_STATUSA services, DWORD size,
                            LPDWORD needed, LPDWORD count);
BOOL EnumDependentServicesW(SC_HANDLE service, DWORD state, LPENUM_SERVICE_STATUSW services, DWORD size,
                            LPDWORD needed, LPDWORD count);

#ifdef UNICODE
typedef ENUM_SERVICE_STATUSW ENUM_SERVICE_STATUS;
#define OpenSCManager OpenSCManagerW
#define OpenService OpenServiceW
#define StartService StartServiceW
#define EnumDependentServices EnumDependentServicesW
#else
typedef ENUM_SERVICE_STATUSA ENUM_SERVICE_STATUS;
#define OpenSCManager OpenSCManagerA
#define OpenService OpenServiceA
#define StartService StartServiceA
#define EnumDependentServices EnumDependentServicesA
#endif
typedef ENUM_SERVICE_STATUS* LPENUM_SERVICE_STATUS;

namespace orv {
// What a service's stand-in does, in this process, when the manager stops or starts the
// service; each answers ERROR_SUCCESS to let the change happen (a failed start leaves the
// service stopped, a failed stop leaves it running). Null hooks remove them.
using ServiceHook = DWORD (*)();
void SetServiceHooks(const std::string& serviceName, ServiceHook onStop, ServiceHook onStart);
// Installs a service (the key and its values); dependencies are service names.
bool InstallService(const std::string& name, const std::string& displayName, DWORD startType,
                    const std::vector<std::string>& dependencies = {});
}  // namespace orv
