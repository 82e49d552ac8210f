// Decoding a JPEG-coded bitmap into a packed DIB, and reading a JPEG header for its size
// and depth. Nothing with a destructor lives in the frames the error exit jumps across.
#include <win/memory.h>
#include <win/file.h>
#include "Jpeg.h"

#include <atomic>
#include <cstring>

#include <jerror.h>

namespace {

// Enough for the whole-image buffers of a progressive A3 page at 600 dpi.
std::atomic<size_t> g_workMemoryLimit{512u << 20};

// Progressive files may carry any number of scans, each one a pass over the whole image;
// a handful is normal, thousands only cost time.
constexpr int kMaxScans = 1000;

struct ScanLimit {
    jpeg_progress_mgr pub;
};

void CheckScanCount(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_TOO_MANY_SCANS);
}

void Prepare(jpeg_decompress_struct* cinfo, ScanLimit* progress, HANDLE file, DWORD length) {
    jpeg_create_decompress(cinfo);
    const size_t limit = g_workMemoryLimit.load();
    cinfo->mem->max_memory_to_use = static_cast<long>(limit > 0x7FFFFFFF ? 0x7FFFFFFF : limit);
    progress->pub.progress_monitor = CheckScanCount;
    cinfo->progress = &progress->pub;
    jpeg_handle_src(cinfo, file, length);
    jpeg_read_header(cinfo, TRUE);
}

}  // namespace

void SetJpegWorkMemoryLimit(size_t bytes) {
    g_workMemoryLimit = bytes;
}

void* DecodeJpegToDib(HANDLE file, DWORD length) {
    jpeg_decompress_struct cinfo;
    jpeg_longjmp_error_mgr jerr;
    ScanLimit progress{};
    dib_dest_struct dest{};
    cinfo.err = jpeg_longjmp_error(&jerr);
    if (setjmp(jerr.jump)) {
        // The error exit has destroyed the decompressor; only our block is left.
        if (dest.block) {
            GlobalUnlock(dest.block);
            GlobalFree(dest.block);
        }
        return nullptr;
    }
    Prepare(&cinfo, &progress, file, length);
    jinit_write_dib(&cinfo, &dest);
    jpeg_start_decompress(&cinfo);
    dest.start_output(&cinfo, &dest);
    while (cinfo.output_scanline < cinfo.output_height) {
        JDIMENSION rows = jpeg_read_scanlines(&cinfo, dest.buffer, dest.buffer_height);
        if (rows == 0) ERREXIT(&cinfo, JERR_INPUT_EOF);  // our source never suspends
        dest.put_pixel_rows(&cinfo, &dest, rows);
    }
    dest.finish_output(&cinfo, &dest);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return dest.dib;
}

BOOL DecodeJpegInMemory(const BYTE* data, size_t size, int* scan, char* message) {
    jpeg_decompress_struct cinfo;
    jpeg_longjmp_error_mgr jerr;
    cinfo.err = jpeg_longjmp_error(&jerr);
    cinfo.input_scan_number = 0;
    if (setjmp(jerr.jump)) {
        // The error exit has destroyed the decompressor; its fields are still there to read.
        *scan = cinfo.input_scan_number;
        std::memcpy(message, jerr.message, JMSG_LENGTH_MAX);
        return FALSE;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height)
        if (jpeg_read_scanlines(&cinfo, row, 1) == 0) ERREXIT(&cinfo, JERR_INPUT_EOF);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return TRUE;
}

BOOL ReadJpegInfo(HANDLE file, DWORD length, LONG size[2], SHORT* bitCount, int* components, BOOL* adobeMarker) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, zero, &start, FILE_CURRENT)) return FALSE;

    jpeg_decompress_struct cinfo;
    jpeg_longjmp_error_mgr jerr;
    ScanLimit progress{};
    cinfo.err = jpeg_longjmp_error(&jerr);
    if (setjmp(jerr.jump)) return FALSE;
    Prepare(&cinfo, &progress, file, length);
    size[0] = static_cast<LONG>(cinfo.image_width);
    size[1] = static_cast<LONG>(cinfo.image_height);
    *bitCount = cinfo.out_color_space == JCS_GRAYSCALE ? 8 : cinfo.out_color_space == JCS_RGB ? 24 : 0;
    if (components) *components = cinfo.num_components;
    if (adobeMarker) *adobeMarker = cinfo.saw_Adobe_marker ? TRUE : FALSE;
    jpeg_destroy_decompress(&cinfo);
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
}
