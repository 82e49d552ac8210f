/*
 * Encrypts and decrypts bytes with the RC4 stream cipher. SetKey shuffles s_ by the key, and the
 * Crypt methods XOR data with what NextByte draws from it. The keystream runs on from call to
 * call, so decrypting needs a fresh SetKey with the same key.
 */
#include "Rc4.h"

#include <cstring>
#include <utility>

CRc4::CRc4(const CString& key) {
    SetKey(reinterpret_cast<const BYTE*>(static_cast<const char*>(key)), key.GetLength());
}

void CRc4::SetKey(const BYTE* key, int n) {
    i_ = 0;
    j_ = 0;
    for (int k = 0; k < 256; ++k) s_[k] = static_cast<BYTE>(k);
    if (key == nullptr || n <= 0) return;
    int j = 0;
    int keyIndex = 0;
    for (int k = 0; k < 256; ++k) {
        j = (j + s_[k] + key[keyIndex]) & 0xFF;
        std::swap(s_[k], s_[j]);
        if (++keyIndex == n) keyIndex = 0;
    }
}

BYTE CRc4::NextByte() {
    i_ = (i_ + 1) & 0xFF;
    j_ = (j_ + s_[i_]) & 0xFF;
    std::swap(s_[i_], s_[j_]);
    return s_[(s_[i_] + s_[j_]) & 0xFF];
}

void CRc4::Crypt(const BYTE* in, int n, BYTE* out) {
    for (int k = 0; k < n; ++k) out[k] = in[k] ^ NextByte();
}

CString CRc4::CryptString(const char* text) {
    int n = text ? static_cast<int>(std::strlen(text)) : 0;
    CString result(text, n);
    if (n > 0) {
        BYTE* data = reinterpret_cast<BYTE*>(result.GetBuffer(n));
        Crypt(data, n, data);
        // The length is passed because encrypted bytes may include zeros, where a search for the
        // terminator would stop short.
        result.ReleaseBuffer(n);
    }
    return result;
}

void CRc4::CryptCString(const CString& text, BYTE* out) {
    Crypt(reinterpret_cast<const BYTE*>(static_cast<const char*>(text)), text.GetLength(), out);
}
