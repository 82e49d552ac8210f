// The CLIPBOARD selection between this process and another X client: text put on the
// clipboard here is read by the other client in each form it asks for, and text the other
// client owns is what GetClipboardData gives here.
#include <gtest/gtest.h>
#include <win/memory.h>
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

    // Converts the selection to target; false when no answer came or it was refused.
    bool Convert(Atom target, Atom* type, std::vector<unsigned char>* bytes, int* format) {
        XConvertSelection(x, clipboard, target, property, window, CurrentTime);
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

    // Owns the selection and answers UTF8_STRING requests with text until stopped.
    void Serve(const std::string& text, std::atomic<bool>* stop, std::atomic<int>* answered) {
        XSetSelectionOwner(x, clipboard, window, CurrentTime);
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

}  // namespace
