// Modules: LoadLibrary over dlopen with the platform's search order.
#include <windows.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

std::string FolderOfAddress(const void* address) {
    Dl_info info;
    if (address && dladdr(address, &info) && info.dli_fname && *info.dli_fname)
        return fs::path(info.dli_fname).parent_path().string();
    return {};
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
        std::vector<std::string> folders = {ExecutableFolder(), FolderOfAddress(caller), fs::current_path().string()};
        if (const char* extra = std::getenv("ORV2_LIBRARY_PATH")) {
            std::string list = extra;
            for (size_t start = 0; start <= list.size();) {
                size_t end = list.find(':', start);
                if (end == std::string::npos) end = list.size();
                if (end > start) folders.push_back(list.substr(start, end - start));
                start = end + 1;
            }
        }
        for (const auto& folder : folders)
            if (!folder.empty()) candidates.push_back(folder + "/" + file);
    }
    for (const auto& path : candidates) {
        if (!fs::exists(path)) continue;
        if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            SetLastError(ERROR_SUCCESS);
            return static_cast<HMODULE>(h);
        }
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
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
    if (!module || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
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
