// The Windows release the platform presents, its folders, locale and system libraries.
#include <win/resources.h>
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/module.h>
#include <win/version.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Answers Windows calls for the release, system folders, locale and file version details. The
// release is one process-wide record that callers get as a copy under a mutex. The A and W entry
// points are thin wrappers over shared code that works on UTF-8 or ASCII text and widens or
// converts at the edge. A version query runs in two steps: a file's path is turned into one
// self-contained block copied to the caller's buffer, then lookups return pointers into that
// buffer. Blocks come from the presented release for a few system libraries, otherwise from the
// module's file or its export.
std::mutex g_mutex;
orv::WindowsVersion g_version;

struct LanguageName {
    WORD primary;
    const char* name;
};

const LanguageName kLanguages[] = {
    {0x01, "Arabic"},  {0x04, "Chinese"},    {0x05, "Czech"},   {0x06, "Danish"},    {0x07, "German"},
    {0x08, "Greek"},   {0x09, "English"},    {0x0a, "Spanish"}, {0x0b, "Finnish"},   {0x0c, "French"},
    {0x0d, "Hebrew"},  {0x0e, "Hungarian"},  {0x10, "Italian"}, {0x11, "Japanese"},  {0x12, "Korean"},
    {0x13, "Dutch"},   {0x14, "Norwegian"},  {0x15, "Polish"},  {0x16, "Portuguese"}, {0x19, "Russian"},
    {0x1d, "Swedish"}, {0x1e, "Thai"},       {0x1f, "Turkish"}, {0x2a, "Vietnamese"},
};

std::string WindowsDirectory() { return "C:\\Windows"; }

// The folder follows the presented release, so changing the release also changes which paths
// SystemLibraryBlock recognises.
std::string SystemDirectory(const orv::WindowsVersion& v) {
    return v.platformId == VER_PLATFORM_WIN32_WINDOWS ? "C:\\Windows\\System" : "C:\\Windows\\System32";
}

template <typename Char>
UINT CopyAsciiOrNeed(const std::string& text, Char* buffer, UINT size) {
    // The two results differ by the terminating zero. "C:\Windows" has 10 characters: a size of 11
    // copies it and returns 10, while a size of 10 writes nothing and returns 11, the size to ask
    // for.
    if (!buffer || size <= text.size()) return static_cast<UINT>(text.size() + 1);
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended when Char
    // is wider.
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<Char>(static_cast<unsigned char>(text[i]));
    buffer[text.size()] = 0;
    return static_cast<UINT>(text.size());
}

// Fills the base record or, when its size says so, the extended one.
template <typename Info, typename InfoEx>
BOOL FillVersion(Info* info) {
    // The caller's size field picks the record, so it must be set before the call; any value but
    // the two sizes fails with nothing written.
    if (!info || (info->dwOSVersionInfoSize != sizeof(Info) && info->dwOSVersionInfoSize != sizeof(InfoEx))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (info->dwOSVersionInfoSize == sizeof(InfoEx)) {
        orv::WindowsVersion v = orv::GetWindowsVersion();
        // The extended record begins with the same fields as the base one, so the common code
        // below fills those through info for both.
        auto* ex = reinterpret_cast<InfoEx*>(info);
        // The zeros stand for whatever sscanf does not find: "Service Pack 3" gives 3 and 0, and
        // an empty text gives 0 and 0.
        unsigned major = 0, minor = 0;
        std::sscanf(v.servicePack.c_str(), "Service Pack %u.%u", &major, &minor);
        ex->wServicePackMajor = static_cast<WORD>(major);
        ex->wServicePackMinor = static_cast<WORD>(minor);
        ex->wSuiteMask = v.suiteMask;
        ex->wProductType = v.productType;
        ex->wReserved = 0;
    }
    orv::WindowsVersion v = orv::GetWindowsVersion();
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    // The Windows 9x family packs the version into the build number's upper half: 4.10 build 2222
    // becomes 0x040A08AE. NT reports the plain build.
    info->dwBuildNumber = v.platformId == VER_PLATFORM_WIN32_WINDOWS
                              ? (v.major << 24 | v.minor << 16 | (v.build & 0xFFFF))
                              : v.build;
    info->dwPlatformId = v.platformId;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    // CopyAsciiOrNeed copies nothing when the text does not fit, so the text is first cut to 127
    // characters, leaving room for the zero.
    CopyAsciiOrNeed(v.servicePack.substr(0, 127), info->szCSDVersion, 128);
    return TRUE;
}

// Returns false both for a type not handled here and for a language missing from kLanguages;
// GetLocaleInfoT reports the two with the same error.
bool LocaleText(LCID locale, DWORD type, std::string& text) {
    (void)locale;  // one locale serves the system and the user
    LANGID language = GetSystemDefaultLangID();
    char buffer[16];
    switch (type) {
    case LOCALE_SENGLANGUAGE:
        // Only the primary language is compared, so regional variants share a name: 0x0409 and
        // 0x0809 both reduce to 0x09, "English".
        for (const LanguageName& l : kLanguages) {
            if (l.primary == PRIMARYLANGID(language)) {
                text = l.name;
                return true;
            }
        }
        return false;
    case LOCALE_IDEFAULTLANGUAGE:
        std::snprintf(buffer, sizeof(buffer), "%04x", language);
        text = buffer;
        return true;
    case LOCALE_IDEFAULTANSICODEPAGE:
        text = std::to_string(GetACP());
        return true;
    default:
        return false;
    }
}

template <typename Char>
int GetLocaleInfoT(LCID locale, DWORD type, Char* data, int size) {
    std::string text;
    if (!LocaleText(locale, type, text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Unlike CopyAsciiOrNeed, the count returned here includes the terminating zero on success
    // too: "English" gives 8. A size of 0 asks for that count and needs no buffer; a negative size
    // fails as too small.
    int needed = static_cast<int>(text.size()) + 1;
    if (size == 0) return needed;
    if (!data || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    CopyAsciiOrNeed(text, data, static_cast<UINT>(size));
    return needed;
}

// A version resource as GetFileVersionInfo hands it out: the fixed part, one translation
// and the usual strings in both text forms, so VerQueryValue can point into the block.
constexpr DWORD kVersionMagic = 0x5656524F;  // "ORVV"
// The position of a name here is its index in the ansi and wide arrays of VersionBlock, and
// FillBlock lists its values in the same order. Change them together.
const char* const kStringNames[] = {"CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion"};
constexpr size_t kStringCount = std::size(kStringNames);
constexpr size_t kStringSize = 128;

// VersionInfo copies this to the caller with memcpy and QueryValue reads it back, so it must stay
// plain data without pointers to memory outside the block.
struct VersionBlock {
    DWORD magic;
    VS_FIXEDFILEINFO fixed;
    WORD translation[2];  // language, code page
    BOOL hasStrings;
    char ansi[kStringCount][kStringSize];
    WCHAR wide[kStringCount][kStringSize];
};

VS_FIXEDFILEINFO FixedInfo(DWORD fileMS, DWORD fileLS, DWORD productMS, DWORD productLS, DWORD type) {
    VS_FIXEDFILEINFO info{};
    info.dwSignature = 0xFEEF04BD;
    info.dwStrucVersion = 0x00010000;
    info.dwFileVersionMS = fileMS;
    info.dwFileVersionLS = fileLS;
    info.dwProductVersionMS = productMS;
    info.dwProductVersionLS = productLS;
    info.dwFileFlagsMask = 0x3F;
    info.dwFileOS = 0x00040004;  // NT, 32-bit Windows
    info.dwFileType = type;
    return info;
}

// Both forms are cut to 127 units so that the terminating zero, which is copied along, still fits
// in the field of 128.
void SetString(VersionBlock& block, size_t index, const std::string& utf8) {
    std::string ansi = orv::Utf8ToAnsi(utf8).substr(0, kStringSize - 1);
    std::memcpy(block.ansi[index], ansi.c_str(), ansi.size() + 1);
    std::u16string wide = orv::Utf8ToWide(utf8).substr(0, kStringSize - 1);
    std::memcpy(block.wide[index], wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
}

// The system's own libraries carry the release's user32 version; they have no strings.
bool SystemLibraryBlock(const std::string& path, VersionBlock& block) {
    orv::WindowsVersion v = orv::GetWindowsVersion();
    std::string folder = SystemDirectory(v) + "\\";
    // The folder is compared without regard to case, and the path must be longer than it, so there
    // is a name left to compare. A file in a subfolder does not match, as its remainder still
    // holds a backslash.
    if (path.size() <= folder.size() || strncasecmp(path.c_str(), folder.c_str(), folder.size()) != 0) return false;
    const char* name = path.c_str() + folder.size();
    bool system = false;
    for (const char* library : {"user32.dll", "kernel32.dll", "gdi32.dll"}) system |= strcasecmp(name, library) == 0;
    DWORD version = DWORD(v.user32Major) << 16 | v.user32Minor;
    // A release without a user32 version is not answered here; BuildBlock then goes on to
    // ModuleBlock.
    if (!system || version == 0) return false;
    // The build goes into the high word, so the version reads major.minor.build.0, for the file
    // and the product alike.
    block.fixed = FixedInfo(version, v.build << 16, version, v.build << 16, 2);
    if (v.platformId != VER_PLATFORM_WIN32_NT) block.fixed.dwFileOS = 0x00000004;
    return true;
}

void FillBlock(VersionBlock& block, const WORD (&numbers)[8], const char* const (&texts)[4]) {
    auto pair = [](WORD high, WORD low) { return DWORD(high) << 16 | low; };
    block.fixed = FixedInfo(pair(numbers[0], numbers[1]), pair(numbers[2], numbers[3]), pair(numbers[4], numbers[5]),
                            pair(numbers[6], numbers[7]), 1);
    block.hasStrings = TRUE;
    char fileVersion[48];
    std::snprintf(fileVersion, sizeof(fileVersion), "%u.%u.%u.%u", numbers[0], numbers[1], numbers[2], numbers[3]);
    // Reorders texts to match kStringNames; the file version text is made from the numbers. A null
    // text is stored as an empty string.
    const char* values[kStringCount] = {texts[0], texts[3], fileVersion, texts[1], texts[2]};
    for (size_t i = 0; i < kStringCount; ++i) SetString(block, i, values[i] ? values[i] : "");
}

// The native file of a module's Windows path: the file itself when it is there, else as
// the loader names it: a library's ".so" (for ".dll", ".drv" and ".ocx", or no extension),
// a program's name without ".exe".
std::string NativeModuleFile(std::string name) {
    std::string native;
    std::error_code error;
    // The error_code overload keeps a failed existence check from throwing; it then counts as not
    // there.
    if (orv::ToNativePath(name, native) && std::filesystem::exists(native, error)) return native;
    // Searching for a dot or a backslash keeps a dot in a folder's name from being taken for an
    // extension: in "C:\my.app\driver" the backslash is found last, so the extension is empty and
    // ".so" is added.
    const size_t dot = name.find_last_of(".\\");
    const std::string extension = dot != std::string::npos && name[dot] == '.' ? name.substr(dot) : std::string();
    auto is = [&](const char* e) { return strcasecmp(extension.c_str(), e) == 0; };
    if (is(".exe")) name.resize(dot);
    else if (is(".dll") || is(".drv") || is(".ocx")) name = name.substr(0, dot) + ".so";
    else if (extension.empty()) name += ".so";
    // This path is not checked for existence; SectionBlock finds that out when it opens the file.
    // An empty result means that the path could not be converted.
    return orv::ToNativePath(name, native) ? native : std::string();
}

// The version section of an ELF file (64-bit, little-endian), read without loading the
// file: its head, its table of sections and the sections' names each in one read (a library
// is opened by every process that loads the driver); every offset, count and size the file
// gives is checked against its length.
bool SectionBlock(const std::string& path, VersionBlock& block) {
    const std::string native = NativeModuleFile(path);
    const int fd = native.empty() ? -1 : open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const uint64_t length = uint64_t(st.st_size);
    auto readAt = [&](uint64_t offset, void* into, uint64_t size) {
        // Subtracting from length, after offset is known to be within it, avoids the overflow that
        // offset + size could have with values from the file.
        if (offset > length || size > length - offset) return false;
        for (uint64_t done = 0; done < size;) {
            const ssize_t n = pread(fd, static_cast<char*>(into) + done, size - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            // Reading nothing before size bytes have arrived means the file ended early, for
            // instance because it shrank after fstat.
            if (n <= 0) return false;
            done += uint64_t(n);
        }
        return true;
    };
    Elf64_Ehdr head{};
    // The index check also rejects a file with no sections, since no index is below 0;
    // sections[head.e_shstrndx] below relies on it.
    if (!readAt(0, &head, sizeof head) || std::memcmp(head.e_ident, ELFMAG, SELFMAG) != 0 ||
        head.e_ident[EI_CLASS] != ELFCLASS64 || head.e_ident[EI_DATA] != ELFDATA2LSB ||
        head.e_shentsize != sizeof(Elf64_Shdr) || head.e_shstrndx >= head.e_shnum)
        return false;
    const uint64_t tableSize = uint64_t{head.e_shnum} * sizeof(Elf64_Shdr);
    // Checked before the vector is made, so the memory taken for the table is never more than the
    // file's own length.
    if (head.e_shoff > length || tableSize > length - head.e_shoff) return false;
    std::vector<Elf64_Shdr> sections(head.e_shnum);
    if (!readAt(head.e_shoff, sections.data(), tableSize)) return false;
    // The names a library's sections have take a few hundred bytes; a table larger than this
    // is no library's, and is not read.
    constexpr uint64_t kNamesLimit = 1 << 20;
    const Elf64_Shdr& names = sections[head.e_shstrndx];
    if (names.sh_size > kNamesLimit) return false;
    std::vector<char> nameTable(names.sh_size);
    if (!readAt(names.sh_offset, nameTable.data(), names.sh_size)) return false;
    const size_t wanted = sizeof(ORV_VERSION_SECTION);  // with its terminating zero
    for (const Elf64_Shdr& candidate : sections) {
        // The first two tests keep memcmp inside nameTable. Comparing the terminating zero as well
        // stops a longer name that merely begins with the wanted one from matching.
        if (candidate.sh_name >= nameTable.size() || nameTable.size() - candidate.sh_name < wanted ||
            std::memcmp(nameTable.data() + candidate.sh_name, ORV_VERSION_SECTION, wanted) != 0)
            continue;
        OrvVersionSection v{};
        // A section with the right name but unfit content ends the search; ModuleBlock then tries
        // the export. A section larger than the structure is accepted, and only its beginning is
        // read.
        if (candidate.sh_type != SHT_PROGBITS || candidate.sh_size < sizeof v ||
            !readAt(candidate.sh_offset, &v, sizeof v) || std::memcmp(v.magic, ORV_VERSION_MAGIC, sizeof v.magic) != 0)
            return false;
        // Each text ends inside its field, whatever the file holds.
        v.companyName[sizeof v.companyName - 1] = v.productName[sizeof v.productName - 1] = 0;
        v.productVersion[sizeof v.productVersion - 1] = v.fileDescription[sizeof v.fileDescription - 1] = 0;
        FillBlock(block,
                  {v.fileMajor, v.fileMinor, v.fileBuild, v.fileRevision, v.productMajor, v.productMinor,
                   v.productBuild, v.productRevision},
                  {v.companyName, v.productName, v.productVersion, v.fileDescription});
        return true;
    }
    return false;
}

// The system's modules export their version (win/resources.h), or carry it in a section.
bool ModuleBlock(const std::string& path, VersionBlock& block) {
    // The section is tried first because it needs only file reads, while the export requires the
    // module to be opened and its function called.
    if (SectionBlock(path, block)) return true;
    void* module = orv::OpenModuleImage(path);
    if (!module) return false;
    auto query = reinterpret_cast<OrvVersionFn>(dlsym(module, ORV_VERSION_EXPORT));
    const OrvVersionResource* r = query ? query() : nullptr;
    if (r) {
        // Must come before dlclose: r and its texts may lie in the module's memory, and FillBlock
        // copies them into the block. Afterwards r is only compared with null.
        FillBlock(block,
                  {r->fileMajor, r->fileMinor, r->fileBuild, r->fileRevision, r->productMajor, r->productMinor,
                   r->productBuild, r->productRevision},
                  {r->companyName, r->productName, r->productVersion, r->fileDescription});
    }
    dlclose(module);
    return r != nullptr;
}

bool BuildBlock(const std::string& path, VersionBlock& block) {
    // Clearing the whole block leaves hasStrings false and the text fields empty for a source that
    // sets only the fixed part.
    block = VersionBlock{};
    block.magic = kVersionMagic;
    block.translation[0] = 0x0409;
    block.translation[1] = 1200;  // UTF-16
    // The system libraries come first, so that for them the presented release wins over whatever a
    // file at that path says.
    if (SystemLibraryBlock(path, block) || ModuleBlock(path, block)) return true;
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
}

std::string PathText(LPCSTR path) { return path ? orv::AnsiToUtf8(path) : std::string(); }
std::string PathText(LPCWSTR path) { return path ? orv::WideToUtf8(path) : std::string(); }

template <typename Char>
DWORD VersionInfoSize(const Char* path, LPDWORD handle) {
    if (handle) *handle = 0;
    // The size is the same for each file; the block is built only to learn whether the file has
    // version details, and is then dropped. VersionInfo builds it again.
    auto block = std::make_unique<VersionBlock>();
    return BuildBlock(PathText(path), *block) ? static_cast<DWORD>(sizeof(VersionBlock)) : 0;
}

template <typename Char>
BOOL VersionInfo(const Char* path, DWORD size, LPVOID data) {
    auto block = std::make_unique<VersionBlock>();
    if (!BuildBlock(PathText(path), *block)) return FALSE;
    // Tested after the block is built, so a file without version details reports that error even
    // when the buffer is too small as well.
    if (!data || size < sizeof(VersionBlock)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.get(), sizeof(VersionBlock));
    return TRUE;
}

// Sub-blocks: "\", "\VarFileInfo\Translation" and "\StringFileInfo\<language and code
// page in hexadecimal>\<name>".
template <typename Char>
BOOL QueryValue(LPCVOID data, const std::string& subBlock, LPVOID* value, UINT* length) {
    // data must be a whole block filled by VersionInfo, as no size comes with it. The pointers
    // handed out lead into it and last only as long as the caller keeps it.
    const auto* block = static_cast<const VersionBlock*>(data);
    if (!block || block->magic != kVersionMagic || !value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto answer = [&](const void* at, UINT n) {
        *value = const_cast<void*>(at);
        if (length) *length = n;
        return TRUE;
    };
    if (subBlock == "\\") return answer(&block->fixed, sizeof(VS_FIXEDFILEINFO));
    if (strcasecmp(subBlock.c_str(), "\\VarFileInfo\\Translation") == 0)
        return answer(block->translation, sizeof(block->translation));
    char prefix[40];
    // The two translation words form the key: 0x0409 and 1200, which is 0x04b0, give
    // "\StringFileInfo\040904b0\".
    std::snprintf(prefix, sizeof(prefix), "\\StringFileInfo\\%04x%04x\\", block->translation[0],
                  block->translation[1]);
    if (block->hasStrings && subBlock.size() > std::strlen(prefix) &&
        strncasecmp(subBlock.c_str(), prefix, std::strlen(prefix)) == 0) {
        const char* name = subBlock.c_str() + std::strlen(prefix);
        for (size_t i = 0; i < kStringCount; ++i) {
            if (strcasecmp(name, kStringNames[i]) != 0) continue;
            if constexpr (sizeof(Char) == 1) return answer(block->ansi[i], UINT(std::strlen(block->ansi[i]) + 1));
            else return answer(block->wide[i], UINT(u16len(block->wide[i]) + 1));
        }
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
}

}  // namespace

namespace orv {
void SetWindowsVersion(const WindowsVersion& version) {
    std::lock_guard lock(g_mutex);
    g_version = version;
}
void ResetWindowsVersion() { SetWindowsVersion(WindowsVersion{}); }
// Returns a copy made under the lock, so a caller can go on reading it while another thread sets a
// new release.
WindowsVersion GetWindowsVersion() {
    std::lock_guard lock(g_mutex);
    return g_version;
}
}  // namespace orv

BOOL GetVersionExA(LPOSVERSIONINFOA info) { return FillVersion<OSVERSIONINFOA, OSVERSIONINFOEXA>(info); }
BOOL GetVersionExW(LPOSVERSIONINFOW info) { return FillVersion<OSVERSIONINFOW, OSVERSIONINFOEXW>(info); }

DWORD GetVersion() {
    orv::WindowsVersion v = orv::GetWindowsVersion();
    // The major version is in the lowest byte and the minor in the next. NT adds 15 bits of build
    // above them, which keeps the top bit clear: 5.1 build 2600 gives 0x0A280105. Other platforms
    // set the top bit and leave the build out: 4.10 gives 0x80000A04.
    DWORD version = (v.major & 0xFF) | (v.minor & 0xFF) << 8;
    if (v.platformId == VER_PLATFORM_WIN32_NT) return version | (v.build & 0x7FFF) << 16;
    return version | 0x80000000u;
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return CopyAsciiOrNeed(SystemDirectory(orv::GetWindowsVersion()), buffer, size);
}
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    return CopyAsciiOrNeed(SystemDirectory(orv::GetWindowsVersion()), buffer, size);
}
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return CopyAsciiOrNeed(WindowsDirectory(), buffer, size); }
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return CopyAsciiOrNeed(WindowsDirectory(), buffer, size); }

int GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int size) { return GetLocaleInfoT(locale, type, data, size); }
int GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int size) { return GetLocaleInfoT(locale, type, data, size); }

DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) { return VersionInfoSize(path, handle); }
DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) { return VersionInfoSize(path, handle); }
BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data) { return VersionInfo(path, size, data); }
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD size, LPVOID data) { return VersionInfo(path, size, data); }
// The text form follows the function called here, not the one that filled the block, since a block
// holds both.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length) {
    return QueryValue<char>(block, subBlock ? orv::AnsiToUtf8(subBlock) : std::string(), value, length);
}
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length) {
    return QueryValue<WCHAR>(block, subBlock ? orv::WideToUtf8(subBlock) : std::string(), value, length);
}
