// A handler library for the sheet tests: it notes in the environment the page room and
// sheet mode it was given and claims as many pages as ORV_TEST_HANDLER_CLAIM says,
// filling each slot it claims within the room with a copy of the first own page.
#include <win/module.h>
#include <win/prsht.h>

#include <cstdlib>
#include <string>

#include "HandlerExports.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT DWORD CreateHandlerW(LPCWSTR, DispatcherCallbackProc, int mode, void* pages, int* pageCount) {
    const int room = pageCount ? *pageCount : -1;
    setenv("ORV_TEST_HANDLER_ROOM", std::to_string(room).c_str(), 1);
    setenv("ORV_TEST_HANDLER_MODE", std::to_string(mode).c_str(), 1);
    const char* claim = getenv("ORV_TEST_HANDLER_CLAIM");
    const int claimed = claim ? atoi(claim) : 0;
    auto* records = static_cast<PROPSHEETPAGEW*>(pages);
    // The own pages lie before the free slots; a device sheet has none, so the About page
    // of the resource library stands for the handler's pages there.
    for (int i = 0; records && i < claimed && i < room; ++i) {
        records[i] = PROPSHEETPAGEW{};
        records[i].dwSize = sizeof(PROPSHEETPAGEW);
        records[i].hInstance = GetModuleHandleW(u"orvr232.dll");
        records[i].pszTemplate = MAKEINTRESOURCEW(36);
        records[i].pfnDlgProc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
    }
    if (pageCount) *pageCount = claimed;
    return 7;
}

EXPORT void DeleteHandler(DWORD handler) { setenv("ORV_TEST_HANDLER_DELETED", std::to_string(handler).c_str(), 1); }
EXPORT void PreUnload() { setenv("ORV_TEST_HANDLER_UNLOADED", "1", 1); }
