// "wgz" streams: deflate data read from a byte range of a file handle or written at a
// handle's current position, in three wrappings (raw deflate, gzip member, zlib stream
// with a 4 KB window). The codecs are their only callers.
#pragma once

#include <win/types.h>

#include <vector>

// Stream types.
enum : int {
    WGZ_RAW = 0,   // bare deflate data
    WGZ_GZIP = 1,  // gzip members (RFC 1952)
    WGZ_ZLIB = 2,  // zlib stream, window bits 12
};

struct WgzStream;

// Opens a read stream over bytes start .. end of the file; null on failure (the last error
// ERROR_NOT_ENOUGH_MEMORY when memory ran short).
WgzStream* wgzOpenRead(HANDLE file, DWORD start, DWORD end, int type);
// Opens a write stream at the file's current position; null on failure.
WgzStream* wgzOpenWrite(HANDLE file, int type);
// Opens a write stream that appends to `out`; null on failure.
WgzStream* wgzOpenWriteMemory(std::vector<BYTE>* out, int type);
// Bytes produced, 0 at the end of the data, -1 on a file or data error (a damaged or
// cut stream, a checksum mismatch), -2 for a null or write stream, -3 when memory ran short
// (no fault of the data: read again once there is memory).
int wgzRead(WgzStream* stream, void* buffer, DWORD length);
// Bytes consumed, -2 for a null or read stream. A failed write leaves the stream failed.
int wgzWrite(WgzStream* stream, const void* data, DWORD length);
// Finishes and frees the stream. 0 or a negative zlib status (-1 file error, -3 data
// error); -2 for a null stream. The totals are set only when the stream closed cleanly.
int wgzClose(WgzStream* stream, int* totalIn, int* totalOut);
// For tests: the streams opened from now on get `allocations` more blocks of memory from
// zlib's allocator and then none (-1: no limit).
void wgzLimitAllocations(long allocations);
