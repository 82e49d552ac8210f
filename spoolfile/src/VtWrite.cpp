// The record writer and the trailer rewrite: metadata changes are written over the old
// trailer at the end of the file; nothing before the trailer is ever touched.
#include <cstdio>
#include <string>

#include "VtFile.h"

BOOL CVtFile::Write(const void* buffer, DWORD size) {
    readAhead_.Reset();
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

// Finds where the trailer starts, writes the trailer records again there and cuts the
// file behind them. The font aliases and string table that the old trailer held are
// written again too, so that a rewrite loses nothing.
BOOL CVtFile::RewriteTrailer() {
    if (file_ == INVALID_HANDLE_VALUE) return FALSE;
    if (version_ < 5) {
        // Those files keep their table in a layout this reader only converts from.
        char text[96];
        std::snprintf(text, sizeof text, "the trailer of a version %u file cannot be rewritten", version_);
        ReportError(5, path_, text);
        return FALSE;
    }
    BYTE b[4];
    if (fileSize_ < 8 || !Seek(fileSize_ - 4) || !ReadExact(b, 4)) return FALSE;
    DWORD link = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
    if (link == 0xFFFFFFFFu) return FALSE;
    if (version_ <= 8) {
        // Back along the chain to its 0, each link strictly before the one that led to it.
        for (DWORD limit = fileSize_ - 4; link != 0;) {
            if (link < 8 || link >= limit) {
                ReportError(3, path_, "the trailer chain is damaged");
                return FALSE;
            }
            limit = link;
            if (!Seek(link - 4) || !ReadExact(b, 4)) return FALSE;
            link = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
        }
    } else if (link != 0 && (link >= fileSize_ || !Seek(link))) {
        return FALSE;
    }
    DWORD start = 0;
    if (!Tell(&start)) return FALSE;

    const bool chain = version_ <= 8;
    auto record = [&](const auto& write) {
        DWORD at = 0;
        return Tell(&at) && write() && (!chain || WriteDword(at));
    };
    std::vector<BYTE> toc;
    if (toc_) AppendToc5(*toc_, toc);
    BOOL ok = (!toc_ || record([&] { return WriteOpcode(VTOP_TOC, DWORD(toc.size()), toc.data()); })) &&
              (!auxName_[0] || record([&] { return WriteOpcodeSz(VTOP_AUXNAME, auxName_); })) &&
              (!jobName_[0] || record([&] { return WriteOpcodeSz(VTOP_DOCNAME, jobName_); })) &&
              (!settings_.application[0] ||
               record([&] { return WriteOpcodeSz(VTOP_MODULENAME, settings_.application); })) &&
              (appData_.empty() || record([&] {
                   return WriteOpcode(VTOP_APPDATA, DWORD(appData_.size()), appData_.data());
               })) &&
              (!printToFile_[0] ||
               record([&] { return WriteOpcodeSz(VTOP_PRINTTOFILE, printToFile_); }));
    for (const auto& kept : keptTrailer_)
        ok = ok && record([&] { return WriteOpcode(kept.first, DWORD(kept.second.size()), kept.second.data()); });
    if (ok && !chain) ok = WriteRecordHeader(VTOP_TRAILEREND, 4) && WriteDword(start);
    DWORD end = 0;
    if (ok) ok = Tell(&end);
    if (ok && !SetEndOfFile(file_)) {
        ReportFileError(5);
        ok = FALSE;
    }
    if (ok) {
        fileSize_ = end;
        trailerStale_ = FALSE;
    }
    return ok;
}
