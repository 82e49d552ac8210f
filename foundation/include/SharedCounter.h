// The names by which the system's processes find each other's kernel objects, and
// CSharedCounter: a named mutex and a named shared-memory block, with a lock that keeps
// serving the thread's messages while it waits.
#pragma once

#include <win/sync.h>

class CUiProgressWnd;

#define ORV_OBJECT_NAME_SIZE 64

// The object names of the table below, filled once by InitObjectNames.
extern TCHAR g_szDispWndClass[ORV_OBJECT_NAME_SIZE];
extern TCHAR g_szSetupProgressWndClass[ORV_OBJECT_NAME_SIZE];
extern TCHAR g_szDispShrMemGlobalCount[ORV_OBJECT_NAME_SIZE];
extern TCHAR g_szDispMtxGlobalCount[ORV_OBJECT_NAME_SIZE];
extern TCHAR g_szDispEvtGlobalLastExit[ORV_OBJECT_NAME_SIZE];
extern TCHAR g_szDispMtxGlobalHouse[ORV_OBJECT_NAME_SIZE];
extern TCHAR g_szDispMtxLocalHouse[ORV_OBJECT_NAME_SIZE];
extern TCHAR g_szDispMtxLocalDisp[ORV_OBJECT_NAME_SIZE];
extern TCHAR g_szDispEvtGlobalKill[ORV_OBJECT_NAME_SIZE];
extern TCHAR g_szDispEvtLocalKill[ORV_OBJECT_NAME_SIZE];
extern TCHAR g_szDispMtxLocalKillSent[ORV_OBJECT_NAME_SIZE];

void InitObjectNames();
// "ORV2" + base name, bounded to the output's size.
void BuildObjectName(LPCTSTR baseName, LPTSTR output, int size);
// The same behind "Global\" or "Local\" on systems that have these namespaces.
void BuildGlobalObjectName(LPCTSTR baseName, LPTSTR output, int size);
void BuildLocalObjectName(LPCTSTR baseName, LPTSTR output, int size);

class CSharedCounter {
public:
    CSharedCounter();
    ~CSharedCounter();
    CSharedCounter(const CSharedCounter&) = delete;
    CSharedCounter& operator=(const CSharedCounter&) = delete;

    void Close();
    // 1 created, 2 opened the block that existed, 0 failed.
    int CreateSharedMemory(LPCTSTR name, DWORD size);
    int OpenSharedMemory(LPCTSTR name);
    void* GetData() const { return view_; }
    // 1 created, 2 opened the existing mutex (not owned then), 0 failed.
    int CreateMutex(LPCTSTR name, BOOL initiallyOwned);
    HANDLE OpenMutex(LPCTSTR name);
    // Takes the mutex, serving messages meanwhile; 0 when cancelled, ended by `extra` or failed.
    int Lock(CUiProgressWnd* progress = nullptr, HANDLE extra = nullptr);
    void Unlock();

    // The running count; each answers the count after the operation, or -1.
    int Increment(LPCTSTR memoryName, LPCTSTR mutexName);
    int GetCount(LPCTSTR memoryName, LPCTSTR mutexName);
    int Decrement();

    HANDLE GetMutex() const { return mutex_; }

private:
    bool AdoptMapping(HANDLE mapping, LPCTSTR name);
    HANDLE mutex_ = nullptr;
    CRITICAL_SECTION section_;
    LPTSTR name_ = nullptr;
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
};

// The module's count of failed shared-object calls: only the first failure is shown.
int GetSharedObjectFailures();
void SetSharedObjectFailures(int count);
