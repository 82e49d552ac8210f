// Opening a file or a folder tree to every user of a machine, through its access control
// list.
#pragma once

#include <win/types.h>

// Lets everyone read, write and execute the file, or the folder with everything in it.
// Nobody but the owner and the administrators may delete, change the permissions or take
// ownership, so no user can replace what another put there. Links inside a folder are
// not followed. 1 when every entry was changed; 0 at the first failure and on 95/98/Me.
BOOL GrantEveryoneAccess(LPCTSTR path);
