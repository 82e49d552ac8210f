#include "Clipboard.h"

#include <cstring>

#include "ProductIdentity.h"

#include <win/richedit.h>
#include <win/wstring.h>

namespace {

UINT g_rtfFormat = static_cast<UINT>(-1);

}  // namespace

CClipboard::CClipboard(HWND owner) : owner_(owner) {
    if (g_rtfFormat == static_cast<UINT>(-1)) g_rtfFormat = RegisterClipboardFormat(TEXT("Rich Text Format"));
}

CClipboard::~CClipboard() {
    Close();
    data_.Free();
}

UINT CClipboard::RtfFormat() { return g_rtfFormat; }

BOOL CClipboard::Open() {
    if (!open_) open_ = OpenClipboard(owner_);
    return open_;
}

void CClipboard::Close() {
    if (open_) CloseClipboard();
    open_ = FALSE;
}

BOOL CClipboard::IsFormatAvailable(UINT format) { return Open() && IsClipboardFormatAvailable(format); }

#ifdef UNICODE
BOOL CClipboard::GetRtfCharFormat(_charformatw* format) {
#else
BOOL CClipboard::GetRtfCharFormat(_charformat* format) {
#endif
    if (!format || g_rtfFormat == 0 || g_rtfFormat == static_cast<UINT>(-1) || !IsFormatAvailable(g_rtfFormat))
        return FALSE;
    Close();  // the control reads the clipboard itself
    HWND edit = CreateWindow(TEXT("RICHEDIT"), nullptr, WS_CHILD | WS_DISABLED, 0, 0, 0, 0, GetDesktopWindow(),
                             reinterpret_cast<HMENU>(300), nullptr, nullptr);
    if (!edit) return FALSE;
    BOOL read = FALSE;
    if (SendMessage(edit, EM_CANPASTE, g_rtfFormat, 0)) {
        SendMessage(edit, EM_PASTESPECIAL, g_rtfFormat, 0);
        CHARRANGE first{0, 1};
        SendMessage(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&first));
        format->cbSize = sizeof(*format);
        SendMessage(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(format));
        read = TRUE;
    }
    DestroyWindow(edit);
    return read;
}

CLogFont::CLogFont() : pointSize(12), bold(0), underline(0), italic(0), strikeOut(0), angle(0), charSet(1) {
    lstrcpyn(faceName, Identity().defaultFontFace, LF_FACESIZE * 2);
}

int CLogFont::GetHeightForDC(HDC dc) const { return -MulDiv(pointSize, GetDeviceCaps(dc, LOGPIXELSY), 72); }

void CLogFont::ToLogFont(LOGFONT* font) const {
    std::memset(font, 0, sizeof(*font));
    lstrcpyn(font->lfFaceName, faceName, LF_FACESIZE);
    font->lfHeight = pointSize;
    font->lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font->lfItalic = static_cast<BYTE>(italic ? 1 : 0);
    font->lfUnderline = static_cast<BYTE>(underline ? 1 : 0);
    font->lfStrikeOut = static_cast<BYTE>(strikeOut ? 1 : 0);
    font->lfEscapement = font->lfOrientation = angle;
    font->lfCharSet = static_cast<BYTE>(charSet);
    font->lfQuality = PROOF_QUALITY;
}
