/*
 * Encodes generated pixels to a JPEG in memory with libjpeg, and decodes JPEG bytes back to raw
 * samples. MakeJpeg keeps to the library's order: input format, defaults, overrides from the spec,
 * start, rows, finish. DecodeJpegSamples leaves the library by longjmp on a fatal error and
 * reports it as an empty vector, while the encoder keeps the standard error manager, whose fatal
 * error ends the process.
 */
#include "JpegTestData.h"

#include <win/types.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

std::string MakeJpeg(const JpegSpec& spec) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 3 ? JCS_RGB : JCS_CMYK;
    // The input colour space must be set by now, because the defaults choose the file's colour
    // space from it. They also reset quality, density and the marker flags, so the overrides have
    // to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.progressive) jpeg_simple_progression(&cinfo);
    cinfo.write_JFIF_header = spec.components != 4;
    if (spec.components == 4) cinfo.write_Adobe_marker = spec.adobeMarker;
    cinfo.density_unit = static_cast<UINT8>(spec.densityUnit);
    cinfo.X_density = static_cast<UINT16>(spec.xDensity);
    cinfo.Y_density = static_cast<UINT16>(spec.yDensity);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(spec.width) * spec.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < spec.width; ++x) {
            // Without a pixel function the samples form a slanted ramp that wraps at 256: x = 7 in
            // row 0, component 0, gives 259 & 0xFF = 3.
            if (spec.pixel)
                spec.pixel(x, static_cast<int>(cinfo.next_scanline), &row[static_cast<size_t>(x) * spec.components]);
            else
                for (int c = 0; c < spec.components; ++c)
                    row[static_cast<size_t>(x) * spec.components + c] =
                        static_cast<JSAMPLE>((x * 37 + static_cast<int>(cinfo.next_scanline) * 11 + c * 80) & 0xFF);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The buffer and its size are final only after jpeg_finish_compress. Destroying the compressor
    // does not release the buffer, hence the separate free.
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

namespace {
// The manager has to be the first member: libjpeg hands back only a pointer to it, which the error
// handler casts to the whole struct.
struct JumpingErrors {
    jpeg_error_mgr base;
    jmp_buf jump;
};
}  // namespace

std::vector<uint8_t> DecodeJpegSamples(const std::string& jpeg, int* components) {
    jpeg_decompress_struct cinfo;
    JumpingErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    // libjpeg requires that error_exit does not return, so it jumps back to the setjmp below.
    errors.base.error_exit = [](j_common_ptr common) {
        longjmp(reinterpret_cast<JumpingErrors*>(common->err)->jump, 1);
    };
    // On the heap: the pointer is set before setjmp and keeps its value across the jump.
    const auto samples = std::make_unique<std::vector<uint8_t>>();
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    samples->resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline advances with each row read, so it both places the row and ends the
        // loop.
        JSAMPROW rows[1] = {samples->data() + stride * cinfo.output_scanline};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    if (components) *components = cinfo.output_components;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return std::move(*samples);
}
