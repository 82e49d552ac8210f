// printdemo [--printer NAME] [--pages N] [--latin] [--script S] [--end-after FILE] [--aliases N] [--long-line]:
// prints a sample
// document to a printer as any program would, through GDI: text in several fonts, sizes and
// angles with a CJK line, lines and shapes with pens and brushes, a clipped fill, bitmaps of
// 1, 8 and 24 bits stretched and cropped, a path drawn through the path escapes, a font-alias
// list sent with PASSTHROUGH, and every second page in landscape. With --latin the CJK line
// is left out, and with it the large font it takes. With --end-after it ends the job only
// once FILE exists. With --aliases N the font-alias list holds N more pairs of made-up names
// of 31 letters: a list of 17,000 takes a record of 2.2 MB in the job's trailer, which every
// reader of the job takes whole as it opens it. With --script (latin, arabic, thai or cjk)
// every page is four lines of text of that script in four faces and nothing else; the CJK
// page's faces have CFF outlines, and it has a column written down the page besides. With
// --long-line every page also has a line of a million points: a record of megabytes that the
// converter takes whole as it draws the page.
#include <win/error.h>
#include <win/user.h>
#include <win/codepage.h>
#include <win/printdc.h>
#include <win/gdidraw.h>
#include <win/spool.h>
#include <win/regbatch.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ToolText.h"

namespace {

const char kUsage[] =
    "usage: printdemo [--printer NAME] [--pages N] [--latin] [--script latin|arabic|thai|cjk] [--end-after FILE] "
    "[--aliases N] [--long-line]\n";
// How long a print held before its end waits for the file that releases it: a test may do
// much on a loaded machine before it lets the print go, and no run of it lasts longer.
constexpr auto kEndAfterWait = std::chrono::minutes(10);
const char kDefaultPrinter[] = "Orbisk PDF Printer";


// The words for an error of the printer's calls: the system's text, but the store of the
// printer's settings (the registry) named where it failed, as a user must know to act.
std::string Reason(DWORD error) {
    switch (error) {
        case ERROR_BUSY:
            return "the printer's settings store (the registry) is locked by another program; print again once that "
                   "program lets go of it";
        case ERROR_BADDB:
        case ERROR_REGISTRY_CORRUPT:
            return "the printer's settings store (the registry) was lost or damaged, and the printer with it; the "
                   "printer must be set up again";
        default: break;
    }
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    std::string reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "unknown reason" : reason;
}

// The printer's settings for this user with the orientation changed, asked of the printer
// as a program does; the orientation alone when the printer answers none.
std::vector<BYTE> Settings(const std::u16string& printer, short orientation) {
    DEVMODEW change{};
    for (size_t i = 0; i < printer.size() && i < 31; ++i) change.dmDeviceName[i] = printer[i];
    change.dmSize = sizeof change;
    change.dmFields = DM_ORIENTATION;
    change.dmOrientation = orientation;
    std::u16string name = printer;
    HANDLE handle = nullptr;
    std::vector<BYTE> settings;
    if (OpenPrinterW(name.data(), &handle, nullptr)) {
        const LONG size = DocumentPropertiesW(nullptr, handle, name.data(), nullptr, nullptr, 0);
        if (size >= LONG(sizeof(DEVMODEW))) {
            settings.assign(size_t(size), 0);
            // The printer's whole record first, then the change merged into it.
            auto* record = reinterpret_cast<DEVMODEW*>(settings.data());
            if (DocumentPropertiesW(nullptr, handle, name.data(), record, nullptr, DM_OUT_BUFFER) != IDOK) {
                settings.clear();
            } else {
                record->dmFields |= DM_ORIENTATION;
                record->dmOrientation = orientation;
                std::vector<BYTE> merged(settings.size(), 0);
                if (DocumentPropertiesW(nullptr, handle, name.data(), reinterpret_cast<DEVMODEW*>(merged.data()), record,
                                        DM_IN_BUFFER | DM_OUT_BUFFER) == IDOK)
                    settings = merged;
            }
        }
        ClosePrinter(handle);
    }
    if (settings.empty()) settings.assign(reinterpret_cast<BYTE*>(&change), reinterpret_cast<BYTE*>(&change + 1));
    return settings;
}

void Text(HDC dc, int x, int y, const char16_t* face, int height, int angle, COLORREF colour, const char16_t* text) {
    HFONT font = CreateFontW(-height, 0, angle, angle, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, colour);
    TextOutW(dc, x, y, text, int(std::char_traits<char16_t>::length(text)));
    SelectObject(dc, old);
    DeleteObject(font);
}

// A bitmap of `bits` bits per pixel, bottom-up, with a pattern that shows orientation.
struct Dib {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

void Bitmap(HDC dc, int bits, int x, int y, int width, int height, bool cropped) {
    const int w = 64, h = 64;
    Dib dib{};
    dib.header = {sizeof(BITMAPINFOHEADER), w, h, 1, WORD(bits), BI_RGB, 0, 0, 0, 0, 0};
    int stride = (w * bits + 31) / 32 * 4;
    std::vector<BYTE> pixels(size_t(stride) * h, 0);
    for (int i = 0; bits <= 8 && i < (1 << bits); ++i) {
        BYTE level = BYTE(i * 255 / ((1 << bits) - 1));
        dib.colours[i] = {BYTE(255 - level), level, BYTE(level / 2), 0};
    }
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            BYTE* p = &pixels[size_t(row) * stride];
            if (bits == 1) {
                if ((row / 8 + col / 8) % 2) p[col / 8] |= BYTE(0x80 >> (col % 8));
            } else if (bits == 8) {
                p[col] = BYTE((row * 4) ^ (col * 4));
            } else {
                p[3 * col] = BYTE(col * 4);
                p[3 * col + 1] = BYTE(row * 4);
                p[3 * col + 2] = BYTE(255 - col * 2);
            }
        }
    int sx = cropped ? 16 : 0, sw = cropped ? 32 : w;
    StretchDIBits(dc, x, y, width, height, sx, sx, sw, cropped ? 32 : h, pixels.data(),
                  reinterpret_cast<BITMAPINFO*>(&dib), DIB_RGB_COLORS, SRCCOPY);
}

// A triangle recorded through the path escapes: the driver keeps the path GDI draws
// between BEGIN_PATH and END_PATH and draws it once with the pen and brush given there.
void EscapedPath(HDC dc) {
    if (ExtEscape(dc, BEGIN_PATH, 0, nullptr, 0, nullptr) <= 0) return;
    POINT triangle[3] = {{1500, 1700}, {1900, 1700}, {1700, 1400}};
    Polygon(dc, triangle, 3);
    BYTE info[26] = {};
    info[0] = 2;   // closed
    info[2] = 1;   // alternate filling
    info[4] = 0;   // solid pen
    info[6] = 6;   // six units wide
    info[10] = 0x80;  // dark red pen
    info[14] = 0;  // solid brush
    info[16] = 0xFF, info[17] = 0xD7;  // amber fill (red FF, green D7)
    ExtEscape(dc, END_PATH, sizeof info, reinterpret_cast<LPCSTR>(info), 0, nullptr);
}

// A page of one script's text: four lines, each in a face of its own.
struct ScriptPage {
    const char* name;
    const char16_t* faces[4];
    const char16_t* lines[4];
};

const ScriptPage kScriptPages[] = {
    {"latin",
     {u"Arial", u"Times New Roman", u"Courier New", u"Liberation Serif"},
     {u"The quick brown fox jumps over the lazy dog, twice.", u"Pack my box with five dozen liquor jugs today.",
      u"Sphinx of black quartz, judge my vow: 0123456789.", u"How vexingly quick daft zebras jump at dawn!"}},
    {"arabic",
     {u"Noto Sans Arabic", u"Noto Naskh Arabic", u"DejaVu Sans", u"Noto Kufi Arabic"},
     {u"السلام عليكم ورحمة الله "
      u"وبركاته",
      u"مرحبا بالعالم ١٢٣ كتاب "
      u"جديد",
      u"اللغة العربية جميلة جداً",
      u"طباعة ملف بصيغة بي دي إف"}},
    {"thai",
     {u"Noto Sans Thai", u"Noto Serif Thai", u"Loma", u"Noto Looped Thai"},
     {u"สวัสดีครับ ยินดีที่ได้รู้จัก",
      u"ภาษาไทยเป็นภาษาที่สวยงาม",
      u"พิมพ์เอกสารเป็นไฟล์ ๑๒๓",
      u"ขอบคุณมากที่ใช้โปรแกรม"}},
    {"cjk",
     {u"Noto Sans CJK JP", u"Noto Sans CJK SC", u"Noto Sans CJK KR", u"Noto Serif CJK JP"},
     {u"日本語の文章を印刷して、文書を作ります。",
      u"我们打印中文文档，然后保存为文件。",
      u"한국어 문서를 인쇄하여 파일로 저장합니다.",
      u"明朝体の行、漢字と仮名が並びます。"}},
};

const ScriptPage* FindScriptPage(const char* name) {
    for (const ScriptPage& page : kScriptPages)
        if (!std::strcmp(page.name, name)) return &page;
    return nullptr;
}

bool ScriptTextPage(HDC dc, const ScriptPage& script) {
    if (StartPage(dc) <= 0) return false;
    for (int i = 0; i < 4; ++i) Text(dc, 150, 200 + 120 * i, script.faces[i], 60, 0, RGB(0, 0, 0), script.lines[i]);
    if (!std::strcmp(script.name, "cjk"))
        Text(dc, 1500, 200, u"@Noto Sans CJK JP", 60, 2700, RGB(0, 0, 0),
             u"縦書きの行「日本語」。");
    return EndPage(dc) > 0;
}

// A line of a million points, zigzagging along the page's foot.
void LongLine(HDC dc) {
    std::vector<POINT> points(1000000);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {LONG(150 + i % 4000), LONG(2300 + (i % 2) * 40 + i / 4000 % 50 * 8)};
    Polyline(dc, points.data(), int(points.size()));
}

bool Page(HDC dc, int number, bool landscape, bool latin, bool longLine) {
    if (StartPage(dc) <= 0) return false;
    char16_t title[64];
    std::string heading = "Orbisk sample page " + std::to_string(number) + (landscape ? " (landscape)" : "");
    for (size_t i = 0; i <= heading.size(); ++i) title[i] = i < heading.size() ? heading[i] : 0;
    Text(dc, 150, 150, u"Arial", 80, 0, RGB(0, 0, 0), title);
    Text(dc, 150, 300, u"Times New Roman", 50, 0, RGB(0, 0, 160), u"Serif text at fifty units");
    Text(dc, 150, 380, u"Courier New", 40, 0, RGB(0, 110, 0), u"Monospaced text, forty units");
    Text(dc, 1400, 900, u"Arial", 40, 450, RGB(160, 0, 0), u"Turned by 45 degrees");
    if (!latin) Text(dc, 150, 460, u"MS Mincho", 40, 0, RGB(0, 0, 0), u"\u65e5\u672c\u8a9e\u306e\u884c \u4e2d\u6587 \ud55c\uad6d\uc5b4");

    HPEN pen = CreatePen(PS_SOLID, 8, RGB(200, 0, 0));
    HPEN dashed = CreatePen(PS_DASH, 1, RGB(0, 0, 200));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HBRUSH hatched = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 128, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, blue);
    Rectangle(dc, 150, 600, 550, 900);
    SelectObject(dc, hatched);
    Ellipse(dc, 650, 600, 1050, 900);
    SelectObject(dc, dashed);
    MoveToEx(dc, 150, 1000, nullptr);
    LineTo(dc, 1050, 1000);
    POINT zigzag[5] = {{150, 1100}, {350, 1050}, {550, 1100}, {750, 1050}, {950, 1100}};
    Polyline(dc, zigzag, 5);

    // A fill clipped to an ellipse.
    SaveDC(dc);
    HRGN clip = CreateEllipticRgn(150, 1200, 550, 1500);
    SelectClipRgn(dc, clip);
    SelectObject(dc, blue);
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 100, 1150, 600, 1550);
    RestoreDC(dc, -1);
    DeleteObject(clip);

    Bitmap(dc, 1, 150, 1650, 256, 256, false);
    Bitmap(dc, 8, 450, 1650, 256, 256, true);
    Bitmap(dc, 24, 750, 1650, 512, 512, false);
    if (longLine) LongLine(dc);

    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    EscapedPath(dc);
    DeleteObject(pen);
    DeleteObject(dashed);
    DeleteObject(blue);
    DeleteObject(hatched);
    return EndPage(dc) > 0;
}

// Waits until `path` (a path of the host) exists: a test holds the job open between its
// pages and its end while it does something to the dispatcher.
bool WaitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kEndAfterWait;
    std::error_code error;
    while (!std::filesystem::exists(path, error)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    orv::tool::UseLocaleEncoding();
    std::string printer = kDefaultPrinter;
    int pages = 2;
    bool latin = false;
    bool longLine = false;
    const ScriptPage* script = nullptr;
    long moreAliases = 0;
    std::string endAfter;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--printer") && i + 1 < argc) printer = argv[++i];
        else if (!std::strcmp(argv[i], "--pages") && i + 1 < argc) pages = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--end-after") && i + 1 < argc) endAfter = argv[++i];
        else if (!std::strcmp(argv[i], "--latin")) latin = true;
        else if (!std::strcmp(argv[i], "--long-line")) longLine = true;
        else if (!std::strcmp(argv[i], "--script") && i + 1 < argc && (script = FindScriptPage(argv[i + 1]))) ++i;
        else if (!std::strcmp(argv[i], "--aliases") && i + 1 < argc) moreAliases = std::atol(argv[++i]);
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (pages < 0 || pages > 10000 || moreAliases < 0 || moreAliases > 1000000) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Without a display, what the printer's libraries tell the user in a box (why a print
    // failed, say) goes where the user of this program reads: its stderr. A question takes
    // its default button.
    if (!orv::UsingX11()) {
        orv::SetMessageBoxScript([](const orv::MessageBoxRecord& box) {
            std::fprintf(stderr, "printdemo: %s\n", orv::tool::WideToLocale(orv::Utf8ToWide(box.text)).c_str());
            const bool second = (box.type & MB_DEFMASK) == MB_DEFBUTTON2;
            switch (box.type & MB_TYPEMASK) {
                case MB_YESNO:
                case MB_YESNOCANCEL: return second ? IDNO : IDYES;
                case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
                case MB_RETRYCANCEL: return IDCANCEL;
                case MB_ABORTRETRYIGNORE: return IDIGNORE;
                default: return IDOK;
            }
        });
    }
    std::u16string name;
    if (std::string why; !orv::tool::ArgumentToWide(printer, name, why)) {
        std::fprintf(stderr, "printdemo: the printer's name %s\n", why.c_str());
        return 2;
    }
    std::vector<BYTE> portrait = Settings(name, DMORIENT_PORTRAIT);
    HDC dc = CreateDCW(nullptr, name.c_str(), nullptr, reinterpret_cast<DEVMODEW*>(portrait.data()));
    if (!dc) {
        DWORD error = GetLastError();
        std::fprintf(stderr, "printdemo: printer \"%s\" cannot be opened: %s (error %lu)\n", printer.c_str(),
                     Reason(error).c_str(), static_cast<unsigned long>(error));
        // What was lost and when, as the program that found it left it for the user.
        if (const std::string lost = orv::RegistryLossNotice(); error == ERROR_BADDB && !lost.empty())
            std::fprintf(stderr, "printdemo: %s\n", lost.c_str());
        return 1;
    }
    DOCINFOW info{sizeof info, u"Orbisk sample document", nullptr, nullptr, 0};
    if (StartDocW(dc, &info) <= 0) {
        DWORD error = GetLastError();
        std::fprintf(stderr, "printdemo: the printer refused the document: %s (error %lu)\n", Reason(error).c_str(),
                     static_cast<unsigned long>(error));
        DeleteDC(dc);
        return 1;
    }
    // Font aliases for the converter: pairs of names, ended by an empty one.
    static const char kAliases[] = "\x01\x00" "Arial\0Helvetica\0Times New Roman\0Times\0";
    std::string aliases(kAliases, sizeof kAliases - 1);  // without the list's end
    for (long i = 0; i < moreAliases; ++i) {
        char pair[64];
        const unsigned n = static_cast<unsigned>(i);
        std::snprintf(pair, sizeof pair, "Made-up face %018u%cHelvetica alias %015u", n, '\0', n);
        aliases.append(pair, 63);
        aliases.push_back('\0');
    }
    aliases.push_back('\0');
    ExtEscape(dc, PASSTHROUGH, static_cast<int>(aliases.size()), aliases.data(), 0, nullptr);

    bool ok = true;
    for (int page = 1; page <= pages && ok; ++page) {
        bool landscape = page % 2 == 0;
        std::vector<BYTE> settings = Settings(name, landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
        if (page > 1 && ResetDCW(dc, reinterpret_cast<DEVMODEW*>(settings.data())) != dc) {
            std::fprintf(stderr, "printdemo: the printer cannot change to page %d's orientation\n", page);
            ok = false;
            break;
        }
        ok = script ? ScriptTextPage(dc, *script) : Page(dc, page, landscape, latin, longLine);
        if (!ok) std::fprintf(stderr, "printdemo: page %d failed (error %lu)\n", page, static_cast<unsigned long>(GetLastError()));
    }
    if (ok && !endAfter.empty() && !WaitForFile(endAfter)) {
        std::fprintf(stderr, "printdemo: \"%s\" did not come within ten minutes; the job was not ended\n",
                     endAfter.c_str());
        ok = false;
    }
    if (ok) {
        ok = EndDoc(dc) > 0;
        if (!ok) {
            DWORD error = GetLastError();
            std::fprintf(stderr, "printdemo: the document was not handed over for conversion: %s (error %lu)\n",
                         Reason(error).c_str(), static_cast<unsigned long>(error));
        }
    } else {
        AbortDoc(dc);
    }
    DeleteDC(dc);
    if (!ok) return 1;
    std::printf("printdemo: %d page(s) printed to \"%s\"\n", pages, printer.c_str());
    return 0;
}
