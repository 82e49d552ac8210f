// Codecs: compressed data anywhere in the system names its codec by a small id (the
// codec byte of a compressed spool record, a container entry's codec field, the PDF
// writer's Flate streams). The codec list maps ids to codec objects over "wgz" streams.
#pragma once

#include <win/types.h>

#include <vector>

class CUiProgressWnd;

// Codec ids; 0 means stored data and is never registered.
enum : int {
    CODEC_STORED = 0,
    CODEC_GZIP = 1,
    CODEC_DEFLATE = 2,
    CODEC_ZLIB = 3,
};

class CCodec {
public:
    explicit CCodec(int id) : id(id) {}
    virtual ~CCodec() = default;
    virtual BOOL CompressBuffer(const void* data, DWORD n, HANDLE out, int* outSize);
    // The compressed data replaces the contents of `out` (nothing at all for no data).
    virtual BOOL CompressToMemory(const void* data, DWORD n, std::vector<BYTE>* out);
    virtual BOOL CompressFile(HANDLE in, HANDLE out, int* inSize, int* outSize, CUiProgressWnd* progress);
    // Decompresses bytes offset .. offset + length of `in` into the buffer with one read.
    // Succeeds when the stream decoded cleanly as far as the buffer reached; *outSize
    // tells how much came out (a buffer smaller than the data comes back full).
    virtual BOOL DecompressToBuffer(HANDLE in, DWORD offset, DWORD length, void* buffer, DWORD bufferSize,
                                    int* outSize);
    virtual BOOL DecompressToFile(HANDLE in, DWORD offset, DWORD length, HANDLE out, int* outSize,
                                  DWORD expectedSize, CUiProgressWnd* progress);

    int id;
};

// One codec over a "wgz" stream type.
class CWgzCodec : public CCodec {
public:
    CWgzCodec(int id, int streamType) : CCodec(id), streamType(streamType) {}
    BOOL CompressBuffer(const void* data, DWORD n, HANDLE out, int* outSize) override;
    BOOL CompressToMemory(const void* data, DWORD n, std::vector<BYTE>* out) override;
    BOOL CompressFile(HANDLE in, HANDLE out, int* inSize, int* outSize, CUiProgressWnd* progress) override;
    BOOL DecompressToBuffer(HANDLE in, DWORD offset, DWORD length, void* buffer, DWORD bufferSize,
                            int* outSize) override;
    BOOL DecompressToFile(HANDLE in, DWORD offset, DWORD length, HANDLE out, int* outSize, DWORD expectedSize,
                          CUiProgressWnd* progress) override;

    int streamType;
};

class CGzipCodec : public CWgzCodec {
public:
    CGzipCodec();
};
class CDeflateCodec : public CWgzCodec {
public:
    CDeflateCodec();
};
class CZlibCodec : public CWgzCodec {
public:
    CZlibCodec();
};

// The process-wide list. Filled once at start-up, read afterwards without a lock. It
// does not own the codecs.
class CCodecList {
public:
    CCodecList() = default;
    CCodecList(const CCodecList&) = delete;
    CCodecList& operator=(const CCodecList&) = delete;

    static CCodecList& Instance();

    BOOL Add(CCodec* codec);
    CCodec* Find(int id) const;
    int GetCount() const { return static_cast<int>(codecs_.size()); }

    BOOL CompressFile(int id, HANDLE in, HANDLE out, int* inSize, int* outSize, CUiProgressWnd* progress);
    BOOL CompressBuffer(int id, const void* data, DWORD n, HANDLE out, int* outSize);
    BOOL CompressToMemory(int id, const void* data, DWORD n, std::vector<BYTE>* out);
    BOOL DecompressToFile(int id, HANDLE in, DWORD offset, DWORD length, HANDLE out, int* outSize,
                          DWORD expectedSize, CUiProgressWnd* progress);
    BOOL DecompressToBuffer(int id, HANDLE in, DWORD offset, DWORD length, void* buffer, DWORD bufferSize,
                            int* outSize);

private:
    std::vector<CCodec*> codecs_;
};

// The handler library's start-up registration: gzip (1), deflate (2), zlib (3), in this
// order, into CCodecList::Instance(). A second call adds nothing.
BOOL RegisterStandardCodecs();
