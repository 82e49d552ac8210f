// The engine services as a driver library sees them: each forwards to the engine that
// loaded the library, which hands over its table through OrvDdiBindEngine before it calls
// anything else. Called before that, a service fails as it would for a bad argument.
#include <win/types.h>
#include <win/ddi.h>

#include <atomic>

namespace {

// Keeps the driver library's one link to its engine, an atomic pointer to a table of functions,
// and wraps each entry in a function of the same name. OrvDdiBindEngine sets the pointer, and
// every wrapper reads it through Engine(), then passes its arguments on unchanged and returns the
// table's answer. While the pointer is null a wrapper calls nothing and gives a fixed failure
// value, or simply returns if it is void. The pointer never goes back to null once set.
std::atomic<const DDI_ENGINE_SERVICES*> boundEngine{nullptr};

// The acquire load pairs with the release store in OrvDdiBindEngine, so a thread that sees the
// pointer also sees the table contents written before it was bound.
const DDI_ENGINE_SERVICES* Engine() { return boundEngine.load(std::memory_order_acquire); }

}  // namespace

// C linkage and default visibility keep the plain name findable by GetProcAddress. Only the
// pointer is kept, so the table must outlive all calls made through it. A null or too small table
// leaves an earlier binding in place; a larger one is accepted, and only the entries known here
// are used.
extern "C" __attribute__((visibility("default"))) void OrvDdiBindEngine(const DDI_ENGINE_SERVICES* services) {
    // A table smaller than this one comes from an older engine that lacks services.
    if (services && services->cb >= sizeof(DDI_ENGINE_SERVICES)) boundEngine.store(services, std::memory_order_release);
}

HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format) {
    // Engine() is read twice, which works because no code stores null: if the test finds a table,
    // the call finds one too.
    return Engine() ? Engine()->EngCreateDeviceSurface(dhsurf, size, format) : nullptr;
}

BOOL EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks) {
    return Engine() ? Engine()->EngAssociateSurface(surface, device, hooks) : FALSE;
}

BOOL EngDeleteSurface(HSURF surface) {
    return Engine() ? Engine()->EngDeleteSurface(surface) : FALSE;
}

HSURF EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, PVOID bits) {
    return Engine() ? Engine()->EngCreateBitmap(size, width, format, flags, bits) : nullptr;
}

SURFOBJ* EngLockSurface(HSURF surface) {
    return Engine() ? Engine()->EngLockSurface(surface) : nullptr;
}

void EngUnlockSurface(SURFOBJ* surface) {
    if (Engine()) Engine()->EngUnlockSurface(surface);
}

BOOL EngEraseSurface(SURFOBJ* surface, RECTL* rect, ULONG color) {
    return Engine() ? Engine()->EngEraseSurface(surface, rect, color) : FALSE;
}

HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green, FLONG blue) {
    return Engine() ? Engine()->EngCreatePalette(mode, count, colors, red, green, blue) : nullptr;
}

BOOL EngDeletePalette(HPALETTE palette) {
    return Engine() ? Engine()->EngDeletePalette(palette) : FALSE;
}

void EngDeletePath(PATHOBJ* path) {
    if (Engine()) Engine()->EngDeletePath(path);
}

BOOL EngWritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
    // Without an engine the count behind written is left as it was, so callers must look at the
    // result first.
    return Engine() ? Engine()->EngWritePrinter(printer, data, size, written) : FALSE;
}

void PATHOBJ_vEnumStart(PATHOBJ* path) {
    if (Engine()) Engine()->PATHOBJ_vEnumStart(path);
}

BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data) {
    // FALSE also ends a caller's enumeration loop, but data is not filled in when no engine is
    // bound.
    return Engine() ? Engine()->PATHOBJ_bEnum(path, data) : FALSE;
}

void PATHOBJ_vGetBounds(PATHOBJ* path, PRECTFX bounds) {
    // With no engine, bounds keeps whatever the caller had in it, and no result tells the caller
    // so.
    if (Engine()) Engine()->PATHOBJ_vGetBounds(path, bounds);
}

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL all, ULONG type, ULONG direction, ULONG limit) {
    return Engine() ? Engine()->CLIPOBJ_cEnumStart(clip, all, type, direction, limit) : 0;
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG size, ULONG* buffer) {
    return Engine() ? Engine()->CLIPOBJ_bEnum(clip, size, buffer) : FALSE;
}

PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip) {
    return Engine() ? Engine()->CLIPOBJ_ppoGetPath(clip) : nullptr;
}

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG size) {
    return Engine() ? Engine()->BRUSHOBJ_pvAllocRbrush(brush, size) : nullptr;
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush) {
    return Engine() ? Engine()->BRUSHOBJ_pvGetRbrush(brush) : nullptr;
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush) {
    // All bits set stands for "no solid color" here, since 0 would be a valid color such as black.
    return Engine() ? Engine()->BRUSHOBJ_ulGetBrushColor(brush) : 0xFFFFFFFF;
}

ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color) {
    return Engine() ? Engine()->XLATEOBJ_iXlate(xlate, color) : 0;
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* out) {
    // The failure value is DDI_ERROR because 0 is a valid answer, GX_IDENTITY.
    return Engine() ? Engine()->XFORMOBJ_iGetXform(xform, out) : DDI_ERROR;
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, PVOID in, PVOID out) {
    return Engine() ? Engine()->XFORMOBJ_bApplyXform(xform, mode, count, in, out) : FALSE;
}

void STROBJ_vEnumStart(STROBJ* text) {
    if (Engine()) Engine()->STROBJ_vEnumStart(text);
}

BOOL STROBJ_bEnum(STROBJ* text, ULONG* count, PGLYPHPOS* glyphs) {
    // Neither count nor glyphs is written when no engine is bound.
    return Engine() ? Engine()->STROBJ_bEnum(text, count, glyphs) : FALSE;
}

DWORD STROBJ_dwGetCodePage(STROBJ* text) {
    return Engine() ? Engine()->STROBJ_dwGetCodePage(text) : 0;
}

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font) {
    return Engine() ? Engine()->FONTOBJ_pifi(font) : nullptr;
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font) {
    return Engine() ? Engine()->FONTOBJ_pxoGetXform(font) : nullptr;
}

PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, ULONG* size) {
    return Engine() ? Engine()->FONTOBJ_pvTrueTypeFontFile(font, size) : nullptr;
}

BOOL FONTOBJ_bFaceReference(FONTOBJ* font, ORV_FACE_REFERENCE* reference) {
    return Engine() ? Engine()->FONTOBJ_bFaceReference(font, reference) : FALSE;
}

BOOL FONTOBJ_bFileIdentity(FONTOBJ* font, ORV_FILE_IDENTITY* identity) {
    return Engine() ? Engine()->FONTOBJ_bFileIdentity(font, identity) : FALSE;
}

LPCWSTR STROBJ_pwszGlyphText(STROBJ* text, ULONG glyph, ULONG* count) {
    // Cleared before the engine is asked, so a null result without an engine comes with a count of
    // 0. The caller may pass null for count.
    if (count) *count = 0;
    return Engine() ? Engine()->STROBJ_pwszGlyphText(text, glyph, count) : nullptr;
}
