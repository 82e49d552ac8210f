/*
 * Checks the clipboard wrapper and the conversion of font descriptions to LOGFONT. The clipboard
 * tests follow the system's order: open, empty, put data, close. They place plain or rich text
 * through PutText, then ask for the listed formats or for the character format at the start of the
 * rich text.
 */
#include <win/error.h>
#include <win/memory.h>
#include <win/wstring.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Clipboard.h"
#include "FoundationTest.h"

namespace {

using orv::test::Utf8;

using ClipboardTest = orv::test::IdentityTest;

// The clipboard must be open and emptied by the caller. The block includes the terminating null,
// and once SetClipboardData succeeds the system owns it, so it is not freed here.
void PutText(UINT format, const char* text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::memcpy(GlobalLock(block), text, std::strlen(text) + 1);
    GlobalUnlock(block);
    ASSERT_TRUE(SetClipboardData(format, block));
}

TEST_F(ClipboardTest, PlainTextIsNoRichTextAndFormatsAreListed) {
    CClipboard clipboard(nullptr);
    const UINT rtf = CClipboard::RtfFormat();
    // Registered formats have identifiers from 0xC000 up, and registering the same name again
    // gives the same one.
    EXPECT_GE(rtf, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat(TEXT("Rich Text Format")), rtf);
    ASSERT_TRUE(clipboard.Open());
    ASSERT_TRUE(EmptyClipboard());
    PutText(CF_TEXT, "plain");
    EXPECT_EQ(CountClipboardFormats(), 2);  // the text is there in both forms
    EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_TEXT));
    EXPECT_EQ(EnumClipboardFormats(CF_TEXT), static_cast<UINT>(CF_UNICODETEXT));
    EXPECT_EQ(EnumClipboardFormats(CF_UNICODETEXT), 0u);
    EXPECT_TRUE(clipboard.IsFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(clipboard.IsFormatAvailable(rtf));
#ifdef UNICODE
    using Format = _charformatw;
#else
    using Format = _charformat;
#endif
    alignas(8) unsigned char format[256] = {};
    EXPECT_FALSE(clipboard.GetRtfCharFormat(reinterpret_cast<Format*>(format)));
    clipboard.Close();
    EXPECT_EQ(EnumClipboardFormats(0), 0u);  // closed
    // A return of 0 also marks the end of the list, so the error code is what tells a closed
    // clipboard from an exhausted one.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
}

TEST_F(ClipboardTest, RichTextGivesTheFormatOfItsFirstCharacter) {
#ifdef UNICODE
    using Format = _charformatw;
    auto face = [](const Format& f) { return Utf8(f.szFaceName); };
#else
    using Format = _charformat;
    auto face = [](const Format& f) { return std::string(f.szFaceName); };
#endif
    struct Case {
        const char* what;
        const char* rtf;
        const char* face;
        LONG height;
        DWORD effects;
    };
    // As a word processor puts a bold 12-point heading on the clipboard, and a second run
    // whose format is not the first character's.
    const Case cases[] = {
        {"bold 12-point Arial",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman Times;}}"
         "{\\*\\generator Writer;}\\viewkind4\\uc1\\pard\\b\\f0\\fs24 Heading\\b0\\f1\\fs20  body\\par}",
         "Arial", 240, CFE_BOLD},
        {"italic 9-point Times", "{\\rtf1{\\fonttbl{\\f0 Times;}}\\f0\\fs18\\i x}", "Times", 180, CFE_ITALIC},
    };
    CClipboard clipboard(nullptr);
    for (const Case& c : cases) {
        ASSERT_TRUE(clipboard.Open());
        ASSERT_TRUE(EmptyClipboard());
        PutText(CClipboard::RtfFormat(), c.rtf);
        clipboard.Close();
        Format format{};
        // The structure comes in two versions told apart by their size, so cbSize is set before
        // the call.
        format.cbSize = sizeof format;
        ASSERT_TRUE(clipboard.GetRtfCharFormat(&format)) << c.what;
        EXPECT_EQ(face(format), c.face) << c.what;
        // RTF gives sizes in half-points and yHeight is in twips, twenty to a point: \fs24 is 12
        // points, hence 240, and \fs18 gives 180.
        EXPECT_EQ(format.yHeight, c.height) << c.what;
        EXPECT_EQ(format.dwEffects & (CFE_BOLD | CFE_ITALIC), c.effects) << c.what;
        EXPECT_TRUE(format.dwMask & CFM_FACE) << c.what;
    }
    clipboard.Close();
}

TEST_F(ClipboardTest, FontDescriptionsBecomeLogFonts) {
    CLogFont font;
    font.pointSize = 12;
    HDC screen = GetDC(nullptr);
    // 12 points at 96 dots per inch are 12 * 96 / 72 = 16 pixels; the minus sign asks for
    // character height, not cell height.
    EXPECT_EQ(font.GetHeightForDC(screen), -16);
    ReleaseDC(nullptr, screen);

    lstrcpy(font.faceName, TEXT("A face name far longer than thirty-one chars"));
    font.bold = 1;
    font.italic = 1;
    font.angle = 450;
    font.charSet = 204;
    LOGFONT log;
    // The fill pattern exposes any field ToLogFont leaves unset, such as the width and underline
    // expected as 0 below.
    std::memset(&log, 0x55, sizeof(log));
    font.ToLogFont(&log);
    // The name is cut to 31 characters, which leaves room for the terminator in the 32 of
    // lfFaceName.
    EXPECT_EQ(Utf8(log.lfFaceName), "A face name far longer than thi");
    // The point size is passed on as it is; only GetHeightForDC converts it to pixels.
    EXPECT_EQ(log.lfHeight, 12);
    EXPECT_EQ(log.lfWeight, FW_BOLD);
    EXPECT_EQ(log.lfItalic, 1);
    EXPECT_EQ(log.lfUnderline, 0);
    EXPECT_EQ(log.lfEscapement, 450);
    EXPECT_EQ(log.lfOrientation, 450);
    EXPECT_EQ(log.lfCharSet, 204);
    EXPECT_EQ(log.lfQuality, PROOF_QUALITY);
    EXPECT_EQ(log.lfWidth, 0);
}

}  // namespace
