// CFile, CMemFile and CArchive.
#include <afx.h>

#include <cstring>

// ---- CFile --------------------------------------------------------------------------------

CFile::~CFile() { CFile::Close(); }

namespace {

// CreateFileA or CreateFileW is picked at compile time from the size of Char, so both Open
// overloads share one translation of the flags.
template <class Char>
HANDLE OpenFile(const Char* name, UINT flags) {
    // The low two bits hold the access mode. A value that is neither modeRead nor modeWrite asks
    // for both rights.
    const UINT access = flags & 3;
    using Flags = CFile::OpenFlags;
    const DWORD rights = access == Flags::modeRead ? GENERIC_READ
                         : access == Flags::modeWrite ? GENERIC_WRITE
                                               : GENERIC_READ | GENERIC_WRITE;
    // Without shareDenyNone the share mode is 0, so another open of the same file fails while this
    // handle lives.
    const DWORD share = (flags & Flags::shareDenyNone) ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
    // modeNoTruncate counts only together with modeCreate: OPEN_ALWAYS then keeps what an existing
    // file holds, while modeCreate alone empties it. Without modeCreate the file must already
    // exist.
    const DWORD disposition = !(flags & Flags::modeCreate) ? OPEN_EXISTING
                              : (flags & Flags::modeNoTruncate) ? OPEN_ALWAYS
                                                         : CREATE_ALWAYS;
    if constexpr (sizeof(Char) == 1) {
        return CreateFileA(name, rights, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        return CreateFileW(name, rights, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
}

}  // namespace

BOOL CFile::Open(LPCSTR name, UINT flags) {
    // The old handle goes first, so a failed Open leaves the object closed and not on its earlier
    // file.
    Close();
    m_hFile = OpenFile(name, flags);
    return m_hFile != INVALID_HANDLE_VALUE;
}

BOOL CFile::Open(LPCWSTR name, UINT flags) {
    Close();
    m_hFile = OpenFile(name, flags);
    return m_hFile != INVALID_HANDLE_VALUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    BYTE* out = static_cast<BYTE*>(buffer);
    UINT total = 0;
    // ReadFile may deliver less than asked, so the loop goes on until count is reached. An error
    // and the end of the file both end it, and the caller sees either one as a total below count.
    while (total < count) {
        DWORD got = 0;
        if (!ReadFile(m_hFile, out + total, count - total, &got, nullptr) || got == 0) break;
        total += got;
    }
    return total;
}

BOOL CFile::Write(const void* buffer, UINT count) {
    const BYTE* in = static_cast<const BYTE*>(buffer);
    UINT total = 0;
    while (total < count) {
        DWORD put = 0;
        // A write that makes no progress counts as a failure, as the loop would otherwise never
        // end. Part of the data may already be in the file when FALSE comes back.
        if (!WriteFile(m_hFile, in + total, count - total, &put, nullptr) || put == 0) return FALSE;
        total += put;
    }
    return TRUE;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER now{};
    // from goes to SetFilePointerEx unchanged, so the seek origins must have the values of
    // FILE_BEGIN, FILE_CURRENT and FILE_END. Failure is reported as all bits set.
    if (!SetFilePointerEx(m_hFile, distance, &now, from)) return static_cast<ULONGLONG>(-1);
    return static_cast<ULONGLONG>(now.QuadPart);
}

// A seek by 0 from the current place reports the position and moves nothing, which is why the
// const_cast leaves the file's state as it was.
ULONGLONG CFile::GetPosition() const { return const_cast<CFile*>(this)->Seek(0, current); }

ULONGLONG CFile::GetLength() const {
    LARGE_INTEGER size{};
    // A failed query gives 0, the same answer as an empty file.
    return GetFileSizeEx(m_hFile, &size) ? static_cast<ULONGLONG>(size.QuadPart) : 0;
}

void CFile::Close() {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    // Resetting the handle makes a second Close do nothing, which the destructor relies on after
    // an explicit Close.
    m_hFile = INVALID_HANDLE_VALUE;
}

// ---- CMemFile -----------------------------------------------------------------------------

UINT CMemFile::Read(void* buffer, UINT count) {
    // Seek may leave the position beyond the end. The comparison comes first because the unsigned
    // subtraction would otherwise wrap to a huge count.
    const size_t n = position_ < bytes_.size() ? std::min<size_t>(count, bytes_.size() - position_) : 0;
    if (n) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<UINT>(n);
}

BOOL CMemFile::Write(const void* buffer, UINT count) {
    if (!count) return TRUE;
    // The store grows to cover the write, and a gap left by a seek is filled with zeros. With 4
    // bytes stored and position 10, writing 2 bytes gives size 12 with zeros in 4 to 9.
    if (bytes_.size() < position_ + count) bytes_.resize(position_ + count);
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
    return TRUE;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    const LONGLONG base = from == begin ? 0 : from == current ? static_cast<LONGLONG>(position_)
                                                              : static_cast<LONGLONG>(bytes_.size());
    // Only a target before the start is refused. From position 10, an offset of -10 gives 0 and an
    // offset of -11 returns all bits set without moving.
    if (offset < -base) return static_cast<ULONGLONG>(-1);
    position_ = static_cast<size_t>(base + offset);
    return position_;
}

// ---- CArchive -----------------------------------------------------------------------------

namespace {
// This is both the size of a refill when loading and the most that is gathered before a flush when
// storing.
constexpr size_t kArchiveBuffer = 4096;
// Strings are read in steps of this many bytes, so that a damaged length costs no more
// memory than the bytes that are really there.
constexpr size_t kStringStep = 65536;
}  // namespace

CArchive::CArchive(CFile* file, UINT mode) : file_(file), loading_(mode & load) {
    if (!loading_) buffer_.reserve(kArchiveBuffer);
}

CArchive::~CArchive() { Close(); }

void CArchive::Close() {
    // Flush has to run while file_ is still set, since it does nothing without a file. Once file_
    // is null, later calls of Close have no effect.
    if (file_ && !loading_) Flush();
    file_ = nullptr;
    buffer_.clear();
    next_ = 0;
}

BOOL CArchive::Flush() {
    if (loading_ || !file_ || buffer_.empty()) return !failed_;
    // failed_ is never reset here: after one failed write, later pending bytes are dropped and not
    // written behind a hole.
    if (!failed_ && !file_->Write(buffer_.data(), static_cast<UINT>(buffer_.size()))) failed_ = TRUE;
    buffer_.clear();
    return !failed_;
}

UINT CArchive::Read(void* buffer, UINT count) {
    BYTE* out = static_cast<BYTE*>(buffer);
    UINT total = 0;
    if (loading_ && file_ && !failed_) {
        while (total < count) {
            if (next_ == buffer_.size()) {
                // This is reached only with the buffer used up, so order is kept. With 100 bytes
                // left and 5000 wanted, 100 are copied first and the other 4900 go straight from
                // the file to the caller.
                if (count - total >= kArchiveBuffer) {  // large reads skip the buffer
                    total += file_->Read(out + total, count - total);
                    break;
                }
                buffer_.resize(kArchiveBuffer);
                // The buffer is cut to what the file gave, so its size marks the end of valid
                // data. An empty one means that the file has no more.
                buffer_.resize(file_->Read(buffer_.data(), static_cast<UINT>(kArchiveBuffer)));
                next_ = 0;
                if (buffer_.empty()) break;
            }
            const size_t n = std::min<size_t>(count - total, buffer_.size() - next_);
            std::memcpy(out + total, buffer_.data() + next_, n);
            next_ += n;
            total += static_cast<UINT>(n);
        }
    }
    // A short read fails the archive for good and zeroes the rest, so the caller never sees
    // uninitialised bytes. Later reads skip the file and give zeros.
    if (total < count) {
        failed_ = TRUE;
        std::memset(out + total, 0, count - total);
    }
    return total;
}

BOOL CArchive::Write(const void* buffer, UINT count) {
    if (loading_ || !file_ || failed_) return FALSE;
    const BYTE* in = static_cast<const BYTE*>(buffer);
    if (buffer_.size() + count > kArchiveBuffer) {
        // Pending bytes must reach the file before a large block is written directly, or the two
        // would change places. With 4000 pending, 200 more make 4200, so the 4000 are flushed and
        // the 200 start a new buffer.
        if (!Flush()) return FALSE;
        if (count >= kArchiveBuffer) {
            if (!file_->Write(in, count)) failed_ = TRUE;
            return !failed_;
        }
    }
    buffer_.insert(buffer_.end(), in, in + count);
    return TRUE;
}

CArchive& CArchive::operator<<(double value) {
    ULONGLONG bits = 0;
    // Copying the bits stores the exact value, NaN payloads and negative zero included, without
    // breaking the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    return Put(bits);
}

CArchive& CArchive::operator>>(double& value) {
    ULONGLONG bits = 0;
    Get(bits);
    std::memcpy(&value, &bits, sizeof value);
    return *this;
}

void CArchive::WriteStringLength(ULONGLONG length, BOOL wide) {
    // The wide mark is FF followed by FFFE, and the length proper comes after it. That is why a
    // length of 0xFFFE itself must use the longer DWORD form below.
    if (wide) *this << BYTE(0xFF) << WORD(0xFFFE);
    // Each size uses its largest value as the escape to the next one. Length 254 is the single
    // byte FE, 255 is FF and the word 00FF, and 70000 is FF, FFFF and a DWORD.
    if (length < 0xFF) {
        *this << BYTE(length);
    } else if (length < 0xFFFE) {
        *this << BYTE(0xFF) << WORD(length);
    } else if (length < 0xFFFFFFFF) {
        *this << BYTE(0xFF) << WORD(0xFFFF) << DWORD(length);
    } else {
        *this << BYTE(0xFF) << WORD(0xFFFF) << DWORD(0xFFFFFFFF) << length;
    }
}

// Undoes WriteStringLength step by step, so the two must change together. The result is FALSE once
// the archive has failed, and the length is then of no use.
BOOL CArchive::ReadStringLength(ULONGLONG* length, BOOL* wide) {
    *wide = FALSE;
    BYTE byte = 0;
    *this >> byte;
    if (byte < 0xFF) {
        *length = byte;
        return !failed_;
    }
    WORD word = 0;
    *this >> word;
    // The mark is looked for only in the first word. After it the length starts again from its
    // one-byte form.
    if (word == 0xFFFE) {
        *wide = TRUE;
        *this >> byte;
        if (byte < 0xFF) {
            *length = byte;
            return !failed_;
        }
        *this >> word;
    }
    if (word < 0xFFFF) {
        *length = word;
        return !failed_;
    }
    DWORD dword = 0;
    *this >> dword;
    if (dword < 0xFFFFFFFF) {
        *length = dword;
        return !failed_;
    }
    *this >> *length;
    return !failed_;
}

namespace {

// Reads count units of a string in steps, so a damaged count stops at the archive's end.
template <class Char>
BOOL ReadUnits(CArchive& archive, ULONGLONG count, std::basic_string<Char>* out) {
    out->clear();
    while (count > 0) {
        // The step counts units, so a wide step reads twice as many bytes. A count of 150000 is
        // read as 65536, 65536 and 18928 units.
        const size_t step = static_cast<size_t>(std::min<ULONGLONG>(count, kStringStep));
        const size_t at = out->size();
        out->resize(at + step);
        std::vector<BYTE> bytes(step * sizeof(Char));
        if (archive.Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size()) {
            // A string cut short is dropped whole, so no caller gets half a text.
            out->clear();
            return FALSE;
        }
        for (size_t i = 0; i < step; ++i) {
            // Wide units are put together low byte first, whatever the alignment of the byte
            // buffer: 41 00 gives 0x0041.
            if constexpr (sizeof(Char) == 1) {
                (*out)[at + i] = static_cast<Char>(bytes[i]);
            } else {
                (*out)[at + i] = static_cast<Char>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            }
        }
        count -= step;
    }
    return TRUE;
}

}  // namespace

CArchive& CArchive::operator<<(const CStringA& text) {
    WriteStringLength(static_cast<ULONGLONG>(text.GetLength()), FALSE);
    Write(text.GetString(), static_cast<UINT>(text.GetLength()));
    return *this;
}

CArchive& CArchive::operator<<(const CStringW& text) {
    WriteStringLength(static_cast<ULONGLONG>(text.GetLength()), TRUE);
    // Each unit goes through the WORD operator, so the length counts UTF-16 units and not bytes.
    for (int i = 0; i < text.GetLength(); ++i) *this << WORD(text.GetString()[i]);
    return *this;
}

template <class Char>
CArchive& CArchive::ReadString(CStringT<Char>& text) {
    // The text is emptied before anything is read, so a failed length or body leaves an empty
    // string and not the old one.
    text.Empty();
    ULONGLONG length = 0;
    BOOL wide = FALSE;
    if (!ReadStringLength(&length, &wide)) return *this;
    // The stored width decides how the units are read, not the type of text. The assignment
    // converts when the two differ, so either string class can load what the other stored.
    if (wide) {
        std::u16string units;
        if (ReadUnits(*this, length, &units)) text = CStringW(units);
    } else {
        std::string bytes;
        if (ReadUnits(*this, length, &bytes)) text = CStringA(bytes);
    }
    return *this;
}

CArchive& CArchive::operator>>(CStringA& text) { return ReadString(text); }
CArchive& CArchive::operator>>(CStringW& text) { return ReadString(text); }
