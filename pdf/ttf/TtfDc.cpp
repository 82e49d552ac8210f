// CTtf on a device context: fetching the selected font's tables with GetFontData, and
// standing in for GetCharacterPlacementW when GDI's glyph indices are not the font's.
#include <win/codepage.h>
#include "Ttf.h"

#include <ErrorReport.h>
#include <MemoryShortage.h>

#include <algorithm>
#include <cstring>
#include <new>

CTtf::CTtf(HDC dc, int mode) { LoadFromDC(dc, mode); }

BOOL CTtf::LoadFromDC(HDC dc, int mode) {
    Empty();
    if (mode != 2) return TRUE;
    BYTE header[12];
    if (GetFontData(dc, 0, 0, header, sizeof header) != sizeof header) {
        ApiErrorBox(TEXT("GetFontData"));
        return FALSE;
    }
    if (TtfSpan(header, sizeof header).TagIs(0, "ttcf")) {
        collection_ = loaded_ = true;
        return TRUE;
    }
    const WORD numTables = TtfSpan(header, sizeof header).U16(4);
    try {
        std::vector<BYTE> directory(12 + 16u * numTables);
        const DWORD size = static_cast<DWORD>(directory.size());
        if (GetFontData(dc, 0, 0, directory.data(), size) != size) {
            ApiErrorBox(TEXT("GetFontData"));
            return FALSE;
        }
        TtfSpan dir(directory);
        sfntVersion_ = dir.U32(0);
        tables_.resize(numTables);
        for (WORD i = 0; i < numTables; ++i) {
            const DWORD record = 12 + 16u * i;
            char tag[4];
            std::memcpy(tag, dir.At(record, 4), 4);
            const DWORD length = dir.U32(record + 12);
            if (length == 0 || !IsTableWanted(tag, TRUE)) continue;
            const DWORD table = static_cast<DWORD>(static_cast<BYTE>(tag[0])) |
                                static_cast<DWORD>(static_cast<BYTE>(tag[1])) << 8 |
                                static_cast<DWORD>(static_cast<BYTE>(tag[2])) << 16 |
                                static_cast<DWORD>(static_cast<BYTE>(tag[3])) << 24;
            // The directory's length is believed only as far as the table really reaches.
            CTtfTable& entry = tables_[i];
            const BYTE* view = nullptr;
            DWORD available = 0;
            HANDLE hold = nullptr;
            if (OrvViewFontData(dc, table, &view, &available, &hold)) {
                // Read where GDI has it (a face's outlines are megabytes), kept while the
                // table is.
                std::shared_ptr<const void> keeper(hold, OrvReleaseFontData);
                if (length > available) return Refuse(tag);
                entry.Borrow(view, length, std::move(keeper));
            } else {
                available = GetFontData(dc, table, 0, nullptr, 0);
                if (available == GDI_ERROR || length > available) return Refuse(tag);
                if (GetFontData(dc, table, 0, entry.Allocate(length), length) != length) {
                    entry.Drop();
                    ApiErrorBox(TEXT("GetFontData"));
                    return FALSE;
                }
            }
            std::memcpy(entry.tag, tag, 4);
            entry.checkSum = dir.U32(record + 4);
        }
    } catch (const std::bad_alloc&) {
        ReportNoMemory(TEXT("CTtf::CTtf could not allocate table buffer"));
        return FALSE;
    }
    loaded_ = true;
    return TRUE;
}

BOOL CTtf::UseGdiGlyphs(HDC dc) {
    if (gdiGlyphs_ >= 0) return gdiGlyphs_;
    BOOL agree = FALSE;
    if (HasUnicodeCmap() && format4_.encodingID < 2 && os2_) {
        // The probe is a character the font draws: a code without a glyph, or with an
        // empty one, would agree with any answer and prove nothing. CFF outlines have no
        // glyph table to tell an empty glyph by: there a blank character is passed over,
        // and the first other one with a glyph is the probe (asking each code of the range
        // would look up tens of thousands of codes in a CJK face).
        WORD first, last;
        GetCharRange(&first, &last);
        const bool cff = IsCff();
        for (DWORD code = first; code < last; ++code) {
            if (cff && (code <= 0x20 || code == 0xA0 || code == 0x3000)) continue;
            const WORD glyph = GetGlyphIndex(static_cast<WORD>(code));
            if (glyph == 0 || (!cff && GetGlyphData(glyph, nullptr, nullptr) == 0)) continue;
            WCHAR text = static_cast<WCHAR>(code), gdiGlyph = 0;
            GCP_RESULTSW results = {};
            results.lStructSize = sizeof results;
            results.lpGlyphs = &gdiGlyph;
            results.nGlyphs = 1;
            GetCharacterPlacementW(dc, &text, 1, 0, &results, GetFontLanguageInfo(dc) & FLI_MASK);
            agree = gdiGlyph == glyph;
            break;
        }
    }
    gdiGlyphs_ = agree;
    return agree;
}

BOOL CTtf::GetCharacterPlacement(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW* results,
                                 DWORD flags) {
    // nGlyphs is the capacity of the caller's arrays, as GetCharacterPlacementW takes it.
    const int room = std::min(std::max(count, 0), static_cast<int>(results->nGlyphs));
    if (results->lpDx) std::fill_n(results->lpDx, room, 0);
    if (results->lpGlyphs) std::fill_n(results->lpGlyphs, room, 0);
    if (results->lpOrder)
        for (int i = 0; i < room; ++i) results->lpOrder[i] = i;
    if (UseGdiGlyphs(dc)) return GetCharacterPlacementW(dc, text, count, maxExtent, results, flags);
    if (!results->lpGlyphs) return TRUE;

    int produced = 0;
    if (!HasUnicodeCmap() || format4_.encodingID < 2) {
        for (; produced < room; ++produced) results->lpGlyphs[produced] = GetGlyphIndex(text[produced]);
    } else {
        const UINT codePage = format4_.codePage;
        std::vector<char> bytes;
        if (count > 0 && codePage) {
            const int size = WideCharToMultiByte(codePage, 0, text, count, nullptr, 0, nullptr, nullptr);
            bytes.resize(std::max(size, 0));
            if (size > 0) WideCharToMultiByte(codePage, 0, text, count, bytes.data(), size, nullptr, nullptr);
        }
        for (size_t i = 0; i < bytes.size() && produced < room; ++i) {
            WORD code = static_cast<BYTE>(bytes[i]);
            if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(code)) && i + 1 < bytes.size())
                code = static_cast<WORD>(code << 8 | static_cast<BYTE>(bytes[++i]));
            results->lpGlyphs[produced++] = GetGlyphIndex(code);
        }
    }
    if (results->lpDx) {
        // The em of the selected font in device units: the cell height less its internal
        // leading, whichever sign the font's height was asked with.
        TEXTMETRICW metrics;
        const LONG em = GetTextMetricsW(dc, &metrics) ? metrics.tmHeight - metrics.tmInternalLeading : 0;
        for (int i = 0; i < produced; ++i)
            results->lpDx[i] = GetAdvanceWidth(static_cast<WORD>(results->lpGlyphs[i]), em);
    }
    results->nGlyphs = produced;
    return TRUE;
}
