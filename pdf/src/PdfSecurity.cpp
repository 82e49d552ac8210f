// The standard security handler: the O and U entries, the file key, object keys and the
// permission value, as the PDF standard security handler (revisions 2 and 3) defines them.
#include "PdfFile.h"

#include <Md5.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Rc4.h"

namespace {

// Derives encryption values from the passwords in a chain where each step needs the one before.
// Padded passwords give the owner entry; that entry, the user password, the permissions and the
// file id give the file key; the user entry and the object keys come from the stored fileKey_. So
// permissions_ must be final before ComputeFileKey hashes it, and fileKey_ must be set before
// ComputeUserEntry or GetObjectKey is called. A change to any input makes a different key, and a
// reader could no longer open the file.
const BYTE kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                           0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                           0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

const BYTE* Bytes(const CString& s) { return reinterpret_cast<const BYTE*>(static_cast<const char*>(s)); }

// MD5 of the data, then for revision 3 fifty more rounds over the first n bytes of the digest.
void HashRounds(CMd5& md5, int revision, int n, BYTE digest[16]) {
    md5.CopyDigest(digest);
    if (revision == 3) {
        // Input and output share the buffer, so each round hashes the result of the previous one.
        for (int round = 0; round < 50; ++round) CMd5(digest, static_cast<UINT>(n), digest);
    }
}

// PDFDocEncoding where it leaves Latin-1: the accents at 0x18-0x1F, the punctuation and
// letters at 0x80-0x9E and the euro at 0xA0. 0x7F, 0x9F and 0xAD stand for no character.
struct PdfDocByte {
    WCHAR ch;
    BYTE code;
};
const PdfDocByte kPdfDocSpecials[] = {
    {0x02D8, 0x18}, {0x02C7, 0x19}, {0x02C6, 0x1A}, {0x02D9, 0x1B}, {0x02DD, 0x1C}, {0x02DB, 0x1D},
    {0x02DA, 0x1E}, {0x02DC, 0x1F}, {0x2022, 0x80}, {0x2020, 0x81}, {0x2021, 0x82}, {0x2026, 0x83},
    {0x2014, 0x84}, {0x2013, 0x85}, {0x0192, 0x86}, {0x2044, 0x87}, {0x2039, 0x88}, {0x203A, 0x89},
    {0x2212, 0x8A}, {0x2030, 0x8B}, {0x201E, 0x8C}, {0x201C, 0x8D}, {0x201D, 0x8E}, {0x2018, 0x8F},
    {0x2019, 0x90}, {0x201A, 0x91}, {0x2122, 0x92}, {0xFB01, 0x93}, {0xFB02, 0x94}, {0x0141, 0x95},
    {0x0152, 0x96}, {0x0160, 0x97}, {0x0178, 0x98}, {0x017D, 0x99}, {0x0131, 0x9A}, {0x0142, 0x9B},
    {0x0153, 0x9C}, {0x0161, 0x9D}, {0x017E, 0x9E}, {0x20AC, 0xA0},
};

// The PDFDocEncoding byte of a UTF-16 unit; false when the encoding has no such character.
bool ToPdfDocByte(WCHAR ch, BYTE* code) {
    // In these ranges the byte equals the Unicode value: 0xE9 stays 0xE9. The euro, 0x20AC, falls
    // through to the table and becomes 0xA0.
    const bool latin1 = (ch >= 0x20 && ch < 0x7F) || (ch >= 0xA1 && ch <= 0xFF && ch != 0xAD);
    if (latin1 || ch == '\t' || ch == '\n' || ch == '\r') {
        *code = static_cast<BYTE>(ch);
        return true;
    }
    for (const PdfDocByte& special : kPdfDocSpecials) {
        if (special.ch == ch) {
            *code = special.code;
            return true;
        }
    }
    return false;
}

}  // namespace

// Returns 0 when the conversion fails or a character has no PDFDocEncoding byte; pdfDoc may then
// hold the characters before it. A null or empty password succeeds with an empty result.
BOOL CPdfFile::PasswordToPdfDoc(const char* ansi, CString* pdfDoc) {
    pdfDoc->Empty();
    if (ansi == nullptr || ansi[0] == '\0') return 1;
    int units = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (units <= 0) return 0;
    std::vector<WCHAR> wide(static_cast<size_t>(units), 0);
    if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.data(), units) != units) return 0;
    // The count includes the terminator, which must not become part of the password: "abc" gives
    // four units and three bytes.
    for (int i = 0; i + 1 < units; ++i) {
        BYTE code;
        if (!ToPdfDocByte(wide[static_cast<size_t>(i)], &code)) return 0;
        *pdfDoc += static_cast<char>(code);
    }
    return 1;
}

CString CPdfFile::PadPassword(const CString& password) const {
    // A password of 5 bytes is followed by the first 27 bytes of kPadding, an empty one becomes
    // the whole padding, and bytes past the 32nd are dropped.
    int used = std::min(password.GetLength(), 32);
    CString padded(password, used);
    padded += CString(reinterpret_cast<const char*>(kPadding), 32 - used);
    return padded;
}

CString CPdfFile::ComputeOwnerEntry() const {
    int n = keyBits_ / 8;
    // Without an owner password the user password takes its place, so the entry can always be
    // computed.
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
            // Each pass encrypts the previous result with every key byte XORed with the pass
            // number: 0x3A becomes 0x3B in pass 1. The buffer limits n to 16, a key of 128 bits.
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
    // The standard fixes this order of user password, owner entry, permissions and file id; a
    // reader repeats it to arrive at the same key.
    md5.Update(Bytes(user), 32);
    CString owner = ComputeOwnerEntry();
    md5.Update(Bytes(owner), 32);
    // Low byte first: permissions of -4 are hashed as FC FF FF FF.
    const BYTE p[4] = {static_cast<BYTE>(permissions_), static_cast<BYTE>(permissions_ >> 8),
                       static_cast<BYTE>(permissions_ >> 16), static_cast<BYTE>(permissions_ >> 24)};
    md5.Update(p, 4);
    md5.Update(fileId_, 16);
    BYTE digest[16];
    HashRounds(md5, r_, n, digest);
    return CString(reinterpret_cast<const char*>(digest), n);
}

CString CPdfFile::ComputeUserEntry() const {
    // Revision 3 fills only the first 16 bytes; the zeros stay as the rest of the 32-byte entry.
    BYTE result[32] = {};
    if (r_ == 3) {
        CMd5 md5;
        // The password is not hashed here; it enters only through fileKey_, which encrypts the
        // digest.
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
    // An empty key is the sign for callers that nothing is encrypted.
    if (keyBits_ == 0) return CString();
    int n = fileKey_.GetLength();
    CMd5 md5;
    md5.Update(Bytes(fileKey_), static_cast<UINT>(n));
    // Three bytes of the object number, low byte first, then two for generation 0: object 300
    // gives 2C 01 00 00 00.
    const BYTE tail[5] = {static_cast<BYTE>(objectNumber), static_cast<BYTE>(objectNumber >> 8),
                          static_cast<BYTE>(objectNumber >> 16), 0, 0};
    md5.Update(tail, 5);
    BYTE digest[16];
    md5.CopyDigest(digest);
    // A file key of 5 bytes gives object keys of 10; from 11 bytes up the length stays at 16, all
    // that MD5 yields.
    return CString(reinterpret_cast<const char*>(digest), std::min(n + 5, 16));
}

// Clears bits that depend on another bit which is off, and never sets one. For example 0xFFFFFFF8,
// which lacks 0x4, loses 0x800 and becomes 0xFFFFF7F8.
void CPdfFile::ReduceRc4Permissions() {
    int p = permissions_;
    if (!(p & 0x20)) p &= ~(0x8 | 0x400);
    if (!(p & 0x10)) p &= ~0x200;
    if (!(p & 0x8)) p &= ~0x400;
    if (!(p & 0x4)) p &= ~0x800;
    permissions_ = p;
}
