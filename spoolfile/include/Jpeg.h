// Decoding of the JPEG-coded bitmaps of spool files through libjpeg: a data source that
// reads a file handle up to a byte limit, an output module that writes a packed DIB into
// global memory, and an error manager that returns to the caller instead of ending the
// process.
#pragma once

#include <win/types.h>

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

// The error manager: libjpeg's standard record followed by the jump point of the caller.
// Errors show nothing; the last message stays in `message` for diagnostics.
struct jpeg_longjmp_error_mgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Message codes of our own modules (libjpeg's own codes end below 1000).
constexpr int JERR_DIB_COLORSPACE = 1005;  // output neither greyscale nor RGB
constexpr int JERR_DIB_TOO_LARGE = 1006;   // the DIB would exceed 2 GB
constexpr int JERR_TOO_MANY_SCANS = 1007;  // a progressive file with more scans than we play

// Fills in the error manager (libjpeg's standard methods and message table, an error exit
// that destroys the decompressor and jumps back with 1). Returns the record's public part.
jpeg_error_mgr* jpeg_longjmp_error(jpeg_longjmp_error_mgr* err);

// Installs the handle source: reads `file` from its current position, at most `limit`
// bytes (0: up to the file's size). A read error is an error exit; data that ends early
// is completed with an EOI marker.
void jpeg_handle_src(j_decompress_ptr cinfo, HANDLE file, DWORD limit);

// The DIB output module, set up after jpeg_read_header: it computes the output size,
// allocates the packed DIB (40-byte header, the grey palette for greyscale output, rows
// bottom-up padded to four bytes, 24-bit pixels in blue-green-red order) and receives the
// rows. Error exits: an output colour space other than greyscale or RGB, a DIB beyond
// 2 GB, no memory. The caller owns the record, so that after an error exit (which destroys
// the decompressor and its pools) it still knows the block to free.
struct dib_dest_struct {
    void (*start_output)(j_decompress_ptr cinfo, dib_dest_struct* dest);
    void (*put_pixel_rows)(j_decompress_ptr cinfo, dib_dest_struct* dest, JDIMENSION rows);
    void (*finish_output)(j_decompress_ptr cinfo, dib_dest_struct* dest);
    JSAMPARRAY buffer;          // one row
    JDIMENSION buffer_height;   // 1
    HGLOBAL block;              // the DIB's moveable block, locked at `dib`
    BYTE* dib;
    BYTE* bits;                 // the bits inside the DIB
    JDIMENSION data_width;      // output_width x output_components
    JDIMENSION row_width;       // data width rounded up to a multiple of 4
    JDIMENSION next_row;        // rows stored so far
};
void jinit_write_dib(j_decompress_ptr cinfo, dib_dest_struct* dest);

// Decodes `length` bytes of JPEG data at the file's current position (0: up to the end of
// the file) into a packed DIB. Returns its locked address, which the caller frees through
// GlobalHandle (GlobalUnlock, GlobalFree), or null on any error.
void* DecodeJpegToDib(HANDLE file, DWORD length);

// Decodes JPEG data in memory to its end, dropping the pixels: meant for a picture of a few
// blocks (the marker check's skeleton). FALSE with the scan libjpeg stopped in (1 for the
// first, 0 before any) and its message (JMSG_LENGTH_MAX characters).
BOOL DecodeJpegInMemory(const BYTE* data, size_t size, int* scan, char* message);

// Reads the JPEG header at the file's current position: size = width and height, bitCount
// = 8 for greyscale output, 24 for RGB output, 0 for other colour spaces, and, when asked,
// the number of colour components in the file and whether it carries an Adobe (APP14)
// marker, whose CMYK and YCCK data hold inverted ink. The position is put back on success.
// FALSE for a header libjpeg cannot read.
BOOL ReadJpegInfo(HANDLE file, DWORD length, LONG size[2], SHORT* bitCount, int* components = nullptr,
                  BOOL* adobeMarker = nullptr);

// Checks the markers of JPEG data that is to pass into a PDF as it is, since a reader
// decodes the PDF's copy: SOI first, marker segments within their lengths and the data, one
// frame of baseline, extended or progressive Huffman coding with 8-bit samples and 1 to 4
// components, the quantisation and Huffman tables each scan uses defined before it, scans
// that name the frame's components, and EOI at the end; then that libjpeg decodes the
// headers without the coded data, for a picture of one MCU (every scan's tables are built
// as a reader builds them). The file form reads `length` bytes from the handle's position
// (which moves). FALSE with `why`: what is wrong and at which byte of the data.
BOOL CheckJpegMarkers(const BYTE* data, DWORD length, std::string* why);
BOOL CheckJpegMarkers(HANDLE file, DWORD length, std::string* why);

// The most working memory libjpeg may take for one image (whole-image buffers of
// progressive and multi-scan files); images that need more fail. Tests and fuzzing lower it.
void SetJpegWorkMemoryLimit(size_t bytes);
