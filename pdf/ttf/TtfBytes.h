// Big-endian access to TrueType data. Every read is checked against the bytes it lies in:
// a read outside gives 0 and marks the span as failed, so a parser reads a structure
// field by field and tests Ok() once. The writer builds tables and font files.
#pragma once

#include <win/memory.h>

#include <cstdint>
#include <vector>

class TtfSpan {
public:
    TtfSpan() = default;
    TtfSpan(const BYTE* data, DWORD size) : data_(data), size_(data ? size : 0) {}
    explicit TtfSpan(const std::vector<BYTE>& bytes) : TtfSpan(bytes.data(), static_cast<DWORD>(bytes.size())) {}

    const BYTE* Data() const { return data_; }
    DWORD Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    bool Ok() const { return ok_; }
    // Marks the span as failed (a parser's own consistency check).
    void Fail() const { ok_ = false; }

    bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    // Has(), and marks the span as failed when the bytes are not there.
    bool Need(uint64_t offset, uint64_t length) const { return Has(offset, length) || (ok_ = false); }

    BYTE U8(uint64_t offset) const { return Need(offset, 1) ? data_[offset] : 0; }
    WORD U16(uint64_t offset) const {
        return Need(offset, 2) ? static_cast<WORD>(data_[offset] << 8 | data_[offset + 1]) : 0;
    }
    SHORT I16(uint64_t offset) const { return static_cast<SHORT>(U16(offset)); }
    DWORD U32(uint64_t offset) const {
        if (!Need(offset, 4)) return 0;
        return static_cast<DWORD>(data_[offset]) << 24 | static_cast<DWORD>(data_[offset + 1]) << 16 |
               static_cast<DWORD>(data_[offset + 2]) << 8 | data_[offset + 3];
    }
    // The four tag bytes at offset compared with tag.
    bool TagIs(uint64_t offset, const char* tag) const;
    // The bytes offset .. offset + length, or null (and failed) when they are not there.
    const BYTE* At(uint64_t offset, uint64_t length) const { return Need(offset, length) ? data_ + offset : nullptr; }

private:
    const BYTE* data_ = nullptr;
    DWORD size_ = 0;
    mutable bool ok_ = true;
};

class TtfWriter {
public:
    void U8(BYTE v) { out_.push_back(v); }
    void U16(WORD v) {
        out_.push_back(static_cast<BYTE>(v >> 8));
        out_.push_back(static_cast<BYTE>(v));
    }
    void U32(DWORD v) {
        U16(static_cast<WORD>(v >> 16));
        U16(static_cast<WORD>(v));
    }
    void Bytes(const void* p, size_t n) {
        const BYTE* b = static_cast<const BYTE*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    // Room for `size` bytes in all, taken at once and advised for large pages when it is
    // megabytes.
    void Reserve(size_t size) {
        out_.reserve(size);
        orv::AdviseLargeBuffer(out_.data(), out_.capacity());
    }
    void PadTo4() { Zeros((4 - out_.size() % 4) % 4); }
    void PatchU16(size_t at, WORD v) {
        out_.at(at) = static_cast<BYTE>(v >> 8);
        out_.at(at + 1) = static_cast<BYTE>(v);
    }
    void PatchU32(size_t at, DWORD v) {
        PatchU16(at, static_cast<WORD>(v >> 16));
        PatchU16(at + 2, static_cast<WORD>(v));
    }
    size_t Size() const { return out_.size(); }
    std::vector<BYTE>& Bytes() { return out_; }
    std::vector<BYTE> Take() { return std::move(out_); }

private:
    std::vector<BYTE> out_;
};

// Stores v big-endian at p (a field of a table this code owns and has checked).
inline void TtfPutU16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}

// The sum, modulo 2^32, of the data read as big-endian u32 words; a last partial word is
// padded with zero bytes.
DWORD TtfTableChecksum(const BYTE* data, DWORD length);

// One table of a font file being written.
struct TtfTableRef {
    char tag[4];
    const BYTE* data;
    DWORD length;
};

// A complete font file: the offset table, records sorted by tag with their checksums,
// each table padded to four bytes, and head.checkSumAdjustment set so that the whole
// file sums to 0xB1B0AFBA.
std::vector<BYTE> TtfBuildFontFile(DWORD sfntVersion, std::vector<TtfTableRef> tables);
