// Printer escapes: support queries, the technology name, font-alias lists and the path
// escapes. Every input is read within the size the application gave.
#include <cstring>

#include "CodePageText.h"
#include "VtPdev.h"

namespace {

constexpr ULONG kQueryEscSupport = 8;
constexpr ULONG kPassThrough = 19;
constexpr ULONG kGetTechnology = 20;
constexpr ULONG kMetafileDriver = 2049;
constexpr ULONG kBeginPath = 4096;
constexpr ULONG kClipToPath = 4097;
constexpr ULONG kEndPath = 4098;
constexpr size_t kAliasChars = 31;

WORD U16(const BYTE* at) { return WORD(at[0] | at[1] << 8); }
DWORD U32(const BYTE* at) { return at[0] | at[1] << 8 | at[2] << 16 | DWORD(at[3]) << 24; }

// The names of an alias list: kind 1 8-bit strings, kind 2 UTF-16 strings, ended by an
// empty one. An input without that end is refused.
ULONG PassThrough(VtPdev* pdev, ULONG sizeIn, const BYTE* in) {
    VtJob& job = pdev->job;
    if (!job.documentOpen || job.failed || sizeIn < 2 || !in) return 0;
    WORD kind = U16(in);
    if (kind != 1 && kind != 2) return 0;
    std::u16string text;
    size_t at = 2;
    for (;;) {
        std::u16string name;
        bool ended = false;
        if (kind == 1) {
            const char* start = reinterpret_cast<const char*>(in + at);
            const void* nul = std::memchr(start, 0, sizeIn - at);
            if (!nul) return 0;
            size_t length = static_cast<const char*>(nul) - start;
            std::string narrow(start, length);
            WCHAR wide[64] = {};
            AnsiToWide(wide, 64, narrow.c_str());
            name = wide;
            at += length + 1;
        } else {
            for (; at + 1 < sizeIn; at += 2) {
                char16_t c = U16(in + at);
                if (!c) {
                    ended = true;
                    at += 2;
                    break;
                }
                name.push_back(c);
            }
            if (!ended) return 0;
        }
        if (name.size() > kAliasChars) name.resize(kAliasChars);
        text += name;
        text.push_back(0);
        if (name.empty()) break;
        if (at >= sizeIn) return 0;
    }
    job.fontAliases.insert(job.fontAliases.begin(), text);
    return static_cast<ULONG>(text.size());
}

ULONG ClipToPath(VtPdev* pdev, ULONG sizeIn, const BYTE* in) {
    VtJob& job = pdev->job;
    if (sizeIn < 2 || !in) return 0;
    switch (U16(in)) {
    case 0:  // save
        if (job.clipStack.size() >= kClipStackDepth) return 0;
        job.clipStack.push_back({job.savedPath, job.savedPath && job.savedPath->clipInForce});
        return 1;
    case 1:  // restore
        if (job.clipStack.empty()) return 0;
        job.savedPath = job.clipStack.back().path;
        // The clip in force goes back to what it was at the save.
        if (job.savedPath) job.savedPath->clipInForce = job.clipStack.back().clipInForce;
        job.clipStack.pop_back();
        return 1;
    case 2:  // inclusive
        // A clip record belongs to a page: outside one it would be lost at the next page.
        if (!job.savedPath || !job.pageStart || job.failed) return 0;
        job.savedPath->pendingClip = true;
        return WriteClip(pdev, nullptr, nullptr) ? 1 : 0;
    default: return 0;
    }
}

ULONG EndPath(VtPdev* pdev, ULONG sizeIn, const BYTE* in) {
    VtJob& job = pdev->job;
    BYTE info[32] = {};
    if (in) std::memcpy(info, in, std::min<ULONG>(sizeIn, sizeof info));
    // Only an open bracket is closed: an unbalanced END_PATH must not leave the device
    // recording every later path into the bracket.
    if (job.pathDepth > 0) job.pathDepth -= 1;
    if (!job.savedPath) return 0;
    // PATHINFO, packed: i16 render mode, u8 fill mode, u8 background mode, the pen {u16
    // style, i16 width x, i16 width y, u32 colour}, the brush {u16 style, u32 colour, i16
    // hatch}, u32 background colour (what a hatch's gaps get unless the mode is transparent).
    DWORD renderMode = U16(info), fillMode = info[2], backMode = info[3], backColour = U32(info + 22);
    DWORD penStyle = U16(info + 4), penColour = U32(info + 10);
    LONG penWidth = SHORT(U16(info + 6));
    DWORD brushStyle = U16(info + 14), brushColour = U32(info + 16), brushHatch = U16(info + 20);
    if (renderMode == 0) return 1;
    if (renderMode != 1 && renderMode != 2) return 0;
    if (!job.pageStart || job.failed) return 0;
    VtSavedPath& path = *job.savedPath;
    // The close-figure flag of the last subpath entry.
    {
        std::vector<BYTE>& e = path.encoding;
        size_t at = 1;
        DWORD count = e.size() > 1 ? e[at++] : 0;
        if (count == 254 && e.size() >= 4) {
            count = U16(&e[at]);
            at += 2;
        }
        size_t last = 0;
        for (DWORD i = 0; i < count && at < e.size(); ++i) {
            last = at++;
            if (at >= e.size()) break;
            DWORD points = e[at++];
            if (points == 254 && at + 2 <= e.size()) {
                points = U16(&e[at]);
                at += 2;
            }
            at += size_t(points) * 4;
        }
        if (last) e[last] = renderMode == 2 ? BYTE(e[last] | PD_CLOSEFIGURE) : BYTE(e[last] & ~PD_CLOSEFIGURE);
    }
    constexpr DWORD kPsNull = 5, kBsNull = 1;
    if (penStyle == kPsNull && brushStyle == kBsNull) return 1;
    BYTE opcode = penStyle == kPsNull ? VTOP_FILLPATHEX : brushStyle == kBsNull ? VTOP_STROKEPATHEX : VTOP_STROKEFILLPATHEX;
    VtState state;
    state.flags = VT_STATE_FILLMODE;
    state.fillMode = BYTE(fillMode);
    if (penStyle != kPsNull) {
        static constexpr BYTE kDashes[5] = {0x00, 0x03, 0x55, 0x1B, 0x15};
        // The pen of a path escape is a plain one: its dashes are the byte's.
        state.flags |= VT_STATE_PENWIDTH | VT_STATE_PENCOLOR | VT_STATE_DASH | VT_STATE_DASHLENGTHS | VT_STATE_MIX;
        state.penWidth = WORD(std::max<LONG>(1, std::min<LONG>(penWidth, 0xFFFF)));
        // A stock colour is always written in its stock form.
        state.penColor = StockOrSolid(penColour & 0xFFFFFF);
        state.dash = penStyle < 5 ? kDashes[penStyle] : 0;
        state.mix = 13;
    }
    if (brushStyle != kBsNull) {
        VtRbrush brush{};
        brush.kind = brushStyle;
        brush.colour = brushColour & 0xFFFFFF;
        brush.hatch = brushHatch;
        if (brushStyle == BS_HATCHED) {
            brush.hatchBackground = backColour & 0xFFFFFF;
            state.flags |= VT_STATE_FILLBACKMODE;
            state.fillBackMode = backMode == TRANSPARENT ? kVtTransparent : kVtOpaque;
        }
        state.flags |= VT_STATE_BRUSH | VT_STATE_MIX2;
        state.brush = RbrushReference(pdev, &brush);
        state.mix2 = 13;
    }
    bool strokeInk = (state.flags & VT_STATE_PENCOLOR) && state.penColor != kStockWhite;
    bool fillInk = (state.flags & VT_STATE_BRUSH) && state.brush != kStockWhite;
    if (!strokeInk && !fillInk && PageIsEmpty(pdev)) return 1;
    if (!WriteStateDelta(pdev, state) || !WritePathRecord(pdev, opcode, path.encoding, path.stats)) return 0;
    ExtendPageContent(pdev, {path.stats.left, path.stats.top, path.stats.right, path.stats.bottom});
    return 1;
}

}  // namespace

ULONG DoEscape(VtPdev* pdev, ULONG escape, ULONG sizeIn, PVOID input, ULONG sizeOut, PVOID output) {
    const BYTE* in = static_cast<const BYTE*>(input);
    WORD pathEscapes = pdev->settings.xdm.xp.PathEscapes;
    switch (escape) {
    case kQueryEscSupport: {
        if (!in || sizeIn < 4) return 0;
        switch (U32(in)) {
        case kQueryEscSupport:
        case kPassThrough:
        case kGetTechnology: return 1;
        case kBeginPath:
        case kClipToPath:
        case kEndPath: return pathEscapes;
        default: return 0;
        }
    }
    case kPassThrough: return PassThrough(pdev, sizeIn, in);
    case kGetTechnology: {
        // 8-bit text, as applications read the technology name.
        static const char kName[] = "Vantrel";
        if (!output || sizeOut < sizeof kName) return 0;
        std::memcpy(output, kName, sizeof kName);
        return 7;
    }
    case kMetafileDriver: return 0;
    case kBeginPath:
        if (!pathEscapes) return 0;
        pdev->job.pathDepth += 1;
        return 1;
    case kClipToPath: return pathEscapes ? ClipToPath(pdev, sizeIn, in) : 0;
    case kEndPath: return pathEscapes ? EndPath(pdev, sizeIn, in) : 0;
    default: return 0;
    }
}
