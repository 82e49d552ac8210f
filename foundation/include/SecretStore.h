// Secrets the product keeps for a user, such as the passwords of a printer's PDF security:
// never stored in the clear. A value is sealed with a key of the user's own (32 random
// bytes in the user's profile folder under the machine root, readable by the user alone)
// and stored as REG_BINARY. A value that was changed, moved to another name or sealed for
// another user reads as no secret at all.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

#include "RegistryKey.h"

// Fills the buffer from the kernel's random source (getrandom); FALSE when it cannot.
BOOL GetRandomBytes(void* buffer, size_t size);

// Seals a secret for storage under a value name (the name is bound into the seal, so
// a sealed value copied to another name does not open). An empty result on failure.
std::vector<BYTE> SealSecret(LPCTSTR valueName, LPCTSTR secret);
// Opens a sealed value; FALSE (and an empty secret) when it is not one sealed by this
// user's key under this name.
BOOL OpenSecret(LPCTSTR valueName, const BYTE* data, DWORD size, std::basic_string<TCHAR>* secret);

// The stored form in a registry key: an empty secret deletes the value. Nonzero for
// success.
int WriteSecret(CRegistryKey& key, LPCTSTR name, LPCTSTR secret);
// The secret under name; empty when there is none, or the value is not a sealed secret
// of this user (a plain-text value included). Nonzero when a secret was read.
int ReadSecret(CRegistryKey& key, LPCTSTR name, std::basic_string<TCHAR>* secret);
// Turns a plain-text (REG_SZ) value left by an older version into a sealed one; nonzero
// when the value is sealed afterwards or absent.
int ProtectStoredSecret(CRegistryKey& key, LPCTSTR name);

// The native path of the user's key file (for tests and the setup's clean-up).
std::string SecretKeyFilePath();
