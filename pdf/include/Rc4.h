// The RC4 stream cipher of the PDF standard security handler: strings and streams of an
// encrypted document are encrypted under their object's key, a fresh state for each.
#pragma once

#include <win/types.h>

#include <afx.h>

class CRc4 {
public:
    CRc4(const BYTE* key, int n) { SetKey(key, n); }
    explicit CRc4(const CString& key);

    void SetKey(const BYTE* key, int n);
    BYTE NextByte();
    // in and out may be the same buffer.
    void Crypt(const BYTE* in, int n, BYTE* out);
    CString CryptString(const char* text);
    void CryptCString(const CString& text, BYTE* out);

private:
    int i_ = 0;
    int j_ = 0;
    BYTE s_[256];
};
