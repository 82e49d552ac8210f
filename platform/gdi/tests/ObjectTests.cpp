// The object table and device contexts.
#include <gtest/gtest.h>
#include <win/error.h>
#include <win/memory.h>
#include <win/file.h>
#include <win/gdi.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Creates GDI objects, selects them into screen and memory contexts, deletes them in various
// orders and checks which handles are still accepted afterwards. The rule behind much of it is
// that deleting a selected object retires its handle at once, while the context goes on using the
// object until another is selected or the context itself goes. SelectObject hands back the
// previous object, which is how a test can restore a context. Other tests cover foreign and
// made-up handles, default state, stock fonts and several threads working at once.
TEST(GdiObjects, SelectReturnsThePreviousObjectAndKeepsItAlive) {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_DC));
    HGDIOBJ stockFont = GetCurrentObject(dc, OBJ_FONT);
    EXPECT_EQ(stockFont, GetStockObject(SYSTEM_FONT));

    LOGFONTA lf{};
    lf.lfHeight = -1000;
    lf.lfWeight = FW_BOLD;
    lf.lfCharSet = EASTEUROPE_CHARSET;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT font = CreateFontIndirectA(&lf);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(GetObjectType(font), DWORD(OBJ_FONT));
    EXPECT_EQ(SelectObject(dc, font), stockFont);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
    LOGFONTA back{};
    ASSERT_EQ(GetObjectA(GetCurrentObject(dc, OBJ_FONT), sizeof back, &back), int(sizeof back));
    // Both structures start zeroed, so even the bytes behind the face name must match. The font
    // reports the request it was made from, not the face that was found for it.
    EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0) << "the LOGFONT as created";
    EXPECT_EQ(GetObjectA(font, 0, nullptr), int(sizeof(LOGFONTA)));
    LOGFONTW wide{};
    ASSERT_EQ(GetObjectW(font, sizeof wide, &wide), int(sizeof wide));
    EXPECT_EQ(std::u16string(wide.lfFaceName), u"Arial");

    // Deleting a selected font defers the deletion until it is deselected.
    EXPECT_TRUE(DeleteObject(font));
    // The charset tells the fonts apart: the metrics must still come from the deleted Arial,
    // although its handle already has no type.
    TEXTMETRICA tm{};
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmCharSet, EASTEUROPE_CHARSET);
    EXPECT_EQ(GetObjectType(font), 0u);
    // The retired handle is still returned as the previous object. Deselecting it completes the
    // deletion, so a further DeleteObject has nothing left to delete and fails.
    EXPECT_EQ(SelectObject(dc, stockFont), font);
    EXPECT_EQ(GetObjectType(font), 0u);
    EXPECT_FALSE(DeleteObject(font));

    // Stock objects survive DeleteObject.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), DWORD(OBJ_PEN));
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    EXPECT_EQ(GetObjectType(dc), 0u);
}

// GDI objects take their values from the process's one handle pool, so no kernel or
// memory handle ever reaches a GDI object, nor the other way round.
TEST(GdiObjects, HandlesOfOtherKindsAreRefused) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    ASSERT_NE(pen, nullptr);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_NE(memory, nullptr);
    std::vector<HGLOBAL> blocks;
    // The blocks stay allocated while each round's pen is deleted, which frees its value for
    // reuse. Handing out values of both kinds in turn would expose a pen that shares its value
    // with a live block.
    for (int i = 0; i < 200; ++i) {
        blocks.push_back(GlobalAlloc(GMEM_MOVEABLE, 1));
        HPEN other = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
        EXPECT_NE(reinterpret_cast<HGDIOBJ>(blocks.back()), other);
        EXPECT_NE(GetObjectType(blocks.back()), DWORD(OBJ_PEN));
        DeleteObject(other);
    }
    // Clearing the error first keeps a stale code from satisfying the checks below.
    SetLastError(0);
    EXPECT_FALSE(DeleteObject(memory));
    EXPECT_FALSE(CloseHandle(pen));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalLock(pen), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // The refused calls must have left the pen intact.
    EXPECT_EQ(GetObjectType(pen), DWORD(OBJ_PEN));
    for (HGLOBAL block : blocks) GlobalFree(block);
    // GlobalFree returns null on success, so this also shows that the refused DeleteObject did not
    // free the block.
    EXPECT_EQ(GlobalFree(memory), nullptr);
    EXPECT_TRUE(DeleteObject(pen));
}

TEST(GdiObjects, BadHandlesFailCleanly) {
    HDC dc = GetDC(nullptr);
    SetLastError(0);
    EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(0x1234)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // The pen is a valid stock object, so only the context handle can be the reason for failure.
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(0x5678), GetStockObject(BLACK_PEN)), nullptr);
    TEXTMETRICA tm;
    EXPECT_FALSE(GetTextMetricsA(reinterpret_cast<HDC>(0x5678), &tm));
    EXPECT_EQ(GetFontData(nullptr, 0, 0, nullptr, 0), GDI_ERROR);
    EXPECT_FALSE(DeleteObject(dc)) << "device contexts go with DeleteDC or ReleaseDC";
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
    EXPECT_EQ(GetStockObject(99), nullptr);
    HDC memory = CreateCompatibleDC(dc);
    // A new memory context already holds a bitmap, which supplies a genuine handle for the refusal
    // below. It is read before DeleteDC, while the context still exists.
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(memory, OBJ_BITMAP));
    EXPECT_EQ(SelectObject(dc, bitmap), nullptr) << "bitmaps go into memory contexts only";
    DeleteDC(memory);
    ReleaseDC(nullptr, dc);
}

TEST(GdiObjects, PensBrushesAndDeviceState) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GetObjectType(memory), DWORD(OBJ_MEMDC));
    for (HDC dc : {screen, memory}) {
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
        EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
        EXPECT_GT(GetDeviceCaps(dc, HORZRES), 0);
        EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    }
    // A fresh memory context holds a one-pixel-wide monochrome bitmap, even though it was made
    // compatible with the screen.
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(GetCurrentObject(memory, OBJ_BITMAP), sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);

    // A negative width is stored as its absolute value, so -3 reads back as 3, and the dash style
    // is kept at that width.
    HPEN pen = CreatePen(PS_DASH, -3, RGB(1, 2, 3));
    LOGPEN lp{};
    ASSERT_EQ(GetObjectA(pen, sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, UINT(PS_DASH));
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
    EXPECT_EQ(CreatePen(42, 1, 0), nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(9, 8, 7));
    // The return values double as a check of the defaults: a new context starts with the black pen
    // and the white brush.
    EXPECT_EQ(SelectObject(memory, pen), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(memory, brush), GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteDC(memory));  // releases the pending pen with the context
    EXPECT_EQ(GetObjectType(pen), 0u);
    // Unlike the pen, the brush was not deleted while selected, so it outlives the context and
    // needs its own DeleteObject.
    EXPECT_TRUE(DeleteObject(brush));

    EXPECT_EQ(SetTextColor(screen, RGB(255, 0, 0)), RGB(0, 0, 0));
    EXPECT_EQ(GetTextColor(screen), RGB(255, 0, 0));
    EXPECT_EQ(SetBkMode(screen, TRANSPARENT), OPAQUE);
    // An unknown mode returns 0 and leaves the current one alone, as the next line confirms.
    EXPECT_EQ(SetBkMode(screen, 7), 0);
    EXPECT_EQ(GetBkMode(screen), TRANSPARENT);
    ReleaseDC(nullptr, screen);
}

TEST(GdiObjects, StockFontsAreRealFonts) {
    HDC dc = GetDC(nullptr);
    for (int stock : {SYSTEM_FONT, DEFAULT_GUI_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT}) {
        SelectObject(dc, GetStockObject(stock));
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(dc, &tm)) << stock;
        EXPECT_GT(tm.tmHeight, 8) << stock;
        if (stock == ANSI_FIXED_FONT) {
            // The flag's sense is the reverse of its name: a set bit means variable pitch, so a
            // fixed font has it clear.
            EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << "fixed pitch";
        }
    }
    ReleaseDC(nullptr, dc);
}

TEST(GdiObjects, ThreadsShareTheTablesSafely) {
    // Each thread creates, measures and deletes its own fonts while the others do the
    // same; deletions close faces under the font lock.
    auto work = [](int seed) {
        const char* faces[] = {"Arial", "Times New Roman", "Courier New", "DejaVu Sans"};
        HDC dc = GetDC(nullptr);
        for (int i = 0; i < 40; ++i) {
            LOGFONTA lf{};
            // Heights run from -10 (seed 0, i 0) to -70 (seed 3, i 39: 10 + 21 + 39). The ranges
            // of the threads overlap, and the seed also shifts the face each one starts with.
            lf.lfHeight = -(10 + (seed * 7 + i) % 90);
            std::strcpy(lf.lfFaceName, faces[(seed + i) % 4]);
            HFONT font = CreateFontIndirectA(&lf);
            HGDIOBJ old = SelectObject(dc, font);
            DeleteObject(font);  // deferred while selected
            // One entry for each code from 32 to 127 inclusive, 96 in all, so a character's width
            // sits at its code minus 32.
            int widths[96];
            EXPECT_TRUE(GetCharWidthA(dc, 32, 127, widths));
            EXPECT_GT(widths['W' - 32], 0);
            // Selecting the old font back is what ends the deferred deletion, so fonts go away
            // here while other threads are measuring theirs.
            SelectObject(dc, old);
        }
        ReleaseDC(nullptr, dc);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work, t);
    // Each thread must be joined before the vector is destroyed, since destroying a joinable
    // std::thread terminates the program.
    for (auto& t : threads) t.join();
}

}  // namespace
