// The foundation's byte reader with the field forms of spool records (rectangles,
// points) and out-parameter reads that chain with &&. Once short, every read fails.
#pragma once

#include <win/types.h>

#include "ByteStream.h"
#include "VtFormat.h"

class VtBytes : public ByteReader {
public:
    using ByteReader::ByteReader;

    bool U8(BYTE& v) { return v = u8(), ok(); }
    bool U16(WORD& v) { return v = u16(), ok(); }
    bool I16(SHORT& v) { return v = i16(), ok(); }
    bool U32(DWORD& v) { return v = u32(), ok(); }
    bool I32(LONG& v) { return v = i32(), ok(); }
    bool F32(float& v) { return v = f32(), ok(); }
    bool Rect(SRECT& r) { return I16(r.left) && I16(r.top) && I16(r.right) && I16(r.bottom); }
    bool Point(POINTS& p) { return I16(p.x) && I16(p.y); }
    bool Skip(size_t n) { return skip(n); }
    // A pointer to the next n bytes, which are then passed over.
    bool Span(const BYTE*& p, size_t n) { return (p = view(n)) != nullptr; }
    size_t Left() const { return remaining(); }
    bool Ok() const { return ok(); }
};
