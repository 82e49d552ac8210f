// Every dialog and page of the resource library gives each of its controls, and each button
// of the window around a page, a letter of its own: Alt with a letter that two share would
// do what the user did not ask for.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DialogTemplates.h"

namespace {

std::u16string TextOfWindow(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(window, text.data(), length + 1))));
    return text;
}

// The letter a text marks with "&", upper case; 0 without one ("&&" is an ampersand).
char16_t LetterIn(const std::u16string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        const char16_t c = text[i + 1];
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    }
    return 0;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

struct Holder {
    std::string what;
    int count = 0;
};

TEST(DialogMnemonics, NoTwoControlsOfATemplateOrOfAPageAndItsWindowShareALetter) {
    HMODULE library = LoadLibraryA(ORV_RESOURCE_LIBRARY);
    ASSERT_NE(library, nullptr);
    const std::vector<uint32_t> ids = orv::test::DialogTemplateIds(library);
    ASSERT_FALSE(ids.empty()) << "the resource library lists no dialog templates";
    // The buttons around the pages: the document window's row, and the printer's property
    // sheet (OK, Cancel, Apply, Help) around its pages.
    std::vector<std::u16string> documentButtons;
    for (UINT id : {10322u, 10323u, 10324u, 10138u}) {
        char16_t text[64] = {};
        ASSERT_GT(LoadStringW(library, id, text, 64), 0) << "string " << id;
        documentButtons.push_back(text);
    }
    const std::vector<std::u16string> printerButtons{u"OK", u"Cancel", u"&Apply", u"Help"};
    const std::vector<uint32_t> printerPages{30, 35, 1007, 36};
    HWND owner = CreateWindowExW(0, u"static", u"owner", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    for (const uint32_t id : ids) {
        HWND dialog = CreateDialogParamW(library, MAKEINTRESOURCEW(id), owner, orv::test::LeaveToTheDialog, 0);
        ASSERT_NE(dialog, nullptr) << "dialog " << id;
        std::map<char16_t, Holder> letters;
        auto take = [&](const std::u16string& text, const std::string& what) {
            if (char16_t c = LetterIn(text)) {
                Holder& h = letters[c];
                h.what += (h.what.empty() ? "" : " and ") + what;
                ++h.count;
            }
        };
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char16_t cls[16] = {};
            GetClassNameW(c, cls, 16);
            const bool label = std::u16string(cls) == u"Static";
            if (label && (GetWindowLongW(c, GWL_STYLE) & SS_NOPREFIX)) continue;
            take(TextOfWindow(c), "\"" + Narrow(TextOfWindow(c)) + "\"");
        }
        if (GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD) {
            const bool printer = std::find(printerPages.begin(), printerPages.end(), id) != printerPages.end();
            for (const std::u16string& button : printer ? printerButtons : documentButtons)
                take(button, "the window's \"" + Narrow(button) + "\"");
        }
        for (const auto& [letter, holder] : letters)
            EXPECT_EQ(holder.count, 1) << "dialog " << id << ": " << holder.what << " share the letter "
                                       << static_cast<char>(letter);
        DestroyWindow(dialog);
    }
    DestroyWindow(owner);
    FreeLibrary(library);
}

}  // namespace
