// The MD5 message digest (RFC 1321): the settings import keeps the digest of every file it
// imported, and the PDF security handler derives its keys with it.
#pragma once

#include <afx.h>
#include <win/types.h>

#include <string>

// The RFC 1321 context.
struct MD5_CTX {
    DWORD count[2];  // bits processed, low word first
    DWORD state[4];
    BYTE buffer[64];
    BYTE digest[16];  // left here by MD5Final
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const BYTE* input, UINT length);
void MD5Final(MD5_CTX* context);
void MD5Transform(DWORD state[4], const BYTE block[64]);

// A digest that is fed in pieces. Once finished, the next update starts a new message.
class CMd5 {
public:
    CMd5() = default;
    CMd5(const void* data, UINT length, BYTE* digest = nullptr);

    // Adds bytes to the message; with an output, finishes it and copies the digest there.
    void Update(const void* data, UINT length, BYTE* digest = nullptr);
    // The text's bytes without its terminator; null adds nothing.
    void UpdateString(LPCSTR text, BYTE* digest = nullptr);
    // The string's code units as they lie in memory (two bytes each in the wide build).
    void UpdateCString(const CString& text, BYTE* digest = nullptr);

    // The 16 digest bytes; finishes the message first when needed.
    const BYTE* GetDigest();
    void CopyDigest(BYTE* digest);

private:
    enum State { kEmpty, kAccumulating, kFinished };

    MD5_CTX context_{};
    State state_ = kEmpty;
};
