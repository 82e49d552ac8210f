// Fuzz target: strings of an archive as the preview reads its stored documents. The
// first byte picks the readers (8-bit, UTF-16, counted, counted in characters) applied in
// turn to the rest. A length up to 2^64 must fail at the end of the data without taking
// memory for bytes that are not there; a string never holds more than the data gave;
// what is written reads back the same.
#include <afx.h>

#include <StringHolders.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void RoundTrip(const CStringA& narrow, const CStringW& wide, const CString& counted) {
    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        out << narrow << wide;
        if (!ArchiveWriteString(out, counted)) std::abort();
        out.Close();
    }
    CMemFile again(file.Bytes().data(), static_cast<UINT>(file.Bytes().size()));
    CArchive in(&again, CArchive::load);
    CStringA narrowBack;
    CStringW wideBack;
    CString countedBack;
    in >> narrowBack >> wideBack;
    if (!ArchiveReadCountedString(countedBack, in, FALSE)) std::abort();
    // A counted string is written up to its first NUL.
    if (!(narrowBack == narrow) || !(wideBack == wide) || !(countedBack == CString(counted.GetString())) ||
        in.IsFailed())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t plan = data[0];
    CMemFile file(data + 1, static_cast<UINT>(size - 1));
    CArchive in(&file, CArchive::load);
    const size_t limit = size - 1;
    CStringA narrow;
    CStringW wide;
    CString counted;
    for (int step = 0; step < 4 && !in.IsFailed(); ++step) {
        switch ((plan >> (2 * step)) & 3) {
        case 0:
            in >> narrow;
            if (static_cast<size_t>(narrow.GetLength()) > limit) std::abort();
            break;
        case 1:
            in >> wide;
            if (static_cast<size_t>(wide.GetLength()) > limit) std::abort();
            break;
        case 2:
            if (ArchiveReadCountedString(counted, in, FALSE) != !in.IsFailed()) std::abort();
            if (static_cast<size_t>(counted.GetLength()) > limit) std::abort();
            break;
        default:
            ArchiveReadCountedString(counted, in, TRUE);
            if (static_cast<size_t>(counted.GetLength()) > limit) std::abort();
            break;
        }
    }
    RoundTrip(narrow, wide, counted);
    return 0;
}
