#include "SecurityValues.h"

#include <string>

#include <PdfDocSettings.h>

#include "RegistryKey.h"
#include "SecretStore.h"

namespace {

CString ReadPassword(CRegistryKey& key, LPCSTR name) {
    ProtectStoredSecret(key, name);
    std::string secret;
    ReadSecret(key, name, &secret);
    if (secret.size() > CSecurityValues::kMaxPassword) secret.clear();
    return secret.c_str();
}

}  // namespace

void CSecurityValues::Load(LPCSTR printer, WORD pdfLevel) {
    const CSecurityValues fresh;
    CPrinterKey key(printer, 0);
    Secure = key.GetDword("Secure", fresh.Secure) != 0;
    Use128Bits = key.GetDword("Encryption", 128) == 128 && Allows128Bits(pdfLevel);
    UseUserPassword = key.GetDword("UseUserPassword", fresh.UseUserPassword) != 0;
    Permissions = static_cast<int>(key.GetDword("Permissions", static_cast<DWORD>(fresh.Permissions)));
    // Sealing a plain value needs the key open for writing.
    CPrinterKey writable(printer, key.GetKey() ? 1 : 0);
    CRegistryKey& store = writable.GetKey() ? static_cast<CRegistryKey&>(writable) : key;
    UserPassword = UserPassword2 = ReadPassword(store, "UserPassword");
    OwnerPassword = OwnerPassword2 = ReadPassword(store, "OwnerPassword");
    // Repetitions left in the clear by older versions are not kept.
    if (writable.GetKey()) {
        writable.DeleteValue("UserPassword2");
        writable.DeleteValue("OwnerPassword2");
    }
}

int CSecurityValues::Save(LPCSTR printer, BOOL writeSecure) const {
    CPrinterKey key(printer, 1);
    if (!key.GetKey()) return 0;
    int ok = 1;
    if (writeSecure) ok &= key.SetDword("Secure", Secure ? 1 : 0);
    ok &= key.SetDword("Encryption", Use128Bits ? 128 : 40);
    ok &= key.SetDword("UseUserPassword", UseUserPassword ? 1 : 0);
    ok &= key.SetDword("Permissions", static_cast<DWORD>(Permissions));
    // Only the confirmed passwords are kept; the repetitions are the passwords themselves
    // when they are read back. A password whose repetition differs is a typing nobody
    // confirmed: the one stored before stays.
    if (UserPassword == UserPassword2) ok &= WriteSecret(key, "UserPassword", UserPassword);
    if (OwnerPassword == OwnerPassword2) ok &= WriteSecret(key, "OwnerPassword", OwnerPassword);
    key.DeleteValue("UserPassword2");
    key.DeleteValue("OwnerPassword2");
    return ok;
}

CString CSecurityValues::GetOwnerPassword(BOOL ownerShown, DWORD compatibility) const {
    if (!Secure) return CString();
    if (ownerShown || ((compatibility & kCompatKeepOwnerPassword) && !OwnerPassword.IsEmpty())) return OwnerPassword;
    return RandomPassword();
}

CString CSecurityValues::RandomPassword() {
    // 95 printable characters (32..126); bytes from 190 up are drawn again, so that every
    // character is equally likely.
    char text[kMaxPassword + 1] = {};
    for (int n = 0; n < kMaxPassword;) {
        BYTE bytes[64];
        if (!GetRandomBytes(bytes, sizeof bytes)) return CString();
        for (size_t i = 0; i < sizeof bytes && n < kMaxPassword; ++i)
            if (bytes[i] < 190) text[n++] = static_cast<char>(32 + bytes[i] % 95);
    }
    return text;
}

CSecurityValues::Mismatch CSecurityValues::Check(BOOL ownerShown) const {
    if (!Secure) return kNone;
    if (UseUserPassword && UserPassword != UserPassword2) return kUserRepeat;
    // Asked for and never typed: the PDF would open without one.
    if (UseUserPassword && UserPassword.IsEmpty()) return kUserMissing;
    if (ownerShown && OwnerPassword != OwnerPassword2) return kOwnerRepeat;
    return kNone;
}

void CSecurityValues::Gather(PdfDocSettings* settings, WORD pdfLevel, BOOL ownerShown, DWORD compatibility) const {
    settings->Secure = Secure;
    settings->Encryption = static_cast<WORD>(!Secure ? 0 : Use128Bits && Allows128Bits(pdfLevel) ? 128 : 40);
    settings->Permissions = Permissions;
    settings->OwnerPassword = GetOwnerPassword(ownerShown, compatibility);
    settings->UserPassword = GetUserPassword();
}
