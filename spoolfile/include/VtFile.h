// CVtFile: the spool-file reader. It opens a "VANE" file, keeps its table of contents
// and trailer values, builds the brush and font tables, and plays records through its
// virtual operations, which the converter and the page renderer override.
#pragma once

#include <win/file.h>
#include <win/gdi.h>
#include <win/security.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GlobalMemory.h"
#include "LargeBuffer.h"
#include "VtPackedCache.h"
#include "VtClip.h"
#include "VtFormat.h"
#include "VtReadAhead.h"
#include "Xdm.h"

class CVtFile;
class CTtf;

// Answers of a record callback (and of OnRecord).
enum : int {
    VT_RECORD_FAIL = 0,
    VT_RECORD_PLAY = 1,
    VT_RECORD_SKIP = 2,      // pass the record over
    VT_RECORD_REPOSITION = 3 // the callback moved the file position itself
};

enum VtPlayMode : int {
    VT_PLAY_PROLOGUE = 0,
    VT_PLAY_OBJECTS = 1,
    VT_PLAY_PAGE = 2,
    VT_PLAY_DOCUMENT = 3,
    VT_PLAY_TRAILER = 4,
};

// How much of a payload ReadRecord reads.
enum VtReadManner : int {
    VT_READ_HEADER = 0,
    VT_READ_WHOLE = 1,
    VT_READ_PLAY = 2,  // all but the coded bits of RLE bitmaps and the data of JPEG records
    // The payloads of object records as a play reads them, of a packed font collection only
    // its head; of any other record none (without a record callback, which may want them)
    VT_READ_OBJECTS = 3,
};

// One font of the table: the logical font as the job gave it (sizes derived from the
// transform when the record left them 0; for an embedded font the face is the name it was
// installed under), and what measuring it on the screen found.
struct VtFontEntry {
    DWORD id = 0;
    LOGFONTA logFont{};
    float transform[4] = {};
    POINTS heightVector{}, widthVector{};
    BOOL measured = FALSE;
    DWORD codePage = 0;
    LONG rotation[4] = {65536, 0, 0, 65536};  // 16.16, from the escapement
    DWORD languageInfo = 0;                   // GCP_DBCS for a double-byte charset until measured
    TEXTMETRICA metrics{};
    WORD spaceGlyph = 0;
    int spaceWidth = 0;
    int lineHeight = 0;
};

// The escapement of a font record's transform in tenths of a degree (0 to 3599).
LONG VtTransformEscapement(const float m[4]);
// A 16.16 rotation from the font's escapement.
void BuildFontMatrix(const LOGFONTA* font, LONG rotation[4]);
// Puts "@" in front of a face name (room for LF_FACESIZE) unless it starts with one.
void MakeVerticalFaceName(char* face);
// Removes the fonts of a list that DetachEmbeddedFonts gave away and frees it; returns the
// number of fonts whose every removal step succeeded.
int RemoveEmbeddedFontFiles(HGLOBAL list);

struct VtTextState {
    BYTE flags = 0;
    DWORD fontId = 0;
    DWORD textColor = 0;
    DWORD backColor = 0xFFFFFF;
    DWORD codePage = 0;
    BYTE backMode = 1;  // 1 transparent, 2 opaque
    int narrowWidths[512] = {};
    int wideWidths[512] = {};
};

// What the text callback receives for one text output.
struct VtTextInfo {
    POINTS ref{};
    const char* narrow = nullptr;
    WORD narrowLength = 0;
    const int* narrowWidths = nullptr;
    const WCHAR* wide = nullptr;
    WORD wideLength = 0;
    const int* wideWidths = nullptr;
    const WORD* glyphs = nullptr;
    // With glyphs of shaped text: each glyph's characters, in the order typed; else null.
    const std::u16string* glyphText = nullptr;
    // With shaped glyphs that do not follow one another along one baseline (a mark set back
    // or raised, a line turned, a right-to-left run given in the order typed): each glyph's
    // own place, which the advances do not give; else null.
    const POINTS* glyphPlaces = nullptr;
    const VtTextState* state = nullptr;
    const LOGFONTA* font = nullptr;
    DWORD languageInfo = 0;
};

typedef int (*VtRecordCallback)(CVtFile* file, VtRecord* record, DWORD_PTR user);
typedef int (*VtTextCallback)(CVtFile* file, const VtTextInfo* text, DWORD_PTR user);

// File offsets of the first record of a run of records and of the byte behind its last.
struct VtSpan {
    DWORD begin = 0, end = 0;
    bool Contains(DWORD offset) const { return offset >= begin && offset < end; }
};

// Where a nested read left the reader; see SavePosition.
struct VtSavedPosition {
    DWORD position = 0;
    LargeBuffer buffer;
    VtRecord record;
};

class CVtFile {
public:
    CVtFile(BOOL measurementContext = FALSE, BOOL fontFileOption = FALSE);
    virtual ~CVtFile();
    CVtFile(const CVtFile&) = delete;
    CVtFile& operator=(const CVtFile&) = delete;

    // Opening and closing.
    BOOL Open(const char* path, BOOL readWrite, BOOL deleteOnClose, unsigned* entryCount = nullptr);
    void Close();
    HANDLE DetachHandle();
    DWORD GetFileSize();
    BOOL IsOpen() const { return file_ != INVALID_HANDLE_VALUE || emptyOpen_; }

    // Accessors.
    const char* GetFileName() const { return path_; }
    // The file's native path, as messages name it.
    const char* GetShownName() const { return shown_.c_str(); }
    HANDLE GetFileHandle() const { return file_; }
    DWORD GetFormatVersion() const { return version_; }
    DWORD GetVersionFlags() const { return versionFlags_; }
    WORD GetDriverVersion() const { return driverVersion_; }
    BOOL IsUnicode() const { return unicode_; }
    const char* GetJobName() const { return jobName_; }
    const char* GetPrintToFile() const { return printToFile_; }
    const char* GetComputerName() const { return computerName_; }
    const char* GetAuxName() const { return auxName_; }
    int GetModuleName(char* out, int size) const;
    BOOL GetReadWrite() const { return readWrite_; }
    void SetReadWrite(BOOL readWrite) { readWrite_ = readWrite; }
    const std::vector<BYTE>& GetAppData() const { return appData_; }  // u32 key, then the data
    const char* GetString(WORD id) const;
    const VtOpcodeStats& GetStats() const { return stats_; }
    // The settings record of the job being played: paper, orientation, resolution and the
    // printing application.
    const XDM& GetWorkSettings() const { return settings_; }
    const VtState& GetState() const { return state_; }
    const VtTextState& GetTextState() const { return textState_; }
    // The code page of the 8-bit text being drawn: the one the job recorded, in its text
    // state or by the selected font's character set as the writer's system read it; 1252
    // where the job names none. Never the converting process's own code page.
    UINT NarrowCodePage() const;
    // 8-bit text of the current text state decoded character by character: its UTF-16 units
    // and, for each, its advance (a character's recorded widths summed on its first unit).
    // A character that does not decode becomes U+FFFD and is told once a file, with the
    // offset of its record.
    std::u16string DecodeNarrow(const char* text, int length, const int* widths, std::vector<int>* advances);
    // What the reader told without failing, each text once, in the order told.
    const std::vector<std::string>& GetNotices() const { return notices_; }
    // The colour of the pattern triple being reduced (its brush's colour).
    COLORREF GetXorColor() const { return xorColor_; }
    BOOL IsReducingPatternTriple() const {
        return xorState_ >= 3 && record_.recordOffset >= xorSpans_[0].begin && record_.recordOffset < xorSpans_[2].end;
    }
    int GetCurrentPage() const { return currentPage_; }
    int GetDocumentState() const { return docState_; }
    void RequestStop() { stop_ = TRUE; }
    // The last error the reader reported: its code (0 none) and composed text.
    int GetLastErrorCode() const { return lastErrorCode_; }
    const std::string& GetLastErrorText() const { return lastErrorText_; }
    // The same on one line: the file, where in it (a record offset) and the cause.
    const std::string& GetLastErrorMessage() const { return lastErrorMessage_; }
    // Whether the last error refused the file's bytes (a damaged or cut record, a wrong
    // signature): not memory that could not be had (code 1, which means nothing else), nor a
    // file the system could not read or write (code 5, or a failed call on the job's file),
    // which are the machine's state and say nothing against the file.
    bool LastErrorRefusedTheFile() const { return lastErrorCode_ != 0 && lastErrorCause_ == ErrorCause::Bytes; }
    // The trailer holds a stale deleted flag that a rewrite will correct.
    BOOL IsTrailerStale() const { return trailerStale_; }

    // Edits; each is written to the file at once when it is open read-write. Pages count
    // from 0; an inserted page is blank. SetJobName and SetAppData fail on a file opened
    // read-only (the new value stays in memory).
    BOOL DeletePage(DWORD page);
    BOOL UndeletePage(DWORD page);
    BOOL DeleteAllPages();
    BOOL UndeleteAllPages();
    BOOL InsertPage(int index);
    VtToc* SetToc(const VtToc* toc);
    BOOL SetJobName(const char* name);
    BOOL SetAppData(DWORD key, const void* data, DWORD size);

    // The trailer rewrite and the record writer it uses.
    BOOL RewriteTrailer();
    BOOL Write(const void* buffer, DWORD size);
    BOOL WriteByte(BYTE value);
    BOOL WriteWord(WORD value);
    BOOL WriteDword(DWORD value);
    BOOL WriteRecordHeader(BYTE opcode, DWORD length);
    BOOL WriteOpcode(BYTE opcode, DWORD length, const void* data);
    BOOL WriteOpcodeSz(BYTE opcode, const char* text);
    BOOL WriteStringSz(const char* text);

    // Table of contents and page queries; pages count from 0 over every entry.
    const VtToc* GetToc() const { return toc_.get(); }
    DWORD GetTocSize() const { return toc_ ? static_cast<DWORD>(toc_->FileSize()) : 0; }
    DWORD GetNumPages(BOOL includeDeleted) const;
    WORD GetResolution() const;
    void GetDocContent(int index, RECT* rect) const;
    int GetOrientation(DWORD page) const;
    BYTE GetPageFlags(DWORD page) const;
    void GetPageContent(DWORD page, RECT* rect) const;
    void GetPageRect(DWORD page, RECT* rect) const;
    void GetPaperRect(DWORD page, RECT* rect) const;
    void GetPaperSize(DWORD page, short* paper, int size[2]) const;
    BOOL IsBlankPage(DWORD page) const;
    BOOL IsDeletedPage(DWORD page) const;
    BOOL IsFileDeleted() const;
    // The paper of a page that has none of its own.
    static void FallbackPaper(WORD resolution, VtTocPage* page);

    // Brushes and fonts.
    const VtBrushEntry* FindBrush(DWORD id, int* index) const;
    BOOL GetBrushColor(DWORD reference, COLORREF* rgb);
    BOOL EnsureBrush(DWORD id);
    DWORD GetBrushCount() const { return static_cast<DWORD>(brushes_.size()); }
    const VtFontEntry* FindFont(DWORD id, int* index) const;
    BOOL EnsureFont(DWORD id);
    DWORD GetFontCount() const { return static_cast<DWORD>(fonts_.size()); }
    const VtFontEntry* GetCurrentFont() const { return currentFont_ < 0 ? nullptr : &fonts_[currentFont_]; }
    BOOL IsEmbFontRef(const LOGFONTA* font) const;
    // The installed face the job named for font record `fontId` (VTOP_FONTREF), or null
    // when it named none. `readable` is false for a reference record that could not be read.
    const VtFontReference* FindFontReference(DWORD fontId, bool* readable) const;
    // Unicode font record to the 8-bit form (length - 32 bytes of it are meaningful).
    void ConvertFontRecord(const BYTE* wide, BYTE* out, DWORD length) const;
    // Copies the logical fonts (embedded ones under their former names) when *count is
    // large enough; *count becomes the number of fonts.
    BOOL EnumFonts(LOGFONTA* items, DWORD* count);
    // The measuring context: the current font selected, then measured once.
    void SelectMeasureFont();
    void ReleaseMeasureFont();
    void MeasureFont(VtFontEntry* font);
    HDC GetMeasureDC() const { return measureDc_; }
    // The selected font's file, loaded at every selection when the reader was made with
    // the font-file option; null or empty otherwise.
    const CTtf* GetFontFile() const { return fontFile_.get(); }

    // Embedded fonts. what: 1 the former family name, 2 the unique name into out
    // (LF_FACESIZE); by id, or with id 0 by unique name (a leading "@" is dropped).
    BOOL FindEmbFont(DWORD id, const char* name, int what, char* out) const;
    BOOL EnsureEmbFont(DWORD id);
    BOOL InstallEmbeddedFont(DWORD id, DWORD size, const BYTE* data);
    HGLOBAL DetachEmbeddedFonts();
    // The installed embedded fonts as (unique installed name, real face name) pairs.
    void GetEmbeddedFontNames(std::vector<std::pair<std::string, std::string>>& names) const;
    // The number of font files the job carries, as its table of contents counts them.
    DWORD GetNumEmbeddedFonts() const { return toc_ ? toc_->fontFiles : 0; }
    // Name pairs of the font-alias records: NUL-terminated names closed by an empty one,
    // in a locked global block the caller frees; null without aliases.
    char* GetEmbFaceNames();

    // Callbacks: slot 0 the record callback, slot 1 the text callback.
    BOOL SetCallback(unsigned index, void* callback, DWORD_PTR user);
    void ClearCallback(unsigned index);

    // Play.
    BOOL Play(VtPlayMode mode, unsigned page = 0);
    BOOL ParseObjects();
    BOOL LoadObjectAt(DWORD offset);
    BOOL SavePosition(VtSavedPosition* save);
    BOOL RestorePosition(VtSavedPosition* save, BOOL seek);
    const VtRecord& GetRecord() const { return record_; }
    // Keeps up to `bytes` of inflated packed records while the file is open (0, the
    // default, keeps none): for a reader that plays the same pages again and again.
    void SetPackedCacheLimit(size_t bytes) { packed_.SetLimit(bytes); }
    const CVtPackedCache& GetPackedCache() const { return packed_; }
    // Reads the record at the current position (see VtReadManner).
    BOOL ReadRecord(VtReadManner manner);
    BOOL Seek(DWORD offset);
    BOOL Tell(DWORD* offset);

    // Page-to-device mapping.
    int ScaleX(int value, BOOL atLeastOne = FALSE) const;
    int ScaleY(int value, BOOL atLeastOne = FALSE) const;
    int MapX(int x) const { return ScaleX(x - pageOrg_.x) + devOrg_.x; }
    int MapY(int y) const { return ScaleY(y - pageOrg_.y) + devOrg_.y; }
    void MapPoint(POINT* p) const;
    void ScalePoint(POINT* p) const;
    void MapRect(RECT* r, BOOL keepNonEmpty) const;
    int UnscaleX(int value) const;
    int UnscaleY(int value) const;
    int UnmapX(int x) const { return UnscaleX(x - devOrg_.x) + pageOrg_.x; }
    int UnmapY(int y) const { return UnscaleY(y - devOrg_.y) + pageOrg_.y; }
    void UnmapRect(RECT* r) const;
    BOOL IsScaling() const { return scaling_; }
    // The page-to-device mapping without rounding: device = page * scale + offset.
    void GetExactMapping(double* scaleX, double* scaleY, double* offsetX, double* offsetY) const {
        *scaleX = pageExt_.x ? static_cast<double>(devExt_.x) / pageExt_.x : 1;
        *scaleY = pageExt_.y ? static_cast<double>(devExt_.y) / pageExt_.y : 1;
        *offsetX = devOrg_.x - pageOrg_.x * *scaleX;
        *offsetY = devOrg_.y - pageOrg_.y * *scaleY;
    }
    const RECT& GetDeviceRect() const { return devRect_; }
    BOOL ScalePage(DWORD page, const RECT* dest, int mode, RECT* pageOut, RECT* destOut);

    // Services for handlers.
    POINT* ExpandPoints(const POINTS* points, DWORD count);
    static BOOL IsRectPath(const VtPath& path, RECT* rect);
    static BOOL IsRectPathEx(const VtPathEx& path, RECT* rect) { return IsRectPath(path, rect); }
    static DWORD CompactPolyline(const POINT* points, DWORD count, POINT* out);
    static BOOL IsStrokeOpcode(BYTE opcode);
    static BOOL IsFillOpcode(BYTE opcode);
    // Expands the RLE bits of the VTOP_DIB record being played from the file into the
    // payload buffer behind the colour table; the head's compression and size become 0.
    BOOL ExpandRleBitmap(VtDibHead* head);

    BOOL respaceText = TRUE;
    BOOL mergeTextRuns = FALSE;
    BOOL xorReduction = TRUE;

    // Virtual operations.
    virtual void SetMapping(const RECT* page, const RECT* device);
    virtual void ReportError(int code, const char* text1, const char* text2);
    virtual void ResetState();
    virtual BOOL RestoreClip();
    virtual BOOL SaveClip();
    virtual BOOL SetAppDataBlock(DWORD key, const void* data, DWORD size);
    virtual BOOL OnAppData(const BYTE* payload, DWORD length);
    virtual BOOL OnAppDataOld(const BYTE* payload, DWORD length);
    virtual BOOL OnAuxName(const BYTE* payload, DWORD length);
    virtual BOOL SetAuxName(const char* name);
    virtual BOOL OnClipReset();
    virtual BOOL OnClipPath(const VtPath* path);
    virtual BOOL OnClipPathEx(const VtPathEx* path);
    virtual BOOL OnClipRects(const SRECT* rects, DWORD count);
    // Plays a gathered clip through the clip slot of its form; an empty clip resets.
    BOOL ApplyClip(const CVtClip* clip);
    virtual BOOL OnBrush(const BYTE* payload, DWORD length);
    // The 8-bit record (96 bytes, `length` of them from the file) completed and appended.
    virtual BOOL AddFont(const BYTE* record, DWORD length);
    virtual BOOL OnFont(const BYTE* payload, DWORD length);
    virtual BOOL OnArc(const POINTS* points);
    virtual BOOL OnChord(const POINTS* points);
    virtual BOOL OnEllipse(const POINTS* points);
    virtual BOOL OnEllipse2(const POINTS* points);
    virtual BOOL OnState(const VtState* state);
    virtual BOOL OnPie(const POINTS* points);
    virtual BOOL OnRectangle(const POINTS* points);
    virtual BOOL OnRoundRect(const POINTS* points);
    virtual BOOL OnPath(BYTE opcode, const VtPath* path);
    virtual BOOL OnPathEx(BYTE opcode, const VtPathEx* path);
    virtual BOOL OnShape(const BYTE* payload, DWORD length);
    virtual BOOL OnFontFile(DWORD id, DWORD size, const BYTE* data);
    virtual BOOL OnFontFileOld(const BYTE* data, DWORD length);
    virtual BOOL OnFontAlias(const char* name, const char* alias);
    virtual BOOL OnFontAliases(const BYTE* payload, DWORD length);
    // A damaged reference costs the job nothing: its font is then taken as any face not
    // carried, and the converter says so.
    virtual BOOL OnFontReference(const BYTE* payload, DWORD length);
    virtual BOOL OnEndDoc();
    virtual BOOL OnEndPage();
    virtual BOOL OnTrailerEnd(const BYTE* payload, DWORD length);
    virtual BOOL SetDocName(const char* name);
    virtual BOOL OnDocName(const BYTE* payload, DWORD length);
    virtual int DrawMaskedBitmap(const VtRecord* mask, DWORD offset);
    virtual BOOL SetModuleName(const char* name);
    virtual BOOL OnModuleName(const BYTE* payload, DWORD length);
    virtual int OnRecord(VtRecord* record);
    virtual BOOL SetPrintToFile(const char* target);
    virtual BOOL OnPrintToFile(const BYTE* payload, DWORD length);
    virtual BOOL OnStringTable(const BYTE* payload, DWORD length);
    virtual BOOL SetStringTable(const BYTE* entries, DWORD length);
    virtual BOOL OnPatBlt(const VtPatBlt* patblt);
    virtual BOOL OnRestoreClip();
    virtual BOOL OnSaveClip();
    virtual BOOL OnStartDoc();
    virtual BOOL OnStartPage(const BYTE block[3]);
    virtual BOOL OnDdb(const VtDdb* ddb);
    virtual BOOL OnDib(const VtDibHead* head, const BYTE* payload, DWORD length);
    virtual BOOL OnJpeg(const VtDibHead* head, DWORD bytesLeft);
    virtual BOOL OnTextOut(const char* text, int length, POINTS ref, const int* widths);
    virtual BOOL OnText(const BYTE* payload, DWORD length);
    virtual BOOL OnTextOutW(const VtTextInfo* text);
    virtual BOOL OutputTextRun(const VtTextRun* run);
    virtual BOOL OnTextRun(const BYTE* payload, DWORD length);
    virtual BOOL OnTextState(const BYTE* payload, DWORD length);
    virtual BOOL OnToc(std::unique_ptr<VtToc> toc, DWORD size);

protected:
    // Reports a failed file operation with the path and the system's error text.
    void ReportFileError(int code);
    // The same for another file: "<job>: the file <path> <what>".
    void ReportFileError(int code, const char* path, const char* what);
    // Reports the record being read as damaged (code 6); returns FALSE.
    BOOL BadRecord(const char* what);
    // Tells the user of something the reader worked around (a warning box), once a text.
    void Notice(const std::string& text);
    // A shape record's sub-type must be one of the seven known; otherwise the record is bad.
    BOOL CheckShapeType(const BYTE* payload, DWORD length);
    // Reports a page or document record met without a table of contents; returns FALSE.
    BOOL NoToc();
    BOOL PageWithoutEnd();
    // Payload strings: the file's text (UTF-16 in a Unicode file) to 8-bit text of at most
    // size - 1 bytes, never cutting a double-byte character.
    void PayloadToText(const BYTE* payload, DWORD length, char* out, size_t size) const;
    // Brings the deleted-pages count and the table's deleted flag up to date. When the
    // flag changed in a read-write file the trailer is rewritten, at once or, while the
    // file is being opened or played, when that is over.
    BOOL UpdateDeletedState(BOOL recount, BOOL rewrite = TRUE);
    BOOL FinishPendingRewrite();
    void KeepTrailerRecord(const VtRecord& record);

    VtToc* MutableToc() { return toc_.get(); }

private:
    bool ReadExact(void* buffer, DWORD size);
    bool EnsureBuffer(uint64_t size);
    bool ReadPayload(DWORD count);
    BOOL ReadPackedPayload();
    bool ReadPackedCollectionHead();
    void ShowError(int code, const std::string& text);
    enum : int { kContainerLeftOpen = 2, kEntryOpened = 3 };
    // FALSE, TRUE (a spool file, positioned behind its version record), or a container
    // outcome: left open for an entry count, or its first entry opened in its place.
    int ReadSignatureAndVersion(unsigned* entryCount);
    int OpenContainer(unsigned* entryCount);
    BOOL ReadTrailer();
    BOOL ReadTrailerChain();
    BOOL OnTrailerRecord(const VtRecord& record);
    BOOL ReadToc(const BYTE* payload, DWORD length);
    BOOL ConvertOldToc(const BYTE* data, DWORD length, int format, VtToc& toc);
    void FillBlankPages(VtToc& toc);
    static void FillBlankPage(VtToc& toc, size_t index);
    BOOL FindTrailerStart(DWORD* start);
    BOOL BuildTrailer(DWORD base, std::vector<BYTE>& out);
    // Writes an edit when the file is read-write (after the play, inside one).
    BOOL SaveEdit();
    BOOL DispatchObject(const VtRecord& record);
    BOOL Dispatch(VtPlayMode mode, BOOL* ended);
    BOOL ScanObject(BOOL* ended);
    BOOL PlayLoop(VtPlayMode mode, bool hasStop, DWORD stopAt);
    void ResetReader();
    void ApplyDbcsWidths(const char* text, int length, int* widths) const;
    // The XOR reduction (VtXor.cpp).
    bool IsXorFilterRecord(const VtRecord& record) const;
    int ReduceXor();
    void ResetXor();
    DWORD PeekRecord(DWORD offset);
    bool FindXorTriple(int kind);
    int MaskRecord();
    int SecondXorRecord();
    int EndTriple();
    BOOL ForEachAliasPair(const BYTE* payload, DWORD length,
                          const std::function<bool(const std::string&, const std::string&)>& visit) const;

    HANDLE file_ = INVALID_HANDLE_VALUE;
    CVtReadAhead readAhead_;  // what ReadExact reads through
    bool emptyOpen_ = false;
    char path_[MAX_PATH] = {};
    std::string shown_;  // the file's native path, as messages name it
    BOOL readWrite_ = FALSE;
    int deleteMode_ = 0;
    DWORD version_ = 0;
    DWORD versionFlags_ = 0;
    WORD driverVersion_ = 0;
    BOOL unicode_ = FALSE;
    std::unique_ptr<VtToc> toc_;
    DWORD deletedPages_ = 0;
    char jobName_[256] = {};
    char printToFile_[MAX_PATH] = {};
    char computerName_[64] = {};
    char auxName_[64] = {};
    std::vector<BYTE> appData_;
    LargeBuffer buffer_;  // payload buffer
    CVtPackedCache packed_;
    VtRecord record_;
    std::vector<POINT> points_;
    BOOL objectsScanned_ = FALSE;
    int docState_ = 0;
    int currentPage_ = -1;
    VtTocPage pageEntry_;
    VtState state_;
    DWORD lastClipRecord_ = 0;
    DWORD lastTextStateRecord_ = 0;
    BOOL stop_ = FALSE;
    BOOL pageStarted_ = FALSE;  // a page play has met its start-page record
    XDM settings_;
    VtOpcodeStats stats_{};
    std::vector<VtBrushEntry> brushes_;
    std::vector<VtFontEntry> fonts_;
    // Font record id: the face named for it, and whether its record could be read.
    std::map<DWORD, std::pair<VtFontReference, bool>> fontReferences_;
    int currentFont_ = -1;
    HDC measureDc_ = nullptr;
    HFONT measureFont_ = nullptr;
    HGDIOBJ replacedFont_ = nullptr;
    BOOL fontFileOption_ = FALSE;
    std::unique_ptr<CTtf> fontFile_;
    CGlobalMemory embFonts_;
    VtTextState textState_;
    VtRecordCallback recordCallback_ = nullptr;
    DWORD_PTR recordUser_ = 0;
    VtTextCallback textCallback_ = nullptr;
    DWORD_PTR textUser_ = 0;
    std::map<WORD, std::string> strings_;
    DWORD firstFontAliasRecord_ = 0;
    bool insideContainer_ = false;
    BOOL trailerStale_ = FALSE;
    int busy_ = 0;
    bool readingTrailer_ = false;  // inside Open or a play: a rewrite waits until it is over
    // Font-alias and string-table records of the trailer, kept as read for a rewrite.
    std::vector<std::pair<BYTE, std::vector<BYTE>>> keptTrailer_;
    std::vector<BYTE>* sink_ = nullptr;  // the record writer writes here instead of the file
    int lastErrorCode_ = 0;
    enum class ErrorCause { Bytes, Memory, System };
    ErrorCause lastErrorCause_ = ErrorCause::Bytes;
    ErrorCause nextErrorCause_ = ErrorCause::Bytes;  // what the report being made is about
    bool silentEof_ = false;  // the last error is a play that ran off the end, not yet shown
    std::string lastErrorText_;
    std::string lastErrorMessage_;
    std::vector<std::string> notices_;
    bool undecodableTold_ = false;  // 8-bit text that did not decode, told for this file
    mutable DWORD checkedPage_ = 0;  // the last code page a job named, and whether it is known
    mutable bool checkedPageValid_ = false;
    DWORD fileSize_ = 0;
    // Page-to-device mapping.
    RECT devRect_{};
    BOOL scaling_ = FALSE;
    POINT pageOrg_{}, pageExt_{}, devOrg_{}, devExt_{};
    // The XOR reduction: the first XOR run, the mask run, the second XOR run, and a stretch
    // examined without success; the kind of triple, its colour and the mask as a clip.
    VtSpan xorSpans_[4];
    int xorState_ = 0;
    COLORREF xorColor_ = 0;
    CVtClip xorClip_;
    bool xorMaskStarted_ = false, xorThirdStarted_ = false, xorMaskApplied_ = false;
    // Scratch of the play loop, reused from record to record.
    VtPath pathScratch_;
    std::vector<SRECT> rectsScratch_;
};
