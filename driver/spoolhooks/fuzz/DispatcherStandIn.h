// The dispatcher's side of a print job, answered inside the process for the targets of
// the spooler hooks: every job accepted, its file C:\~ORV1.tmp, the path a finished job
// is handed over with kept in C:\handed-over, where the target (or the library loaded by
// it) and the target alike can see it.
#pragma once

#include <win/file.h>
#include <win/codepage.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orv::fuzz {

inline constexpr char16_t kJobFile[] = u"C:\\~ORV1.tmp";
inline constexpr char16_t kHandedOverNote[] = u"C:\\handed-over";

inline std::string Native(const std::u16string& path) {
    std::string native;
    if (!orv::ToNativePath(path, native)) std::abort();
    return native;
}

// Before a job: no job file, nothing handed over.
inline void ForgetJob() {
    std::error_code ec;
    std::filesystem::remove(Native(kJobFile), ec);
    std::filesystem::remove(Native(kHandedOverNote), ec);
}

inline bool WasHandedOver() {
    std::error_code ec;
    return std::filesystem::exists(Native(kHandedOverNote), ec);
}

// After a job whose spool file (the stream less its pre-file header) had `spoolBytes`:
// no write landed outside the bytes written. The file handed over is the job file and
// never longer than the spool file; a job not handed over leaves no file behind.
inline void CheckJobEnd(size_t spoolBytes) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(Native(kJobFile), ec);
    std::ifstream note(Native(kHandedOverNote), std::ios::binary);
    if (!note) {
        if (exists) std::abort();
        return;
    }
    const std::string handedOver((std::istreambuf_iterator<char>(note)), std::istreambuf_iterator<char>());
    if (handedOver != orv::WideToUtf8(kJobFile) || !exists ||
        std::filesystem::file_size(Native(kJobFile), ec) > spoolBytes)
        std::abort();
}

}  // namespace orv::fuzz
