// For targets that load one of the product's libraries as its callers do: a scratch
// machine root in which the product shows no boxes. A library reads that from the
// product's key when it loads, so this comes before the load.
#pragma once

#include <win/module.h>

#include <ErrorReport.h>
#include <RegistryKey.h>

#include <cstdlib>
#include <string>

#include "FuzzMachine.h"

namespace orv::fuzz {

inline HMODULE LoadProductLibrary(const char* path) {
    const std::string& root = ScratchMachineRoot();
    setenv("ORV2_ROOT", root.c_str(), 1);  // a library keeps the machine root of its first use
    CUserProductKey(1).SetDword(TEXT("Silent"), 1);
    SetSilentMode(TRUE);
    HMODULE library = LoadLibraryA(path);
    if (!library) std::abort();
    return library;
}

template <class F>
F Export(HMODULE library, const char* name) {
    auto proc = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    if (!proc) std::abort();
    return proc;
}

}  // namespace orv::fuzz
