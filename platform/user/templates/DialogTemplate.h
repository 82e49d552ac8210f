// Dialog templates as text: the source form of every dialog the system shows. The build
// checks and compiles them into the module that carries them (see DialogCompiler.cpp);
// tests parse them directly.
//
// The format, one statement a line; # starts a comment line, blank lines are ignored:
//
//   define IDC_NAME 1001               a name for a number, usable after this line
//   dialog 130 0 0 186 95              id, x, y, width, height in dialog units
//     caption "Printer settings"      the title (C escapes: \" \\ \n \t)
//     style WS_POPUP WS_CAPTION        replaces the default style (popup, caption,
//                                      system menu, modal frame); NOT NAME clears a bit
//     exstyle WS_EX_TOOLWINDOW
//     font 9 "DejaVu Sans"             the dialog font; dialog units come from it (by
//                                      default the message font: 8 "MS Shell Dlg")
//     ltext -1 "&Name:" 7 9 40 8       a control: kind, id, text, x, y, width, height,
//     edittext IDC_NAME "" 50 7 129 14 ES_AUTOHSCROLL     then styles added to the kind's
//     defpushbutton IDOK "OK" 75 74 50 14                  own ones (NOT NAME clears)
//     control "msctls_progress32" 1002 "" 7 30 172 8 PBS_SMOOTH
//   end
//
// Kinds: pushbutton, defpushbutton, checkbox, autocheckbox, radiobutton, autoradiobutton,
// state3, groupbox, ownerdraw (a button), ltext, ctext, rtext, icon (its text is the icon
// id, "#14"), bitmap, frame (SS_ETCHEDFRAME), edittext, listbox, combobox (drop-down),
// droplist (drop-down list), hscrollbar, vscrollbar, progress, and control "class" with
// only the styles given. Every control is WS_CHILD | WS_VISIBLE unless NOT clears it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct DialogItemTemplate {
    std::string className;  // lower case: "button", "static", "edit", ...
    int32_t id = 0;
    std::string text;  // UTF-8
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
    uint32_t id = 0;
    std::string caption;  // UTF-8
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t pointSize = 0;
    std::string face;
    std::vector<DialogItemTemplate> items;
    int line = 0;  // where the dialog starts in its file
};

// Parses one file's text. On failure answers false and sets `error` to
// "file:line: what is wrong"; `out` then holds the dialogs read before the fault.
bool ParseDialogTemplates(std::string_view text, std::string_view fileName, std::vector<DialogTemplate>& out,
                          std::string& error);

// The C++ source of a module's dialog table, the OrvDialogTable export the resource
// loader reads; the dialogs sorted by id. Texts are written as C literals.
std::string DialogTableSource(std::vector<DialogTemplate> dialogs);

// The value of a style or id name the format knows (WS_CAPTION, BS_AUTOCHECKBOX, IDOK...).
bool LookUpDialogName(std::string_view name, uint32_t& value);

}  // namespace orv
