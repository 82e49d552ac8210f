// The kept payloads of packed records; see VtPackedCache.h.
#include "VtPackedCache.h"

#include <new>

// Keeps unpacked payloads in a list ordered by last use, with bytes_ as the sum of their sizes.
// Find moves a hit to the front, Keep adds there in place of an entry with the same offset, and
// Trim drops from the back. A pointer from Find lasts only until its entry is dropped.
void CVtPackedCache::SetLimit(size_t bytes) {
    limit_ = bytes;
    Trim(limit_);
}

const std::vector<BYTE>* CVtPackedCache::Find(DWORD offset, DWORD stored, BYTE codec) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->offset != offset) continue;
        if (it->stored != stored || it->codec != codec) return nullptr;
        entries_.splice(entries_.begin(), entries_, it);
        return &entries_.front().data;
    }
    return nullptr;
}

void CVtPackedCache::Keep(DWORD offset, DWORD stored, BYTE codec, const BYTE* data, DWORD size) {
    if (size > limit_) return;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->offset != offset) continue;
        bytes_ -= it->data.size();
        entries_.erase(it);
        break;
    }
    // Room is made before the addition, so bytes_ stays within limit_; the size test above keeps
    // this subtraction from wrapping.
    Trim(limit_ - size);
    // Keeping is an optimisation: without the memory the record is inflated again next time.
    try {
        entries_.push_front(Entry{offset, stored, codec, std::vector<BYTE>(data, data + size)});
    } catch (const std::bad_alloc&) {
        return;
    }
    bytes_ += size;
}

void CVtPackedCache::Clear() {
    entries_.clear();
    bytes_ = 0;
}

void CVtPackedCache::Trim(size_t bound) {
    while (bytes_ > bound && !entries_.empty()) {
        bytes_ -= entries_.back().data.size();
        entries_.pop_back();
    }
}
