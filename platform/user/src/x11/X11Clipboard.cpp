// The X11 CLIPBOARD selection for text. With a display, text put on the clipboard is
// offered to other X clients (UTF8_STRING, STRING, TEXT and TARGETS), and text another
// client holds is what GetClipboardData gives. The selection has a connection and an
// unmapped window of its own, served by a thread, so that it never waits on the windows.
#include "X11Clipboard.h"

#include <win/codepage.h>
#include <win/startthread.h>

#include "WindowTable.h"
// After the platform's headers: Xlib's macros (Status, None, Bool) would change them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orv::user {
namespace {

// How long a read of another client's selection may take.
constexpr auto kConvertTimeout = std::chrono::milliseconds(1000);
// Text larger than this is not read from another client.
constexpr long kMaxForeignText = 16L << 20;

class Selection {
public:
    static Selection* Get() {
        static Selection* selection = [] () -> Selection* {
            if (!CurrentDisplay()) return nullptr;  // headless: the clipboard stays in the process
            ::Display* x = XOpenDisplay(nullptr);
            if (!x) return nullptr;
            auto* made = new Selection(x);
            if (made->StartServing()) return made;
            // No thread to answer other programs: the clipboard stays in the process.
            std::fprintf(stderr, "orbisk2: the clipboard is not shared with other programs: no thread could be made "
                                 "to serve it\n");
            delete made;
            XCloseDisplay(x);
            return nullptr;
        }();
        return selection;
    }

    void Own(std::string utf8) {
        std::lock_guard<std::mutex> guard(mutex_);
        text_ = std::move(utf8);
        owning_ = true;
        XSetSelectionOwner(x_, clipboard_, window_, CurrentTime);
        XSync(x_, False);  // other clients see the owner once the clipboard call returns
    }

    void Release() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!owning_) return;
        owning_ = false;
        text_.clear();
        if (XGetSelectionOwner(x_, clipboard_) == window_) XSetSelectionOwner(x_, clipboard_, 0, CurrentTime);
        XSync(x_, False);
    }

    bool ForeignOwner() {
        std::lock_guard<std::mutex> guard(mutex_);
        const ::Window owner = XGetSelectionOwner(x_, clipboard_);
        return owner != 0 && owner != window_;
    }

    bool ReadForeign(std::string* utf8) {
        std::unique_lock<std::mutex> lock(mutex_);
        const ::Window owner = XGetSelectionOwner(x_, clipboard_);
        if (owner == 0 || owner == window_) return false;
        const unsigned long ticket = ++requests_;
        answered_ = 0;
        XDeleteProperty(x_, window_, property_);
        XConvertSelection(x_, clipboard_, utf8String_, property_, window_, CurrentTime);
        XFlush(x_);
        if (!answeredSignal_.wait_for(lock, kConvertTimeout, [&] { return answered_ == ticket; })) return false;
        if (!answerOk_) return false;
        *utf8 = answer_;
        return true;
    }

private:
    explicit Selection(::Display* x) : x_(x) {
        clipboard_ = XInternAtom(x_, "CLIPBOARD", False);
        utf8String_ = XInternAtom(x_, "UTF8_STRING", False);
        targets_ = XInternAtom(x_, "TARGETS", False);
        textAtom_ = XInternAtom(x_, "TEXT", False);
        property_ = XInternAtom(x_, "ORV_CLIPBOARD", False);
        window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(x_, window_, PropertyChangeMask);
        XFlush(x_);
    }

    // The thread that answers other programs' requests, which lives as long as the process.
    bool StartServing() { return orv::StartDetachedThread([this] { Run(); }); }

    void Run() {
        for (;;) {
            XEvent e;
            XNextEvent(x_, &e);
            std::lock_guard<std::mutex> guard(mutex_);
            switch (e.type) {
                case SelectionRequest: Answer(e.xselectionrequest); break;
                case SelectionClear:
                    if (e.xselectionclear.selection == clipboard_) {
                        owning_ = false;
                        text_.clear();
                    }
                    break;
                case SelectionNotify: Received(e.xselection); break;
                default: break;
            }
        }
    }

    // Another client asks for the text this process owns.
    void Answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Clients of old conventions name no property: the target is used.
        const Atom property = request.property ? request.property : request.target;
        reply.property = 0;
        if (owning_ && request.selection == clipboard_) {
            if (request.target == targets_) {
                const Atom offered[] = {targets_, utf8String_, XA_STRING, textAtom_};
                XChangeProperty(x_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 4);
                reply.property = property;
            } else if (request.target == utf8String_ || request.target == textAtom_) {
                XChangeProperty(x_, request.requestor, property, utf8String_, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
                reply.property = property;
            } else if (request.target == XA_STRING) {
                const std::string latin1 = ToLatin1(text_);
                XChangeProperty(x_, request.requestor, property, XA_STRING, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
                reply.property = property;
            }
        }
        XEvent out{};
        out.xselection = reply;
        XSendEvent(x_, request.requestor, False, 0, &out);
        XFlush(x_);
    }

    // The answer to this process's own request for another client's text.
    void Received(const XSelectionEvent& event) {
        if (event.requestor != window_ || event.selection != clipboard_) return;
        answerOk_ = false;
        answer_.clear();
        if (event.property) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(x_, window_, property_, 0, kMaxForeignText / 4, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data) == Success &&
                format == 8 && after == 0 && (type == utf8String_ || type == XA_STRING) && data) {
                answer_.assign(reinterpret_cast<const char*>(data), count);
                if (type == XA_STRING) answer_ = FromLatin1(answer_);
                answerOk_ = true;
            }
            if (data) XFree(data);
        }
        answered_ = requests_;
        answeredSignal_.notify_all();
    }

    static std::string ToLatin1(const std::string& utf8) {
        std::string out;
        for (char16_t c : orv::Utf8ToWide(utf8)) out += c < 0x100 ? static_cast<char>(c) : '?';
        return out;
    }

    static std::string FromLatin1(const std::string& latin1) {
        std::u16string wide(latin1.begin(), latin1.end());
        for (size_t i = 0; i < latin1.size(); ++i) wide[i] = static_cast<unsigned char>(latin1[i]);
        return orv::WideToUtf8(wide);
    }

    ::Display* x_;
    ::Window window_;
    Atom clipboard_, utf8String_, targets_, textAtom_, property_;
    std::mutex mutex_;  // guards everything below and the connection's requests
    std::string text_;
    bool owning_ = false;
    unsigned long requests_ = 0, answered_ = 0;
    bool answerOk_ = false;
    std::string answer_;
    std::condition_variable answeredSignal_;
};

}  // namespace

bool X11ClipboardPresent() { return Selection::Get() != nullptr; }

void X11ClipboardOwnText(const std::u16string& text) {
    if (Selection* s = Selection::Get()) s->Own(orv::WideToUtf8(text));
}

void X11ClipboardRelease() {
    if (Selection* s = Selection::Get()) s->Release();
}

bool X11ClipboardHasForeignOwner() {
    Selection* s = Selection::Get();
    return s && s->ForeignOwner();
}

bool X11ClipboardReadForeignText(std::u16string* text) {
    Selection* s = Selection::Get();
    std::string utf8;
    if (!s || !s->ReadForeign(&utf8)) return false;
    *text = orv::Utf8ToWide(utf8);
    return true;
}

}  // namespace orv::user
