// A library with an entry point, for the loader's tests: it writes each call into the
// file named by ORV_ENTRY_LOG and refuses to load when ORV_ENTRY_REFUSE is set. Its
// thread-local data is one small block that each thread gets when it first asks for it.
#include <win/module.h>

#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (const char* log = std::getenv("ORV_ENTRY_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fputs(reason == DLL_PROCESS_ATTACH ? "attach\n" : reason == DLL_PROCESS_DETACH ? "detach\n" : "other\n",
                       f);
            std::fclose(f);
        }
    }
    return !(reason == DLL_PROCESS_ATTACH && std::getenv("ORV_ENTRY_REFUSE"));
}

namespace {
thread_local int t_data = 0;
}

extern "C" __attribute__((visibility("default"))) int* ThreadData() { return &t_data; }
