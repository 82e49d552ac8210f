// The handler object in this process: jobs joining the document, the background
// conversion started, polled and cancelled, settings taken from the printer's key.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "Codec.h"
#include "ErrorReport.h"
#include "PdfPropSheet.h"
#include "PdfTestSupport.h"
#include "RegistryKey.h"
#include "RendererInstall.h"
#include "SampleJob.h"
#include "VtBuilder.h"
#include "Waiting.h"

namespace {

class DocumentSheet : public orv::test::PdfTest {
protected:
    void SetUp() override {
        orv::UseRealClock();
        SetSilentMode(TRUE);
        RegisterStandardCodecs();
        orv::test::InstallAsRenderer("orvdes2a.so");
    }
    std::string Job(const std::string& name, const std::string& title, int pages) {
        vt::sample::SampleOptions options;
        options.pages = pages;
        options.mixed = false;
        options.docName = title;
        vt::test::VtBuilder::Save(machine.DriveC(name), vt::sample::MakeSampleJob(options));
        return "C:\\" + name;
    }
    std::string NativeOf(const std::string& windows) {
        std::string native;
        orv::ToNativePath(windows, native);
        return native;
    }
    static PdfConvStatus WaitForEnd(CPdfPropSheet& sheet) {
        PdfConvStatus status{};
        EXPECT_TRUE(orv::test::WaitUntil(
            [&] {
                Sleep(5);  // moves the fake clock, on which the conversion thread's timed waits run
                return !sheet.GetStatus(&status) || status.state != PDF_STATE_RUNNING;
            },
            "the background conversion's end"));
        return status;
    }
};

TEST_F(DocumentSheet, BackgroundConversionOfTheVisibleJobs) {
    {
        CPrinterKey key("P", 1);
        key.SetString("Author", "Stored author");
        key.SetDword("PdfLevel", 3);
    }
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    EXPECT_TRUE(sheet.StartConversion(nullptr));  // nothing to convert: no thread
    EXPECT_EQ(sheet.GetThread(), nullptr);
    EXPECT_TRUE(sheet.GetOutputPath().empty());

    ASSERT_TRUE(sheet.AddJob(Job("one.vane", "Minutes", 3).c_str(), TRUE));
    ASSERT_TRUE(sheet.AddJob(Job("two.vane", "Other", 2).c_str(), TRUE));
    EXPECT_FALSE(sheet.AddJob("C:\\missing.vane", TRUE));
    EXPECT_EQ(sheet.GetJobs().GetNumJobs(FALSE), 2);
    sheet.GetJobs().GetJob(1, FALSE)->DeletePage(0);  // a deleted page is left out

    ASSERT_TRUE(sheet.StartConversion(nullptr));
    ASSERT_NE(sheet.GetThread(), nullptr);
    const std::string output = sheet.GetOutputPath();
    EXPECT_NE(output.find("Minutes"), std::string::npos) << output;
    const PdfConvStatus status = WaitForEnd(sheet);
    EXPECT_EQ(status.state, PDF_STATE_FINISHED) << sheet.GetThread()->GetErrorText();
    EXPECT_EQ(status.shownVersion, 0x0104);
    const std::string pdf = NativeOf(output);
    EXPECT_EQ(QpdfCheck(pdf), "");
    EXPECT_EQ(InfoValue(pdf, "Pages"), "4");
    EXPECT_EQ(InfoValue(pdf, "Title"), "Minutes");
    EXPECT_EQ(InfoValue(pdf, "Author"), "Stored author");
    EXPECT_EQ(InfoValue(pdf, "PDF version"), "1.4");

    // A further job stops the conversion and deletes its output, which was never saved.
    ASSERT_TRUE(sheet.AddJob(Job("three.vane", "Third", 1).c_str(), FALSE));
    EXPECT_EQ(sheet.GetThread(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(pdf));

    // An output deleted behind the sheet's back cancels the conversion at the next poll.
    ASSERT_TRUE(sheet.StartConversion(nullptr));
    sheet.GetThread()->Pause();
    std::filesystem::remove(NativeOf(sheet.GetThread()->GetWorkingPath()));
    PdfConvStatus polled;
    EXPECT_FALSE(sheet.GetStatus(&polled));
    EXPECT_EQ(sheet.GetThread(), nullptr);
    EXPECT_EQ(polled.state, PDF_STATE_NONE);
}

TEST_F(DocumentSheet, FilesHandedOverStayUntilTheDocumentIsSaved) {
    const std::string handed = Job("handed.vane", "Handed", 1);
    const std::string lent = Job("lent.vane", "Lent", 1);
    {
        CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
        ASSERT_TRUE(sheet.AddJob(handed.c_str(), TRUE));
        ASSERT_TRUE(sheet.AddJob(lent.c_str(), FALSE));
        // A failed save gives the files back.
        EXPECT_EQ(sheet.ReleaseJobFiles(), std::vector<std::string>{handed});
        EXPECT_EQ(sheet.GetJobs().GetNumJobs(TRUE), 0);
        EXPECT_TRUE(std::filesystem::exists(NativeOf(handed)));
        ASSERT_TRUE(sheet.AddJob(handed.c_str(), TRUE));
    }
    // The document's end takes the handed-over file with it, never a lent one.
    EXPECT_FALSE(std::filesystem::exists(NativeOf(handed)));
    EXPECT_TRUE(std::filesystem::exists(NativeOf(lent)));
}

// A job is taken (opened, its fonts listed) while the thread that takes it serves what
// other threads send it: a dispatcher taking a large job still answers the programs that
// print meanwhile, and is not taken for hung.
std::atomic<bool> g_adding{false}, g_servedWhileAdding{false};

LRESULT CALLBACK RequestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        g_servedWhileAdding = g_adding.load();
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(DocumentSheet, AJobIsTakenWhileItsThreadServesWhatOtherThreadsSend) {
    const std::string job = Job("large.vane", "Large", 200);
    WNDCLASSA wc{};
    wc.lpfnWndProc = RequestProc;
    wc.lpszClassName = "RequestDuringIntake";
    RegisterClassA(&wc);
    HWND dispatcher = CreateWindowExA(0, "RequestDuringIntake", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dispatcher, nullptr);
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    // A program's request, waiting to be served by this thread when the job is taken.
    std::atomic<bool> answered{false};
    std::thread program([&] {
        SendMessageA(dispatcher, WM_APP, 0, 0);
        answered = true;
    });
    ASSERT_TRUE(orv::test::WaitUntil([] { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; },
                                     "the program's request"));
    g_adding = true;
    EXPECT_TRUE(sheet.AddJob(job.c_str(), FALSE));
    g_adding = false;
    MSG msg;
    while (!answered) PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    program.join();
    DestroyWindow(dispatcher);
    EXPECT_TRUE(g_servedWhileAdding) << "the request waited until the job was taken";
    unsigned fonts = 0;
    EXPECT_TRUE(sheet.GetJobs().EnumFonts(FALSE, nullptr, &fonts));
    EXPECT_GT(fonts, 0u);
}

}  // namespace
