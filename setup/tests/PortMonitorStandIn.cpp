// A port monitor for the setup's tests while the product's own is not built: it lists the
// product's port "ORV2:" and keeps each job's bytes in port-ORV2.bin of the machine root.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char16_t kPort[] = u"ORV2:";

std::string PortFile() {
    const char* root = std::getenv("ORV2_ROOT");
    return std::string(root ? root : ".") + "/port-ORV2.bin";
}

BOOL EnumPortsHook(LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    if (level != 1 && level != 2) return FALSE;
    size_t record = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
    size_t total = record + sizeof kPort;
    *needed = DWORD(total);
    *returned = 0;
    if (!buffer || size < total) return FALSE;
    auto* name = reinterpret_cast<WCHAR*>(buffer + record);
    std::memcpy(name, kPort, sizeof kPort);
    if (level == 1) {
        PORT_INFO_1W info{name};
        std::memcpy(buffer, &info, record);
    } else {
        PORT_INFO_2W info{};
        info.pPortName = name;
        info.fPortType = PORT_TYPE_WRITE;
        std::memcpy(buffer, &info, record);
    }
    *returned = 1;
    return TRUE;
}

BOOL OpenPortHook(LPWSTR, LPHANDLE handle) {
    *handle = reinterpret_cast<HANDLE>(1);
    return TRUE;
}
BOOL StartDocPortHook(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return TRUE; }
BOOL WritePortHook(HANDLE, LPBYTE data, DWORD size, LPDWORD written) {
    if (FILE* f = std::fopen(PortFile().c_str(), "ab")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    *written = size;
    return TRUE;
}
BOOL ReadPortHook(HANDLE, LPBYTE, DWORD, LPDWORD read) {
    *read = 0;
    return FALSE;
}
BOOL EndDocPortHook(HANDLE) { return TRUE; }
BOOL ClosePortHook(HANDLE) { return TRUE; }

MONITOREX g_monitor = {sizeof(MONITOR),
                       {EnumPortsHook, OpenPortHook, nullptr, StartDocPortHook, WritePortHook, ReadPortHook,
                        EndDocPortHook, ClosePortHook, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr}};

}  // namespace

extern "C" __attribute__((visibility("default"))) LPMONITOREX InitializePrintMonitor(LPWSTR) { return &g_monitor; }
