// The X11 CLIPBOARD and PRIMARY selections for text. With a display, text put on the
// clipboard, or selected in a field, is offered to other X clients (UTF8_STRING, STRING,
// TEXT and TARGETS), and text another client holds is what GetClipboardData, or a middle
// click, gives. The selection has a connection and an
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

// Which selection: CLIPBOARD, for what is copied and pasted by keys and menus, or PRIMARY,
// for what is selected and pasted by a middle click.
enum Which { kClipboard = 0, kPrimary = 1 };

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

    void Own(Which which, std::string utf8) {
        std::lock_guard<std::mutex> guard(mutex_);
        Held& held = held_[which];
        held.text = std::move(utf8);
        // A selection held already only changes its text: a selection grown by the pointer
        // asks the server nothing at each step.
        if (held.owning && which == kPrimary) return;
        held.owning = true;
        XSetSelectionOwner(x_, atoms_[which], window_, CurrentTime);
        XSync(x_, False);  // other clients see the owner once the clipboard call returns
    }

    void Release(Which which) {
        std::lock_guard<std::mutex> guard(mutex_);
        Held& held = held_[which];
        if (!held.owning) return;
        held.owning = false;
        held.text.clear();
        if (XGetSelectionOwner(x_, atoms_[which]) == window_) XSetSelectionOwner(x_, atoms_[which], 0, CurrentTime);
        XSync(x_, False);
    }

    bool ForeignOwner(Which which) {
        std::lock_guard<std::mutex> guard(mutex_);
        const ::Window owner = XGetSelectionOwner(x_, atoms_[which]);
        return owner != 0 && owner != window_;
    }

    // The text of the selection: this process's own, or another client's as it answers.
    bool Read(Which which, std::string* utf8, bool foreignOnly) {
        std::unique_lock<std::mutex> lock(mutex_);
        const ::Window owner = XGetSelectionOwner(x_, atoms_[which]);
        if (owner == window_ && !foreignOnly && held_[which].owning) {
            *utf8 = held_[which].text;
            return true;
        }
        if (owner == 0 || owner == window_) return false;
        const unsigned long ticket = ++requests_;
        answered_ = 0;
        asked_ = atoms_[which];
        XDeleteProperty(x_, window_, property_);
        XConvertSelection(x_, atoms_[which], utf8String_, property_, window_, CurrentTime);
        XFlush(x_);
        if (!answeredSignal_.wait_for(lock, kConvertTimeout, [&] { return answered_ == ticket; })) return false;
        if (!answerOk_) return false;
        *utf8 = answer_;
        return true;
    }

private:
    struct Held {
        std::string text;
        bool owning = false;
    };

    explicit Selection(::Display* x) : x_(x) {
        atoms_[kClipboard] = XInternAtom(x_, "CLIPBOARD", False);
        atoms_[kPrimary] = XA_PRIMARY;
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

    Held* HeldFor(Atom selection) {
        for (int which : {kClipboard, kPrimary})
            if (atoms_[which] == selection) return &held_[which];
        return nullptr;
    }

    void Run() {
        for (;;) {
            XEvent e;
            XNextEvent(x_, &e);
            std::lock_guard<std::mutex> guard(mutex_);
            switch (e.type) {
                case SelectionRequest: Answer(e.xselectionrequest); break;
                case SelectionClear:
                    // A clear comes late: the selection given up by one copy may be this
                    // window's again by the next one by then, and stays so.
                    if (Held* held = HeldFor(e.xselectionclear.selection);
                        held && XGetSelectionOwner(x_, e.xselectionclear.selection) != window_) {
                        held->owning = false;
                        held->text.clear();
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
        const Held* held = HeldFor(request.selection);
        if (held && held->owning) {
            const std::string& text = held->text;
            if (request.target == targets_) {
                const Atom offered[] = {targets_, utf8String_, XA_STRING, textAtom_};
                XChangeProperty(x_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 4);
                reply.property = property;
            } else if (request.target == utf8String_ || request.target == textAtom_) {
                XChangeProperty(x_, request.requestor, property, utf8String_, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
                reply.property = property;
            } else if (request.target == XA_STRING) {
                const std::string latin1 = ToLatin1(text);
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
        if (event.requestor != window_ || event.selection != asked_) return;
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
    Atom atoms_[2]{};
    Atom utf8String_, targets_, textAtom_, property_;
    std::mutex mutex_;  // guards everything below and the connection's requests
    Held held_[2];
    Atom asked_ = 0;  // the selection of the request waiting for its answer
    unsigned long requests_ = 0, answered_ = 0;
    bool answerOk_ = false;
    std::string answer_;
    std::condition_variable answeredSignal_;
};

}  // namespace

bool X11ClipboardPresent() { return Selection::Get() != nullptr; }

void X11ClipboardOwnText(const std::u16string& text) {
    if (Selection* s = Selection::Get()) s->Own(kClipboard, orv::WideToUtf8(text));
}

void X11ClipboardRelease() {
    if (Selection* s = Selection::Get()) s->Release(kClipboard);
}

bool X11ClipboardHasForeignOwner() {
    Selection* s = Selection::Get();
    return s && s->ForeignOwner(kClipboard);
}

bool X11ClipboardReadForeignText(std::u16string* text) {
    Selection* s = Selection::Get();
    std::string utf8;
    if (!s || !s->Read(kClipboard, &utf8, true)) return false;
    *text = orv::Utf8ToWide(utf8);
    return true;
}

void X11PrimaryOwnText(const std::u16string& text) {
    if (Selection* s = Selection::Get()) s->Own(kPrimary, orv::WideToUtf8(text));
}

bool X11PrimaryReadText(std::u16string* text) {
    Selection* s = Selection::Get();
    std::string utf8;
    if (!s || !s->Read(kPrimary, &utf8, false)) return false;
    *text = orv::Utf8ToWide(utf8);
    return true;
}

}  // namespace orv::user
