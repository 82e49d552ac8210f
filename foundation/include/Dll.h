// CDll: one library loaded at run time by name. It keeps the name and the module's full
// path, frees the library when destroyed, and reports a failed load unless told to stay quiet.
#pragma once

#include <win/module.h>
#include <win/types.h>

#include "StringIds.h"

class CDll {
public:
    explicit CDll(LPCTSTR name = nullptr, BOOL quiet = FALSE);
    virtual ~CDll();
    CDll(const CDll&) = delete;
    CDll& operator=(const CDll&) = delete;

    // Loads the library; a library already held is freed first. 1 on success.
    int Load(LPCTSTR name, BOOL quiet = FALSE);
    virtual HMODULE GetHandle() const { return module_; }
    FARPROC GetProcAddress(LPCSTR name) const;
    template <typename F>
    F GetProc(LPCSTR name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(name)));
    }
    void Free();
    // Hands the module over: the library stays loaded and this object forgets it.
    HMODULE Detach();

    LPCTSTR GetName() const { return name_; }
    // The loaded module's full path, empty before a successful load.
    LPCTSTR GetPath() const { return path_ ? path_ : TEXT(""); }
    int GetLoadCount() const { return loadCount_; }

private:
    void ForgetName();

    LPTSTR name_ = nullptr;
    LPTSTR path_ = nullptr;  // MAX_PATH characters
    HMODULE module_ = nullptr;
    int loadCount_ = 0;
};
