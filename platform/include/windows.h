// The platform layer's view of Windows: every service the system code calls, by the
// names the platform uses, implemented over Linux in platform/.
#pragma once

#include <win/types.h>
#include <win/error.h>
#include <win/handles.h>
#include <win/memory.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/time.h>
#include <win/module.h>
#include <win/msgbox.h>
#include <win/user.h>
#include <win/controls.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/richedit.h>
#include <win/colordlg.h>
#include <win/locale.h>
#include <win/gdi.h>
#include <win/printdc.h>
#include <win/registry.h>
#include <win/environment.h>
#include <win/profile.h>
#include <win/version.h>
#include <win/gdirecords.h>
#include <win/gdibitmap.h>
#include <win/gditext.h>
#include <win/gdidraw.h>
#include <win/crt.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/pipe.h>
#include <win/security.h>
#include <win/services.h>
#include <win/spool.h>
