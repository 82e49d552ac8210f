// The renderer binding: the library loaded from the printer-driver folder of a test
// machine, shared by reference, refused when an entry is missing.
#include <gtest/gtest.h>

#include "ErrorReport.h"
#include "ProductPaths.h"
#include "ReaderDll.h"
#include "RendererInstall.h"
#include "TestMachine.h"

namespace {

using orv::test::InstallAsRenderer;

class ReaderBinding : public orv::test::MachineTest {
protected:
    void SetUp() override { SetSilentMode(TRUE); }
};

TEST_F(ReaderBinding, ReferencesShareOneLoad) {
    InstallAsRenderer("orvdes2a.so");
    CReaderDll::Release();  // without an instance: nothing
    EXPECT_EQ(CReaderDll::Instance(), nullptr);
    ASSERT_EQ(CReaderDll::Acquire(), 1);
    CReaderDll* first = CReaderDll::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CReaderDll::Acquire(), 2);
    EXPECT_EQ(CReaderDll::Acquire(), 3);
    EXPECT_EQ(CReaderDll::Instance(), first);
    // The bound entries reach the library: a job that does not exist opens to nothing, and
    // a scale of no page gives two empty rectangles.
    EXPECT_EQ(first->OpenFile("C:\\missing.vane", FALSE, FALSE), nullptr);
    RECT dest{0, 0, 10, 10}, source{1, 1, 1, 1}, device{1, 1, 1, 1};
    EXPECT_FALSE(first->ScalePage(nullptr, 0, &dest, 1, &source, &device));
    EXPECT_EQ(source.left, 0);
    EXPECT_EQ(device.left, 0);
    CReaderDll::Release();
    CReaderDll::Release();
    EXPECT_EQ(CReaderDll::Instance(), first);
    CReaderDll::Release();
    EXPECT_EQ(CReaderDll::Instance(), nullptr);
}

TEST_F(ReaderBinding, AMissingOrIncompleteLibraryIsRefused) {
    EXPECT_EQ(CReaderDll::Acquire(), 0);  // nothing in the driver folder
    EXPECT_EQ(CReaderDll::Instance(), nullptr);
    InstallAsRenderer("orvr232.so");  // a library, but without the renderer's entries
    EXPECT_EQ(CReaderDll::Acquire(), 0);
    EXPECT_EQ(CReaderDll::Instance(), nullptr);
    InstallAsRenderer("orvdes2a.so");  // a later attempt loads it
    EXPECT_EQ(CReaderDll::Acquire(), 1);
    CReaderDll::Release();
}

}  // namespace
