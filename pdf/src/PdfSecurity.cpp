// The standard security handler: the O and U entries, the file key, object keys and the
// permission value, as the PDF standard security handler (revisions 2 and 3) defines them.
#include "PdfFile.h"

#include <Md5.h>

#include <algorithm>
#include <cstring>

#include "Rc4.h"

namespace {

const BYTE kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                           0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                           0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

const BYTE* Bytes(const CString& s) { return reinterpret_cast<const BYTE*>(static_cast<const char*>(s)); }

// MD5 of the data, then for revision 3 fifty more rounds over the first n bytes of the digest.
void HashRounds(CMd5& md5, int revision, int n, BYTE digest[16]) {
    md5.CopyDigest(digest);
    if (revision == 3) {
        for (int round = 0; round < 50; ++round) CMd5(digest, static_cast<UINT>(n), digest);
    }
}

}  // namespace

CString CPdfFile::PadPassword(const CString& password) const {
    int used = std::min(password.GetLength(), 32);
    CString padded(password, used);
    padded += CString(reinterpret_cast<const char*>(kPadding), 32 - used);
    return padded;
}

CString CPdfFile::ComputeOwnerEntry() const {
    int n = keyBits_ / 8;
    CString padded = PadPassword(ownerPassword_.IsEmpty() ? userPassword_ : ownerPassword_);
    CMd5 md5(Bytes(padded), 32);
    BYTE digest[16];
    // Revision 3 hashes the whole 16-byte digest again each round.
    HashRounds(md5, r_, 16, digest);

    CString user = PadPassword(userPassword_);
    BYTE result[32];
    CRc4(digest, n).CryptCString(user, result);
    if (r_ == 3) {
        for (int i = 1; i <= 19; ++i) {
            BYTE key[16];
            for (int k = 0; k < n; ++k) key[k] = static_cast<BYTE>(digest[k] ^ i);
            CRc4(key, n).Crypt(result, 32, result);
        }
    }
    return CString(reinterpret_cast<const char*>(result), 32);
}

CString CPdfFile::ComputeFileKey() const {
    int n = keyBits_ / 8;
    CMd5 md5;
    CString user = PadPassword(userPassword_);
    md5.Update(Bytes(user), 32);
    CString owner = ComputeOwnerEntry();
    md5.Update(Bytes(owner), 32);
    const BYTE p[4] = {static_cast<BYTE>(permissions_), static_cast<BYTE>(permissions_ >> 8),
                       static_cast<BYTE>(permissions_ >> 16), static_cast<BYTE>(permissions_ >> 24)};
    md5.Update(p, 4);
    md5.Update(fileId_, 16);
    BYTE digest[16];
    HashRounds(md5, r_, n, digest);
    return CString(reinterpret_cast<const char*>(digest), n);
}

CString CPdfFile::ComputeUserEntry() const {
    BYTE result[32] = {};
    if (r_ == 3) {
        CMd5 md5;
        md5.Update(kPadding, 32);
        md5.Update(fileId_, 16);
        md5.CopyDigest(result);
        CRc4(fileKey_).Crypt(result, 16, result);
        int n = fileKey_.GetLength();
        for (int i = 1; i <= 19; ++i) {
            BYTE key[16];
            for (int k = 0; k < n; ++k) key[k] = static_cast<BYTE>(Bytes(fileKey_)[k] ^ i);
            CRc4(key, n).Crypt(result, 16, result);
        }
    } else {
        CRc4(fileKey_).Crypt(kPadding, 32, result);
    }
    return CString(reinterpret_cast<const char*>(result), 32);
}

CString CPdfFile::GetObjectKey(int objectNumber) const {
    if (keyBits_ == 0) return CString();
    int n = fileKey_.GetLength();
    CMd5 md5;
    md5.Update(Bytes(fileKey_), static_cast<UINT>(n));
    const BYTE tail[5] = {static_cast<BYTE>(objectNumber), static_cast<BYTE>(objectNumber >> 8),
                          static_cast<BYTE>(objectNumber >> 16), 0, 0};
    md5.Update(tail, 5);
    BYTE digest[16];
    md5.CopyDigest(digest);
    return CString(reinterpret_cast<const char*>(digest), std::min(n + 5, 16));
}

void CPdfFile::ReduceRc4Permissions() {
    int p = permissions_;
    if (!(p & 0x20)) p &= ~(0x8 | 0x400);
    if (!(p & 0x10)) p &= ~0x200;
    if (!(p & 0x8)) p &= ~0x400;
    if (!(p & 0x4)) p &= ~0x800;
    permissions_ = p;
}
