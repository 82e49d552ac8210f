// Every dialog and page of the resource library gives each of its controls, and each button
// of the window around a page, a letter of its own: Alt with a letter that two share would
// do what the user did not ask for.
#include <gtest/gtest.h>
#include <win/module.h>
#include <win/controls.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DialogTemplates.h"
#include "StringIds.h"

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
    RECT rect{};  // empty for the buttons of the window around a page and for group boxes
};

// Two controls in one place are shown one at a time (the tab shows the one that applies):
// they may share a letter.
bool InOnePlace(const Holder& a, const Holder& b) {
    RECT common{};
    return IntersectRect(&common, &a.rect, &b.rect) != FALSE;
}

TEST(DialogMnemonics, NoTwoControlsOfATemplateOrOfAPageAndItsWindowShareALetter) {
    HMODULE library = LoadLibraryA(ORV_RESOURCE_LIBRARY);
    ASSERT_NE(library, nullptr);
    const std::vector<uint32_t> ids = orv::test::DialogTemplateIds(library);
    ASSERT_FALSE(ids.empty()) << "the resource library lists no dialog templates";
    // The buttons around the pages: the document window's row, and the printer's property
    // sheet (OK, Cancel, Apply, Help) around its pages.
    std::vector<std::u16string> documentButtons;
    for (UINT id : {IDS_DOC_VIEW, IDS_DOC_SAVE, IDS_DOC_EMAIL, IDS_HELP_BUTTON}) {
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
        std::map<char16_t, std::vector<Holder>> letters;
        auto take = [&](const std::u16string& text, const std::string& what, RECT rect) {
            if (char16_t c = LetterIn(text)) letters[c].push_back(Holder{what, rect});
        };
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char16_t cls[16] = {};
            GetClassNameW(c, cls, 16);
            const bool label = std::u16string(cls) == u"Static";
            if (label && (GetWindowLongW(c, GWL_STYLE) & SS_NOPREFIX)) continue;
            RECT r{};
            // A group box holds the controls it overlaps.
            if (label || (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) != BS_GROUPBOX) GetWindowRect(c, &r);
            take(TextOfWindow(c), "\"" + Narrow(TextOfWindow(c)) + "\"", r);
        }
        if (GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD) {
            const bool printer = std::find(printerPages.begin(), printerPages.end(), id) != printerPages.end();
            for (const std::u16string& button : printer ? printerButtons : documentButtons)
                take(button, "the window's \"" + Narrow(button) + "\"", RECT{});
        }
        for (const auto& [letter, holders] : letters)
            for (size_t i = 0; i < holders.size(); ++i)
                for (size_t k = i + 1; k < holders.size(); ++k)
                    EXPECT_TRUE(InOnePlace(holders[i], holders[k]))
                        << "dialog " << id << ": " << holders[i].what << " and " << holders[k].what
                        << " share the letter " << static_cast<char>(letter);
        DestroyWindow(dialog);
    }
    DestroyWindow(owner);
    FreeLibrary(library);
}

std::u16string ClassOf(HWND window) {
    char16_t cls[32] = {};
    GetClassNameW(window, cls, 32);
    return cls;
}

// Whether a control is one the user works with: Tab stops, and the buttons (radio buttons
// of a group are reached with the arrows, not Tab).
bool TakesTheFocus(HWND c) {
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    const std::u16string cls = ClassOf(c);
    if (cls == u"Static" || cls == u"msctls_updown32") return false;
    if (cls == u"Button") {
        const LONG type = style & BS_TYPEMASK;
        if (type == BS_GROUPBOX || type == BS_OWNERDRAW) return false;
        return true;
    }
    return (style & WS_TABSTOP) != 0;
}

bool IsGroupBox(HWND c) {
    return ClassOf(c) == u"Button" && (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// The letter that leads to `c`: its own for a button, else that of the label before it (a
// label's or a group box's letter goes to the next Tab stop after it); 0 without one.
char16_t LetterLeadingTo(HWND c) {
    if (ClassOf(c) == u"Button") return LetterIn(TextOfWindow(c));
    for (HWND before = GetWindow(c, GW_HWNDPREV); before; before = GetWindow(before, GW_HWNDPREV)) {
        if (IsGroupBox(before)) {
            if (const char16_t letter = LetterIn(TextOfWindow(before))) return letter;
            continue;  // a frame without a letter passes the one before on
        }
        if (ClassOf(before) == u"Static") {
            if (GetWindowLongW(before, GWL_STYLE) & SS_NOPREFIX) return 0;
            const char16_t letter = LetterIn(TextOfWindow(before));
            if (letter || !TextOfWindow(before).empty()) return letter;
            continue;  // an empty static only holds a place
        }
        if (TakesTheFocus(before)) return 0;
    }
    return 0;
}

TEST(DialogMnemonics, EveryControlTheUserWorksHasALetter) {
    HMODULE library = LoadLibraryA(ORV_RESOURCE_LIBRARY);
    ASSERT_NE(library, nullptr);
    const std::vector<uint32_t> ids = orv::test::DialogTemplateIds(library);
    ASSERT_FALSE(ids.empty()) << "the resource library lists no dialog templates";
    // Every template: the document window's pages and dialogs, the printer's pages and the
    // custom paper dialog, the setup's dialogs and the job's properties. OK and Cancel
    // answer Enter and Escape. Controls reached otherwise, by id within their template:
    const std::vector<std::pair<uint32_t, std::vector<int>>> ledOtherwise{
        // the bookmarks tab's font list and size, which its Level buttons (Alt+1..9) lead
        // to and which follow them with Tab;
        {324, {3320, 3321}},
        // the list and the tree that fill a pane of the mini sheet, reached by its tab;
        {326, {183}},
        {338, {3058}},
        // the About tab's focus sink, kept out of sight;
        {302, {300}},
        // the fields that belong to the check box or radio button before them: its letter
        // turns them on and Tab goes on to them (the minutes of the delayed action and the
        // program to run; the printer emulated; the SMTP server);
        {30, {3125, 3196}},
        {35, {309}},
        {1009, {3216}},
        // the fields of a custom value beside the list it is the "Custom" entry of (the
        // custom resolution, the custom image resolution), and that list after its check box;
        {35, {110}},
        {1007, {3086, 3179}},
    };
    HWND owner = CreateWindowExW(0, u"static", u"owner", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    for (const uint32_t id : ids) {
        HWND dialog = CreateDialogParamW(library, MAKEINTRESOURCEW(id), owner, orv::test::LeaveToTheDialog, 0);
        ASSERT_NE(dialog, nullptr) << "dialog " << id;
        std::vector<int> exceptions;
        for (const auto& [template_, controls] : ledOtherwise)
            if (template_ == id) exceptions.insert(exceptions.end(), controls.begin(), controls.end());
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            const int control = GetDlgCtrlID(c);
            if (!TakesTheFocus(c) || control == IDOK || control == IDCANCEL) continue;
            if (std::find(exceptions.begin(), exceptions.end(), control) != exceptions.end()) continue;
            EXPECT_NE(LetterLeadingTo(c), 0) << "dialog " << id << ": control " << control << " \""
                                             << Narrow(TextOfWindow(c)) << "\" has no letter";
        }
        DestroyWindow(dialog);
    }
    DestroyWindow(owner);
    FreeLibrary(library);
}

}  // namespace
