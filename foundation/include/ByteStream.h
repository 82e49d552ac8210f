// Little-endian, unaligned reading and writing of file and wire formats with bounds
// checks. A reader that runs past its end fails from then on and returns zeros, so a
// record is parsed field by field and checked once with ok().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteReader {
public:
    ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    const uint8_t* current() const { return data_ + pos_; }

    // Moves to an absolute offset; false (and failed) when it lies beyond the end.
    bool seek(size_t offset) {
        if (!ok_ || offset > size_) return fail();
        pos_ = offset;
        return true;
    }
    bool skip(size_t n) { return has(n) ? (pos_ += n, true) : fail(); }
    bool has(size_t n) const { return ok_ && n <= size_ - pos_; }

    uint8_t u8() { return static_cast<uint8_t>(take(1)); }
    uint16_t u16() { return static_cast<uint16_t>(take(2)); }
    uint32_t u32() { return static_cast<uint32_t>(take(4)); }
    uint64_t u64() { return take(8); }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() {
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Copies n bytes out; zero-fills the target when they are not there.
    bool bytes(void* out, size_t n) {
        if (!has(n)) {
            if (n) std::memset(out, 0, n);
            return fail();
        }
        if (n) std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    // A view of the next n bytes, or null when they are not there.
    const uint8_t* view(size_t n) {
        if (!has(n)) return fail(), nullptr;
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }

private:
    bool fail() {
        ok_ = false;
        return false;
    }
    uint64_t take(size_t n) {
        if (!has(n)) return fail(), 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += n;
        return v;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Appends little-endian fields to a growing byte vector.
class ByteWriter {
public:
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    // Overwrites a field written earlier (lengths and offsets known only later).
    void patchU32(size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) out_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    }
    void patchU16(size_t at, uint16_t v) {
        out_.at(at) = static_cast<uint8_t>(v);
        out_.at(at + 1) = static_cast<uint8_t>(v >> 8);
    }

    size_t size() const { return out_.size(); }
    const std::vector<uint8_t>& data() const { return out_; }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    void put(uint64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> out_;
};
