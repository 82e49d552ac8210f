// The converter's bitmap handlers: device bitmaps, device-independent bitmaps (run-length
// ones expanded, 16-bit ones reduced), JPEG data copied as it is once its markers are
// checked (decoded where they are not sound), and masked bitmaps.
#include "PdfConverter.h"

#include <File.h>
#include <Jpeg.h>

#include "DibReduce.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A COLORREF (0x00BBGGRR) as the little-endian 0x00RRGGBB word the writer takes.
void PutRgbWord(BYTE* out, COLORREF c) {
    out[0] = static_cast<BYTE>(c >> 16);
    out[1] = static_cast<BYTE>(c >> 8);
    out[2] = static_cast<BYTE>(c);
    out[3] = 0;
}

}  // namespace

BOOL CPdfConverter::OnDdb(const VtDdb* ddb) {
    if (!ApplyPendingClip()) return FALSE;
    BYTE colours[8];
    const VtTextState& text = GetTextState();
    PutRgbWord(colours, text.textColor & 0xFFFFFF);
    PutRgbWord(colours + 4, text.backColor & 0xFFFFFF);
    const RECT source = ToRect(ddb->src);
    const RECT dest = ToRect(ddb->dest);
    return pdf_.DrawDdbInRect(ddb->rop, &source, &dest, &ddb->bitmap, colours);
}

BOOL CPdfConverter::OnDib(const VtDibHead* head, const BYTE* /*payload*/, DWORD /*length*/) {
    return DrawDib(head, 0, FALSE, nullptr);
}

BOOL CPdfConverter::DrawDib(const VtDibHead* recordHead, int maskId, BOOL isMask, int* maskOut) {
    if (!ApplyPendingClip()) return FALSE;
    VtDibHead head = *recordHead;
    if (head.header.compression == VT_BI_RLE8 || head.header.compression == VT_BI_RLE4) {
        if (!ExpandRleBitmap(&head)) return BadRecord("its run-length bitmap cannot be expanded");
    }
    const VtRecord& r = GetRecord();
    if (r.bytesRead < VT_JPEG_HEAD_SIZE + 40) return BadRecord("it is shorter than its head");
    const BYTE* dib = r.payload + VT_JPEG_HEAD_SIZE;
    DWORD dibSize = r.bytesRead - VT_JPEG_HEAD_SIZE;
    const VtBitmapInfoHeader& h = head.header;
    const uint64_t tableBytes = DibColorTableBytes(h);
    if (40 + tableBytes > dibSize) return BadRecord("its colour table exceeds the record");

    // The source rectangle cuts the bitmap; what it leaves is all that is drawn.
    std::vector<BYTE> cropped;
    VtBitmapInfoHeader cut = h;
    BOOL nothing = FALSE;
    const RECT source{head.src.left, head.src.top, head.src.right, head.src.bottom};
    if (CropDib(h, dib + 40, static_cast<DWORD>(tableBytes), dib + 40 + tableBytes, dibSize - 40 - tableBytes, source,
                cropped, &cut, &nothing)) {
        dib = cropped.data();
        dibSize = static_cast<DWORD>(cropped.size());
    } else if (nothing) {
        return TRUE;
    }

    std::vector<BYTE> copy;
    if (cut.bitCount == 16 && cut.compression == 0) {
        if (ReduceDibColours(cut, dib + 40, static_cast<DWORD>(tableBytes), dib + 40 + tableBytes,
                             dibSize - 40 - tableBytes, copy)) {
            dib = copy.data();
            dibSize = static_cast<DWORD>(copy.size());
        }
    } else if (cut.bitCount == 1 && cut.compression == 0 && tableBytes >= 8 && dib[40] == 0xFF && dib[41] == 0xFF &&
               dib[42] == 0xFF) {
        // Entry 0 becomes the dark one: swap the entries and invert the bits.
        copy.assign(dib, dib + dibSize);
        BYTE* table = copy.data() + 40;
        for (int i = 0; i < 4; ++i) std::swap(table[i], table[4 + i]);
        for (size_t i = 40 + tableBytes; i < copy.size(); ++i) copy[i] = static_cast<BYTE>(~copy[i]);
        dib = copy.data();
    }
    const RECT dest = ToRect(head.dest);
    return pdf_.DrawDibInRect(head.rop, &dest, dib, dibSize, nullptr, 0, isMask, maskOut, maskId);
}

BOOL CPdfConverter::OnJpeg(const VtDibHead* head, DWORD bytesLeft) { return DrawJpeg(head, bytesLeft, 0); }

BOOL CPdfConverter::DrawJpeg(const VtDibHead* head, DWORD length, int maskId) {
    if (!ApplyPendingClip()) return FALSE;
    const VtRecord& r = GetRecord();
    const RECT dest = ToRect(head->dest);
    if (length == 0) {
        // A compressed record arrives unpacked in the buffer: the data goes through a
        // temporary file, since the writer copies JPEG data from a file.
        if (r.bytesRead <= VT_JPEG_HEAD_SIZE) return BadRecord("it holds no JPEG data");
        const BYTE* data = r.payload + VT_JPEG_HEAD_SIZE;
        const DWORD size = r.bytesRead - VT_JPEG_HEAD_SIZE;
        std::string why;
        const BOOL sound = CheckJpegMarkers(data, size, &why);
        char folder[MAX_PATH], name[MAX_PATH];
        if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "orj", 0, name)) return BadRecord(nullptr);
        File temp;
        BOOL ok = temp.Open(name, FILE_OPEN_CREATE) && temp.Write(data, static_cast<int>(size)) &&
                  temp.Seek(0, FILE_BEGIN) &&
                  (sound ? pdf_.DrawJpegInRect(head->rop, &dest, &temp, static_cast<int>(size), maskId)
                         : DrawDecodedJpeg(head, &temp, size, maskId, why));
        temp.Close();
        DeleteFileA(name);
        return ok;
    }
    if (length > 0x7FFFFFFF) return BadRecord("its JPEG data is too long");
    File file;
    file.Attach(GetFileHandle());
    const LONG start = static_cast<LONG>(r.payloadOffset + r.bytesRead);
    std::string why;
    const BOOL sound = file.Seek(start, FILE_BEGIN) && CheckJpegMarkers(file.GetHandle(), length, &why);
    BOOL ok = file.Seek(start, FILE_BEGIN) &&
              (sound ? pdf_.DrawJpegInRect(head->rop, &dest, &file, static_cast<int>(length), maskId)
                     : DrawDecodedJpeg(head, &file, length, maskId, why));
    file.Detach();
    return ok;
}

BOOL CPdfConverter::DrawDecodedJpeg(const VtDibHead* head, File* file, DWORD length, int maskId,
                                    const std::string& why) {
    // JPEG data whose markers do not hold together is not passed on for a reader to
    // stumble over: what the decoder makes of it is drawn as a bitmap, and data it cannot
    // decode fails the record.
    void* dib = DecodeJpegToDib(file->GetHandle(), length);
    if (!dib) return BadRecord(("its JPEG data is damaged and cannot be decoded: " + why).c_str());
    HGLOBAL block = GlobalHandle(dib);
    const RECT dest = ToRect(head->dest);
    const BOOL ok = pdf_.DrawDibInRect(head->rop, &dest, static_cast<const BYTE*>(dib),
                                       static_cast<DWORD>(GlobalSize(block)), nullptr, 0, FALSE, nullptr, maskId);
    GlobalUnlock(block);
    GlobalFree(block);
    return ok;
}

int CPdfConverter::DrawMaskedBitmap(const VtRecord* mask, DWORD offset) {
    VtDibHead maskHead;
    if (!mask || mask->opcode != VTOP_DIB || !ParseBitmapHead(mask->payload, mask->bytesRead, maskHead, true) ||
        maskHead.header.bitCount != 1 || maskHead.header.compression != 0)
        return 0;
    int maskId = 0;
    if (!DrawDib(&maskHead, 0, TRUE, &maskId)) return -1;
    VtSavedPosition save;
    if (!SavePosition(&save)) return -1;
    int result = 0;
    if (Seek(offset) && ReadRecord(VT_READ_PLAY)) {
        const VtRecord& r = GetRecord();
        VtDibHead head;
        if (r.opcode == VTOP_DIB && ParseBitmapHead(r.payload, r.bytesRead, head, true))
            result = DrawDib(&head, maskId, FALSE, nullptr) ? 1 : -1;
        else if (r.opcode == VTOP_JPEG && ParseBitmapHead(r.payload, r.bytesRead, head, false))
            result = DrawJpeg(&head, r.bytesLeft, maskId) ? 1 : -1;
    } else {
        result = -1;
    }
    if (!RestorePosition(&save, TRUE)) result = -1;
    return result;
}
