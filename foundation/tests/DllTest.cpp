/*
 * Checks how CDll takes, hands over and gives up its reference to a library, using the resource
 * library that the fixture also keeps loaded. Because of that second reference the library stays
 * mapped when a CDll lets go, so the tests judge ownership by the object's handle, name and load
 * count and by freeing a detached module themselves.
 */
#include <gtest/gtest.h>
#include <win/msgbox.h>

#include <dlfcn.h>

#include <string>

#include "Dll.h"
#include "FoundationTest.h"

namespace {

using orv::test::Utf8;

class DllTest : public orv::test::ResourceTest {};

// Whether the resource library is mapped into the process (the fixture holds no reference
// of its own once it is torn down, so the tests look at it while the fixture holds one).
int MappedReferences() {
    // RTLD_NOLOAD finds the library only if it is mapped already, but success still adds a
    // reference, which dlclose gives back. The answer is 1 or 0, not a count.
    void* h = dlopen("orvr232.so", RTLD_NOW | RTLD_NOLOAD);
    if (!h) return 0;
    dlclose(h);
    return 1;
}

TEST_F(DllTest, LoadsByWindowsNameAndKnowsItsPath) {
    CDll dll(TEXT("orvr232.dll"));
    ASSERT_NE(dll.GetHandle(), nullptr);
    EXPECT_EQ(Utf8(dll.GetName()), "orvr232.dll");
    std::string path = Utf8(dll.GetPath());
    EXPECT_EQ(path.substr(0, 3), "Z:\\");
    // The name stays as it was asked for, while the path shows the .so file that was really
    // loaded.
    EXPECT_EQ(path.substr(path.size() - 11), "\\orvr232.so");
    EXPECT_NE(dll.GetProcAddress("OrvVersionInfo"), nullptr);
    EXPECT_EQ(dll.GetProcAddress("NoSuchExport"), nullptr);
    EXPECT_EQ(dll.GetLoadCount(), 1);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(DllTest, EmptyObjectHoldsAndFreesNothing) {
    {
        CDll dll;
        EXPECT_EQ(dll.GetHandle(), nullptr);
        EXPECT_EQ(dll.GetName(), nullptr);
        EXPECT_EQ(dll.GetProcAddress("OrvVersionInfo"), nullptr);
    }
    EXPECT_EQ(MappedReferences(), 1);  // the fixture's reference survived
}

TEST_F(DllTest, FailedLoadReportsUnlessQuiet) {
    {
        CDll quiet(TEXT("nosuchlibrary.dll"), TRUE);
        EXPECT_EQ(quiet.GetHandle(), nullptr);
        // Only successful loads count; a second success on one object makes it 2.
        EXPECT_EQ(quiet.GetLoadCount(), 0);
        EXPECT_TRUE(BoxTexts().empty());
    }
    CDll loud(TEXT("nosuchlibrary.dll"));
    EXPECT_EQ(loud.GetHandle(), nullptr);
    auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("The library nosuchlibrary.dll could not be loaded"), std::string::npos);
    EXPECT_NE(texts[0].find("module could not be found"), std::string::npos) << texts[0];
}

TEST_F(DllTest, DetachLeavesTheLibraryLoaded) {
    HMODULE module = nullptr;
    {
        CDll dll(TEXT("orvr232.dll"));
        // Detach passes the reference to the caller, so the destructor frees nothing and
        // FreeLibrary below must release it.
        module = dll.Detach();
        EXPECT_EQ(dll.GetHandle(), nullptr);
    }
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "OrvVersionInfo"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(DllTest, SecondLoadReleasesTheFirst) {
    CDll dll(TEXT("orvr232.dll"));
    HMODULE first = dll.GetHandle();
    ASSERT_TRUE(dll.Load(TEXT("orvr232.dll")));
    EXPECT_EQ(dll.GetHandle(), first);  // the same library, one reference held by this object
    EXPECT_EQ(dll.GetLoadCount(), 2);
    // The old library is released even when the new one fails to load, so the object ends up empty
    // and does not fall back to the first.
    EXPECT_FALSE(dll.Load(TEXT("nosuchlibrary.dll"), TRUE));
    EXPECT_EQ(dll.GetHandle(), nullptr);
    EXPECT_EQ(dll.GetName(), nullptr);
}

}  // namespace
