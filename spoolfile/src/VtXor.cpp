// The XOR reduction of the play loop. Applications draw a transparent image or shape as
// three raster steps: XOR it, AND a mask, XOR it again. A PDF has no raster operations, so
// such triples are found in the record stream and played as ordinary drawing: the first
// XOR run is dropped, the mask becomes a clip (or a masked bitmap), and the second XOR run
// is drawn inside it with a plain operation.
#include <algorithm>
#include <cstring>

#include "VtBytes.h"
#include "VtFile.h"

namespace {

constexpr BYTE kRopXorSource = 0x66;   // source XOR destination
constexpr BYTE kRopXorPattern = 0x5A;  // pattern XOR destination
constexpr BYTE kRopAndPattern = 0xA0;  // pattern AND destination
constexpr BYTE kRopAndSource = 0x88;   // source AND destination
constexpr BYTE kRopOrSource = 0xEE;    // source OR destination
constexpr BYTE kRopCopyPattern = 0xF0;
constexpr BYTE kMixXorPen = 7;
constexpr BYTE kMixMaskPen = 9;
constexpr BYTE kMixCopyPen = 13;

enum : int { kNone = 0, kBitmapTriple = 1, kPathTriple = 2, kPatternTriple = 3, kPatternAndMask = 4 };

bool IsBitmapOp(BYTE op) { return op == VTOP_DIB || op == VTOP_DDB || op == VTOP_JPEG; }
bool IsClipOp(BYTE op) { return op == VTOP_CLIPRESET || op == VTOP_CLIPPATH || op == VTOP_CLIPRECTS || op == VTOP_CLIPPATHEX; }
bool IsStateOp(BYTE op) { return op == VTOP_STATE || op == VTOP_STATEDELTA; }
bool IsPathOp(BYTE op) {
    return (op >= VTOP_STROKEPATH && op <= VTOP_STROKEFILLPATH) || (op >= VTOP_STROKEPATHEX && op <= VTOP_STROKEFILLPATHEX);
}
bool IsShapeOp(BYTE op) { return op == VTOP_SHAPE; }
bool IsFillOp(BYTE op) { return op == VTOP_PATBLT; }
bool IsTextOp(BYTE op) { return op == VTOP_TEXT || op == VTOP_TEXTRUN; }

BYTE RopOf(const VtRecord& r) { return r.bytesRead ? r.payload[0] : 0; }

// The second mix mode a state record sets, or -1 when it leaves it alone (or is damaged).
int Mix2Of(const VtRecord& r) {
    VtState s;
    if (!UnpackState(r.payload, r.bytesRead, r.opcode == VTOP_STATEDELTA, s) || !(s.flags & VT_STATE_MIX2)) return -1;
    return s.mix2;
}

}  // namespace

bool CVtFile::IsXorFilterRecord(const VtRecord& r) const {
    const BYTE op = r.opcode;
    if (IsBitmapOp(op) || IsClipOp(op) || IsStateOp(op) || IsPathOp(op) || IsShapeOp(op) || IsFillOp(op)) return true;
    const DWORD o = r.recordOffset;
    return xorState_ != kNone &&
           (o == xorSpans_[0].end || o == xorSpans_[1].end || o == xorSpans_[2].begin || o == xorSpans_[2].end);
}

void CVtFile::ResetXor() {
    xorState_ = kNone;
    for (VtSpan& span : xorSpans_) span = VtSpan{};
    xorClip_.Reset();
    xorColor_ = 0;
    xorMaskStarted_ = xorThirdStarted_ = xorMaskApplied_ = false;
}

// Reads the record at `offset` (its head and what a play reads of it) and answers the
// offset behind it; 0 when it cannot be read.
DWORD CVtFile::PeekRecord(DWORD offset) {
    if (offset >= fileSize_ || !Seek(offset) || !ReadRecord(VT_READ_PLAY)) {
        if (silentEof_) lastErrorCode_ = 0, silentEof_ = false;
        return 0;
    }
    return record_.payloadOffset + record_.storedLength;
}

// Looks for the triple that the record being played starts. On success the spans are kept
// and the state is set; the reader's position and record are left as they were.
bool CVtFile::FindXorTriple(int kind) {
    const DWORD start = record_.recordOffset;
    VtSavedPosition save;
    if (!SavePosition(&save)) return false;
    const VtOpcodeStats stats = stats_;  // records looked at are not counted as read
    int mix2 = state_.mix2;
    auto isXorRecord = [&](const VtRecord& r) {
        switch (kind) {
        case kBitmapTriple: return IsBitmapOp(r.opcode) && RopOf(r) == kRopXorSource;
        case kPathTriple: return (IsPathOp(r.opcode) || IsShapeOp(r.opcode)) && mix2 == kMixXorPen;
        default: return IsFillOp(r.opcode) && RopOf(r) == kRopXorPattern;
        }
    };
    auto stops = [&](const VtRecord& r) {
        return r.opcode == VTOP_ENDPAGE || r.opcode == VTOP_END || r.opcode == VTOP_ENDDOC ||
               (kind == kPathTriple && (IsTextOp(r.opcode) || IsBitmapOp(r.opcode)));
    };
    bool found = false;
    DWORD offset = start, next = 0;
    // The first run.
    for (;;) {
        next = PeekRecord(offset);
        if (!next) break;
        const VtRecord& r = record_;
        if (stops(r)) break;
        if (IsStateOp(r.opcode)) {
            const int m = Mix2Of(r);
            if (kind == kBitmapTriple) {
                offset = next;
                continue;
            }
            if (kind == kPathTriple && m != -1 && m != kMixXorPen) {
                found = offset > start;  // another pen ends the first run
                break;
            }
            if (m != -1) mix2 = m;
            offset = next;
            continue;
        }
        if (!isXorRecord(r)) {
            found = offset > start;
            break;
        }
        offset = next;
    }
    VtSpan first{start, offset};
    VtSpan second{offset, offset}, third{};
    // The mask run, up to the record that starts the second XOR run.
    if (found) {
        found = false;
        bool pathFirst = false, any = false;
        for (;;) {
            next = PeekRecord(offset);
            if (!next) break;
            const VtRecord& r = record_;
            if (stops(r)) break;
            if (IsStateOp(r.opcode)) {
                const int m = Mix2Of(r);
                if (m != -1) mix2 = m;
                if (kind == kPathTriple && m == kMixXorPen) {
                    // The state that brings the XOR pen back is played before the second
                    // run, which begins behind it.
                    second.end = offset;
                    third.begin = next;
                    found = any;
                    break;
                }
            } else if (kind != kPathTriple && isXorRecord(r)) {
                second.end = third.begin = offset;
                found = any;
                break;
            } else if (IsShapeOp(r.opcode)) {
                // Only ellipses and rectangles can become a clip.
                const BYTE type = r.bytesRead ? r.payload[0] : 0;
                if (type != 3 && type != 4 && type != 6) break;
                if (kind == kPathTriple && pathFirst && any) {
                    second.end = third.begin = offset;
                    found = true;
                    break;
                }
                pathFirst = pathFirst || !any;
                any = true;
            } else if (IsPathOp(r.opcode)) {
                if (kind == kPathTriple && pathFirst && any) {
                    second.end = third.begin = offset;
                    found = true;
                    break;
                }
                pathFirst = pathFirst || !any;
                any = true;
            } else if (IsFillOp(r.opcode) || IsBitmapOp(r.opcode)) {
                any = true;
            }
            offset = next;
        }
    }
    // The second XOR run must repeat the first byte for byte.
    if (found) {
        third.end = third.begin + (first.end - first.begin);
        found = third.end > third.begin && third.end <= fileSize_;
        // Compared a block at a time, however large the runs.
        BYTE a[4096], b[4096];
        for (DWORD done = 0; found && done < first.end - first.begin;) {
            const DWORD n = std::min<DWORD>(sizeof a, first.end - first.begin - done);
            found = Seek(first.begin + done) && ReadExact(a, n) && Seek(third.begin + done) && ReadExact(b, n) &&
                    std::memcmp(a, b, n) == 0;
            done += n;
        }
    }
    if (!found) {
        // What was examined is played unchanged, and not examined again.
        ResetXor();
        xorSpans_[3] = VtSpan{start, std::max(offset, start + 1)};
    }
    stats_ = stats;
    if (!RestorePosition(&save, TRUE)) return false;
    if (!found) return false;
    xorState_ = kind;
    xorSpans_[0] = first;
    xorSpans_[1] = second;
    xorSpans_[2] = third;
    xorSpans_[3] = VtSpan{};
    xorMaskStarted_ = xorThirdStarted_ = xorMaskApplied_ = false;
    return true;
}

// The filter: 1 play the record, 0 pass it over, -1 fail the play, 2 the file was
// positioned anew and the loop must read on from there without passing anything over.
int CVtFile::ReduceXor() {
    VtRecord& r = record_;
    const BYTE op = r.opcode;
    const DWORD o = r.recordOffset;
    const VtSpan& first = xorSpans_[0];
    const VtSpan& second = xorSpans_[1];
    const VtSpan& third = xorSpans_[2];
    if (xorSpans_[3].Contains(o)) return 1;
    if (xorState_ != kNone) {
        if (first.Contains(o)) return IsClipOp(op) ? 1 : 0;
        if (o >= first.end && o < second.begin) return 1;
        if (second.Contains(o)) {
            if (!xorMaskStarted_) {
                xorMaskStarted_ = true;
                xorClip_.Reset();
            }
            return MaskRecord();
        }
        if (o == second.end && second.end > second.begin && !xorThirdStarted_ && !xorMaskApplied_) {
            xorMaskApplied_ = true;
            if (!SaveClip() || !ApplyClip(&xorClip_) || !SaveClip()) return -1;
        }
        if (o >= second.end && o < third.begin) return 1;
        if (third.Contains(o)) return SecondXorRecord();
        if (o == third.end) return EndTriple();
    }
    // A record that may start a triple.
    int kind = kNone;
    if (IsBitmapOp(op) && RopOf(r) == kRopXorSource) kind = kBitmapTriple;
    else if ((IsPathOp(op) || IsShapeOp(op)) && state_.mix2 == kMixXorPen) kind = kPathTriple;
    else if (IsFillOp(op) && RopOf(r) == kRopXorPattern) kind = kPatternTriple;
    if (kind == kNone) return 1;
    COLORREF colour = 0;
    if (kind == kPatternTriple) GetBrushColor(state_.brush, &colour);
    if (!FindXorTriple(kind)) return 1;
    xorColor_ = colour;
    return 0;  // the first XOR run is not drawn
}

int CVtFile::MaskRecord() {
    VtRecord& r = record_;
    const BYTE op = r.opcode;
    if (IsBitmapOp(op) && xorState_ == kBitmapTriple) {
        const int drawn = DrawMaskedBitmap(&r, xorSpans_[2].begin);
        if (drawn == 1) {
            // The masked bitmap stands for the rest of the triple.
            const DWORD end = xorSpans_[2].end;
            ResetXor();
            return Seek(end) ? 2 : -1;
        }
        return drawn == 0 ? 0 : -1;
    }
    if (IsClipOp(op)) return 1;
    if (IsStateOp(op)) {
        if (xorState_ != kPathTriple) return 1;
        VtState s;
        if (!UnpackState(r.payload, r.bytesRead, op == VTOP_STATEDELTA, s)) return 1;  // the play reports it
        s.flags = static_cast<WORD>(s.flags & ~VT_STATE_MIX2);
        return OnState(&s) ? 0 : -1;
    }
    if (IsFillOp(op)) {
        const bool pattern = xorState_ == kPatternTriple || xorState_ == kPatternAndMask;
        if (pattern && RopOf(r) == kRopAndPattern) {
            xorState_ = kPatternAndMask;
            r.payload[0] = kRopCopyPattern;
            return 1;
        }
        VtPatBlt fill;
        VtBytes in(r.payload, r.bytesRead);
        if (!in.U8(fill.rop) || !in.Rect(fill.rect)) return 0;
        return xorClip_.AddRects(&fill.rect, 1) ? 0 : -1;
    }
    if (IsPathOp(op)) {
        const bool pattern = xorState_ == kPatternTriple || xorState_ == kPatternAndMask;
        if (pattern && state_.mix2 == kMixMaskPen) {
            xorState_ = kPatternAndMask;
            return 1;
        }
        const bool ex = op >= VTOP_STROKEPATHEX;
        if (!(ex ? ParsePathEx(r.payload, r.bytesRead, pathScratch_) : ParsePath(r.payload, r.bytesRead, pathScratch_)))
            return 0;
        return (ex ? xorClip_.AddPathEx(&pathScratch_) : xorClip_.AddPath(&pathScratch_)) ? 0 : -1;
    }
    if (op == VTOP_DIB && (xorState_ == kPatternTriple || xorState_ == kPatternAndMask)) {
        VtDibHead head;
        if (ParseBitmapHead(r.payload, r.bytesRead, head, true) && head.header.bitCount == 1 &&
            RopOf(r) == kRopAndSource && r.bytesRead >= VT_DIB_HEAD_SIZE + 8) {
            // The mask's dark entry (its shape) takes the triple's colour.
            BYTE* table = r.payload + VT_DIB_HEAD_SIZE;
            const bool firstDark = (table[0] | table[1] | table[2]) == 0 || (table[4] | table[5] | table[6]) != 0;
            BYTE* entry = firstDark ? table : table + 4;
            entry[0] = static_cast<BYTE>(xorColor_ >> 16);  // blue, green, red
            entry[1] = static_cast<BYTE>(xorColor_ >> 8);
            entry[2] = static_cast<BYTE>(xorColor_);
            xorState_ = kPatternAndMask;
            return 1;
        }
        return 0;
    }
    if (IsShapeOp(op)) return xorClip_.AddClip(r.payload, r.bytesRead) ? 0 : -1;
    return 0;
}

int CVtFile::SecondXorRecord() {
    VtRecord& r = record_;
    const BYTE op = r.opcode;
    if (!xorThirdStarted_) {
        xorThirdStarted_ = true;
        if (xorState_ == kPathTriple) {
            VtState copy;
            copy.flags = VT_STATE_MIX2;
            copy.mix2 = kMixCopyPen;
            if (!OnState(&copy)) return -1;
        }
    }
    switch (xorState_) {
    case kBitmapTriple:
        if (IsBitmapOp(op) && RopOf(r) == kRopXorSource) r.payload[0] = kRopOrSource;
        return 1;
    case kPathTriple:
        if (IsStateOp(op) && Mix2Of(r) == kMixXorPen) {
            VtState s;
            UnpackState(r.payload, r.bytesRead, op == VTOP_STATEDELTA, s);
            s.mix2 = kMixCopyPen;
            return OnState(&s) ? 0 : -1;
        }
        return 1;
    case kPatternTriple:
        if (IsFillOp(op) && RopOf(r) == kRopXorPattern) r.payload[0] = kRopCopyPattern;
        return 1;
    default:  // the AND mask drew the pattern already
        return IsFillOp(op) && RopOf(r) == kRopXorPattern ? 0 : 1;
    }
}

int CVtFile::EndTriple() {
    const int kind = xorState_;
    const DWORD tripleStart = xorSpans_[0].begin;
    const DWORD here = record_.recordOffset;
    const bool clipped = xorMaskApplied_;
    ResetXor();
    if (clipped && (!RestoreClip() || !RestoreClip())) return -1;
    if (kind == kPathTriple) {
        VtState xorPen;
        xorPen.flags = VT_STATE_MIX2;
        xorPen.mix2 = kMixXorPen;
        if (!OnState(&xorPen)) return -1;
    }
    // The clip that stood before the triple comes back.
    if (lastClipRecord_ && lastClipRecord_ < tripleStart) {
        VtSavedPosition save;
        if (!SavePosition(&save)) return -1;
        BOOL ended = FALSE;
        BOOL ok = Seek(lastClipRecord_) && ReadRecord(VT_READ_WHOLE) && IsClipOp(record_.opcode) &&
                  Dispatch(VT_PLAY_PAGE, &ended);
        if (!RestorePosition(&save, TRUE)) ok = FALSE;
        if (!ok) return -1;
    } else if (lastClipRecord_ == 0) {
        if (!OnClipReset()) return -1;
    }
    // The record behind the triple is read again and played as any other.
    return Seek(here) ? 2 : -1;
}
