// Modules: LoadLibrary over dlopen with the platform's search order.
#include <aclapi.h>
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/module.h>
#include <win/resources.h>
#include <win/version.h>
#include <win/security.h>
#include <wtsapi32.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "PrivateFiles.h"

namespace fs = std::filesystem;

namespace {

// "name.dll" becomes "name.so"; a name without an extension gets ".so".
std::string LibraryFileName(std::string name) {
    fs::path p(name);
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".dll" || ext == ".drv" || ext == ".ocx") return p.replace_extension(".so").string();
    if (ext.empty() && !name.empty() && name.back() != '.') return name + ".so";
    return name;
}

std::string ExecutableFolder() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    return fs::path(std::string(buf.data(), n)).parent_path().string();
}

// Only a full path counts: for the program itself the loader answers the name it was
// started by ("./program", "bin/program"), which names a folder relative to whatever the
// current folder is by the time of the search.
std::string FolderOfAddress(const void* address) {
    Dl_info info;
    if (address && dladdr(address, &info) && info.dli_fname && info.dli_fname[0] == '/')
        return fs::path(info.dli_fname).parent_path().string();
    return {};
}

// --- The system's own libraries ---
// The platform's functions are part of every program; a program that takes them by name
// from a system library gets them from these tables.

struct SystemExport {
    const char* name;
    void* function;
};

template <typename F>
void* Address(F* function) {
    return reinterpret_cast<void*>(function);
}

struct SystemLibrary {
    const char* fileName;
    std::vector<SystemExport> exports;
};

const std::vector<SystemLibrary>& SystemLibraries() {
    static const auto* libraries = new std::vector<SystemLibrary>{
        {"kernel32.dll",
         {{"GetVersionExA", Address(GetVersionExA)},
          {"GetVersionExW", Address(GetVersionExW)},
          {"ProcessIdToSessionId", Address(ProcessIdToSessionId)},
          {"SetTermsrvAppInstallMode", Address(SetTermsrvAppInstallMode)},
          {"TermsrvAppInstallMode", Address(TermsrvAppInstallMode)},
          {"WTSGetActiveConsoleSessionId", Address(WTSGetActiveConsoleSessionId)}}},
        {"advapi32.dll",
         {{"SetNamedSecurityInfoA", Address(SetNamedSecurityInfoA)},
          {"SetNamedSecurityInfoW", Address(SetNamedSecurityInfoW)}}},
        {"wtsapi32.dll",
         {{"WTSEnumerateProcessesA", Address(WTSEnumerateProcessesA)},
          {"WTSFreeMemory", Address(WTSFreeMemory)},
          {"WTSQuerySessionInformationA", Address(WTSQuerySessionInformationA)},
          {"WTSQueryUserToken", Address(WTSQueryUserToken)}}},
    };
    return *libraries;
}

// The module handle of a system library is the address of its table entry.
const SystemLibrary* SystemLibraryOf(HMODULE module) {
    for (const auto& library : SystemLibraries())
        if (module == reinterpret_cast<HMODULE>(const_cast<SystemLibrary*>(&library))) return &library;
    return nullptr;
}

std::string SystemDirectoryText() {
    char system[MAX_PATH];
    UINT n = GetSystemDirectoryA(system, MAX_PATH);
    return n > 0 && n < MAX_PATH ? orv::AnsiToUtf8(system) : std::string();
}

// A system library named bare or in the system folder.
HMODULE SystemLibraryNamed(const std::string& windowsName) {
    size_t slash = windowsName.find_last_of("\\/");
    std::string file = slash == std::string::npos ? windowsName : windowsName.substr(slash + 1);
    if (slash != std::string::npos && strcasecmp(windowsName.substr(0, slash).c_str(), SystemDirectoryText().c_str()))
        return nullptr;
    std::string withExtension = file.find('.') == std::string::npos ? file + ".dll" : file;
    for (const auto& library : SystemLibraries())
        if (strcasecmp(library.fileName, withExtension.c_str()) == 0)
            return reinterpret_cast<HMODULE>(const_cast<SystemLibrary*>(&library));
    return nullptr;
}

// --- Entry points of loaded libraries ---

using EntryPoint = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// How often each library was loaded through LoadLibrary; its entry point sees the first
// load and the last free.
std::recursive_mutex g_loadLock;
std::map<void*, int>& LoadCounts() {
    static auto* counts = new std::map<void*, int>;
    return *counts;
}

EntryPoint EntryPointOf(void* handle) { return reinterpret_cast<EntryPoint>(dlsym(handle, "DllMain")); }

// The folders the spooler keeps printer drivers in, for the components the drivers load.
std::vector<std::string> DriverFolders() {
    std::vector<std::string> folders;
    std::string system = SystemDirectoryText();
    if (system.empty()) return folders;
    for (const char* sub : {"\\spool\\drivers\\W32X86\\3", "\\spool\\drivers\\W32X86", ""}) {
        std::string native;
        if (orv::ToNativePath(system + sub, native)) folders.push_back(native);
    }
    return folders;
}

// A process or system out of descriptors or memory: no fault of the file nor of its place.
bool ShortOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// Code runs as the user who loads it: a library that another user placed, or could have
// replaced, is not loaded. `refused` says whether it was refused for its place, rather than
// not judged for want of descriptors or memory.
bool Trusted(const std::string& path, bool* refused) {
    *refused = false;
    std::string why;
    errno = 0;
    if (path.find('/') == std::string::npos || orv::TrustedPath(path, why)) return true;
    const int error = errno;
    std::fprintf(stderr, "orbisk2: library %s not loaded: %s\n", path.c_str(), why.c_str());
    *refused = !ShortOfResources(error);
    SetLastError(*refused ? ERROR_ACCESS_DENIED : orv::Win32ErrorFromErrno(error));
    return false;
}

// Why dlopen failed: a process or system out of descriptors or memory cannot open or map the
// file (or one it needs), and that is no fault of the file; anything else is the file's (not
// a library of this machine's kind, or one whose needs are missing).
DWORD LoadFailure(const std::string& path) {
    const char* said = dlerror();
    const std::string text = said ? said : "";
    for (int cause : {EMFILE, ENFILE, ENOMEM})
        if (text.find(std::strerror(cause)) != std::string::npos) return orv::Win32ErrorFromErrno(cause);
    // The loader's words may not name the cause: the file opened again tells it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) close(fd);
    if (fd < 0 && ShortOfResources(error)) return orv::Win32ErrorFromErrno(error);
    return ERROR_BAD_FORMAT;
}

// `refused`, when given, tells a file refused for its place from one that failed to load.
HMODULE Open(const std::string& path, bool* refused = nullptr) {
    std::lock_guard<std::recursive_mutex> guard(g_loadLock);
    if (refused) *refused = false;
    // A library this process still holds from an earlier load is taken again without a look
    // at its file and folders: what runs is what was mapped when it was judged, and that
    // look costs dozens of system calls on every load.
    if (void* held = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
        auto it = LoadCounts().find(held);
        if (it != LoadCounts().end()) {
            ++it->second;  // this dlopen's reference is the new load's
            SetLastError(ERROR_SUCCESS);
            return static_cast<HMODULE>(held);
        }
        dlclose(held);
    }
    bool placeRefused = false;
    if (!Trusted(path, &placeRefused)) {
        if (refused) *refused = placeRefused;
        return nullptr;
    }
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        SetLastError(LoadFailure(path));
        return nullptr;
    }
    int& count = LoadCounts()[h];
    if (count++ == 0) {
        // The library's entry point sees its first load; a refusal fails the load.
        EntryPoint entry = EntryPointOf(h);
        if (entry && !entry(static_cast<HINSTANCE>(h), DLL_PROCESS_ATTACH, nullptr)) {
            LoadCounts().erase(h);
            dlclose(h);
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<HMODULE>(h);
}

HMODULE Load(const std::string& windowsName, const void* caller) {
    if (windowsName.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string file = LibraryFileName(windowsName);
    std::vector<std::string> candidates;
    if (file.find('\\') != std::string::npos || file.find('/') != std::string::npos) {
        std::string native;
        if (orv::ToNativePath(file, native)) candidates.push_back(native);
    } else {
        // Never the current folder, unlike Windows: a program started from a folder others
        // may write (a shared project folder, a download folder) would run the code they put
        // there as the user. For the same reason a relative entry of ORV2_LIBRARY_PATH counts
        // for nothing.
        std::vector<std::string> folders = {ExecutableFolder(), FolderOfAddress(caller)};
        for (auto& folder : DriverFolders()) folders.push_back(std::move(folder));
        // The platform's own loadable libraries (Simple MAPI) lie beside the platform, as
        // a system's do in its system folder.
        folders.push_back(FolderOfAddress(reinterpret_cast<const void*>(&ExecutableFolder)));
        if (const char* extra = std::getenv("ORV2_LIBRARY_PATH")) {
            std::string list = extra;
            for (size_t start = 0; start <= list.size();) {
                size_t end = list.find(':', start);
                if (end == std::string::npos) end = list.size();
                if (end > start && list[start] == '/') folders.push_back(list.substr(start, end - start));
                start = end + 1;
            }
        }
        for (const auto& folder : folders)
            if (!folder.empty()) candidates.push_back(folder + "/" + file);
    }
    // A file refused for its place (one another user put in a folder of the search, say)
    // does not hide a trusted one further down the list: the search goes on, and fails as
    // refused only when nothing else is found.
    bool refusedOne = false;
    for (const auto& path : candidates) {
        if (!fs::exists(path)) continue;
        bool refused = false;
        if (HMODULE module = Open(path, &refused); module || !refused) return module;
        refusedOne = true;
    }
    if (refusedOne) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The system's own libraries, unless a file of their name stands in for them.
    if (HMODULE system = SystemLibraryNamed(windowsName)) {
        SetLastError(ERROR_SUCCESS);
        return system;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
    return name ? Load(orv::AnsiToUtf8(name), __builtin_return_address(0)) : (SetLastError(ERROR_INVALID_PARAMETER), nullptr);
}

HMODULE LoadLibraryW(LPCWSTR name) {
    return name ? Load(orv::WideToUtf8(name), __builtin_return_address(0)) : (SetLastError(ERROR_INVALID_PARAMETER), nullptr);
}

BOOL FreeLibrary(HMODULE module) {
    if (module && SystemLibraryOf(module)) return TRUE;
    std::lock_guard<std::recursive_mutex> guard(g_loadLock);
    auto it = module ? LoadCounts().find(module) : LoadCounts().end();
    if (it == LoadCounts().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--it->second == 0) {
        LoadCounts().erase(it);
        if (EntryPoint entry = EntryPointOf(module)) entry(static_cast<HINSTANCE>(module), DLL_PROCESS_DETACH, nullptr);
    }
    dlclose(module);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (const SystemLibrary* library = module ? SystemLibraryOf(module) : nullptr) {
        if (name && !IS_INTRESOURCE(name))
            for (const auto& e : library->exports)
                if (std::strcmp(e.name, name) == 0) return reinterpret_cast<FARPROC>(e.function);
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* handle = module ? static_cast<void*>(module) : dlopen(nullptr, RTLD_NOW);
    void* symbol = (handle && name && !IS_INTRESOURCE(name)) ? dlsym(handle, name) : nullptr;
    if (!module && handle) dlclose(handle);
    if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) {
        static void* self = dlopen(nullptr, RTLD_NOW);
        return static_cast<HMODULE>(self);
    }
    if (HMODULE system = SystemLibraryNamed(orv::AnsiToUtf8(name))) return system;
    std::string file = LibraryFileName(orv::AnsiToUtf8(name));
    void* h = dlopen(fs::path(file).filename().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    dlclose(h);  // the module handle does not add a reference
    return static_cast<HMODULE>(h);
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    return name ? GetModuleHandleA(orv::WideToAnsi(name).c_str()) : GetModuleHandleA(nullptr);
}

namespace orv {
void* OpenModuleImage(const std::string& windowsPath) {
    std::string native;
    bool refused = false;
    if (!ToNativePath(LibraryFileName(windowsPath), native) || !fs::exists(native) || !Trusted(native, &refused))
        return nullptr;
    return dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string SystemModulePath(HMODULE module) {
    const SystemLibrary* library = module ? SystemLibraryOf(module) : nullptr;
    std::string native;
    if (!library || !ToNativePath(SystemDirectoryText() + "\\" + library->fileName, native)) return {};
    return native;
}
}  // namespace orv
