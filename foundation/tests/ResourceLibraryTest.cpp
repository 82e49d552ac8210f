// The resource library's version check against the module that loads it.
#include <win/file.h>
#include <win/module.h>
#include <win/msgbox.h>
#include <win/user.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FoundationTest.h"
#include "ProductIdentity.h"
#include "SharedCounter.h"

namespace {

using orv::test::Utf8;

class ResourceLibraryTest : public orv::test::ResourceTest {
protected:
    // Frees the library before the base class takes down its set-up, also when a failed ASSERT
    // left the loop early.
    void TearDown() override {
        FreeResourceLibrary();
        ResourceTest::TearDown();
    }
};

LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(ResourceLibraryTest, ALibraryOfAnotherVersionStaysOnlyForTheInterfaceLibraryWhileSetupWorks) {
    // Modules of version 1.05 beside a copy of the resource library (version 2.0).
    std::filesystem::create_directories(machine.DriveC("mod"));
    // Both files are copies of one module, so only the file name can make the outcomes differ.
    for (const char* name : {"orvint2.so", "otherlib.so"})
        std::filesystem::copy_file(ORV_VERSION1_MODULE, machine.DriveC(std::string("mod/") + name));
    TCHAR library[MAX_PATH] = {};
    // The library is copied from wherever the test's own resource instance was loaded, and so
    // keeps its version.
    ASSERT_GT(GetModuleFileName(GetResourceInstance(), library, MAX_PATH), 0u);
    ASSERT_TRUE(CopyFile(library, TEXT("C:\\mod\\orvr232.so"), FALSE));

    // The setup program's progress window, of the class every module knows it by.
    InitObjectNames();
    WNDCLASS wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = g_szSetupProgressWndClass;
    RegisterClass(&wc);

    // The version mismatch is the same in every case; kept needs both the interface library's name
    // and a running setup.
    struct Case {
        LPCTSTR module;
        bool setupAtWork;
        bool kept;
    } cases[] = {
        {TEXT("C:\\mod\\orvint2.dll"), true, true},
        {TEXT("C:\\mod\\orvint2.dll"), false, false},
        {TEXT("C:\\mod\\otherlib.dll"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.module) + (c.setupAtWork ? " while setup works" : ""));
        // The window is never shown; its existence under the known class is what stands for setup
        // at work.
        HWND setup = c.setupAtWork ? CreateWindow(g_szSetupProgressWndClass, TEXT("Setup"), WS_POPUP, 0, 0, 10, 10,
                                                  nullptr, nullptr, nullptr, nullptr)
                                   : nullptr;
        HMODULE module = LoadLibrary(c.module);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(LoadResourceLibrary(module) != nullptr, c.kept);
        auto texts = BoxTexts();
        if (c.kept) {
            // A tolerated mismatch is silent, a refused one shows exactly one message.
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find("Resource mismatch in file orvr232.so: expected 1.05, got 2.00."),
                      std::string::npos)
                << texts[0];
        }
        // Each case must load afresh, so the library, the module and the window all go before the
        // next one.
        FreeResourceLibrary();
        FreeLibrary(module);
        if (setup) DestroyWindow(setup);
    }
}

}  // namespace
