/*
 * Converts printer and font records from their ANSI to their wide layout, and fonts back again.
 * Fields before and after the text are copied as bytes, while the text itself goes through the
 * code page conversion. The text fields differ in width, so what follows them lies at other
 * offsets in the two layouts.
 */
#include "WideRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "CodePageText.h"

// The result comes from calloc and belongs to the caller, who releases it with free. Fields that a
// short source does not reach stay zero.
DEVMODEW* DevModeAToW(const DEVMODEA* source) {
    if (!source) return nullptr;
    // The public part up to and including dmDriverExtra is every DEVMODE's; what follows
    // is read only as far as the record's own size reaches.
    const size_t sourceSize = source->dmSize;
    if (sourceSize < offsetof(DEVMODEA, dmFields)) return nullptr;
    const size_t extra = source->dmDriverExtra;
    auto* target = static_cast<DEVMODEW*>(std::calloc(1, sizeof(DEVMODEW) + extra));
    if (!target) return nullptr;
    const BYTE* from = reinterpret_cast<const BYTE*>(source);
    BYTE* to = reinterpret_cast<BYTE*>(target);

    // One unit longer than the field, so that a name filling the whole field still ends in a zero.
    char name[CCHDEVICENAME + 1] = {};
    std::memcpy(name, source->dmDeviceName, CCHDEVICENAME);
    AnsiToWide(target->dmDeviceName, CCHDEVICENAME, name);

    auto copyRange = [&](size_t sourceStart, size_t targetStart, size_t length) {
        if (sourceStart >= sourceSize) return;
        // Clamped to the source's own size, so a record of an older, shorter layout is not read
        // past its public part.
        std::memcpy(to + targetStart, from + sourceStart, std::min(length, sourceSize - sourceStart));
    };
    const size_t middle = offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion);
    copyRange(offsetof(DEVMODEA, dmSpecVersion), offsetof(DEVMODEW, dmSpecVersion), middle);
    if (sourceSize >= offsetof(DEVMODEA, dmLogPixels)) {
        char form[CCHFORMNAME + 1] = {};
        std::memcpy(form, source->dmFormName, CCHFORMNAME);
        AnsiToWide(target->dmFormName, CCHFORMNAME, form);
    }
    const size_t tail = sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels);
    copyRange(offsetof(DEVMODEA, dmLogPixels), offsetof(DEVMODEW, dmLogPixels), tail);
    // Set after the copies, since the middle range has just brought over the ANSI record's dmSize.
    target->dmSize = sizeof(DEVMODEW);
    target->dmDriverExtra = static_cast<WORD>(extra);
    // The driver's private bytes start where the source says its public part ends, which need not
    // be sizeof(DEVMODEA).
    std::memcpy(to + sizeof(DEVMODEW), from + sourceSize, extra);
    return target;
}

void LogFontAToW(const LOGFONTA* source, LOGFONTW* target) {
    std::memcpy(target, source, offsetof(LOGFONTA, lfFaceName));
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, source->lfFaceName, LF_FACESIZE);
    // The font's own character set picks the code page, so a face name in another script than the
    // system's converts correctly.
    AnsiToWide(target->lfFaceName, LF_FACESIZE, face, CharsetToCodePage(source->lfCharSet));
}

void LogFontWToA(const LOGFONTW* source, LOGFONTA* target) {
    std::memcpy(target, source, offsetof(LOGFONTW, lfFaceName));
    WCHAR face[LF_FACESIZE + 1] = {};
    std::memcpy(face, source->lfFaceName, sizeof(source->lfFaceName));
    WideToAnsi(target->lfFaceName, LF_FACESIZE, face, CharsetToCodePage(source->lfCharSet));
}
