// named-objects [--remove] DIR...
// Lists this user's named objects (events, mutexes, semaphores, mappings shared between
// processes) whose machine root is DIR or lies below it, one a line: "held" or "unheld",
// the machine root, the object's file. With --remove, those no process holds are removed
// (nobody can use them: a root's processes have ended) and listed. The end-to-end scripts
// clear their roots with it, and ./test.sh finds what a run left behind.
#include <win/types.h>
#include <win/namedobjects.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: named-objects [--remove] DIR...\n"
    "Lists the named objects of the machine roots that are DIR or lie below it:\n"
    "held or unheld, the machine root, the object's file in /dev/shm.\n"
    "  --remove   remove those no process holds (and list them)\n";

}  // namespace

int main(int argc, char** argv) {
    bool remove = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--remove") == 0) {
            remove = true;
        } else if (argv[i][0] == '-' || !argv[i][0]) {
            std::fprintf(stderr, "named-objects: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else {
            folders.push_back(argv[i]);
        }
    }
    if (folders.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    for (const std::string& folder : folders) {
        for (const orv::NamedObjectFile& object : orv::NamedObjectsWithin(folder)) {
            if (remove && object.held) continue;
            std::printf("%s %s %s\n", object.held ? "held" : "unheld", object.root.c_str(), object.path.c_str());
        }
        if (remove) orv::RemoveNamedObjectsWithin(folder, false);
    }
    return 0;
}
