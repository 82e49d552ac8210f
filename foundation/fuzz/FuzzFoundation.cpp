// Fuzz target: a device-independent bitmap as a spool record carries it (header, colours,
// bits) drawn in bands through a driver that refuses calls at random, and the same bytes
// as 8-bit text through the bounded copies, the number texts and the file-name rules of a
// Japanese system. Nothing may crash, read or write outside its buffers, or loop for long.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BitmapUtil.h"
#include "CodePageText.h"
#include "NumberText.h"
#include "TitleUtil.h"

namespace {

void Bitmaps(const uint8_t* data, size_t size) {
    if (size < sizeof(BITMAPINFOHEADER) + 8) return;
    // The first eight bytes steer the drawing; the rest is the DIB block.
    const uint8_t* steer = data;
    std::vector<BYTE> block(data + 8, data + size);
    BITMAPINFOHEADER header;
    std::memcpy(&header, block.data(), sizeof(header));

    WORD entries = 0, paletteBytes = 0;
    int stride = 0, imageSize = 0;
    if (GetDibInfo(&header, &entries, &paletteBytes, &stride, &imageSize)) {
        if (stride <= 0 || imageSize < 0) __builtin_trap();
    }
    InvertMonoDib(reinterpret_cast<BITMAPINFOHEADER*>(block.data()), static_cast<DWORD>(block.size()));

    // Destination and source sizes within a few hundred pixels keep a run short.
    auto dimension = [](uint8_t b) { return static_cast<int>(static_cast<int8_t>(b)) * 3; };
    const int destWidth = dimension(steer[0]), destHeight = dimension(steer[1]);
    const int srcWidth = dimension(steer[2]), srcHeight = dimension(steer[3]);
    const DWORD bandBytes = steer[4] * 97u;
    const unsigned refuseAbove = steer[5] + 1u;  // pixels of one call the driver accepts
    const unsigned refuseEvery = steer[6] % 7;   // and a call refused now and then
    unsigned calls = 0;
    auto draw = [&](int, int, int wd, int hd, int, int, int ws, int hs) {
        ++calls;
        if (calls > 200000) return 1;  // enough: the rest is not the point of the run
        // The first call of bandBytes 0 passes the caller's arguments through; every band
        // and piece after it has a source.
        if ((ws == 0 || hs == 0) && !(calls == 1 && bandBytes == 0)) __builtin_trap();
        if (refuseEvery && calls % (refuseEvery + 1) == 0) return 0;
        return unsigned(std::abs(wd)) * unsigned(std::abs(hd)) <= refuseAbove ? 1 : 0;
    };
    StretchDIBitsBandedWith(draw, 0, 0, destWidth, destHeight, 0, 0, srcWidth, srcHeight, &header, bandBytes);
}

void Texts(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    orv::SetAnsiCodePage(932);
    const int room = size ? data[0] % 64 + 1 : 1;
    std::vector<char> out(room);
    int n = StrCopyBounded(out.data(), room, text.c_str());
    if (n >= room || out[n] != 0) __builtin_trap();
    int offset = 0;
    int last = GetLastCharDbcs(out.data(), n, TRUE, &offset);
    if (n > 0 && last < 256 && IsDBCSLeadByte(static_cast<BYTE>(last)) && offset + 1 == n && n < int(text.size()))
        __builtin_trap();  // the cut left half a character

    std::vector<WCHAR> wide(room);
    AnsiToWide(wide.data(), room, text.c_str());
    WideToAnsi(out.data(), room, wide.data(), 932);

    TCHAR name[MAX_PATH];
#ifdef UNICODE
    std::u16string title(text.begin(), text.end());
    MakeFileNameFromTitle(title.c_str(), name);
#else
    MakeFileNameFromTitle(text.c_str(), name);
#endif
    orv::SetAnsiCodePage(0);

    if (size >= 8) {
        double value;
        std::memcpy(&value, data, sizeof(value));
        char number[24];
        int length = FormatDecimalTrim(value, data[0] % 8, number, sizeof(number));
        if (length >= int(sizeof(number))) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bitmaps(data, size);
    Texts(data, size);
    return 0;
}
