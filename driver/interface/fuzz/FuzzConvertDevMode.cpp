// Fuzz target: the interface library's settings conversion, loaded and called as the
// spooler calls it, on records of any dmSize and dmDriverExtra and with output buffers of
// any size. The record is read from exactly the bytes it claims; the answer lands within
// the buffer given, and a record handed back is whole, within range, its texts terminated.
#include <win/spool.h>
#include <win/spool.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzLoadedLibrary.h"
#include "XdmChecks.h"

// Input: the output buffer's size (2 bytes), the mode (1 byte), then the record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 + sizeof(DEVMODEW)) return 0;
    const LONG room = data[0] | data[1] << 8;
    const DWORD modes[] = {CDM_CONVERT, CDM_CONVERT351, CDM_DRIVER_DEFAULT, 0};
    const DWORD mode = modes[data[2] % 4];
    data += 3;
    size -= 3;
    DEVMODEW head;
    std::memcpy(&head, data, sizeof head);
    const size_t claimed = std::max(size_t{head.dmSize} + head.dmDriverExtra, sizeof(DEVMODEW));
    if (claimed > size) return 0;  // a caller's record holds the bytes it claims
    std::vector<BYTE> record(data, data + claimed);
    constexpr BYTE kGuard = 0xA7;
    std::vector<BYTE> out(size_t(room) + 64, kGuard);
    LONG answered = room;
    static char16_t printer[] = u"Orbisk Fuzz Printer";
    static const auto convert = orv::fuzz::Export<PFN_DrvConvertDevMode>(
        orv::fuzz::LoadProductLibrary(ORV_INTERFACE_LIBRARY), "DrvConvertDevMode");
    const BOOL ok = convert(printer, reinterpret_cast<PDEVMODEW>(record.data()), reinterpret_cast<PDEVMODEW>(out.data()),
                            &answered, mode);
    for (size_t i = size_t(room); i < out.size(); ++i)
        if (out[i] != kGuard) std::abort();  // written past the buffer
    if (!ok) return 0;
    if (answered != LONG(sizeof(XDM)) || room < answered) std::abort();  // a whole record, within the room
    XDM result;
    std::memcpy(&result, out.data(), sizeof result);
    CheckMerged(result);
    return 0;
}
