// The three modules of our own that libjpeg decodes through: the handle source, the
// packed-DIB output module and the long-jump error manager.
#include <win/error.h>
#include <win/memory.h>
#include <win/file.h>
#include "Jpeg.h"

#include <cstring>

#include <jerror.h>

namespace {

// The buffer size also caps each ReadFile; FillInputBuffer asks for less only when fewer bytes
// remain of its limit.
constexpr size_t kInputBufferSize = 4096;
constexpr size_t kDibHeaderSize = 40;
constexpr size_t kGreyPaletteSize = 256 * 4;
// A packed DIB is one global block; like every block of the platform it stays below 2 GB.
constexpr unsigned long long kMaxDibBytes = 0x7FFFFFFFull;

// libjpeg finds a text by subtracting first_addon_message from the error code, so the order here
// must match the codes from JERR_DIB_COLORSPACE to JERR_TOO_MANY_SCANS.
const char* const kAddonMessages[] = {
    "Output colour space must be greyscale or RGB for a bitmap",
    "Image too large for a bitmap",
    "Too many scans in a progressive JPEG file",
    nullptr,
};

// ---- error manager --------------------------------------------------------------------

void FormatOnly(j_common_ptr cinfo) {
    // The cast holds only while pub is the first member of jpeg_longjmp_error_mgr. The text lands
    // in err->message instead of on stderr.
    auto* err = reinterpret_cast<jpeg_longjmp_error_mgr*>(cinfo->err);
    err->pub.format_message(cinfo, err->message);
}

// The caller must have called setjmp on err->jump, in a function that is still active, before any
// libjpeg call that can fail; setjmp then returns 1. The message is formatted first, while cinfo
// is still whole, and stays readable because it lives in the error manager, not in the pools that
// jpeg_destroy releases. The jump runs no destructors, so frames it leaves must hold no objects
// that need them.
[[noreturn]] void ExitByJump(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<jpeg_longjmp_error_mgr*>(cinfo->err);
    err->pub.output_message(cinfo);
    jpeg_destroy(cinfo);
    std::longjmp(err->jump, 1);
}

// ---- handle source --------------------------------------------------------------------

struct HandleSource {
    // Must stay first: cinfo->src points at this member and is cast back to the whole
    // HandleSource.
    jpeg_source_mgr pub;
    JOCTET* buffer;
    HANDLE file;
    // What may still be read of the limit given to jpeg_handle_src; it keeps the decoder from
    // running into data behind the picture.
    DWORD bytesLeft;
    boolean startOfFile;
};

void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<HandleSource*>(cinfo->src)->startOfFile = TRUE;
}

// Reads the next piece, at most 4096 bytes. With a limit of 5000 the calls deliver 4096 and then
// 904 bytes; a third finds nothing left and takes the end-of-data branch, as does a file that ends
// before its limit.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<HandleSource*>(cinfo->src);
    DWORD want = src->bytesLeft < kInputBufferSize ? src->bytesLeft : static_cast<DWORD>(kInputBufferSize);
    DWORD got = 0;
    if (want != 0) {
        // A failed read is an error, not the end of the data: a picture decoded from what
        // happened to arrive before the failure would pass for a whole one.
        if (!ReadFile(src->file, src->buffer, want, &got, nullptr)) ERREXIT(cinfo, JERR_FILE_READ);
        src->bytesLeft -= got;
    }
    if (got == 0) {
        // No data at all is an error. Once something has been read, a made-up end-of-image marker
        // lets the decoder finish a truncated picture with a warning.
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    src->startOfFile = FALSE;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    // Skips across refills: for 5000 bytes with 1000 buffered, 4000 remain after the first round,
    // and a full refill of 4096 then leaves 96 unread. The result of the refill can be ignored
    // because FillInputBuffer returns TRUE or does not return.
    while (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
        count -= static_cast<long>(src->bytes_in_buffer);
        src->fill_input_buffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// ---- DIB output module ----------------------------------------------------------------

void Put16(BYTE* p, unsigned v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void Put32(BYTE* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

void StartOutput(j_decompress_ptr, dib_dest_struct*) {}

// The DIB is bottom-up: decoded row r goes to row height - 1 - r of the bits.
BYTE* NextDibRow(j_decompress_ptr cinfo, dib_dest_struct* dest) {
    // Surplus rows are refused; without this the unsigned subtraction below would wrap and point
    // outside the bits.
    if (dest->next_row >= cinfo->output_height) return nullptr;
    BYTE* row = dest->bits + static_cast<size_t>(cinfo->output_height - 1 - dest->next_row) * dest->row_width;
    ++dest->next_row;
    return row;
}

void PutGreyRows(j_decompress_ptr cinfo, dib_dest_struct* dest, JDIMENSION rows) {
    for (JDIMENSION r = 0; r < rows; ++r) {
        BYTE* out = NextDibRow(cinfo, dest);
        if (!out) return;
        // One byte per pixel goes over unchanged, since the palette maps index i to grey level i.
        // The padding is zeroed because the block is allocated without being cleared.
        std::memcpy(out, dest->buffer[r], dest->data_width);
        std::memset(out + dest->data_width, 0, dest->row_width - dest->data_width);
    }
}

void PutRgbRowsAsBgr(j_decompress_ptr cinfo, dib_dest_struct* dest, JDIMENSION rows) {
    for (JDIMENSION r = 0; r < rows; ++r) {
        BYTE* out = NextDibRow(cinfo, dest);
        if (!out) return;
        const JSAMPLE* in = dest->buffer[r];
        for (JDIMENSION x = 0; x < cinfo->output_width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        // The pixel loop has already moved out past data_width bytes, so it stands at the padding.
        // A row of 5 pixels has 15 data bytes and 1 byte of padding.
        std::memset(out, 0, dest->row_width - dest->data_width);
    }
}

void FinishOutput(j_decompress_ptr, dib_dest_struct*) {}

}  // namespace

// jpeg_std_error fills in the whole manager, so our own entries must be set after it. Call setjmp
// only after this function, which clears the jump buffer.
jpeg_error_mgr* jpeg_longjmp_error(jpeg_longjmp_error_mgr* err) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = ExitByJump;
    err->pub.output_message = FormatOnly;
    err->pub.addon_message_table = kAddonMessages;
    err->pub.first_addon_message = JERR_DIB_COLORSPACE;
    err->pub.last_addon_message = JERR_TOO_MANY_SCANS;
    std::memset(&err->jump, 0, sizeof err->jump);
    err->message[0] = '\0';
    return &err->pub;
}

// Binds the source to a file, from its current position. The first call allocates from the
// permanent pool, so the source lasts until cinfo is destroyed and later calls reuse it. An
// existing cinfo->src must therefore come from here. A limit of 0 means the size of the file.
void jpeg_handle_src(j_decompress_ptr cinfo, HANDLE file, DWORD limit) {
    if (!cinfo->src) {
        auto* src = static_cast<HandleSource*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(HandleSource)));
        src->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kInputBufferSize));
        cinfo->src = &src->pub;
    }
    auto* src = reinterpret_cast<HandleSource*>(cinfo->src);
    if (limit == 0) {
        DWORD high = 0;
        limit = GetFileSize(file, &high);
        // INVALID_FILE_SIZE is also a possible low half of a large size; only the last error tells
        // the two apart.
        if (limit == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        if (high != 0) limit = 0xFFFFFFFFu;  // read to the end; the reads stop there
    }
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    // An empty buffer makes libjpeg call FillInputBuffer before it takes its first byte.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->file = file;
    src->bytesLeft = limit;
    src->startOfFile = TRUE;
}

// Needs the JPEG header read and the output colour space chosen. dest is wiped, so it must not
// still own a block. The ERREXIT calls rely on an error manager that does not return.
void jinit_write_dib(j_decompress_ptr cinfo, dib_dest_struct* dest) {
    std::memset(dest, 0, sizeof *dest);
    bool grey = false;
    if (cinfo->out_color_space == JCS_GRAYSCALE) {
        grey = true;
        dest->put_pixel_rows = PutGreyRows;
    } else if (cinfo->out_color_space == JCS_RGB) {
        grey = false;
        dest->put_pixel_rows = PutRgbRowsAsBgr;
    } else {
        ERREXIT(cinfo, JERR_DIB_COLORSPACE);
    }
    dest->start_output = StartOutput;
    dest->finish_output = FinishOutput;

    jpeg_calc_output_dimensions(cinfo);
    dest->data_width = cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components);
    // Rows are rounded up to a multiple of 4: 15 bytes become 16.
    dest->row_width = (dest->data_width + 3) & ~JDIMENSION(3);

    // 64-bit arithmetic: a header may declare 65500 x 65500 pixels.
    const unsigned long long palette = grey ? kGreyPaletteSize : 0;
    // At 65500 x 65500 in RGB the rows alone take 12,870,750,000 bytes, more than 32 bits hold.
    const unsigned long long total =
        kDibHeaderSize + palette + static_cast<unsigned long long>(dest->row_width) * cinfo->output_height;
    // The first test catches a width so near the 32-bit limit that rounding it up wrapped to a
    // small number.
    if (dest->row_width < dest->data_width || total > kMaxDibBytes) ERREXIT(cinfo, JERR_DIB_TOO_LARGE);

    dest->buffer = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                               dest->data_width, 1);
    dest->buffer_height = 1;

    // Allocated after the checks and the row buffer, so an error in those leaves no block behind.
    // The block lies outside libjpeg's pools: jpeg_destroy does not free it.
    dest->block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(total));
    if (!dest->block) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    dest->dib = static_cast<BYTE*>(GlobalLock(dest->block));
    if (!dest->dib) {
        GlobalFree(dest->block);
        dest->block = nullptr;
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 2);
    }
    // The bits start at 1064 for grey (40 + 1024) and at 40 for RGB.
    dest->bits = dest->dib + kDibHeaderSize + palette;

    BYTE* h = dest->dib;
    std::memset(h, 0, kDibHeaderSize);
    Put32(h + 0, kDibHeaderSize);
    Put32(h + 4, cinfo->output_width);
    Put32(h + 8, cinfo->output_height);  // positive: bottom-up
    Put16(h + 12, 1);
    Put16(h + 14, grey ? 8 : 24);
    if (cinfo->density_unit == 2) {  // dots per centimetre
        // The header counts pixels per metre: 118 dots per centimetre become 11800.
        Put32(h + 24, cinfo->X_density * 100u);
        Put32(h + 28, cinfo->Y_density * 100u);
    }
    Put32(h + 32, grey ? 256 : 0);
    if (grey) {
        BYTE* p = h + kDibHeaderSize;
        for (unsigned i = 0; i < 256; ++i, p += 4) {
            p[0] = p[1] = p[2] = static_cast<BYTE>(i);
            p[3] = 0;
        }
    }
}
