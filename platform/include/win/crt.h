// The C runtime functions whose Windows behaviour the system code relies on and glibc
// does not have or gives differently: paths are Windows paths (see win/file.h). The
// printf family with Windows return conventions is in win/wstring.h.
#pragma once

#include <cstdint>
#include <ctime>

#include <win/types.h>

#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFCHR 0x2000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080

// The times are reached as st_atime, st_mtime and st_ctime, which <sys/stat.h> spells as
// macros over st_atim.tv_sec and friends; the record takes the same shape so that both
// spellings work in any order of includes.
struct _stat_time {
    time_t tv_sec;
};
struct _stat {
    uint32_t st_dev;
    uint16_t st_ino;
    uint16_t st_mode;
    int16_t st_nlink;
    int16_t st_uid;
    int16_t st_gid;
    uint32_t st_rdev;
    int32_t st_size;  // -1 for files beyond 2 GB
    _stat_time st_atim;
    _stat_time st_mtim;
    _stat_time st_ctim;
};
#define st_atime st_atim.tv_sec
#define st_mtime st_mtim.tv_sec
#define st_ctime st_ctim.tv_sec

// The full Windows path of a relative or absolute one. A null buffer gives a malloc'ed
// one of _MAX_PATH; null (errno ERANGE) when the path does not fit maxLength.
char* _fullpath(char* absolutePath, const char* relativePath, size_t maxLength);
WCHAR* _wfullpath(WCHAR* absolutePath, const WCHAR* relativePath, size_t maxLength);

// 0 and the entry's type, size and times, or -1 with errno. As on Windows a path ending in
// "\" (other than a root) names nothing.
int _stat(const char* path, struct _stat* buffer);
int _wstat(const WCHAR* path, struct _stat* buffer);

// Splits a path into drive ("C:"), folder (with its trailing "\"), name and extension (with
// its "."); each output may be null and is cut to its _MAX_ size.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext);
// The reverse: drive, folder ("\" added when missing), name and extension ("." added when
// missing), into a buffer of _MAX_PATH.
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);
void _wmakepath(WCHAR* path, const WCHAR* drive, const WCHAR* dir, const WCHAR* fname, const WCHAR* ext);

#ifdef UNICODE
#define _tfullpath _wfullpath
#define _tstat _wstat
#define _tsplitpath _wsplitpath
#define _tmakepath _wmakepath
#else
#define _tfullpath _fullpath
#define _tstat _stat
#define _tsplitpath _splitpath
#define _tmakepath _makepath
#endif
