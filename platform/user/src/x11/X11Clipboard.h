// The X11 CLIPBOARD selection for text; every function does nothing (or answers false)
// without a display.
#pragma once

#include <string>

namespace orv::user {

bool X11ClipboardPresent();
// Offers the text to other X clients until this process empties the clipboard or another
// client takes the selection.
void X11ClipboardOwnText(const std::u16string& text);
void X11ClipboardRelease();
// Another X client holds the selection.
bool X11ClipboardHasForeignOwner();
// The text another X client holds; false when none does or it gave no text in time.
bool X11ClipboardReadForeignText(std::u16string* text);

// The PRIMARY selection: the text selected last is offered until another client selects
// something; what a middle click pastes is the text selected last anywhere on the display.
void X11PrimaryOwnText(const std::u16string& text);
bool X11PrimaryReadText(std::u16string* text);

}  // namespace orv::user
