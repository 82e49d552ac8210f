// CVtPackedCache: the payloads a reader inflated of its open file's packed records, kept
// by record offset so that a page played again (a window drawn once more) inflates none
// of them anew. Bounded in bytes: the record used longest ago goes first, and one larger
// than the whole bound is never kept.
#pragma once

#include <win/types.h>

#include <cstddef>
#include <list>
#include <vector>

class CVtPackedCache {
public:
    // 0 keeps nothing (the default: a reader that plays a file once has no use for it).
    void SetLimit(size_t bytes);
    size_t GetLimit() const { return limit_; }
    size_t GetBytes() const { return bytes_; }
    size_t GetCount() const { return entries_.size(); }

    // The kept payload of the record at `offset` whose packed form has `stored` bytes in
    // `codec`; null when none. A hit becomes the most recently used.
    const std::vector<BYTE>* Find(DWORD offset, DWORD stored, BYTE codec);
    void Keep(DWORD offset, DWORD stored, BYTE codec, const BYTE* data, DWORD size);
    void Clear();

private:
    struct Entry {
        DWORD offset;
        DWORD stored;
        BYTE codec;
        std::vector<BYTE> data;
    };
    void Trim(size_t bound);

    std::list<Entry> entries_;  // the most recently used first
    size_t bytes_ = 0;
    size_t limit_ = 0;
};
