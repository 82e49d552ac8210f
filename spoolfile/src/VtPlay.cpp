// The play loop of CVtFile, the object scan and out-of-turn object loads.
#include <cstdio>
#include <exception>
#include <new>

#include "VtBytes.h"
#include "VtFile.h"

// Plays the records of a spool file from a start that depends on the mode. PlayLoop reads a record
// into record_, offers it to the callback or OnRecord, and passes it to Dispatch or, in an object
// scan, to ScanObject; these set ended when the play is over. Plays can nest, since an object scan
// may first play the prologue, and busy_ counts them so that a pending rewrite waits for the
// outermost one. LoadObjectAt reads a single object out of turn and puts the record, buffer and
// position back afterwards.
BOOL CVtFile::Play(VtPlayMode mode, unsigned page) {
    if (emptyOpen_) return TRUE;  // an empty file: nothing to play
    if (file_ == INVALID_HANDLE_VALUE) {
        // A caller that ignored a failed open must not take the empty result for success.
        lastErrorCode_ = 3;
        lastErrorText_ = "the file is not open";
        return FALSE;
    }
    // The prologue, object and document plays start here; the page and trailer plays set their own
    // offset.
    DWORD start = 4;
    bool hasStop = false;
    DWORD stopAt = 0;
    switch (mode) {
    case VT_PLAY_PROLOGUE:
        if (docState_ > 0) return TRUE;
        currentPage_ = -1;
        break;
    case VT_PLAY_OBJECTS:
        if (objectsScanned_) return TRUE;
        // The nested play moves the position and overwrites record_ and stats_. That does no harm
        // here, because this play seeks and resets them only after the switch.
        if (docState_ == 0 && !Play(VT_PLAY_PROLOGUE)) return FALSE;
        currentPage_ = -1;
        break;
    case VT_PLAY_PAGE:
        // Pages are numbered from 0 and can be played only once a table of contents is present.
        if (!toc_ || page >= toc_->pages.size()) {
            ReportError(3, shown_.c_str(), "illegal page number");
            return FALSE;
        }
        // An offset of 0 counts as a page with nothing to play, which is a success.
        if (toc_->pages[page].offset == 0) return TRUE;
        start = toc_->pages[page].offset;
        currentPage_ = static_cast<int>(page);
        break;
    case VT_PLAY_DOCUMENT:
        currentPage_ = -1;
        break;
    case VT_PLAY_TRAILER: {
        if (fileSize_ < 8) {
            ReportError(4, shown_.c_str(), "the file is too short for a trailer");
            return FALSE;
        }
        BYTE b[4];
        if (!Seek(fileSize_ - 4) || !ReadExact(b, 4)) return FALSE;
        // The last four bytes hold the trailer's offset, low byte first: 10 02 00 00 is 528. The
        // top byte is widened before its shift because a value of 128 or more would not fit a
        // signed int.
        start = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
        // The trailer has to start behind the first four bytes and before its own offset field: in
        // a file of 1000 bytes, 4 to 995 pass.
        if (start < 4 || start >= fileSize_ - 4) {
            ReportError(3, shown_.c_str(), "the trailer offset lies outside the file");
            return FALSE;
        }
        // Up to version 10 reaching the closing offset ends the play; for later versions a record
        // has to end it.
        if (version_ <= 10) {
            hasStop = true;
            stopAt = fileSize_ - 4;
        }
        break;
    }
    default:
        return FALSE;
    }
    if (!Seek(start)) return FALSE;
    pageStarted_ = FALSE;
    stats_ = VtOpcodeStats{};
    record_ = VtRecord{};
    BOOL ok = FALSE;
    // Both handlers below fall through to the decrement, so a play that fails by one of these
    // exceptions does not leave the file marked busy.
    ++busy_;
    try {
        ok = PlayLoop(mode, hasStop, stopAt);
    } catch (const std::bad_alloc&) {
        char text[96];
        std::snprintf(text, sizeof text, "could not allocate memory for opcode %d at offset %08x", record_.opcode,
                      record_.recordOffset);
        ReportError(1, text, nullptr);
        ok = FALSE;
    } catch (const std::exception&) {
        char text[64];
        std::snprintf(text, sizeof text, "opcode %d at offset %08x", record_.opcode, record_.recordOffset);
        ReportError(7, shown_.c_str(), text);
        ok = FALSE;
    }
    --busy_;
    // Set only after a complete scan, so a failed one can be tried again.
    if (ok && mode == VT_PLAY_OBJECTS) objectsScanned_ = TRUE;
    // A nested play must leave the rewrite alone, as the outer one is still reading. If the
    // rewrite fails, an otherwise good play fails too.
    if (busy_ == 0 && !FinishPendingRewrite()) ok = FALSE;
    return ok;
}

// Ends when a handler sets ended, the stop position is reached, the stop flag is found, or
// something fails. VT_RECORD_SKIP leaves out the handler and moves to the next record;
// VT_RECORD_REPOSITION also leaves the position where the callback put it.
BOOL CVtFile::PlayLoop(VtPlayMode mode, bool hasStop, DWORD stopAt) {
    for (;;) {
        if (hasStop) {
            DWORD position = 0;
            if (!Tell(&position)) return FALSE;
            // The position is compared between records and for equality, so the last record must
            // end exactly at stopAt.
            if (position == stopAt) return TRUE;
        }
        if (!ReadRecord(mode == VT_PLAY_OBJECTS ? VT_READ_OBJECTS : VT_READ_PLAY)) return FALSE;
        // Done before the callback is asked, so a trailer record is kept even if the callback
        // skips it.
        if (readingTrailer_) KeepTrailerRecord(record_);
        int answer = recordCallback_ ? recordCallback_(this, &record_, recordUser_) : OnRecord(&record_);
        if (answer == VT_RECORD_FAIL) return FALSE;
        if (answer != VT_RECORD_SKIP && answer != VT_RECORD_REPOSITION) {
            // A filter result of 1 plays the record as usual, 0 skips it, 2 goes on from a new
            // position, and a negative value fails the play.
            int filter = 1;
            if (xorReduction && (mode == VT_PLAY_PAGE || mode == VT_PLAY_DOCUMENT) && IsXorFilterRecord(record_))
                filter = ReduceXor();
            if (filter < 0) return FALSE;
            if (filter == 2) continue;  // the filter put the position where the play goes on
            if (filter == 0) answer = VT_RECORD_SKIP;
        }
        if (answer != VT_RECORD_SKIP && answer != VT_RECORD_REPOSITION) {
            BOOL ended = FALSE;
            BOOL result = mode == VT_PLAY_OBJECTS ? ScanObject(&ended) : Dispatch(mode, &ended);
            if (ended) return result;
            if (!result) return FALSE;
        }
        // The stop flag is honoured whatever the callback answered.
        if (stop_) {
            // Cleared here so that the next play does not stop at its first record.
            stop_ = FALSE;
            return OnEndDoc();
        }
        if (answer == VT_RECORD_REPOSITION) continue;
        // Pass over what is left of the record; a handler that read on (text-run merging,
        // bitmap expansion) has already put the position behind what it used.
        if (record_.bytesLeft > 0 && !Seek(record_.payloadOffset + record_.bytesRead + record_.bytesLeft)) return FALSE;
    }
}

// The message counts pages from 1 while currentPage_ counts from 0. A text longer than the buffer
// is cut by snprintf.
BOOL CVtFile::PageWithoutEnd() {
    char text[MAX_PATH + 96];
    std::snprintf(text, sizeof text, "%s, record at offset %08x: page %d has no end record", shown_.c_str(),
                  record_.recordOffset, currentPage_ + 1);
    ReportError(6, text, nullptr);
    return FALSE;
}

// Loads brushes and fonts and passes over drawing records. Page starts are still counted, from -1,
// so currentPage_ follows the scan and the first page becomes 0.
BOOL CVtFile::ScanObject(BOOL* ended) {
    switch (record_.opcode) {
    case VTOP_END:
    case VTOP_ENDDOC:
        *ended = TRUE;
        return TRUE;
    case VTOP_STARTPAGE:
    case VTOP_STARTPAGE_EX:
        ++currentPage_;
        return TRUE;
    case VTOP_FONTALIASES:
        return OnFontAliases(record_.payload, record_.bytesRead);
    case VTOP_FONTFILE:
        // Of a packed collection only the head was read (ReadRecord): it is passed over.
        if (record_.codec != 0 && record_.bytesRead < record_.unpackedLength) return TRUE;
        return DispatchObject(record_);
    default:
        return VtIsObjectRecord(record_.opcode) ? DispatchObject(record_) : TRUE;
    }
}

// An opcode that is no object yields FALSE without a report, so callers filter by opcode first.
BOOL CVtFile::DispatchObject(const VtRecord& r) {
    switch (r.opcode) {
    case VTOP_BRUSH: return OnBrush(r.payload, r.bytesRead);
    case VTOP_FONTFILE_OLD: return OnFontFileOld(r.payload, r.bytesRead);
    case VTOP_FONT: return OnFont(r.payload, r.bytesRead);
    case VTOP_FONTFILE: {
        VtBytes in(r.payload, r.bytesRead);
        DWORD id = 0, size = 0;
        // The id and size take 8 bytes, and the rest must hold the font: with 108 bytes read, a
        // size of up to 100 passes. This keeps the pointer and size handed on within the payload.
        if (!in.U32(id) || !in.U32(size) || size > in.Left()) return BadRecord("its font size exceeds the record");
        return OnFontFile(id, size, r.payload + 8);
    }
    case VTOP_FONTALIASES: return OnFontAliases(r.payload, r.bytesRead);
    case VTOP_FONTREF: return OnFontReference(r.payload, r.bytesRead);
    default: return FALSE;
    }
}

// The return value is success and ended says whether the play is over; PlayLoop returns the result
// at once when ended is set.
BOOL CVtFile::Dispatch(VtPlayMode mode, BOOL* ended) {
    VtRecord& r = record_;
    const BYTE op = r.opcode;
    BOOL result = TRUE;
    switch (op) {
    case VTOP_END:
    case VTOP_ENDDOC:
        *ended = TRUE;
        // A page runs to its end-page record; one that reaches the end of the document
        // instead is cut short.
        return mode == VT_PLAY_PAGE ? PageWithoutEnd() : OnEndDoc();
    case VTOP_STARTDOC:
        result = OnStartDoc();
        if (mode == VT_PLAY_PROLOGUE) *ended = TRUE;
        return result;
    case VTOP_STARTPAGE:
    case VTOP_STARTPAGE_EX: {
        // A page play already has its number from Play, so counting here would put it one too
        // high.
        if (mode != VT_PLAY_PAGE) ++currentPage_;
        if (mode == VT_PLAY_PAGE && pageStarted_) {
            *ended = TRUE;
            return PageWithoutEnd();
        }
        pageStarted_ = TRUE;
        // The block stays zero for the plain record. The top bit of the first byte announces two
        // more; if they are missing, a lone 80 gives 80 00 00.
        BYTE block[3] = {};
        if (op == VTOP_STARTPAGE_EX && r.bytesRead >= 1) {
            block[0] = r.payload[0];
            if ((block[0] & 0x80) && r.bytesRead >= 3) {
                block[1] = r.payload[1];
                block[2] = r.payload[2];
            }
        }
        return OnStartPage(block);
    }
    case VTOP_ENDPAGE:
        result = OnEndPage();
        if (mode == VT_PLAY_PAGE) *ended = TRUE;
        return result;
    case VTOP_BRUSH:
    case VTOP_FONTFILE_OLD:
    case VTOP_FONT:
    case VTOP_FONTFILE:
    case VTOP_FONTALIASES:
    case VTOP_FONTREF:
        // After a scan the objects are already loaded, so meeting them again in the stream must
        // not add them twice.
        return objectsScanned_ ? TRUE : DispatchObject(r);
    case VTOP_CLIPRESET:
        result = OnClipReset();
        // Recorded after the handler returns, so during the call the field still names the
        // previous clip record.
        lastClipRecord_ = r.recordOffset;
        return result;
    case VTOP_CLIPPATH:
    case VTOP_CLIPPATHEX: {
        bool ex = op == VTOP_CLIPPATHEX;
        // One scratch path serves all path records, so a handler that needs the points later has
        // to copy them.
        if (!(ex ? ParsePathEx(r.payload, r.bytesRead, pathScratch_) : ParsePath(r.payload, r.bytesRead, pathScratch_)))
            return BadRecord("its path is cut short");
        result = ex ? OnClipPathEx(&pathScratch_) : OnClipPath(&pathScratch_);
        lastClipRecord_ = r.recordOffset;
        return result;
    }
    case VTOP_CLIPRECTS: {
        // A rectangle takes 8 bytes and a remainder is ignored: 20 bytes give two rectangles.
        DWORD count = r.bytesRead / 8;
        rectsScratch_.resize(count);
        VtBytes in(r.payload, r.bytesRead);
        for (SRECT& rect : rectsScratch_) in.Rect(rect);
        result = OnClipRects(rectsScratch_.data(), count);
        lastClipRecord_ = r.recordOffset;
        return result;
    }
    case VTOP_STATE:
    case VTOP_STATEDELTA: {
        VtState state;
        if (!UnpackState(r.payload, r.bytesRead, op == VTOP_STATEDELTA, state))
            return BadRecord("it is shorter than its flags say, or gives more than 16 dash lengths");
        return OnState(&state);
    }
    case VTOP_PATBLT: {
        VtPatBlt patblt;
        VtBytes in(r.payload, r.bytesRead);
        if (!in.U8(patblt.rop) || !in.Rect(patblt.rect)) return BadRecord(nullptr);
        return OnPatBlt(&patblt);
    }
    case VTOP_STROKEPATH:
    case VTOP_FILLPATH:
    case VTOP_STROKEFILLPATH:
        if (!ParsePath(r.payload, r.bytesRead, pathScratch_)) return BadRecord("its path is cut short");
        return OnPath(op, &pathScratch_);
    case VTOP_STROKEPATHEX:
    case VTOP_FILLPATHEX:
    case VTOP_STROKEFILLPATHEX:
        if (!ParsePathEx(r.payload, r.bytesRead, pathScratch_)) return BadRecord("its path is cut short");
        return OnPathEx(op, &pathScratch_);
    case VTOP_DIB: {
        VtDibHead head;
        if (!ParseBitmapHead(r.payload, r.bytesRead, head, true)) return BadRecord("it is shorter than its head");
        return OnDib(&head, r.payload, r.bytesRead);
    }
    case VTOP_JPEG: {
        VtDibHead head;
        if (!ParseBitmapHead(r.payload, r.bytesRead, head, false)) return BadRecord("it is shorter than its head");
        // The handler gets the number of bytes still unread behind the payload, where OnDib gets
        // the bytes already read.
        return OnJpeg(&head, r.bytesLeft);
    }
    case VTOP_TEXTSTATE:
        result = OnTextState(r.payload, r.bytesRead);
        lastTextStateRecord_ = r.recordOffset;
        return result;
    case VTOP_TEXT:
        return OnText(r.payload, r.bytesRead);
    case VTOP_TOC:
    case VTOP_AUXNAME:
    case VTOP_DOCNAME:
    case VTOP_MODULENAME:
    case VTOP_APPDATA_OLD:
    case VTOP_PRINTTOFILE:
    case VTOP_APPDATA:
    case VTOP_STRINGTABLE:
        // Before version 9 these opcodes are passed over as a success.
        return version_ >= 9 ? OnTrailerRecord(r) : TRUE;
    case VTOP_SHAPE:
        return OnShape(r.payload, r.bytesRead);
    case VTOP_DDB: {
        VtDdb ddb;
        if (!ParseDdb(r.payload, r.bytesRead, ddb)) return BadRecord("its bitmap does not fit the record");
        return OnDdb(&ddb);
    }
    case VTOP_TEXTRUN:
        return OnTextRun(r.payload, r.bytesRead);
    case VTOP_TRAILEREND:
        *ended = TRUE;
        return OnTrailerEnd(r.payload, r.bytesRead);
    case VTOP_SAVECLIP:
        return OnSaveClip();
    case VTOP_RESTORECLIP:
        return OnRestoreClip();
    default:
        return TRUE;  // VTOP_VERSION, VTOP_PATCH and the unused opcodes
    }
}

// Matching brush and font counts against the table of contents are taken as proof that the objects
// are loaded. Otherwise everything gathered so far is dropped first, so the full scan starts from
// empty lists and creates no duplicates.
BOOL CVtFile::ParseObjects() {
    if (objectsScanned_) return TRUE;
    if (toc_ && brushes_.size() == toc_->brushes && fonts_.size() == toc_->fonts) {
        objectsScanned_ = TRUE;
        return TRUE;
    }
    brushes_.clear();
    fonts_.clear();
    fontReferences_.clear();
    currentFont_ = -1;
    RemoveEmbeddedFontFiles(DetachEmbeddedFonts());
    return Play(VT_PLAY_OBJECTS);
}

// Can run in the middle of a play, since it restores the position even when the load fails. Font
// alias records are refused.
BOOL CVtFile::LoadObjectAt(DWORD offset) {
    VtSavedPosition save;
    if (!SavePosition(&save)) return FALSE;
    BOOL ok = Seek(offset) && ReadRecord(VT_READ_WHOLE) && VtIsObjectRecord(record_.opcode) &&
              record_.opcode != VTOP_FONTALIASES && DispatchObject(record_);
    if (!RestorePosition(&save, TRUE)) ok = FALSE;
    return ok;
}

// The nested read gets a buffer of its own, sized by what it reads, so the record being
// played keeps its payload.
BOOL CVtFile::SavePosition(VtSavedPosition* save) {
    // Asked first, so that a failure leaves the buffer and record untouched.
    if (!Tell(&save->position)) return FALSE;
    save->buffer.swap(buffer_);
    LargeBuffer().swap(buffer_);
    save->record = record_;
    return TRUE;
}

BOOL CVtFile::RestorePosition(VtSavedPosition* save, BOOL seek) {
    buffer_.swap(save->buffer);
    record_ = save->record;
    // The payload is aimed at the start of the restored buffer; a record without a payload keeps
    // its null pointer.
    if (record_.payload) record_.payload = buffer_.data();
    return seek ? Seek(save->position) : TRUE;
}
