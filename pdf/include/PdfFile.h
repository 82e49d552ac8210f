// CPdfFile writes one PDF file: objects and their cross-reference table, the document
// information, catalog, page tree and viewer preferences, pages with their content
// streams and resources, and the standard security handler. The converter is its only
// user; it is used by one thread at a time.
#pragma once

#include <win/codepage.h>
#include <win/printdc.h>
#include <win/types.h>

#include <File.h>
#include <Md5.h>
#include <afx.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PdfDocSettings.h"
#include "PdfFont.h"
#include "PdfGraphicsState.h"
#include "PdfImage.h"
#include "PdfOutline.h"
#include "PdfStream.h"
#include "RectUnion.h"
#include "StringIds.h"

struct VtBitmap;

// Progress of Close: steps done, steps total, the caller's value; 0 to stop.
typedef BOOL (*PdfProgressProc)(int done, int total, void* value);

// Version words are major << 8 | minor.
constexpr WORD kPdfVersion12 = 0x0102;
constexpr WORD kPdfVersion13 = 0x0103;
constexpr WORD kPdfVersion14 = 0x0104;
constexpr WORD kPdfVersion15 = 0x0105;

// Procedure-set flags of a page.
constexpr int kProcSetPdf = 0x01;
constexpr int kProcSetText = 0x02;
constexpr int kProcSetImageB = 0x04;
constexpr int kProcSetImageC = 0x08;
constexpr int kProcSetImageI = 0x10;

class CScreenDC;

class CPdfFile {
public:
    CPdfFile();
    ~CPdfFile();
    CPdfFile(const CPdfFile&) = delete;
    CPdfFile& operator=(const CPdfFile&) = delete;

    // Document ------------------------------------------------------------------------
    BOOL Open(const char* path, const PdfDocSettings* settings);
    BOOL Close(PdfProgressProc callback, void* value);
    void Abort();
    int IsEncrypted() const { return keyBits_; }
    WORD GetShownVersion() const { return fixedVersion_ ? fixedVersion_ : autoVersion_; }
    WORD GetAutoVersion() const { return autoVersion_; }
    // 1 allowed, 0 not allowed, -1 file error.
    int RequireVersion(WORD version);

    // Viewer settings, set after Open and read by Close.
    void SetFullScreen(int on) { fullScreen_ = on; }
    BOOL SetPageMode(int mode);
    void SetPageLayout(int layout, int continuous, int oddLeft);
    BOOL SetDisplayDocTitle(int on);
    void SetHideMenubar(int on) { hideMenubar_ = on; }
    void SetHideToolbar(int on) { hideToolbar_ = on; }
    void SetHideWindowUI(int on) { hideWindowUI_ = on; }
    void SetCenterWindow(int on) { centerWindow_ = on; }
    void SetFitWindow(int on) { fitWindow_ = on; }
    void SetInitialPage(int pageIndex) { initialPage_ = pageIndex; }
    void SetOpenZoom(int type, int value) { zoomType_ = type; zoomValue_ = value; }
    void SetExpandBookmarks(int on) { expandBookmarks_ = on; }

    // Objects -------------------------------------------------------------------------
    // number < 0 allocates the next one. Returns the number, or -1 when the write fails.
    // Objects begun in the temporary file move with it into the output at the page's end.
    int BeginObject(File* file, int number);
    int BeginObject(int number) { return BeginObject(&output_, number); }
    BOOL EndObject(File* file);
    BOOL EndObject() { return EndObject(&output_); }
    int AllocObject() { return nextObject_++; }
    // `whole`, where not empty, is the value as typed, kept in the PDF in place of `value`.
    BOOL WriteInfoEntry(const char* key, const char* value, const CString& objectKey,
                        const std::u16string& whole = std::u16string());
    BOOL ReportProgress();
    void DeselectFont();

    // Formatted text into the output file.
    BOOL Printf(const char* format, ...);
    // Text into the output file as it stands.
    BOOL Put(const char* text, size_t length);
    File* GetOutput() { return &output_; }
    File* GetTempFile() { return &temp_; }
    CPdfStream* GetOutputStream() { return &outputStream_; }
    CPdfStream* GetTempStream() { return &tempStream_; }

    // Security handler ----------------------------------------------------------------
    // A password typed in the ANSI code page as the handler hashes it, in PDFDocEncoding;
    // FALSE when it holds a character that PDFDocEncoding lacks.
    static BOOL PasswordToPdfDoc(const char* ansi, CString* pdfDoc);
    CString PadPassword(const CString& password) const;
    CString ComputeOwnerEntry() const;
    CString ComputeFileKey() const;
    CString ComputeUserEntry() const;
    // Empty when the document is not encrypted.
    CString GetObjectKey(int objectNumber) const;
    const BYTE* GetFileId() const { return fileId_; }

    // Strings and names ---------------------------------------------------------------
    static CString ToHexString(const unsigned char* bytes, int n);
    static CString ToUnicodeHexString(const WORD* text, int n);
    static CString ToLiteralString(const CString& text);
    static CString ConvertTextToPdf(const char* text);
    static CString EscapeChar(char c, BOOL octalHigh);
    // The character as a literal string holds it, appended to out.
    static void AppendEscaped(std::string& out, char c, BOOL octalHigh);
    static CString EscapePdfName(const char* name);
    BOOL ConvertTextToPdf(const char* text, const CString& objectKey);
    BOOL WriteWideText(const WCHAR* text, const CString& objectKey);

    // Graphics operators: points, or device units of the current page ------------------
    BOOL MoveTo(double x, double y);
    BOOL MoveToDev(const POINT* p);
    BOOL LineTo(double x, double y);
    BOOL LineToDev(const POINT* p);
    BOOL CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    BOOL CurveToDev(const POINT* p1, const POINT* p2, const POINT* p3);
    // The device points of the next path are the centres of their pixels when it is stroked
    // with a pen of at most one pixel, or of an odd number of pixels: such a line covers
    // whole rows or columns around those pixels, as on the device, not half of each of the
    // two at its edges (the path ends with its painting).
    void CentreNextPathOnPixels(BOOL stroked);
    BOOL Rectangle(double x, double y, double w, double h, BOOL endLine);
    BOOL RectangleDev(const RECT* r, BOOL endLine);
    // A rectangle traced from the corner `from` along x, then to the corner `across`: the
    // signed width and height keep the direction the non-zero winding rule fills by.
    BOOL RectangleFromDev(const POINT* from, const POINT* across);
    BOOL Ellipse(double x, double y, double w, double h);
    BOOL DrawShapeRecord(const RECT* r);
    BOOL Fill(int fillMode);
    BOOL FillRect(double x, double y, double w, double h);
    BOOL FillRectDev(const RECT* r);
    BOOL FillRectWithBrush(const RECT* r, COLORREF brush);
    // A closed polygon of device points filled in `brush`, the brush kept for what follows.
    BOOL FillPolygonWithBrush(const POINT* points, int count, COLORREF brush);
    BOOL Stroke(BOOL close);
    BOOL FillStroke(BOOL close, int fillMode);
    BOOL SetLineWidth(double w, BOOL write);
    BOOL SetLineWidthFromDevice(int w);
    BOOL SetLineCap(int cap, BOOL write);
    BOOL SetLineJoin(int join, BOOL write);
    BOOL SetMiterLimit(double m, BOOL write);
    BOOL SetDash(double on, double off, double phase, BOOL write);
    BOOL SetDashFromDevice(int on, int off, int phase);
    // A pattern of 2 to kPdfMaxDashLengths lengths, dash first, alternating with gaps.
    BOOL SetDashPattern(const double* lengths, int count, double phase, BOOL write);
    BOOL SetDashPatternFromDevice(const int* lengths, int count);
    BOOL SetStrokeColor(COLORREF c, BOOL write);
    BOOL SetFillColor(COLORREF c, BOOL write);
    void SelectBrush(COLORREF brush);
    void SetTextColor(COLORREF c) { req_.textColor = c; }
    BOOL SetFillPattern(int pattern, COLORREF colour, BOOL write);
    BOOL FlushState(BOOL forText);
    BOOL FlushPathState();
    BOOL SetClipRects(const RECT* rects, UINT count, BYTE fillMode);
    BOOL ResetClip() { return SetClipRects(nullptr, 0, 2); }
    // A clip from a path: BeginClipPath before the path's construction operators (it
    // replaces the save that holds the clip in force), ClipPath after them.
    BOOL BeginClipPath();
    BOOL ClipPath(BYTE fillMode);
    BOOL SaveState();
    BOOL RestoreState();
    const PdfGraphicsState& GetRequestedState() const { return req_; }
    const PdfGraphicsState& GetWrittenState() const { return written_; }
    int GetSaveDepth() const { return saveDepth_; }

    // Text objects and the current font; the text operators build on these.
    BOOL BeginText(BOOL write);
    BOOL EndText(BOOL write);
    void SetTextAngle(double tenths);
    BOOL SetFont(int fontIndex, int synthIndex, double size, double angle, const double* scale,
                 BOOL justBegan, BOOL write);

    // Device units to points on the current page.
    double DevToPoints(double d) const { return d * 72.0 / resolution_; }
    double DevToX(LONG x) const;
    double DevToY(LONG y) const;
    // A device rectangle as the lower-left corner, width and height in points.
    struct Box {
        double x, y, w, h;
    };
    Box DevToBox(const RECT* r) const;

    // Pages ---------------------------------------------------------------------------
    BOOL StartPage(const RECT* paper, const RECT* offset, WORD resolution);
    BOOL BeginContent(const double mediaBox[4], const double offsetBox[4]);
    BOOL WritePage();
    BOOL FlushTempObjects();
    BOOL WriteProcSet(File* file, int flags);
    int GetPageCount() const { return pageCount_; }
    void AddProcSet(int flags) { procSet_ |= flags; }

    // Images (PdfImage.cpp): bitmaps and JPEG data as image XObjects, written once per
    // document while the image cache remembers them, and painted into the page. The bitmap
    // operations work on copies; the caller's bits are left as they are.
    BOOL WriteImage(BYTE rop, const PageRect* rect, int width, int height, int bits, const BYTE* data,
                    DWORD dataLength, const BYTE* palette, int paletteLength, BOOL bottomUp, const char* filter,
                    BOOL asMask, int* objectOut, int maskObject, int* imageOut, const char* decode = nullptr,
                    BOOL softMask = FALSE);
    // The pictures of glyphs of a colour face (PdfColorGlyphs.cpp), each written once a
    // document and placed on its glyph's box; the text stays beneath them, invisible. A
    // glyph whose picture is damaged is drawn as a box. `held`: the glyphs' text is held in the
    // open line, and the pictures are drawn with it.
    BOOL DrawColorGlyphs(double x, double y, const WORD* glyphs, int count, const double* advances,
                         const POINT* places, bool held);
    // The glyphs of a face of layers (COLR) as forms placed on their origins, appended to
    // `drawn`: each layer's outline filled in its colour, the first lowest.
    BOOL DrawColorLayers(double x, double y, const WORD* glyphs, int count, const double* advances,
                         const POINT* places, CString& drawn);
    // The form of a glyph's layers, written once a document: its image number, 0 when it draws
    // nothing, -1 on a failure told.
    int WriteColorLayerForm(WORD glyph, const ORV_COLOR_LAYER* layers, size_t count);
    // The form of a glyph's layers (written when it is first drawn) placed on the origin (x, y),
    // turned and scaled with the text, appended to `drawn`.
    BOOL PlaceColorLayers(WORD glyph, const ORV_COLOR_LAYER* layers, size_t count, double x, double y,
                          CString& drawn);
    // What DrawColorGlyphs drew: into the open line when `held`, else onto the page.
    BOOL PlaceColorGlyphs(const CString& drawn, bool held);
    // The invisible text of shaped glyphs of a colour face: a code for each character of a
    // picture (a skin tone, a family), each with its own character and its share of the
    // picture's width, so that a reader that takes one character from each code reads them all.
    // It is held in the open line as shaped text is: a line of right-to-left text with an
    // emoji in it is one span.
    BOOL WriteColorText(double x, double y, const WORD* glyphs, int count, const double* advances,
                        const std::u16string* glyphText, const POINT* places);
    // What the writer worked around since it was last asked (a colour face's damaged
    // pictures), each once, for its caller to tell.
    std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }
    // A device-dependent bitmap of the spool file (rows on 16-bit boundaries); `colours` holds
    // two 0x00RRGGBB words for the 0-bits and 1-bits of a monochrome one. The source
    // rectangle (null: all of it) is cut to the bitmap.
    BOOL DrawDdbInRect(BYTE rop, const RECT* sourceRect, const RECT* deviceRect, const VtBitmap* bitmap,
                       const BYTE* colours);
    BOOL DrawDdb(BYTE rop, const RECT* sourceRect, const PageRect* rect, const VtBitmap* bitmap, const BYTE* colours);
    // A packed DIB of dibSize bytes (header, colour table and, when bits is null, the bits);
    // bottom-up or top-down, 1, 4, 8, 16, 24 or 32 bits per pixel.
    BOOL DrawDibInRect(BYTE rop, const RECT* deviceRect, const BYTE* dib, DWORD dibSize, const BYTE* bits,
                       DWORD bitsSize, BOOL asMask, int* objectOut, int maskObject);
    BOOL DrawDib(BYTE rop, const PageRect* rect, const BYTE* dib, DWORD dibSize, const BYTE* bits, DWORD bitsSize,
                 BOOL asMask, int* objectOut, int maskObject);
    // JPEG data of `length` bytes at the file's position, written as it is (DCTDecode).
    BOOL DrawJpegInRect(BYTE rop, const RECT* deviceRect, File* file, int length, int maskObject);
    BOOL DrawJpeg(BYTE rop, const PageRect* rect, File* file, int length, int maskObject);
    PageRect ToPageRect(const RECT* deviceRect) const;

    // Tiling patterns for brushes (PdfPattern.cpp): written once per document, listed in
    // the page's resources and made the requested fill. A pattern index, or -1.
    BOOL SelectBitmapPattern(const BYTE* packedDib, DWORD size, BOOL mask, COLORREF colour);
    // A background of kPdfNoColor leaves what lies beneath the hatch's gaps.
    BOOL SelectHatchPattern(int style, COLORREF colour, COLORREF background);
    int WriteBitmapPattern(const BYTE* packedDib, DWORD size, BOOL mask);
    int WriteHatchPattern(int style, COLORREF colour, COLORREF background);

    // Outlines and links (PdfOutline.cpp).
    int AddBookmark(const char* title, const WCHAR* wideTitle, DWORD pageIndex, int parent, int position,
                    int extent);
    void SetLinkStyle(BOOL autoLinks, const PdfLinkStyle* style);
    BOOL GetAutoLinks() const { return autoLinks_; }
    const PdfLinkStyle& GetLinkStyle() const { return linkStyle_; }
    BOOL AddLink(const double rect[4], const char* target, const PdfLinkStyle* style);
    BOOL AddLinkDev(const RECT* rect, const char* target, const PdfLinkStyle* style);

    // Fonts (PdfFont.cpp, PdfFontResources.cpp): fonts are told apart by face, weight and
    // italics; the index names the font in content streams ("/F%d" with index + 1).
    int AddFont(const LOGFONTA* font, BOOL embed, const char* substituteFace);
    BOOL AddFontAlias(const char* face, const char* alias);
    // Selects the font 1000 units high into the metrics context and loads its data.
    BOOL SelectMetricsFont(int fontIndex, LOGFONTA* usedFont);
    // The width of a code in the font selected for its metrics, asked of GDI once a font.
    int MetricsCharWidth(BYTE code);
    int GetFontCount() const { return static_cast<int>(fonts_.size()); }
    CPdfFont* GetFont(int index) const;
    CPdfFont* GetCurrentFont() const { return GetFont(req_.fontIndex); }
    // Metrics of the current font in points.
    double GetFontAscent() const { return fontAscent_; }
    double GetFontDescent() const { return fontDescent_; }
    double GetFontLineHeight() const { return fontLineHeight_; }
    double GetUnderlinePosition() const { return fontUnderline_; }

    // Text output (PdfText.cpp).
    BOOL SelectFontScaled(int fontIndex, int height, int angle, const POINT* numerator, const POINT* denominator);
    BOOL SetCharSpacing(double tc, BOOL write);
    BOOL MoveText(double x, double y, BOOL write);
    BOOL SetTextRenderMode(int mode, BOOL write);
    // An 8-bit string at a device position, with one advance per byte (device units) or none.
    BOOL TextOutAnsi(const POINT* origin, const char* text, const int* advances);
    // A run of glyphs at a device position; advances in device units, one per glyph;
    // `chars`, when given, the character each glyph is shown for.
    // `glyphText`, for shaped text: the characters of each cluster, in the order typed, held
    // by its first glyph, the clusters in the order typed; `places`, with it, each glyph's
    // own device position where the glyphs do not follow one another by their advances.
    BOOL ShowGlyphs(const POINT* origin, const WORD* glyphs, int count, const int* advances,
                    const int* naturalAdvances, int spaceWidth, const WCHAR* chars = nullptr,
                    const std::u16string* glyphText = nullptr, const POINT* places = nullptr);
    BOOL WriteGlyphs(double x, double y, const WORD* glyphs, int count, const double* advances,
                     const double* naturalAdvances, double spaceWidth, const WCHAR* chars = nullptr);
    BOOL WriteTextRun(double x, double y, const char* codes, const double* advances);
    BOOL WriteTextString(double x, double y, const char* codes, const double* advances);

    // Set by the document window: the version question has been put, or must not be put.
    static BOOL VersionPromptAsked;
    static BOOL VersionPromptsSuppressed;

private:
    // A number as the content stream writes it (six decimals at most), then `suffix` (at
    // most 16 characters).
    BOOL WriteNumber(double value, const char* suffix);
    BOOL WriteColor(COLORREF c, const char* op);
    static CString FormatColor(COLORREF c);
    // Writes a painting or clipping operator, which ends the path object.
    BOOL EndPath(const char* op);
    // Fills the rectangles FillRect holds, if any.
    BOOL EndFillRun();
    // Fills the first shape held.
    BOOL FillFirstHeld();
    static CString FormatNumber(double value);
    CString ComputeOwnerKeyDigest() const;
    void ReduceRc4Permissions();
    BOOL WriteDocumentInfo(const PdfDocSettings* settings);
    BOOL WriteClose();
    BOOL WriteCatalog(int* viewerObject, int* openActionObject);
    BOOL WritePageResources();
    int GetFontObject(int fontIndex, int synthIndex);
    BOOL WriteFonts();
    BOOL WriteEncryptedBytes(const BYTE* data, int n, const CString& objectKey);
    BOOL WriteFontResources(CPdfFont* font, int index, int synthIndex);
    BOOL WriteFontWidths(const int* widths, int count, int* smallest);
    BOOL WriteFontDescriptor(int number, const CString& fontName, BOOL synthesized, BOOL withFile,
                             int smallestWidth, int* fileObject, const char* fileKey = "/FontFile2");
    // A font whose face has CFF outlines, or one of its synthesized fonts.
    BOOL WriteCffFontResources(CPdfFont* font, int index, int synthIndex);
    BOOL WriteFontFile(int number, CTtf* ttf);
    BOOL WriteToUnicode(int number, const CString& cmapName, const std::vector<std::pair<BYTE, DWORD>>& codes, int low,
                        int high, const CTtf* ttf, const std::u16string* texts = nullptr);
    BOOL WriteShapedGlyphs(double x, double y, const WORD* glyphs, int count, const double* advances,
                           const std::u16string* glyphText, const POINT* places);
    // A run of shaped glyphs as WriteShapedGlyphs takes it: the state it is drawn in, each
    // glyph's place (points), its own advance and the characters its cluster's first glyph
    // holds.
    struct ShapedRun {
        PdfGraphicsState state;
        double x = 0, y = 0;
        std::vector<WORD> glyphs;
        std::vector<double> px, py, own;
        std::vector<std::u16string> text;
        // Of a colour face's run: how many characters share each glyph's picture (a glyph
        // stands once for each of them), and the pictures, drawn after the line's text.
        std::vector<BYTE> shares;
        std::string pictures;
    };
    // Holds `run` in the open line, writing the line held before where `run` does not go on with it.
    BOOL HoldShapedRun(ShapedRun&& run);
    // How far along the baseline (from `ox`, `oy`, in the direction `dx`, `dy`) the glyphs of
    // a run reach, each with its own advance: `lo` and `hi` widened to hold them.
    static void Reach(const ShapedRun& run, double ox, double oy, double dx, double dy, double* lo, double* hi);
    // Whether `run` stands on the line held open, touching it.
    bool ContinuesOpenLine(const ShapedRun& run) const;
    // Writes the line held open, if any, leaving the written and requested state as they were.
    BOOL WriteOpenLine();
    BOOL WriteShapedLine(const std::vector<ShapedRun>& runs);
    CString NextSubsetTag();
    struct TextRun;
    BOOL WriteRunWithLinks(const TextRun& run, COLORREF textColor, double spaceWidth);
    BOOL UnderlineLink(double x, double y, double width);
    void ResetImagesAndOutlines();
    int FindCachedImage(const BYTE* data, DWORD dataLength, const BYTE* palette, int paletteLength,
                        const std::string& form);
    BOOL CacheImage(int width, int height, int bits, const BYTE* data, DWORD dataLength, const BYTE* palette,
                    int paletteLength, const std::string& form, int procSet, int imageNumber);
    BOOL WritePatternCell(const BYTE* packedDib, DWORD size, BOOL mask, int* width, int* height, int* image);
    int AddPattern(const PdfPatternKey& key, int* patternObject, int* lengthObject, int* resourcesObject);
    BOOL SelectPattern(int index, COLORREF colour);
    double OutlineTop(int page, int position, int extent) const;
    BOOL WriteOutlines();
    BOOL WritePageLinks(int annotsObject);

    // Object table
    std::vector<DWORD> objectOffsets_;
    int nextObject_ = 1;

    // Pages
    std::vector<int> pageObjects_;
    int pageCount_ = 0;
    std::vector<double> pageBoxes_;  // four per page: left, top, right, bottom
    std::vector<int> tempObjects_;

    // Resources of the current page and of the document
    std::vector<int> imageObjects_;  // by image number - 1
    CDWordArray pageImages_;  // image numbers, 1-based
    std::map<std::pair<int, WORD>, int> colorGlyphImages_;
    // (font, glyph, the text's colour where a layer takes it, else kPdfNoColor): form number.
    using ColorLayerKey = std::tuple<int, WORD, COLORREF>;
    std::map<ColorLayerKey, int> colorLayerForms_;
    std::vector<std::string> notices_;  // (font, glyph): image number, 0 when damaged
    CDWordArray pageFonts_;  // font index << 16 | synthesized index (0xFFFF: the font)
    std::vector<int> patternObjects_;  // by pattern index
    CDWordArray pagePatterns_;  // 0-based pattern indexes
    BOOL pageUsesCS1_ = 0;
    // Fonts in order of announcement, and the face substitutions for fonts announced later.
    std::vector<std::unique_ptr<CPdfFont>> fonts_;
    std::map<CString, CString> fontAliases_;

    // Reserved object numbers
    int cs1Object_ = -1;
    int catalogObject_ = -1;
    int infoObject_ = -1;
    int pageTreeObject_ = -1;
    int pageObject_ = -1;
    int contentObject_ = -1;
    int contentLengthObject_ = -1;

    // Files
    File output_;
    CPdfStream outputStream_;
    File temp_;
    CPdfStream tempStream_;

    // Text measuring: the font selected into the screen context and the one it replaced.
    // The screen context the fonts are measured through (kept behind a pointer, so that this
    // header does not bring in the windows its class is declared with).
    std::unique_ptr<CScreenDC> metricsDC_;
    HFONT previousFont_ = nullptr;
    int metricsFontIndex_ = -1;  // the font selected into the metrics context
    double fontAscent_ = 0;
    double fontDescent_ = 0;
    double fontLineHeight_ = 0;
    double fontUnderline_ = 0;

    // Page geometry
    RECT paper_{};
    RECT offset_{};
    WORD resolution_ = 72;
    double mediaBox_[4] = {};
    int procSet_ = 0;
    BOOL binaryStreams_ = 1;
    BOOL compressStreams_ = 1;
    int nesting_ = 0;

    // Graphics state
    PdfGraphicsState req_;
    PdfGraphicsState written_;
    int saveDepth_ = 0;
    // The converter keeps within four saves; deeper nesting grows the stack.
    static constexpr size_t kSaveStackStep = 4;
    std::vector<PdfGraphicsState> saved_ = std::vector<PdfGraphicsState>(kSaveStackStep);
    BOOL clipSavePrepared_ = 0;
    BOOL pathOpen_ = 0;  // a path object is being built in the stream
    BOOL fillRun_ = 0;   // rectangles of solid colours are held (held_) to be filled
    // Rectangles of one colour held to be filled as one shape, in millionths of a point;
    // the last one grows along its row or column as rectangles abut it.
    struct HeldFill {
        COLORREF colour = 0;
        std::vector<orv::pdf::UnitRect> rects;
        std::vector<int64_t> xs, ys;  // their sides' coordinates, sorted, each once
    };
    // The shape being filled, and the one before it when one of its rectangles abuts the
    // new shape's first, which is filled under that one too.
    HeldFill held_[2]{};
    int heldCount_ = 0;
    // Adds a rectangle to a held shape, or answers false where the shape has no room for it.
    static bool Hold(HeldFill& fill, const orv::pdf::UnitRect& r);
    // Writes a held shape: rectangles that touch no other as rectangles of their own, each
    // group that touches as one outline.
    BOOL FillHeld(const HeldFill& fill);
    double pathShift_ = 0;  // points from a device point to where the path puts it (CentreNextPathOnPixels)
    // The shaped runs of the line being drawn, held back until something else is drawn: a
    // line drawn in several faces comes in runs, and a reader of marked text takes it as
    // one line only from one span, whose text stands before its glyphs. Nothing of it is
    // in the stream yet, and no text object is open while it is held.
    std::vector<ShapedRun> openLine_;

    // Security
    int keyBits_ = 0;
    int permissions_ = 0;
    WORD v_ = 0;
    WORD r_ = 0;
    CString ownerPassword_;
    CString userPassword_;
    CString fileKey_;

    // Versions
    WORD fixedVersion_ = 0;
    WORD autoVersion_ = 0;
    WORD writtenVersion_ = 0;
    LONG headerDigitPos_ = 0;

    // Viewer settings
    int pageLayout_ = 0;
    int continuous_ = 0;
    int oddLeft_ = 1;
    int pageMode_ = 0;
    int fullScreen_ = 0;
    int displayDocTitle_ = 0;
    int hideMenubar_ = 0;
    int hideToolbar_ = 0;
    int hideWindowUI_ = 0;
    int centerWindow_ = 0;
    int fitWindow_ = 0;
    int initialPage_ = 0;
    int zoomType_ = 0;
    int zoomValue_ = 0;
    int expandBookmarks_ = 1;

    // File identifier
    CMd5 idMd5_;
    BYTE fileId_[16] = {};
    DWORD subsetTagSeed_ = 0;

    // Progress
    PdfProgressProc progress_ = nullptr;
    int stepsDone_ = 0;
    int stepsTotal_ = 0;
    void* progressValue_ = nullptr;

    // Outline list head
    int firstOutline_ = -1;
    int lastOutline_ = -1;
    int openOutlines_ = 0;
    int outlinesObject_ = -1;
    std::vector<PdfOutlineItem> outlines_;

    // Links of the current page
    BOOL autoLinks_ = 0;
    PdfLinkStyle linkStyle_;
    std::vector<PdfLinkRecord> pageLinks_;

    // Images and patterns
    int nextImage_ = 1;
    std::vector<std::unique_ptr<ImageCacheEntry>> imageCache_;  // entries own global blocks: never copied
    int cachedBytes_ = 0;
    BOOL cacheOn_ = 1;
    std::vector<PdfPatternKey> patternKeys_;
};
