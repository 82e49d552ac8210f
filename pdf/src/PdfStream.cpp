// CPdfStream: stream dictionaries' filter and length entries, Flate and ASCII85 encoding,
// and RC4 encryption applied in place when a stream ends.
#include "PdfStream.h"

#include <Codec.h>
#include <File.h>
#include <ErrorReport.h>

#include <cstring>
#include <vector>

#include "PdfFile.h"
#include "Rc4.h"

namespace {

// Codec 3 of the codec list: zlib streams with 12 window bits, the form of /FlateDecode.
constexpr int kFlateCodec = 3;
// What that codec makes of no data at all; the codec itself writes nothing for it.
const BYTE kEmptyFlate[] = {0x48, 0x89, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};

// Compresses in memory into `out`, which keeps its capacity from stream to stream.
BOOL Compress(const void* data, int n, std::vector<BYTE>* out) {
    if (n == 0) {
        out->assign(kEmptyFlate, kEmptyFlate + sizeof(kEmptyFlate));
        return 1;
    }
    // The codec reports its own failures; one that is not registered says nothing.
    if (!CCodecList::Instance().CompressToMemory(kFlateCodec, data, static_cast<DWORD>(n), out)) {
        if (!CCodecList::Instance().Find(kFlateCodec)) ErrorBoxText("no codec for PDF streams is registered");
        return 0;
    }
    return !out->empty();
}

// The work buffers keep their memory for the next stream, unless a large image left them
// larger than a page's content usually needs.
void Trim(std::vector<BYTE>* buffer) {
    constexpr size_t kKept = 1 << 20;
    if (buffer->capacity() > kKept) std::vector<BYTE>().swap(*buffer);
}

}  // namespace

BOOL CPdfStream::Begin(BOOL openDict, int lengthObject, int length1Object, const char* filters) {
    if (openDict && !file_->WriteString("<<\n")) return 0;
    filters_.Empty();
    if (filters != nullptr && filters[0] != '\0') {
        int names = 0;
        for (const char* p = filters; *p != '\0'; ++p) names += *p == '/';
        if (!file_->Printf(names > 1 ? "/Filter [%s]\n" : "/Filter %s\n", filters)) return 0;
        filters_ = filters;
    }
    if (!file_->Printf("/Length %d 0 R\n", lengthObject)) return 0;
    if (length1Object > 0 && !file_->Printf("/Length1 %d 0 R\n", length1Object)) return 0;
    if (!file_->WriteString(">>\nstream\r\n")) return 0;
    LONG position = 0;
    if (!file_->Tell(&position)) return 0;
    dataStart_ = static_cast<DWORD>(position);
    lengthObject_ = lengthObject;
    length1Object_ = length1Object;
    encodedLength_ = -1;
    return 1;
}

BOOL CPdfStream::WriteData(const void* data, int n, const char* filters) {
    BOOL ok;
    if (filters != nullptr && std::strstr(filters, "FlateDecode") != nullptr) {
        if (!Compress(data, n, &packed_)) return 0;
        const int size = static_cast<int>(packed_.size());
        ok = std::strstr(filters, "ASCII85Decode") != nullptr
                 ? file_->WriteAscii85(packed_.data(), static_cast<DWORD>(size), 70)
                 : file_->Write(packed_.data(), size);
        Trim(&packed_);
        filters_.Empty();
    } else if (filters != nullptr && std::strstr(filters, "ASCII85Decode") != nullptr) {
        ok = file_->WriteAscii85(data, static_cast<DWORD>(n), 70);
    } else {
        ok = file_->Write(data, n);
    }
    if (!ok) return 0;
    // What WriteData wrote is binary: its length is what the file holds, line ends included.
    LONG position = 0;
    if (!file_->Tell(&position)) return 0;
    encodedLength_ = static_cast<int>(static_cast<DWORD>(position) - dataStart_);
    return 1;
}

BOOL CPdfStream::GetRawLength(int* length) {
    LONG position = 0;
    if (!file_->Tell(&position)) return 0;
    *length = static_cast<int>(static_cast<DWORD>(position) - dataStart_);
    return 1;
}

BOOL CPdfStream::GetDataLength(int* length) {
    *length = 0;
    LONG end = 0;
    if (!file_->Tell(&end)) return 0;
    LONG position = end;
    while (position > static_cast<LONG>(dataStart_)) {
        char c = 0;
        if (!file_->Seek(position - 1, FILE_BEGIN) || !file_->Read(&c, 1)) return 0;
        if (c != '\r' && c != '\n') break;
        --position;
    }
    if (!file_->Seek(end, FILE_BEGIN)) return 0;
    *length = static_cast<int>(position - static_cast<LONG>(dataStart_));
    return 1;
}

BOOL CPdfStream::ReadData(BYTE* buffer, int n) {
    return file_->Seek(static_cast<LONG>(dataStart_), FILE_BEGIN) && file_->Read(buffer, n) &&
           file_->Seek(static_cast<LONG>(dataStart_), FILE_BEGIN);
}

BOOL CPdfStream::End(int length1Value, const BYTE* key, int keyLength) {
    int n = 0;
    // Text written raw (content operators) ends with its line end, which /Length leaves out;
    // binary data from WriteData is measured exactly.
    if (encodedLength_ >= 0) {
        if (!GetRawLength(&n)) return 0;
    } else if (!GetDataLength(&n)) {
        return 0;
    }
    if (std::strstr(filters_, "FlateDecode") != nullptr) {
        // An empty stream still gets a complete (empty) zlib stream behind its filter.
        raw_.resize(static_cast<size_t>(n));
        if (n > 0 && !ReadData(raw_.data(), n)) return 0;
        if (n == 0 && !file_->Seek(static_cast<LONG>(dataStart_), FILE_BEGIN)) return 0;
        CString filters = filters_;
        if (!WriteData(raw_.data(), n, filters)) return 0;
        n = encodedLength_;
    }
    if (n > 0 && key != nullptr) {
        raw_.resize(static_cast<size_t>(n));
        if (!ReadData(raw_.data(), n)) return 0;
        CRc4(key, keyLength).Crypt(raw_.data(), n, raw_.data());
        if (!file_->Write(raw_.data(), n)) return 0;
    }
    Trim(&raw_);
    // Binary data ends exactly at its length; the line end before "endstream" is not data.
    int written = 0;
    if (!GetRawLength(&written)) return 0;
    if (n > 0 && written == n && !file_->WriteString("\n")) return 0;
    if (!file_->WriteString("endstream\n") || !owner_->EndObject(file_)) return 0;
    if (owner_->BeginObject(file_, lengthObject_) < 0 || !file_->Printf("%d\n", n) ||
        !owner_->EndObject(file_))
        return 0;
    if (length1Object_ > 0 && (owner_->BeginObject(file_, length1Object_) < 0 ||
                               !file_->Printf("%d\n", length1Value) || !owner_->EndObject(file_)))
        return 0;
    return file_->SetEndOfFile();
}

BOOL CPdfStream::WriteStream(const void* data, int n, BOOL openDict, int lengthObject,
                             int length1Object, const char* filters, const BYTE* key, int keyLength) {
    return Begin(openDict, lengthObject, length1Object, filters) && WriteData(data, n, filters) &&
           End(n, key, keyLength);
}
