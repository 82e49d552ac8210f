// CTtf: loading from a font image, parsing and checking the tables, glyph, metric and
// name queries.
#include "Ttf.h"

#include <ErrorReport.h>
#include <MemoryShortage.h>
#include <LargeBuffer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

bool CTtfTable::Is(const char* name) const { return std::memcmp(tag, name, 4) == 0; }

// Takes the vector over without copying its bytes. The shared pointer owns the moved vector and
// points at its data, so the bytes live until the last table sharing them lets go.
void CTtfTable::Set(std::vector<BYTE> bytes) {
    if (bytes.empty()) return Drop();
    const auto length = static_cast<DWORD>(bytes.size());
    auto owner = std::make_shared<std::vector<BYTE>>(std::move(bytes));
    bytes_ = std::shared_ptr<BYTE[]>(owner, owner->data());
    length_ = length;
    borrowed_ = false;
}

// The old contents go first, so the entry is empty if the allocation throws. The new bytes are
// uninitialised, and a length of 0 gives null.
BYTE* CTtfTable::Allocate(DWORD length) {
    Drop();
    if (length == 0) return nullptr;
    bytes_ = std::allocate_shared_for_overwrite<BYTE[]>(LargeBufferAllocator<BYTE>(), length);
    length_ = length;
    return bytes_.get();
}

void CTtfTable::Borrow(const BYTE* data, DWORD length, std::shared_ptr<const void> keeper) {
    Drop();
    if (length == 0 || data == nullptr) return;
    // Shares ownership with keeper while pointing at data. The const_cast only fits the field's
    // type: borrowed_ makes Writable copy before anything is changed, even when the use count is
    // 1.
    bytes_ = std::shared_ptr<BYTE[]>(std::move(keeper), const_cast<BYTE*>(data));
    length_ = length;
    borrowed_ = true;
}

void CTtfTable::Drop() {
    bytes_.reset();
    length_ = 0;
    borrowed_ = false;
}

BYTE* CTtfTable::Writable() {
    if (length_ != 0 && (borrowed_ || bytes_.use_count() > 1)) {
        // The old bytes are held here because Allocate drops the entry's own reference before the
        // copy is made.
        std::shared_ptr<BYTE[]> shared = std::move(bytes_);
        std::memcpy(Allocate(length_), shared.get(), length_);
    }
    return Data() ? bytes_.get() : nullptr;
}

CTtf::CTtf() = default;

CTtf::CTtf(const CTtf& other)
    : sfntVersion_(other.sfntVersion_), loaded_(other.loaded_), collection_(other.collection_) {
    try {
        tables_ = other.tables_;
    } catch (const std::bad_alloc&) {
        ErrorBoxText(TEXT("CTtf::CTtf could not copy the table directory"));
        Empty();
        return;
    }
    // The parsed pointers must name entries of this object's own tables_, so they are found again
    // by parsing instead of being copied. During construction the virtual calls reach CTtf's own
    // versions, not those of a subclass.
    if (loaded_ && !collection_ && !tables_.empty()) Parse();
}

CTtf::~CTtf() = default;

void CTtf::Empty() {
    ClearParsed();
    tables_.clear();
    sfntVersion_ = 0;
    loaded_ = false;
    collection_ = false;
    tableCursor_ = 0;
    gdiGlyphs_ = -1;
}

void CTtf::ClearParsed() {
    head_ = hhea_ = maxp_ = os2_ = name_ = post_ = glyf_ = loca_ = hmtx_ = cmap_ = nullptr;
    unitsPerEm_ = 0;
    longLocations_ = false;
    numGlyphs_ = numberOfHMetrics_ = 0;
    glyphNames_.clear();
    format0_.fill(0);
    hasFormat0_ = false;
    format4_ = CmapFormat4();
    lowGlyphs_.fill(0);
    codeOfGlyph_.clear();
    codeOfGlyphMade_ = false;
    sharedSubtables_ = 0;
    vertFrom_.clear();
    vertTo_.clear();
    emptySpaceGlyph_ = 0;
}

BOOL CTtf::Refuse(const char* tag) const {
    char text[96];
    // The tag is four characters without a terminating zero, so the precision in %.4s is what ends
    // the read.
    std::snprintf(text, sizeof text, "CTtf::Parse: the font's \"%.4s\" table is damaged", tag);
    ErrorBoxText(text);
    return FALSE;
}

// Copies each wanted table out of the image, so nothing here points into it afterwards. loaded_ is
// set only at the end, and Parse refuses a font whose loading stopped halfway.
BOOL CTtf::LoadFromImage(const BYTE* image, DWORD size) {
    Empty();
    TtfSpan file(image, size);
    if (file.TagIs(0, "ttcf")) {
        // A collection counts as loaded but gets no tables, and Parse returns FALSE for it.
        collection_ = loaded_ = true;
        return TRUE;
    }
    sfntVersion_ = file.U32(0);
    const WORD numTables = file.U16(4);
    // The directory is a 12-byte header and 16 bytes for each table, so 2 tables need 44 bytes. A
    // failed header read also shows in the Ok() test that follows.
    file.Need(12, 16ull * numTables);
    if (!file.Ok()) {
        ErrorBoxText(TEXT("CTtf::CTtf: the font's table directory is damaged"));
        return FALSE;
    }
    try {
        // There is one entry for each directory record, so indices match the file's. A skipped
        // record leaves an empty entry with a zero tag.
        tables_.resize(numTables);
        for (WORD i = 0; i < numTables; ++i) {
            const DWORD record = 12 + 16u * i;
            char tag[4];
            std::memcpy(tag, file.At(record, 4), 4);
            const DWORD offset = file.U32(record + 8), length = file.U32(record + 12);
            if (length == 0 || !IsTableWanted(tag, TRUE)) continue;
            const BYTE* data = file.At(offset, length);
            if (!data) return Refuse(tag);
            CTtfTable& entry = tables_[i];
            std::memcpy(entry.tag, tag, 4);
            entry.checkSum = file.U32(record + 4);
            std::memcpy(entry.Allocate(length), data, length);
        }
    } catch (const std::bad_alloc&) {
        ReportNoMemory(TEXT("CTtf::CTtf could not allocate table buffer"));
        return FALSE;
    }
    loaded_ = true;
    return TRUE;
}

BOOL CTtf::IsTableWanted(const char*, BOOL) { return TRUE; }

// Returns the first entry with the tag. An entry whose data was dropped keeps its tag and is still
// found, so callers that need bytes must test Empty().
CTtfTable* CTtf::FindTable(const char tag[4], WORD* index) {
    for (size_t i = 0; i < tables_.size(); ++i) {
        if (tables_[i].Is(tag)) {
            if (index) *index = static_cast<WORD>(i);
            return &tables_[i];
        }
    }
    if (index) *index = 0xFFFF;
    return nullptr;
}

const CTtfTable* CTtf::FindTable(const char tag[4]) const { return const_cast<CTtf*>(this)->FindTable(tag); }

CTtfTable* CTtf::FirstTable() {
    tableCursor_ = 0;
    return NextTable();
}

// The position is kept in the object, so only one walk can run at a time. Empty entries are
// returned too.
CTtfTable* CTtf::NextTable() {
    if (tableCursor_ >= tables_.size()) return nullptr;
    return &tables_[tableCursor_++];
}

BOOL CTtf::ReplaceTable(CTtfTable* entry, std::vector<BYTE> data) {
    if (!entry) return FALSE;
    entry->Set(std::move(data));
    // Only this entry is parsed again. Each parser passes over tags it does not handle, so calling
    // both covers early and late tables alike.
    return ParseTable(entry) && ParseLateTable(entry);
}

// Entries are emptied but never removed, so the parsed pointers into tables_ stay valid. Reads
// through an emptied table's span give 0.
void CTtf::DropUnwantedTables() {
    for (CTtfTable& entry : tables_) {
        if (!entry.Empty() && !IsTableWanted(entry.tag, FALSE)) entry.Drop();
    }
}

// Two passes are needed because hmtx relies on hhea and maxp, and loca on head, maxp and glyf. In
// tag order hmtx and loca come before maxp.
BOOL CTtf::Parse() {
    if (!loaded_ || collection_) return FALSE;
    ClearParsed();
    for (CTtfTable& entry : tables_)
        if (!ParseTable(&entry)) return FALSE;
    for (CTtfTable& entry : tables_)
        if (!ParseLateTable(&entry)) return FALSE;
    return TRUE;
}

BOOL CTtf::ParseTable(CTtfTable* entry) {
    if (entry->Empty()) return TRUE;
    if (entry->Is("cmap")) return ParseCmap(entry);
    if (entry->Is("glyf")) return glyf_ = entry, TRUE;
    if (entry->Is("GSUB")) return ParseGlyphSubs(entry);
    if (entry->Is("head")) return ParseHead(entry);
    if (entry->Is("hhea")) return ParseHhea(entry);
    if (entry->Is("maxp")) return ParseMaxp(entry);
    if (entry->Is("name")) return ParseName(entry);
    if (entry->Is("OS/2")) return ParseOS2(entry);
    if (entry->Is("post")) return ParsePost(entry);
    return TRUE;
}

BOOL CTtf::ParseLateTable(CTtfTable* entry) {
    if (entry->Empty()) return TRUE;
    if (entry->Is("hmtx")) return ParseHmtx(entry);
    if (entry->Is("loca")) return ParseLoca(entry);
    return TRUE;
}

BOOL CTtf::ParseHead(CTtfTable* entry) {
    TtfSpan head = entry->Span();
    // The full 54 bytes are required at once, which also covers the style bits at offset 44 that
    // IsBold and IsItalic read later.
    if (!head.Has(0, 54)) return Refuse(entry->tag);
    head_ = entry;
    unitsPerEm_ = head.U16(18);
    longLocations_ = head.I16(50) != 0;
    return TRUE;
}

BOOL CTtf::ParseHhea(CTtfTable* entry) {
    if (!entry->Span().Has(0, 36)) return Refuse(entry->tag);
    hhea_ = entry;
    numberOfHMetrics_ = entry->Span().U16(34);
    return TRUE;
}

BOOL CTtf::ParseMaxp(CTtfTable* entry) {
    if (!entry->Span().Has(0, 6)) return Refuse(entry->tag);
    maxp_ = entry;
    numGlyphs_ = entry->Span().U16(4);
    return TRUE;
}

BOOL CTtf::ParseOS2(CTtfTable* entry) {
    // Version 0 tables end after usLastCharIndex; everything read here lies before it.
    if (!entry->Span().Has(0, 68)) return Refuse(entry->tag);
    os2_ = entry;
    return TRUE;
}

void CTtf::GetCellExtent(int* ascent, int* descent) const {
    const TtfSpan os2 = os2_ ? os2_->Span() : TtfSpan();
    // ParseOS2 accepts tables of 68 bytes, which end before these fields, so their presence is
    // tested here. In the fallback hhea's descender is negated: -400 becomes a distance of 400
    // below the baseline.
    if (os2.Has(74, 4)) {
        *ascent = os2.U16(74);
        *descent = os2.U16(76);
    } else {
        const TtfSpan hhea = hhea_ ? hhea_->Span() : TtfSpan();
        *ascent = hhea.Has(4, 4) ? hhea.I16(4) : 0;
        *descent = hhea.Has(4, 4) ? -hhea.I16(6) : 0;
    }
}

BOOL CTtf::ParseName(CTtfTable* entry) {
    TtfSpan name = entry->Span();
    const WORD count = name.U16(2);
    const WORD stringOffset = name.U16(4);
    name.Need(6, 12ull * count);
    for (WORD i = 0; i < count && name.Ok(); ++i) {
        const DWORD record = 6 + 12u * i;
        // The sum is taken in 64 bits and every string is checked before name_ is set, so
        // OnNameRecord sees only records whose text lies inside the table.
        name.Need(static_cast<uint64_t>(stringOffset) + name.U16(record + 10), name.U16(record + 8));
    }
    if (!name.Ok()) return Refuse(entry->tag);
    name_ = entry;
    for (WORD i = 0; i < count; ++i)
        if (!OnNameRecord(name, 6 + 12u * i)) return FALSE;
    return TRUE;
}

BOOL CTtf::OnNameRecord(const TtfSpan&, DWORD) { return TRUE; }

BOOL CTtf::ParsePost(CTtfTable* entry) {
    TtfSpan post = entry->Span();
    glyphNames_.clear();
    if (!post.Has(0, 32)) return Refuse(entry->tag);
    post_ = entry;
    // Only version 2.0 carries its own glyph names; other versions are accepted with glyphNames_
    // left empty.
    if (post.U32(0) != 0x00020000) return TRUE;
    const WORD numberOfGlyphs = post.U16(32);
    // Indices above 32767 are reserved and name nothing, as the signed comparison says.
    int needed = 0;
    // Indices 0 to 257 mean the standard Macintosh names, and 258 is the first string stored here.
    // A highest index of 260 therefore needs 3 strings.
    for (DWORD i = 0; i < numberOfGlyphs; ++i) {
        const SHORT index = post.I16(34 + 2 * i);
        if (index > 257) needed = std::max(needed, index - 258 + 1);
    }
    DWORD at = 34 + 2u * numberOfGlyphs;
    try {
        glyphNames_.reserve(needed);
        // The names have no offset table, so each start is found from the length before it: a
        // 2-byte name at 40 puts the next at 43. Need with length 0 lets the last name end exactly
        // at the table's end.
        for (int i = 0; i < needed && post.Ok(); ++i) {
            glyphNames_.push_back(at);
            at += 1 + post.U8(at);
            post.Need(at, 0);
        }
    } catch (const std::bad_alloc&) {
        ReportNoMemory(TEXT("could not allocate PostScript glyph names"));
        return FALSE;
    }
    if (!post.Ok()) {
        glyphNames_.clear();
        post_ = nullptr;
        return Refuse(entry->tag);
    }
    return TRUE;
}

BOOL CTtf::ParseHmtx(CTtfTable* entry) {
    if (!hhea_ || !maxp_) return Refuse(entry->tag);
    // Glyphs beyond the full metrics store only a 2-byte bearing. With 10 glyphs and 8 metrics the
    // table needs 32 + 4 = 36 bytes.
    const DWORD bearings = numGlyphs_ > numberOfHMetrics_ ? numGlyphs_ - numberOfHMetrics_ : 0;
    // Glyphs without a single metric are refused, since GetHorMetric takes the last metric's
    // advance for the remaining glyphs.
    if ((numGlyphs_ && !numberOfHMetrics_) || !entry->Span().Has(0, 4ull * numberOfHMetrics_ + 2ull * bearings))
        return Refuse(entry->tag);
    hmtx_ = entry;
    return TRUE;
}

BOOL CTtf::ParseLoca(CTtfTable* entry) {
    if (!head_ || !maxp_) return Refuse(entry->tag);
    TtfSpan loca = entry->Span();
    // There is one location more than there are glyphs, marking the end of the last one: 3 glyphs
    // with short locations need 8 bytes.
    if (!loca.Has(0, (numGlyphs_ + 1ull) * (longLocations_ ? 4 : 2))) return Refuse(entry->tag);
    // Set before the loop because Location reads through loca_, and taken back if a location
    // fails.
    loca_ = entry;
    DWORD previous = 0;
    // Locations may repeat, which means a glyph without an outline, but may not fall or pass the
    // end of glyf.
    for (DWORD g = 0; g <= numGlyphs_; ++g) {
        const DWORD at = Location(g);
        if (at < previous || (glyf_ && at > glyf_->Length())) {
            loca_ = nullptr;
            return Refuse(entry->tag);
        }
        previous = at;
    }
    return TRUE;
}

// Short locations are stored halved, so a stored 16 means byte 32. The caller must have made sure
// that loca_ is set.
DWORD CTtf::Location(DWORD glyph) const {
    TtfSpan loca = loca_->Span();
    return longLocations_ ? loca.U32(4 * glyph) : 2u * loca.U16(2 * glyph);
}

DWORD CTtf::GetGlyphData(WORD glyph, const BYTE** data, DWORD* length) const {
    if (data) *data = nullptr;
    if (length) *length = 0;
    if (!maxp_ || !loca_ || !glyf_ || glyph >= numGlyphs_) return 0;
    const DWORD from = Location(glyph), to = Location(glyph + 1u);
    // The locations were checked when loca was parsed; glyf may have been replaced since.
    if (to <= from || !glyf_->Span().Has(from, to - from)) return 0;
    if (data) *data = glyf_->Data() + from;
    if (length) *length = to - from;
    return to - from;
}

BOOL CTtf::GetHorMetric(WORD glyph, TtfHorzMetrics* metric) const {
    *metric = TtfHorzMetrics{0, 0};
    if (!hhea_ || !maxp_ || !hmtx_ || glyph >= numGlyphs_) return FALSE;
    TtfSpan hmtx = hmtx_->Span();
    if (glyph < numberOfHMetrics_) {
        metric->advanceWidth = hmtx.U16(4u * glyph);
        metric->lsb = hmtx.I16(4u * glyph + 2);
    } else {
        // These glyphs share the last full metric's advance. With 8 metrics, glyph 9 takes its
        // advance from offset 28 and its bearing from 32 + 2 = 34.
        metric->advanceWidth = hmtx.U16(4u * (numberOfHMetrics_ - 1));
        metric->lsb = hmtx.I16(4u * numberOfHMetrics_ + 2u * (glyph - numberOfHMetrics_));
    }
    return TRUE;
}

LONG CTtf::GetAdvanceWidth(WORD glyph, LONG size) const {
    TtfHorzMetrics metric;
    const WORD unitsPerEm = GetUnitsPerEm();
    if (glyph == 0 || unitsPerEm == 0 || !GetHorMetric(glyph, &metric)) return 0;
    // Adding half an em before dividing does the rounding: 1230 units at size 1000 and 2048 per em
    // give 1231024 / 2048 = 601. The product is 64-bit so that large sizes do not overflow.
    return static_cast<LONG>((static_cast<int64_t>(metric.advanceWidth) * size + unitsPerEm / 2) / unitsPerEm);
}

// Only a glyph that was found is remembered; 0 also means not known yet, so a failed search is
// repeated at the next call.
WORD CTtf::GetEmptySpaceGlyph() {
    if (emptySpaceGlyph_) return emptySpaceGlyph_;
    const WORD glyph = GetGlyphIndex(0x20);
    // Without glyf and loca (CFF outlines) no glyph is known to draw nothing.
    if (glyph == 0 || !glyf_ || GetGlyphData(glyph, nullptr, nullptr) != 0) return 0;
    return emptySpaceGlyph_ = glyph;
}

void CTtf::GetCharRange(WORD* first, WORD* last) const {
    *first = os2_ ? os2_->Span().U16(64) : 0;
    *last = os2_ ? os2_->Span().U16(66) : 0;
}

// Either table is enough: bit 5 of OS/2's fsSelection or bit 0 of head's macStyle.
BOOL CTtf::IsBold() const {
    return (os2_ && (os2_->Span().U16(62) & 0x20)) || (head_ && (head_->Span().U16(44) & 0x01));
}

int CTtf::GetWeight() const {
    const int weight = os2_ && os2_->Span().Size() >= 6 ? os2_->Span().U16(4) : 0;
    // A weight class outside 1 to 1000, or no OS/2 table, falls back on the bold flags.
    if (weight >= 1 && weight <= 1000) return weight;
    return IsBold() ? FW_BOLD : FW_NORMAL;
}

BOOL CTtf::IsItalic() const {
    return (os2_ && (os2_->Span().U16(62) & 0x01)) || (head_ && (head_->Span().U16(44) & 0x02));
}

int CTtf::GetName(WORD platformID, WORD encodingID, WORD languageID, WORD nameID, BYTE* buffer,
                  DWORD bufferSize) const {
    if (!name_) return 0;
    TtfSpan name = name_->Span();
    const WORD count = name.U16(2), stringOffset = name.U16(4);
    for (WORD i = 0; i < count; ++i) {
        const DWORD record = 6 + 12u * i;
        if (name.U16(record) != platformID || name.U16(record + 2) != encodingID ||
            name.U16(record + 4) != languageID || name.U16(record + 6) != nameID)
            continue;
        const bool wide = platformID == 0 || platformID == 3;
        DWORD length = name.U16(record + 8);
        const BYTE* text = name.At(static_cast<DWORD>(stringOffset) + name.U16(record + 10), length);
        if (!text) return 0;
        // Without a buffer the stored length is returned uncut; a caller sizing a buffer by it
        // must add 2 bytes for the ending zeros.
        if (!buffer) return static_cast<int>(length);
        if (bufferSize < 2) return 0;
        length = std::min(length, bufferSize - 2);
        // Keeps whole UTF-16 units: a 9-byte buffer leaves room for 7 bytes, of which 6 are used.
        if (wide) length &= ~1u;
        if (wide) {
            for (DWORD b = 0; b < length; b += 2) {
                const WORD unit = static_cast<WORD>(text[b] << 8 | text[b + 1]);
                // Copied bytewise because the caller's BYTE buffer need not be aligned for a WORD.
                std::memcpy(buffer + b, &unit, 2);
            }
        } else {
            std::memcpy(buffer, text, length);
        }
        buffer[length] = buffer[length + 1] = 0;
        return static_cast<int>(length);
    }
    return 0;
}
