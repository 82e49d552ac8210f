// Two worker threads of the dispatcher: the watcher that publishes the user's settings of
// the product's printers as their DEVMODEs, and the thread that waits for a printer's jobs
// before it removes the fonts a handler added for printing.
#pragma once

#include <string>
#include <vector>

#include "WorkerThread.h"

class CRegistryKey;

// Publishes every printer marked 1 in "PublishSettings" (all product printers first when
// no key is given) and tells running programs with WM_DEVMODECHANGE.
void ReapplyUserPrinterSettings(CRegistryKey* key, int toPrinterKeys, int toUserKeys);

class CUserSettingsWatcher : public CWorkerThread {
public:
    ~CUserSettingsWatcher() override;
    int Run() override;
};

class CPrinterJobWaitThread : public CWorkerThread {
public:
    CPrinterJobWaitThread(LPCSTR printer, DWORD jobId, const DWORD_PTR* items, int count);
    ~CPrinterJobWaitThread() override;
    int Run() override;

private:
    std::string printer_;
    DWORD jobId_;
    std::vector<DWORD_PTR> items_;
};

// The started thread (it deletes itself when done), or null.
void* CreatePrinterJobWaitThread(LPCSTR printer, DWORD jobId, const DWORD_PTR* items, int count);
