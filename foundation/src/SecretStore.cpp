#include "SecretStore.h"

#include <win/nocore.h>
#include <win/durable.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "Md5.h"

// The seal is encrypt-then-MAC over HMAC-MD5, the one keyed hash the foundation carries:
// the keystream is HMAC(encKey, nonce || counter) (a PRF in counter mode), the tag
// HMAC(macKey, version || name || nonce || ciphertext). Both keys derive from the user's
// 32-byte key file. Layout: version byte, 16-byte nonce, ciphertext (the secret's UTF-16LE
// code units), 16-byte tag.

namespace {

constexpr BYTE kVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 16;
constexpr size_t kTagSize = 16;
constexpr size_t kBlock = 16;
// Longer secrets are refused: passwords are short, and a bound keeps a forged length sane.
constexpr size_t kMaxSecretBytes = 4096;

using Digest = std::array<BYTE, 16>;

Digest Hmac(const BYTE* key, size_t keySize, const std::vector<const std::vector<BYTE>*>& parts) {
    BYTE k[64] = {};
    if (keySize > sizeof k) {
        CMd5(key, static_cast<UINT>(keySize), k);
    } else {
        std::memcpy(k, key, keySize);
    }
    BYTE ipad[64], opad[64];
    for (int i = 0; i < 64; ++i) {
        ipad[i] = static_cast<BYTE>(k[i] ^ 0x36);
        opad[i] = static_cast<BYTE>(k[i] ^ 0x5c);
    }
    Digest inner{}, outer{};
    CMd5 md;
    md.Update(ipad, sizeof ipad);
    for (const std::vector<BYTE>* part : parts) md.Update(part->data(), static_cast<UINT>(part->size()));
    md.Update(nullptr, 0, inner.data());
    CMd5 mo;
    mo.Update(opad, sizeof opad);
    mo.Update(inner.data(), static_cast<UINT>(inner.size()), outer.data());
    std::memset(k, 0, sizeof k);
    return outer;
}

Digest Hmac(const BYTE* key, size_t keySize, const std::vector<BYTE>& data) { return Hmac(key, keySize, {&data}); }

struct Keys {
    Digest enc, mac;
};

std::string KeyFileNativePath() {
    std::string native;
    const std::string windows = orv::UserProfilePath() + "\\Local Settings\\Application Data\\Orbisk2\\secret.key";
    return orv::ToNativePath(windows, native) ? native : std::string();
}

// Makes each missing folder of the path (mode 0700 for the ones made here).
bool MakeParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

enum class KeyFile { kRead, kMissing, kUnusable };

// Reads the key file: a regular file of the user's own, exactly kKeySize bytes. A mode
// wider than the user's own is narrowed.
KeyFile ReadKeyFile(const std::string& path, BYTE* key) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? KeyFile::kMissing : KeyFile::kUnusable;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              st.st_size == static_cast<off_t>(kKeySize);
    if (ok && (st.st_mode & 077)) ok = fchmod(fd, 0600) == 0;
    ok = ok && read(fd, key, kKeySize) == static_cast<ssize_t>(kKeySize);
    close(fd);
    return ok ? KeyFile::kRead : KeyFile::kUnusable;
}

// Writes a new key beside the final name and links it into place, so that a reader
// never sees a partly written key and two processes that race agree on one. Its bytes are
// on the disk before its name, and the name before the key is used: a power cut must not
// lose the key of what it secured.
bool CreateKeyFile(const std::string& path) {
    BYTE key[kKeySize];
    if (!MakeParents(path) || !GetRandomBytes(key, sizeof key)) return false;
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0600) == 0 && write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) &&
              orv::FlushFileData(fd);
    close(fd);
    std::memset(key, 0, sizeof key);
    ok = ok && (link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    unlink(temp.c_str());
    return ok && orv::FlushFolderOf(path);
}

// The user's keys; with create, a missing key file is made.
bool LoadKeys(bool create, Keys* keys) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const std::string path = KeyFileNativePath();
    if (path.empty()) return false;
    BYTE key[kKeySize];
    KeyFile state = ReadKeyFile(path, key);
    if (state == KeyFile::kMissing && create && CreateKeyFile(path)) state = ReadKeyFile(path, key);
    if (state != KeyFile::kRead) return false;
    keys->enc = Hmac(key, sizeof key, std::vector<BYTE>{'e', 'n', 'c'});
    keys->mac = Hmac(key, sizeof key, std::vector<BYTE>{'m', 'a', 'c'});
    std::memset(key, 0, sizeof key);
    return true;
}

std::vector<BYTE> Utf16Bytes(const std::u16string& text) {
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xff));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

std::u16string ToUtf16(LPCTSTR text) {
#ifdef UNICODE
    return std::u16string(text);
#else
    return orv::AnsiToWide(text);
#endif
}

std::basic_string<TCHAR> FromUtf16(const std::u16string& text) {
#ifdef UNICODE
    return text;
#else
    return orv::WideToAnsi(text.c_str());
#endif
}

void Crypt(const Keys& keys, const BYTE* nonce, std::vector<BYTE>& data) {
    std::vector<BYTE> block(kNonceSize + 4);
    std::memcpy(block.data(), nonce, kNonceSize);
    for (size_t offset = 0, counter = 0; offset < data.size(); offset += kBlock, ++counter) {
        for (int i = 0; i < 4; ++i) block[kNonceSize + i] = static_cast<BYTE>(counter >> (24 - 8 * i));
        const Digest stream = Hmac(keys.enc.data(), keys.enc.size(), block);
        for (size_t i = 0; i < kBlock && offset + i < data.size(); ++i) data[offset + i] ^= stream[i];
    }
}

Digest Tag(const Keys& keys, LPCTSTR valueName, const BYTE* nonce, const std::vector<BYTE>& cipher) {
    const std::vector<BYTE> name = Utf16Bytes(ToUtf16(valueName ? valueName : TEXT("")));
    std::vector<BYTE> header{kVersion};
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<BYTE>(name.size() >> (24 - 8 * i)));
    const std::vector<BYTE> nonceBytes(nonce, nonce + kNonceSize);
    return Hmac(keys.mac.data(), keys.mac.size(), {&header, &name, &nonceBytes, &cipher});
}

}  // namespace

BOOL GetRandomBytes(void* buffer, size_t size) {
    auto* out = static_cast<BYTE*>(buffer);
    while (size > 0) {
        const ssize_t n = getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FALSE;
        }
        out += n;
        size -= static_cast<size_t>(n);
    }
    return TRUE;
}

std::string SecretKeyFilePath() { return KeyFileNativePath(); }

std::vector<BYTE> SealSecret(LPCTSTR valueName, LPCTSTR secret) {
    if (secret && *secret) orv::KeepSecretsOutOfCores();
    std::vector<BYTE> plain = Utf16Bytes(ToUtf16(secret ? secret : TEXT("")));
    Keys keys;
    BYTE nonce[kNonceSize];
    if (plain.size() > kMaxSecretBytes || !LoadKeys(true, &keys) || !GetRandomBytes(nonce, sizeof nonce)) return {};
    Crypt(keys, nonce, plain);
    const Digest tag = Tag(keys, valueName, nonce, plain);
    std::vector<BYTE> sealed{kVersion};
    sealed.insert(sealed.end(), nonce, nonce + kNonceSize);
    sealed.insert(sealed.end(), plain.begin(), plain.end());
    sealed.insert(sealed.end(), tag.begin(), tag.end());
    return sealed;
}

BOOL OpenSecret(LPCTSTR valueName, const BYTE* data, DWORD size, std::basic_string<TCHAR>* secret) {
    secret->clear();
    if (!data || size < 1 + kNonceSize + kTagSize || data[0] != kVersion) return FALSE;
    const size_t cipherSize = size - 1 - kNonceSize - kTagSize;
    if (cipherSize % 2 != 0 || cipherSize > kMaxSecretBytes) return FALSE;
    Keys keys;
    if (!LoadKeys(false, &keys)) return FALSE;
    const BYTE* nonce = data + 1;
    std::vector<BYTE> text(nonce + kNonceSize, nonce + kNonceSize + cipherSize);
    const Digest tag = Tag(keys, valueName, nonce, text);
    BYTE diff = 0;
    for (size_t i = 0; i < kTagSize; ++i) diff |= static_cast<BYTE>(tag[i] ^ data[size - kTagSize + i]);
    if (diff != 0) return FALSE;
    orv::KeepSecretsOutOfCores();
    Crypt(keys, nonce, text);
    std::u16string wide;
    for (size_t i = 0; i < text.size(); i += 2) wide.push_back(static_cast<char16_t>(text[i] | text[i + 1] << 8));
    std::memset(text.data(), 0, text.size());
    // A NUL inside would cut the secret where the caller reads it as text.
    if (wide.find(u'\0') != std::u16string::npos) return FALSE;
    *secret = FromUtf16(wide);
    return TRUE;
}

int WriteSecret(CRegistryKey& key, LPCTSTR name, LPCTSTR secret) {
    if (!secret || !*secret) return key.DeleteValue(name) || !key.ValueExists(name);
    const std::vector<BYTE> sealed = SealSecret(name, secret);
    return !sealed.empty() && key.SetBinary(name, sealed.data(), static_cast<DWORD>(sealed.size()));
}

int ReadSecret(CRegistryKey& key, LPCTSTR name, std::basic_string<TCHAR>* secret) {
    secret->clear();
    BYTE* data = nullptr;
    DWORD type = 0, size = 0;
    if (!key.QueryValue(name, &data, &type, &size) || type != REG_BINARY) return 0;
    return OpenSecret(name, data, size, secret);
}

int ProtectStoredSecret(CRegistryKey& key, LPCTSTR name) {
    BYTE* data = nullptr;
    DWORD type = 0, size = 0;
    if (!key.QueryValue(name, &data, &type, &size)) return 1;
    if (type == REG_BINARY) return 1;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return 0;
    const std::basic_string<TCHAR> plain(reinterpret_cast<LPCTSTR>(data));
    return WriteSecret(key, name, plain.c_str());
}
