#include <win/error.h>
#include <win/file.h>
#include <win/msgbox.h>
#include <gtest/gtest.h>

#include <string>

#include "ErrorReport.h"
#include "FoundationTest.h"
#include "StringIds.h"

namespace {

using orv::test::Utf8;

class ErrorReportTest : public orv::test::ResourceTest {
protected:
    // The caption is the program's: loading the product identity (other tests of this
    // program) sets it, so each test sets what it checks and leaves it as it found it.
    void SetUp() override {
        ResourceTest::SetUp();
        caption_ = GetMessageCaption();
    }
    void TearDown() override {
        SetMessageCaption(caption_.c_str());
        SetSilentMode(FALSE);
        orv::SetMessageBoxScript({});
        ResourceTest::TearDown();
    }
    static orv::MessageBoxRecord OnlyBox() {
        auto boxes = orv::TakeMessageBoxes();
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? orv::MessageBoxRecord{} : boxes[0];
    }

private:
    std::basic_string<TCHAR> caption_;
};

TEST_F(ErrorReportTest, ErrorReportShowsTheEnglishText) {
    SetMessageCaption(TEXT("Orbisk 2"));
    EXPECT_EQ(ErrorBoxText(TEXT("CTtf::CTtf could not allocate TtfOffsetTable")), IDOK);
    auto box = OnlyBox();
    EXPECT_EQ(box.text, "An internal error occurred:\n\nCTtf::CTtf could not allocate TtfOffsetTable");
    EXPECT_EQ(box.caption, "Orbisk 2");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR | MB_SETFOREGROUND));

    ErrorBoxNumbers(-3, 12);
    EXPECT_EQ(OnlyBox().text, "Unexpected values: -3, 12.");
}

TEST_F(ErrorReportTest, ApiErrorBoxAddsTheSystemText) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    ApiErrorBox(TEXT("CreateProcess"));
    EXPECT_EQ(OnlyBox().text, "The system call CreateProcess failed.\n\nThe system cannot find the file specified");
}

TEST_F(ErrorReportTest, ErrorTexts) {
    EXPECT_EQ(Utf8(GetErrorText(0)), "");
    EXPECT_EQ(Utf8(GetErrorText(ERROR_FILE_NOT_FOUND)), ".\n\nThe system cannot find the file specified");
    EXPECT_EQ(Utf8(GetErrorText(0xDEADBEEF)), "");
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(Utf8(GetLastErrorText()), ".\n\nAccess is denied");
}

TEST_F(ErrorReportTest, SilentModeAnswersWithoutShowing) {
    SetSilentMode(TRUE);
    EXPECT_EQ(QuestionBoxId(IDS_ERROR_REPORT, TEXT("x")), IDYES);
    LPCTSTR args[] = {TEXT("x")};
    EXPECT_EQ(MessageBoxIdV(IDS_ERROR_REPORT, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, args, 1), IDNO);
    EXPECT_EQ(ErrorBoxText(TEXT("x")), IDOK);
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());
}

TEST_F(ErrorReportTest, EmptyTextShowsNothing) {
    // The silent answer is a button the box has: a question's default, so that one whose
    // careless Yes would cost the user (No its default) keeps what is there.
    const std::pair<UINT, int> answers[] = {{MB_OK, IDOK},
                                            {MB_OKCANCEL, IDOK},
                                            {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                                            {MB_YESNO, IDYES},
                                            {MB_YESNO | MB_DEFBUTTON2, IDNO},
                                            {MB_YESNOCANCEL, IDYES},
                                            {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
                                            {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                                            {MB_RETRYCANCEL, IDCANCEL},
                                            {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDIGNORE}};
    for (auto [type, answer] : answers) EXPECT_EQ(ShowMessageBox(TEXT(""), type), answer) << type;
    EXPECT_EQ(ErrorBox(TEXT("%s"), TEXT("")), IDOK);
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());
}

TEST_F(ErrorReportTest, AMissingStringStillAsksTheQuestion) {
    // Without its text a question is shown (naming the message), never answered Yes unseen.
    orv::SetMessageBoxScript([](const orv::MessageBoxRecord&) { return IDNO; });
    EXPECT_EQ(QuestionBoxId(10999, TEXT("C:\\out.pdf")), IDNO);
    EXPECT_EQ(OnlyBox().text, "Message 10999:\n" + orv::MachineRoot() + "/drive_c/out.pdf");
    SetResourceInstance(nullptr);
    EXPECT_EQ(QuestionBoxId(IDS_ERROR_REPORT, TEXT("a")), IDNO);
    EXPECT_EQ(OnlyBox().text, "Message 10009:\na");
}

// A message names a file by the path the user finds it under; the Windows form stays
// for what is not a whole path.
TEST_F(ErrorReportTest, PathsInMessagesAreTheUsersNativePaths) {
    const std::string root = orv::MachineRoot();
    struct Case {
        LPCTSTR argument;
        std::string shown;
    } cases[] = {
        {TEXT("C:\\Jobs\\a.pdf"), root + "/drive_c/Jobs/a.pdf"},
        {TEXT("\\\\srv\\share\\b.pdf"), root + "/unc/srv/share/b.pdf"},
        {TEXT("Z:\\srv\\c.pdf"), "/srv/c.pdf"},
        {TEXT("D:\\data"), "D:\\data"},                // no native form: as given
        {TEXT("C:\\a.pdf\nmore"), "C:\\a.pdf\nmore"},  // a sentence, not a path
        {TEXT("orvgraf2.dll"), "orvgraf2.dll"},
    };
    for (const Case& c : cases) {
        ErrorBoxId(IDS_FILE_MISSING, c.argument);
        EXPECT_EQ(OnlyBox().text, "The file " + c.shown + " does not exist.") << c.shown;
    }
}

TEST_F(ErrorReportTest, TemplatesTakeTheirArgumentsByNumber) {
    TCHAR out[64];
    // IDS_FILE_CREATE_FAILED: "The file ^1 could not be created^2"
    FormatResString(out, 64, IDS_FILE_CREATE_FAILED, TEXT("C:\\a.pdf"), TEXT("."));
    EXPECT_EQ(Utf8(out), "The file C:\\a.pdf could not be created.");
    // A template with more placeholders than arguments takes the missing ones as empty.
    FormatResString(out, 64, IDS_FILE_CREATE_FAILED, TEXT("C:\\b.pdf"));
    EXPECT_EQ(Utf8(out), "The file C:\\b.pdf could not be created");
    // A null argument stands for the empty text; the output is cut at its size.
    FormatResString(out, 12, IDS_FILE_CREATE_FAILED, static_cast<LPCTSTR>(nullptr), TEXT("!"));
    EXPECT_EQ(Utf8(out), "The file  c");
    FormatResString(out, 64, 10999);
    EXPECT_EQ(Utf8(out), "");
}

TEST_F(ErrorReportTest, PrintfBoxesAreBounded) {
    std::basic_string<TCHAR> longPath(2000, TEXT('p'));
    ErrorBox(TEXT("Cannot open %s"), longPath.c_str());
    EXPECT_EQ(OnlyBox().text.size(), 511u);
}

TEST(OwnerWndStackTest, PushPopAndLimits) {
    COwnerWndStack stack;
    HWND a = reinterpret_cast<HWND>(0x10), b = reinterpret_cast<HWND>(0x20);
    stack.Pop();
    EXPECT_EQ(stack.Current(), nullptr);
    stack.Push(nullptr);
    EXPECT_EQ(stack.Depth(), 0);
    stack.Push(a);
    stack.Push(b);
    EXPECT_EQ(stack.Current(), b);
    stack.Pop();
    EXPECT_EQ(stack.Current(), a);
    for (int i = 0; i < 8; ++i) stack.Push(reinterpret_cast<HWND>(0x100 + i));  // beyond five saved owners
    EXPECT_EQ(stack.Depth(), COwnerWndStack::kSaved);
    for (int i = 0; i < 8; ++i) stack.Pop();
    EXPECT_EQ(stack.Current(), a);
}

}  // namespace
