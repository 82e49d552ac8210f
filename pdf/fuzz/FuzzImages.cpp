// Fuzz target over JPEG decoding and the conversion of bitmaps into PDF images. The first
// byte chooses the path, the rest is its input:
//   0  JPEG data: CheckJpegMarkers (from memory and from a file), ReadJpegInfo and
//      DecodeJpegToDib
//   1  rop, flags (bit 0: as a mask), packed DIB: CPdfFile::DrawDib
//   2  a VTOP_DDB payload: CPdfFile::DrawDdb with the record's source rectangle
//   3  flags (bit 0: mask), packed DIB: CPdfFile::SelectBitmapPattern and a fill
//   4  JPEG data: CPdfFile::DrawJpeg
#include "FuzzMachine.h"
#include <File.h>
#include <Jpeg.h>
#include <PdfFile.h>
#include <VtFormat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Setup {
    std::string root;
    std::string jpegPath;  // Windows paths below the machine root
    std::string pdfPath;
    Setup() {
        root = orv::fuzz::ScratchMachineRoot();
        SetJpegWorkMemoryLimit(64u << 20);
        orv::SetGlobalMemoryLimit(256u << 20);
        jpegPath = "C:\\fuzz.jpg";
        pdfPath = "C:\\fuzz.pdf";
    }
};

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    File file;
    return file.Create(path.c_str()) && (size == 0 || file.Write(data, static_cast<int>(size)));
}

void DecodeJpeg(const Setup& s, const uint8_t* data, size_t size) {
    std::string why;
    CheckJpegMarkers(data, static_cast<DWORD>(size), &why);
    if (!WriteInput(s.jpegPath, data, size)) return;
    File file;
    if (!file.OpenRead(s.jpegPath.c_str())) return;
    CheckJpegMarkers(file.GetHandle(), static_cast<DWORD>(size), &why);
    file.Seek(0, FILE_BEGIN);
    LONG dims[2];
    SHORT bits;
    ReadJpegInfo(file.GetHandle(), 0, dims, &bits);
    file.Seek(0, FILE_BEGIN);
    if (void* dib = DecodeJpegToDib(file.GetHandle(), 0)) {
        HGLOBAL h = GlobalHandle(dib);
        GlobalUnlock(h);
        GlobalFree(h);
    }
}

void DrawIntoPdf(const Setup& s, int mode, const uint8_t* data, size_t size) {
    CPdfFile pdf;
    PdfDocSettings settings;
    if (!pdf.Open(s.pdfPath.c_str(), &settings)) return;
    RECT paper{0, 0, 600, 600}, offset{0, 0, 0, 0}, place{10, 10, 590, 590};
    if (pdf.StartPage(&paper, &offset, 72)) {
        if (mode == 1 && size >= 2) {
            int maskObject = 0;
            pdf.DrawDibInRect(data[0], &place, data + 2, static_cast<DWORD>(size - 2), nullptr, 0, data[1] & 1,
                              &maskObject, 0);
        } else if (mode == 2) {
            VtDdb ddb;
            if (ParseDdb(data, size, ddb)) {
                const BYTE colours[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
                RECT source{ddb.src.left, ddb.src.top, ddb.src.right, ddb.src.bottom};
                pdf.DrawDdbInRect(ddb.rop, &source, &place, &ddb.bitmap, colours);
            }
        } else if (mode == 3 && size >= 1) {
            if (pdf.SelectBitmapPattern(data + 1, static_cast<DWORD>(size - 1), data[0] & 1, RGB(255, 0, 0)))
                pdf.FillRectDev(&place);
        } else if (mode == 4 && WriteInput(s.jpegPath, data, size)) {
            File file;
            if (file.OpenRead(s.jpegPath.c_str()))
                pdf.DrawJpegInRect(0xCC, &place, &file, static_cast<int>(size), 0);
        }
        pdf.WritePage();
    }
    pdf.Close(nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    const int mode = data[0] % 5;
    if (mode == 0)
        DecodeJpeg(setup, data + 1, size - 1);
    else
        DrawIntoPdf(setup, mode, data + 1, size - 1);
    orv::TakeMessageBoxes();  // failures are reported as boxes; the record would grow
    return 0;
}
