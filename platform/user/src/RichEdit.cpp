// The rich edit control as far as the system uses it: the edit control with text streamed
// in (plain 8-bit or UTF-16 text, or an RTF stream whose text is kept and markup dropped),
// the extended selection messages and the character format of its one font.
#include "CommonControls.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace orv::controls {
namespace {

// Puts a thin layer over the system's edit control: RichEditProc answers the rich edit messages
// itself or turns them into edit messages, and passes the rest to the procedure EditProc found.
// Streamed text takes the longest path: StreamIn collects all bytes from the callback, converts
// them by format, through RtfText for RTF, mends the line ends and hands the result to the edit.
// The text and selection live in the edit; the layer's own state per window is the event mask,
// kept as a window property.
constexpr size_t kStreamLimit = 64u << 20;  // no stream grows the text past this

WNDPROC EditProc() {
    // Looked up once and kept for the life of the process, so the Edit class must be registered
    // before the first call.
    static WNDPROC proc = [] {
        WNDCLASSW wc{};
        GetClassInfoW(nullptr, u"Edit", &wc);
        return wc.lpfnWndProc;
    }();
    return proc;
}

// The text of an RTF stream: groups, control words and the destinations that hold no text
// (font and colour tables, style sheets, pictures, "\*" groups) are dropped; \par and
// \line end lines, \tab is a tab, \'hh is a byte of the code page, \uN a character.
std::u16string RtfText(const std::string& rtf) {
    std::u16string out;
    // Bytes wait here until something other than a byte is written, so that a double-byte
    // character converts whole: \'83\'41 is one character in code page 932, not two. Whatever
    // appends to out directly must call flushBytes first, or the text comes out of order.
    std::string pendingBytes;
    auto flushBytes = [&] {
        if (!pendingBytes.empty()) out += AnsiToWide(pendingBytes);
        pendingBytes.clear();
    };
    struct Group {
        bool skip;
        int unicodeSkip;
    };
    // The bottom entry stands for the text outside all braces and is never popped, so
    // groups.back() is valid even with too many closing braces.
    std::vector<Group> groups{{false, 1}};
    int skipAfterUnicode = 0;
    size_t i = 0;
    while (i < rtf.size()) {
        char c = rtf[i];
        bool skipping = groups.back().skip;
        if (c == '{') {
            // A new group starts as a copy of its parent, so everything nested in a dropped
            // destination is dropped too; popping the copy brings the parent's settings back.
            groups.push_back(groups.back());
            if (groups.size() > 256) return out;  // absurd nesting: stop at what was read
            ++i;
            continue;
        }
        if (c == '}') {
            if (groups.size() > 1) groups.pop_back();
            ++i;
            continue;
        }
        if (c == '\\') {
            ++i;
            if (i >= rtf.size()) break;
            char n = rtf[i];
            if (n == '\\' || n == '{' || n == '}') {
                // An escaped backslash or brace is one character of text, and so also counts as
                // one fallback character.
                if (!skipping && !skipAfterUnicode) pendingBytes.push_back(n);
                else if (skipAfterUnicode) --skipAfterUnicode;
                ++i;
                continue;
            }
            if (n == '\'') {
                // i is at the quote, so both digits must lie at i + 1 and i + 2; a stream that
                // ends before them ends the reading.
                if (i + 2 < rtf.size() + 0 && i + 2 <= rtf.size() - 1) {
                    int value = 0;
                    bool ok = true;
                    for (int k = 1; k <= 2; ++k) {
                        char h = rtf[i + static_cast<size_t>(k)];
                        // The first digit ends up in the high half: \'e9 gives 14, then 14 * 16 +
                        // 9 = 233. A pair with a bad digit adds nothing, but its characters are
                        // still passed over.
                        value <<= 4;
                        if (h >= '0' && h <= '9') value |= h - '0';
                        else if (h >= 'a' && h <= 'f') value |= h - 'a' + 10;
                        else if (h >= 'A' && h <= 'F') value |= h - 'A' + 10;
                        else ok = false;
                    }
                    if (ok && !skipping) {
                        if (skipAfterUnicode) --skipAfterUnicode;
                        else pendingBytes.push_back(static_cast<char>(value));
                    }
                    i += 3;
                } else {
                    i = rtf.size();
                }
                continue;
            }
            if (n == '*') {
                // The mark holds until the brace that closes this group, when the parent's own
                // setting applies again.
                groups.back().skip = true;
                ++i;
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(n))) {
                if (n == '~' && !skipping) pendingBytes.push_back(' ');
                ++i;
                continue;
            }
            size_t start = i;
            while (i < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i]))) ++i;
            // The whole run of letters is taken before any comparison, so \pard is not mistaken
            // for \par.
            std::string word = rtf.substr(start, i - start);
            bool negative = false;
            long value = 0;
            bool hasValue = false;
            if (i < rtf.size() && rtf[i] == '-') negative = true, ++i;
            // The bound is tested before each digit is added, so the value is at most 999999999
            // and fits a 32-bit long.
            while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i])) && value < 100000000) {
                value = value * 10 + (rtf[i] - '0');
                hasValue = true;
                ++i;
            }
            if (negative) value = -value;
            // One space after a control word belongs to the word; a second one is text.
            if (i < rtf.size() && rtf[i] == ' ') ++i;
            if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict" ||
                word == "header" || word == "footer" || word == "object" || word == "listtable" || word == "listoverridetable") {
                groups.back().skip = true;
            } else if (skipping) {
                continue;
            } else if (word == "par" || word == "line") {
                flushBytes();
                out += u"\r\n";
            } else if (word == "tab") {
                flushBytes();
                out += u'\t';
            } else if (word == "uc" && hasValue) {
                groups.back().unicodeSkip = static_cast<int>(std::clamp<long>(value, 0, 8));
            } else if (word == "u" && hasValue) {
                flushBytes();
                // RTF writes the number as a signed 16-bit value, so units from 0x8000 up may come
                // as negative: -3913 + 65536 = 61623, which is 0xF0B7.
                out += static_cast<char16_t>(value < 0 ? value + 65536 : value);
                skipAfterUnicode = groups.back().unicodeSkip;
            }
            continue;
        }
        // Raw line breaks only lay out the RTF source; lines of text end with \par or \line.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (!skipping) {
            if (skipAfterUnicode) --skipAfterUnicode;
            else pendingBytes.push_back(c);
        }
        ++i;
    }
    flushBytes();
    return out;
}

// The whole stream is gathered before any conversion, so a control word, a double-byte character
// or a UTF-16 unit may be split between two callbacks. If the callback fails, its error goes into
// dwError and the bytes taken before it are still converted and shown.
LRESULT StreamIn(HWND window, WPARAM format, EDITSTREAM* stream) {
    if (!stream || !stream->pfnCallback) return 0;
    std::string bytes;
    char buffer[4096];
    stream->dwError = 0;
    for (;;) {
        LONG done = 0;
        DWORD error = stream->pfnCallback(stream->dwCookie, reinterpret_cast<LPBYTE>(buffer), sizeof buffer, &done);
        if (error) {
            stream->dwError = error;
            break;
        }
        if (done <= 0) break;
        // A callback that claims more than it was offered is cut to what fits.
        bytes.append(buffer, static_cast<size_t>(std::min<LONG>(done, sizeof buffer)));
        if (bytes.size() > kStreamLimit) {
            stream->dwError = static_cast<DWORD>(-16);  // the stream is larger than the control takes
            bytes.resize(kStreamLimit);
            break;
        }
    }
    std::u16string text;
    // RTF is tested first, so SF_UNICODE counts only for plain text.
    if ((format & 0x3) == SF_RTF || (format & 0x3) == SF_RTFNOOBJS) {
        text = RtfText(bytes);
    } else if (format & SF_UNICODE) {
        // Two bytes make one unit, and an odd last byte is left out: 5 bytes give 2 units.
        text.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    } else {
        text = AnsiToWide(bytes);
    }
    // Bare line feeds become the control's line ends.
    std::u16string lines;
    lines.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        // Only a line feed without a carriage return before it gets one: "a\nb" becomes "a\r\nb",
        // while "a\r\nb" stays as it is.
        if (text[k] == u'\n' && (k == 0 || text[k - 1] != u'\r')) lines += u'\r';
        lines += text[k];
    }
    if (format & SFF_SELECTION) {
        // Only the selection is replaced here, and FALSE means that the edit cannot undo it.
        CallWindowProcW(EditProc(), window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(lines.c_str()));
    } else {
        CallWindowProcW(EditProc(), window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lines.c_str()));
        // Newly loaded text counts as unmodified until the user changes it.
        CallWindowProcW(EditProc(), window, EM_SETMODIFY, FALSE, 0);
    }
    // The answer counts UTF-16 units after the line ends were mended, so "a\nb" gives 4.
    return static_cast<LRESULT>(lines.size());
}

// Describes the control's one font, whichever part of the text was asked about. Format and wide
// must agree, as wide tells how szFaceName is to be filled.
template <class Format>
LRESULT CharFormat(HWND window, Format* format, bool wide) {
    // A larger structure is accepted, and only the fields of the basic one are filled in.
    if (!format || format->cbSize < sizeof(Format)) return 0;
    auto font = reinterpret_cast<HFONT>(CallWindowProcW(EditProc(), window, WM_GETFONT, 0, 0));
    // A control that was never given a font answers null, so the stock GUI font is described
    // instead.
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    HDC dc = GetDC(window);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    format->dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_CHARSET;
    format->dwEffects = CFE_AUTOCOLOR | (lf.lfWeight >= FW_BOLD ? CFE_BOLD : 0) | (lf.lfItalic ? CFE_ITALIC : 0) |
                        (lf.lfUnderline ? CFE_UNDERLINE : 0) | (lf.lfStrikeOut ? CFE_STRIKEOUT : 0);
    // Font heights are in pixels and this field in twips, 1440 to the inch: a height of -12 at 96
    // dpi gives 12 * 1440 / 96 = 180, which is 9 points.
    format->yHeight = dpi > 0 ? std::abs(lf.lfHeight) * 1440 / dpi : 0;
    format->yOffset = 0;
    format->crTextColor = GetSysColor(COLOR_WINDOWTEXT);
    format->bCharSet = lf.lfCharSet;
    format->bPitchAndFamily = lf.lfPitchAndFamily;
    TextOut(std::u16string(lf.lfFaceName), format->szFaceName, 32, wide);
    return format->dwMask;
}

LRESULT CALLBACK RichEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: {
            // A rich edit is always a field of many lines.
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // Both the creation data and the window's stored style are changed before the edit's
            // procedure gets this message, so it sees a multiline field in either place.
            if (create) create->style |= ES_MULTILINE;
            SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) | ES_MULTILINE);
            break;
        }
        case EM_STREAMIN:
            return StreamIn(window, wParam, reinterpret_cast<EDITSTREAM*>(lParam));
        case EM_EXSETSEL: {
            auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
            if (!range) return 0;
            // The edit reads 0 and -1 as the whole text, so the selection is read back below to
            // answer with its real end.
            CallWindowProcW(EditProc(), window, EM_SETSEL, static_cast<WPARAM>(range->cpMin), range->cpMax);
            DWORD start = 0, end = 0;
            CallWindowProcW(EditProc(), window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            return end;
        }
        case EM_EXGETSEL: {
            auto* range = reinterpret_cast<CHARRANGE*>(lParam);
            if (!range) return 0;
            DWORD start = 0, end = 0;
            // The pointers carry full 32-bit positions; the message's own return value packs each
            // into 16 bits and fails past 65535.
            CallWindowProcW(EditProc(), window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            range->cpMin = static_cast<LONG>(start);
            range->cpMax = static_cast<LONG>(end);
            return 0;
        }
        case EM_EXLIMITTEXT:
            // This message has its limit in lParam, the edit's own one in wParam.
            return CallWindowProcW(EditProc(), window, EM_LIMITTEXT, static_cast<WPARAM>(lParam), 0);
        case EM_GETCHARFORMAT:
            // The window's character set decides which of the two structures the caller's pointer
            // is taken for.
            return IsWindowUnicode(window) ? CharFormat(window, reinterpret_cast<CHARFORMATW*>(lParam), true)
                                           : CharFormat(window, reinterpret_cast<CHARFORMATA*>(lParam), false);
        case EM_SETCHARFORMAT:
            // interim: one format for the whole text; the font comes from WM_SETFONT.
            return TRUE;
        case EM_CANPASTE:
            return IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CF_TEXT);
        case EM_PASTESPECIAL:
            return CallWindowProcW(EditProc(), window, WM_PASTE, 0, 0);
        case EM_SETEVENTMASK: {
            // A window without the property answers null, so the mask reads as 0 until a program
            // sets one.
            auto old = reinterpret_cast<LRESULT>(GetPropW(window, u"orv.events"));
            SetPropW(window, u"orv.events", reinterpret_cast<HANDLE>(lParam));
            return old;
        }
        case EM_GETEVENTMASK:
            return reinterpret_cast<LRESULT>(GetPropW(window, u"orv.events"));
        case EM_SETBKGNDCOLOR:
            return static_cast<LRESULT>(GetSysColor(COLOR_WINDOW));
        case EM_SETTARGETDEVICE:
            return TRUE;
        case WM_NCDESTROY:
            // The property must go while the window still exists; the message then goes on to the
            // edit for its own cleanup.
            RemovePropW(window, u"orv.events");
            break;
        default:
            break;
    }
    return CallWindowProcW(EditProc(), window, message, wParam, lParam);
}

}  // namespace

void RegisterRichEdit() {
    // Fetches the edit's procedure before a rich edit can exist, so this must run after the Edit
    // class is registered. The three class names share one procedure.
    EditProc();
    for (const char16_t* name : {u"RichEdit20W", u"RichEdit20A", u"RICHEDIT"}) RegisterControlClass(name, RichEditProc);
}

}  // namespace orv::controls
