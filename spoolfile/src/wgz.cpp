// "wgz" streams over Win32 file handles: a reworking of zlib's gzio for handles, byte
// ranges and three stream wrappings. Unlike gzio, a stream that is cut short, fails its
// checksum or cannot be read is an error for the read in which that shows, so damaged
// data is never taken for good data.
#include "wgz.h"

#include <win/error.h>
#include <win/file.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr DWORD kBufferSize = 16384;
constexpr int kEof = -1;  // get_byte's end-of-input value
constexpr BYTE kGzipMagic[2] = {0x1F, 0x8B};

// zlib's memory comes through here, so that a test can make it run short.
std::atomic<long> g_allocationsLeft{-1};

voidpf Allocate(voidpf, uInt items, uInt size) {
    for (long left = g_allocationsLeft.load(); left >= 0;) {
        if (left == 0) return Z_NULL;
        if (g_allocationsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    return std::calloc(items, size);
}

void Release(voidpf, voidpf block) { std::free(block); }

}  // namespace

void wgzLimitAllocations(long allocations) { g_allocationsLeft = allocations; }

struct WgzStream {
    z_stream z{};
    int zErr = Z_OK;
    bool zEof = false;
    HANDLE file = nullptr;
    std::vector<BYTE>* memory = nullptr;  // a write stream into memory instead of the file
    DWORD end = 0;
    BYTE* inbuf = nullptr;
    BYTE* outbuf = nullptr;
    uLong crc = 0;
    bool reading = false;
    bool zlibReady = false;
    bool headerless = false;  // type 1 data without a gzip header: raw deflate, no trailer
    long start = 0;
    int type = WGZ_RAW;

    ~WgzStream() {
        if (zlibReady) {
            if (reading)
                inflateEnd(&z);
            else
                deflateEnd(&z);
        }
        delete[] inbuf;
        delete[] outbuf;
    }
};

namespace {

int WindowBits(int type) { return type == WGZ_ZLIB ? 12 : -15; }

bool Tell(HANDLE file, DWORD& position) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    if (high != 0) return false;  // the format's offsets are 32-bit
    position = low;
    return true;
}

bool SeekTo(HANDLE file, DWORD position) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(file, static_cast<LONG>(position), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool WriteAll(WgzStream* s, const void* data, DWORD length) {
    if (s->memory) {
        try {
            const BYTE* bytes = static_cast<const BYTE*>(data);
            s->memory->insert(s->memory->end(), bytes, bytes + length);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    DWORD written = 0;
    return WriteFile(s->file, data, length, &written, nullptr) && written == length;
}

// Appends input from the file behind what is still buffered; never reads at or past end.
void Refill(WgzStream* s) {
    if (s->z.avail_in != 0 && s->z.next_in != s->inbuf)
        std::memmove(s->inbuf, s->z.next_in, s->z.avail_in);
    s->z.next_in = s->inbuf;
    DWORD position = 0;
    if (!Tell(s->file, position) || position >= s->end) {
        s->zEof = true;
        return;
    }
    DWORD room = kBufferSize - s->z.avail_in;
    DWORD want = std::min(s->end - position, room);
    DWORD got = 0;
    if (!ReadFile(s->file, s->inbuf + s->z.avail_in, want, &got, nullptr)) {
        s->zErr = Z_ERRNO;
        s->zEof = true;
        return;
    }
    if (got == 0) s->zEof = true;
    s->z.avail_in += got;
}

int GetByte(WgzStream* s) {
    if (s->z.avail_in == 0 && !s->zEof) Refill(s);
    if (s->z.avail_in == 0) return kEof;
    s->z.avail_in--;
    return *s->z.next_in++;
}

bool GetLong(WgzStream* s, uLong& value) {
    value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int c = GetByte(s);
        if (c == kEof) return false;
        value |= static_cast<uLong>(c) << shift;
    }
    return true;
}

// Reads a gzip member header. Input that does not begin with the magic bytes is left in
// place and inflated as raw deflate; no input at all is the end of the stream.
void CheckHeader(WgzStream* s) {
    while (s->z.avail_in < 2 && !s->zEof) Refill(s);
    if (s->zErr == Z_ERRNO) return;
    if (s->z.avail_in < 2 || s->z.next_in[0] != kGzipMagic[0] || s->z.next_in[1] != kGzipMagic[1]) {
        s->zErr = s->z.avail_in != 0 ? Z_OK : Z_STREAM_END;
        s->headerless = s->z.avail_in != 0;
        return;
    }
    s->headerless = false;
    s->z.next_in += 2;
    s->z.avail_in -= 2;
    int method = GetByte(s);
    int flags = GetByte(s);
    if (method != Z_DEFLATED || flags == kEof || (flags & 0xE0) != 0) {
        s->zErr = Z_DATA_ERROR;
        return;
    }
    for (int i = 0; i < 6; ++i) GetByte(s);  // time, extra flags, operating system
    if (flags & 0x04) {                      // extra field
        int lo = GetByte(s), hi = GetByte(s);
        if (hi == kEof) {
            s->zErr = Z_DATA_ERROR;
            return;
        }
        for (int n = lo | (hi << 8); n > 0 && GetByte(s) != kEof; --n) {
        }
    }
    for (int bit : {0x08, 0x10}) {  // file name, comment
        if (flags & bit) {
            int c;
            while ((c = GetByte(s)) != 0 && c != kEof) {
            }
        }
    }
    if (flags & 0x02) {  // header CRC
        GetByte(s);
        GetByte(s);
    }
    s->zErr = s->zEof && s->z.avail_in == 0 ? Z_DATA_ERROR : Z_OK;
}

}  // namespace

WgzStream* wgzOpenRead(HANDLE file, DWORD start, DWORD end, int type) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || type < WGZ_RAW || type > WGZ_ZLIB) return nullptr;
    auto* s = new (std::nothrow) WgzStream;
    if (!s) return nullptr;
    s->crc = crc32(0L, Z_NULL, 0);
    s->file = file;
    s->end = end;
    s->type = type;
    s->reading = true;
    s->inbuf = new (std::nothrow) BYTE[kBufferSize];
    s->z.next_in = s->inbuf;
    s->z.zalloc = Allocate;
    s->z.zfree = Release;
    const int ready = s->inbuf ? inflateInit2(&s->z, WindowBits(type)) : Z_MEM_ERROR;
    if (ready != Z_OK) {
        delete s;
        if (ready == Z_MEM_ERROR) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    s->zlibReady = true;  // from here on the destructor ends the inflate state
    if (!SeekTo(file, start)) {
        delete s;
        return nullptr;
    }
    if (type == WGZ_GZIP) CheckHeader(s);
    DWORD position = 0;
    Tell(file, position);
    s->start = static_cast<long>(position) - static_cast<long>(s->z.avail_in);
    return s;
}

int wgzRead(WgzStream* s, void* buffer, DWORD length) {
    if (!s || !s->reading) return -2;
    if (s->zErr == Z_DATA_ERROR || s->zErr == Z_ERRNO) return -1;
    if (s->zErr == Z_MEM_ERROR) return -3;
    if (s->zErr == Z_STREAM_END) return 0;

    Bytef* begin = static_cast<Bytef*>(buffer);
    s->z.next_out = begin;
    s->z.avail_out = length;
    while (s->z.avail_out != 0) {
        if (s->z.avail_in == 0 && !s->zEof) {
            Refill(s);
            if (s->zErr == Z_ERRNO) break;
        }
        s->zErr = inflate(&s->z, Z_NO_FLUSH);
        if (s->zErr == Z_STREAM_END && s->type == WGZ_GZIP && !s->headerless) {
            s->crc = crc32(s->crc, begin, static_cast<uInt>(s->z.next_out - begin));
            begin = s->z.next_out;
            uLong stored = 0, size = 0;
            if (!GetLong(s, stored) || stored != s->crc || !GetLong(s, size)) {
                s->zErr = Z_DATA_ERROR;
            } else {
                CheckHeader(s);  // another member may follow
                if (s->zErr == Z_OK) {
                    uLong in = s->z.total_in, out = s->z.total_out;
                    inflateReset(&s->z);
                    s->z.total_in = in;
                    s->z.total_out = out;
                    s->crc = crc32(0L, Z_NULL, 0);
                }
            }
        }
        // Input used up before the compressed data ended: the range was cut short.
        if (s->zErr == Z_BUF_ERROR && s->z.avail_in == 0 && s->zEof) s->zErr = Z_DATA_ERROR;
        if (s->zErr == Z_NEED_DICT || s->zErr == Z_STREAM_ERROR) s->zErr = Z_DATA_ERROR;
        if (s->zErr != Z_OK) break;
    }
    // Only a gzip member's trailer checks a sum of what came out.
    if (s->type == WGZ_GZIP && !s->headerless) s->crc = crc32(s->crc, begin, static_cast<uInt>(s->z.next_out - begin));
    if (s->zErr == Z_DATA_ERROR || s->zErr == Z_ERRNO) return -1;
    if (s->zErr == Z_MEM_ERROR) return -3;
    if (s->zErr == Z_BUF_ERROR) s->zErr = Z_OK;  // output full; more may follow
    return static_cast<int>(length - s->z.avail_out);
}

namespace {

// The last closed write stream of the thread, its deflate state reset for the next one
// with the same window: setting deflate up takes some 150 KB, which a PDF writer would
// otherwise take and give back for every stream it compresses.
struct ParkedWriter {
    WgzStream* stream = nullptr;
    ~ParkedWriter() { delete stream; }
};
thread_local ParkedWriter t_parked;

WgzStream* OpenWrite(HANDLE file, std::vector<BYTE>* memory, int type) {
    if (type < WGZ_RAW || type > WGZ_ZLIB) return nullptr;
    WgzStream* s = t_parked.stream;
    if (s && WindowBits(s->type) == WindowBits(type)) {
        t_parked.stream = nullptr;
        s->zErr = Z_OK;
        s->start = 0;
    } else {
        s = new (std::nothrow) WgzStream;
        if (!s) return nullptr;
        s->outbuf = new (std::nothrow) BYTE[kBufferSize];
        if (!s->outbuf ||
            deflateInit2(&s->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, WindowBits(type), 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            delete s;
            return nullptr;
        }
        s->zlibReady = true;
    }
    s->crc = crc32(0L, Z_NULL, 0);
    s->file = file;
    s->memory = memory;
    s->type = type;
    s->reading = false;
    s->z.next_out = s->outbuf;
    s->z.avail_out = kBufferSize;
    if (type == WGZ_GZIP) {
        static constexpr BYTE header[10] = {0x1F, 0x8B, Z_DEFLATED, 0, 0, 0, 0, 0, 0, 0x0B};
        if (!WriteAll(s, header, sizeof header)) {
            delete s;
            return nullptr;
        }
        s->start = 10;
    }
    return s;
}

}  // namespace

WgzStream* wgzOpenWrite(HANDLE file, int type) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return nullptr;
    return OpenWrite(file, nullptr, type);
}

WgzStream* wgzOpenWriteMemory(std::vector<BYTE>* out, int type) {
    return out ? OpenWrite(nullptr, out, type) : nullptr;
}

int wgzWrite(WgzStream* s, const void* data, DWORD length) {
    if (!s || s->reading) return -2;
    s->z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    s->z.avail_in = length;
    while (s->z.avail_in != 0) {
        if (s->z.avail_out == 0) {
            if (!WriteAll(s, s->outbuf, kBufferSize)) {
                s->zErr = Z_ERRNO;
                break;
            }
            s->z.next_out = s->outbuf;
            s->z.avail_out = kBufferSize;
        }
        s->zErr = deflate(&s->z, Z_NO_FLUSH);
        if (s->zErr != Z_OK) break;
    }
    DWORD consumed = length - s->z.avail_in;
    s->crc = crc32(s->crc, static_cast<const Bytef*>(data), consumed);
    return static_cast<int>(consumed);
}

namespace {

int FinishWrite(WgzStream* s) {
    if (s->zErr != Z_OK) return s->zErr;
    s->z.avail_in = 0;
    bool done = false;
    for (;;) {
        DWORD used = kBufferSize - s->z.avail_out;
        if (used != 0) {
            if (!WriteAll(s, s->outbuf, used)) return Z_ERRNO;
            s->z.next_out = s->outbuf;
            s->z.avail_out = kBufferSize;
        }
        if (done) break;
        int status = deflate(&s->z, Z_FINISH);
        if (used == 0 && status == Z_BUF_ERROR) status = Z_OK;  // nothing left to flush
        done = s->z.avail_out != 0 || status == Z_STREAM_END;
        if (status != Z_OK && status != Z_STREAM_END) return status;
    }
    if (s->type == WGZ_GZIP) {
        BYTE trailer[8];
        uLong values[2] = {s->crc, s->z.total_in};
        for (int i = 0; i < 8; ++i) trailer[i] = static_cast<BYTE>(values[i / 4] >> (8 * (i % 4)));
        if (!WriteAll(s, trailer, sizeof trailer)) return Z_ERRNO;
    }
    return Z_OK;
}

}  // namespace

int wgzClose(WgzStream* s, int* totalIn, int* totalOut) {
    if (!s) return -2;
    if (!s->reading) {
        int status = FinishWrite(s);
        if (status != Z_OK) {
            delete s;
            return status < 0 ? status : Z_DATA_ERROR;
        }
    }
    if (totalIn) *totalIn = static_cast<int>(s->z.total_in);
    if (totalOut) *totalOut = static_cast<int>(s->z.total_out);
    int result = s->zErr < 0 && s->zErr != Z_BUF_ERROR ? s->zErr : Z_OK;
    if (!s->reading && result == Z_OK && !t_parked.stream && deflateReset(&s->z) == Z_OK) {
        t_parked.stream = s;
        return Z_OK;
    }
    int ended = s->reading ? inflateEnd(&s->z) : deflateEnd(&s->z);
    s->zlibReady = false;
    delete s;
    return result != Z_OK ? result : ended;
}
