// Loading a driver library: LoadLibrary, its engine imports bound to this engine, then
// DrvEnableDriver and the hook table. One library object serves every device made from
// one file; DrvDisableDriver and FreeLibrary come when the last device lets go.
#include <win/error.h>
#include <win/module.h>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "Engine.h"

namespace orv::ddi {

namespace {

// Loads driver libraries, shares them by name and unloads them. Load looks in a map of weak
// references under a lock; on a miss it loads the module, passes it the table from Services(),
// enables the driver and copies its hooks into an array indexed by hook number. The destructor
// undoes this when the last shared_ptr goes.
const DDI_ENGINE_SERVICES& Services() {
    // The initializers are positional, so their order must match the members of
    // DDI_ENGINE_SERVICES. Static storage keeps the pointer given to drivers valid after Load
    // returns.
    static const DDI_ENGINE_SERVICES table = {
        sizeof(DDI_ENGINE_SERVICES),
        EngCreateDeviceSurface,
        EngAssociateSurface,
        EngDeleteSurface,
        EngCreateBitmap,
        EngLockSurface,
        EngUnlockSurface,
        EngEraseSurface,
        EngCreatePalette,
        EngDeletePalette,
        EngDeletePath,
        EngWritePrinter,
        PATHOBJ_vEnumStart,
        PATHOBJ_bEnum,
        PATHOBJ_vGetBounds,
        CLIPOBJ_cEnumStart,
        CLIPOBJ_bEnum,
        CLIPOBJ_ppoGetPath,
        BRUSHOBJ_pvAllocRbrush,
        BRUSHOBJ_pvGetRbrush,
        BRUSHOBJ_ulGetBrushColor,
        XLATEOBJ_iXlate,
        XFORMOBJ_iGetXform,
        XFORMOBJ_bApplyXform,
        STROBJ_vEnumStart,
        STROBJ_bEnum,
        STROBJ_dwGetCodePage,
        FONTOBJ_pifi,
        FONTOBJ_pxoGetXform,
        FONTOBJ_pvTrueTypeFontFile,
        FONTOBJ_bFileIdentity,
        STROBJ_pwszGlyphText,
        FONTOBJ_bFaceReference,
    };
    return table;
}

std::mutex& LibrariesLock() {
    static std::mutex lock;
    return lock;
}

std::unordered_map<std::string, std::weak_ptr<DriverLibrary>>& Libraries() {
    // Allocated and never deleted, so the map can still be used while other static objects are
    // destroyed.
    static auto* libraries = new std::unordered_map<std::string, std::weak_ptr<DriverLibrary>>;
    return *libraries;
}

// The engine's version as it announces itself to DrvEnableDriver.
constexpr ULONG kEngineVersion = DDI_DRIVER_VERSION_NT5_01;

}  // namespace

std::shared_ptr<DriverLibrary> DriverLibrary::Load(const std::string& name) {
    // Held for the whole load, so two threads asking for the same name cannot both enable the
    // driver.
    std::lock_guard<std::mutex> guard(LibrariesLock());
    if (auto existing = Libraries()[name].lock()) return existing;

    HMODULE module = LoadLibraryA(name.c_str());
    if (!module) return nullptr;
    auto fail = [&](DWORD error) -> std::shared_ptr<DriverLibrary> {
        // Freed before SetLastError, because FreeLibrary may itself change the last error.
        FreeLibrary(module);
        SetLastError(error);
        return nullptr;
    };
    auto bind = ProcAs<PFN_OrvDdiBindEngine>(GetProcAddress(module, "OrvDdiBindEngine"));
    auto enable = ProcAs<PFN_DrvEnableDriver>(GetProcAddress(module, "DrvEnableDriver"));
    if (!enable) return fail(ERROR_PROC_NOT_FOUND);
    // Must precede enable, as the driver may call engine services from DrvEnableDriver. The export
    // is optional.
    if (bind) bind(&Services());

    DRVENABLEDATA data{};
    BOOL enabled = enable(kEngineVersion, sizeof data, &data);
    char digest[96];
    std::snprintf(digest, sizeof digest, "version=0x%x size=%zu", kEngineVersion, sizeof data);
    LogHook("DrvEnableDriver", digest, enabled ? "TRUE" : "FALSE");
    if (!enabled) return fail(GetLastError() ? GetLastError() : ERROR_BAD_DRIVER);
    if (data.c > INDEX_LAST + 1 || (data.c && !data.pdrvfn)) {
        // A table longer than the engine's list of hooks is no hook table at all.
        return fail(ERROR_BAD_DRIVER);
    }

    std::shared_ptr<DriverLibrary> library(new DriverLibrary);
    library->name_ = name;
    library->module_ = module;
    for (ULONG k = 0; k < data.c; ++k) {
        const DRVFN& fn = data.pdrvfn[k];
        // Numbers above INDEX_LAST are ignored, and a repeated number keeps its last function.
        if (fn.iFunc <= INDEX_LAST) library->hooks_[fn.iFunc] = fn.pfn;
    }
    // An empty table passes the size check above but ends here, since these four hooks are
    // required.
    if (!library->hooks_[INDEX_DrvEnablePDEV] || !library->hooks_[INDEX_DrvDisablePDEV] ||
        !library->hooks_[INDEX_DrvEnableSurface] || !library->hooks_[INDEX_DrvDisableSurface]) {
        // Makes the destructor return early; otherwise the module would be freed both there and in
        // fail.
        library->module_ = nullptr;
        return fail(ERROR_BAD_DRIVER);
    }
    Libraries()[name] = library;
    return library;
}

DriverLibrary::~DriverLibrary() {
    if (!module_) return;
    if (auto disable = ProcAs<PFN_DrvDisableDriver>(GetProcAddress(module_, "DrvDisableDriver"))) {
        disable();
        LogHook("DrvDisableDriver", "", "");
    }
    // Comes last because DrvDisableDriver's code lives in the module.
    FreeLibrary(module_);
}

}  // namespace orv::ddi
