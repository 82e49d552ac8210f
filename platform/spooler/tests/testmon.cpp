// A port monitor for the spooler's tests: port TEST1: and the ports added through it
// (kept in test-ports.txt), each call recorded, and the bytes of each port kept in
// port-<name>.bin.
#include <win/spool.h>
#include <cstring>
#include <fstream>
#include <vector>

#include "TestLog.h"

using namespace orv::spooler::test;

namespace {

// The state behind one open port handle: OpenPortHook allocates it, ClosePortHook deletes it, and
// the calls between cast the handle back to it. The printer stays empty and the job 0 until
// StartDocPortHook fills them.
struct Port {
    std::string name, printer;
    DWORD job = 0;
};

// Rereads the file on each call instead of keeping a list in memory, so ports added from another
// process with the same machine root show up. With no file the result is TEST1: alone.
std::vector<std::string> Ports() {
    std::vector<std::string> ports = {"TEST1:"};
    std::ifstream in(RootFile("test-ports.txt"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ports.push_back(line);
    return ports;
}

// Starts at index 1 because Ports() puts TEST1: in front by itself; writing it too would list it
// twice on the next read. Callers must therefore keep TEST1: first.
void SavePorts(const std::vector<std::string>& ports) {
    std::ofstream out(RootFile("test-ports.txt"), std::ios::trunc);
    for (size_t i = 1; i < ports.size(); ++i) out << ports[i] << "\n";
}

BOOL EnumPortsHook(LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    std::vector<std::string> ports = Ports();
    size_t record = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
    // An unknown level is refused before the two counts are written, so they keep the caller's
    // values.
    if (level != 1 && level != 2) {
        return FALSE;
    }
    size_t total = ports.size() * record;
    for (const std::string& p : ports) total += (p.size() + 1) * sizeof(WCHAR) * (level == 1 ? 1 : 2);
    *needed = static_cast<DWORD>(total);
    *returned = 0;
    // A null or short buffer fails with the size already in *needed, so a caller can ask first,
    // allocate and call again.
    if (!buffer || size < total) {
        return FALSE;
    }
    WCHAR* strings = reinterpret_cast<WCHAR*>(buffer + ports.size() * record);
    // Copies one string to the free space behind the record array, moves that position on and
    // returns where the copy starts, for the record to point at.
    auto put = [&](const std::string& s) {
        WCHAR* at = strings;
        for (char c : s) *strings++ = static_cast<WCHAR>(c);
        *strings++ = 0;
        return at;
    };
    for (size_t i = 0; i < ports.size(); ++i) {
        if (level == 1) {
            PORT_INFO_1W info{put(ports[i])};
            memcpy(buffer + i * record, &info, record);
        } else {
            PORT_INFO_2W info{};
            info.pPortName = put(ports[i]);
            info.pMonitorName = nullptr;
            info.pDescription = put("Test port");
            info.fPortType = PORT_TYPE_WRITE;
            memcpy(buffer + i * record, &info, record);
        }
    }
    *returned = static_cast<DWORD>(ports.size());
    // Runs after the normal fill. At level 2 only the count is falsified; at level 1 the first
    // record is overwritten as well.
    if (getenv("ORV_TEST_MONITOR_LIES")) {
        // A broken monitor: more records than it laid out, names pointing outside the buffer.
        *returned = 1000;
        if (level == 1) {
            PORT_INFO_1W info{reinterpret_cast<WCHAR*>(buffer) - 64};
            memcpy(buffer, &info, sizeof info);
        }
    }
    return TRUE;
}

// Any name is accepted, without a look at Ports().
BOOL OpenPortHook(LPWSTR name, LPHANDLE handle) {
    Log("OpenPort " + Narrow(name));
    *handle = new Port{Narrow(name), {}, 0};
    return TRUE;
}

BOOL StartDocPortHook(HANDLE handle, LPWSTR printer, DWORD job, DWORD level, LPBYTE info) {
    auto* port = static_cast<Port*>(handle);
    port->printer = Narrow(printer);
    port->job = job;
    // Another level or a null info logs an empty document name.
    std::string document = level == 1 && info ? Narrow(reinterpret_cast<DOC_INFO_1W*>(info)->pDocName) : "";
    Log("StartDocPort " + port->printer + " " + std::to_string(job) + " " + document);
    return TRUE;
}

BOOL WritePortHook(HANDLE handle, LPBYTE data, DWORD size, LPDWORD written) {
    auto* port = static_cast<Port*>(handle);
    Log("WritePort " + std::to_string(size));
    // The name is cut at its colon, so TEST2: goes to port-TEST2.bin. Append adds to the end, so
    // successive writes and jobs accumulate there.
    std::string file = "port-" + port->name.substr(0, port->name.find(':')) + ".bin";
    Append(file.c_str(), data, size);
    *written = size;
    return TRUE;
}

BOOL ReadPortHook(HANDLE, LPBYTE, DWORD, LPDWORD read) {
    *read = 0;
    return FALSE;
}

BOOL EndDocPortHook(HANDLE) {
    Log("EndDocPort");
    return TRUE;
}

BOOL ClosePortHook(HANDLE handle) {
    Log("ClosePort");
    delete static_cast<Port*>(handle);
    return TRUE;
}

BOOL AddPortHook(LPWSTR, HWND, LPWSTR monitor) {
    std::vector<std::string> ports = Ports();
    // The number comes from the count of ports: with TEST1: alone, the new one is TEST2:.
    ports.push_back("TEST" + std::to_string(ports.size() + 1) + ":");
    SavePorts(ports);
    Log("AddPort " + Narrow(monitor) + " " + ports.back());
    return TRUE;
}

BOOL ConfigurePortHook(LPWSTR, HWND, LPWSTR port) {
    Log("ConfigurePort " + Narrow(port));
    return TRUE;
}

BOOL DeletePortHook(LPWSTR, HWND, LPWSTR name) {
    std::vector<std::string> ports = Ports();
    std::string port = Narrow(name);
    // The search skips index 0, so deleting TEST1: fails just like an unknown name, with nothing
    // logged.
    for (size_t i = 1; i < ports.size(); ++i) {
        if (ports[i] == port) {
            ports.erase(ports.begin() + static_cast<long>(i));
            SavePorts(ports);
            Log("DeletePort " + port);
            return TRUE;
        }
    }
    return FALSE;
}

// The entries are positional and must keep the order of the MONITOR fields; a null marks a call
// this monitor does not offer.
MONITOREX g_monitor = {sizeof(MONITOR),
                       {EnumPortsHook, OpenPortHook, nullptr, StartDocPortHook, WritePortHook, ReadPortHook,
                        EndDocPortHook, ClosePortHook, AddPortHook, nullptr, ConfigurePortHook, DeletePortHook,
                        nullptr, nullptr, nullptr, nullptr, nullptr}};

}  // namespace

// Each call hands out the same static table, which the caller must not free.
extern "C" __attribute__((visibility("default"))) LPMONITOREX InitializePrintMonitor(LPWSTR root) {
    Log("InitializePrintMonitor " + Narrow(root));
    return &g_monitor;
}
