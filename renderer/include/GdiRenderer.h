// CGdiRenderer: the object behind every handle of the page renderer library. A playing
// spool-file reader whose drawing operations draw one page on a caller's device context:
// a window, a memory bitmap of any depth or a printer.
#pragma once

#include <win/gdi.h>

#include <cstdint>
#include <vector>

#include "VtFile.h"

// Pen style of a recorded dash byte (1 bits are gaps, the high bit first).
int PenStyleOfDash(BYTE dash);
// The 8 rows of the renderer's dither pattern for a colour (1 bits white), as a
// monochrome memory DC shows a colour that is neither black nor white.
void BuildDitherRows(COLORREF color, BYTE rows[8]);
// The 32-bit ternary raster-operation code of a one-byte raster operation.
DWORD GetRop3Code(BYTE rop);

// The device advances of a text run: each glyph at its recorded position (page units from
// the run's origin `x`) mapped to the device by `map`, so that rounding never adds up along
// the run and every gap keeps its place.
template <class Map>
std::vector<int> PlaceAdvances(const int* recorded, int count, int x, Map map) {
    std::vector<int> device(static_cast<size_t>(count > 0 ? count : 0));
    const int origin = map(x);
    int64_t at = x;
    int placed = origin;
    for (int i = 0; i < count; ++i) {
        at += recorded[i];
        const int next = map(static_cast<int>(at));
        device[static_cast<size_t>(i)] = next - placed;
        placed = next;
    }
    return device;
}

// The glyph palettes of anti-aliased text.
enum : int { kAntiAliasOff = 0, kAntiAlias17 = 4, kAntiAlias256 = 8 };

class CGdiRenderer : public CVtFile {
public:
    CGdiRenderer();
    ~CGdiRenderer() override;

    // Draws one page into dest on dc; see VtDrawPage.
    BOOL DrawPage(DWORD page, HDC dc, const RECT* dest, int fitMode, BOOL offScreen, HBITMAP* bitmap);
    // The source and device rectangles of a page for dest; fit modes 1 to 4. A page whose
    // chosen source is empty (no drawing, a damaged table) falls back to the printable area,
    // then to the paper. FALSE, with both rectangles empty, for a blank page or another mode.
    BOOL FitPage(DWORD page, const RECT* dest, int fitMode, RECT* source, RECT* device);

    // Switches of the exported interface.
    BOOL SetAntiAlias(int level);
    int GetAntiAlias() const { return antiAlias_; }
    int coloredTextType = 0;
    BOOL embFontGraphics = FALSE;
    BOOL pathEscapes = TRUE;

    // How many clip levels are saved now (for the page's own bookkeeping and tests).
    int GetClipDepth() const { return clipDepth_; }

    // Reader operations drawn here.
    BOOL RestoreClip() override;
    BOOL SaveClip() override;
    BOOL OnClipReset() override;
    BOOL OnClipPath(const VtPath* path) override;
    BOOL OnClipPathEx(const VtPathEx* path) override;
    BOOL OnClipRects(const SRECT* rects, DWORD count) override;
    BOOL OnArc(const POINTS* points) override;
    BOOL OnChord(const POINTS* points) override;
    BOOL OnEllipse(const POINTS* points) override;
    BOOL OnEllipse2(const POINTS* points) override;
    BOOL OnState(const VtState* state) override;
    BOOL OnPie(const POINTS* points) override;
    BOOL OnRectangle(const POINTS* points) override;
    BOOL OnRoundRect(const POINTS* points) override;
    BOOL OnPath(BYTE opcode, const VtPath* path) override;
    BOOL OnPathEx(BYTE opcode, const VtPathEx* path) override;
    BOOL OnStartPage(const BYTE block[3]) override;
    BOOL OnEndPage() override;
    BOOL OnPatBlt(const VtPatBlt* patblt) override;
    BOOL OnDdb(const VtDdb* ddb) override;
    BOOL OnDib(const VtDibHead* head, const BYTE* payload, DWORD length) override;
    BOOL OnJpeg(const VtDibHead* head, DWORD bytesLeft) override;
    BOOL OnTextOut(const char* text, int length, POINTS ref, const int* widths) override;
    BOOL OnTextOutW(const VtTextInfo* text) override;
    BOOL OnTextState(const BYTE* payload, DWORD length) override;
    BOOL OnTrailerEnd(const BYTE*, DWORD) override { return TRUE; }
    int OnRecord(VtRecord*) override { return VT_RECORD_PLAY; }
    int DrawMaskedBitmap(const VtRecord*, DWORD) override { return 0; }

private:
    enum MemoryKind : int { kNotMemory = 0, kColorMemory = 1, kMonoMemory = 2 };

    // Page frame.
    void BeginTarget(HDC dc);
    // Selects the target's own objects and clip back and deletes everything the page made;
    // safe to call twice (each handle is cleared when released).
    void ReleasePageObjects();
    void SelectLevelClip(int level);

    // Drawing state.
    void RebuildPen();
    void RebuildBrush();
    HBRUSH MakeDitherBrush(COLORREF color);
    HBRUSH MakeBrushOfEntry(const VtBrushEntry& entry);
    // The background colour and mode of a hatched brush go to the DC for fills only; text
    // keeps the background its text state recorded, and strokes a transparent one.
    void UseFillBackground();
    void UseStrokeBackground();
    BOOL BuildPath(const VtPath& path);
    BOOL PaintPath(BYTE opcode, const VtPath& path);
    BOOL ClipToPath(const VtPath* path);
    BOOL EscapeClipToPath(const VtPath* path, const SRECT* rects, DWORD count);
    void MapPoints(const POINTS* points, int count, POINT* out) const;
    using FourPointShape = BOOL (*)(HDC, int, int, int, int, int, int, int, int);
    BOOL DrawFourPointShape(const POINTS* points, FourPointShape draw);

    // Bitmaps.
    BOOL DrawDib(const VtDibHead& head, const BYTE* info, DWORD infoSize);
    void SetStretchModeFor(WORD bitCount);

    // Text.
    void SelectTextFont();
    BOOL UseGlyphBitmaps() const;
    // The opaque background of a run whose glyphs bring none: its cell from `x` along the
    // baseline for `length` device units, turned with the font.
    void FillTextBackground(int x, int y, int length);
    // A run of filled outlines at page position (x, y) with page-unit advances, drawn under
    // the page's world transform; FALSE, with nothing drawn, where the target refuses it.
    BOOL DrawRunExactly(int x, int y, UINT options, const char* narrow, const WCHAR* text, int count,
                        const int* advances);
    BOOL DrawGlyphBitmaps(HDC glyphDc, int x, int y, const char* narrow, const WCHAR* wide, int count,
                          const std::vector<int>& advances);

    HDC target_ = nullptr;
    HDC memoryDc_ = nullptr;
    HDC offScreenDc_ = nullptr;
    HBITMAP offScreenBitmap_ = nullptr;
    HGDIOBJ offScreenOld_ = nullptr;
    BOOL postScript_ = FALSE;
    int memoryKind_ = kNotMemory;
    HBRUSH brush_ = nullptr;
    HFONT font_ = nullptr;
    HPEN pen_ = nullptr;
    HGDIOBJ ownBrush_ = nullptr, ownFont_ = nullptr, ownPen_ = nullptr;
    COLORREF hatchBackground_ = CLR_INVALID;
    BOOL escapesActive_ = FALSE;
    int antiAlias_ = kAntiAliasOff;
    HRGN ownClip_ = nullptr;
    BOOL pageBegun_ = FALSE;
    int savedDc_ = 0;
    int clipDepth_ = 0;
    HRGN savedClips_[8] = {};
    RECT source_{};
    std::vector<BYTE> glyphBuffer_;
};
