/*
 * Deflates a whole buffer in one call into a zlib stream; a failure is shown to the user and
 * returned as 0.
 */
#include "PdfCompress.h"

#include <ErrorReport.h>

#include <zlib.h>

BOOL CompressFlate(const void* data, int n, std::vector<BYTE>* out) {
    z_stream stream{};
    if (n < 0 || deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 12, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ErrorBoxText("deflateInit2 failed");
        return 0;
    }
    // The bound is zlib's worst case, so a single Z_FINISH call must reach the end; the surplus is
    // cut off afterwards.
    out->resize(deflateBound(&stream, static_cast<uLong>(n)));
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = static_cast<uInt>(n);
    stream.next_out = out->data();
    stream.avail_out = static_cast<uInt>(out->size());
    int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        ErrorBoxText("deflate failed");
        return 0;
    }
    out->resize(stream.total_out);
    return 1;
}
