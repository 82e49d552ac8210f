// The open, save and folder dialogs driven as a user would: each test's script types into
// the dialog's fields, picks from its lists and presses its buttons.
#include <commdlg.h>
#include <win/controls.h>
#include <win/codepage.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileDialogTestSupport.h"

namespace {

using orv::test::TestMachine;

// The fixture gives each test the same small C:\docs and helpers that act on the dialog by control
// messages. The helpers are meant to be called from inside a dialog script, where the dialog's
// window handle is at hand; the checks on the answer follow once the dialog call has returned.
class FileDialogsTest : public orv::test::FileDialogTest {
protected:
    void SetUp() override {
        // The names are chosen for the list's rules: B.PDF differs in case from its type's
        // pattern, c.d is a folder that looks like a file with an extension, and the files in sub
        // and c.d must not show up in the list of docs.
        WriteFiles({"docs/a.pdf", "docs/B.PDF", "docs/b.ps", "docs/sub/inner.pdf", "docs/c.d/x.txt"});
        // Taking the boxes also empties the record, so a test that counts its boxes starts from
        // zero.
        orv::TakeMessageBoxes();
    }
    // Both scripts are set through free functions rather than held by the fixture. Their lambdas
    // may capture a test's locals by reference, so neither may stay installed once the test is
    // over.
    void TearDown() override {
        FileDialogTest::TearDown();
        orv::SetMessageBoxScript({});
    }
    // SendMessageW returns only after the dialog has handled the click, so a script may look at
    // the outcome on its next line.
    static void Click(HWND dialog, int id) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    static void Type(HWND dialog, const char16_t* text) { SetDlgItemTextW(dialog, ORV_FILE_NAME_FIELD, text); }
    // CB_SETCURSEL moves the selection without telling the parent, so the change is announced by
    // hand; without it the dialog would not filter its list again. The index counts from 0 while
    // nFilterIndex counts from 1: PickType(dialog, 1) ends as nFilterIndex 2.
    static void PickType(HWND dialog, int index) {
        SendDlgItemMessageW(dialog, ORV_FILE_TYPES, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(ORV_FILE_TYPES, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, ORV_FILE_TYPES)));
    }
    // A double click on the item with this text, which is given without the "/" that Items adds
    // for a folder. The search starts at -1, so it covers the whole list from the top.
    static void Open(HWND dialog, const char16_t* item) {
        LRESULT index = SendDlgItemMessageW(dialog, ORV_FILE_LIST, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(item));
        // A failed assertion leaves only this helper; the script that called it goes on with its
        // next step.
        ASSERT_GE(index, 0);
        SendDlgItemMessageW(dialog, ORV_FILE_LIST, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(ORV_FILE_LIST, LBN_DBLCLK),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, ORV_FILE_LIST)));
    }
    // The list's names, a folder's (drawn as a folder) with a "/" after it here.
    static std::vector<std::u16string> Items(HWND dialog) {
        std::vector<std::u16string> items;
        LRESULT count = SendDlgItemMessageW(dialog, ORV_FILE_LIST, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char16_t text[MAX_PATH];
            SendDlgItemMessageW(dialog, ORV_FILE_LIST, LB_GETTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(text));
            // The item data, not the text, tells a folder from a file: any value but 0 means a
            // folder. This is what lets a test see that "c.d" is listed as one.
            const bool folder = SendDlgItemMessageW(dialog, ORV_FILE_LIST, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) != 0;
            items.push_back(std::u16string(text) + (folder ? u"/" : u""));
        }
        return items;
    }
    static std::u16string Text(HWND dialog, int id) {
        char16_t text[MAX_PATH] = u"";
        GetDlgItemTextW(dialog, id, text, MAX_PATH);
        return text;
    }
    // The filter is pairs of label and pattern, and an empty string ends it: the last "\0" written
    // here and the literal's own terminator make that end. DocsRequest chooses the first pair, so
    // a dialog opens on PDF.
    static OPENFILENAMEW Request(char16_t* file, DWORD size) {
        return DocsRequest(file, size, u"PDF (*.pdf)\0*.pdf\0PostScript (*.ps)\0*.ps\0All files\0*.*\0");
    }
};

TEST_F(FileDialogsTest, OpenListsTheFolderByTypeAndTakesTheChosenFile) {
    std::vector<std::u16string> first, second;
    std::u16string shownFolder;
    orv::SetShellDialogScript([&](HWND dialog) {
        first = Items(dialog);
        shownFolder = Text(dialog, ORV_FILE_FOLDER);
        PickType(dialog, 1);
        second = Items(dialog);
        // Going into sub and back must keep the PostScript type chosen above. The list is then
        // that of second, with three folders at 0 to 2 and b.ps at 3; under the PDF type, index 3
        // would be a.pdf.
        Open(dialog, u"sub");
        Open(dialog, u"..");
        SendDlgItemMessageW(dialog, ORV_FILE_LIST, LB_SETCURSEL, 3, 0);  // b.ps: its name goes to the field
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(ORV_FILE_LIST, LBN_SELCHANGE), 0);
        Click(dialog, IDOK);
    });
    char16_t file[MAX_PATH] = u"";
    OPENFILENAMEW info = Request(file, MAX_PATH);
    info.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER;
    ASSERT_TRUE(GetOpenFileNameW(&info)) << CommDlgExtendedError();
    // Folders first, "c.d" a folder although it has a dot; files by name without case.
    EXPECT_EQ(first, (std::vector<std::u16string>{u"../", u"c.d/", u"sub/", u"a.pdf", u"B.PDF"}));
    EXPECT_EQ(second, (std::vector<std::u16string>{u"../", u"c.d/", u"sub/", u"b.ps"}));
    // The folder is shown as the path its user knows.
    EXPECT_EQ(shownFolder, orv::Utf8ToWide(machine.DriveC("docs")));
    EXPECT_EQ(std::u16string(file), u"C:\\docs\\b.ps");
    EXPECT_EQ(info.nFilterIndex, 2u);
    // Both offsets count characters from the start of the path: "C:\docs\" takes 8, so the name
    // starts at 8, and "b." takes 2 more, so the extension starts at 10, after its dot.
    EXPECT_EQ(info.nFileOffset, 8);
    EXPECT_EQ(info.nFileExtension, 10);
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());
}

TEST_F(FileDialogsTest, MissingFileIsRefusedAndCancelAnswersNothing) {
    orv::SetShellDialogScript([](HWND dialog) {
        Type(dialog, u"nothing.pdf");
        Click(dialog, IDOK);  // refused with a box; the dialog stays
        Click(dialog, IDCANCEL);
    });
    // The buffer starts with a name so that the test can see it left alone: neither the refused
    // name nor the cancel may write to it.
    char16_t file[MAX_PATH] = u"C:\\docs\\a.pdf";
    OPENFILENAMEW info = Request(file, MAX_PATH);
    info.Flags = OFN_FILEMUSTEXIST;
    EXPECT_FALSE(GetOpenFileNameW(&info));
    // FALSE with an extended error of 0 is how a cancel differs from a dialog that failed.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(std::u16string(file), u"C:\\docs\\a.pdf");
    auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(machine.DriveC("docs/nothing.pdf")), std::string::npos) << "the path its user knows";
}

TEST_F(FileDialogsTest, SaveAsksBeforeReplacingAndAddsTheDefaultExtension) {
    // The name is typed without its extension, so the dialog has to add "pdf" from lpstrDefExt
    // before it looks for an existing file; otherwise docs/a would be free and no question would
    // come.
    const std::u16string native = orv::Utf8ToWide(machine.DriveC("docs/a"));
    orv::SetShellDialogScript([&](HWND dialog) {
        Type(dialog, native.c_str());  // a.pdf exists, named by its native path
        // Nobody answers: the question takes its default, which keeps the file.
        Click(dialog, IDOK);
        // Installed between the two clicks, so only the second question is answered with yes. The
        // first one kept the dialog open, and the two together make the count of 2 below.
        orv::SetMessageBoxScript([&](const orv::MessageBoxRecord& box) {
            EXPECT_EQ(box.type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
            return IDYES;
        });
        Click(dialog, IDOK);
    });
    char OEM[MAX_PATH] = "";
    OPENFILENAMEA info{};
    info.lStructSize = sizeof(info);
    info.lpstrFilter = "PDF\0*.pdf\0";
    info.lpstrFile = OEM;
    info.nMaxFile = MAX_PATH;
    info.lpstrInitialDir = "C:\\docs";
    info.lpstrDefExt = "pdf";
    info.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    ASSERT_TRUE(GetSaveFileNameA(&info));
    EXPECT_STREQ(OEM, "C:\\docs\\a.pdf");
    EXPECT_EQ(orv::TakeMessageBoxes().size(), 2u);

    // A name that does not fit the caller's buffer is told where the user can shorten it,
    // never cut.
    orv::SetMessageBoxScript({});
    orv::SetShellDialogScript([](HWND dialog) {
        Type(dialog, u"newer");
        Click(dialog, IDOK);
        Type(dialog, u"new");
        Click(dialog, IDOK);
    });
    // Room for 15 characters and the terminator. "C:\docs\newer.pdf" is 8 + 5 + 4 = 17 and is
    // refused; "C:\docs\new.pdf" is 8 + 3 + 4 = 15 and just fits. The added extension counts too.
    char small[16] = "";  // "C:\docs\new.pdf" and its terminator
    info.lpstrFile = small;
    info.nMaxFile = sizeof(small);
    ASSERT_TRUE(GetSaveFileNameA(&info));
    EXPECT_STREQ(small, "C:\\docs\\new.pdf");
    const auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("too long: it takes 17 bytes, and there is room for 15"), std::string::npos)
        << boxes[0].text;
}

// An 8-bit caller takes the name in the ANSI code page: under a legacy page a character it
// lacks is told before the name is taken, never replaced by "?"; under UTF-8 every name is
// taken as typed.
TEST_F(FileDialogsTest, ANameTheCodePageCannotKeepIsToldBeforeItIsTaken) {
    // Code page 1252 has the e with diaeresis and the euro sign but none of the three Japanese
    // characters, nor the last one, which takes two UTF-16 units and must still be told as one
    // character.
    const std::u16string typed = u"Zo\u00EB \u65E5\u672C\u8A9E \u20AC \U00020BB7";
    struct Case {
        UINT codePage;
        std::u16string taken;  // after the box, if one comes
        // Part of the text the box must hold, in UTF-8, or null when no box may come; it also
        // decides whether the script types a second name.
        const char* told;
    } cases[] = {
        {1252, u"Zo\u00EB \u20AC", "code page 1252 of this system cannot keep: \xE6\x97\xA5 \xE6\x9C\xAC \xE8\xAA\x9E \xF0\xA0\xAE\xB7"},
        {CP_UTF8, typed, nullptr},
    };
    for (const Case& c : cases) {
        orv::SetAnsiCodePage(c.codePage);
        orv::SetShellDialogScript([&](HWND dialog) {
            Type(dialog, typed.c_str());
            Click(dialog, IDOK);
            if (c.told) {
                Type(dialog, c.taken.c_str());
                Click(dialog, IDOK);
            }
        });
        char file[MAX_PATH] = "";
        OPENFILENAMEA info{};
        info.lStructSize = sizeof(info);
        info.lpstrFile = file;
        info.nMaxFile = MAX_PATH;
        info.lpstrInitialDir = "C:\\docs";
        info.lpstrDefExt = "pdf";
        info.Flags = OFN_PATHMUSTEXIST;
        const BOOL ok = GetSaveFileNameA(&info);
        const auto boxes = orv::TakeMessageBoxes();
        // Put back before the first assertion, because a failing ASSERT leaves the test at once
        // and would skip this line. The checks below therefore name the code page themselves.
        orv::SetAnsiCodePage(0);
        ASSERT_TRUE(ok) << c.codePage;
        EXPECT_EQ(orv::AnsiToWide(file, c.codePage), u"C:\\docs\\" + c.taken + u".pdf") << c.codePage;
        ASSERT_EQ(boxes.size(), c.told ? 1u : 0u) << c.codePage;
        if (c.told) {
            EXPECT_NE(boxes[0].text.find(c.told), std::string::npos) << boxes[0].text;
        }
    }
}

// Records the notification codes in the caller's vector, which reaches it through lCustData. The
// static pointer is set anew by each WM_INITDIALOG and is good only while that caller's vector
// lives.
UINT_PTR CALLBACK Hook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    static std::vector<UINT>* seen = nullptr;
    if (message == WM_INITDIALOG) {
        auto* info = reinterpret_cast<OPENFILENAMEW*>(lParam);
        seen = reinterpret_cast<std::vector<UINT>*>(info->lCustData);
        SetWindowLongPtrW(hook, DWLP_USER, lParam);
        return TRUE;
    }
    if (message == WM_NOTIFY && seen) {
        auto* note = reinterpret_cast<OFNOTIFYW*>(lParam);
        // The code is recorded before it is acted on, and the refusal below relies on that: at the
        // first CDN_FILEOK the count is already 1, which gives a result of 1 and refuses the name;
        // at the second it is 2, which gives 0 and accepts it.
        seen->push_back(note->hdr.code);
        if (note->hdr.code == CDN_TYPECHANGE) {
            // The type's extension goes to the name in the real dialog's field.
            EXPECT_EQ(note->lpOFN->nFilterIndex, 2u);
            SetDlgItemTextW(GetParent(hook), ORV_FILE_NAME_FIELD, u"report.ps");
        }
        // The first name offered is refused.
        if (note->hdr.code == CDN_FILEOK)
            SetWindowLongPtrW(hook, DWLP_MSGRESULT, std::count(seen->begin(), seen->end(), CDN_FILEOK) == 1);
        return TRUE;
    }
    return FALSE;
}

TEST_F(FileDialogsTest, HookSeesTheRecordAndItsNotificationsAndMayRefuse) {
    orv::SetShellDialogScript([](HWND dialog) {
        Type(dialog, u"report.pdf");
        PickType(dialog, 1);
        // The hook refuses this click and the dialog stays open, so the same button is pressed
        // again. By now the field holds report.ps, put there by the hook when the type changed.
        Click(dialog, IDOK);
        Click(dialog, IDOK);
    });
    std::vector<UINT> seen;
    char16_t file[MAX_PATH] = u"";
    OPENFILENAMEW info = Request(file, MAX_PATH);
    info.Flags = OFN_ENABLEHOOK | OFN_EXPLORER;
    info.lpfnHook = Hook;
    info.lCustData = reinterpret_cast<LPARAM>(&seen);
    ASSERT_TRUE(GetSaveFileNameW(&info));
    EXPECT_EQ(std::u16string(file), u"C:\\docs\\report.ps");
    EXPECT_EQ(seen, (std::vector<UINT>{CDN_INITDONE, CDN_TYPECHANGE, CDN_FILEOK, CDN_FILEOK}));
}

// The browser's callback. The starting folder can be set only once the dialog exists, hence the
// wait for BFFM_INITIALIZED; TRUE says that data is a path and not an item-id list, and the
// message's A form takes it as 8-bit text.
int CALLBACK StartAt(HWND dialog, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) SendMessageW(dialog, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
}

TEST_F(FileDialogsTest, FolderBrowserStartsWhereAskedAndAnswersTheChosenFolder) {
    std::vector<std::u16string> items;
    orv::SetShellDialogScript([&](HWND dialog) {
        items = Items(dialog);
        // No such folder exists in docs, so OK must bring a box and keep the browser open; this is
        // the one box counted below.
        SetDlgItemTextW(dialog, ORV_FILE_NAME_FIELD, u"missing");
        Click(dialog, IDOK);  // refused
        Open(dialog, u"c.d");
        Click(dialog, IDOK);
    });
    char name[MAX_PATH] = "";
    BROWSEINFOA info{};
    info.pszDisplayName = name;
    info.lpszTitle = "Jobs folder";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    info.lpfn = StartAt;
    info.lParam = reinterpret_cast<LPARAM>("C:\\docs");
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    ASSERT_NE(chosen, nullptr);
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListA(chosen, path));
    EXPECT_STREQ(path, "C:\\docs\\c.d");
    EXPECT_STREQ(name, "c.d");
    EXPECT_EQ(items, (std::vector<std::u16string>{u"../", u"c.d/", u"sub/"}));  // folders only
    EXPECT_EQ(orv::TakeMessageBoxes().size(), 1u);
    // The caller owns the list it was given, so it is freed here, after the path has been read
    // from it.
    ILFree(chosen);

    // The same request again, this time cancelled: the answer is null, with no list to free.
    orv::SetShellDialogScript([](HWND dialog) { Click(dialog, IDCANCEL); });
    EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);
}

}  // namespace
