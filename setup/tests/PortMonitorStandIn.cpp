// A port monitor for the setup's tests while the product's own is not built: it lists one
// port named like the monitor ("ORV2:") and keeps each job's bytes in port.bin of the
// machine root.
#include <win/spool.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Holds at most 63 characters and the terminator; this default stays when InitializePrintMonitor
// gets no usable name.
WCHAR g_port[64] = u"ORV2:";

std::string PortFile() {
    const char* root = std::getenv("ORV2_ROOT");
    return std::string(root ? root : ".") + "/port.bin";
}

// Serves the usual two calls: *needed is set even when the buffer is missing or too small, so the
// caller can come back with enough room. The name lies right behind the record in the same buffer;
// "ORV2:" takes 6 units with its terminator, 12 bytes.
BOOL EnumPortsHook(LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    if (level != 1 && level != 2) return FALSE;
    size_t record = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
    size_t length = std::char_traits<char16_t>::length(g_port) + 1;
    size_t total = record + length * sizeof(WCHAR);
    *needed = DWORD(total);
    *returned = 0;
    if (!buffer || size < total) return FALSE;
    auto* name = reinterpret_cast<WCHAR*>(buffer + record);
    std::memcpy(name, g_port, length * sizeof(WCHAR));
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

// The handle is a dummy that is not null; the other hooks ignore it.
BOOL OpenPortHook(LPWSTR, LPHANDLE handle) {
    *handle = reinterpret_cast<HANDLE>(1);
    return TRUE;
}
BOOL StartDocPortHook(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return TRUE; }
BOOL WritePortHook(HANDLE, LPBYTE data, DWORD size, LPDWORD written) {
    // Appending keeps successive writes, and successive jobs, one after another in the same file.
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

// The size is that of the inner MONITOR table, not of the whole MONITOREX; a null entry is a
// function not offered.
MONITOREX g_monitor = {sizeof(MONITOR),
                       {EnumPortsHook, OpenPortHook, nullptr, StartDocPortHook, WritePortHook, ReadPortHook,
                        EndDocPortHook, ClosePortHook, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr}};

}  // namespace

// The monitor's key ends in its name, which names the port.
extern "C" __attribute__((visibility("default"))) LPMONITOREX InitializePrintMonitor(LPWSTR root) {
    std::u16string key = root ? root : u"";
    // Without a backslash find_last_of gives npos, and npos + 1 is 0, so the whole key is the
    // name; "Monitors\ORV1:" gives "ORV1:".
    std::u16string name = key.substr(key.find_last_of(u'\\') + 1);
    if (!name.empty() && name.size() < 64) std::memcpy(g_port, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return &g_monitor;
}
