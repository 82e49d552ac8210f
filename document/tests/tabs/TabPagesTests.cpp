// The bookmarks and links tabs as pages of a document sheet: their controls show the
// stored values, follow the user's changes (showing, hiding and enabling what depends on
// them) and store what the user chose.
#include <gtest/gtest.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <RegistryKey.h>
#include <TestMachine.h>

#include "BookmarksTab.h"
#include "TabSheet.h"
#include "LinksTab.h"
#include "StringIds.h"

namespace {

constexpr const char* kPrinter = "Orbisk PDF";

class Sheet : public CVtsPropertySheet {
public:
    explicit Sheet(int mode) : CVtsPropertySheet(kPrinter, "Documents", nullptr, mode, 0) {}
    CVtsPreviewTab* GetPreviewTab() override { return nullptr; }
};

// Answers the file dialogs and records the messages.
class Bookmarks : public CBookmarksTab {
public:
    std::string loadPath;
    std::vector<UINT> messages;

protected:
    BOOL AskLoadPath(LPSTR path) override {
        std::strcpy(path, loadPath.c_str());
        return TRUE;
    }
    void ShowMessage(UINT id, LPCSTR) override { messages.push_back(id); }
    BOOL ReadClipboardFormat(HeadingFormat*) override { return FALSE; }
};

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool Visible(CWnd& page, UINT id) { return ::IsWindowVisible(::GetDlgItem(page.m_hWnd, static_cast<int>(id))) != 0; }
bool Enabled(CWnd& page, UINT id) { return ::IsWindowEnabled(::GetDlgItem(page.m_hWnd, static_cast<int>(id))) != 0; }

void Click(CWnd& page, UINT id) {
    HWND box = ::GetDlgItem(page.m_hWnd, static_cast<int>(id));
    ::SendMessageA(box, BM_CLICK, 0, 0);
    Pump();
}

void Choose(CWnd& page, UINT id, int index) {
    HWND list = ::GetDlgItem(page.m_hWnd, static_cast<int>(id));
    ::SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    page.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

class TabPagesTest : public orv::test::MachineTest {
protected:
    void SetUp() override { setenv("ORV2_HEADLESS", "1", 1); }
    void TearDown() override { Pump(); }
};

}  // namespace

TEST_F(TabPagesTest, LinksTabShowsEnablesAndStoresTheLinkStyle) {
    CLinksTab links;
    links.LoadSettings(kPrinter);
    Sheet sheet(0);
    sheet.AddPage(&links);
    ASSERT_TRUE(sheet.Create());
    ASSERT_NE(nullptr, links.m_hWnd);
    // Underline, thin, solid by default: every control shown, the colour button off.
    EXPECT_EQ(1, static_cast<int>(links.SendDlgItemMessage(3037, CB_GETCURSEL)));
    EXPECT_TRUE(Visible(links, 3043));
    EXPECT_TRUE(Enabled(links, 3034));
    EXPECT_FALSE(Enabled(links, 3036));

    // No border: width and style stay visible but disabled.
    Choose(links, 3037, 0);
    EXPECT_TRUE(Visible(links, 3034));
    EXPECT_FALSE(Enabled(links, 3034));
    EXPECT_FALSE(Enabled(links, 3035));
    Choose(links, 3037, 2);
    Choose(links, 3034, 2);
    Choose(links, 3035, 1);
    Click(links, 3152);
    EXPECT_TRUE(Enabled(links, 3036));
    const PdfLinkStyle* style = links.GetLinkStyle();
    EXPECT_EQ(2, style->mode);
    EXPECT_EQ(2, style->borderWidthMinus1);
    EXPECT_EQ(1, style->dashed);
    EXPECT_EQ(1, style->useColour);
    ASSERT_TRUE(links.SaveSettings());

    // Automatic links off: every link control is hidden.
    Click(links, 3032);
    for (UINT id : {3038u, 3037u, 3034u, 3035u, 3152u, 3036u, 3043u}) EXPECT_FALSE(Visible(links, id)) << id;
    sheet.DestroyWindow();

    CLinksSettings stored;
    stored.LoadSettings(kPrinter);
    EXPECT_EQ(kLinkBorderBox, stored.LinkBorder);
    EXPECT_EQ(2, stored.LinkBorderSize);
    EXPECT_EQ(1, stored.LinkBorderStyle);
    EXPECT_EQ(1, stored.SetLinkColor);
    EXPECT_EQ(1, stored.AutoLinks);
}

// The sample line's link is the address alone, as the converter finds it: the underline,
// and the box, end before the full stop after it, which keeps the sentence's colour.
TEST_F(TabPagesTest, TheLinkSampleMarksTheAddressAloneNotTheFullStopAfterIt) {
    InitProductIdentity(nullptr);  // the sample's address
    for (const int border : {kLinkBorderUnderline, kLinkBorderBox}) {
        SCOPED_TRACE(border == kLinkBorderUnderline ? "underline" : "box");
        {
            CPrinterKey key(kPrinter, 1);
            key.SetDword("LinkBorder", static_cast<DWORD>(border));
            key.SetDword("LinkBorderSize", 1);
            key.SetDword("SetLinkColor", 1);
            key.SetDword("LinkColor", RGB(255, 0, 0));
        }
        CLinksTab links;
        links.LoadSettings(kPrinter);
        Sheet sheet(0);
        sheet.AddPage(&links);
        ASSERT_TRUE(sheet.Create());
        const HWND sample = ::GetDlgItem(links.m_hWnd, 3043);
        ASSERT_TRUE(sample);
        RECT r{};
        ::GetClientRect(sample, &r);
        // The sample drawn as the page draws it, into a bitmap to read back.
        HDC screen = ::GetDC(sample);
        HDC dc = ::CreateCompatibleDC(screen);
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, r.right, r.bottom);
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        DRAWITEMSTRUCT item{ODT_STATIC, 3043, 0, ODA_DRAWENTIRE, 0, sample, dc, r, 0};
        links.SendMessage(WM_DRAWITEM, 3043, reinterpret_cast<LPARAM>(&item));
        // The rightmost column of the link's colour and the leftmost one of black ink.
        int lastRed = -1, firstBlack = r.right;
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x) {
                const COLORREF c = ::GetPixel(dc, x, y);
                if (GetRValue(c) > 160 && GetGValue(c) < 96 && GetBValue(c) < 96) lastRed = std::max(lastRed, x);
                if (GetRValue(c) < 64 && GetGValue(c) < 64 && GetBValue(c) < 64) firstBlack = std::min(firstBlack, x);
            }
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
        ::ReleaseDC(sample, screen);
        EXPECT_GT(lastRed, 0) << "no link drawn";
        EXPECT_LT(firstBlack, r.right) << "no full stop in black";
        EXPECT_LT(lastRed, firstBlack) << "the link's marks run into the full stop";
        sheet.DestroyWindow();
    }
}

namespace {

RECT RectIn(HWND dialog, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool Shown(HWND dialog, int id) { return ::IsWindowVisible(::GetDlgItem(dialog, id)) != 0; }

void Press(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

std::string TextOf(HWND dialog, int id) {
    char text[64] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

}  // namespace

TEST_F(TabPagesTest, LinkColourDialogHidesTheCustomPartWithoutCustomColours) {
    int bottomMargin[2] = {};
    for (const bool withCustom : {true, false}) {
        COLORREF custom[16];
        std::fill(std::begin(custom), std::end(custom), RGB(255, 255, 255));
        orv::test::AnsweredColorDialog dialog(RGB(9, 9, 9), withCustom ? custom : nullptr, nullptr, CLinksTab::kColorTemplate);
        bool acted = false;
        dialog.act = [&](HWND d) {
            acted = true;
            char caption[64] = {};
            ::GetWindowTextA(d, caption, sizeof caption);
            EXPECT_STREQ("Link colour", caption) << "the tabs' own template";
            EXPECT_TRUE(Shown(d, 800));
            EXPECT_FALSE(Shown(d, pshHelp));
            for (int id : {COLOR_CUSTOM_LABEL, 900, 915, COLOR_MIX}) EXPECT_EQ(withCustom, Shown(d, id)) << id;
            EXPECT_EQ(withCustom ? "&Basic colours:" : "&Colors:", TextOf(d, COLOR_BASIC_LABEL));
            const RECT ok = RectIn(d, IDOK), cancel = RectIn(d, IDCANCEL);
            RECT client{};
            ::GetClientRect(d, &client);
            bottomMargin[withCustom] = client.bottom - ok.bottom;
            if (!withCustom) {
                // Up into the custom part's place, and centred where OK, Cancel and Help were.
                EXPECT_EQ(RectIn(d, COLOR_CUSTOM_LABEL).top, ok.top);
                EXPECT_EQ(ok.top, cancel.top);
                const int was = RectIn(d, COLOR_BOX1).left + RectIn(d, pshHelp).right;
                EXPECT_LE(std::abs(ok.left + cancel.right - was), 1);
            } else {
                Press(d, COLOR_MIX);
                ::SetDlgItemInt(d, COLOR_GREEN_EDIT, 128, FALSE);
                Press(d, COLOR_ADD);
            }
            Press(d, 800 + 28);
            Press(d, IDOK);
        };
        ASSERT_EQ(IDOK, dialog.DoModal());
        EXPECT_TRUE(acted);
        EXPECT_EQ(RGB(0, 0, 255), dialog.GetColor());
        EXPECT_EQ(withCustom ? RGB(9, 128, 9) : RGB(255, 255, 255), custom[0]);
    }
    EXPECT_EQ(bottomMargin[0], bottomMargin[1]) << "the dialog is shorter by the custom part";
}

TEST_F(TabPagesTest, LinksTabColourButtonTakesTheChosenColour) {
    CLinksTab links;
    links.LoadSettings(kPrinter);
    links.Settings().SetLinkColor = 1;
    Sheet sheet(0);
    sheet.AddPage(&links);
    ASSERT_TRUE(sheet.Create());
    ASSERT_TRUE(Enabled(links, 3036));
    // The dialog is answered from inside its loop: the red box, then OK.
    orv::test::ModalAnswer answer(COLOR_BOX1, [](HWND dialog) {
        Press(dialog, 800 + 8);
        Press(dialog, IDOK);
    });
    Click(links, 3036);
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(RGB(255, 0, 0), links.Settings().LinkColor);
    EXPECT_EQ(RGB(255, 0, 0), static_cast<COLORREF>(links.GetLinkStyle()->colour));
    sheet.DestroyWindow();
}

TEST_F(TabPagesTest, BookmarksTabEditsLevelsAndStoresThemWithoutDocFontsInASettingsSheet) {
    CPrinterKey(kPrinter, 1).SetDword("AutoBookmarks", 1);
    Bookmarks tab;
    tab.LoadSettings(kPrinter);
    Sheet sheet(1);  // settings only: no document, all fonts offered
    sheet.AddPage(&tab);
    ASSERT_TRUE(sheet.Create());
    ASSERT_NE(nullptr, tab.m_hWnd);
    EXPECT_FALSE(Visible(tab, 3306));  // no DocFonts box without a document
    EXPECT_TRUE(Visible(tab, 3321));   // the size of all-fonts mode
    EXPECT_TRUE(Visible(tab, 3311));
    EXPECT_FALSE(Visible(tab, 3312));  // one level

    // Three levels; the last becomes the current one and its button says so.
    tab.SetDlgItemInt(3304, 3, FALSE);
    Pump();
    EXPECT_EQ(3, tab.GetCurrentLevel());
    EXPECT_TRUE(Visible(tab, 3313));
    EXPECT_FALSE(Visible(tab, 3314));
    CString button;
    tab.GetDlgItemText(3313, button);
    EXPECT_STREQ("Level &3:", button);  // Alt+3 chooses it
    tab.GetDlgItemText(3311, button);
    EXPECT_STREQ("Level &1: Arial 16 pt bold", button);

    // Level 3 in 10.5 points italic, not bold, in the first face.
    tab.SetDlgItemText(3321, "10.5");
    Pump();
    Click(tab, 3324);  // bold off (the built-in level 3 is bold)
    Click(tab, 3325);  // italic on
    ASSERT_TRUE(tab.SaveSettings());
    sheet.DestroyWindow();

    CBookmarksSettings stored;
    stored.LoadSettings(kPrinter);
    EXPECT_EQ(3, stored.MaxBookmarkLevel);
    EXPECT_EQ(105, stored.HeadingFormats[2].lfHeight);
    EXPECT_EQ(400, stored.HeadingFormats[2].lfWeight);
    EXPECT_EQ(1, stored.HeadingFormats[2].lfItalic);
    EXPECT_FALSE(CPrinterKey(kPrinter, 0).ValueExists("DocFonts"));
}

TEST_F(TabPagesTest, AShortHeadingFormatFileIsRefusedWithAMessageAndChangesNothing) {
    Bookmarks tab;
    tab.LoadSettings(kPrinter);
    HeadingFormat before[kHeadingLevels];
    std::memcpy(before, tab.Settings().HeadingFormats, sizeof before);
    std::string bytes("\x01\0\0\0\x03\0\0\0", 8);
    bytes += std::string(70, 'x');  // one record and a bit of the next
    orv::test::TestMachine::WriteFile(machine.Root() + "/short.fmt", bytes);
    EXPECT_FALSE(tab.LoadFormats(orv::ToWindowsPath(machine.Root() + "/short.fmt").c_str()));
    EXPECT_EQ(std::vector<UINT>{IDS_NOT_HEADING_FORMATS}, tab.messages);
    EXPECT_EQ(1, tab.Settings().MaxBookmarkLevel);
    EXPECT_EQ(0, std::memcmp(before, tab.Settings().HeadingFormats, sizeof before));
}
