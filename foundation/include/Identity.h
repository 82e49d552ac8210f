// The current user's identity: SIDs of accounts and whether the user is an administrator.
#pragma once

#include <windows.h>

// The SID of an account on the local machine, in a block the caller frees with free();
// null when the account is not known.
PSID GetCurrentSid(LPCTSTR account);
PSID GetCurrentUserSid();
// 1 when the caller's token holds BUILTIN\Administrators as an enabled group, 0 when it
// does not, -1 when that cannot be told.
int IsUserAdmin();
