// A window class whose procedure records every message and lets a test answer some of
// them, for the window manager's tests.
#pragma once

#include <gtest/gtest.h>
#include <win/user.h>

#include <stdlib.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace orv::test {

// These tests are headless even where a display is at hand.
inline const bool kHeadless = setenv("ORV2_HEADLESS", "1", 1) == 0;

// Holds the bare values of a message. A pointer in lParam may be stale by the time a test looks at
// it.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The procedure of class "OrvTestWindow": records, then asks the window's handler (if
// any), then DefWindowProc.
class Recorder {
public:
    using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

    // One recorder serves the whole process, because the static Proc has no other way to reach its
    // state. Tests therefore share it, and UserTest resets it around each one.
    static Recorder& Get() {
        static Recorder recorder;
        return recorder;
    }
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        Recorder& r = Get();
        // Copied under the lock and called after it is released. A handler may send messages or
        // create windows, which enters Proc again, and std::mutex can't be locked twice by one
        // thread.
        Handler handler;
        {
            std::lock_guard<std::mutex> guard(r.lock_);
            r.seen_.push_back({window, message, wParam, lParam});
            auto it = r.handlers_.find(window);
            // A window's own handler wins; the one for all windows is asked when there is none.
            if (it != r.handlers_.end()) handler = it->second;
            else if (r.any_) handler = r.any_;
        }
        LRESULT result = 0;
        // True means the handler answered and `result` goes back to the sender; false passes the
        // message on to DefWindowProcW.
        if (handler && handler(window, message, wParam, lParam, &result)) return result;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    void Handle(HWND window, Handler handler) {
        std::lock_guard<std::mutex> guard(lock_);
        handlers_[window] = std::move(handler);
    }
    void HandleAll(Handler handler) {
        std::lock_guard<std::mutex> guard(lock_);
        any_ = std::move(handler);
    }
    std::vector<Seen> Take() {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<Seen> out;
        // The swap leaves the record empty, so the next Take returns just what came after this
        // one.
        out.swap(seen_);
        return out;
    }
    // Drops the handlers too, since they may refer to locals of a test that has ended.
    void Reset() {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.clear();
        handlers_.clear();
        any_ = nullptr;
    }

private:
    std::mutex lock_;
    std::vector<Seen> seen_;
    std::map<HWND, Handler> handlers_;
    Handler any_;
};

inline std::vector<UINT> MessagesOf(const std::vector<Seen>& seen, HWND window) {
    std::vector<UINT> out;
    for (const Seen& s : seen)
        if (s.window == window) out.push_back(s.message);
    return out;
}

inline size_t CountOf(const std::vector<Seen>& seen, HWND window, UINT message) {
    size_t n = 0;
    // Each comparison adds 1 when both window and message match, otherwise 0.
    for (const Seen& s : seen) n += s.window == window && s.message == message;
    return n;
}

class UserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The class is registered once for the process. The result is kept, so a failure shows in
        // every later test as well.
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Recorder::Proc;
            wc.lpszClassName = u"OrvTestWindow";
            // A class brush may be a system colour number plus one; the one keeps colour 0 apart
            // from no brush.
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
            wc.cbWndExtra = 16;
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        Recorder::Get().Reset();
    }
    // The windows go first, as their destruction still passes through Proc and its handlers. Then
    // leftover messages are removed without being dispatched, and the reset comes last.
    void TearDown() override {
        for (HWND w : made_)
            if (IsWindow(w)) DestroyWindow(w);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        Recorder::Get().Reset();
    }
    HWND Top(int x, int y, int width, int height, DWORD style = WS_OVERLAPPEDWINDOW, const char16_t* title = u"Top") {
        HWND w = CreateWindowExW(0, u"OrvTestWindow", title, style, x, y, width, height, nullptr, nullptr, nullptr,
                                 nullptr);
        // Remembered for TearDown. Child doesn't do this, because children are destroyed with
        // their parent.
        made_.push_back(w);
        return w;
    }
    HWND Child(HWND parent, int id, int x, int y, int width, int height, DWORD style = WS_CHILD | WS_VISIBLE) {
        return CreateWindowExW(0, u"OrvTestWindow", u"", style, x, y, width, height, parent,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    }
    // Dispatches what is queued, without waiting.
    static int Pump() {
        MSG msg;
        int n = 0;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            ++n;
        }
        return n;
    }
    Recorder& rec = Recorder::Get();

private:
    std::vector<HWND> made_;
};

}  // namespace orv::test
