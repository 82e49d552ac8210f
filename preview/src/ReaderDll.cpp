#include "ReaderDll.h"

#include <cstring>

#include "ErrorReport.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"

namespace {

// The instance and its count change under this lock: jobs are made on the window thread
// and on the page display's redraw thread alike.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

CReaderDll* g_instance = nullptr;
bool g_loadFailureShown = false;  // a failed load is shown once; later attempts stay quiet

template <class F>
F Entry(const CDll& dll, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(dll.GetProcAddress(name)));
}

}  // namespace

CReaderDll* CReaderDll::Instance() { return g_instance; }

CReaderDll::CReaderDll() {
    TCHAR path[MAX_PATH] = {};
    if (!GetDriverDir(Identity().rendererFile, path)) return;
    dll_ = new (std::nothrow) CDll;
    if (!dll_) {
        ShowMessageBox(TEXT("new CDll failed"), MB_OK | MB_ICONSTOP);
        return;
    }
    if (dll_->Load(path, g_loadFailureShown) != 1) {
        g_loadFailureShown = true;
        delete dll_;
        dll_ = nullptr;
    }
}

CReaderDll::~CReaderDll() { delete dll_; }

BOOL CReaderDll::Bind() {
    // Every entry but the last three must be there; a library without one is refused.
    bool all = true;
#define ORV_READER_BIND(name, result, params, args) \
    all = (pfn##name##_ = Entry<Pfn##name>(*dll_, "Vt" #name)) != nullptr && all;
    ORV_READER_ENTRIES(ORV_READER_BIND)
#undef ORV_READER_BIND
    pfnEnableXorReduction_ = Entry<PfnEnableXorReduction>(*dll_, "VtEnableXorReduction");
    pfnEnablePathEscapes_ = Entry<PfnEnablePathEscapes>(*dll_, "VtEnablePathEscapes");
    pfnScalePage_ = Entry<PfnScalePage>(*dll_, "VtScalePage");
    return all;
}

int CReaderDll::Acquire() {
    std::lock_guard<std::mutex> guard(Lock());
    if (g_instance) return ++g_instance->refs_;
    CReaderDll* made = new (std::nothrow) CReaderDll;
    if (!made) return 0;
    if (!made->dll_ || !made->Bind()) {
        delete made;
        return 0;
    }
    g_instance = made;
    return made->refs_ = 1;
}

void CReaderDll::Release() {
    std::lock_guard<std::mutex> guard(Lock());
    if (!g_instance) return;
    if (--g_instance->refs_ > 0) return;
    delete g_instance;
    g_instance = nullptr;
}

BOOL CReaderDll::ScalePage(void* h, DWORD page, const RECT* dest, int fit, RECT* source, RECT* device) {
    if (source) *source = RECT{};
    if (device) *device = RECT{};
    return pfnScalePage_ ? pfnScalePage_(h, page, dest, fit, source, device) : FALSE;
}
