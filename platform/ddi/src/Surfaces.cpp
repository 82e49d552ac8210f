// Surfaces, palettes and printer output: the engine services a driver calls to set up
// its device and to send bytes to its printer; also the printers' drivers and the hook log.
#include <win/error.h>
#include <win/codepage.h>
#include <win/spool.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "Engine.h"

namespace orv::ddi {

namespace {

// Hands out handles for surfaces, palettes and printer ports, keeps the objects behind them in
// shared tables, and carries a driver's bytes to their destination. The tables are guarded by this
// one lock; the hook log has a lock of its own. A write through EngWritePrinter looks its port up,
// then goes to the spooler, to a file opened for that call, or nowhere. On spooler ports, page and
// end calls do something only after StartPortDocument has succeeded; otherwise they just return
// true.
std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

// Handles are small numbers, never addresses, so a stale one misses instead of reaching
// freed memory.
struct Tables {
    std::unordered_map<uintptr_t, std::unique_ptr<EngineSurface>> surfaces;
    std::unordered_map<uintptr_t, std::vector<ULONG>> palettes;
    std::unordered_map<uintptr_t, std::unique_ptr<PrinterPort>> ports;
    // Shared by all three tables and read or changed only under TableLock. Next() adds before it
    // returns, so the first value is 0x2004, then 0x2008, and a closed handle's number does not
    // come back.
    uintptr_t next = 0x2000;
    uintptr_t Next() { return next += 4; }
};

Tables& T() {
    static Tables* tables = new Tables;  // outlives static objects that still hold handles
    return *tables;
}

struct Log {
    std::mutex lock;
    std::vector<HookCall> calls;
    std::string file;
    std::atomic<bool> on{false};
};

Log& TheLog() {
    static Log* log = new Log;
    return *log;
}

// Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 gives
// 4, so the row takes 16 bytes. The product is taken in 64 bits so that a large width does not
// overflow it.
LONG RowBytes(LONG width, int bits) { return static_cast<LONG>(((int64_t(width) * bits + 31) / 32) * 4); }

}  // namespace

// Bytes go to the spooler if that handle is set, else to outputFile, else nowhere when the name is
// empty. The document flag is true from a successful StartDocPrinterW until EndPortDocument.
struct PrinterPort {
    std::string outputFile;
    HANDLE spooler = nullptr;  // the spooler's printer handle, for a printer of the spooler
    bool document = false;
};

bool HookLogOn() { return TheLog().on.load(std::memory_order_relaxed); }

void LogHook(const char* hook, std::string digest, std::string answer) {
    Log& log = TheLog();
    if (!log.on.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> guard(log.lock);
    if (!log.file.empty()) {
        std::ofstream out(log.file, std::ios::app | std::ios::binary);
        out << hook << '|' << digest << '|' << answer << '\n';
    }
    // Has to follow the file write, since digest and answer are moved from here.
    log.calls.push_back({hook, std::move(digest), std::move(answer)});
}

std::vector<HookCall> HookLog() {
    Log& log = TheLog();
    std::lock_guard<std::mutex> guard(log.lock);
    return log.calls;
}

void ClearHookLog() {
    Log& log = TheLog();
    std::lock_guard<std::mutex> guard(log.lock);
    log.calls.clear();
    log.on = true;
}

// An empty path ends the writing to a file but leaves logging as it was; any other path also
// switches logging on.
void SetHookLogFile(const std::string& path) {
    Log& log = TheLog();
    std::lock_guard<std::mutex> guard(log.lock);
    log.file = path;
    if (!path.empty()) log.on = true;
}

bool FindPrinterDriver(const std::string& printerName, std::string& driverLibrary) {
    std::u16string driverPath;
    if (!spooler::PrinterGraphicsDriver(Utf8ToWide(printerName), driverPath)) return false;
    driverLibrary = WideToAnsi(driverPath);
    return true;
}

HANDLE OpenPrinterPort(const std::string& outputFile) {
    std::lock_guard<std::mutex> guard(TableLock());
    // Two past a multiple of four: never the value of a spooler handle, which names the
    // ports of the spooler's printers.
    uintptr_t value = T().Next() + 2;
    // Only the path is stored; EngWritePrinter opens the file. With the counter at 0x2000, Next()
    // gives 0x2004 and the port becomes 0x2006.
    T().ports[value] = std::make_unique<PrinterPort>(PrinterPort{outputFile});
    return reinterpret_cast<HANDLE>(value);
}

HANDLE OpenSpoolerPort(const std::u16string& printerName) {
    std::u16string name = printerName;
    HANDLE spooler = nullptr;
    if (!OpenPrinterW(name.data(), &spooler, nullptr)) return nullptr;
    // The port is the spooler's handle itself, so the driver that gets it asks the
    // spooler about its jobs with it, as a driver does.
    std::lock_guard<std::mutex> guard(TableLock());
    uintptr_t value = reinterpret_cast<uintptr_t>(spooler);
    // Storing over an entry would destroy the port already kept under this value, so a clash is
    // refused with null.
    if (T().ports.count(value)) {
        ClosePrinter(spooler);
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    T().ports[value] = std::make_unique<PrinterPort>(PrinterPort{{}, spooler});
    return spooler;
}

// Takes the port out of the table under the lock and calls the spooler only after releasing it. An
// unknown or already closed handle is ignored.
void ClosePrinterPort(HANDLE printer) {
    std::unique_ptr<PrinterPort> port;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto found = T().ports.find(reinterpret_cast<uintptr_t>(printer));
        if (found == T().ports.end()) return;
        port = std::move(found->second);
        T().ports.erase(found);
    }
    if (port->spooler) ClosePrinter(port->spooler);  // ends a document still open
}

namespace {

// The spooler handle behind a port and whether it has a document; null for other ports.
HANDLE SpoolerOf(HANDLE printer, bool* document = nullptr) {
    // The flag is written only when the port is found, so callers that pass it set it to false
    // beforehand.
    std::lock_guard<std::mutex> guard(TableLock());
    auto found = T().ports.find(reinterpret_cast<uintptr_t>(printer));
    if (found == T().ports.end()) return nullptr;
    if (document) *document = found->second->document;
    return found->second->spooler;
}

// Looks the port up afresh, because the lock was given up after SpoolerOf and the port may be gone
// by now.
void MarkDocument(HANDLE printer, bool open) {
    std::lock_guard<std::mutex> guard(TableLock());
    auto found = T().ports.find(reinterpret_cast<uintptr_t>(printer));
    if (found != T().ports.end()) found->second->document = open;
}

}  // namespace

// A port without a spooler, or an unknown handle, counts as started and leaves job as it was.
// Otherwise job receives the spooler's job number, or 0 on failure.
bool StartPortDocument(HANDLE printer, const std::u16string& name, DWORD& job) {
    HANDLE spooler = SpoolerOf(printer);
    if (!spooler) return true;
    std::u16string document = name;
    DOC_INFO_1W info{document.data(), nullptr, nullptr};
    job = StartDocPrinterW(spooler, 1, reinterpret_cast<LPBYTE>(&info));
    if (job) MarkDocument(printer, true);
    return job != 0;
}

bool PortPage(HANDLE printer, bool start) {
    bool document = false;
    HANDLE spooler = SpoolerOf(printer, &document);
    if (!spooler || !document) return true;
    return (start ? StartPagePrinter(spooler) : EndPagePrinter(spooler)) != FALSE;
}

bool EndPortDocument(HANDLE printer, bool abort) {
    bool document = false;
    HANDLE spooler = SpoolerOf(printer, &document);
    if (!spooler || !document) return true;
    // Cleared before the spooler is asked, so the document counts as over even if ending it fails,
    // and a second call returns true without ending it twice.
    MarkDocument(printer, false);
    return (abort ? AbortPrinter(spooler) : EndDocPrinter(spooler)) != FALSE;
}

// The table keeps ownership: the pointer is good until EngDeleteSurface is called for the handle,
// and the lock does not cover its use after the return.
EngineSurface* FindSurface(HSURF surface) {
    std::lock_guard<std::mutex> guard(TableLock());
    auto found = T().surfaces.find(reinterpret_cast<uintptr_t>(surface));
    return found == T().surfaces.end() ? nullptr : found->second.get();
}

// Makes a zeroed bitmap that has no handle and is in no table yet; EngCreateBitmap adds both.
// Sides must lie between 1 and 0x8000, and a format without a bit count gives null.
std::unique_ptr<EngineSurface> MakeBitmapSurface(LONG width, LONG height, ULONG format, bool topDown) {
    int bits = FormatBits(format);
    if (bits == 0 || width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000) return nullptr;
    auto surface = std::make_unique<EngineSurface>();
    LONG stride = RowBytes(width, bits);
    surface->bits.assign(size_t(stride) * height, 0);
    SURFOBJ& so = surface->obj;
    so.sizlBitmap = {width, height};
    so.cjBits = static_cast<ULONG>(surface->bits.size());
    so.pvBits = surface->bits.data();
    so.iBitmapFormat = format;
    so.iType = STYPE_BITMAP;
    if (topDown) {
        so.pvScan0 = surface->bits.data();
        so.lDelta = stride;
        so.fjBitmap = BMF_TOPDOWN;
    } else {
        // Bottom-up: the top row is the last in memory. For 4 x 2 at 8 bits the stride is 4, so
        // pvScan0 is pvBits + 4 and lDelta is -4.
        so.pvScan0 = surface->bits.data() + size_t(stride) * (height - 1);
        so.lDelta = -stride;
    }
    return surface;
}

}  // namespace orv::ddi

using namespace orv::ddi;

// Describes a surface whose pixels the driver keeps: no bit pointer is set here, and STYPE_DEVICE
// makes EngEraseSurface leave it alone.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format) {
    if (size.cx <= 0 || size.cy <= 0 || FormatBits(format) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto surface = std::make_unique<EngineSurface>();
    surface->obj.dhsurf = dhsurf;
    surface->obj.sizlBitmap = size;
    surface->obj.iBitmapFormat = format;
    surface->obj.iType = STYPE_DEVICE;
    std::lock_guard<std::mutex> guard(TableLock());
    uintptr_t value = T().Next();
    surface->obj.hsurf = reinterpret_cast<HSURF>(value);
    T().surfaces[value] = std::move(surface);
    return reinterpret_cast<HSURF>(value);
}

HSURF EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, PVOID bits) {
    auto surface = MakeBitmapSurface(size.cx, size.cy, format, (flags & BMF_TOPDOWN) != 0);
    // The width is the distance between the caller's rows in bytes and counts only when bits are
    // given. It must cover a padded row: 4 pixels of 8 bits need 4 bytes, 5 pixels need 8. The
    // null test comes first, so RowBytes sees only an accepted size and format.
    if (!surface || (bits && std::abs(static_cast<int64_t>(width)) < RowBytes(size.cx, FormatBits(format)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bits) {
        // The caller's pixels, rows `width` bytes apart, in the order the flags say.
        LONG stride = std::abs(width);
        SURFOBJ& so = surface->obj;
        // The engine's own pixels are dropped; from here on the surface points into the caller's
        // memory, which must outlive it.
        surface->bits.clear();
        so.pvBits = bits;
        so.cjBits = static_cast<ULONG>(size_t(stride) * size.cy);
        so.pvScan0 = (flags & BMF_TOPDOWN) ? bits : static_cast<BYTE*>(bits) + size_t(stride) * (size.cy - 1);
        so.lDelta = (flags & BMF_TOPDOWN) ? stride : -stride;
    }
    std::lock_guard<std::mutex> guard(TableLock());
    uintptr_t value = T().Next();
    surface->obj.hsurf = reinterpret_cast<HSURF>(value);
    T().surfaces[value] = std::move(surface);
    return reinterpret_cast<HSURF>(value);
}

BOOL EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks) {
    EngineSurface* engine = FindSurface(surface);
    PrinterPdev* pdev = PrinterPdev::FromHdev(device);
    if (!engine || !pdev) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    engine->obj.hdev = device;
    engine->obj.dhpdev = pdev->Dhpdev();
    engine->hooks = hooks;
    return TRUE;
}

BOOL EngDeleteSurface(HSURF surface) {
    // Declared before the guard so that it is destroyed after it: the surface's memory is freed
    // once the lock is released.
    std::unique_ptr<EngineSurface> doomed;
    std::lock_guard<std::mutex> guard(TableLock());
    auto found = T().surfaces.find(reinterpret_cast<uintptr_t>(surface));
    if (found == T().surfaces.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    doomed = std::move(found->second);
    T().surfaces.erase(found);
    return TRUE;
}

// Leaves no lock held and counts no users, which is why EngUnlockSurface has nothing to undo. An
// unknown handle gives null.
SURFOBJ* EngLockSurface(HSURF surface) {
    EngineSurface* engine = FindSurface(surface);
    return engine ? &engine->obj : nullptr;
}

void EngUnlockSurface(SURFOBJ*) {}

// Fills a rectangle of a bitmap with one pixel value; a device surface has no pixels of
// the engine's and is left to its driver.
BOOL EngEraseSurface(SURFOBJ* surface, RECTL* rect, ULONG color) {
    EngineSurface* engine = EngineSurface::From(surface);
    if (!engine || !rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SURFOBJ& so = engine->obj;
    if (so.iType == STYPE_DEVICE || !so.pvScan0) return TRUE;
    int bits = FormatBits(so.iBitmapFormat);
    if (bits == 0) return FALSE;
    // Clipping keeps the loops inside the bitmap: {-5, 1, 100, 100} on a 4 x 2 bitmap becomes {0,
    // 1, 4, 2}. A rectangle wholly outside draws nothing and still succeeds.
    LONG left = std::max<LONG>(rect->left, 0), top = std::max<LONG>(rect->top, 0);
    LONG right = std::min<LONG>(rect->right, so.sizlBitmap.cx), bottom = std::min<LONG>(rect->bottom, so.sizlBitmap.cy);
    for (LONG y = top; y < bottom; ++y) {
        BYTE* row = static_cast<BYTE*>(so.pvScan0) + ptrdiff_t(y) * so.lDelta;
        for (LONG x = left; x < right; ++x) {
            switch (bits) {
            case 1: {
                // The leftmost pixel is the highest bit: x = 10 is byte 1 with mask 0x80 >> 2 =
                // 0x20. The other seven pixels of the byte are kept.
                BYTE bit = BYTE(0x80 >> (x & 7));
                row[x >> 3] = (color & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
                break;
            }
            case 4: {
                BYTE& b = row[x >> 1];
                b = (x & 1) ? BYTE((b & 0xF0) | (color & 0x0F)) : BYTE((b & 0x0F) | (color & 0x0F) << 4);
                break;
            }
            case 8: row[x] = BYTE(color); break;
            case 16: std::memcpy(row + x * 2, &color, 2); break;
            case 24: std::memcpy(row + x * 3, &color, 3); break;
            case 32: std::memcpy(row + x * 4, &color, 4); break;
            }
        }
    }
    return TRUE;
}

HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG, FLONG, FLONG) {
    if (mode != PAL_INDEXED && mode != PAL_BITFIELDS && mode != PAL_RGB && mode != PAL_BGR) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (mode == PAL_INDEXED && (count > 0x10000 || (count && !colors))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<ULONG> entries;
    // Colours are copied for indexed palettes only; the other modes get a handle with an empty
    // list.
    if (mode == PAL_INDEXED && count) entries.assign(colors, colors + count);
    std::lock_guard<std::mutex> guard(TableLock());
    uintptr_t value = T().Next();
    T().palettes[value] = std::move(entries);
    return reinterpret_cast<HPALETTE>(value);
}

BOOL EngDeletePalette(HPALETTE palette) {
    std::lock_guard<std::mutex> guard(TableLock());
    if (T().palettes.erase(reinterpret_cast<uintptr_t>(palette)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL EngWritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
    if (written) *written = 0;
    std::string file;
    HANDLE spooler = nullptr;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto found = T().ports.find(reinterpret_cast<uintptr_t>(printer));
        if (found == T().ports.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Copied out so that the write runs without the table lock and does not touch the port
        // object again.
        file = found->second->outputFile;
        spooler = found->second->spooler;
    }
    if (size && !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (spooler) {  // into the document's spooler job
        DWORD done = 0;
        BOOL ok = WritePrinter(spooler, data, size, &done);
        if (written) *written = done;
        return ok;
    }
    if (file.empty()) {  // a printer without output takes everything
        if (written) *written = size;
        return TRUE;
    }
    // Opened for each call because the port holds no descriptor; O_APPEND puts successive writes
    // one after another.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    const BYTE* bytes = static_cast<const BYTE*>(data);
    DWORD done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        // A write may take fewer bytes than asked: if 6 of 10 were taken, the next round asks for
        // 4 from offset 6. An interrupted call is repeated; any other error, or a return of zero,
        // ends the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<DWORD>(n);
    }
    close(fd);
    if (written) *written = done;
    if (done != size) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}
