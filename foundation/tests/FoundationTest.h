// A machine with the resource library loaded and the message boxes recorded, for tests
// of foundation code that reports or formats through resource strings.
#pragma once

#include <win/codepage.h>
#include <win/module.h>
#include <gtest/gtest.h>

#include <string>

#include "ErrorReport.h"
#include "ProductIdentity.h"
#include "TestMachine.h"

namespace orv::test {

inline std::string Utf8(LPCTSTR text) {
#ifdef UNICODE
    return orv::WideToUtf8(text);
#else
    return orv::AnsiToUtf8(text);
#endif
}

// ASCII text as the build's characters.
inline std::basic_string<TCHAR> T(const std::string& text) { return std::basic_string<TCHAR>(text.begin(), text.end()); }

class ResourceTest : public MachineTest {
protected:
    void SetUp() override {
        library_ = LoadLibraryA("orvr232.dll");
        ASSERT_NE(library_, nullptr);
        SetResourceInstance(library_);
        SetSilentMode(FALSE);
        orv::SetMessageBoxScript({});
        orv::TakeMessageBoxes();
    }
    void TearDown() override {
        SetResourceInstance(nullptr);
        orv::SetAnsiCodePage(0);
        FreeLibrary(library_);
    }
    // The texts of the boxes shown since the last call.
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : orv::TakeMessageBoxes()) texts.push_back(box.text);
        return texts;
    }

private:
    HMODULE library_ = nullptr;
};

// A machine whose module ran the product identity's start-up with the resource library.
class IdentityTest : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        ASSERT_NE(InitProductIdentity(nullptr), nullptr);
    }
    void TearDown() override {
        FreeResourceLibrary();
        ResourceTest::TearDown();
    }
};

}  // namespace orv::test
