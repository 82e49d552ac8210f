// CPdfConverter: turns the spool files of one document into one PDF file. It plays each
// job's pages through the spool-file reader and writes every drawing record through its
// PDF writer: pages, graphics state, paths, shapes, pattern fills, clips, bitmaps, text
// and the outline of job and heading bookmarks.
#pragma once

#include <win/gdi.h>

#include <PdfDocSettings.h>
#include <PdfFile.h>
#include <VtClip.h>
#include <VtFile.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <RegistryKey.h>

#include "BookmarkItem.h"
#include "TrueTypeFontList.h"

class CPdfThread;
class CFileWriteFailureCatch;
class CMemoryShortageCatch;
class CGdiRenderer;

// A record's rectangle as the platform's.
inline RECT ToRect(const SRECT& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// One job of a conversion: its spool file, and an edited table of contents that replaces
// the file's own (null: the file's table).
struct PdfConvJob {
    std::string path;  // Windows path
    const VtToc* toc = nullptr;
};

// The progress of a conversion: state 0 idle, 1 running, 2 finished, 3 failed. A
// conversion thread's status record shows it to the document window and other processes.
struct PdfConvProgress {
    int state = 0;
    DWORD bytesDone = 0;
    DWORD bytesTotal = 0;
    WORD shownVersion = 0;
    WORD autoVersion = 0;
    int encrypted = 0;
};

class CPdfConverter : public CVtFile {
public:
    explicit CPdfConverter(const char* printerName = "");
    ~CPdfConverter() override;

    // How an error text that tells a shortage of memory (which keeps the job) begins.
    static constexpr const char* kShortOfMemory = "there was not enough memory";

    // Writes the PDF of the jobs in list order to `output`. TRUE on success; on failure
    // the output file is deleted and GetErrorText says why. The jobs' files are opened
    // read-only and never changed. With a thread, the conversion stops and pauses when it
    // asks and its status record follows the progress.
    BOOL Convert(const std::vector<PdfConvJob>& jobs, const char* output, CPdfThread* thread,
                 const PdfDocSettings* settings, const PdfLinkStyle* linkStyle);
    // 1 when at least two jobs have a page that is not deleted, 0 when fewer, -1 when a
    // job file cannot be opened.
    int CountVisibleJobs(const std::vector<PdfConvJob>& jobs);

    PdfConvProgress GetProgress();
    const std::string& GetErrorText() const { return errorText_; }
    // After a failed Convert: the job file that could not be read or played (the failure
    // lay in the job, not in opening, writing or closing the PDF), as the job list names it;
    // empty otherwise.
    const std::string& GetUnreadableJob() const { return unreadableJob_; }
    CPdfFile& GetPdf() { return pdf_; }
    const std::vector<BookmarkItem>& GetOutlineEntries() const { return outline_; }
    // Every font embedded, as the printer's "AlwaysEmbed" value asks; for tools that convert
    // without a printer.
    BOOL embedAllFonts = FALSE;
    // The pixels the page renderer may draw to compose one page: each composed record's
    // area, each picture's part inside the composed areas, and the areas once. A page that
    // asks more is composed coarser, one pixel for every cell of n x n device units, n the
    // least that keeps within.
    uint64_t composeBudget = uint64_t{128} << 20;
    // The installed TrueType faces; tests set them to control what counts as installed.
    CTrueTypeFontList& InstalledFaces() { return installed_; }

    // Progress callback of the writer's Close: bytes done = base + reserve x done / total.
    static BOOL CloseProgress(int done, int total, void* converter);
    // Bytes done after `done` of `total` closing steps, in 64 bits and capped to 32.
    static DWORD ProgressAt(uint64_t base, uint64_t reserve, int done, int total);

    // Reader operations the converter takes over.
    void ReportError(int code, const char* text1, const char* text2) override;
    BOOL RestoreClip() override;
    BOOL SaveClip() override;
    BOOL OnClipReset() override;
    BOOL OnClipPath(const VtPath* path) override;
    BOOL OnClipPathEx(const VtPathEx* path) override;
    BOOL OnClipRects(const SRECT* rects, DWORD count) override;
    BOOL OnState(const VtState* state) override;
    BOOL OnPath(BYTE opcode, const VtPath* path) override;
    BOOL OnPathEx(BYTE opcode, const VtPathEx* path) override;
    BOOL OnShape(const BYTE* payload, DWORD length) override;
    BOOL OnFontAlias(const char* name, const char* alias) override;
    BOOL AddFont(const BYTE* record, DWORD length) override;
    BOOL OnEndPage() override;
    int DrawMaskedBitmap(const VtRecord* mask, DWORD offset) override;
    int OnRecord(VtRecord* record) override;
    BOOL OnPatBlt(const VtPatBlt* patblt) override;
    BOOL OnStartPage(const BYTE block[3]) override;
    BOOL OnDdb(const VtDdb* ddb) override;
    BOOL OnDib(const VtDibHead* head, const BYTE* payload, DWORD length) override;
    BOOL OnJpeg(const VtDibHead* head, DWORD bytesLeft) override;
    BOOL OnTextOutW(const VtTextInfo* text) override;
    BOOL OnTextState(const BYTE* payload, DWORD length) override;
    BOOL OnToc(std::unique_ptr<VtToc> toc, DWORD size) override;

    // The operation a path record comes to once invisible pens and brushes are taken out:
    // the opcode itself, the stroke or fill opcode of its kind, or 0 for nothing.
    BYTE EffectivePathOp(BYTE opcode) const;
    // Heading form of a font: height in tenths of a point, rounded to halves of points,
    // weight 300, 400 or 700, every other field cleared (all zero for an empty face).
    static void NormaliseLogFont(LOGFONTA* font);
    // The system's text of an error code as a reason within a sentence (no leading ".\n\n").
    static std::string SystemErrorReason(DWORD error);

private:
    int PlayJob(const PdfConvJob& job);
    BOOL PlayEntry(const PdfConvJob& job, int* pages);
    // A page without records: the reader's page index does not move, so the page to use
    // is kept aside while it is emitted.
    BOOL EmitBlankPage(int page);
    int CurrentPage() const;
    BOOL Fail();
    // Whether what failed was the machine's (memory, a file that could not be written or
    // read) rather than the bytes of the job being played.
    bool MachineFailed() const;
    void SetProgress(int state, bool done);
    // Copies the progress into the thread's status record: always when forced, else every
    // few records, so that the record's lock is not taken for each one.
    void PublishProgress(bool force);

    // Graphics.
    BOOL ApplyPendingClip();
    // Before a path is built: the colours of the mixes that paint one of their own (black,
    // white, the inverse), which PaintPath takes back after painting.
    void SelectMixColours(BYTE operation);
    // What the mix makes of the parts of a path operation: the operation without the parts
    // it leaves as the page has them (0 when none is left), and `composed` set when a part
    // combines its colour with the page, which is then drawn as the renderer draws it.
    BYTE MixedPathOp(BYTE operation, bool* composed);
    BYTE PaintingMix() const;
    // The page under a path the mix combines with (its points, the pen's reach around them)
    // goes to the composed areas.
    BOOL ComposePathArea(RECT bounds, BYTE operation);
    BOOL PaintPath(BYTE operation, BOOL close, int fillMode);
    BOOL WritePath(const VtPath* path, BYTE clipOpcode);
    // held: a monochrome pattern brush is painted as a stencil in the colour of the
    // pattern triple the reader is reducing.
    BOOL SelectBrushColor(DWORD reference, bool held = false);
    BOOL FillHatchBackground(const std::function<BOOL()>& fill);
    BOOL SetDashFromState();
    BOOL DrawDib(const VtDibHead* head, int maskId, BOOL isMask, int* maskOut);
    BOOL DrawJpeg(const VtDibHead* head, DWORD length, int maskId);
    BOOL DrawDecodedJpeg(const VtDibHead* head, File* file, DWORD length, int maskId, const std::string& why);
    BOOL HoldClip(const VtPath* path, const SRECT* rects, DWORD count, BYTE form);

    // Raster operations a PDF has no operator for. One that leaves the page beneath alone
    // is applied to the picture's colours; one that combines the picture (or the brush) with
    // the page is composed: its area is noted, and when the page ends the page renderer
    // draws the page once inside the noted areas, as the preview draws it, and each area is
    // written as one picture over all else on the page. Such records change nothing outside
    // their areas, so what the writer drew there stands, whatever lies between them.
    enum RopWay : int { kRopAsWritten = 0, kRopApplied = 1, kRopComposed = 2 };
    int BitmapRopWay(BYTE rop, WORD bitCount);
    // A packed DIB's colours (its table, or its 24- and 32-bit pixels) with the operation
    // applied to them and the current brush; FALSE for a DIB of another form.
    BOOL ApplyRopToDib(BYTE rop, std::vector<BYTE>& dib);
    // What the page's composing needs: the areas (device units of the page), no two
    // overlapping (two that would are joined in the rectangle around them), at most
    // kMostAreas (more become the rectangle around them all); the pixels the
    // renderer draws for composed records and for the pictures the writer draws itself
    // (the destinations of the first kKeptPictures, the pixels of those beyond); the first
    // and last composed record.
    static constexpr size_t kMostAreas = 64, kKeptPictures = 4096;
    struct ComposedPage {
        std::vector<RECT> areas;
        uint64_t composedPixels = 0;
        std::vector<RECT> pictures;
        uint64_t picturePixels = 0;
        DWORD first = 0, last = 0;
        BYTE lastOpcode = 0;
    };
    // Notes the current record's area for composing.
    BOOL ComposeArea(RECT area);
    // Notes where a picture the writer draws itself lands: the renderer draws it again
    // where it meets the composed areas.
    void NotePicture(RECT dest);
    // Draws the page's composed areas and writes them as pictures; TRUE with nothing to do.
    BOOL ComposePage();
    // `band` and `areas` in pixels of `cell` x `cell` device units.
    BOOL ComposeBand(const RECT& band, const std::vector<RECT>& areas, LONG cell, LONG pageWidth, LONG pageHeight,
                     const std::function<BOOL(const std::string&)>& fail);
    void CloseComposer();

    // Text and headings.
    // The PDF font of a font-table entry, handed to the writer on first use.
    int GetPdfFont(const VtFontEntry* entry, int index);
    // Whether the face this machine takes for `font` is the installed face the job named for
    // it (VTOP_FONTREF); when it is not, the user is told which face is taken instead.
    void CheckFontReference(DWORD fontId, const LOGFONTA& font);
    BOOL ShowReorderedGlyphs(POINT origin, const std::vector<WORD>& glyphs, const std::vector<int>& advances,
                             const std::vector<int>& natural, const std::vector<UINT>& order, int spaceWidth);
    // The printer's "Fonts" value of that name; 0 when there is none.
    DWORD FontKeyValue(const char* name);
    int HeadingLevelOf(const LOGFONTA& font) const;
    BOOL AddHeadingCandidate(int level, int y, const std::u16string& text);
    BOOL FlushPageCandidates();
    BOOL WriteCandidate(BookmarkItem& candidate, const std::u16string& wideTitle);
    const BookmarkItem* FindUserBookmark(int level, int y);
    int ParentFor(int level) const;
    BOOL StopRequested();
    // Adds an outline entry (its parentIndex set) and what hangs on it; its index or -1.
    int AppendEntry(BookmarkItem entry, const std::u16string& wideTitle);
    // Tells the document window of a written entry (sent: the window answers the entry's
    // index in its shown list); -1 without a window.
    int ReportEntry(const BookmarkItem& entry) const;
    int WriteOutlineEntry(size_t user);
    BOOL InsertUserBookmarks(int parent);
    void LinkPendingReferences(int entry);
    BOOL ResolvePendingReferences(int entry);

    CPdfFile pdf_;
    PdfDocSettings settings_;
    std::string printer_;
    CPdfThread* thread_ = nullptr;
    DWORD recordsSincePublish_ = 0;
    std::string errorText_;
    std::string unreadableJob_;
    std::string playing_;  // the job file being read
    std::string output_;   // the PDF being written
    // The failed writes of Convert's thread while it runs (the PDF, its temporary file, an
    // entry extracted from a packed job): such a failure stops the play at whatever record
    // was being written, and is the reason, not that record.
    const CFileWriteFailureCatch* writeFailure_ = nullptr;
    // The same for memory that could not be had: the job that was playing is sound, and is
    // kept to be made once there is memory.
    const CMemoryShortageCatch* memoryShortage_ = nullptr;
    DWORD playingPages_ = 0;  // the pages of the job being read
    int blankPage_ = -1;

    // Progress, under the status lock.
    std::mutex statusLock_;
    PdfConvProgress progress_;
    uint64_t progressBase_ = 0;
    uint64_t reserve_ = 0;
    uint64_t total_ = 0;

    // Clip held until something is drawn: 0 none, 1 held, -1 being written.
    int pendingClip_ = 0;
    CVtClip heldClip_;
    BOOL lastSubpathClosed_ = FALSE;  // set by WritePath for the painting operator
    // The mix of pen and brush: the job holds one, in either state field, the last one set.
    BYTE mix_ = 13;
    COLORREF strokeBeforeMix_ = CLR_INVALID;  // the pen's colour while a mix's colour strokes
    bool brushMixed_ = false;                 // a mix's colour fills in place of the brush

    // The page renderer that composes areas, on the job file being played.
    std::unique_ptr<CGdiRenderer> composer_;
    std::string composerFile_;
    ComposedPage composed_;

    // Outline.
    int jobBookmarkPending_ = 0;
    int headingLevel_ = 0;
    int lastLevel_ = -1;
    struct Candidate {
        BookmarkItem item;
        std::u16string wideTitle;
        DWORD textStateOffset = 0;
    };
    std::vector<Candidate> candidates_;
    std::vector<BookmarkItem> outline_;  // the entries written, in writing order
    std::vector<int> outlineIndex_;      // the writer's outline index of each entry
    std::vector<int> shownIndex_;        // each entry's index in the document window's list, or -1
    HWND ownerWindow_ = nullptr;         // the document window told of each entry
    std::vector<BookmarkItem> userBookmarks_;
    std::vector<int> userUsed_;
    int foundUser_ = -1;
    std::vector<std::pair<int, size_t>> pending_;  // {outline entry, user bookmark} waiting
    std::string docName_;

    // Text.
    std::vector<int> pdfFonts_;  // PDF font index per font-table entry, -1 not yet given
    int pdfFont_ = -1;           // the PDF font of the current font
    int ascent_ = 0;             // of the current font, device units
    int cellHeight_ = 0;
    CRegistryKey fontKey_;
    bool fontKeyOpened_ = false;
    CTrueTypeFontList installed_;
    DWORD textStateOffset_ = 0;  // the text-state record in force
};
