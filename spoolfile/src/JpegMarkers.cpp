// The marker check of JPEG data that is passed into a PDF as it is: a reader decodes what
// the PDF holds, so data whose markers do not hold together is caught here, where it can
// still be decoded or refused with the record it came from.
#include <win/file.h>
#include "Jpeg.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The bytes of the data in order, from memory or from a file handle read in blocks.
class JpegMarkerSource {
public:
    JpegMarkerSource(const BYTE* data, DWORD length) : data_(data), end_(length) {}
    JpegMarkerSource(HANDLE file, DWORD length) : file_(file), end_(length), block_(std::min<DWORD>(length, 1u << 16)) {}

    bool Byte(BYTE& value) {
        if (offset_ >= end_) return false;
        if (data_) {
            value = data_[offset_++];
        } else {
            if (next_ == filled_ && !Fill()) return false;
            value = block_[next_++];
            ++offset_;
        }
        if (kept_) kept_->push_back(static_cast<char>(value));
        return true;
    }
    // The bytes read from now on are appended to `into` (none with null).
    void Keep(std::string* into) { kept_ = into; }
    bool Word(DWORD& value) {
        BYTE high, low;
        if (!Byte(high) || !Byte(low)) return false;
        value = static_cast<DWORD>(high) << 8 | low;
        return true;
    }
    bool Skip(DWORD count) {
        for (BYTE ignored; count > 0; --count)
            if (!Byte(ignored)) return false;
        return true;
    }
    DWORD Offset() const { return offset_; }
    bool ReadFailed() const { return readFailed_; }

private:
    bool Fill() {
        const DWORD want = std::min<DWORD>(static_cast<DWORD>(block_.size()), end_ - offset_);
        DWORD got = 0;
        if (!ReadFile(file_, block_.data(), want, &got, nullptr) || got == 0) {
            readFailed_ = true;
            return false;
        }
        filled_ = got;
        next_ = 0;
        return true;
    }

    const BYTE* data_ = nullptr;
    HANDLE file_ = nullptr;
    DWORD end_;
    DWORD offset_ = 0;
    std::vector<BYTE> block_;
    DWORD filled_ = 0, next_ = 0;
    bool readFailed_ = false;
    std::string* kept_ = nullptr;
};

struct JpegFrameComponent {
    int id, table;
};

class JpegMarkerWalk {
public:
    explicit JpegMarkerWalk(JpegMarkerSource& in) : in_(in) {}

    bool Run(std::string* why) {
        const bool ok = Walk() && Decodes();
        if (!ok && why) {
            // Where a marker segment is at fault, the byte its marker starts at.
            char at[48];
            std::snprintf(at, sizeof at, " (at byte %lu of the JPEG data)", static_cast<unsigned long>(where_));
            *why = (in_.ReadFailed() ? std::string("its JPEG data cannot be read") : why_) + at;
        }
        return ok;
    }

private:
    bool Fail(const std::string& what, DWORD at) {
        why_ = what;
        where_ = at;
        return false;
    }
    bool Fail(const char* what) { return Fail(what, in_.Offset()); }
    bool Cut() { return Fail("the data ends inside a marker segment"); }

    bool Walk() {
        BYTE a, b;
        if (!in_.Byte(a) || !in_.Byte(b) || a != 0xFF || b != 0xD8) return Fail("it does not begin with SOI", 0);
        BYTE marker = 0;
        bool pending = false;  // a marker the entropy-coded data ended with
        for (;;) {
            if (!pending && !NextMarker(marker)) return false;
            pending = false;
            const DWORD at = in_.Offset() - 2;
            if (marker == 0xD9) {
                skeleton_ += "\xFF\xD9";
                return scans_ > 0 ? true : Fail("it ends before any scan", at);
            }
            if (marker == 0xD8) return Fail("a second SOI", at);
            if (marker >= 0xD0 && marker <= 0xD7) return Fail("a restart marker outside a scan", at);
            if (marker == 0x01) continue;  // TEM stands alone
            DWORD length = 0;
            if (!in_.Word(length)) return Cut();
            if (length < 2) return Fail("a marker segment shorter than its length field", at);
            const DWORD body = length - 2;
            // What a decoder reads of the headers goes into the skeleton as it is: the tables,
            // the frame, the scans' headers, the restart interval, and the JFIF and Adobe
            // segments, which set the colour space.
            if (marker == 0xDB || marker == 0xC4 || (marker >= 0xC0 && marker <= 0xC2) || marker == 0xDA ||
                marker == 0xDD || marker == 0xE0 || marker == 0xEE) {
                skeleton_ += {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                              static_cast<char>(length & 0xFF)};
                in_.Keep(&skeleton_);
            }
            bool ok;
            switch (marker) {
                case 0xDB: ok = Quantisation(body, at); break;
                case 0xC4: ok = Huffman(body, at); break;
                case 0xC0: case 0xC1: case 0xC2: ok = Frame(marker, body, at); break;
                case 0xDA:
                    scanAt_.push_back(at);
                    ok = Scan(body, at);
                    in_.Keep(nullptr);
                    ok = ok && Entropy(marker);
                    pending = ok;
                    break;
                case 0xDD: ok = body == 2 ? in_.Skip(body) || Cut() : Fail("a DRI segment of a wrong length", at); break;
                case 0xFE: case 0xDC: ok = in_.Skip(body) || Cut(); break;
                default:
                    if (marker >= 0xE0 && marker <= 0xEF) {
                        ok = in_.Skip(body) || Cut();
                    } else if ((marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                                marker != 0xCC)) {
                        ok = Fail("a frame coded in a way PDF readers do not decode", at);
                    } else {
                        ok = Fail("a marker no JPEG file holds here", at);
                    }
            }
            in_.Keep(nullptr);
            if (!ok) return false;
        }
    }

    // The next marker: 0xFF, fill bytes, the code.
    bool NextMarker(BYTE& marker) {
        BYTE value;
        if (!in_.Byte(value)) return Fail("it ends without EOI");
        if (value != 0xFF) return Fail("a marker was expected", in_.Offset() - 1);
        do {
            if (!in_.Byte(value)) return Fail("it ends without EOI");
        } while (value == 0xFF);
        if (value == 0) return Fail("a marker was expected", in_.Offset() - 2);
        marker = value;
        return true;
    }

    bool Quantisation(DWORD body, DWORD at) {
        while (body > 0) {
            BYTE spec;
            if (!in_.Byte(spec)) return Cut();
            const int precision = spec >> 4, table = spec & 15;
            const DWORD size = 1 + 64u * (precision + 1);
            if (precision > 1 || table > 3) return Fail("a quantisation table of a precision or number JPEG has not", at);
            if (size > body) return Fail("a quantisation table exceeds its segment", at);
            if (!in_.Skip(size - 1)) return Cut();
            quantisation_[table] = true;
            body -= size;
        }
        return true;
    }

    bool Huffman(DWORD body, DWORD at) {
        while (body > 0) {
            BYTE spec;
            if (!in_.Byte(spec)) return Cut();
            const int kind = spec >> 4, table = spec & 15;
            if (kind > 1 || table > 3) return Fail("a Huffman table of a class or number JPEG has not", at);
            DWORD values = 0;
            for (int i = 0; i < 16; ++i) {
                BYTE count;
                if (!in_.Byte(count)) return Cut();
                values += count;
            }
            if (values > 256 || 17 + values > body) return Fail("a Huffman table exceeds its segment or 256 codes", at);
            if (!in_.Skip(values)) return Cut();
            (kind == 0 ? dcTables_ : acTables_)[table] = true;
            body -= 17 + values;
        }
        return true;
    }

    bool Frame(BYTE marker, DWORD body, DWORD at) {
        if (frame_) return Fail("a second frame", at);
        frameAt_ = at;
        BYTE precision, count;
        DWORD height, width;
        if (!in_.Byte(precision) || !in_.Word(height) || !in_.Word(width) || !in_.Byte(count)) return Cut();
        if (precision != 8) return Fail("samples of other than 8 bits", at);
        if (height == 0 || width == 0) return Fail("a frame without width or height", at);
        if (height > JPEG_MAX_DIMENSION || width > JPEG_MAX_DIMENSION)
            return Fail("a frame wider or higher than a decoder takes", at);
        const size_t sizeAt = skeleton_.size() - 5;  // the height and the width as kept
        if (count < 1 || count > 4 || body != 6 + 3u * count) return Fail("a frame of a wrong number of components", at);
        int mostH = 1, mostV = 1;
        for (int i = 0; i < count; ++i) {
            BYTE id, sampling, table;
            if (!in_.Byte(id) || !in_.Byte(sampling) || !in_.Byte(table)) return Cut();
            const int h = sampling >> 4, v = sampling & 15;
            if (h < 1 || h > 4 || v < 1 || v > 4) return Fail("a component of a sampling factor JPEG has not", at);
            mostH = std::max(mostH, h);
            mostV = std::max(mostV, v);
            if (table > 3) return Fail("a component names a quantisation table beyond the fourth", at);
            for (const JpegFrameComponent& c : components_)
                if (c.id == id) return Fail("two components of one number", at);
            components_.push_back({id, table});
        }
        // The skeleton's image is one MCU: decoding it costs next to nothing, whatever the
        // picture's size, and goes through every table and scan as the whole picture does.
        const int mcuHeight = 8 * mostV, mcuWidth = 8 * mostH;
        skeleton_[sizeAt] = static_cast<char>(mcuHeight >> 8);
        skeleton_[sizeAt + 1] = static_cast<char>(mcuHeight & 0xFF);
        skeleton_[sizeAt + 2] = static_cast<char>(mcuWidth >> 8);
        skeleton_[sizeAt + 3] = static_cast<char>(mcuWidth & 0xFF);
        frame_ = marker;
        return true;
    }

    // What the walk accepted, a decoder must decode too (a Huffman table of more codes than
    // its lengths hold passes every marker check, and no reader decodes its picture): the
    // skeleton, the headers without the coded data, goes through libjpeg.
    bool Decodes() {
        int scan = 0;
        char message[JMSG_LENGTH_MAX] = {};
        if (DecodeJpegInMemory(reinterpret_cast<const BYTE*>(skeleton_.data()), skeleton_.size(), &scan, message))
            return true;
        const bool inScan = scan >= 1 && static_cast<size_t>(scan) <= scanAt_.size();
        const std::string what = inScan ? "a scan the decoder refuses" : "a frame the decoder refuses";
        return Fail(what + " (" + message + ")", inScan ? scanAt_[scan - 1] : frameAt_);
    }

    bool Scan(DWORD body, DWORD at) {
        if (!frame_) return Fail("a scan before its frame", at);
        BYTE count;
        if (!in_.Byte(count)) return Cut();
        if (count < 1 || count > 4 || body != 4 + 2u * count) return Fail("a scan of a wrong number of components", at);
        std::vector<int> seen;
        for (int i = 0; i < count; ++i) {
            BYTE id, tables;
            if (!in_.Byte(id) || !in_.Byte(tables)) return Cut();
            const JpegFrameComponent* component = nullptr;
            for (const JpegFrameComponent& c : components_)
                if (c.id == id) component = &c;
            if (!component) return Fail("a scan names a component its frame has not", at);
            for (int s : seen)
                if (s == id) return Fail("a scan names a component twice", at);
            seen.push_back(id);
            if (!quantisation_[component->table]) return Fail("a scan's component has no quantisation table", at);
            const int dc = tables >> 4, ac = tables & 15;
            if (dc > 3 || ac > 3) return Fail("a scan names a Huffman table beyond the fourth", at);
            scanTables_.push_back({dc, ac});
        }
        BYTE start, end, approximation;
        if (!in_.Byte(start) || !in_.Byte(end) || !in_.Byte(approximation)) return Cut();
        const bool progressive = frame_ == 0xC2;
        if (!progressive && (start != 0 || end != 63 || approximation != 0))
            return Fail("a sequential scan with a spectral selection", at);
        if (start > end || end > 63 || (approximation >> 4) > 13 || (approximation & 15) > 13)
            return Fail("a scan of a spectral selection or approximation JPEG has not", at);
        // The tables a scan decodes with: DC ones for a first DC scan, AC ones for AC scans.
        const bool dcScan = start == 0, firstPass = (approximation >> 4) == 0;
        for (const auto& [dc, ac] : scanTables_) {
            if (dcScan && firstPass && !dcTables_[dc]) return Fail("a scan names a DC Huffman table not defined", at);
            if (!dcScan && !acTables_[ac]) return Fail("a scan names an AC Huffman table not defined", at);
            if (!progressive && !acTables_[ac]) return Fail("a scan names an AC Huffman table not defined", at);
        }
        scanTables_.clear();
        ++scans_;
        return true;
    }

    // Entropy-coded data up to the next marker, which `marker` then holds.
    bool Entropy(BYTE& marker) {
        BYTE value;
        for (;;) {
            if (!in_.Byte(value)) return Fail("it ends inside a scan, without EOI");
            if (value != 0xFF) continue;
            do {
                if (!in_.Byte(value)) return Fail("it ends inside a scan, without EOI");
            } while (value == 0xFF);
            if (value == 0 || (value >= 0xD0 && value <= 0xD7)) continue;
            marker = value;
            return true;
        }
    }

    JpegMarkerSource& in_;
    std::string why_;
    DWORD where_ = 0;
    bool quantisation_[4] = {}, dcTables_[4] = {}, acTables_[4] = {};
    BYTE frame_ = 0;
    std::vector<JpegFrameComponent> components_;
    std::vector<std::pair<int, int>> scanTables_;
    int scans_ = 0;
    std::string skeleton_ = "\xFF\xD8";  // the headers a decoder reads, for an image of one MCU
    DWORD frameAt_ = 0;
    std::vector<DWORD> scanAt_;  // where each scan's header starts
};

}  // namespace

BOOL CheckJpegMarkers(const BYTE* data, DWORD length, std::string* why) {
    JpegMarkerSource in(data, length);
    return JpegMarkerWalk(in).Run(why);
}

BOOL CheckJpegMarkers(HANDLE file, DWORD length, std::string* why) {
    JpegMarkerSource in(file, length);
    return JpegMarkerWalk(in).Run(why);
}
