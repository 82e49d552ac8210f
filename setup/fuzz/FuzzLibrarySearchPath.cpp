// Fuzz target: the setup's reader of the libraries a program or library names and the
// folders it has the linker look in, over a file holding the input. Whatever the bytes,
// the reader answers without waiting and within a real file's names: a file it accepts
// names no library by a path, its search path is no longer than the names it may read, and
// a refusal says why. Only the file's own folder passes the judgement.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "../LibrarySearchPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One file in memory for the whole run, written anew for each input.
    static const int fd = memfd_create("library", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    const std::string file = "/proc/self/fd/" + std::to_string(fd);
    LibrarySearchPath path;
    std::string why;
    if (!ReadLibrarySearchPath(file, path, why)) {
        if (why.empty()) std::abort();
        return 0;
    }
    size_t text = 0;
    for (const std::string& entry : path.entries) text += entry.size();
    if (text > kMostNameBytes || (!path.executable && !path.entries.empty())) std::abort();
    if (SearchPathIsOwnFolder(path.entries, why)) {
        for (const std::string& entry : path.entries)
            if (entry != "$ORIGIN" && entry != "${ORIGIN}") std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
