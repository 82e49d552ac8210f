// Flate compression of PDF streams: a zlib stream with 12 window bits.
#pragma once

#include <windows.h>

#include <vector>

// interim: zlib called directly until the codec list (codec 3) lands; the failure is
// reported through the error report.
BOOL CompressFlate(const void* data, int n, std::vector<BYTE>* out);
