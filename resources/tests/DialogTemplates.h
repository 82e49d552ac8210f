// The dialog templates of the resource library, for the tests that make every one of them.
#pragma once

#include <win/module.h>
#include <win/prsht.h>
#include <win/resources.h>

#include <cstdint>
#include <vector>

namespace orv::test {

// A dialog procedure that leaves every message to the dialog's own handling.
inline INT_PTR CALLBACK LeaveToTheDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The ids of the dialog templates `library` lists in its table; none when it has no table.
inline std::vector<uint32_t> DialogTemplateIds(HMODULE library) {
    auto table = reinterpret_cast<OrvDialogTableFn>(
        reinterpret_cast<void*>(GetProcAddress(library, ORV_DIALOG_TABLE_EXPORT)));
    std::vector<uint32_t> ids;
    if (!table) return ids;
    uint32_t count = 0;
    const OrvDialogResource* templates = table(&count);
    for (uint32_t i = 0; i < count; ++i) ids.push_back(templates[i].id);
    return ids;
}

}  // namespace orv::test
