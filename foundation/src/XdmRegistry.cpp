/*
 * Keeps printer settings in the registry and stacks them into the record a print job uses. Stored
 * values are read one by one into a record whose masks mark just what was found, and
 * MergeDevModeIntoXdm lays that record over the layer below. GetPrinterXdm does this for the whole
 * stack: defaults, the printer's own DEVMODEs, the user's settings, the program's record, and at
 * the top the fixed settings, which therefore win. The layers read from the system are kept in
 * g_kept under g_keptLock for as long as the registry generation stays the same; the program's
 * record is merged afresh on each call. In the other direction WriteXdmToRegistry stores single
 * values and StoreDefaultDevMode stores a whole DEVMODE as binary data.
 */
#include "XdmRegistry.h"

#include "PaperList.h"

#include <tchar.h>
#include <win/error.h>
#include <win/regbatch.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <type_traits>

#include "CodePageText.h"
#include "OsLevels.h"
#include "Printer.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "StringUtil.h"
#include "UncNames.h"
#include "WideRecords.h"

namespace {

using tstring = std::basic_string<TCHAR>;

// The user's changeable settings lie in this subkey, the fixed ones directly in the printer's key
// above it.
constexpr LPCTSTR kStoredSubKey = TEXT("PrinterDriverData");
constexpr int kPrivateTextSize = 260;

// An open key closed at the end of its scope.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    // For one open per object: a second key opened through this pointer would overwrite the first
    // handle, which then would not be closed.
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Returns an empty path when no key path can be formed for the printer; callers must test for it
// before opening, as an empty subkey would open the root itself.
tstring SettingsPath(LPCTSTR printer, bool fixed) {
    TCHAR path[MAX_PATH];
    if (!GetPrinterKeyPath(printer, path)) return {};
    tstring out = path;
    if (!fixed) out = out + TEXT("\\") + kStoredSubKey;
    return out;
}

// A decimal number of a text value: optional sign, digits, nothing else.
bool ParseNumber(LPCTSTR text, DWORD* value) {
    std::string digits;
    for (LPCTSTR p = text; *p; ++p) {
        // Checked before the cast, which keeps the low byte alone in a wide build: U+0131 would
        // otherwise turn into 0x31, the digit 1.
        if ((*p & ~0x7F) != 0) return false;
        digits.push_back(static_cast<char>(*p));
    }
    if (digits.empty()) return false;
    char* end = nullptr;
    long long number = std::strtoll(digits.c_str(), &end, 10);
    // Accepts the signed and the unsigned 32-bit range, so "-1" and "4294967295" both give
    // 0xFFFFFFFF. A longer number makes strtoll return its own limit, which lies outside the range
    // and is refused; trailing characters such as in "12a" are refused through `end`.
    if (*end || number < INT32_MIN || number > UINT32_MAX) return false;
    *value = static_cast<DWORD>(number);
    return true;
}

bool ReadNumber(HKEY key, LPCTSTR name, DWORD* value) {
    DWORD type = 0, size = 0;
    if (!key || RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // A number written as text means the number, not the codes of its characters.
        TCHAR text[16] = {};
        // One character is held back so that a text stored without its terminator still ends in
        // the zeros of the buffer; at most 15 characters are read.
        DWORD bytes = sizeof text - sizeof(TCHAR);
        if (size > bytes || RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) !=
                                ERROR_SUCCESS)
            return false;
        return ParseNumber(text, value);
    }
    // Any type that is not text is accepted up to four bytes. Shorter data is filled up with zeros
    // and read low byte first: the two bytes 2C 01 give 300.
    if (size > sizeof(DWORD)) return false;
    BYTE data[sizeof(DWORD)] = {};
    size = sizeof data;
    if (RegQueryValueEx(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
    *value = static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24);
    return true;
}

// A private text: read as TCHAR and kept in the ANSI code page.
void ReadPrivateText(HKEY key, LPCTSTR name, char* field, int size, DWORD* mask, DWORD bit) {
    TCHAR text[kPrivateTextSize];
    if (!RegReadString(key, name, text, kPrivateTextSize, nullptr, 0)) return;
#ifdef UNICODE
    char narrow[kPrivateTextSize];
    WideToAnsi(narrow, kPrivateTextSize, text);
#else
    const char* narrow = text;
#endif
    // A text that does not fit is passed over rather than cut, and its bit stays clear, so the
    // merge keeps the value of the layer below.
    if (static_cast<int>(std::strlen(narrow)) >= size) return;
    StrCopyBounded(field, size, narrow);
    if (mask) *mask |= bit;
}

void WritePrivateText(HKEY key, LPCTSTR name, const char* text, size_t size) {
    // The field may be filled to its end without a NUL, so the length is bounded by the field's
    // size.
    std::string narrow(text, strnlen(text, size));
#ifdef UNICODE
    // One more than the longest field, leaving room for the terminator after 260 characters.
    TCHAR wide[kPrivateTextSize + 1];
    AnsiToWide(wide, kPrivateTextSize + 1, narrow.c_str());
    RegWriteString(key, name, wide);
#else
    RegWriteString(key, name, narrow.c_str());
#endif
}

// Extends the sign, so that -1 is stored as 0xFFFFFFFF and not 65535. Reading it back through
// RegReadWord keeps the low 16 bits, 0xFFFF, which is -1 again in a SHORT.
DWORD Signed(SHORT value) { return static_cast<DWORD>(static_cast<LONG>(value)); }

// The values of the table in their order, read into a record whose masks mark them.
void ReadValues(HKEY key, XDM* xdm) {
    DEVMODE& dm = xdm->dm;
    XdmPrivate& xp = xdm->xp;
    DWORD& fields = dm.dmFields;
    DWORD& mask = xp.FieldMask;
    // Reads through a WORD whatever the field's signedness; RegReadWord sets the bit, and a value
    // missing or unreadable leaves field and bit untouched.
    auto word = [&](LPCTSTR name, auto& field, DWORD* bits, DWORD bit) {
        WORD value = 0;
        if (RegReadWord(key, name, &value, bits, bit)) field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    };
    word(TEXT("PaperSize"), dm.dmPaperSize, &fields, DM_PAPERSIZE);
    word(TEXT("Orientation"), dm.dmOrientation, &fields, DM_ORIENTATION);
    // The one stored value fills both public resolutions here and the private one further down, so
    // that the three agree when TakePublicResolution compares them.
    word(TEXT("Resolution"), dm.dmYResolution, &fields, DM_YRESOLUTION);
    word(TEXT("Resolution"), dm.dmPrintQuality, &fields, DM_PRINTQUALITY);
    RegReadString(key, TEXT("PaperName"), reinterpret_cast<LPTSTR>(dm.dmFormName), CCHFORMNAME, &fields, DM_FORMNAME);
    word(TEXT("PaperWidth"), dm.dmPaperWidth, &fields, DM_PAPERWIDTH);
    word(TEXT("PaperHeight"), dm.dmPaperLength, &fields, DM_PAPERLENGTH);
    // Sizes stored beside a standard paper are a custom paper's left behind: the number says
    // the paper, as it did when they were stored.
    if ((fields & DM_PAPERSIZE) && dm.dmPaperSize < kFirstCustomPaper) {
        fields &= ~static_cast<DWORD>(DM_PAPERWIDTH | DM_PAPERLENGTH);
        dm.dmPaperWidth = dm.dmPaperLength = 0;
    }
    RegReadDword(key, TEXT("BitDepth"), &dm.dmBitsPerPel, &fields, DM_BITSPERPEL);
    word(TEXT("Resolution"), xp.Resolution, &mask, XDMF_RESOLUTION);
    word(TEXT("MarginLeft"), xp.MarginLeft, &mask, XDMF_MARGINLEFT);
    word(TEXT("MarginTop"), xp.MarginTop, &mask, XDMF_MARGINTOP);
    word(TEXT("MarginRight"), xp.MarginRight, &mask, XDMF_MARGINRIGHT);
    word(TEXT("MarginBottom"), xp.MarginBottom, &mask, XDMF_MARGINBOTTOM);
    word(TEXT("ShowDlg"), xp.ShowDlg, &mask, XDMF_SHOWDLG);
    word(TEXT("Compression"), xp.Compression, &mask, XDMF_COMPRESSION);
    ReadPrivateText(key, TEXT("DefaultFont"), xp.DefaultFont, sizeof xp.DefaultFont, &mask, XDMF_DEFAULTFONT);
    word(TEXT("PathEscapes"), xp.PathEscapes, &mask, XDMF_PATHESCAPES);
    word(TEXT("AutoEm"), xp.AutoEm, &mask, XDMF_AUTOEM);
    word(TEXT("ResDownSamp"), xp.ResDownSamp, &mask, XDMF_RESDOWNSAMP);
    word(TEXT("JpegQuality"), xp.JpegQuality, &mask, XDMF_JPEGQUALITY);
    word(TEXT("Units"), xp.Units, &mask, XDMF_UNITS);
    // PrinterEm has no mask bit; the merge recognises it by its text not being empty.
    ReadPrivateText(key, TEXT("PrinterEm"), xp.PrinterEm, sizeof xp.PrinterEm, nullptr, 0);
    word(TEXT("PdfAction"), xp.PdfAction, &mask, XDMF_PDFACTION);
    ReadPrivateText(key, TEXT("Exec"), xp.Exec, sizeof xp.Exec, &mask, XDMF_EXEC);
}

// One name below HKEY_USERS, never a path that reaches further.
bool IsUserKeyName(LPCTSTR name) {
    if (!name || !*name) return false;
    size_t length = 0;
    // Counts while it checks: names of up to 255 characters pass, the longest a registry key name
    // can be, and the 256th character ends the test.
    for (LPCTSTR p = name; *p; ++p, ++length)
        if (*p == '\\' || *p == '/' || length >= 255) return false;
    return true;
}

}  // namespace

// Keeps the low 16 bits of the number. On failure neither the field nor the mask changes, which
// lets callers preset a default; the same holds for the two readers below.
int RegReadWord(HKEY key, LPCTSTR name, WORD* field, DWORD* mask, DWORD bit) {
    DWORD value = 0;
    if (!ReadNumber(key, name, &value)) return 0;
    *field = static_cast<WORD>(value);
    if (mask) *mask |= bit;
    return 1;
}

int RegReadDword(HKEY key, LPCTSTR name, DWORD* field, DWORD* mask, DWORD bit) {
    DWORD value = 0;
    if (!ReadNumber(key, name, &value)) return 0;
    *field = value;
    if (mask) *mask |= bit;
    return 1;
}

int RegReadString(HKEY key, LPCTSTR name, LPTSTR field, int size, DWORD* mask, DWORD bit) {
    DWORD type = 0, bytes = 0;
    if (!key || size < 1 || RegQueryValueEx(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return 0;
    // Refuses by type and size before anything is allocated, so an oversized value costs no more
    // than this query.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes > size * sizeof(TCHAR)) return 0;
    tstring text(bytes / sizeof(TCHAR) + 1, 0);
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
        return 0;
    // The second query may have returned fewer bytes than the first announced, so the length is
    // taken from it. Trailing NULs are then dropped, since a stored string may have none, one or
    // several.
    text.resize(bytes / sizeof(TCHAR));
    while (!text.empty() && text.back() == 0) text.pop_back();
    // Checked again without the terminators: 32 characters stored without a NUL pass the byte test
    // for a field of 32 but leave no room for the one added here. A NUL inside the text is
    // refused, as a reader would see just the part before it.
    if (text.size() >= static_cast<size_t>(size) || text.find(TCHAR(0)) != tstring::npos) return 0;
    std::memcpy(field, text.c_str(), (text.size() + 1) * sizeof(TCHAR));
    if (mask) *mask |= bit;
    return 1;
}

int RegWriteDword(HKEY key, LPCTSTR name, DWORD value) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

int RegWriteString(HKEY key, LPCTSTR name, LPCTSTR text) {
    // The size of a REG_SZ is in bytes and includes the terminator: "A4" takes 3 characters, 6
    // bytes in a wide build.
    const DWORD bytes = static_cast<DWORD>((_tcslen(text) + 1) * sizeof(TCHAR));
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

// Fills `xdm` in every case, also without a printer name or key. With XDM_READ_FOUND_ONLY the
// default values are still in the record but unmarked, so that merging it elsewhere passes over
// the masked fields that were not stored.
void ReadXdmFromRegistry(HKEY root, LPCTSTR printer, DWORD flags, XDM* xdm) {
    InitXdmDefaults(printer, xdm);
    if (flags & XDM_READ_FOUND_ONLY) {
        xdm->dm.dmFields = 0;
        xdm->xp.FieldMask = 0;
    }
    if (!printer || !*printer) return;
    const tstring path = SettingsPath(printer, flags & XDM_READ_FIXED);
    // Reading needs no more than read access: fixed settings an administrator made
    // read-only for the user are still read.
    OpenKey key;
    if (path.empty() || RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS) return;
    // The values go into a record that marks exactly them, and that one is merged, so
    // that a stored value no record can mean keeps the default.
    XDM found;
    // The defaults supply the signature, version and sizes without which the merge would not
    // recognise the private part; clearing both masks then keeps any default from passing as a
    // stored value.
    InitXdmDefaults(printer, &found);
    found.dm.dmFields = 0;
    found.xp.FieldMask = 0;
    ReadValues(key.Get(), &found);
    MergeDevModeIntoXdm(&found.dm, xdm);
}

// Writes to the user's changeable subkey, not to the fixed settings. Fields without a mask bit are
// left in the registry as they are, except the paper's name and sizes.
void WriteXdmToRegistry(HKEY root, LPCTSTR printer, const XDM* xdm) {
    if (!printer || !*printer) return;
    const tstring path = SettingsPath(printer, false);
    OpenKey opened;
    if (path.empty() || RegCreateKeyEx(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                       opened.Out(), nullptr) != ERROR_SUCCESS)
        return;
    HKEY key = opened.Get();
    const DEVMODE& dm = xdm->dm;
    const XdmPrivate& xp = xdm->xp;
    const DWORD fields = dm.dmFields, mask = xp.FieldMask;
    // Number, name and sizes describe one paper and are kept in step: what the new paper lacks is
    // deleted, since a width left from an earlier custom paper would otherwise be read back
    // together with the new number.
    if (fields & DM_PAPERSIZE) {
        RegWriteDword(key, TEXT("PaperSize"), Signed(dm.dmPaperSize));
        if (fields & DM_FORMNAME) {
            // One character longer than the field, because a name of full length has no NUL of its
            // own.
            TCHAR form[CCHFORMNAME + 1] = {};
            std::memcpy(form, dm.dmFormName, sizeof dm.dmFormName);
            RegWriteString(key, TEXT("PaperName"), form);
        } else {
            RegDeleteValue(key, TEXT("PaperName"));
        }
        if (fields & DM_PAPERWIDTH)
            RegWriteDword(key, TEXT("PaperWidth"), Signed(dm.dmPaperWidth));
        else
            RegDeleteValue(key, TEXT("PaperWidth"));
        if (fields & DM_PAPERLENGTH)
            RegWriteDword(key, TEXT("PaperHeight"), Signed(dm.dmPaperLength));
        else
            RegDeleteValue(key, TEXT("PaperHeight"));
    }
    if (fields & DM_ORIENTATION) RegWriteDword(key, TEXT("Orientation"), Signed(dm.dmOrientation));
    if (fields & DM_BITSPERPEL) RegWriteDword(key, TEXT("BitDepth"), dm.dmBitsPerPel);
    // Written once from the private part; ReadValues spreads it over the public fields again.
    if (mask & XDMF_RESOLUTION) RegWriteDword(key, TEXT("Resolution"), xp.Resolution);
    if (mask & XDMF_MARGINLEFT) RegWriteDword(key, TEXT("MarginLeft"), Signed(xp.MarginLeft));
    if (mask & XDMF_MARGINTOP) RegWriteDword(key, TEXT("MarginTop"), Signed(xp.MarginTop));
    if (mask & XDMF_MARGINRIGHT) RegWriteDword(key, TEXT("MarginRight"), Signed(xp.MarginRight));
    if (mask & XDMF_MARGINBOTTOM) RegWriteDword(key, TEXT("MarginBottom"), Signed(xp.MarginBottom));
    if (mask & XDMF_SHOWDLG) RegWriteDword(key, TEXT("ShowDlg"), xp.ShowDlg);
    if (mask & XDMF_COMPRESSION) RegWriteDword(key, TEXT("Compression"), xp.Compression);
    if (mask & XDMF_DEFAULTFONT) WritePrivateText(key, TEXT("DefaultFont"), xp.DefaultFont, sizeof xp.DefaultFont);
    if (mask & XDMF_PATHESCAPES) RegWriteDword(key, TEXT("PathEscapes"), xp.PathEscapes);
    if (mask & XDMF_AUTOEM) RegWriteDword(key, TEXT("AutoEm"), xp.AutoEm);
    if (mask & XDMF_UNITS) RegWriteDword(key, TEXT("Units"), xp.Units);
    if (xp.PrinterEm[0]) WritePrivateText(key, TEXT("PrinterEm"), xp.PrinterEm, sizeof xp.PrinterEm);
    if (mask & XDMF_RESDOWNSAMP) RegWriteDword(key, TEXT("ResDownSamp"), xp.ResDownSamp);
    if (mask & XDMF_JPEGQUALITY) RegWriteDword(key, TEXT("JpegQuality"), xp.JpegQuality);
    if (mask & XDMF_PDFACTION) RegWriteDword(key, TEXT("PdfAction"), xp.PdfAction);
    if (mask & XDMF_EXEC) WritePrivateText(key, TEXT("Exec"), xp.Exec, sizeof xp.Exec);
}

void SaveUserXdm(LPCTSTR printer, const XDM* xdm) { WriteXdmToRegistry(HKEY_CURRENT_USER, printer, xdm); }

void LoadUserXdm(LPCTSTR userKey, LPCTSTR printer, DWORD flags, XDM* xdm) {
    orv::RegistryReadBatch batch;
    // The user key name comes from another process; it names one key under HKEY_USERS
    // or the current user's settings are read. No box: this also runs in the spooler,
    // where nobody could answer one.
    OpenKey user;
    HKEY root = HKEY_CURRENT_USER;
    // A null, empty or malformed name and a key that cannot be opened all fall back to the current
    // user. `user` must live until the end of the function, as `root` may be its handle.
    if (userKey && *userKey && IsUserKeyName(userKey) &&
        RegOpenKeyEx(HKEY_USERS, userKey, 0, KEY_READ, user.Out()) == ERROR_SUCCESS)
        root = user.Get();
    if (flags & XDM_READ_FIXED) {
        // Asking for the fixed settings gives these alone, marked as found, so that the caller can
        // lay them over any record without bringing defaults along.
        ReadXdmFromRegistry(root, printer, flags | XDM_READ_FOUND_ONLY, xdm);
        return;
    }
    ReadXdmFromRegistry(root, printer, flags, xdm);
    XDM fixed;
    // Read with found-only masks, so that what is not fixed leaves the user's own value in place.
    ReadXdmFromRegistry(root, printer, XDM_READ_FOUND_ONLY | XDM_READ_FIXED, &fixed);
    MergeDevModeIntoXdm(&fixed.dm, xdm);
}

void SaveDefaultDevMode(LPCTSTR printer, const DEVMODEA* devMode, BOOL toPrinter, BOOL toUser) {
    int level9x = 0, levelNT = 0;
    GetOsVersion(&level9x, &levelNT, nullptr, nullptr);
    if (level9x || !devMode) return;
    // The converted copy belongs to this function and is released with free once it has been
    // stored.
    DEVMODEW* wide = DevModeAToW(devMode);
    if (!wide) return;
    StoreDefaultDevMode(printer, wide, toPrinter, toUser);
    std::free(wide);
}

void StoreDefaultDevMode(LPCTSTR printer, const DEVMODEW* devMode, BOOL toPrinter, BOOL toUser) {
    int level9x = 0, levelNT = 0;
    GetOsVersion(&level9x, &levelNT, nullptr, nullptr);
    if (level9x || !devMode || !printer || !*printer) return;
    const BYTE* data = reinterpret_cast<const BYTE*>(devMode);
    // The private part is stored along with the public one, so the caller's record must really
    // have both sizes in memory.
    const DWORD size = devMode->dmSize + devMode->dmDriverExtra;
    // Opens existing keys and creates none: for a printer the system does not know nothing is
    // written, and a key the user may not change is passed over silently.
    auto put = [&](HKEY root, const tstring& path, LPCTSTR value) {
        OpenKey key;
        if (RegOpenKeyEx(root, path.c_str(), 0, KEY_SET_VALUE, key.Out()) == ERROR_SUCCESS)
            RegSetValueEx(key.Get(), value, 0, REG_BINARY, data, size);
    };
    if (toUser) {
        put(HKEY_CURRENT_USER, TEXT("Printers\\DevModePerUser"), printer);
        put(HKEY_CURRENT_USER, TEXT("Printers\\DevModes2"), printer);
    }
    if (!toPrinter) return;
    // For a printer on a server, "\\server\printer", the default lies under that server's entry in
    // the servers key, with the printer below "Printers"; a local printer has its place under
    // HKEY_LOCAL_MACHINE.
    if (printer[0] == '\\' && printer[1] == '\\') {
        TCHAR server[MAX_PATH];
        LPCTSTR rest = nullptr;
        if (!SplitUncName(printer, server, MAX_PATH, &rest)) return;
        CLanManServersKey servers(0);
        if (!servers.GetKey()) return;
        put(servers.GetKey(), tstring(server) + TEXT("\\Printers\\") + rest, TEXT("Default DevMode"));
        return;
    }
    put(HKEY_LOCAL_MACHINE, tstring(TEXT("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Printers\\")) + printer,
        TEXT("Default DevMode"));
    put(HKEY_LOCAL_MACHINE, tstring(TEXT("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\")) + printer,
        TEXT("Default DevMode"));
}

namespace {

// The layers of a printer's settings that come from the registry, kept by printer and user
// while the registry stays as it was when they were read: the driver asks for them on every
// page a program changes its settings, and each reading is dozens of registry calls.
struct KeptXdm {
    // Printer, user, printerOpen and generation together identify an entry. Whether a handle was
    // given counts because the printer's own DEVMODEs are asked for through it, so the layers may
    // differ.
    tstring printer, userKey;
    bool printerOpen = false;
    uint64_t generation = 0;
    XDM below;  // everything under the program's own record
    XDM fixed;  // what the user fixed, laid over it
};
// Guards g_kept. It is not held while the registry is read, so two threads may read the same
// layers at once; the later one then replaces the entry of the earlier.
std::mutex g_keptLock;
std::vector<KeptXdm> g_kept;

// Builds `below` from the bottom up, each merge winning over the one before: defaults, the
// printer's DEVMODE, the user's DEVMODE, then the stored settings.
void ReadPrinterXdm(HANDLE printerHandle, LPCTSTR userKey, LPCTSTR printer, XDM* below, XDM* fixed) {
    InitXdmDefaults(printer, below);
    int level9x = 0, levelNT = 0;
    GetOsVersion(&level9x, &levelNT, nullptr, nullptr);
    auto mergeCopy = [&](BOOL (*get)(HANDLE, DEVMODE**, BOOL)) {
        DEVMODE* copy = nullptr;
        // A call that fails or gives no copy leaves the layers as they are; the free after it
        // covers both cases, as freeing null does nothing.
        if (get(printerHandle, &copy, TRUE) && copy) MergeDevModeIntoXdm(copy, below);
        std::free(copy);
    };
    if (levelNT == 1) {
        mergeCopy(&CPrinter::GetDfltDevMode);
    } else if (levelNT >= 2) {
        mergeCopy(&CPrinter::GetGlobalDevMode);
        mergeCopy(&CPrinter::GetUserDevMode);
    }
    XDM layer;
    LoadUserXdm(userKey, printer, XDM_READ_FOUND_ONLY, &layer);
    MergeDevModeIntoXdm(&layer.dm, below);
    // Kept apart from `below` although LoadUserXdm has already laid the fixed settings in there:
    // they have to be applied once more above the program's record.
    LoadUserXdm(userKey, printer, XDM_READ_FOUND_ONLY | XDM_READ_FIXED, fixed);
}

}  // namespace

// The handle, when given, is one to `printer`, as every caller opens it.
void GetPrinterXdm(HANDLE printerHandle, LPCTSTR userKey, LPCTSTR printer, const DEVMODE* application, XDM* xdm) {
    // Null and empty names become the same key, so both find the same entry.
    const tstring name = printer ? printer : TEXT(""), user = userKey ? userKey : TEXT("");
    const bool printerOpen = printerHandle != nullptr;
    // Taken first: a change while the layers are read leaves them marked as older.
    const uint64_t generation = orv::RegistryGeneration();
    XDM fixed;
    bool kept = false;
    // A generation of 0 switches keeping off: nothing is looked up or stored, and each call reads
    // the layers anew.
    if (generation) {
        std::lock_guard<std::mutex> guard(g_keptLock);
        for (const KeptXdm& k : g_kept) {
            if (k.generation == generation && k.printerOpen == printerOpen && k.printer == name && k.userKey == user) {
                *xdm = k.below;
                fixed = k.fixed;
                kept = true;
                break;
            }
        }
    }
    if (!kept) {
        ReadPrinterXdm(printerHandle, userKey, printer, xdm, &fixed);
        if (generation) {
            std::lock_guard<std::mutex> guard(g_keptLock);
            // Drops entries of other generations along with any for the same printer and user, so
            // the list holds one entry for each combination in use since the registry last
            // changed.
            std::erase_if(g_kept, [&](const KeptXdm& k) {
                return k.generation != generation ||
                       (k.printerOpen == printerOpen && k.printer == name && k.userKey == user);
            });
            // Stored before the program's record is merged into `xdm`; after that merge the entry
            // would carry one program's settings into the next call.
            g_kept.push_back({name, user, printerOpen, generation, *xdm, fixed});
        }
    }
    if (application) MergeDevModeIntoXdm(application, xdm);
    // Comes last so that a program cannot override what is fixed: if it asks for landscape and
    // portrait is fixed, the result is portrait.
    MergeDevModeIntoXdm(&fixed.dm, xdm);
}
