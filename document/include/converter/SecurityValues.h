// The Security tab's values: whether and how the PDF is encrypted, its passwords and the
// restrictions the owner password lifts. The passwords are stored sealed for the user
// (SecretStore.h), never in the clear.
#pragma once

#include <win/types.h>

#include <afx.h>

class PdfDocSettings;

class CSecurityValues {
public:
    static constexpr int kMaxPassword = 32;
    // Permission bits the tab's boxes clear (PDF standard security handler).
    static constexpr int kNoPrinting = 4, kNoChanging = 8, kNoCopying = 16, kNoNotes = 32;
    // The Compatibility bit that keeps a stored owner password although it is not shown.
    static constexpr DWORD kCompatKeepOwnerPassword = 0x80;

    BOOL Secure = 0;
    BOOL Use128Bits = 1;
    BOOL UseUserPassword = 0;
    CString UserPassword, UserPassword2;
    CString OwnerPassword, OwnerPassword2;
    int Permissions = -4;

    // pdfLevel: the Settings tab's level (0 automatic); 128 bits need 1.4 or automatic.
    // A password left in the clear by an import or an older version is sealed in place.
    void Load(LPCSTR printer, WORD pdfLevel);
    // writeSecure: the encryption switch is stored too (not when the document window
    // closes, so that one document's choice does not encrypt the next ones).
    int Save(LPCSTR printer, BOOL writeSecure) const;

    static BOOL Allows128Bits(WORD pdfLevel) { return pdfLevel == 0 || pdfLevel >= 0x0104; }
    int GetKeyBits() const { return !Secure ? 0 : Use128Bits ? 128 : 40; }
    // The owner password of one conversion: empty when not secure; the stored one when it
    // is shown (or kept by the Compatibility bit and not empty); else 32 printable
    // characters from the kernel's random source, which nobody learns.
    CString GetOwnerPassword(BOOL ownerShown, DWORD compatibility) const;
    // The user password of a conversion: only while "use a user password" is on.
    CString GetUserPassword() const { return Secure && UseUserPassword ? UserPassword : CString(); }
    // Which repetition differs from its password while the PDF is to be encrypted (the
    // owner's only while it is shown), or that the password to open it is asked for and empty.
    enum Mismatch { kNone, kUserRepeat, kUserMissing, kOwnerRepeat };
    Mismatch Check(BOOL ownerShown) const;

    void Gather(PdfDocSettings* settings, WORD pdfLevel, BOOL ownerShown, DWORD compatibility) const;

    static CString RandomPassword();
};
