// Fuzz target: the print-job byte stream at the spooler hooks, the dispatcher stubbed. The
// first bytes give the sizes of the pieces WritePrinter receives; the rest is the stream
// (pre-file header, spool file with its patch trailer). The job ends as the spooler ends
// it, with its patches applied. No write may land outside the bytes written: the file
// handed over is never longer than the spool file, and a job not handed over leaves no
// file behind.
#include <win/printdc.h>
#include <win/spool.h>

#include <ErrorReport.h>
#include <UserModeJob.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "DispatcherStandIn.h"
#include "FuzzMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::ScratchMachineRoot();
    SetSilentMode(TRUE);  // the refusals of damaged streams are the point, not their boxes
    if (size < 4) return 0;
    const uint8_t* pieces = data;  // four piece sizes, used in turn
    const uint8_t* stream = data + 4;
    const size_t length = size - 4;
    orv::fuzz::ForgetJob();

    size_t spoolBytes = 0;  // what WritePrinter took beyond the pre-file header
    {
        CUserModeJob job;
        job.Init(nullptr, 7);
        job.StartPage();
        bool ok = true;
        for (size_t at = 0, k = 0; ok && at < length; ++k) {
            // Pieces of 1 to 256 bytes, or the whole rest for a size byte of 0.
            const size_t piece = pieces[k % 4] ? std::min<size_t>(pieces[k % 4], length - at) : length - at;
            DWORD written = 0;
            ok = job.WritePrinter(stream + at, static_cast<DWORD>(piece), &written);
            if (written > piece) std::abort();
            at += piece;
        }
        spoolBytes = length > CUserModeJob::kPreFileHeaderSize ? length - CUserModeJob::kPreFileHeaderSize : 0;
        job.EndDoc();
    }
    orv::fuzz::CheckJobEnd(spoolBytes);
    return 0;
}
