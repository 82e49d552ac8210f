// The class library's windows: messages reach the message map of the object that owns the
// window, default handling goes on to the window's own procedure, and a dialog moves its
// values in and out with data exchange.
#include <afxwin.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CProbeWnd : public CWnd {
public:
    std::vector<std::string> log;
    int OnCreate(LPCREATESTRUCT) {
        log.push_back("create");
        return 0;
    }
    void OnSize(UINT, int cx, int cy) { log.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy)); }
    void OnTimer(UINT_PTR id) { log.push_back("timer " + std::to_string(id)); }
    void OnApply() { log.push_back("apply"); }
    LRESULT OnPing(WPARAM w, LPARAM) {
        log.push_back("ping");
        return static_cast<LRESULT>(w) + 1;
    }
    void OnDestroy() {
        log.push_back("destroy");
        Default();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_BN_CLICKED(7, OnApply)
    ON_MESSAGE(WM_USER + 5, OnPing)
END_MESSAGE_MAP()

TEST(WindowClassTest, MessagesReachTheMapAndTheRestGoesToTheWindowsOwnProcedure) {
    CProbeWnd probe;
    LPCTSTR cls = AfxRegisterWndClass(0);
    ASSERT_TRUE(probe.CreateEx(0, cls, TEXT("probe"), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr));
    EXPECT_EQ(probe.log.front(), "create");  // the object has the window from its first messages
    EXPECT_EQ(CWnd::FromHandlePermanent(probe.m_hWnd), &probe);
    probe.log.clear();
    probe.MoveWindow(0, 0, 300, 150);
    RECT client;
    probe.GetClientRect(&client);
    EXPECT_EQ(probe.log.back(), "size " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    EXPECT_EQ(probe.SendMessage(WM_USER + 5, 41), 42);
    probe.SendMessage(WM_COMMAND, MAKEWPARAM(7, BN_CLICKED), 0);
    EXPECT_EQ(probe.log.back(), "apply");
    probe.SendMessage(WM_TIMER, 3);
    EXPECT_EQ(probe.log.back(), "timer 3");
    // Not in the map: the window's text is kept by default handling.
    probe.SetWindowText(TEXT("renamed"));
    CString text;
    probe.GetWindowText(text);
    EXPECT_TRUE(text == TEXT("renamed"));

    // A control made through the library keeps its own behaviour and reports to the map.
    CButton check;
    ASSERT_TRUE(check.Create(TEXT("&Check"), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, RECT{0, 0, 80, 20}, &probe, 7));
    probe.log.clear();
    check.SendMessage(BM_CLICK);
    EXPECT_EQ(check.GetCheck(), BST_CHECKED);
    EXPECT_EQ(probe.log, std::vector<std::string>{"apply"});

    HWND window = probe.m_hWnd;
    probe.DestroyWindow();
    EXPECT_EQ(probe.log.back(), "destroy");
    EXPECT_EQ(probe.m_hWnd, nullptr);  // the object let go at WM_NCDESTROY
    EXPECT_FALSE(::IsWindow(window));
}

TEST(WindowClassTest, TemporaryObjectsForForeignWindowsLiveUntilTheTempMapIsFreed) {
    HWND plain = ::CreateWindowEx(0, TEXT("Static"), TEXT("x"), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    CWnd* temp = CWnd::FromHandle(plain);
    EXPECT_EQ(temp, CWnd::FromHandle(plain));
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
    CWnd::DeleteTempMap();
    EXPECT_TRUE(::IsWindow(plain));  // a temporary object never destroys its window
    ::DestroyWindow(plain);
}

std::vector<UINT> g_ends;

LRESULT CALLBACK RecordEnd(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY || message == WM_NCDESTROY) g_ends.push_back(message);
    return ::DefWindowProc(window, message, wParam, lParam);
}

class CEndProbe : public CWnd {
public:
    std::vector<std::string>* log = nullptr;
    void OnDestroy() {
        log->push_back("derived OnDestroy");
        Default();
    }
    void PostNcDestroy() override { log->push_back("derived PostNcDestroy"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEndProbe, CWnd)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

// An object that still owns its window destroys it as it ends: the window class's own
// procedure sees the window's end (a control frees its state there), while a derived
// class, whose part is gone, hears nothing.
TEST(WindowClassTest, AnObjectEndingWithItsWindowDestroysItThroughTheWindowsOwnProcedure) {
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordEnd;
    wc.lpszClassName = TEXT("OrvEndProbe");
    ::RegisterClass(&wc);
    g_ends.clear();
    std::vector<std::string> log;
    HWND window = nullptr, edit = nullptr;
    {
        CEndProbe probe;
        probe.log = &log;
        ASSERT_TRUE(probe.CreateEx(0, TEXT("OrvEndProbe"), TEXT("end"), WS_POPUP, 0, 0, 100, 50, nullptr, nullptr));
        window = probe.m_hWnd;
        CEdit field;
        ASSERT_TRUE(field.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 80, 20}, &probe, 9));
        edit = field.m_hWnd;
    }
    EXPECT_FALSE(::IsWindow(edit));
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(g_ends, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
}

}  // namespace
