// The clipboard for one owner window, and the two conversions of the document window's
// font description that font creation uses.
#pragma once

#include <win/richedit.h>

#include "GlobalMemory.h"

struct _charformat;
struct _charformatw;

class CClipboard {
public:
    explicit CClipboard(HWND owner);
    ~CClipboard();
    CClipboard(const CClipboard&) = delete;
    CClipboard& operator=(const CClipboard&) = delete;

    // Opened once; stays open until Close.
    BOOL Open();
    void Close();
    // Opens the clipboard first; 0 when it cannot be opened.
    BOOL IsFormatAvailable(UINT format);
    // The character format of the first character of the Rich Text on the clipboard, read
    // through a rich-edit control; 0 when there is no Rich Text.
#ifdef UNICODE
    BOOL GetRtfCharFormat(_charformatw* format);
#else
    BOOL GetRtfCharFormat(_charformat* format);
#endif
    // The id of "Rich Text Format", registered by the first clipboard of the process.
    static UINT RtfFormat();

private:
    HWND owner_;
    BOOL open_ = FALSE;
    int position_ = 0;
    CGlobalMemory data_;
};

// A font: face, size in points, styles, angle in tenths of a degree and character set.
class CLogFont {
public:
    CLogFont();
    // The height in the context's device units for the point size (negative: a character height).
    int GetHeightForDC(HDC dc) const;
    // The LOGFONT of the description, with lfHeight as the point size; the face is cut to
    // LF_FACESIZE - 1 characters.
    void ToLogFont(LOGFONT* font) const;

    TCHAR faceName[LF_FACESIZE * 2];
    int pointSize;
    int bold;
    int underline;
    int italic;
    int strikeOut;
    int angle;
    int charSet;
};
