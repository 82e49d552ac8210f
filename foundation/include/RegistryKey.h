// CRegistryKey: an open registry key with buffers sized from the key's own information,
// so that values and subkeys can be read and walked without the caller sizing anything;
// and the keys of the product, its printers and the machine built on it.
#pragma once

#include <win/registry.h>
#include <win/types.h>

#include <string>

#include "GlobalMemory.h"

class CRegistryKey {
public:
    using String = std::basic_string<TCHAR>;

    CRegistryKey();
    virtual ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // Opening and closing; all return nonzero for success. The path operations take a
    // printf format with arguments; a path given without arguments is used as it
    // stands, so that names holding "%" reach the registry unchanged.
    int Open(REGSAM access, HKEY root, LPCTSTR subKey);
    template <typename... Args>
    int OpenRead(HKEY root, LPCTSTR format, Args... args) {
        String path;
        return MakePath(path, format, args...) && Open(KEY_READ, root, path.c_str());
    }
    template <typename... Args>
    int OpenWrite(HKEY root, LPCTSTR format, Args... args) {
        String path;
        return MakePath(path, format, args...) && Open(kWriteAccess, root, path.c_str());
    }
    template <typename... Args>
    int Create(HKEY root, LPCTSTR format, Args... args) {
        String path;
        return MakePath(path, format, args...) && CreatePath(root, path.c_str());
    }
    // For keys a module keeps open for its lifetime.
    template <typename... Args>
    int CreateFormatted(HKEY root, LPCTSTR format, Args... args) {
        return Create(root, format, args...);
    }
    int Attach(HKEY key);
    HKEY Detach();
    void Close();
    // 0 closes; 1 closes and deletes the key with its subkeys; 2 closes and deletes it
    // only when it has neither values nor subkeys. Deleting needs a root and a path.
    void CloseEx(int mode);
    int IsEmpty() const { return subKeyCount_ == 0 && valueCount_ == 0; }
    // Whether root\subKey can be opened for reading.
    static int Exists(HKEY root, LPCTSTR subKey);
    int RefreshInfo();

    HKEY GetKey() const { return key_; }
    HKEY GetRoot() const { return root_; }
    LPCTSTR GetPath() const { return path_; }
    DWORD GetSubKeyCount() const { return subKeyCount_; }
    DWORD GetValueCount() const { return valueCount_; }

    // Reading values. The data goes into the key's own buffer, always followed by two
    // NUL characters, and returned pointers stay valid until the next query.
    int QueryValue(LPCTSTR name, BYTE** data, DWORD* type, DWORD* size);
    int ValueExists(LPCTSTR name);
    LPCTSTR GetString(LPCTSTR name);
    LPCTSTR GetStringDefault(LPCTSTR name, LPCTSTR defaultText);
    LPCTSTR GetDefaultString();
    DWORD GetDword(LPCTSTR name, DWORD defaultValue);
    DWORD GetDwordOrZero(LPCTSTR name) { return GetDword(name, 0); }
    const BYTE* GetBinary(LPCTSTR name, DWORD* size);
    LPCTSTR GetMultiString(LPCTSTR name, DWORD* size);
    // Into the caller's buffer: size in bytes for binary data, in characters for text.
    int ReadBinary(LPCTSTR name, void* buffer, DWORD size);
    int ReadString(LPCTSTR name, LPTSTR buffer, DWORD size, BOOL expand);

    // Walks: each returns the name (in the key's name buffer) or null at the end.
    LPCTSTR EnumValue(int index, BYTE** data, DWORD* type, DWORD* size);
    LPCTSTR FirstValue(BYTE** data, DWORD* type, DWORD* size);
    LPCTSTR NextValue(BYTE** data, DWORD* type, DWORD* size);
    LPCTSTR LastValue(BYTE** data, DWORD* type, DWORD* size);
    LPCTSTR PrevValue(BYTE** data, DWORD* type, DWORD* size);
    LPCTSTR FirstString(LPCTSTR* text);
    LPCTSTR NextString(LPCTSTR* text);
    LPCTSTR FirstDword(DWORD* value);
    LPCTSTR NextDword(DWORD* value);
    LPCTSTR LastDword(DWORD* value);
    LPCTSTR PrevDword(DWORD* value);
    LPCTSTR EnumSubKey(int index);
    LPCTSTR FirstSubKey();
    LPCTSTR NextSubKey();
    LPCTSTR LastSubKey();
    LPCTSTR PrevSubKey();

    // Writing; each refreshes the key's information after success.
    int SetString(LPCTSTR name, LPCTSTR text);
    int SetDword(LPCTSTR name, DWORD value);
    int SetBinary(LPCTSTR name, const void* data, DWORD size);
    int SetValue(LPCTSTR name, DWORD type, const void* data, DWORD size);
    int DeleteValue(LPCTSTR name);

protected:
    static constexpr REGSAM kWriteAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

    int CreatePath(HKEY root, LPCTSTR subKey);
    // A path given without arguments stays as it is; with arguments it is formatted
    // (no length limit: a cut path would name another key).
    static bool MakePath(String& path, LPCTSTR format) {
        if (!format) return false;
        path = format;
        return true;
    }
    template <typename... Args>
    static bool MakePath(String& path, LPCTSTR format, Args... args) {
        return format && FormatPath(path, format, args...);
    }
    static bool FormatPath(String& path, LPCTSTR format, ...);

private:
    void FreeBuffers();
    void Forget();
    LPCTSTR SkipTo(DWORD wanted, bool forward, LPCTSTR name, BYTE*& data, DWORD& type, DWORD& size);
    LPCTSTR StringWalk(LPCTSTR name, BYTE* data, DWORD type, DWORD size, LPCTSTR* text);
    LPCTSTR DwordWalk(bool forward, LPCTSTR name, BYTE* data, DWORD type, DWORD size, DWORD* value);
    int KeepPath(HKEY root, LPCTSTR subKey);

    TCHAR* path_;
    HKEY root_;
    HKEY key_;
    DWORD subKeyCount_;
    DWORD subKeyNameSize_;  // characters
    DWORD valueCount_;
    DWORD valueNameSize_;  // characters
    DWORD valueDataSize_;  // bytes
    TCHAR* subKeyName_;
    TCHAR* valueName_;
    BYTE* valueData_;
    int valueCursor_;
    int subKeyCursor_;
};

// The registry path of the product's keys under HKEY_LOCAL_MACHINE and each user's key.
#define ORV_PRODUCT_KEY_PATH TEXT("Software\\Vantrel Software\\Orbisk2")

// HKEY_USERS with the hives of users who are not logged on loaded on request.
class CUserHives : public CRegistryKey {
public:
    explicit CUserHives(BOOL loadAll = FALSE);
    ~CUserHives() override;
    int LoadAll();
    void UnloadAll();

private:
    CGlobalMemory names_;  // loaded hive names, each with its NUL
};

class CProfileListKey : public CRegistryKey {
public:
    CProfileListKey();
};

// One user's entry in the profile list, named by the user's SID.
class CProfileKey : public CRegistryKey {
public:
    CProfileKey() = default;
    explicit CProfileKey(LPCTSTR sid);
    // Loads the user's hive under HKEY_USERS\<SID>; the name's length, 0 on failure.
    int LoadHive(LPTSTR hiveName);
};

class CLanManServersKey : public CRegistryKey {
public:
    explicit CLanManServersKey(int mode);
};

class CSharedDllsKey : public CRegistryKey {
public:
    CSharedDllsKey();
    DWORD AddRef(LPCTSTR file);
    DWORD Release(LPCTSTR file);
};

class CProductKey : public CRegistryKey {
public:
    explicit CProductKey(int mode);
};

class CUserProductKey : public CRegistryKey {
public:
    CUserProductKey() = default;
    explicit CUserProductKey(int mode, HKEY root = HKEY_CURRENT_USER) { Open(root, mode); }
    int Open(HKEY root, int mode);
    using CRegistryKey::Open;
};

// The settings of one printer: the product key, "Voridevoda" and the printer's name
// with every backslash turned into a comma.
class CPrinterKey : public CRegistryKey {
public:
    CPrinterKey(LPCTSTR printer, int mode, HKEY root = HKEY_CURRENT_USER);
    static String PathOf(LPCTSTR printer);
};

// The settings of a destination printer below a printer's key; nothing when the
// destination's name is empty.
class CDestPrinterKey : public CRegistryKey {
public:
    CDestPrinterKey(LPCTSTR printer, LPCTSTR destination, int mode, HKEY root = HKEY_CURRENT_USER);
};

// Key copying over open keys.
int CopyRegValue(CRegistryKey& source, LPCTSTR name, CRegistryKey& destination);
int MoveRegValue(CRegistryKey& source, LPCTSTR name, CRegistryKey& destination);
// The number of values copied in all.
int CopyRegKey(CRegistryKey& source, CRegistryKey& destination, BOOL recursive);
// Renames parent\from to parent\to; 1 on success. The source stays unless everything
// was copied.
int RenameRegKey(HKEY parent, LPCTSTR from, LPCTSTR to);
