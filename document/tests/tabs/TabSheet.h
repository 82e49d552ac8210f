// A document-window sheet with the Document info, Security, Fonts, Settings and About tabs,
// made the way the document window makes them, for the tabs' window tests.
#pragma once

#include <gtest/gtest.h>

#include <AboutTab.h>
#include <DocInfoTab.h>
#include <ErrorReport.h>
#include <FontsTab.h>
#include <LinksTab.h>
#include <ProductIdentity.h>
#include <SecurityTab.h>
#include <SettingsTab.h>
#include <TestMachine.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace orv::test {

inline constexpr char kTabPrinter[] = "Tabs PDF";

class TabSheet : public CVtsPropertySheet {
public:
    explicit TabSheet(int mode = 0) : CVtsPropertySheet(kTabPrinter, "Documents", nullptr, mode, 0) {
        links.docInfo = &docInfo;
        links.security = &security;
        links.settings = &settings;
        links.fonts = &fonts;
        for (CDocTab* tab : std::initializer_list<CDocTab*>{&fonts, &docInfo, &security, &settings}) {
            tab->SetSheet(this);
            tab->SetLinks(links);
        }
        about.SetSheet(this);
        LoadDocTabSettings(links);
    }
    // Adds every tab, as the document window does without Compatibility bits.
    void AddTabs() {
        for (CDocTab* tab : std::initializer_list<CDocTab*>{&fonts, &docInfo, &security, &settings}) {
            AddPage(tab);
            tab->SetAdded(TRUE);
        }
        AddPage(&about);
    }
    CVtsPreviewTab* GetPreviewTab() override { return nullptr; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == RegisterWindowMessageA("Vo2Duv_WM_CANCELCONVERSION")) conversions.push_back("cancel");
        if (message == RegisterWindowMessageA("Vo2Duv_WM_STARTCONVERSION")) conversions.push_back("start");
        return CVtsPropertySheet::WindowProc(message, wParam, lParam);
    }

    CFontsTab fonts;
    CDocInfoTab docInfo;
    CSecurityTab security;
    CSettingsTab settings;
    CAboutTab about;
    DocTabLinks links;
    std::vector<std::string> conversions;
};

// Answers the next modal dialog of this thread from inside its loop: a message posted to a
// window of its own is dispatched there, and `act` gets the visible top-level window that
// has a control `controlId`. Without one the loop is ended, so that the test fails instead
// of waiting.
class ModalAnswer : public CWnd {
public:
    ModalAnswer(int controlId, std::function<void(HWND)> act) : controlId_(controlId), act_(std::move(act)) {
        CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);
        PostMessage(WM_APP);
    }
    ~ModalAnswer() override {
        if (m_hWnd) DestroyWindow();
    }
    bool answered = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_APP) return CWnd::WindowProc(message, wParam, lParam);
        struct Search {
            int id;
            HWND found;
        } search{controlId_, nullptr};
        ::EnumThreadWindows(::GetCurrentThreadId(), [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (!::IsWindowVisible(w) || !::GetDlgItem(w, s->id)) return TRUE;
            s->found = w;
            return FALSE;
        }, reinterpret_cast<LPARAM>(&search));
        if (!search.found) {
            ADD_FAILURE() << "no dialog with control " << controlId_;
            ::PostQuitMessage(0);
            return 0;
        }
        answered = true;
        act_(search.found);
        return 0;
    }

private:
    int controlId_;
    std::function<void(HWND)> act_;
};

// The links tab's colour dialog, handed to `act` from inside its own loop once it stands.
class AnsweredColorDialog : public CColorDialogEx {
public:
    using CColorDialogEx::CColorDialogEx;
    std::function<void(HWND)> act;

    BOOL OnInitDialog() override {
        const BOOL result = CColorDialogEx::OnInitDialog();
        PostMessage(WM_APP);
        return result;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_APP) return CColorDialogEx::WindowProc(message, wParam, lParam);
        act(m_hWnd);
        return 0;
    }
};

// A machine with the resource library (templates and strings) and the product identity.
class TabWindowTest : public MachineTest {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) setenv("ORV2_HEADLESS", "1", 1);
        library_ = LoadLibraryA("orvr232.dll");
        ASSERT_NE(library_, nullptr);
        SetResourceInstance(library_);
        ASSERT_NE(InitProductIdentity(nullptr), nullptr);
        SetSilentMode(FALSE);
        orv::SetMessageBoxScript({});
        orv::TakeMessageBoxes();
    }
    void TearDown() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        orv::SetMessageBoxScript({});
        FreeResourceLibrary();
        SetResourceInstance(nullptr);
        FreeLibrary(library_);
    }
    static std::string Text(CWnd& page, UINT id) {
        char text[512] = {};
        ::GetDlgItemTextA(page.m_hWnd, static_cast<int>(id), text, sizeof text);
        return text;
    }
    static bool Checked(CWnd& page, UINT id) { return ::IsDlgButtonChecked(page.m_hWnd, static_cast<int>(id)) == BST_CHECKED; }
    static bool Visible(CWnd& page, UINT id) { return ::IsWindowVisible(::GetDlgItem(page.m_hWnd, static_cast<int>(id))); }
    static bool Enabled(CWnd& page, UINT id) { return ::IsWindowEnabled(::GetDlgItem(page.m_hWnd, static_cast<int>(id))); }
    // A click on a button as the user makes it: the check changes, the page is told.
    static void Click(CWnd& page, UINT id) {
        HWND button = ::GetDlgItem(page.m_hWnd, static_cast<int>(id));
        ::SendMessageA(button, BM_CLICK, 0, 0);
    }
    static void Select(CWnd& page, UINT id, int index) {
        HWND combo = ::GetDlgItem(page.m_hWnd, static_cast<int>(id));
        ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        ::SendMessageA(page.m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    }

private:
    HMODULE library_ = nullptr;
};

}  // namespace orv::test
