#include "Dll.h"

#include <win/error.h>
#include <win/file.h>

#include <tchar.h>

#include <cstdlib>

#include "ErrorReport.h"

CDll::CDll(LPCTSTR name, BOOL quiet) {
    if (name) Load(name, quiet);
}

CDll::~CDll() {
    ForgetName();
    Free();
}

void CDll::ForgetName() {
    free(name_);
    free(path_);
    name_ = nullptr;
    path_ = nullptr;
}

int CDll::Load(LPCTSTR name, BOOL quiet) {
    // A second load releases the first library, so that neither it nor its name leaks.
    ForgetName();
    Free();
    HMODULE module = LoadLibrary(name);
    if (!module) {
        // The caller learns the cause (a shortage of descriptors, say) after the box as well.
        const DWORD error = GetLastError();
        if (!quiet) ErrorBoxId(IDS_DLL_LOAD_FAILED, name ? name : TEXT(""), GetLastErrorText());
        SetLastError(error);
        return 0;
    }
    module_ = module;
    name_ = _tcsdup(name);
    path_ = static_cast<LPTSTR>(calloc(MAX_PATH, sizeof(TCHAR)));
    if (path_) GetModuleFileName(module_, path_, MAX_PATH);
    ++loadCount_;
    return 1;
}

FARPROC CDll::GetProcAddress(LPCSTR name) const { return module_ ? ::GetProcAddress(module_, name) : nullptr; }

void CDll::Free() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
}

HMODULE CDll::Detach() {
    HMODULE module = module_;
    module_ = nullptr;
    return module;
}
