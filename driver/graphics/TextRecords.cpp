// Text: font definitions (record 9), embedded font files (28), the text state (19) and
// text runs (30).
#include <algorithm>
#include <cstring>

#include "VtPdev.h"

namespace {

// Turns one text drawing call into job records. DrvTextOut first has FontRecord make sure that
// this job holds the font, then writes clip, changed text state and glyph runs in that order,
// since the state names the font by the reference FontRecord returns. A font's definition hangs on
// its FONTOBJ and outlives a job, so the job's serial tells whether it must be written again. Font
// files and the text state last written are tracked in the job, which lets fonts share one
// embedded file and strings repeat no state.
constexpr WORD kEmbedReadOnly = 0x0004;
constexpr WORD kEmbedEditable = 0x0008;
constexpr size_t kFontRecordSize = 128;

// Kept at or below 0x0FFFFFFF, so a counted id never has the 0x20000000 bit that marks a reference
// made from a file offset.
DWORD nextFontId = 0;

// The record is laid out as the reference (bytes 0 to 3), a LOGFONTW (4 to 95), six transform
// floats (96 to 119) and two device vectors (120 to 127). FontRecord rewrites the reference, the
// clip precision byte and the face from job to job; the rest stays as MakeDefinition left it.
struct VtFontDef {
    DWORD serial = 0;  // the job it was last written in
    BYTE record[kFontRecordSize] = {};
};

void PutFloat(BYTE* at, float f) {
    DWORD bits;
    std::memcpy(&bits, &f, 4);
    Put32(at, bits);
}

DWORD NextFontId() {
    // Wraps to 1, not 0, because FontRecord returns 0 for failure.
    nextFontId = nextFontId >= 0x0FFFFFFF ? 1 : nextFontId + 1;
    return nextFontId;
}

const char16_t* FamilyName(const IFIMETRICS* ifi) {
    // dpwszFamilyName is a byte offset from the start of the metrics, hence the BYTE pointer
    // arithmetic; an offset of 0 gives an empty name.
    return ifi->dpwszFamilyName ? reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) +
                                                                     ifi->dpwszFamilyName)
                                : u"";
}

// The family as the LOGFONTW's face, where an embedded font's reference may have stood.
void PutFaceName(BYTE* lf, const IFIMETRICS* ifi) {
    const char16_t* family = FamilyName(ifi);
    size_t length = std::min<size_t>(std::char_traits<char16_t>::length(family), 31);
    // All 32 units are rewritten so that nothing of an earlier reference remains: "Arial" fills
    // units 0 to 4, unit 5 is the terminator and 6 to 31 become 0xFFFF.
    for (size_t i = 0; i < 32; ++i) Put16(lf + 28 + 2 * i, i < length ? family[i] : i == length ? 0 : 0xFFFF);
}

// The record naming an installed face for font record `fontId` (VTOP_FONTREF).
BOOL WriteFaceReference(VtPdev* pdev, DWORD fontId, const ORV_FACE_REFERENCE& face, const IFIMETRICS* ifi) {
    const char16_t* family = FamilyName(ifi);
    const size_t length = std::min<size_t>(std::char_traits<char16_t>::length(family), 64);
    // The fixed part written below takes 4 + 4 + 6 × 8 + 2 = 58 bytes, which VT_FONTREF_HEAD_SIZE
    // has to cover. The name follows without a terminator, its length standing before it.
    std::vector<BYTE> out(VT_FONTREF_HEAD_SIZE + 2 * length);
    BYTE* at = out.data();
    auto put64 = [&](ULONGLONG v) {
        Put32(at, DWORD(v));
        Put32(at + 4, DWORD(v >> 32));
        at += 8;
    };
    Put32(at, fontId);
    Put32(at + 4, face.faceIndex);
    at += 8;
    put64(face.file.device);
    put64(face.file.inode);
    put64(face.file.size);
    put64(ULONGLONG(face.file.modified));
    put64(ULONGLONG(face.file.changed));
    put64(face.hash);
    Put16(at, WORD(length));
    at += 2;
    for (size_t i = 0; i < length; ++i, at += 2) Put16(at, family[i]);
    return WriteRecord(pdev, VTOP_FONTREF, static_cast<DWORD>(out.size()), out.data());
}

// Runs once for a FONTOBJ, the result being kept in pvConsumer until DrvDestroyFont deletes it.
// The LOGFONTW's height, width and angles stay zero; size and rotation are carried by the
// transform and the vectors at the record's end.
VtFontDef* MakeDefinition(FONTOBJ* font, const IFIMETRICS* ifi, bool embeddable) {
    auto* def = new VtFontDef;
    BYTE* r = def->record;
    Put32(r, NextFontId());
    BYTE* lf = r + 4;  // LOGFONTW: five i32, eight bytes, 32 UTF-16 units
    LONG weight = ifi->usWinWeight;
    // Simulated bold only raises the weight: 400 becomes 700, while 900 stays.
    if (weight < 700 && (font->flFontType & FO_SIM_BOLD)) weight = 700;
    Put32(lf + 16, DWORD(weight));
    lf[20] = (ifi->fsSelection & FM_SEL_ITALIC) || (font->flFontType & FO_SIM_ITALIC) ? 1 : 0;
    lf[21] = (ifi->fsSelection & FM_SEL_UNDERSCORE) ? 1 : 0;
    lf[22] = (ifi->fsSelection & FM_SEL_STRIKEOUT) ? 1 : 0;
    lf[23] = ifi->jWinCharSet ? ifi->jWinCharSet : 1;
    bool trueType = ifi->flInfo & FM_INFO_TECH_TRUETYPE;
    lf[24] = trueType ? 7 : 0;
    // Provisional for an embeddable font: FontRecord sets this byte anew in each job, by whether
    // the face is named or its file embedded.
    lf[25] = embeddable ? 0x80 : trueType ? 0x20 : 0;
    lf[26] = 2;
    lf[27] = ifi->jWinPitchAndFamily;
    PutFaceName(lf, ifi);

    XFORML m{1, 0, 0, 1, 0, 0};
    XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
    if (xform) XFORMOBJ_iGetXform(xform, &m);
    const float values[6] = {m.eM11, m.eM12, m.eM21, m.eM22, m.eDx, m.eDy};
    for (int i = 0; i < 6; ++i) PutFloat(r + 96 + 4 * i, values[i]);
    // One em upwards and one average character width across, taken to device space. With 1000
    // units per em, an average width of 500 and a plain scale of 0.1 they become (0, -100) and
    // (50, 0). Without a usable transform the font units themselves are stored.
    POINTL vectors[2] = {{0, -ifi->fwdUnitsPerEm}, {ifi->fwdAveCharWidth, 0}};
    POINTL images[2] = {};
    if (!xform || !XFORMOBJ_bApplyXform(xform, XF_LTOL, 2, vectors, images)) {
        images[0] = vectors[0];
        images[1] = vectors[1];
    }
    for (int i = 0; i < 2; ++i) {
        Put16(r + 120 + 4 * i, WORD(ClampCoordinate(images[i].x)));
        Put16(r + 122 + 4 * i, WORD(ClampCoordinate(images[i].y)));
    }
    return def;
}

// Finds or adds the job's entry for the font's file, keyed by iTTUniq, so that fonts with the same
// iTTUniq share one embedded copy.
VtFontFileEntry* FontFileEntry(VtPdev* pdev, FONTOBJ* font) {
    auto& files = pdev->job.fontFiles;
    auto found = std::find_if(files.begin(), files.end(), [&](const VtFontFileEntry& e) { return e.ttUniq == font->iTTUniq; });
    VtFontFileEntry* entry;
    if (found == files.end()) {
        files.push_back({});
        entry = &files.back();
        entry->ttUniq = font->iTTUniq;
    } else {
        entry = &*found;
    }
    // Empty for a new entry and also for an old one, as DrvTextOut drops the pointer at the end of
    // each call.
    if (!entry->data) {
        ULONG size = 0;
        entry->data = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(font, &size));
        entry->size = entry->data ? size : 0;
        // The size test comes first: size is 0 when there are no bytes, so memcmp is never given a
        // null pointer.
        entry->collection = entry->size >= 4 && std::memcmp(entry->data, "ttcf", 4) == 0;
    }
    return entry;
}

// Writes the font's records when this job has not seen it; its reference, 0 on failure.
DWORD FontRecord(VtPdev* pdev, FONTOBJ* font, VtFontFileEntry*& fileEntry) {
    VtJob& job = pdev->job;
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (!ifi) return 0;
    // TrueType is required, and then either embedding bit or a nonzero lEmbedId is enough.
    bool embeddable = (ifi->flInfo & FM_INFO_TECH_TRUETYPE) &&
                      ((ifi->fsType & (kEmbedReadOnly | kEmbedEditable)) || ifi->lEmbedId != 0);
    auto* def = static_cast<VtFontDef*>(font->pvConsumer);
    if (!def) font->pvConsumer = def = MakeDefinition(font, ifi, embeddable);
    // Set before the early return below, because DrvTextOut clears the entry's pointer whichever
    // way this ends.
    fileEntry = FontFileEntry(pdev, font);
    if (def->serial == job.serial) {
        DWORD reference = def->record[0] | def->record[1] << 8 | def->record[2] << 16 | DWORD(def->record[3]) << 24;
        return reference;
    }
    // A face installed on this machine is named, not carried: the converter takes it from
    // its own file once it reads as the one printed with. Whatever else may be embedded
    // (added at run time, from memory) travels whole.
    ORV_FACE_REFERENCE named{};
    const bool referenced = embeddable && FONTOBJ_bFaceReference(font, &named);
    // Decided afresh for each job: the definition may still carry the choice, and the embedded
    // reference in its face, from an earlier one.
    def->record[4 + 25] = referenced ? 0x20 : embeddable ? 0x80 : def->record[4 + 25];
    if (referenced) PutFaceName(def->record + 4, ifi);
    if (embeddable && !referenced) {
        // A nonzero reference means that another font of this job has already brought the file in,
        // for example the same face at another size.
        if (!fileEntry->reference) {
            if (!fileEntry->data) return 0;
            // An offset names the record; past the offset range a fresh id, never one that
            // an earlier record of this file may carry.
            fileEntry->reference = job.stats.fileOffset < kReferenceLimit ? 0x20000000u + job.stats.fileOffset
                                                                           : NextFontId();
            BYTE head[8];
            Put32(head, fileEntry->reference);
            Put32(head + 4, fileEntry->size);
            ORV_FILE_IDENTITY identity;
            // The identity may stand for the bytes only if it describes a file of exactly the
            // mapped size; otherwise the record is written without one.
            const bool known = FONTOBJ_bFileIdentity(font, &identity) && identity.size == fileEntry->size;
            if (!WriteKeptRecord(pdev, VTOP_FONTFILE, {{head, 8}, {fileEntry->data, fileEntry->size}},
                                 known ? &identity : nullptr))
                return 0;
            job.stats.fontFiles += 1;
        }
        // The reference takes the place of the family name in the 64-byte face field. A
        // collection's definition keeps its family name instead.
        if (!fileEntry->collection) {
            BYTE* face = def->record + 4 + 28;
            std::memset(face, 0, 64);
            Put32(face, fileEntry->reference);
            Put16(face + 4, 0);
            Put16(face + 6, FamilyName(ifi)[0] == u'@' ? 5 : 1);
        }
    }
    def->serial = job.serial;
    job.stats.fonts += 1;
    DWORD reference = def->record[0] | def->record[1] << 8 | def->record[2] << 16 | DWORD(def->record[3]) << 24;
    // Read after any font file record has gone out, so the offset is the one at which the
    // definition is about to be written: 0x1234 gives 0x20001234. Past the limit a counted id is
    // kept, but an offset reference left from an earlier job is replaced, since it could equal one
    // used in this job.
    if (job.stats.fileOffset < kReferenceLimit) reference = 0x20000000u + job.stats.fileOffset;
    else if (reference & 0x20000000u) reference = NextFontId();
    Put32(def->record, reference);
    if (!WriteRecord(pdev, VTOP_FONT, kFontRecordSize, def->record)) return 0;
    return !referenced || WriteFaceReference(pdev, reference, named, ifi) ? reference : 0;
}

// Snaps near-black and near-white to the pure colours, and only when all three channels are in
// range: 0x050709 becomes 0, 0xF6F6F6 becomes 0xFFFFFF, and 0x0A0000 is unchanged.
DWORD NormaliseText(DWORD colour) {
    colour &= 0xFFFFFF;
    BYTE r = BYTE(colour), g = BYTE(colour >> 8), b = BYTE(colour >> 16);
    if (r <= 9 && g <= 9 && b <= 9) return 0;
    if (r >= 246 && g >= 246 && b >= 246) return 0xFFFFFF;
    return colour;
}

// Writes only the fields that `want` flags and that differ from the job's current state. A string
// that changes nothing but its colour costs five bytes of payload: the flag byte 0x40 and the
// colour.
BOOL WriteTextState(VtPdev* pdev, const VtTextState& want) {
    VtTextState& cur = pdev->job.curTextState;
    BYTE flags = 0;
    auto take = [&](BYTE bit, auto VtTextState::*field) {
        if (!(want.flags & bit)) return;
        if (!(cur.flags & bit) || cur.*field != want.*field) {
            flags |= bit;
            cur.*field = want.*field;
            cur.flags |= bit;
        }
    };
    take(0x80, &VtTextState::font);
    take(0x40, &VtTextState::textColour);
    take(0x20, &VtTextState::backColour);
    take(0x10, &VtTextState::codePage);
    take(0x08, &VtTextState::backMode);
    if (!flags) return TRUE;
    // The largest case: the flag byte, four 32-bit fields and the one-byte background mode. The
    // fields go out from the highest flag bit to the lowest.
    BYTE out[1 + 16 + 1];
    size_t n = 0;
    out[n++] = flags;
    auto u32 = [&](DWORD v) {
        Put32(out + n, v);
        n += 4;
    };
    if (flags & 0x80) u32(cur.font);
    if (flags & 0x40) u32(cur.textColour);
    if (flags & 0x20) u32(cur.backColour);
    if (flags & 0x10) u32(cur.codePage);
    if (flags & 0x08) out[n++] = cur.backMode;
    return WriteRecord(pdev, VTOP_TEXTSTATE, static_cast<DWORD>(n), out);
}

// `glyphText`, for shaped glyphs: the characters each glyph stands for, written behind the
// advances (flag 0x10) so that the text comes back as it was typed.
BOOL WriteRun(VtPdev* pdev, bool glyphIndices, const WCHAR* codes, const POINTL* positions, size_t n,
              const std::u16string* glyphText = nullptr) {
    std::vector<BYTE> out;
    out.reserve(8 + 4 * n);
    out.push_back(glyphIndices ? (glyphText ? 0x30 : 0x20) : 0x40);
    // The count is a single byte and positions[0] is read below, so callers must pass 1 to 255
    // glyphs.
    out.push_back(BYTE(n));
    auto u16 = [&](WORD v) {
        out.push_back(BYTE(v));
        out.push_back(BYTE(v >> 8));
    };
    for (size_t i = 0; i < n; ++i) u16(codes[i]);
    if (!glyphIndices) u16(0);
    u16(WORD(ClampCoordinate(positions[0].x)));
    u16(WORD(ClampCoordinate(positions[0].y)));
    // Advances are differences in x with a closing zero, so x positions 100, 112, 130 give 12, 18,
    // 0. Only the first glyph's y is recorded, which is why DrvTextOut sends glyphs that are not
    // on one line singly.
    for (size_t i = 1; i < n; ++i) u16(WORD(positions[i].x - positions[i - 1].x));
    u16(0);
    for (size_t i = 0; glyphText && i < n; ++i) {
        // Each glyph's text has a one-byte length before it, hence the cut at 255 units; a glyph
        // without text gets a length of 0.
        const size_t units = std::min<size_t>(glyphText[i].size(), 255);
        out.push_back(BYTE(units));
        for (size_t k = 0; k < units; ++k) u16(glyphText[i][k]);
    }
    return WriteRecord(pdev, VTOP_TEXTRUN, static_cast<DWORD>(out.size()), out.data());
}

}  // namespace

void DrvDestroyFont(FONTOBJ* font) {
    if (!font) return;
    delete static_cast<VtFontDef*>(font->pvConsumer);
    // Cleared so that FontRecord would build a new definition rather than use the deleted one.
    font->pvConsumer = nullptr;
}

BOOL DrvTextOut(SURFOBJ* surface, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL*, RECTL* opaque,
                BRUSHOBJ* fore, BRUSHOBJ* back, POINTL*, MIX) {
    VtPdev* pdev = GetPdev(surface, false, false);
    if (!pdev || !text || !font) return FALSE;
    VtTextState state;
    state.flags = 0x80 | 0x40 | 0x20 | 0x08;
    // 0xFFFFFFFF marks a brush without a solid colour; text then falls back to black and the
    // background to white.
    DWORD textColour = fore && fore->iSolidColor != 0xFFFFFFFFu ? fore->iSolidColor : 0;
    DWORD backColour = back && back->iSolidColor != 0xFFFFFFFFu ? back->iSolidColor & 0xFFFFFF : 0xFFFFFF;
    state.textColour = NormaliseText(textColour);
    // Tested after normalising, so near-black text on black also gets a white background colour.
    if (state.textColour == 0 && backColour == 0) backColour = 0xFFFFFF;
    state.backColour = backColour;
    state.backMode = opaque ? 2 : 1;
    state.codePage = STROBJ_dwGetCodePage(text);
    if (state.codePage) state.flags |= 0x10;
    // Leaves before FontRecord, so a string without characters adds no font to the job.
    if (!text->pwszOrg) return TRUE;

    VtFontFileEntry* fileEntry = nullptr;
    state.font = FontRecord(pdev, font, fileEntry);
    // A font failure does not return here: the steps below are skipped through `ok`, and the file
    // entry is still cleared at the end.
    BOOL ok = state.font != 0;

    // Every glyph of the string, in runs of at most 255: a long line is recorded whole.
    std::vector<POINTL> positions;
    positions.reserve(text->cGlyphs);
    if (text->pgp) {
        // The real positions: a run turned by its font goes out glyph by glyph below,
        // where one line's y for all would stack its glyphs on the first one's line.
        for (ULONG i = 0; i < text->cGlyphs; ++i) positions.push_back(text->pgp[i].ptl);
    } else {
        STROBJ_vEnumStart(text);
        bool more = true;
        while (more) {
            ULONG count = 0;
            GLYPHPOS* glyphs = nullptr;
            more = STROBJ_bEnum(text, &count, &glyphs);
            for (ULONG i = 0; glyphs && i < count; ++i) positions.push_back(glyphs[i].ptl);
            // An empty batch ends the loop even if more is promised, which would otherwise never
            // finish.
            if (!count) break;
        }
    }
    size_t n = std::min<size_t>(positions.size(), text->cGlyphs);
    // With a fixed increment only the first x counts: starting at 50 with an increment of 10, the
    // glyphs stand at 50, 60, 70.
    if (text->ulCharInc)
        for (size_t i = 1; i < n; ++i) positions[i].x = positions[i - 1].x + LONG(text->ulCharInc);
    bool glyphIndices = text->flAccel & SO_GLYPHINDEX_TEXTOUT;
    const WCHAR* codes = text->pwszOrg;
    // The characters behind shaped glyphs, where the engine has them.
    std::vector<std::u16string> glyphText;
    bool shaped = false;
    if (glyphIndices) {
        glyphText.resize(n);
        for (size_t i = 0; i < n; ++i) {
            ULONG units = 0;
            LPCWSTR chars = STROBJ_pwszGlyphText(text, static_cast<ULONG>(i), &units);
            // One glyph with text is enough to choose the longer run form for the whole string; if
            // none has any, the plain glyph form is written.
            if (chars && units) glyphText[i].assign(reinterpret_cast<const char16_t*>(chars), units), shaped = true;
        }
    }
    bool oneLine = true;
    // A step back in x also breaks the line, so that such glyphs go out with their own absolute
    // positions instead of negative advances.
    for (size_t i = 1; i < n && oneLine; ++i)
        oneLine = positions[i].y == positions[i - 1].y && positions[i].x >= positions[i - 1].x;

    RECTL area = text->rclBkGround;
    if (ok && opaque) {
        // An opaque box beyond the glyphs' cell (ETO_OPAQUE) is a fill of its own: the text
        // record's background covers the cell only.
        SRECT box = ToSrect(*opaque, true), cell = ToSrect(area, true);
        // A box that equals the cell or lies within it needs no fill. The fill is written before
        // the runs so that the text lies on top of it.
        if (box.left < cell.left || box.top < cell.top || box.right > cell.right || box.bottom > cell.bottom)
            ok = PatternFill(pdev, clip, back, *opaque, 0xF0F0);
    }
    for (size_t start = 0; ok && start < n;) {
        // With 255 glyphs to a run, 600 on one line go out as 255, 255 and 90. The state is
        // offered before each run but yields a record only when something changed.
        size_t count = oneLine ? std::min<size_t>(n - start, kGlyphsPerRun) : 1;
        ok = WriteClip(pdev, clip, &area) && WriteTextState(pdev, state) &&
             WriteRun(pdev, glyphIndices, codes + start, positions.data() + start, count,
                      shaped ? glyphText.data() + start : nullptr);
        start += count;
    }
    if (ok) ExtendPageContent(pdev, area);
    if (fileEntry) {
        // The font's bytes are held for this call only; FontFileEntry fetches them again when
        // needed. The entry's reference stays, so the file is not embedded twice.
        fileEntry->data = nullptr;
        fileEntry->size = 0;
    }
    return ok;
}
