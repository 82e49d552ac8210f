/*
 * Publishes printer settings that are marked in the user's registry, and removes a print job's
 * embedded fonts once the job is done. The watcher thread asks for notice of changes to the key,
 * waits for a change or a stop, and passes the open key to ReapplyUserPrinterSettings, which
 * clears each mark it takes up. It then opens the key afresh and asks again, since one request
 * reports one change.
 */
#include "SettingsWatcher.h"

#include <new>

#include "Printer.h"
#include "PrinterKeyName.h"
#include "PrinterList.h"
#include "PrinterUtil.h"
#include "ProductIdentity.h"
#include "ProductSettings.h"
#include "RegistryKey.h"
#include "VtFile.h"
#include "XdmRegistry.h"

namespace {

constexpr UINT kDevModeChange = 0x001B;  // WM_DEVMODECHANGE

bool OpenPublishKey(CRegistryKey& key) {
    return key.Create(HKEY_CURRENT_USER, "%s\\PublishSettings", ORV_PRODUCT_KEY_PATH) != 0;
}

}  // namespace

void ReapplyUserPrinterSettings(CRegistryKey* given, int toPrinterKeys, int toUserKeys) {
    if (!toUserKeys) return;
    CRegistryKey own;
    CRegistryKey* key = given;
    if (!key) {
        if (!OpenPublishKey(own)) return;
        key = &own;
        CPrinterList printers;
        if (printers.Load()) {
            printers.SelectByDriver(Identity().driverName);
            for (int i = 0; i < printers.GetSelectedCount(); ++i) {
                LPCSTR name = nullptr, port = nullptr, server = nullptr;
                if (!printers.GetSelected(i, &name, &port, &server) || !name) continue;
                char escaped[MAX_PATH];
                EscapeKeyName(escaped, MAX_PATH, name);
                own.SetDword(escaped, 1);
            }
        }
    }
    // The names are gathered first because the loop below writes to the same key that this
    // enumeration walks.
    std::vector<std::string> marked;
    DWORD value = 0;
    for (LPCSTR name = key->FirstDword(&value); name; name = key->NextDword(&value))
        if (value) marked.emplace_back(name);
    for (const auto& escaped : marked) {
        // Cleared before publishing: a mark set again while this printer is being published stays
        // 1 for a later pass instead of being wiped.
        key->SetDword(escaped.c_str(), 0);
        char printer[MAX_PATH];
        UnescapeKeyName(printer, MAX_PATH, escaped.c_str());
        CPrinterDC dc(printer, 0, nullptr, nullptr);
        if (!dc.IsValid()) return;
        XDM xdm;
        GetPrinterXdm(dc.GetPrinterHandle(), nullptr, printer, nullptr, &xdm);
        SaveDefaultDevMode(printer, &xdm.dm, toPrinterKeys, toUserKeys);
        if (!GetCustomSetting("NoWmDevmodeChange", 0)) {
            // With a time-out: a window that does not answer must not hold the watcher, nor
            // the dispatcher's exit, which waits for the watcher.
            DWORD_PTR ignored = 0;
            SendMessageTimeoutA(HWND_BROADCAST, kDevModeChange, 0, reinterpret_cast<LPARAM>(printer),
                                SMTO_ABORTIFHUNG, 2000, &ignored);
        }
    }
}

// Stopped here and not left to the base class: Run is virtual, so the object must still be whole
// while the thread uses it.
CUserSettingsWatcher::~CUserSettingsWatcher() { Stop(FALSE); }

int CUserSettingsWatcher::Run() {
    CRegistryKey key;
    if (!OpenPublishKey(key)) return 0;
    HANDLE changed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!changed) return 0;
    for (;;) {
        if (RegNotifyChangeKeyValue(key.GetKey(), TRUE, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME, changed,
                                    TRUE) != ERROR_SUCCESS)
            break;
        HANDLE both[2] = {GetStopEvent(), changed};
        // The stop event comes first, so it wins when both are set; only index 1, a change,
        // continues the loop.
        if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 + 1 || !key.RefreshInfo()) break;
        ReapplyUserPrinterSettings(&key, 0, 1);
        key.Close();
        if (!OpenPublishKey(key)) break;
        // Reset after the pass's own writes and the closing of the key, so that a signal from
        // either does not wake the next wait.
        ResetEvent(changed);
    }
    CloseHandle(changed);
    return 0;
}

CPrinterJobWaitThread::CPrinterJobWaitThread(LPCSTR printer, DWORD jobId, const DWORD_PTR* items, int count)
    : printer_(printer ? printer : ""), jobId_(jobId) {
    if (items && count > 0) items_.assign(items, items + count);
}

CPrinterJobWaitThread::~CPrinterJobWaitThread() = default;

int CPrinterJobWaitThread::Run() {
    // Job id 0 means there is nothing to wait for, and the fonts are removed at once.
    if (jobId_) WaitForPrinterJobs(printer_.c_str(), jobId_, INFINITE);
    for (DWORD_PTR item : items_) RemoveEmbeddedFontFiles(reinterpret_cast<HGLOBAL>(item));
    items_.clear();
    return 0;
}

// Once started, the thread owns itself and may be gone before the caller looks, so the result
// serves only as a sign of success. It is deleted here only when the start fails.
void* CreatePrinterJobWaitThread(LPCSTR printer, DWORD jobId, const DWORD_PTR* items, int count) {
    auto* thread = new (std::nothrow) CPrinterJobWaitThread(printer, jobId, items, count);
    if (!thread) return nullptr;
    if (!thread->Start(TRUE, THREAD_PRIORITY_IDLE)) {
        delete thread;
        return nullptr;
    }
    return thread;
}
