// A handler library for tests: it records every call of the nine handler exports, one
// line each, in the file that ORV2_TEST_HANDLER_LOG names, and answers as the job's
// document name asks:
//   "refuse..."  OnStartDocA answers 0 (the job is refused);
//   "busyN..."   OnEndDocA answers 0 (busy, may-delete 0) the first N times it sees the job;
//   "restart..." OnEndDocA answers 2 (start again) the first time;
//   "keep..."    OnEndDocA leaves may-delete 0 (the handler keeps its state).
// and as the job's file asks:
//   "<file>.hold" beside it: OnEndDocA lasts until a message another thread sent waits for
//                the dispatcher's thread (a conversion that ends while a program waits for
//                an answer), a minute at most;
//   "<file>.serve" beside it: OnEndDocA serves the first message another thread sends to
//                the dispatcher's thread, as a handler that waits for a conversion on a
//                thread of its own does, then ends ("Serving" and "Served" in the log);
//   "<file>.pump" beside it: OnEndDocA runs a message loop, as a document window does,
//                and sets the dispatcher's ready timer, as the window does when it is
//                ready, until another job's OnEndDocA has run inside it, a minute at
//                most ("Pumping" and "Pumped" in the log).
// and as the printer's name asks:
//   "once..."    only the first CreateHandlerA for the printer makes a handler, which lets
//                itself go after each start (no handler can take the job's end).
// Built only for the tests, loaded as the product's handler file.
#include <win/file.h>
#include <win/user.h>
#include <win/sync.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Callback = void* (*)(DWORD, uintptr_t);

std::mutex g_lock;
DWORD g_nextId = 1;
std::map<std::pair<DWORD, DWORD>, int> g_endCalls;  // (handler, job id) -> OnEndDocA calls
std::map<DWORD, std::string> g_printers;              // handler -> printer

void Log(const std::string& line) {
    const char* path = std::getenv("ORV2_TEST_HANDLER_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

DWORD U32(const BYTE* at) { return at[0] | at[1] << 8 | at[2] << 16 | DWORD(at[3]) << 24; }
std::string Text(const BYTE* at, size_t size) { return std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), size)); }

// The record's fields as one line of tab-separated "name=value" fields.
std::string Describe(const BYTE* job) {
    char head[160];
    std::snprintf(head, sizeof head, "\tversion=%u\tjob=%u\tkind=%u\tbuild=%u\tshowdlg=%u\tend=%u\tdelete=%u\tword=%u\taction=%u",
                  U32(job), U32(job + 4), job[8] | job[9] << 8, job[10] | job[11] << 8, U32(job + 12), U32(job + 16),
                  U32(job + 20), U32(job + 24), job[804] | job[805] << 8);
    return std::string(head) + "\tdoc=" + Text(job + 28, 256) + "\tprinter=" + Text(job + 284, 260) +
           "\tspool=" + Text(job + 544, 260) + "\texec=" + Text(job + 806, 260);
}

bool Begins(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Polls until `ready`, a minute at most.
template <typename Ready>
void WaitAMinuteFor(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void HoldWhileMarked(const std::string& spool) {
    const std::string mark = spool + ".hold";
    if (GetFileAttributesA(mark.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    Log("Holding " + spool);
    WaitAMinuteFor([] { return (GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) != 0; });
}

void ServeWhileMarked(const std::string& spool) {
    if (GetFileAttributesA((spool + ".serve").c_str()) == INVALID_FILE_ATTRIBUTES) return;
    Log("Serving " + spool);
    WaitAMinuteFor([] { return (GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) != 0; });
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    Log("Served " + spool);
}

int g_endCallsInAll = 0;  // OnEndDocA calls of this process

void PumpWhileMarked(const std::string& spool) {
    if (GetFileAttributesA((spool + ".pump").c_str()) == INVALID_FILE_ATTRIBUTES) return;
    Log("Pumping " + spool);
    SetTimer(FindWindowA("ORV2_DispWndClass", nullptr), 0, 0, nullptr);
    const int before = g_endCallsInAll;
    WaitAMinuteFor([&] {
        MSG msg;
        while (g_endCallsInAll == before && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        return g_endCallsInAll != before;
    });
    Log("Pumped " + spool);
}

// Whether a handler was made for a "once" printer before; kept in the environment, which
// outlives the library's unloading.
bool MadeBefore(const std::string& printer) {
    const char* made = std::getenv("ORV2_TEST_HANDLER_MADE");
    std::string list = made ? made : "|";
    if (list.find("|" + printer + "|") != std::string::npos) return true;
    setenv("ORV2_TEST_HANDLER_MADE", (list + printer + "|").c_str(), 1);
    return false;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT DWORD CreateHandlerA(const char* printer, Callback, int mode, void*, int* pageCount) {
    if (pageCount) *pageCount = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    const std::string name = printer ? printer : "";
    DWORD id = Begins(name, "once") && MadeBefore(name) ? 0 : g_nextId++;
    if (id) g_printers[id] = name;
    Log("CreateHandlerA " + std::to_string(id) + " mode=" + std::to_string(mode) + " printer=" + name);
    return id;
}

EXPORT DWORD CreateHandlerW(const char16_t*, Callback, int, void*, int* pageCount) {
    if (pageCount) *pageCount = 0;
    Log("CreateHandlerW");
    return 0;
}

EXPORT void DeleteHandler(DWORD handler) { Log("DeleteHandler " + std::to_string(handler)); }

EXPORT int IsHandlerActive(DWORD handler) {
    Log("IsHandlerActive " + std::to_string(handler));
    return 0;
}

EXPORT int OnStartDocA(DWORD handler, BYTE* job, int* result, int* mayDelete) {
    std::string line = Describe(job);
    Log("OnStartDocA " + std::to_string(handler) + line);
    if (Begins(Text(job + 28, 256), "refuse")) *result = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    if (Begins(g_printers[handler], "once")) *mayDelete = 1;
    return 1;
}

EXPORT int OnEndDocA(DWORD handler, BYTE* job, int* result, int* mayDelete) {
    std::string doc = Text(job + 28, 256);
    int calls;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        calls = ++g_endCalls[{handler, U32(job + 4)}];
    }
    Log("OnEndDocA " + std::to_string(handler) + Describe(job));
    ++g_endCallsInAll;
    HoldWhileMarked(Text(job + 544, 260));
    ServeWhileMarked(Text(job + 544, 260));
    PumpWhileMarked(Text(job + 544, 260));
    // A busy handler keeps its state: the job is offered to it again.
    if (Begins(doc, "busy") && calls <= std::atoi(doc.c_str() + 4)) {
        *result = 0;
        *mayDelete = 0;
    }
    if (Begins(doc, "restart") && calls == 1) *result = 2;
    if (Begins(doc, "keep")) *mayDelete = 0;
    // The handler's word comes back on the next call of the same job.
    job[24] = BYTE(calls);
    return 1;
}

EXPORT int OnAbortDocA(DWORD handler, BYTE* job, int*, int*) {
    Log("OnAbortDocA " + std::to_string(handler) + Describe(job));
    return 1;
}

EXPORT int OnDispatcherStartup(Callback, int machine, int session, int dispatcher) {
    Log("OnDispatcherStartup " + std::to_string(machine) + " " + std::to_string(session) + " " + std::to_string(dispatcher));
    return 1;
}

EXPORT void PreUnload() { Log("PreUnload"); }
