// The port monitor of the product's printer: one port, named by the identity's port
// name, that accepts and drops every byte (the job's data is taken over before it reaches
// the port). Built twice: with wide text for the NT family (orvmon2) and with 8-bit text
// for Windows 9x (orvmon2a), each with the monitor table of its system.
#include <win/error.h>
#include <win/wstring.h>
#include <win/module.h>
#include <win/spool.h>

#include <cstring>
#include <new>

#include "ErrorReport.h"
#include "ProductIdentity.h"

// Gives the print spooler a table of port functions for a single port whose data is discarded. On
// load, DllMain sets up the identity that supplies the port's name and title; the spooler then
// obtains the table through one of the Initialize exports and calls the functions in it. Thin
// wrappers with the signatures of each system's table forward to shared Impl functions. OpenPort
// creates the record that serves as the port handle, StartDocPort stores a printer handle in it,
// EndDocPort closes that handle, and ClosePort frees the record.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The state behind a port handle, alive from OpenPort to ClosePort. A null printer means no
// printer handle is held; EndDocPort and ClosePort test for that before calling ClosePrinter.
struct PortInfo {
    HANDLE printer;
    DWORD jobId;
};

#ifdef UNICODE
using PortInfo1 = PORT_INFO_1W;
using PortInfo2 = PORT_INFO_2W;
#else
using PortInfo1 = PORT_INFO_1A;
using PortInfo2 = PORT_INFO_2A;
#endif

// Counts characters including the NUL, not bytes, so callers multiply by sizeof(TCHAR): "ORV2:"
// counts 6, which is 12 bytes in the wide build and 6 in the 8-bit one.
size_t Chars(LPCTSTR text) { return static_cast<size_t>(lstrlen(text)) + 1; }

// Copies a text with its NUL below `end`, which moves down past it.
LPTSTR PackBelow(LPBYTE& end, LPCTSTR text) {
    size_t bytes = Chars(text) * sizeof(TCHAR);
    // Nothing here checks for room: the caller must have made sure that all its texts fit above
    // the record.
    end -= bytes;
    std::memcpy(end, text, bytes);
    return reinterpret_cast<LPTSTR>(end);
}

// Puts one record at the start of the buffer and its texts at the end, so the record's pointers
// lead into the caller's own buffer and nothing has to be freed separately.
BOOL EnumPortsImpl(DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned) {
    LPCTSTR port = Identity().portName, title = Identity().appTitle;
    size_t bytes;
    // Level 2 counts the title twice because the monitor name and the description each get their
    // own copy.
    if (level == 1) bytes = sizeof(PortInfo1) + Chars(port) * sizeof(TCHAR);
    else if (level == 2) bytes = sizeof(PortInfo2) + (Chars(port) + 2 * Chars(title)) * sizeof(TCHAR);
    else {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // Set before the size check, so that a first call without a buffer fails but still learns the
    // size to allocate. An invalid level has already returned and leaves both outputs untouched.
    if (needed) *needed = static_cast<DWORD>(bytes);
    if (returned) *returned = 0;
    if (!ports || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Packing starts from the size given, not the size needed: in a 100-byte buffer a 12-byte name
    // starts at offset 88, and the unused gap lies between record and texts.
    LPBYTE end = ports + size;
    LPTSTR portCopy = PackBelow(end, port);
    if (level == 1) {
        reinterpret_cast<PortInfo1*>(ports)->pName = portCopy;
    } else {
        auto* info = reinterpret_cast<PortInfo2*>(ports);
        // Also zeroes the structure's reserved field, which no assignment below sets.
        std::memset(info, 0, sizeof *info);
        info->pPortName = portCopy;
        info->pMonitorName = PackBelow(end, title);
        info->pDescription = PackBelow(end, title);
        info->fPortType = PORT_TYPE_WRITE;
    }
    if (returned) *returned = 1;
    return TRUE;
}

BOOL OpenPortImpl(LPHANDLE handle) {
    // The nothrow form turns a failed allocation into FALSE, so no exception passes into the
    // spooler. The braces leave the printer null, so a port closed without a job has nothing to
    // release.
    auto* info = new (std::nothrow) PortInfo{};
    if (!info) {
        ErrorBoxText(TEXT("new PortInfo failed"));
        return FALSE;
    }
    *handle = info;
    return TRUE;
}

BOOL StartDocPortImpl(HANDLE handle, LPTSTR printer, DWORD jobId) {
    auto* info = static_cast<PortInfo*>(handle);
    if (!info) return FALSE;
    *info = PortInfo{};
    if (!OpenPrinter(printer, &info->printer, nullptr)) {
        // Keeps EndDocPort and ClosePort from closing a handle that was never opened.
        info->printer = nullptr;
        return FALSE;
    }
    info->jobId = jobId;
    return TRUE;
}

BOOL WritePortImpl(HANDLE, LPBYTE, DWORD size, LPDWORD written) {
    // The full size is reported as written, so a caller comparing the two counts sees nothing left
    // to send.
    if (written) *written = size;
    return TRUE;
}

BOOL ReadPortImpl(HANDLE, LPBYTE, DWORD, LPDWORD read) {
    if (read) *read = 0;
    return FALSE;
}

BOOL EndDocPortImpl(HANDLE handle) {
    auto* info = static_cast<PortInfo*>(handle);
    if (info && info->printer) {
        ClosePrinter(info->printer);
        // Without this, ClosePort would close the same printer handle a second time.
        info->printer = nullptr;
    }
    return TRUE;
}

BOOL ClosePortImpl(HANDLE handle) {
    auto* info = static_cast<PortInfo*>(handle);
    // Covers a port closed while its document is still open; after EndDocPort the printer is
    // already null.
    if (info && info->printer) ClosePrinter(info->printer);
    delete info;
    return TRUE;
}

// The single port is the monitor's own: another is not made, nor is it removed, and a
// request to do so says so instead of answering success.
BOOL NotSupported() {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

}  // namespace

#ifdef UNICODE

namespace {

BOOL EnumPorts(LPWSTR, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumPortsImpl(level, ports, size, needed, returned);
}
BOOL OpenPort(LPWSTR, LPHANDLE handle) { return OpenPortImpl(handle); }
BOOL StartDocPort(HANDLE handle, LPWSTR printer, DWORD jobId, DWORD, LPBYTE) {
    return StartDocPortImpl(handle, printer, jobId);
}
BOOL WritePort(HANDLE h, LPBYTE data, DWORD size, LPDWORD written) { return WritePortImpl(h, data, size, written); }
BOOL ReadPort(HANDLE h, LPBYTE data, DWORD size, LPDWORD read) { return ReadPortImpl(h, data, size, read); }
BOOL EndDocPort(HANDLE h) { return EndDocPortImpl(h); }
BOOL ClosePort(HANDLE h) { return ClosePortImpl(h); }
BOOL AddPort(LPWSTR, HWND, LPWSTR) { return NotSupported(); }
BOOL AddPortEx(LPWSTR, DWORD, LPBYTE, LPWSTR) { return NotSupported(); }
BOOL ConfigurePort(LPWSTR, HWND, LPWSTR) { return TRUE; }  // nothing to configure
BOOL DeletePort(LPWSTR, HWND, LPWSTR) { return NotSupported(); }

// Filled by position, so the order must follow MONITOR's fields. Null marks calls this monitor
// does not offer, such as OpenPortEx and the Xcv functions.
const MONITOR kTable = {EnumPorts, OpenPort,  nullptr,   StartDocPort,  WritePort, ReadPort,
                        EndDocPort, ClosePort, AddPort,  AddPortEx,     ConfigurePort, DeletePort,
                        nullptr,   nullptr,   nullptr,   nullptr,       nullptr};
// The size is that of the inner MONITOR table, not of the whole MONITOREX.
MONITOREX g_monitorEx = {sizeof(MONITOR), kTable};

}  // namespace

EXPORT BOOL InitializeMonitorEx(LPWSTR, LPMONITOR monitor) {
    if (!monitor) return FALSE;
    *monitor = kTable;
    return TRUE;
}

// Returns the library's own static table, which the caller must not free and which is gone once
// the library unloads; InitializeMonitorEx copies the table instead.
EXPORT LPMONITOREX InitializePrintMonitor(LPWSTR) { return &g_monitorEx; }

#else

// The Windows 9x table: 13 slots in that system's order.
struct Monitor9x {
    BOOL (*pfnEnumPorts)(LPSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD);
    BOOL (*pfnOpenPort)(LPSTR, LPHANDLE);
    void* pfnOpenPortEx;
    BOOL (*pfnStartDocPort)(HANDLE, LPSTR, DWORD, DWORD, LPBYTE);
    BOOL (*pfnWritePort)(HANDLE, LPBYTE, DWORD, LPDWORD);
    BOOL (*pfnReadPort)(HANDLE, LPBYTE, DWORD, LPDWORD);
    BOOL (*pfnEndDocPort)(HANDLE);
    BOOL (*pfnClosePort)(HANDLE);
    BOOL (*pfnAddPort)(LPSTR, HWND, LPSTR);
    BOOL (*pfnConfigurePort)(LPSTR, HWND, LPSTR);
    BOOL (*pfnDeletePort)(LPSTR, HWND, LPSTR);
    void* pfnGetPrinterDataFromPort;
    void* pfnSetPortTimeOuts;
};
// Catches a slot added or dropped, but not two slots swapped; the order must be kept by hand.
static_assert(sizeof(Monitor9x) == 13 * sizeof(void*));

namespace {

BOOL EnumPorts(LPSTR, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumPortsImpl(level, ports, size, needed, returned);
}
BOOL OpenPort(LPSTR, LPHANDLE handle) { return OpenPortImpl(handle); }
BOOL StartDocPort(HANDLE handle, LPSTR printer, DWORD jobId, DWORD, LPBYTE) {
    return StartDocPortImpl(handle, printer, jobId);
}
BOOL WritePort(HANDLE h, LPBYTE data, DWORD size, LPDWORD written) { return WritePortImpl(h, data, size, written); }
BOOL ReadPort(HANDLE h, LPBYTE data, DWORD size, LPDWORD read) { return ReadPortImpl(h, data, size, read); }
BOOL EndDocPort(HANDLE h) { return EndDocPortImpl(h); }
BOOL ClosePort(HANDLE h) { return ClosePortImpl(h); }
BOOL AddPort(LPSTR, HWND, LPSTR) { return NotSupported(); }
BOOL ConfigurePort(LPSTR, HWND, LPSTR) { return TRUE; }  // nothing to configure
BOOL DeletePort(LPSTR, HWND, LPSTR) { return NotSupported(); }

// Unlike the wide table, this one has no AddPortEx slot, so ConfigurePort directly follows
// AddPort.
const Monitor9x kTable = {EnumPorts, OpenPort, nullptr,       StartDocPort, WritePort, ReadPort, EndDocPort,
                          ClosePort, AddPort,  ConfigurePort, DeletePort,   nullptr,   nullptr};

}  // namespace

EXPORT BOOL InitializeMonitorEx(LPSTR, Monitor9x* monitor) {
    if (!monitor) return FALSE;
    *monitor = kTable;
    return TRUE;
}

// Not used on Windows 9x.
EXPORT void* InitializePrintMonitor(LPSTR) { return nullptr; }

#endif

EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    // Returning FALSE on attach makes the load itself fail, so no table is handed out without an
    // identity for EnumPorts to read.
    if (reason == DLL_PROCESS_ATTACH) return InitProductIdentity(module) ? TRUE : FALSE;
    if (reason == DLL_PROCESS_DETACH) FreeResourceLibrary();
    return TRUE;
}
