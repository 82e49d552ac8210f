// Writes one PDF stream object into a file: the filter and length entries, the data, and
// the indirect length objects. Data may go into the file raw first (a page's content
// operators) and is compressed and encrypted in place when the stream ends.
#pragma once

#include <win/types.h>

#include <afx.h>

#include <vector>

class CPdfFile;
class File;

class CPdfStream {
public:
    void Attach(CPdfFile* owner, File* file) { owner_ = owner; file_ = file; }
    File* GetFile() const { return file_; }

    // Ends the dictionary ("<<" first when openDict) and starts the data. filters is a
    // run of PDF names ("/FlateDecode", "/ASCII85Decode/FlateDecode", "/DCTDecode").
    BOOL Begin(BOOL openDict, int lengthObject, int length1Object, const char* filters);
    // Writes n bytes encoded by the filters named (null: as they are).
    BOOL WriteData(const void* data, int n, const char* filters);
    // Applies the pending filters and the RC4 key (null: none) to the data in place, writes
    // "endstream", ends the object and writes the length objects.
    BOOL End(int length1Value, const BYTE* key, int keyLength);
    // The length of the data written so far, trailing line ends not counted.
    BOOL GetDataLength(int* length);
    BOOL WriteStream(const void* data, int n, BOOL openDict, int lengthObject, int length1Object,
                     const char* filters, const BYTE* key, int keyLength);

private:
    BOOL GetRawLength(int* length);
    BOOL ReadData(BYTE* buffer, int n);

    CPdfFile* owner_ = nullptr;
    File* file_ = nullptr;
    int lengthObject_ = 0;
    int length1Object_ = 0;
    DWORD dataStart_ = 0;
    CString filters_;
    // The data length as WriteData last produced it, exact for binary data.
    int encodedLength_ = -1;
    // Work buffers of End and WriteData, kept from stream to stream.
    std::vector<BYTE> raw_;
    std::vector<BYTE> packed_;
};
