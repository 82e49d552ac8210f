// Fuzz target: the job records the dispatcher hands the handler library, loaded and bound
// by name as the dispatcher does, every field of any content. The fields are read within
// the record (it is exactly its size), and a job file is never lost: it goes only when the
// record asks to discard it, its PDF was made, or it was set aside as damaged (a job kept
// once as unreadable that fails again is moved into the temporary folder's "damaged"
// folder).
#include <win/file.h>

#include <HandlerExports.h>
#include <ProductPaths.h>
#include <Xdm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzLoadedLibrary.h"

namespace {

namespace fs = std::filesystem;

const char kJobFile[] = "C:\\Spool\\job.tmp";

std::string Native(const std::string& windows) {
    std::string native;
    if (!orv::ToNativePath(windows, native)) std::abort();
    return native;
}

struct Handler {
    PFN_OnDocA startDoc = nullptr, endDoc = nullptr;
    DWORD handle = 0;
    fs::path documents;
    Handler() {
        const std::string& root = orv::fuzz::ScratchMachineRoot();
        documents = root + "/Documents";
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        unsetenv("DISPLAY");  // no window: every job is saved as a windowless one
        char renderer[MAX_PATH] = {};
        if (!GetDriverDir("orvdes2a.so", renderer)) std::abort();
        fs::create_directories(fs::path(Native(renderer)).parent_path());
        fs::copy_file(ORV_RENDERER_LIBRARY, Native(renderer), fs::copy_options::overwrite_existing);
        fs::create_directories(Native("C:\\Spool"));
        HMODULE module = orv::fuzz::LoadProductLibrary("orvui2a.dll");
        startDoc = orv::fuzz::Export<PFN_OnDocA>(module, "OnStartDocA");
        endDoc = orv::fuzz::Export<PFN_OnDocA>(module, "OnEndDocA");
        int pages = 0;
        handle = orv::fuzz::Export<PFN_CreateHandlerA>(module, "CreateHandlerA")("Orbisk PDF", nullptr, 0, nullptr, &pages);
        if (!handle) std::abort();
    }
    // The files of a folder with the extension (any when empty), removed with the folder.
    static size_t TakeFiles(const fs::path& folder, const char* extension) {
        size_t count = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder, ec))
            count += e.is_regular_file() && (!*extension || e.path().extension() == extension);
        fs::remove_all(folder, ec);
        return count;
    }
    size_t TakePdfs() { return TakeFiles(documents, ".pdf"); }
    // Jobs set aside as damaged.
    size_t TakeSetAside() {
        char temp[MAX_PATH] = {};
        const DWORD n = GetTempPathA(MAX_PATH, temp);
        if (n == 0 || n >= MAX_PATH) std::abort();
        return TakeFiles(fs::path(Native(temp)) / "damaged", "");
    }
};

}  // namespace

// Input: the record (zeros after the bytes given), then the job file's content. A spool
// field beginning with byte 0xFF is filled to its end without a NUL; any other names the
// job file, its NUL followed by the field's fuzzed bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Handler handler;
    std::unique_ptr<BYTE[]> record(new BYTE[VTJOB_SIZE]());
    std::memcpy(record.get(), data, std::min<size_t>(size, VTJOB_SIZE));
    BYTE* spool = record.get() + VTJOB_OFFSET_SPOOL_FILE;
    if (spool[0] == 0xFF) {
        std::memset(spool, 'j', VTJOB_PATH_SIZE);
        std::memcpy(spool, "C:\\", 3);
    } else {
        std::memcpy(spool, kJobFile, sizeof kJobFile);
    }
    // No after-save action: it would start other programs.
    record[VTJOB_OFFSET_PDF_ACTION] = record[VTJOB_OFFSET_PDF_ACTION + 1] = 0;
    record[VTJOB_OFFSET_SHOWDLG] &= ~XDM_SHOW_RUN_ACTION;

    const std::string job = Native(kJobFile);
    std::ofstream(job, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data) + std::min<size_t>(size, VTJOB_SIZE),
               static_cast<std::streamsize>(size - std::min<size_t>(size, VTJOB_SIZE)));
    int result = -1, mayDelete = -1;
    handler.startDoc(handler.handle, record.get(), &result, &mayDelete);
    handler.endDoc(handler.handle, record.get(), &result, &mayDelete);
    const bool discard = (record[VTJOB_OFFSET_SHOWDLG] & XDM_SHOW_MODE_MASK) >= XDM_SHOW_DISCARD;
    const bool deleteFlag = record[VTJOB_OFFSET_DELETE_FLAG] | record[VTJOB_OFFSET_DELETE_FLAG + 1] |
                            record[VTJOB_OFFSET_DELETE_FLAG + 2] | record[VTJOB_OFFSET_DELETE_FLAG + 3];
    const size_t pdfs = handler.TakePdfs(), setAside = handler.TakeSetAside();
    if (!fs::exists(job) && !(discard && deleteFlag) && pdfs == 0 && setAside == 0) std::abort();  // a job file lost
    if ((result != 0 && result != 1) || (mayDelete != 0 && mayDelete != 1)) std::abort();
    return 0;
}
