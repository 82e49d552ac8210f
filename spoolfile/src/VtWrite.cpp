// The record writer, the trailer rewrite and the edits that use it: metadata changes are
// written over the old trailer at the end of the file; nothing before the trailer is ever
// touched.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>

#include "CodePageText.h"

#include "VtFile.h"

BOOL CVtFile::Write(const void* buffer, DWORD size) {
    if (sink_) {
        const BYTE* bytes = static_cast<const BYTE*>(buffer);
        try {
            sink_->insert(sink_->end(), bytes, bytes + size);
        } catch (const std::bad_alloc&) {
            ReportError(1, "could not allocate the trailer", nullptr);
            return FALSE;
        }
        return TRUE;
    }
    readAhead_.Reset();
    packed_.Clear();  // what lay where this goes is no longer what the file holds
    DWORD written = 0;
    if (!WriteFile(file_, buffer, size, &written, nullptr)) {
        ReportFileError(5);
        return FALSE;
    }
    if (written != size) {
        ReportError(5, path_, "the file was written only in part");
        return FALSE;
    }
    return TRUE;
}

BOOL CVtFile::WriteByte(BYTE value) { return Write(&value, 1); }

BOOL CVtFile::WriteWord(WORD value) {
    BYTE b[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
    return Write(b, 2);
}

BOOL CVtFile::WriteDword(DWORD value) {
    BYTE b[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                 static_cast<BYTE>(value >> 24)};
    return Write(b, 4);
}

BOOL CVtFile::WriteRecordHeader(BYTE opcode, DWORD length) {
    if (!WriteByte(opcode)) return FALSE;
    if (length <= 253) return WriteByte(static_cast<BYTE>(length));
    if (length <= 65535) return WriteByte(254) && WriteWord(static_cast<WORD>(length));
    return WriteByte(255) && (version_ <= 7 || WriteByte(0)) && WriteDword(length);
}

BOOL CVtFile::WriteOpcode(BYTE opcode, DWORD length, const void* data) {
    return WriteRecordHeader(opcode, length) && (length == 0 || Write(data, length));
}

namespace {
std::u16string ToWide(const char* text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::u16string wide(n > 0 ? static_cast<size_t>(n) : 1, u'\0');  // with the terminator
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    return wide;
}
std::basic_string<BYTE> FileText(const char* text, bool unicode) {
    std::basic_string<BYTE> out;
    if (unicode) {
        for (char16_t c : ToWide(text)) {
            out.push_back(static_cast<BYTE>(c));
            out.push_back(static_cast<BYTE>(c >> 8));
        }
    } else {
        out.assign(reinterpret_cast<const BYTE*>(text), std::char_traits<char>::length(text) + 1);
    }
    return out;
}
}  // namespace

BOOL CVtFile::WriteOpcodeSz(BYTE opcode, const char* text) {
    std::basic_string<BYTE> bytes = FileText(text, unicode_);
    return WriteOpcode(opcode, static_cast<DWORD>(bytes.size()), bytes.data());
}

BOOL CVtFile::WriteStringSz(const char* text) {
    std::basic_string<BYTE> bytes = FileText(text, unicode_);
    return Write(bytes.data(), static_cast<DWORD>(bytes.size()));
}

// ---------------------------------------------------------------------------------------
// The trailer rewrite

// Where the trailer starts: behind the back-pointer chain's 0 (format 8 and earlier) or
// where the last u32 points (later formats). The start must lead to a trailer record
// behind every page, so that a damaged file never has its drawing written over.
BOOL CVtFile::FindTrailerStart(DWORD* start) {
    BYTE b[4];
    auto u32 = [&] { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24; };
    // An edit goes by the file as it is now, not by blocks read before.
    readAhead_.Reset();
    if (fileSize_ < 8 || !Seek(fileSize_ - 4) || !ReadExact(b, 4)) return FALSE;
    DWORD link = u32();
    if (version_ <= 8) {
        // Back along the chain to its 0, each link strictly before the one that led to it.
        for (DWORD limit = fileSize_ - 4; link != 0;) {
            if (link < 8 || link >= limit) {
                ReportError(3, path_, "the trailer chain is damaged");
                return FALSE;
            }
            limit = link;
            if (!Seek(link - 4) || !ReadExact(b, 4)) return FALSE;
            link = u32();
        }
        if (!Tell(start)) return FALSE;
    } else {
        *start = link;
    }
    DWORD lastPage = 0;
    if (toc_)
        for (const VtTocPage& page : toc_->pages) lastPage = std::max(lastPage, page.offset);
    static constexpr BYTE kTrailerOps[] = {VTOP_TOC,        VTOP_AUXNAME, VTOP_DOCNAME,     VTOP_MODULENAME,
                                           VTOP_APPDATA_OLD, VTOP_PRINTTOFILE, VTOP_FONTALIASES, VTOP_APPDATA,
                                           VTOP_STRINGTABLE, VTOP_TRAILEREND};
    BYTE op = 0;
    const bool inside = *start > lastPage && *start < fileSize_ - 4;
    if (!inside || !Seek(*start) || !ReadExact(&op, 1) ||
        std::find(std::begin(kTrailerOps), std::end(kTrailerOps), op) == std::end(kTrailerOps)) {
        char text[96];
        std::snprintf(text, sizeof text, "the trailer start %08x does not lead to a trailer record", *start);
        ReportError(3, path_, text);
        return FALSE;
    }
    return TRUE;
}

// The trailer records as they stand at `base`: the table of contents, the names, the
// application data, the font aliases and string table the old trailer held, then
// TRAILEREND (format 9 and later) or, in a chain, each record's own offset behind it.
BOOL CVtFile::BuildTrailer(DWORD base, std::vector<BYTE>& out) {
    out.clear();
    sink_ = &out;
    const bool chain = version_ <= 8;
    auto record = [&](const auto& write) {
        const DWORD at = base + static_cast<DWORD>(out.size());
        return write() && (!chain || WriteDword(at));
    };
    std::vector<BYTE> toc;
    if (toc_) AppendToc5(*toc_, toc);
    BOOL ok = (!toc_ || record([&] { return WriteOpcode(VTOP_TOC, DWORD(toc.size()), toc.data()); })) &&
              (!auxName_[0] || record([&] { return WriteOpcodeSz(VTOP_AUXNAME, auxName_); })) &&
              (!jobName_[0] || record([&] { return WriteOpcodeSz(VTOP_DOCNAME, jobName_); })) &&
              (!settings_.xp.AppName[0] ||
               record([&] { return WriteOpcodeSz(VTOP_MODULENAME, settings_.xp.AppName); })) &&
              (appData_.empty() || record([&] {
                   return WriteOpcode(VTOP_APPDATA, DWORD(appData_.size()), appData_.data());
               })) &&
              (!printToFile_[0] || record([&] { return WriteOpcodeSz(VTOP_PRINTTOFILE, printToFile_); }));
    for (const auto& kept : keptTrailer_)
        ok = ok && record([&] { return WriteOpcode(kept.first, DWORD(kept.second.size()), kept.second.data()); });
    if (ok && !chain) ok = WriteRecordHeader(VTOP_TRAILEREND, 4) && WriteDword(base);
    sink_ = nullptr;
    return ok;
}

// The new trailer is first written whole behind everything the file holds, where it takes
// over at once; only then is it written over the old trailer and the file cut behind it.
// A write that fails at any point leaves a file with one complete trailer.
BOOL CVtFile::RewriteTrailer() {
    if (file_ == INVALID_HANDLE_VALUE) return FALSE;
    if (!readWrite_) {
        ReportError(5, path_, "the file is open read-only");
        return FALSE;
    }
    if (version_ < 5) {
        // Those files keep their table in a layout this reader only converts from.
        char text[96];
        std::snprintf(text, sizeof text, "the trailer of a version %u file cannot be rewritten", version_);
        ReportError(5, path_, text);
        return FALSE;
    }
    DWORD start = 0;
    std::vector<BYTE> trailer, copy;
    if (!FindTrailerStart(&start) || !BuildTrailer(start, trailer)) return FALSE;
    const DWORD size = static_cast<DWORD>(trailer.size());
    // The copy lies behind the old end and behind the new trailer's end; a chain's copy has
    // its 0 in front.
    const uint64_t copyAt = std::max<uint64_t>(fileSize_, uint64_t{start} + size) + (version_ <= 8 ? 4 : 0);
    if (copyAt + size > 0xFFFFFFF0u) {
        ReportError(5, path_, "the file would grow beyond 4 GB");
        return FALSE;
    }
    if (!BuildTrailer(static_cast<DWORD>(copyAt), copy)) return FALSE;
    const std::vector<BYTE> gap(static_cast<size_t>(copyAt - fileSize_), 0);
    if (!Seek(fileSize_) || (!gap.empty() && !Write(gap.data(), static_cast<DWORD>(gap.size()))) ||
        !Write(copy.data(), size) || !FlushFileBuffers(file_))
        return FALSE;
    fileSize_ = static_cast<DWORD>(copyAt + size);
    if (!Seek(start) || !Write(trailer.data(), size)) return FALSE;
    if (!SetEndOfFile(file_)) {
        ReportFileError(5);
        return FALSE;
    }
    fileSize_ = start + size;
    trailerStale_ = FALSE;
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Edits of the table of contents and the trailer values

BOOL CVtFile::SaveEdit() {
    if (!readWrite_) return TRUE;
    if (busy_) {
        // Inside a play: written when the play is over.
        trailerStale_ = TRUE;
        return TRUE;
    }
    return RewriteTrailer();
}

BOOL CVtFile::DeletePage(DWORD page) {
    if (!toc_ || page >= toc_->pages.size()) return FALSE;
    VtTocPage& entry = toc_->pages[page];
    if (entry.flags & VT_PAGE_DELETED) return TRUE;
    entry.flags |= VT_PAGE_DELETED;
    ++deletedPages_;
    UpdateDeletedState(FALSE, FALSE);
    return SaveEdit();
}

BOOL CVtFile::UndeletePage(DWORD page) {
    if (!toc_ || page >= toc_->pages.size()) return FALSE;
    VtTocPage& entry = toc_->pages[page];
    if (!(entry.flags & VT_PAGE_DELETED)) return TRUE;
    entry.flags &= static_cast<BYTE>(~VT_PAGE_DELETED);
    if (deletedPages_) --deletedPages_;
    toc_->flags &= ~VT_TOC_ALL_DELETED;
    return SaveEdit();
}

BOOL CVtFile::DeleteAllPages() {
    if (!toc_) return FALSE;
    for (VtTocPage& page : toc_->pages) page.flags |= VT_PAGE_DELETED;
    toc_->flags |= VT_TOC_ALL_DELETED;
    deletedPages_ = static_cast<DWORD>(toc_->pages.size());
    return SaveEdit();
}

BOOL CVtFile::UndeleteAllPages() {
    if (!toc_) return FALSE;
    for (VtTocPage& page : toc_->pages) page.flags &= static_cast<BYTE>(~VT_PAGE_DELETED);
    toc_->flags &= ~VT_TOC_ALL_DELETED;
    deletedPages_ = 0;
    return SaveEdit();
}

// A blank page at the index (limited to the page count), with the paper of its neighbours.
BOOL CVtFile::InsertPage(int index) {
    if (!toc_) return FALSE;
    const size_t at = std::min<size_t>(static_cast<size_t>(std::max(index, 0)), toc_->pages.size());
    try {
        toc_->pages.insert(toc_->pages.begin() + static_cast<std::ptrdiff_t>(at), VtTocPage{});
    } catch (const std::bad_alloc&) {
        ReportError(1, "could not allocate TOC", nullptr);
        return FALSE;
    }
    FillBlankPage(*toc_, at);
    UpdateDeletedState(TRUE, FALSE);
    return SaveEdit();
}

VtToc* CVtFile::SetToc(const VtToc* toc) {
    if (!toc) return nullptr;
    std::unique_ptr<VtToc> copy(new (std::nothrow) VtToc);
    try {
        if (copy) *copy = *toc;
    } catch (const std::bad_alloc&) {
        copy.reset();
    }
    if (!copy) {
        ReportError(1, "could not allocate TOC", nullptr);
        return nullptr;
    }
    copy->format = 5;
    toc_ = std::move(copy);
    UpdateDeletedState(TRUE, FALSE);
    return SaveEdit() ? toc_.get() : nullptr;
}

// The name is kept in memory either way; a file opened read-only cannot keep it.
BOOL CVtFile::SetJobName(const char* name) {
    StrCopyBounded(jobName_, static_cast<int>(sizeof jobName_), name ? name : "");
    return RewriteTrailer();
}

BOOL CVtFile::SetAppData(DWORD key, const void* data, DWORD size) {
    return SetAppDataBlock(key, data, size) && RewriteTrailer();
}
