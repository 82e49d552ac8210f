// CVtFile: the spool-file reader. It opens a "VANE" file, keeps its table of contents
// and trailer values, builds the brush and font tables, and plays records through its
// virtual operations, which the converter and the page renderer override.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VtFormat.h"
#include "VtReadAhead.h"

class CVtFile;
class CVtClip;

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
};

// interim: the font table keeps the logical font only; measuring and embedded fonts come
// with the font-table work.
struct VtFontEntry {
    DWORD id = 0;
    LOGFONTA logFont{};
    float transform[4] = {};
    POINTS heightVector{}, widthVector{};
    DWORD codePage = 0;
    DWORD languageInfo = 0;  // bit 0: a double-byte font
};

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
    const VtTextState* state = nullptr;
    const LOGFONTA* font = nullptr;
    DWORD languageInfo = 0;
};

typedef int (*VtRecordCallback)(CVtFile* file, VtRecord* record, DWORD_PTR user);
typedef int (*VtTextCallback)(CVtFile* file, const VtTextInfo* text, DWORD_PTR user);

// interim: the few fields of the job's settings record that the reader sets; the settings
// record itself comes with the foundation's settings work.
struct VtWorkSettings {
    SHORT paperSize = 0;
    SHORT paperLength = 0;  // custom paper, device units
    SHORT paperWidth = 0;
    bool customPaper = false;
    SHORT orientation = 1;
    WORD resolution = 0;
    char application[33] = {};
};

// Where a nested read left the reader; see SavePosition.
struct VtSavedPosition {
    DWORD position = 0;
    std::vector<BYTE> buffer;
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
    const VtWorkSettings& GetWorkSettings() const { return settings_; }
    const VtState& GetState() const { return state_; }
    const VtTextState& GetTextState() const { return textState_; }
    int GetCurrentPage() const { return currentPage_; }
    int GetDocumentState() const { return docState_; }
    void RequestStop() { stop_ = TRUE; }
    // The last error the reader reported: its code (0 none) and composed text.
    int GetLastErrorCode() const { return lastErrorCode_; }
    const std::string& GetLastErrorText() const { return lastErrorText_; }
    // The trailer holds a stale deleted flag that a rewrite will correct.
    BOOL IsTrailerStale() const { return trailerStale_; }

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

    // Brushes and fonts.
    const VtBrushEntry* FindBrush(DWORD id, int* index) const;
    BOOL GetBrushColor(DWORD reference, COLORREF* rgb);
    BOOL EnsureBrush(DWORD id);
    DWORD GetBrushCount() const { return static_cast<DWORD>(brushes_.size()); }
    const VtFontEntry* FindFont(DWORD id, int* index) const;
    BOOL EnsureFont(DWORD id);
    DWORD GetFontCount() const { return static_cast<DWORD>(fonts_.size()); }
    const VtFontEntry* GetCurrentFont() const { return currentFont_ < 0 ? nullptr : &fonts_[currentFont_]; }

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
    virtual BOOL AddFont(const VtFontEntry& font);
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
    virtual BOOL OnFontAlias(const char* name, const char* alias);
    virtual BOOL OnFontAliases(const BYTE* payload, DWORD length);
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
    // Reports the record being read as damaged (code 6); returns FALSE.
    BOOL BadRecord(const char* what);
    // Payload strings: the file's text (UTF-16 in a Unicode file) to 8-bit text of at most
    // size - 1 bytes, never cutting a double-byte character.
    void PayloadToText(const BYTE* payload, DWORD length, char* out, size_t size) const;
    // Brings the deleted-pages count and the table's deleted flag up to date. When the
    // flag changed in a read-write file the trailer is rewritten, at once or, while the
    // file is being opened or played, when that is over.
    BOOL UpdateDeletedState(BOOL recount);
    BOOL FinishPendingRewrite();
    void KeepTrailerRecord(const VtRecord& record);

    VtToc* MutableToc() { return toc_.get(); }

private:
    bool ReadExact(void* buffer, DWORD size);
    bool EnsureBuffer(uint64_t size);
    bool ReadPayload(DWORD count);
    BOOL ReadPackedPayload();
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
    BOOL DispatchObject(const VtRecord& record);
    BOOL Dispatch(VtPlayMode mode, BOOL* ended);
    BOOL ScanObject(BOOL* ended);
    BOOL PlayLoop(VtPlayMode mode, bool hasStop, DWORD stopAt);
    void ResetReader();
    void ApplyDbcsWidths(const char* text, int length, int* widths) const;

    HANDLE file_ = INVALID_HANDLE_VALUE;
    CVtReadAhead readAhead_;  // what ReadExact reads through
    bool emptyOpen_ = false;
    char path_[MAX_PATH] = {};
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
    std::vector<BYTE> buffer_;  // payload buffer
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
    VtWorkSettings settings_;
    VtOpcodeStats stats_{};
    std::vector<VtBrushEntry> brushes_;
    std::vector<VtFontEntry> fonts_;
    int currentFont_ = -1;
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
    int lastErrorCode_ = 0;
    bool silentEof_ = false;  // the last error is a play that ran off the end, not yet shown
    std::string lastErrorText_;
    DWORD fileSize_ = 0;
    // Page-to-device mapping.
    RECT devRect_{};
    BOOL scaling_ = FALSE;
    POINT pageOrg_{}, pageExt_{}, devOrg_{}, devExt_{};
    // Scratch of the play loop, reused from record to record.
    VtPath pathScratch_;
    std::vector<SRECT> rectsScratch_;
};
