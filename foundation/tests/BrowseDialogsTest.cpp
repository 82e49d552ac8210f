/*
 * Drives the file and folder dialogs without a user and checks the extension and filter helpers
 * behind them. A test installs a script first and then calls a browse function; the script
 * receives the dialog window, fills in its controls and presses a button, and the call returns
 * with the path that resulted. The fixture puts a few small files on the test machine's drive C,
 * so the dialogs have real names to find.
 */
#include <gtest/gtest.h>
#include <win/controls.h>
#include <win/wstring.h>

#include <commdlg.h>

#include <string>

#include "BrowseDialogs.h"
#include "FoundationTest.h"

namespace {

using orv::test::TestMachine;
using orv::test::Utf8;
using String = std::basic_string<TCHAR>;

class BrowseDialogsTest : public orv::test::ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        for (const char* file : {"docs/a.pdf", "docs/b.jpeg", "docs/folder.d/x.ps"})
            TestMachine::WriteFile(machine.DriveC(file), "x");
    }
    // The script is set through a free function and not held by the fixture, so it is cleared
    // here, before the base teardown, lest a later test's dialog run it.
    void TearDown() override {
        orv::SetShellDialogScript({});
        ResourceTest::TearDown();
    }
    // Sends the notification a real button press would send. SendMessage returns only after the
    // dialog has handled it, so a script can rely on the effect at once.
    static void Click(HWND dialog, int id) {
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    static BrowseFileType Type(LPCTSTR extension, LPCTSTR description) {
        BrowseFileType type{};
        lstrcpy(type.extension, extension);
        lstrcpy(type.description, description);
        return type;
    }
};

TEST_F(BrowseDialogsTest, ChangeExtensionTable) {
    struct Case {
        LPCTSTR path, extension, expected;
    } cases[] = {
        {TEXT("C:\\out\\doc.pdf"), TEXT("ps"), TEXT("C:\\out\\doc.ps")},
        {TEXT("C:\\out\\doc.pdf"), TEXT(".ps"), TEXT("C:\\out\\doc.ps")},
        {TEXT("C:\\out\\doc"), TEXT("ps"), TEXT("C:\\out\\doc.ps")},
        {TEXT("C:\\a.b\\name"), TEXT("pdf"), TEXT("C:\\a.b\\name.pdf")},  // the folder's dot stays
        {TEXT("C:\\out\\doc.pdf"), nullptr, TEXT("C:\\out\\doc")},
        {TEXT("C:\\out\\doc.pdf"), TEXT(""), TEXT("C:\\out\\doc")},
        {TEXT(""), TEXT("ps"), TEXT("")},  // an empty name stays empty
    };
    for (const Case& c : cases) {
        TCHAR path[MAX_PATH];
        lstrcpy(path, c.path);
        ChangeExtension(path, c.extension);
        EXPECT_EQ(Utf8(path), Utf8(c.expected)) << Utf8(c.path);
    }
    // A name that would not fit keeps its extension.
    String longName(MAX_PATH - 6, 'x');
    // The name now has MAX_PATH - 2 characters and fits with its terminator. With ".longer" it
    // would have MAX_PATH + 1, so the path must come back whole, not cut or stripped.
    longName += TEXT(".pdf");
    TCHAR path[MAX_PATH];
    lstrcpy(path, longName.c_str());
    ChangeExtension(path, TEXT("longer"));
    EXPECT_EQ(String(path), longName);
}

TEST_F(BrowseDialogsTest, FilterListsEveryExtensionOfAType) {
    BrowseFileType types[] = {Type(TEXT("jpg;jpeg"), TEXT("JPEG images")), Type(TEXT("pdf"), TEXT("PDF"))};
    // TRUE gives each extension of a type its own "*." pattern, while FALSE puts a single "*."
    // before the list as it stands.
    String open = BuildBrowseFilter(types, 2, TRUE);
    const TCHAR expectedOpen[] = TEXT("JPEG images (*.jpg; *.jpeg)\0*.jpg;*.jpeg\0PDF (*.pdf)\0*.pdf\0");
    // The text holds embedded nulls, so the length is passed explicitly. It includes the literal's
    // own terminator, which makes the second null that ends a filter list.
    EXPECT_EQ(open, String(expectedOpen, sizeof(expectedOpen) / sizeof(TCHAR)));
    String save = BuildBrowseFilter(types, 1, FALSE);
    const TCHAR expectedSave[] = TEXT("JPEG images (*.jpg;jpeg)\0*.jpg;jpeg\0");
    EXPECT_EQ(save, String(expectedSave, sizeof(expectedSave) / sizeof(TCHAR)));
    // A long list is never cut: every type is there.
    std::vector<BrowseFileType> many(40, Type(TEXT("abcdefghij"), TEXT("A description of some length")));
    EXPECT_GT(BuildBrowseFilter(many.data(), 40, TRUE).size(), 1024u);
}

TEST_F(BrowseDialogsTest, OpenAndSaveThroughTheDialogs) {
    BrowseFileType types[] = {Type(TEXT("pdf"), TEXT("PDF")), Type(TEXT("jpg;jpeg"), TEXT("JPEG"))};
    orv::SetShellDialogScript([](HWND dialog) {
        SendDlgItemMessage(dialog, ORV_FILE_TYPES, CB_SETCURSEL, 1, 0);
        // CB_SETCURSEL does not notify the parent by itself, so the script sends CBN_SELCHANGE;
        // without it the dialog would not learn of the new type.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(ORV_FILE_TYPES, CBN_SELCHANGE), 0);
        SetDlgItemText(dialog, ORV_FILE_NAME_FIELD, TEXT("b.jpeg"));
        Click(dialog, IDOK);
    });
    TCHAR path[MAX_PATH] = TEXT("");
    ASSERT_TRUE(BrowseOpenFile(nullptr, TEXT("Open"), TEXT("C:\\docs"), types, 2, path));
    EXPECT_EQ(Utf8(path), "C:\\docs\\b.jpeg");

    // Switching the type turns the typed name's extension; the chosen type comes back.
    orv::SetShellDialogScript([](HWND dialog) {
        SetDlgItemText(dialog, ORV_FILE_NAME_FIELD, TEXT("report.pdf"));
        SendDlgItemMessage(dialog, ORV_FILE_TYPES, CB_SETCURSEL, 1, 0);
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(ORV_FILE_TYPES, CBN_SELCHANGE), 0);
        Click(dialog, IDOK);
    });
    BrowseFileType saveTypes[] = {Type(TEXT("pdf"), TEXT("PDF")), Type(TEXT("ps"), TEXT("PostScript"))};
    lstrcpy(path, TEXT("C:\\docs\\report.pdf"));
    int type = 0;
    // The path goes in with the starting name and comes back with the chosen one. The type is a
    // zero-based index into saveTypes, so PostScript is 1.
    ASSERT_TRUE(BrowseSaveFile(nullptr, nullptr, nullptr, saveTypes, 2, TEXT("pdf"), nullptr, nullptr, nullptr, 0, path,
                               &type));
    EXPECT_EQ(Utf8(path), "C:\\docs\\report.ps");
    EXPECT_EQ(type, 1);
}

TEST_F(BrowseDialogsTest, FolderBrowserStartsAtThePathAndAnswersOnlyAChoice) {
    orv::SetShellDialogScript([](HWND dialog) {
        TCHAR shown[MAX_PATH];
        GetDlgItemText(dialog, ORV_FILE_NAME_FIELD, shown, MAX_PATH);
        // The field shows the folder as the user knows it on this system.
        std::string native;
        EXPECT_TRUE(orv::ToNativePath(std::string("C:\\docs"), native));
        EXPECT_EQ(Utf8(shown), native);
        // A bare name is resolved against the folder the dialog started in, which gives
        // C:\docs\folder.d below.
        SetDlgItemText(dialog, ORV_FILE_NAME_FIELD, TEXT("folder.d"));
        Click(dialog, IDOK);
    });
    TCHAR path[MAX_PATH] = TEXT("C:\\docs");
    ASSERT_TRUE(BrowseForFolder(nullptr, TEXT("Jobs folder"), path));
    EXPECT_EQ(Utf8(path), "C:\\docs\\folder.d");
    orv::SetShellDialogScript([](HWND dialog) { Click(dialog, IDCANCEL); });
    // Cancelling answers FALSE and must leave the caller's path as the earlier choice set it.
    EXPECT_FALSE(BrowseForFolder(nullptr, nullptr, path));
    EXPECT_EQ(Utf8(path), "C:\\docs\\folder.d");
}

}  // namespace
