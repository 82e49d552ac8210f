// Every dialog and page of the resource library speaks in the system's message font, the
// font of the frames, tabs, menus and message boxes around them: one face and one height
// on the screen, whichever page a window shows.
#include <gtest/gtest.h>
#include <win/module.h>
#include <win/controls.h>

#include <string>
#include <vector>

#include "DialogTemplates.h"

namespace {

LOGFONTW FontOf(HWND window) {
    LOGFONTW font{};
    auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (!handle) handle = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));  // what a control without one draws with
    GetObjectW(handle, sizeof font, &font);
    return font;
}

std::string Face(const LOGFONTW& font) {
    std::string face;
    for (const char16_t* c = font.lfFaceName; *c; ++c) face += static_cast<char>(*c);
    return face;
}

TEST(DialogFonts, EveryControlOfEveryTemplateHasTheMessageFont) {
    HMODULE library = LoadLibraryA(ORV_RESOURCE_LIBRARY);
    ASSERT_NE(library, nullptr);
    const std::vector<uint32_t> ids = orv::test::DialogTemplateIds(library);
    ASSERT_FALSE(ids.empty()) << "the resource library lists no dialog templates";
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    const LOGFONTW& message = metrics.lfMessageFont;
    HWND owner = CreateWindowExW(0, u"static", u"owner", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    for (const uint32_t id : ids) {
        HWND dialog = CreateDialogParamW(library, MAKEINTRESOURCEW(id), owner, orv::test::LeaveToTheDialog, 0);
        ASSERT_NE(dialog, nullptr) << "dialog " << id;
        int controls = 0;
        for (HWND control = GetWindow(dialog, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
            const LOGFONTW font = FontOf(control);
            EXPECT_EQ(Face(font), Face(message)) << "dialog " << id << ", control " << GetDlgCtrlID(control);
            EXPECT_EQ(font.lfHeight, message.lfHeight) << "dialog " << id << ", control " << GetDlgCtrlID(control);
            ++controls;
        }
        EXPECT_GT(controls, 0) << "dialog " << id << " was made without its controls";
        DestroyWindow(dialog);
    }
    DestroyWindow(owner);
    FreeLibrary(library);
}

}  // namespace
