// Generic-text mappings: the foundation library is one source built with 8-bit text
// and with UTF-16 text (UNICODE defined).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <win/wstring.h>

#ifdef UNICODE
// Lengths and counts are in UTF-16 units, not characters or bytes: a character outside the basic
// plane counts as two, and a buffer of n units needs n * sizeof(TCHAR) bytes.
#define _tcslen u16len
#define _tcscpy u16cpy
#define _tcsncpy u16ncpy
#define _tcscat u16cat
#define _tcsncat u16ncat
#define _tcscmp u16cmp
#define _tcsncmp u16ncmp
#define _tcsicmp u16icmp
#define _tcsnicmp u16nicmp
#define _tcschr u16chr
#define _tcsrchr u16rchr
#define _tcsstr u16str
#define _tcsdup u16dup
#define _tcsupr u16upr
#define _tcslwr u16lwr
#define _tcstol u16tol
#define _tcstoul u16toul
#define _tcstod u16tod
#define _ttoi u16toi
#define _totupper u16toupper
#define _totlower u16tolower
#define _vsntprintf _vsnwprintf
#define _sntprintf _snwprintf
#else
#define _tcslen strlen
#define _tcscpy strcpy
#define _tcsncpy strncpy
#define _tcscat strcat
#define _tcsncat strncat
#define _tcscmp strcmp
#define _tcsncmp strncmp
// Whole strings are compared by the platform's lstrcmpiA, counted ones by the C library's
// strncasecmp, which folds single bytes by the C locale.
#define _tcsicmp lstrcmpiA
#define _tcsnicmp strncasecmp
#define _tcschr strchr
#define _tcsrchr strrchr
#define _tcsstr strstr
#define _tcsdup strdup
#define _tcstol strtol
#define _tcstoul strtoul
#define _tcstod strtod
#define _ttoi atoi
// toupper and tolower accept EOF or an unsigned char value, so cast a plain char that may be
// negative first.
#define _totupper toupper
#define _totlower tolower
#define _vsntprintf _vsnprintf
#define _sntprintf _snprintf
#endif
