// Fuzz target: the spooler-hook library loaded and called as the spooler calls it, its
// dispatcher answered inside the process (the library is built for this with the stand-in
// of DispatcherStandIn.cpp). A job starts, takes the stream in pieces of fuzzed sizes, and
// ends, is aborted midway, or is closed without an end; whatever happens, no write lands
// outside the bytes written.
#include <win/types.h>

#include <UserModeJob.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DispatcherStandIn.h"
#include "FuzzLoadedLibrary.h"

namespace {

struct Hooks {
    HANDLE (*startDoc)(HANDLE, DWORD);
    BOOL (*writePrinter)(HANDLE, LPVOID, DWORD, LPDWORD);
    BOOL (*startPage)(HANDLE);
    BOOL (*endPage)(HANDLE);
    BOOL (*endDoc)(HANDLE);
    BOOL (*abort)(HANDLE);
    BOOL (*close)(HANDLE);
};

const Hooks& Library() {
    static const Hooks hooks = [] {
        using orv::fuzz::Export;
        HMODULE library = orv::fuzz::LoadProductLibrary(ORV_SPOOLER_HOOK);
        return Hooks{Export<decltype(Hooks::startDoc)>(library, "DrvSplStartDoc"),
                     Export<decltype(Hooks::writePrinter)>(library, "DrvSplWritePrinter"),
                     Export<decltype(Hooks::startPage)>(library, "DrvSplStartPage"),
                     Export<decltype(Hooks::endPage)>(library, "DrvSplEndPage"),
                     Export<decltype(Hooks::endDoc)>(library, "DrvSplEndDoc"),
                     Export<decltype(Hooks::abort)>(library, "DrvSplAbort"),
                     Export<decltype(Hooks::close)>(library, "DrvSplClose")};
    }();
    return hooks;
}

}  // namespace

// Input: how the job ends (1 byte: end, abort after the pieces, close without either, or
// abort after the first piece), four piece sizes (0: the whole rest), then the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Hooks& hooks = Library();
    if (size < 5) return 0;
    const int ending = data[0] % 4;
    const uint8_t* pieces = data + 1;
    std::vector<BYTE> stream(data + 5, data + size);  // the spooler's buffer, writable
    orv::fuzz::ForgetJob();

    HANDLE job = hooks.startDoc(nullptr, 7);
    if (!job) std::abort();
    hooks.startPage(job);
    bool ok = true;
    for (size_t at = 0, k = 0; ok && at < stream.size(); ++k) {
        const size_t piece = pieces[k % 4] ? std::min<size_t>(pieces[k % 4], stream.size() - at) : stream.size() - at;
        DWORD written = 0;
        ok = hooks.writePrinter(job, stream.data() + at, static_cast<DWORD>(piece), &written);
        if (written > piece) std::abort();
        at += piece;
        if (ending == 3) break;
    }
    hooks.endPage(job);
    if (ending == 0) hooks.endDoc(job);
    else if (ending != 2) hooks.abort(job);
    hooks.close(job);
    const size_t spoolBytes =
        stream.size() > CUserModeJob::kPreFileHeaderSize ? stream.size() - CUserModeJob::kPreFileHeaderSize : 0;
    orv::fuzz::CheckJobEnd(ending == 0 ? spoolBytes : 0);
    if (ending != 0 && orv::fuzz::WasHandedOver()) std::abort();  // an aborted job is never handed over
    return 0;
}
