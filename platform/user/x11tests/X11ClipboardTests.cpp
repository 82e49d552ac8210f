// The CLIPBOARD and PRIMARY selections between this process and another X client: text put
// on the clipboard here is read by the other client in each form it asks for, every copy of
// a field by Ctrl+C among them, and text the other client owns is what GetClipboardData
// gives here; text selected in a field is the other client's to read, and the other
// client's selected text is pasted into a field by a middle click.
#include <gtest/gtest.h>
#include <win/controls.h>
#include <win/memory.h>
#include <win/module.h>
#include <win/user.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MessagePump.h"
#include "X11Input.h"
#include "X11Screen.h"
#include <X11/keysym.h>

namespace {

// A second X client with a window of its own.
struct OtherClient {
    OtherClient() {
        x = XOpenDisplay(nullptr);
        if (!x) return;
        window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
        clipboard = XInternAtom(x, "CLIPBOARD", False);
        utf8 = XInternAtom(x, "UTF8_STRING", False);
        targets = XInternAtom(x, "TARGETS", False);
        property = XInternAtom(x, "OTHER_CLIENT", False);
    }
    ~OtherClient() {
        if (x) XCloseDisplay(x);
    }

    // Converts the selection (the clipboard unless named) to target; false when no answer
    // came or it was refused.
    bool Convert(Atom target, Atom* type, std::vector<unsigned char>* bytes, int* format, Atom selection = 0) {
        XConvertSelection(x, selection ? selection : clipboard, target, property, window, CurrentTime);
        XFlush(x);
        for (int i = 0; i < 400; ++i) {
            XEvent e;
            if (XCheckTypedWindowEvent(x, window, SelectionNotify, &e)) {
                if (e.xselection.property == 0) return false;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(x, window, property, 0, 1 << 20, True, AnyPropertyType, type, format, &count,
                                       &after, &data) != Success)
                    return false;
                const size_t unit = *format == 32 ? sizeof(long) : static_cast<size_t>(*format / 8);
                bytes->assign(data, data + count * unit);
                XFree(data);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Owns the selection (the clipboard unless named) and answers UTF8_STRING requests with
    // text until stopped.
    void Serve(const std::string& text, std::atomic<bool>* stop, std::atomic<int>* answered, Atom selection = 0) {
        XSetSelectionOwner(x, selection ? selection : clipboard, window, CurrentTime);
        XFlush(x);
        while (!*stop) {
            XEvent e;
            if (!XCheckTypedWindowEvent(x, window, SelectionRequest, &e)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            reply.xselection.property = 0;
            if (r.target == utf8) {
                XChangeProperty(x, r.requestor, r.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
                reply.xselection.property = r.property;
            }
            XSendEvent(x, r.requestor, False, 0, &reply);
            XFlush(x);
            ++*answered;
        }
    }

    ::Display* x = nullptr;
    ::Window window = 0;
    Atom clipboard = 0, utf8 = 0, targets = 0, property = 0;
};

void PutText(const char16_t* text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const size_t size = (std::char_traits<char16_t>::length(text) + 1) * 2;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(memory), text, size);
    GlobalUnlock(memory);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, memory), memory);
    CloseClipboard();
}

TEST(X11ClipboardTest, AnotherClientReadsTheTextPutOnTheClipboard) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    OtherClient other;
    ASSERT_NE(other.x, nullptr);
    PutText(u"Gr\u00fc\u00dfe \u263a");

    Atom type = 0;
    int format = 0;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(other.Convert(other.utf8, &type, &bytes, &format));
    EXPECT_EQ(type, other.utf8);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Gr\xc3\xbc\xc3\x9f" "e \xe2\x98\xba");

    ASSERT_TRUE(other.Convert(XA_STRING, &type, &bytes, &format));
    EXPECT_EQ(type, XA_STRING);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Gr\xfc\xdf" "e ?") << "Latin-1, the rest replaced";

    ASSERT_TRUE(other.Convert(other.targets, &type, &bytes, &format));
    ASSERT_EQ(format, 32);
    std::vector<Atom> offered(bytes.size() / sizeof(long));
    for (size_t i = 0; i < offered.size(); ++i) offered[i] = reinterpret_cast<const long*>(bytes.data())[i];
    EXPECT_NE(std::find(offered.begin(), offered.end(), other.utf8), offered.end());
    EXPECT_NE(std::find(offered.begin(), offered.end(), other.targets), offered.end());

    EXPECT_FALSE(other.Convert(XInternAtom(other.x, "image/png", False), &type, &bytes, &format))
        << "a target without text is refused";

    // Emptying the clipboard gives the selection up.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(XGetSelectionOwner(other.x, other.clipboard), 0u);
}

TEST(X11ClipboardTest, TextAnotherClientOwnsIsWhatTheClipboardGives) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    PutText(u"ours");
    OtherClient other;
    ASSERT_NE(other.x, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread server([&] { other.Serve("theirs \xc3\xa9", &stop, &answered); });
    // Wait until the other client owns the selection.
    ::Display* probe = XOpenDisplay(nullptr);
    for (int i = 0; i < 200 && XGetSelectionOwner(probe, other.clipboard) != other.window; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    XCloseDisplay(probe);

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE ansi = GetClipboardData(CF_TEXT);
    ASSERT_NE(ansi, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(ansi)), "theirs \xe9");
    GlobalUnlock(ansi);
    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), u"theirs \u00e9");
    GlobalUnlock(wide);
    CloseClipboard();
    EXPECT_GE(answered.load(), 1);

    // Putting text here takes the selection back.
    PutText(u"ours again");
    for (int i = 0; i < 200 && XGetSelectionOwner(other.x, other.clipboard) == other.window; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    server.join();
    EXPECT_NE(XGetSelectionOwner(other.x, other.clipboard), other.window);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE ours = GetClipboardData(CF_TEXT);
    ASSERT_NE(ours, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(ours)), "ours again");
    GlobalUnlock(ours);
    CloseClipboard();
}

// A field of a dialog on the X server, with the keyboard's focus; the other client beside it.
class FieldSelectionTest : public ::testing::Test {
protected:
    static constexpr int kDialog = 100, kField = 1001;  // tests/dialogs/test.dlg
    static INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }
    void SetUp() override {
        ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
        ASSERT_NE(other.x, nullptr);
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        orv::test::QuietXErrors();
        dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDialog), nullptr, Quiet, 0);
        ASSERT_NE(dialog, nullptr);
        field = GetDlgItem(dialog, kField);
        ShowWindow(dialog, SW_SHOW);
        ASSERT_TRUE(orv::test::PumpUntil([&] { return orv::test::ShowsSomething(x, field); })) << "the field drawn";
        // The keys' focus, given without a click: a click taken after the test set the field's
        // selection would undo it.
        XSetInputFocus(x, orv::X11WindowOf(dialog), RevertToParent, CurrentTime);
        XSync(x, False);
        SetFocus(field);
        ASSERT_TRUE(orv::test::PumpUntil([&] { return GetFocus() == field; })) << "the focus in the field";
    }
    void TearDown() override {
        if (dialog) DestroyWindow(dialog);
        if (x) XCloseDisplay(x);
    }
    std::u16string FieldText() {
        std::u16string text(static_cast<size_t>(GetWindowTextLengthW(field)), u'\0');
        GetWindowTextW(field, text.data(), static_cast<int>(text.size()) + 1);
        return text;
    }
    // What the other client reads of a selection as UTF-8; "(refused)" when it gets nothing.
    std::string Read(Atom selection) {
        Atom type = 0;
        int format = 0;
        std::vector<unsigned char> bytes;
        if (!other.Convert(other.utf8, &type, &bytes, &format, selection)) return "(refused)";
        return std::string(bytes.begin(), bytes.end());
    }

    OtherClient other;
    ::Display* x = nullptr;
    HWND dialog = nullptr, field = nullptr;
};

// Each copy is offered until another client takes the selection: the clipboard given up by
// the copy before and taken again by this one stays taken, however late the server's notice
// of the giving up comes.
TEST_F(FieldSelectionTest, EveryCtrlCInARowReachesAnotherClient) {
    for (int copy = 1; copy <= 6; ++copy) {
        const std::u16string text = u"copy " + std::u16string(1, static_cast<char16_t>(u'0' + copy)) + u" Gr\u00fc\u00dfe \u6771\u4eac";
        SetWindowTextW(field, text.c_str());
        SendMessageW(field, EM_SETSEL, 0, -1);
        orv::test::PressKey(x, XK_c, XK_Control_L);
        ASSERT_TRUE(orv::test::PumpUntil([&] {
            std::u16string held;
            if (OpenClipboard(nullptr)) {
                if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                    held = static_cast<const char16_t*>(GlobalLock(data));
                    GlobalUnlock(data);
                }
                CloseClipboard();
            }
            return held == text;
        })) << "copy " << copy << " never reached the clipboard; focus on the field: " << (GetFocus() == field)
            << ", text " << GetWindowTextLengthW(field) << ", selection " << SendMessageW(field, EM_GETSEL, 0, 0);
        EXPECT_EQ(Read(other.clipboard), "copy " + std::to_string(copy) + " Gr\xc3\xbc\xc3\x9f" "e \xe6\x9d\xb1\xe4\xba\xac")
            << "copy " << copy;
    }
}

// Text selected in a field by the keys is the other client's to read; what the other client
// selects goes where a middle click falls.
TEST_F(FieldSelectionTest, SelectedTextIsOfferedAndAMiddleClickPastesTheOthers) {
    SetWindowTextW(field, u"Name \u00e9t\u00e9");
    SendMessageW(field, EM_SETSEL, 0, 0);
    orv::test::PressKey(x, XK_End, XK_Shift_L);
    ASSERT_TRUE(orv::test::PumpUntil([&] {
        return LOWORD(SendMessageW(field, EM_GETSEL, 0, 0)) == 0 && HIWORD(SendMessageW(field, EM_GETSEL, 0, 0)) == 8;
    })) << "the text selected by Shift+End: " << SendMessageW(field, EM_GETSEL, 0, 0);
    EXPECT_EQ(Read(XA_PRIMARY), "Name \xc3\xa9t\xc3\xa9");

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread server([&] { other.Serve("theirs \xf0\x9f\x98\x80", &stop, &answered, XA_PRIMARY); });
    ::Display* probe = XOpenDisplay(nullptr);
    const bool taken = orv::test::WaitUntil([&] { return XGetSelectionOwner(probe, XA_PRIMARY) == other.window; },
                                            "the other client's selection");
    XCloseDisplay(probe);
    if (taken) {
        // A middle click past the text's end, in the field.
        RECT r{};
        GetWindowRect(field, &r);
        orv::test::ClickAt(x, field, POINT{r.right - 6, (r.top + r.bottom) / 2}, 2);
        EXPECT_TRUE(orv::test::PumpUntil([&] { return FieldText() == u"Name \u00e9t\u00e9theirs \U0001F600"; }))
            << "the field holds " << FieldText().size() << " units";
    }
    stop = true;
    server.join();
    EXPECT_TRUE(taken);
}

}  // namespace
