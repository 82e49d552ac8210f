// Windows of other processes of this user and session.
#include "WindowTable.h"

namespace orv::user {

HWND FindRemoteWindow(const std::u16string*, const std::u16string*) { return nullptr; }

LRESULT SendRemote(HWND, UINT, WPARAM, LPARAM, DWORD, bool* ok) {
    *ok = false;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

}  // namespace orv::user
