// Fuzz target: the dispatcher's job engine fed a sequence of job records, as its window
// receives them, with the test handler loaded as the product's handler. Each step is an
// operation byte, a job id and fields cut from the input: a job start (document name,
// printer, ShowDlg), a job end (flags and a job file, a foreign path or the input's
// own text), an abort, or raw bytes of any record. The jobs pending must be exactly the
// started ones not yet ended or aborted; after the aborts at the end none is left.
#include <win/file.h>

#include <DispatcherApp.h>
#include <DispatcherClient.h>
#include <ErrorReport.h>
#include <ProductIdentity.h>
#include <PathFunctions.h>
#include <ProductPaths.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzMachine.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Chunk() {  // a length byte and that many bytes
        const size_t length = std::min<size_t>(Byte(), size_ - at_);
        std::string out(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return out;
    }
    std::string Text() {  // up to the next NUL or 300 bytes
        std::string out;
        while (at_ < size_ && data_[at_] && out.size() < 300) out += static_cast<char>(data_[at_++]);
        if (at_ < size_) ++at_;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

CDispatcherApp& App() {
    static CDispatcherApp* app = [] {
        orv::fuzz::ScratchMachineRoot();
        setenv("ORV2_HEADLESS", "1", 1);
        SetSilentMode(TRUE);
        TCHAR driverPath[MAX_PATH] = {};
        std::string native;
        if (!GetDriverDir(TEXT("orvui2a.so"), driverPath) || !orv::ToNativePath(std::string(driverPath), native))
            std::abort();
        std::ifstream in(ORV_FUZZ_TEST_HANDLER, std::ios::binary);
        std::ofstream(native, std::ios::binary) << in.rdbuf();
        return new CDispatcherApp;
    }();
    return *app;
}

std::string JobFile(const std::string& bytes) {
    char path[MAX_PATH] = {};
    std::string native;
    if (!GetTempFileNameDefault(path) || !orv::ToNativePath(std::string(path), native)) std::abort();
    std::ofstream(native, std::ios::binary) << bytes;
    return path;
}

void Remove(std::vector<DWORD>& pending, DWORD id) {
    auto it = std::find(pending.begin(), pending.end(), id);
    if (it != pending.end()) pending.erase(it);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CDispatcherApp& app = App();
    Input in(data, size);
    std::vector<DWORD> pending;  // the model: ids started and not yet ended or aborted
    for (int step = 0; step < 32 && in.More(); ++step) {
        const uint8_t op = in.Byte();
        const DWORD id = in.Byte() % 4;
        switch (op % 4) {
        case 0: {
            VtStartDoc record;
            record.SetJobId(id);
            record.SetKind(1);
            record.SetShowDlg(in.Byte());
            record.SetDocName(in.Text().c_str());
            record.SetPrinterName((op & 0x10) ? in.Text().c_str() : "Orbisk PDF");
            record.SetHandlerName((op & 0x20) ? in.Text().c_str() : Identity().handlerFile);
            if (app.HandleJobMessage(DISPATCHER_START_DOC, record.Data(), record.GetSize()) == 1) pending.push_back(id);
            break;
        }
        case 1: {
            VtEndDoc record;
            record.SetJobId(id);
            record.SetEndFlag(in.Byte() & 1);
            record.SetDeleteFlag(op & 0x10);
            const uint8_t which = in.Byte() % 3;
            const std::string path = which == 0 ? JobFile(in.Text()) : which == 1 ? std::string("C:\\kept.vane") : in.Text();
            record.SetPath(path.c_str());
            // The end takes the job whether it then goes on or is aborted for its path.
            const size_t before = app.PendingCount();
            app.HandleJobMessage(DISPATCHER_END_DOC, record.Data(), record.GetSize());
            if (app.PendingCount() < before) Remove(pending, id);
            break;
        }
        case 2: {
            if (app.HandleJobMessage(DISPATCHER_ABORT_DOC, reinterpret_cast<const BYTE*>(&id), 4) != 1) std::abort();
            Remove(pending, id);
            break;
        }
        default: {
            // Raw bytes for any of the three records; the model follows what the engine
            // took, by the id where the record keeps it.
            const std::string raw = in.Chunk();
            const DWORD code = 1 + op / 4 % 3;
            const size_t before = app.PendingCount();
            const LRESULT answer =
                app.HandleJobMessage(code, reinterpret_cast<const BYTE*>(raw.data()), static_cast<DWORD>(raw.size()));
            auto u32 = [&](size_t at) {
                DWORD v = 0;
                if (raw.size() >= at + 4) std::memcpy(&v, raw.data() + at, 4);
                return v;
            };
            if (code == DISPATCHER_START_DOC && answer == 1) pending.push_back(u32(4));
            if (code != DISPATCHER_START_DOC && app.PendingCount() < before)
                Remove(pending, u32(code == DISPATCHER_END_DOC ? 4 : 0));
            break;
        }
        }
        if (app.PendingCount() != pending.size()) std::abort();
    }
    while (!pending.empty()) {
        const DWORD id = pending.front();
        app.HandleJobMessage(DISPATCHER_ABORT_DOC, reinterpret_cast<const BYTE*>(&id), 4);
        Remove(pending, id);
    }
    if (app.PendingCount() != 0) std::abort();
    for (int round = 0; round < 16 && app.ReadyCount(); ++round) app.ProcessReadyJobs();
    return 0;
}
