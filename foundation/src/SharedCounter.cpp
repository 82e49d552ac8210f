#include "SharedCounter.h"

#include <win/error.h>
#include <win/registry.h>
#include <win/time.h>

#include "ProgressWnd.h"

#include <tchar.h>

#include <cstdlib>

#include "CodePageText.h"
#include "ErrorReport.h"
#include "OsLevels.h"

TCHAR g_szDispWndClass[ORV_OBJECT_NAME_SIZE];
TCHAR g_szSetupProgressWndClass[ORV_OBJECT_NAME_SIZE];
TCHAR g_szDispShrMemGlobalCount[ORV_OBJECT_NAME_SIZE];
TCHAR g_szDispMtxGlobalCount[ORV_OBJECT_NAME_SIZE];
TCHAR g_szDispEvtGlobalLastExit[ORV_OBJECT_NAME_SIZE];
TCHAR g_szDispMtxGlobalHouse[ORV_OBJECT_NAME_SIZE];
TCHAR g_szDispMtxLocalHouse[ORV_OBJECT_NAME_SIZE];
TCHAR g_szDispMtxLocalDisp[ORV_OBJECT_NAME_SIZE];
TCHAR g_szDispEvtGlobalKill[ORV_OBJECT_NAME_SIZE];
TCHAR g_szDispEvtLocalKill[ORV_OBJECT_NAME_SIZE];
TCHAR g_szDispMtxLocalKillSent[ORV_OBJECT_NAME_SIZE];

namespace {

int g_failures = 0;

// Reports a failed call while no earlier failure of the module was reported.
void ReportFailure(LPCTSTR call) {
    if (g_failures++ == 0) ApiErrorBox(call);
}

// Keeps failures from being reported for the life of the scope.
class QuietFailures {
public:
    QuietFailures() : saved_(g_failures) { g_failures = 1; }
    ~QuietFailures() { g_failures = saved_; }

private:
    int saved_;
};

void BuildNamespaced(LPCTSTR space, LPCTSTR baseName, LPTSTR output, int size) {
    LPTSTR position = output;
    int remaining = size;
    if (OsLevelNT() >= 2) AppendBounded(&position, &remaining, space);
    AppendBounded(&position, &remaining, TEXT("ORV2"));
    AppendBounded(&position, &remaining, baseName);
}

}  // namespace

int GetSharedObjectFailures() { return g_failures; }
void SetSharedObjectFailures(int count) { g_failures = count; }

void BuildObjectName(LPCTSTR baseName, LPTSTR output, int size) { BuildNamespaced(TEXT(""), baseName, output, size); }
void BuildGlobalObjectName(LPCTSTR baseName, LPTSTR output, int size) {
    BuildNamespaced(TEXT("Global\\"), baseName, output, size);
}
void BuildLocalObjectName(LPCTSTR baseName, LPTSTR output, int size) {
    BuildNamespaced(TEXT("Local\\"), baseName, output, size);
}

void InitObjectNames() {
    BuildObjectName(TEXT("_DispWndClass"), g_szDispWndClass, ORV_OBJECT_NAME_SIZE);
    BuildObjectName(TEXT("SetupProgressWndClass"), g_szSetupProgressWndClass, ORV_OBJECT_NAME_SIZE);
    // The running count is machine-wide: its memory lives in the namespace of its mutex,
    // so every session counts in the same block.
    BuildGlobalObjectName(TEXT("DispShrMemGlobalCount"), g_szDispShrMemGlobalCount, ORV_OBJECT_NAME_SIZE);
    BuildGlobalObjectName(TEXT("DispMtxGlobalCount"), g_szDispMtxGlobalCount, ORV_OBJECT_NAME_SIZE);
    BuildGlobalObjectName(TEXT("DispEvtGlobalLastExit"), g_szDispEvtGlobalLastExit, ORV_OBJECT_NAME_SIZE);
    BuildGlobalObjectName(TEXT("DispMtxGlobalHouse"), g_szDispMtxGlobalHouse, ORV_OBJECT_NAME_SIZE);
    BuildLocalObjectName(TEXT("DispMtxLocalHouse"), g_szDispMtxLocalHouse, ORV_OBJECT_NAME_SIZE);
    BuildLocalObjectName(TEXT("DispMtxLocalDisp"), g_szDispMtxLocalDisp, ORV_OBJECT_NAME_SIZE);
    BuildGlobalObjectName(TEXT("DispEvtGlobalKill"), g_szDispEvtGlobalKill, ORV_OBJECT_NAME_SIZE);
    // The kill event ends the dispatcher of one session: a machine-wide event would end
    // the dispatchers of every user.
    BuildLocalObjectName(TEXT("DispEvtLocalKill"), g_szDispEvtLocalKill, ORV_OBJECT_NAME_SIZE);
    // Held while a kill records when it was sent, so that the latest kill's record stays.
    BuildLocalObjectName(TEXT("DispMtxLocalKillSent"), g_szDispMtxLocalKillSent, ORV_OBJECT_NAME_SIZE);
}

CSharedCounter::CSharedCounter() { InitializeCriticalSection(&section_); }

CSharedCounter::~CSharedCounter() {
    DeleteCriticalSection(&section_);
    Close();
}

void CSharedCounter::Close() {
    if (mutex_) CloseHandle(mutex_);
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    free(name_);
    mutex_ = mapping_ = nullptr;
    view_ = nullptr;
    name_ = nullptr;
}

int CSharedCounter::CreateSharedMemory(LPCTSTR name, DWORD size) {
    HANDLE mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    if (!mapping) {
        ReportFailure(TEXT("CreateFileMapping"));
        return 0;
    }
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!AdoptMapping(mapping, name)) return 0;
    return existed ? 2 : 1;
}

int CSharedCounter::OpenSharedMemory(LPCTSTR name) {
    HANDLE mapping = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!mapping) {
        ReportFailure(TEXT("OpenFileMapping"));
        return 0;
    }
    return AdoptMapping(mapping, name) ? 1 : 0;
}

// Maps the whole of `mapping` and makes it this counter's memory in place of any before;
// on failure the mapping is closed and the counter keeps what it had.
bool CSharedCounter::AdoptMapping(HANDLE mapping, LPCTSTR name) {
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) {
        ReportFailure(TEXT("MapViewOfFile"));
        CloseHandle(mapping);
        return false;
    }
    LPTSTR copy = _tcsdup(name);
    if (!copy && g_failures == 0) {
        ErrorBoxText(TEXT("_tcsdup failed"));
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return false;
    }
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    free(name_);
    mapping_ = mapping;
    view_ = view;
    name_ = copy;
    return true;
}

int CSharedCounter::CreateMutex(LPCTSTR name, BOOL initiallyOwned) {
    HANDLE mutex = ::CreateMutex(nullptr, initiallyOwned, name);
    if (!mutex) {
        ReportFailure(TEXT("CreateMutex"));
        return 0;
    }
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (mutex_) CloseHandle(mutex_);
    mutex_ = mutex;
    return existed ? 2 : 1;
}

HANDLE CSharedCounter::OpenMutex(LPCTSTR name) {
    HANDLE mutex = ::OpenMutex(SYNCHRONIZE, FALSE, name);
    if (!mutex) {
        ReportFailure(TEXT("OpenMutex"));
        return nullptr;
    }
    if (mutex_) CloseHandle(mutex_);
    mutex_ = mutex;
    return mutex;
}

int CSharedCounter::Lock(CUiProgressWnd* progress, HANDLE extra) {
    if (!mutex_) return 0;
    DWORD first = WaitForSingleObject(mutex_, 0);
    if (first == WAIT_OBJECT_0 || first == WAIT_ABANDONED_0) return 1;
    HANDLE handles[2] = {mutex_, extra};
    DWORD count = extra ? 2 : 1;
    if (progress) progress->Show(TRUE);
    // The thread's messages are served while it waits; a cancel or WM_QUIT ends the wait.
    while (CUiProgressWnd::Update(progress)) {
        DWORD r = MsgWaitForMultipleObjects(count, handles, FALSE, INFINITE, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) return 1;
        if (extra && r == WAIT_OBJECT_0 + 1) return 0;
        if (r == WAIT_OBJECT_0 + count) continue;  // input: served by the next round's update
        ReportFailure(TEXT("MsgWaitForMultipleObjects"));
        return 0;
    }
    return 0;
}

void CSharedCounter::Unlock() {
    if (mutex_) ReleaseMutex(mutex_);
}

int CSharedCounter::Increment(LPCTSTR memoryName, LPCTSTR mutexName) {
    if (!mutex_) {
        int made = CreateMutex(mutexName, TRUE);
        if (made == 1) {
            // The first process: it owns the mutex while it makes the count.
            int result = -1;
            if (CreateSharedMemory(memoryName, sizeof(LONG))) {
                *static_cast<LONG*>(view_) = 1;
                result = 1;
            }
            Unlock();
            return result;
        }
    }
    if (!mutex_ || !Lock()) return -1;
    // The block is opened under the lock: the first process makes it while it holds the
    // mutex, so a later one never looks before it exists.
    if (!view_) {
        QuietFailures quiet;
        OpenSharedMemory(memoryName);
    }
    int result = -1;
    if (view_) result = ++*static_cast<LONG*>(view_);
    Unlock();
    return result;
}

int CSharedCounter::GetCount(LPCTSTR memoryName, LPCTSTR mutexName) {
    if (!mutex_) {
        QuietFailures quiet;
        OpenMutex(mutexName);
    }
    if (!mutex_ || !Lock()) return -1;
    if (!view_) {
        QuietFailures quiet;
        OpenSharedMemory(memoryName);
    }
    int result = view_ ? *static_cast<LONG*>(view_) : -1;
    Unlock();
    return result;
}

int CSharedCounter::Decrement() {
    if (!mutex_ || !Lock()) return -1;
    int result = view_ ? --*static_cast<LONG*>(view_) : -1;
    Unlock();
    return result;
}
