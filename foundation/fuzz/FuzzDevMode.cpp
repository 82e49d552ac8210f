// Fuzz target: printer-settings records of any dmSize and dmDriverExtra, as applications
// and other drivers hand them over, in the 8-bit or the wide build (as compiled). A
// record is only merged when it lies within its bytes; the merge then reads nothing
// beyond dmSize + dmDriverExtra (the buffer is exactly that long), and the merged record
// is whole, within range and its texts terminated. Copies land within an XDM.
#include <Xdm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "XdmChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(DEVMODE)) return 0;
    // Read with the size the record claims, in a buffer of exactly that many bytes (or of
    // the bytes given, when that is less and the record must be refused).
    DEVMODE head;
    std::memcpy(&head, data, sizeof head);
    const size_t claimed = size_t{head.dmSize} + head.dmDriverExtra;
    const size_t available = std::min(size, std::max(claimed, sizeof(DEVMODE)));
    std::unique_ptr<BYTE[]> bytes(new BYTE[available]);
    std::memcpy(bytes.get(), data, available);
    const DEVMODE* record = reinterpret_cast<const DEVMODE*>(bytes.get());
    if (!IsDevModeWithin(record, available)) {
        if (claimed <= available && head.dmSize == sizeof(DEVMODE)) std::abort();  // a sound record refused
        return 0;
    }
    XDM xdm;
    InitXdmDefaults(TEXT("Orbisk PDF"), &xdm);
    CheckMerged(xdm);
    MergeDevModeIntoXdm(record, &xdm);
    CheckMerged(xdm);

    // Copies into exactly an XDM's room: the record itself, and the merged one checked
    // against the record as reference.
    std::unique_ptr<XDM> copy(new XDM);
    if (CopyXdm(&copy->dm, record, nullptr) && !IsDevModeWithin(&copy->dm, sizeof(XDM))) std::abort();
    if (!CopyXdm(&copy->dm, &xdm.dm, record) || !IsDevModeWithin(&copy->dm, sizeof(XDM))) std::abort();
    return 0;
}
