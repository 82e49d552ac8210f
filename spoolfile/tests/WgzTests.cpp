// "wgz" streams and the codecs over them.
#include <win/controls.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "Codec.h"
#include "MemoryShortage.h"
#include "ProgressWnd.h"
#include "SpoolTestUtil.h"
#include "wgz.h"

namespace vt::test {
namespace {

Bytes Sample(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>((i * 7 + i / 100) % 251);
    return b;
}

class WgzTest : public SpoolTest {
protected:
    // Writes data as one stream of the type into a new file; returns the file's bytes.
    Bytes WriteStream(const Bytes& data, int type, int* status = nullptr) {
        HANDLE h = Open("w.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
        WgzStream* s = wgzOpenWrite(h, type);
        EXPECT_NE(s, nullptr);
        if (!data.empty()) {
            EXPECT_EQ(wgzWrite(s, data.data(), static_cast<DWORD>(data.size())), int(data.size()));
        }
        int closed = wgzClose(s, nullptr, nullptr);
        if (status) *status = closed;
        CloseHandle(h);
        return Get("w.bin");
    }
    // Reads bytes start..end of a file holding `file` as a stream; -1 on a read error.
    int ReadStream(const Bytes& file, DWORD start, DWORD end, int type, Bytes& out, DWORD chunk = 4096) {
        Put("r.bin", file);
        HANDLE h = Open("r.bin", GENERIC_READ);
        WgzStream* s = wgzOpenRead(h, start, end, type);
        EXPECT_NE(s, nullptr);
        out.clear();
        int n;
        Bytes buffer(chunk);
        while ((n = wgzRead(s, buffer.data(), chunk)) > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        wgzClose(s, nullptr, nullptr);
        CloseHandle(h);
        return n;
    }
};

TEST_F(WgzTest, EachTypeReadsBackWhatWasWritten) {
    Bytes data = Sample(100000);
    for (int type : {WGZ_RAW, WGZ_GZIP, WGZ_ZLIB}) {
        Bytes file = WriteStream(data, type);
        Bytes back;
        EXPECT_EQ(ReadStream(file, 0, static_cast<DWORD>(file.size()), type, back), 0) << type;
        EXPECT_EQ(back, data) << type;
    }
}

TEST_F(WgzTest, StreamFormsMatchTheirStandards) {
    Bytes data = Sample(5000);
    // Raw deflate: nothing but deflate data, which zlib inflates with window bits -15.
    Bytes raw = WriteStream(data, WGZ_RAW);
    Bytes out(data.size());
    uLongf outSize = out.size();
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.total_in, raw.size());
    inflateEnd(&z);
    EXPECT_EQ(out, data);
    // Gzip: the fixed header and a trailer of CRC-32 and length.
    Bytes gz = WriteStream(data, WGZ_GZIP);
    EXPECT_EQ(Bytes(gz.begin(), gz.begin() + 10), (Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0x0B}));
    uLong crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
    const BYTE* t = gz.data() + gz.size() - 8;
    EXPECT_EQ(t[0] | t[1] << 8 | t[2] << 16 | uLong(t[3]) << 24, crc);
    EXPECT_EQ(t[4] | t[5] << 8 | t[6] << 16 | uLong(t[7]) << 24, data.size());
    // Zlib with a 4 KB window: uncompress() takes it.
    Bytes zl = WriteStream(data, WGZ_ZLIB);
    EXPECT_EQ((zl[0] >> 4), 4);  // CINFO: window bits 12
    outSize = out.size();
    EXPECT_EQ(uncompress(out.data(), &outSize, zl.data(), zl.size()), Z_OK);
    EXPECT_EQ(out, data);
}

TEST_F(WgzTest, EmptyWriteStreamIsStillComplete) {
    Bytes gz = WriteStream({}, WGZ_GZIP);
    EXPECT_GT(gz.size(), 18u);
    Bytes back;
    EXPECT_EQ(ReadStream(gz, 0, static_cast<DWORD>(gz.size()), WGZ_GZIP, back), 0);
    EXPECT_TRUE(back.empty());
}

TEST_F(WgzTest, ConcatenatedGzipMembersReadAsOne) {
    Bytes a = Sample(3000), b = Sample(700);
    Bytes file = WriteStream(a, WGZ_GZIP);
    Bytes second = WriteStream(b, WGZ_GZIP);
    file.insert(file.end(), second.begin(), second.end());
    Bytes back;
    EXPECT_EQ(ReadStream(file, 0, static_cast<DWORD>(file.size()), WGZ_GZIP, back), 0);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(back, a);
}

TEST_F(WgzTest, GzipReaderTakesRawDeflateAndEmptyRanges) {
    Bytes data = Sample(2000);
    Bytes raw = WriteStream(data, WGZ_RAW);
    Bytes back;
    EXPECT_EQ(ReadStream(raw, 0, static_cast<DWORD>(raw.size()), WGZ_GZIP, back), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(ReadStream(raw, 5, 5, WGZ_GZIP, back), 0);
    EXPECT_TRUE(back.empty());
}

TEST_F(WgzTest, ReadsStayInsideTheirRange) {
    Bytes data = Sample(3000);
    Bytes stream = WriteStream(data, WGZ_RAW);
    Bytes file(100, 0xAA);
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), 50, 0x55);
    Put("r.bin", file);
    HANDLE h = Open("r.bin", GENERIC_READ);
    DWORD end = 100 + static_cast<DWORD>(stream.size());
    WgzStream* s = wgzOpenRead(h, 100, end, WGZ_RAW);
    Bytes out(10000);
    EXPECT_EQ(wgzRead(s, out.data(), 10000), 3000);
    EXPECT_EQ(wgzRead(s, out.data(), 10000), 0);
    EXPECT_LE(SetFilePointer(h, 0, nullptr, FILE_CURRENT), end);
    EXPECT_EQ(wgzWrite(s, out.data(), 1), -2);
    wgzClose(s, nullptr, nullptr);
    EXPECT_EQ(wgzRead(nullptr, out.data(), 1), -2);
    CloseHandle(h);
}

// A stream cut short, or one whose checksum does not match, is an error in the read that
// meets it: damaged data never passes as complete.
TEST_F(WgzTest, DamagedStreamsFailTheRead) {
    Bytes data = Sample(20000);
    for (int type : {WGZ_RAW, WGZ_GZIP, WGZ_ZLIB}) {
        Bytes file = WriteStream(data, type);
        Bytes back;
        EXPECT_EQ(ReadStream(file, 0, static_cast<DWORD>(file.size()) - 20, type, back, 100000), -1) << type;
    }
    Bytes gz = WriteStream(data, WGZ_GZIP);
    gz[gz.size() - 6] ^= 0x01;  // CRC-32 of the trailer
    Bytes back;
    EXPECT_EQ(ReadStream(gz, 0, static_cast<DWORD>(gz.size()), WGZ_GZIP, back, 100000), -1);
    Bytes zl = WriteStream(data, WGZ_ZLIB);
    zl[zl.size() - 1] ^= 0x01;  // Adler-32
    EXPECT_EQ(ReadStream(zl, 0, static_cast<DWORD>(zl.size()), WGZ_ZLIB, back, 100000), -1);
}

TEST_F(WgzTest, WriteStreamsRejectReadsAndReadStreamsWrites) {
    HANDLE h = Open("w.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    WgzStream* s = wgzOpenWrite(h, WGZ_RAW);
    BYTE b[4] = {};
    EXPECT_EQ(wgzRead(s, b, 4), -2);
    EXPECT_EQ(wgzClose(s, nullptr, nullptr), 0);
    EXPECT_EQ(wgzClose(nullptr, nullptr, nullptr), -2);
    EXPECT_EQ(wgzOpenWrite(nullptr, WGZ_RAW), nullptr);
    CloseHandle(h);
}

class CodecTest : public WgzTest {};

TEST_F(CodecTest, ListFindsRegisteredCodecsByIdInOrder) {
    CCodecList& list = CCodecList::Instance();
    EXPECT_EQ(list.Find(0), nullptr);
    EXPECT_EQ(list.Find(4), nullptr);
    ASSERT_NE(list.Find(CODEC_DEFLATE), nullptr);
    EXPECT_EQ(static_cast<CWgzCodec*>(list.Find(CODEC_GZIP))->streamType, WGZ_GZIP);
    EXPECT_EQ(static_cast<CWgzCodec*>(list.Find(CODEC_DEFLATE))->streamType, WGZ_RAW);
    EXPECT_EQ(static_cast<CWgzCodec*>(list.Find(CODEC_ZLIB))->streamType, WGZ_ZLIB);
    int n = 0;
    EXPECT_FALSE(list.CompressBuffer(4, "x", 1, nullptr, &n));
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());

    CCodecList own;
    CGzipCodec first;
    CZlibCodec second;
    second.id = CODEC_GZIP;
    own.Add(&first);
    own.Add(&second);
    EXPECT_EQ(own.Find(CODEC_GZIP), &first);
}

TEST_F(CodecTest, FileRoundTripThroughEveryCodec) {
    Bytes data = Sample(100000);
    Put("in.bin", data);
    for (int id : {CODEC_GZIP, CODEC_DEFLATE, CODEC_ZLIB}) {
        HANDLE in = Open("in.bin", GENERIC_READ);
        HANDLE packed = Open("packed.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
        BYTE lead[3] = {1, 2, 3};  // the stream goes at the handle's position
        DWORD written = 0;
        WriteFile(packed, lead, 3, &written, nullptr);
        int inSize = 0, outSize = 0;
        ASSERT_TRUE(CCodecList::Instance().CompressFile(id, in, packed, &inSize, &outSize, nullptr));
        EXPECT_EQ(inSize, 100000);
        DWORD total = GetFileSize(packed, nullptr);
        EXPECT_EQ(DWORD(outSize + (id == CODEC_GZIP ? 18 : 0) + 3), total) << id;

        HANDLE out = Open("out.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
        int produced = 0;
        ASSERT_TRUE(CCodecList::Instance().DecompressToFile(id, packed, 3, total - 3, out, &produced, 100000, nullptr));
        EXPECT_EQ(produced, 100000);
        for (HANDLE h : {in, packed, out}) CloseHandle(h);
        EXPECT_EQ(Get("out.bin"), data) << id;

        HANDLE again = Open("packed.bin", GENERIC_READ);
        Bytes small(1000);
        ASSERT_TRUE(CCodecList::Instance().DecompressToBuffer(id, again, 3, total - 3, small.data(), 1000, &produced));
        EXPECT_EQ(produced, 1000);  // a small buffer comes back full
        EXPECT_EQ(small, Bytes(data.begin(), data.begin() + 1000));
        CloseHandle(again);
    }
}

// zlib short of memory is the machine's state: the record is told as a shortage (which keeps
// the job, to be read once there is memory), never as a failed read of damaged data; the
// stream itself says so by its own count (-3), apart from damage (-1).
TEST_F(CodecTest, MemoryThatRunsShortWhileUnpackingIsToldAsAShortage) {
    Bytes data = Sample(100000);  // more than one transfer piece
    struct Limit {
        explicit Limit(long n) { wgzLimitAllocations(n); }
        ~Limit() { wgzLimitAllocations(-1); }
    };
    for (int id : {CODEC_GZIP, CODEC_DEFLATE, CODEC_ZLIB}) {
        SCOPED_TRACE(id);
        const int type = static_cast<CWgzCodec*>(CCodecList::Instance().Find(id))->streamType;
        Put("packed.bin", WriteStream(data, type));
        const DWORD size = static_cast<DWORD>(Get("packed.bin").size());
        // 0: not even the stream's state; 1: the state, not the window its first output needs.
        for (long blocks : {0L, 1L}) {
            SCOPED_TRACE(blocks);
            HANDLE packed = Open("packed.bin", GENERIC_READ);
            HANDLE out = Open("out.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
            Bytes buffer(1000);
            int produced = 0;
            {
                const Limit limit(blocks);
                CMemoryShortageCatch toFile;
                EXPECT_FALSE(CCodecList::Instance().DecompressToFile(id, packed, 0, size, out, &produced, 100000, nullptr));
                EXPECT_TRUE(toFile.Failed());
                CMemoryShortageCatch toBuffer;
                EXPECT_FALSE(CCodecList::Instance().DecompressToBuffer(id, packed, 0, size, buffer.data(), 1000, &produced));
                EXPECT_TRUE(toBuffer.Failed());
            }
            EXPECT_TRUE(orv::TakeMessageBoxes().empty());
            if (blocks == 1) {
                const Limit limit(blocks);
                WgzStream* s = wgzOpenRead(packed, 0, size, type);
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(wgzRead(s, buffer.data(), 1000), -3);
                EXPECT_EQ(wgzRead(s, buffer.data(), 1000), -3);
                wgzClose(s, nullptr, nullptr);
            }
            CloseHandle(packed);
            CloseHandle(out);
        }
    }
}

// A progress window given to the codec runs its bar over the data a transfer piece a step,
// to the end of its range.
TEST_F(CodecTest, TheProgressWindowsBarRunsOverTheData) {
    Bytes data = Sample(100000);
    Put("in.bin", data);
    CUiProgressWnd progress(GetModuleHandle(nullptr), nullptr, "OrvCodecTestProgress", "Packing", 0, 0, FALSE);
    ASSERT_NE(progress.GetSafeHwnd(), nullptr);
    HWND bar = FindWindowExA(progress.GetSafeHwnd(), nullptr, "msctls_progress32", nullptr);
    ASSERT_NE(bar, nullptr);
    auto full = [&] {
        PBRANGE range{};
        SendMessage(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        return std::make_pair(static_cast<int>(SendMessage(bar, PBM_GETPOS, 0, 0)), range.iHigh);
    };
    HANDLE in = Open("in.bin", GENERIC_READ);
    HANDLE packed = Open("packed.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    int inSize = 0, outSize = 0;
    ASSERT_TRUE(CCodecList::Instance().CompressFile(CODEC_GZIP, in, packed, &inSize, &outSize, &progress));
    EXPECT_EQ(full(), std::make_pair(4 * 32767, 4 * 32767)) << "100000 bytes are four pieces";
    HANDLE out = Open("out.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    int produced = 0;
    DWORD total = GetFileSize(packed, nullptr);
    ASSERT_TRUE(CCodecList::Instance().DecompressToFile(CODEC_GZIP, packed, 0, total, out, &produced, 100000, &progress));
    auto [pos, high] = full();
    EXPECT_EQ(high, 4 * 32767);
    EXPECT_GE(pos, 100000) << "the bar reaches the data's end";
    for (HANDLE h : {in, packed, out}) CloseHandle(h);
    EXPECT_EQ(Get("out.bin"), data);
}

// Compression into memory makes the very bytes that compression into a file makes, for
// data spanning several transfer pieces, one byte, and nothing.
TEST_F(CodecTest, CompressionIntoMemoryMatchesCompressionIntoAFile) {
    for (int id : {CODEC_GZIP, CODEC_DEFLATE, CODEC_ZLIB}) {
        for (size_t size : {size_t{100000}, size_t{1}, size_t{0}}) {
            Bytes data = Sample(size);
            HANDLE out = Open("packed.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
            int outSize = -1;
            ASSERT_TRUE(CCodecList::Instance().CompressBuffer(id, data.data(), DWORD(size), out, &outSize));
            CloseHandle(out);
            std::vector<BYTE> memory = {1, 2, 3};  // replaced, not appended to
            ASSERT_TRUE(CCodecList::Instance().CompressToMemory(id, data.data(), DWORD(size), &memory));
            EXPECT_EQ(memory, Get("packed.bin")) << id << " " << size;
        }
    }
    std::vector<BYTE> memory;
    EXPECT_FALSE(CCodecList::Instance().CompressToMemory(4, "x", 1, &memory));
}

TEST_F(CodecTest, EmptyInputsWriteNothing) {
    Put("empty.bin", {});
    HANDLE in = Open("empty.bin", GENERIC_READ);
    HANDLE out = Open("packed.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    int inSize = -1, outSize = -1;
    EXPECT_TRUE(CCodecList::Instance().CompressFile(CODEC_GZIP, in, out, &inSize, &outSize, nullptr));
    EXPECT_EQ(inSize, 0);
    EXPECT_EQ(outSize, 0);
    EXPECT_TRUE(CCodecList::Instance().CompressBuffer(CODEC_GZIP, "", 0, out, &outSize));
    EXPECT_EQ(GetFileSize(out, nullptr), 0u);
    EXPECT_TRUE(CCodecList::Instance().DecompressToFile(CODEC_GZIP, in, 0, 0, out, &outSize, 0, nullptr));
    CloseHandle(in);
    CloseHandle(out);
}

// The final flush is where a small stream is written; when it fails (a full disk, here a
// handle that cannot write) the compression fails instead of leaving a cut stream.
TEST_F(CodecTest, FailedFinalFlushFailsTheCompression) {
    Put("readonly.bin", {});
    HANDLE out = Open("readonly.bin", GENERIC_READ);
    int outSize = -1;
    Bytes data = Sample(500);
    EXPECT_FALSE(CCodecList::Instance().CompressBuffer(CODEC_ZLIB, data.data(), 500, out, &outSize));
    EXPECT_EQ(outSize, 0);
    CloseHandle(out);
}

// A packed record read whole into a large buffer answers as the stream does: bytes behind
// the data's end are not read, a buffer smaller than the data comes back full, and data
// cut short is an error.
TEST_F(CodecTest, LargeRecordsReadWholeAsTheStreamReadsThem) {
    const Bytes data = Sample(300000);
    const Bytes raw = WriteStream(data, WGZ_RAW);
    Bytes file = {1, 2, 3};
    file.insert(file.end(), raw.begin(), raw.end());
    file.insert(file.end(), {9, 9, 9, 9, 9});
    Put("record.bin", file);
    const DWORD stream = static_cast<DWORD>(raw.size());
    const struct {
        const char* what;
        DWORD length, buffer;
        bool ok;
        int produced;
    } cases[] = {
        {"the data, one byte of room to spare", stream, 300001, true, 300000},
        {"with the bytes behind it in the range", stream + 5, 300001, true, 300000},
        {"a buffer smaller than the data", stream, 100000, true, 100000},
        {"the data cut short", stream - 10, 300001, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE in = Open("record.bin", GENERIC_READ);
        Bytes out(c.buffer);
        int produced = -1;
        EXPECT_EQ(CCodecList::Instance().DecompressToBuffer(CODEC_DEFLATE, in, 3, c.length, out.data(), c.buffer,
                                                            &produced) != FALSE,
                  c.ok);
        EXPECT_EQ(produced, c.produced);
        if (c.ok) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + produced), Bytes(data.begin(), data.begin() + produced));
        }
        CloseHandle(in);
    }
}

TEST_F(CodecTest, DamagedDataFailsDecompression) {
    Bytes data = Sample(5000);
    Bytes gz = WriteStream(data, WGZ_GZIP);
    gz[gz.size() - 8] ^= 0xFF;  // CRC-32
    Put("bad.bin", gz);
    HANDLE in = Open("bad.bin", GENERIC_READ);
    Bytes out(10000);
    int produced = -1;
    EXPECT_FALSE(CCodecList::Instance().DecompressToBuffer(CODEC_GZIP, in, 0, DWORD(gz.size()), out.data(), 10000,
                                                           &produced));
    EXPECT_EQ(produced, 0);
    CloseHandle(in);
}

}  // namespace
}  // namespace vt::test
