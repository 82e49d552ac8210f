// C runtime functions with their Windows behaviour over Windows paths.
#include <sys/stat.h>
#include <win/file.h>
#include <win/crt.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Char>
size_t Length(const Char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

template <typename Char>
bool IsSeparator(Char c) {
    return c == '\\' || c == '/';
}

// Copies the characters from `from` up to but not including `to`, cut to size - 1 so that the
// terminator fits. A null out means the caller does not want that part. size must be at least 1,
// since size - 1 is unsigned and would wrap.
template <typename Char>
void CopyPart(Char* out, size_t size, const Char* from, const Char* to) {
    if (!out) return;
    size_t n = std::min<size_t>(static_cast<size_t>(to - from), size - 1);
    std::copy(from, from + n, out);
    out[n] = 0;
}

// Cuts path at three points, start, name and dot, so the parts join up to the whole text unless
// one was clipped. "C:\dir\a.tar.gz" yields "C:", "\dir\", "a.tar" and ".gz". No lengths are
// passed in, so each non-null output must hold its full _MAX_ size.
template <typename Char>
void SplitPath(const Char* path, Char* drive, Char* dir, Char* fname, Char* ext) {
    const Char* p = path;
    const Char* start = p;
    if (p[0] && p[1] == ':') {
        CopyPart(drive, _MAX_DRIVE, p, p + 2);
        start = p + 2;
    } else if (drive) {
        drive[0] = 0;
    }
    const Char* end = start + Length(start);
    const Char* name = start;
    for (const Char* q = start; q < end; ++q) {
        if (IsSeparator(*q)) name = q + 1;
    }
    // Without a dot in the name, dot stays at end and the extension comes out empty. The search
    // begins at name, so the folder's dot in "C:\v1.2\file" is ignored. The last dot wins, and
    // ".profile" is all extension.
    const Char* dot = end;
    for (const Char* q = name; q < end; ++q) {
        if (*q == '.') dot = q;
    }
    CopyPart(dir, _MAX_DIR, start, name);
    CopyPart(fname, _MAX_FNAME, name, dot);
    CopyPart(ext, _MAX_EXT, dot, end);
}

// Joins the parts in a string of its own, so path may be the same buffer as one of the inputs.
// Null or empty parts are left out. "C", "dir", "a" and "txt" give "C:dir\a.txt": the missing
// separator and dot are added, but none goes between drive and folder.
template <typename Char>
void MakePath(Char* path, const Char* drive, const Char* dir, const Char* fname, const Char* ext) {
    std::basic_string<Char> out;
    if (drive && drive[0]) {
        // Only the first character counts, so "C" and "C:" give the same result.
        out += drive[0];
        out += ':';
    }
    if (dir && dir[0]) {
        out += dir;
        if (!IsSeparator(out.back())) out += '\\';
    }
    if (fname) out += fname;
    if (ext && ext[0]) {
        if (ext[0] != '.') out += '.';
        out += ext;
    }
    // A longer result is cut without an error; path must have room for _MAX_PATH characters.
    size_t n = std::min<size_t>(out.size(), _MAX_PATH - 1);
    std::copy(out.begin(), out.begin() + n, path);
    path[n] = 0;
}

template <typename Char>
int Stat(const Char* path, struct _stat* buffer) {
    if (!path || !buffer) {
        errno = EINVAL;
        return -1;
    }
    size_t length = Length(path);
    // "C:\dir\" names nothing on Windows; the roots "C:\" and "\" do.
    bool root = (length == 3 && path[1] == ':') || length == 1;
    if (length == 0 || (IsSeparator(path[length - 1]) && !root)) {
        errno = ENOENT;
        return -1;
    }
    std::string native;
    if (!orv::ToNativePath(std::basic_string<Char>(path), native)) {
        errno = ENOENT;
        return -1;
    }
    struct stat st {};
    // errno keeps the value the host's stat gave it.
    if (::stat(native.c_str(), &st) != 0) return -1;
    *buffer = {};
    // Whatever is neither a folder nor a regular file, such as a pipe or a socket, is reported as
    // a character device.
    uint16_t mode = S_ISDIR(st.st_mode) ? _S_IFDIR : S_ISREG(st.st_mode) ? _S_IFREG : _S_IFCHR;
    mode |= _S_IREAD;
    if (st.st_mode & S_IWUSR) mode |= _S_IWRITE;
    if (S_ISDIR(st.st_mode)) mode |= 0x0040;  // folders are searchable
    buffer->st_mode = mode;
    buffer->st_nlink = 1;
    // 2147483647 bytes is the largest size reported as it is; one byte more gives -1.
    buffer->st_size = st.st_size > INT32_MAX ? -1 : static_cast<int32_t>(st.st_size);
    buffer->st_atime = st.st_atim.tv_sec;
    buffer->st_mtime = st.st_mtim.tv_sec;
    buffer->st_ctime = st.st_ctim.tv_sec;
    return 0;
}

}  // namespace

// A null or empty relativePath stands for the current folder. With a null absolutePath the result
// is allocated with malloc, maxLength is ignored and the caller must free it.
char* _fullpath(char* absolutePath, const char* relativePath, size_t maxLength) {
    char full[_MAX_PATH];
    DWORD n = GetFullPathNameA(relativePath && relativePath[0] ? relativePath : ".", _MAX_PATH, full, nullptr);
    if (n == 0 || n >= _MAX_PATH) {
        errno = n == 0 ? ENOENT : ERANGE;
        return nullptr;
    }
    if (!absolutePath) {
        absolutePath = static_cast<char*>(std::malloc(_MAX_PATH));
        if (!absolutePath) return nullptr;
        maxLength = _MAX_PATH;
    }
    // n leaves out the terminator: a path of 10 characters needs a maxLength of 11.
    if (n + 1 > maxLength) {
        errno = ERANGE;
        return nullptr;
    }
    std::memcpy(absolutePath, full, n + 1);
    return absolutePath;
}

// Works as _fullpath does, but maxLength counts characters, so the byte counts for malloc and
// memcpy are multiplied by sizeof(WCHAR).
WCHAR* _wfullpath(WCHAR* absolutePath, const WCHAR* relativePath, size_t maxLength) {
    WCHAR full[_MAX_PATH];
    DWORD n = GetFullPathNameW(relativePath && relativePath[0] ? relativePath : u".", _MAX_PATH, full, nullptr);
    if (n == 0 || n >= _MAX_PATH) {
        errno = n == 0 ? ENOENT : ERANGE;
        return nullptr;
    }
    if (!absolutePath) {
        absolutePath = static_cast<WCHAR*>(std::malloc(_MAX_PATH * sizeof(WCHAR)));
        if (!absolutePath) return nullptr;
        maxLength = _MAX_PATH;
    }
    if (n + 1 > maxLength) {
        errno = ERANGE;
        return nullptr;
    }
    std::memcpy(absolutePath, full, (n + 1) * sizeof(WCHAR));
    return absolutePath;
}

int _stat(const char* path, struct _stat* buffer) { return Stat(path, buffer); }
int _wstat(const WCHAR* path, struct _stat* buffer) { return Stat(path, buffer); }

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    SplitPath(path ? path : "", drive, dir, fname, ext);
}
void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext) {
    SplitPath(path ? path : u"", drive, dir, fname, ext);
}
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
    MakePath(path, drive, dir, fname, ext);
}
void _wmakepath(WCHAR* path, const WCHAR* drive, const WCHAR* dir, const WCHAR* fname, const WCHAR* ext) {
    MakePath(path, drive, dir, fname, ext);
}
