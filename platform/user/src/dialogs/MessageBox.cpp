// Message boxes. A test's script answers a box; without one, a box on a display is a real
// modal window with the text and its buttons (unless ORV2_ANSWER_BOXES is set), and
// headless it takes its default button.
// The latest boxes are kept for tests to read, a bounded number, so that a long-running
// program does not grow with every box it shows.
#include <win/codepage.h>
#include <win/controls.h>
#include <win/gdidraw.h>
#include <win/textbreaks.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ControlSupport.h"
#include "WindowTable.h"

namespace {

constexpr size_t kKeptBoxes = 64;

std::mutex g_messageBoxLock;
orv::MessageBoxScript g_script;
std::deque<orv::MessageBoxRecord> g_boxes;

struct Buttons {
    int ids[3];
    const char16_t* texts[3];
};

const Buttons kButtons[] = {
    {{IDOK, 0, 0}, {u"OK"}},
    {{IDOK, IDCANCEL, 0}, {u"OK", u"Cancel"}},
    {{IDABORT, IDRETRY, IDIGNORE}, {u"&Abort", u"&Retry", u"&Ignore"}},
    {{IDYES, IDNO, IDCANCEL}, {u"&Yes", u"&No", u"Cancel"}},
    {{IDYES, IDNO, 0}, {u"&Yes", u"&No"}},
    {{IDRETRY, IDCANCEL, 0}, {u"&Retry", u"Cancel"}},
};

const Buttons& ButtonsOf(UINT type) {
    UINT buttons = type & MB_TYPEMASK;
    return kButtons[buttons > 5 ? 0 : buttons];
}

// The button whose text marks the letter of key `vk` (A to Z) with "&"; 0 when none does.
int AnswerOfLetter(UINT type, UINT vk) {
    if (vk < 'A' || vk > 'Z') return 0;
    const Buttons& b = ButtonsOf(type);
    for (int i = 0; i < 3 && b.ids[i]; ++i)
        for (const char16_t* t = b.texts[i]; t && t[0] && t[1]; ++t)
            if (t[0] == u'&' && t[1] != u'&') {
                const char16_t letter = t[1] >= u'a' && t[1] <= u'z' ? static_cast<char16_t>(t[1] - 32) : t[1];
                if (letter == vk) return b.ids[i];
                break;
            }
    return 0;
}

int DefaultIndex(UINT type) {
    int index = static_cast<int>((type & MB_DEFMASK) >> 8);
    return index > 2 || ButtonsOf(type).ids[index] == 0 ? 0 : index;
}

int DefaultAnswer(UINT type) { return ButtonsOf(type).ids[DefaultIndex(type)]; }

// The system icon a box of this type shows on its left, 0 for none.
UINT_PTR IconOf(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND: return 32513;         // IDI_ERROR
        case MB_ICONQUESTION: return 32514;     // IDI_QUESTION
        case MB_ICONEXCLAMATION: return 32515;  // IDI_WARNING
        case MB_ICONASTERISK: return 32516;     // IDI_INFORMATION
        default: return 0;
    }
}

// Escape and the close box answer Cancel where there is one, and OK for a lone OK.
int EscapeAnswer(UINT type) {
    const Buttons& b = ButtonsOf(type);
    for (int id : b.ids)
        if (id == IDCANCEL) return IDCANCEL;
    return b.ids[1] == 0 ? b.ids[0] : 0;
}

// ---- the box as a window ---------------------------------------------------------------

constexpr char16_t kBoxClass[] = u"OrvMessageBox";
constexpr int kIconControl = 20;  // the number a box's icon has among its controls

LRESULT CALLBACK BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) orv::EndModalLoop(box, LOWORD(wParam));
        return 0;
    case WM_CLOSE: {
        auto type = static_cast<UINT>(GetWindowLongPtrW(box, GWLP_USERDATA));
        if (int answer = EscapeAnswer(type)) orv::EndModalLoop(box, answer);
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(box, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_CTLCOLORSTATIC:
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    return DefWindowProcW(box, message, wParam, lParam);
}

std::vector<std::u16string> Lines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    size_t at = 0;
    for (;;) {
        size_t end = text.find(u'\n', at);
        std::u16string line = text.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(line);
        if (end == std::u16string::npos) return lines;
        at = end + 1;
    }
}

SIZE Extent(HDC dc, const std::u16string& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

// A line cut into lines no wider than `limit` where its script breaks lines (a word too long
// for a line between its characters), and a Windows path also after each backslash, which the
// line-break rules do not break after.
std::vector<std::u16string> Wrap(HDC dc, const std::u16string& line, int limit) {
    std::vector<orv::text::LineBreak> breaks = orv::text::LineBreaks(line);
    for (size_t i = 0; i + 1 < line.size(); ++i)
        if (line[i] == u'\\') breaks.push_back({i + 1, false});
    std::sort(breaks.begin(), breaks.end(), [](const auto& a, const auto& b) {
        return a.at != b.at ? a.at < b.at : a.mandatory > b.mandatory;
    });
    breaks.erase(std::unique(breaks.begin(), breaks.end(), [](const auto& a, const auto& b) { return a.at == b.at; }),
                 breaks.end());
    auto measure = [&](size_t from, size_t to) { return static_cast<long>(Extent(dc, line.substr(from, to - from)).cx); };
    std::vector<std::u16string> lines;
    for (const orv::text::WrappedLine& part : orv::text::WrapParagraph(line, limit, measure, breaks))
        lines.push_back(line.substr(part.first, part.end - part.first));
    return lines;
}

int ShowWindowBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = BoxProc;
        wc.lpszClassName = kBoxClass;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return DefaultAnswer(type);
    orv::RegisterStandardClasses();
    const Buttons& buttons = ButtonsOf(type);
    int count = 0;
    while (count < 3 && buttons.ids[count]) ++count;
    constexpr int kMargin = 16, kButtonWidth = 80, kButtonHeight = 26, kGap = 8;
    const UINT_PTR iconId = IconOf(type);
    const int iconSide = iconId ? GetSystemMetrics(SM_CXICON) : 0;
    const int textLeft = kMargin + (iconId ? iconSide + kMargin : 0);

    auto font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // Measured with the dialog font: the lines wrapped to five eighths of the screen's
    // width, the widest of them and the line height.
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font);
    const int limit = std::max(200, GetSystemMetrics(SM_CXSCREEN) * 5 / 8 - textLeft - kMargin);
    std::vector<std::u16string> lines;
    for (const auto& paragraph : Lines(text))
        for (auto& line : Wrap(screen, paragraph, limit)) lines.push_back(std::move(line));
    int width = 0, lineHeight = 0;
    for (const auto& line : lines) {
        const SIZE size = Extent(screen, line.empty() ? u" " : line);
        width = std::max(width, static_cast<int>(size.cx));
        lineHeight = std::max(lineHeight, static_cast<int>(size.cy));
    }
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);

    const int buttonsWidth = count * kButtonWidth + (count - 1) * kGap;
    const int clientWidth = std::max(textLeft + width + kMargin, buttonsWidth + 2 * kMargin);
    const int textHeight = static_cast<int>(lines.size()) * lineHeight;
    // A text shorter than the icon stands level with its middle.
    const int textTop = kMargin + std::max(0, (iconSide - textHeight) / 2);
    const int clientHeight = kMargin + std::max(textHeight, iconSide) + kMargin + kButtonHeight + kMargin;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &area);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    HWND box = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kBoxClass, caption.c_str(), style,
                               area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2,
                               w, h, owner, nullptr, nullptr, nullptr);
    if (!box) return DefaultAnswer(type);
    SetWindowLongPtrW(box, GWLP_USERDATA, static_cast<LONG_PTR>(type));
    if (iconId) {
        HWND icon = CreateWindowExW(0, u"static", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, kMargin, kMargin, iconSide,
                                    iconSide, box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIconControl)), nullptr,
                                    nullptr);
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(iconId))), 0);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        HWND label = CreateWindowExW(0, u"static", lines[i].c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                     textLeft, textTop + static_cast<int>(i) * lineHeight, clientWidth - textLeft - kMargin,
                                     lineHeight, box, nullptr, nullptr, nullptr);
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    const int defaultIndex = DefaultIndex(type);
    HWND focus = nullptr;
    int x = (clientWidth - buttonsWidth) / 2;
    for (int i = 0; i < count; ++i, x += kButtonWidth + kGap) {
        DWORD buttonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND button = CreateWindowExW(0, u"button", buttons.texts[i], buttonStyle, x, clientHeight - kMargin - kButtonHeight,
                                      kButtonWidth, kButtonHeight, box,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(buttons.ids[i])), nullptr, nullptr);
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (i == defaultIndex) focus = button;
    }
    ShowWindow(box, SW_SHOWNORMAL);
    if (focus) SetFocus(focus);
    // The keys of a dialog: Enter presses the focused (or default) button, Escape cancels,
    // Tab and the arrows move between the buttons.
    // A button's underlined letter presses it, with Alt or without.
    INT_PTR answer = orv::RunModalLoop(box, owner, MSGF_DIALOGBOX, [box, type](MSG& msg) {
        if ((msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) || (msg.hwnd != box && !IsChild(box, msg.hwnd)))
            return false;
        if (int id = AnswerOfLetter(type, static_cast<UINT>(msg.wParam))) {
            orv::EndModalLoop(box, id);
            return true;
        }
        if (msg.message != WM_KEYDOWN) return false;
        HWND current = GetFocus();
        switch (msg.wParam) {
        case VK_RETURN: {
            int id = current && IsChild(box, current) ? GetDlgCtrlID(current) : DefaultAnswer(type);
            orv::EndModalLoop(box, id ? id : DefaultAnswer(type));
            return true;
        }
        case VK_ESCAPE:
            if (int id = EscapeAnswer(type)) orv::EndModalLoop(box, id);
            return true;
        case VK_TAB:
        case VK_LEFT:
        case VK_RIGHT: {
            bool back = msg.wParam == VK_LEFT || (msg.wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0);
            HWND next = GetNextDlgTabItem(box, current, back);
            if (next) SetFocus(next);
            return true;
        }
        }
        return false;
    });
    DestroyWindow(box);
    return answer > 0 ? static_cast<int>(answer) : DefaultAnswer(type);
}

int Show(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
    orv::MessageBoxRecord box{owner, orv::WideToUtf8(text), orv::WideToUtf8(caption), type};
    orv::MessageBoxScript script;
    {
        std::lock_guard<std::mutex> guard(g_messageBoxLock);
        g_boxes.push_back(box);
        if (g_boxes.size() > kKeptBoxes) g_boxes.pop_front();
        script = g_script;
    }
    if (script) return script(box);
    if (orv::user::CurrentDisplay()) {
        // Tests on a display set ORV2_ANSWER_BOXES, so that a box no test expected is
        // answered and logged rather than waiting for a user who is not there.
        const char* answer = std::getenv("ORV2_ANSWER_BOXES");
        if (!answer || !*answer || std::strcmp(answer, "0") == 0) return ShowWindowBox(owner, text, caption, type);
        std::fprintf(stderr, "unexpected message box \"%s\": \"%s\" answered with button %d\n", box.caption.c_str(),
                     box.text.c_str(), DefaultAnswer(type));
    }
    return DefaultAnswer(type);
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return Show(owner, orv::AnsiToWide(text ? text : ""), orv::AnsiToWide(caption ? caption : "Error"), type);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return Show(owner, text ? text : u"", caption ? caption : u"Error", type);
}

BOOL MessageBeep(UINT) { return TRUE; }

namespace orv {

void SetMessageBoxScript(MessageBoxScript script) {
    std::lock_guard<std::mutex> guard(g_messageBoxLock);
    g_script = std::move(script);
}

std::vector<MessageBoxRecord> TakeMessageBoxes() {
    std::lock_guard<std::mutex> guard(g_messageBoxLock);
    std::vector<MessageBoxRecord> boxes(g_boxes.begin(), g_boxes.end());
    g_boxes.clear();
    return boxes;
}

}  // namespace orv
