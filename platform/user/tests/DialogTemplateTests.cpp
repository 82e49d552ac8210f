// The dialog-template reader: what a good file gives, every fault refused with its file
// and line, and the table the build compiles into a module.
#include "DialogTemplate.h"

#include <gtest/gtest.h>
#include <win/module.h>
#include <win/prsht.h>
#include <win/resources.h>

#include <dlfcn.h>

namespace {

using orv::DialogTemplate;
using orv::ParseDialogTemplates;

// One template text exercises what a dialog gets when it names little: no style line, no font
// line, and controls that mostly rely on the styles of their keyword. Style words on a control
// line are added to those defaults, and NOT clears one, so each expected value below is default
// bits plus or minus the words given.
TEST(DialogTemplateTest, ReadsDialogAndControlsWithDefaultsAndStyles) {
    // The C++ escapes hide what the reader sees: \\\" reaches it as a backslash and a quote, and
    // \\t as a backslash and the letter t, so the unescaping is the reader's own work. Only the
    // dialog line ends in \r\n, which must not spoil its last number, 95.
    const char* text =
        "# comment\n"
        "define IDC_NAME 0x3E9\n"
        "\n"
        "dialog 130 -5 7 186 95\r\n"
        "  caption \"Say \\\"hi\\\"\\tnow\"\n"
        "  ltext -1 \"&Name:\" 7 9 40 8\n"
        "  edittext IDC_NAME \"\" 50 7 129 14 ES_AUTOHSCROLL | ES_PASSWORD\n"
        "  defpushbutton IDOK \"OK\" 75 74 50 14 NOT WS_TABSTOP WS_DISABLED\n"
        "  droplist 1002 \"\" 1 2 3 4\n"
        "end\n";
    std::vector<DialogTemplate> dialogs;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplates(text, "a.dlg", dialogs, error)) << error;
    // Stops the test here on a wrong count, because the lines below index the vector.
    ASSERT_EQ(dialogs.size(), 1u);
    const DialogTemplate& d = dialogs[0];
    EXPECT_EQ(d.id, 130u);
    EXPECT_EQ(d.caption, "Say \"hi\"\tnow");
    // 0x80000000 popup + 0xC00000 caption + 0x80000 system menu + 0x80 modal frame + 0x40 font
    // gives 0x80C800C0.
    EXPECT_EQ(d.style, 0x80C800C0u);  // popup, caption, system menu, modal frame, font
    EXPECT_EQ(d.x, -5);
    EXPECT_EQ(d.cy, 95);
    EXPECT_EQ(d.pointSize, 8);  // the message font
    EXPECT_EQ(d.face, "MS Shell Dlg");
    EXPECT_EQ(d.line, 4);
    ASSERT_EQ(d.items.size(), 4u);
    EXPECT_EQ(d.items[0].className, "static");
    EXPECT_EQ(d.items[0].id, -1);
    EXPECT_EQ(d.items[0].style, 0x50020000u);  // child, visible, group, SS_LEFT
    EXPECT_EQ(d.items[1].className, "edit");
    // The control line gives IDC_NAME, which the define set to 0x3E9, or 1001.
    EXPECT_EQ(d.items[1].id, 1001);
    EXPECT_EQ(d.items[1].style, 0x508100A0u);  // child, visible, border, tab stop, auto-scroll, password
    // NOT takes only the name right after it: 0x50010001 loses the tab stop 0x10000, then
    // WS_DISABLED adds 0x08000000. The | between styles may be left out.
    EXPECT_EQ(d.items[2].style, 0x58000001u);  // tab stop cleared, disabled, BS_DEFPUSHBUTTON
    EXPECT_EQ(d.items[3].className, "combobox");
    // Child and visible 0x50000000, vertical scroll 0x200000, tab stop 0x10000 and
    // CBS_DROPDOWNLIST 3.
    EXPECT_EQ(d.items[3].style, 0x50210003u);
    EXPECT_EQ(d.items[3].cy, 4);
}

TEST(DialogTemplateTest, StyleLineReplacesTheDefaultAndFontSetsIt) {
    std::vector<DialogTemplate> dialogs;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplates("dialog 1 0 0 10 10\n style WS_CHILD DS_CONTROL\n font 12 \"Liberation Sans\"\n"
                                     "end\ndialog 2 0 0 1 1\n style WS_POPUP\n end\n",
                                     "b.dlg", dialogs, error))
        << error;
    ASSERT_EQ(dialogs.size(), 2u);
    // WS_CHILD 0x40000000 + DS_CONTROL 0x400 + DS_SETFONT 0x40; no popup, caption or frame bit is
    // left from the default.
    EXPECT_EQ(dialogs[0].style, 0x40000440u);
    EXPECT_EQ(dialogs[0].pointSize, 12);
    EXPECT_EQ(dialogs[0].face, "Liberation Sans");
    EXPECT_EQ(dialogs[1].style, 0x80000040u);  // the default font still sets DS_SETFONT
}

// Messages are compared whole, so a change of wording in the reader must be made here as well.
TEST(DialogTemplateTest, RefusesBadTemplatesWithFileAndLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The line reported is where the fault shows: a second definition is blamed, not the first,
    // and a missing end is blamed on the next dialog when there is one. Ranges differ by field: x
    // may be negative, as -5 in the first test, while a width of -1 is refused. The lone \xC3
    // starts a two-byte UTF-8 sequence that the closing quote cuts short.
    const Case cases[] = {
        {"dialog 1 0 0 10 10\n", "t.dlg:1: dialog 1 has no end"},
        {"dialog 1 0 0 10 10\ndialog 2 0 0 1 1\n", "t.dlg:2: dialog 1 has no end before the next dialog"},
        {"end\n", "t.dlg:1: end outside a dialog"},
        {"ltext 1 \"a\" 0 0 1 1\n", "t.dlg:1: ltext outside a dialog"},
        {"dialog 1 0 0 10 10\n  button 1 \"a\" 0 0 1 1\nend\n", "t.dlg:2: unknown keyword button"},
        {"dialog 1 0 0 10 10\n  ltext 1 \"a\" 0 0 1 1 WS_SHINY\nend\n", "t.dlg:2: unknown name WS_SHINY for a style"},
        {"dialog 1 0 0 10 10\n  ltext 1 \"a\" 0 0 1\nend\n", "t.dlg:2: ltext needs an id, a text, x, y, width and height"},
        {"dialog 1 0 0 10 10\n  ltext 1 a 0 0 1 1\nend\n", "t.dlg:2: the control text must be a quoted string"},
        {"dialog 1 0 0 10 10\n  ltext 1 \"a 0 0 1 1\nend\n", "t.dlg:2: string without its closing quote"},
        {"dialog 1 0 0 10 10\n  ltext 1 \"a\\q\" 0 0 1 1\nend\n", "t.dlg:2: unknown escape \\q in a string"},
        {"dialog 1 0 0 10 10\n  ltext 1 \"\xC3\" 0 0 1 1\nend\n", "t.dlg:2: string is not UTF-8"},
        {"dialog 1 0 0 10 10\n  ltext 1 \"a\" 0 0 -1 1\nend\n", "t.dlg:2: width -1 is out of range"},
        {"dialog 1 0 0 10 10\n  ltext 1 \"a\" 40000 0 1 1\nend\n", "t.dlg:2: x 40000 is out of range"},
        {"dialog 1 0 0 10 10\n  ltext 1 \"a\" 1x 0 1 1\nend\n", "t.dlg:2: bad number 1x"},
        {"dialog 1 0 0 10 10\n  ltext 1 \"a\" 0 0 1 1\n  ltext 1 \"b\" 0 0 1 1\nend\n",
         "t.dlg:3: control id 1 is used twice"},
        {"dialog 1 0 0 10 10\n  ltext 70000 \"a\" 0 0 1 1\nend\n", "t.dlg:2: control id 70000 is out of range -1-65535"},
        {"dialog 0 0 0 10 10\nend\n", "t.dlg:1: dialog id 0 is out of range 1-65535"},
        {"dialog 1 0 0 10 10\nend\n\ndialog 1 0 0 1 1\nend\n", "t.dlg:4: dialog 1 is defined twice"},
        {"dialog 1 0 0 10\nend\n", "t.dlg:1: dialog needs 5 values"},
        {"dialog 1 0 0 10 10 7\nend\n", "t.dlg:1: unexpected 7 after dialog"},
        {"dialog 1 0 0 10 10\n  font 0 \"Face\"\nend\n", "t.dlg:2: point size 0 is out of range"},
        {"dialog 1 0 0 10 10\n  font 9 \"\"\nend\n", "t.dlg:2: face name must have 1 to 31 bytes"},
        {"dialog 1 0 0 10 10\n  caption 5\nend\n", "t.dlg:2: the caption must be a quoted string"},
        {"dialog 1 0 0 10 10\n  style\nend\n", "t.dlg:2: style needs at least one style"},
        {"dialog 1 0 0 10 10\n  ltext 1 \"a\" 0 0 1 1 NOT\nend\n", "t.dlg:2: NOT without a style"},
        {"define A 1\ndefine A 2\n", "t.dlg:2: A is defined twice"},
        {"define IDOK 3\n", "t.dlg:1: define needs a name of its own"},
        {"dialog 1 0 0 10 10 # trailing\nend\n", "t.dlg:1: a comment must stand on a line of its own"},
        {"dialog 1 0 0 10 10\n  control \"\" 1 \"a\" 0 0 1 1\nend\n", "t.dlg:2: empty class name"},
        {"dialog 1 0 0 10 10\n  icon 1 0 0 0 1 1\nend\n", "t.dlg:2: picture id 0 is out of range"},
        {"\"x\"\n", "t.dlg:1: a line must start with a keyword"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a message left by the case before cannot satisfy the comparison.
        std::vector<DialogTemplate> dialogs;
        std::string error;
        // EXPECT lets the remaining cases run after a failure, and the printed text tells which
        // one failed.
        EXPECT_FALSE(ParseDialogTemplates(c.text, "t.dlg", dialogs, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The templates of tests/dialogs, compiled by the build into this program.
TEST(DialogTemplateTest, BuildCompilesTheTemplatesIntoTheModule) {
    // Looked up by name at run time, so the table function must be among the program's dynamic
    // symbols; otherwise dlsym gives null and the next line ends the test before the call.
    auto table = reinterpret_cast<OrvDialogTableFn>(dlsym(GetModuleHandleA(nullptr), ORV_DIALOG_TABLE_EXPORT));
    ASSERT_NE(table, nullptr);
    uint32_t count = 0;
    const OrvDialogResource* dialogs = table(&count);
    // A dialog added to or removed from any of these files changes this count, and the checks
    // below also depend on the order of the table.
    ASSERT_EQ(count, 7u);  // test.dlg's three, sheet.dlg's three pages and colour.dlg's dialog
    EXPECT_EQ(dialogs[0].id, 100u);
    EXPECT_STREQ(dialogs[0].caption, "Print settings");
    ASSERT_EQ(dialogs[0].itemCount, 9u);
    EXPECT_STREQ(dialogs[0].items[7].className, "button");
    EXPECT_EQ(dialogs[0].items[7].id, IDOK);
    // The default push button with nothing changed: child, visible, tab stop 0x10000 and
    // BS_DEFPUSHBUTTON 1.
    EXPECT_EQ(dialogs[0].items[7].style, 0x50010001u);

    const OrvDialogResource& second = dialogs[1];
    // The table holds UTF-8: \xC3\xA9 is the two-byte form of é.
    EXPECT_STREQ(second.caption, "Caf\xC3\xA9 \"quoted\"");
    EXPECT_EQ(second.x, 10);
    EXPECT_EQ(second.pointSize, 10);
    EXPECT_STREQ(second.face, "Liberation Sans");
    EXPECT_EQ(second.exStyle, 0x80u);
    ASSERT_EQ(second.itemCount, 3u);
    // The same number as the drop list in the first test, but the low bits belong to the control's
    // class: here the 3 includes the sort bit 2.
    EXPECT_EQ(second.items[0].style, 0x50210003u);  // border cleared, sort added
    EXPECT_STREQ(second.items[1].className, "msctls_progress32");
    // WS_VISIBLE, 0x10000000, is absent, so this control gets no visible bit by default as the
    // keyword controls above do.
    EXPECT_EQ(second.items[1].style, 0x40000001u);  // only the styles given
    // Win32 writes an integer resource name in a string as # and decimal digits, which lets a text
    // field carry the number 14.
    EXPECT_STREQ(second.items[2].text, "#14");
}

}  // namespace
