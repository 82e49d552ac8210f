// CPdfFile: the writer object, object numbering, versions, Open, Close and Abort.
#include "PdfFile.h"
#include <TextDC.h>

#include <ErrorReport.h>
#include <NumberText.h>
#include <OsLevels.h>
#include <PathFunctions.h>
#include <ProductIdentity.h>
#include <win/nocore.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Both flags are shared by all CPdfFile objects of the process: while either is set,
// RequireVersion raises no question for any document.
BOOL CPdfFile::VersionPromptAsked = 0;
BOOL CPdfFile::VersionPromptsSuppressed = 0;

namespace {

// The write buffer of the output and the side file: a page's content stream up to this
// size stays in memory until it is compressed.
constexpr DWORD kFileBuffer = 4 << 20;

// The major number is in the high byte: 0x0104 gives 1.4.
CString VersionText(WORD version) {
    CString text;
    text.Format("%d.%d", version >> 8, version & 0xFF);
    return text;
}

void FeedTime(CMd5& md5, const SYSTEMTIME& time) {
    const WORD fields[8] = {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay,
                            time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
    BYTE bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[2 * i] = static_cast<BYTE>(fields[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<BYTE>(fields[i] >> 8);
    }
    md5.Update(bytes, sizeof(bytes));
}

void FeedText(CMd5& md5, const char* text) {
    if (text != nullptr) md5.Update(text, static_cast<UINT>(std::strlen(text)));
}

// The scratch file is held while it is written, so that a start takes it for left over
// once its dispatcher was killed, and only then. Read and written through its handle
// alone, it serves also when a start removed it before it was held.
void HoldScratch(File& temp) { HoldTemporaryFile(temp.GetHandle(), temp.GetPath()); }

// Close or Abort may have run before the destructor comes here again, hence the check before the
// path is forgotten.
void DeleteScratch(File& temp) {
    if (temp.IsOpen()) ForgetTemporaryFile(temp.GetPath());
    temp.Delete(TRUE);
}

}  // namespace

CPdfFile::CPdfFile() : metricsDC_(std::make_unique<CScreenDC>()) {
    outputStream_.Attach(this, &output_);
    tempStream_.Attach(this, &temp_);
    // A page's content stream is written, read back, compressed and written again: with
    // the buffers that happens in memory, and the files see few large writes.
    output_.SetWriteBuffer(kFileBuffer);
    temp_.SetWriteBuffer(kFileBuffer);
}

// The font is deselected while metricsDC_ still exists: members are destroyed only after this
// body, and GDI does not delete a font that is selected into a DC.
CPdfFile::~CPdfFile() {
    DeleteScratch(temp_);
    DeselectFont();
}

// Puts back the font the DC held before the first selection. An index of -1 says that no font of
// the document is selected.
void CPdfFile::DeselectFont() {
    if (previousFont_ != nullptr) ::SelectObject(metricsDC_->GetSafeHdc(), previousFont_);
    previousFont_ = nullptr;
    metricsFontIndex_ = -1;
}

// Takes the operators of a page and keeps their order: the held line goes out first, then the open
// run of rectangles, then `text`. Code that writes to output_ directly passes by both steps. The
// length is checked because Write takes an int.
BOOL CPdfFile::Put(const char* text, size_t length) {
    // A line of shaped text held back is drawn before whatever comes after it.
    if (!openLine_.empty() && !WriteOpenLine()) return 0;
    // Nothing may stand inside a path object: a run of rectangles is filled first.
    if (fillRun_ && !EndFillRun()) return 0;
    return length <= static_cast<size_t>(INT_MAX) && output_.Write(text, static_cast<int>(length));
}

// The buffer has 16 bytes beyond the number, which is the longest suffix accepted; a longer one
// fails. The copy leaves out the terminating zero, as Put goes by the length.
BOOL CPdfFile::WriteNumber(double value, const char* suffix) {
    char text[NUMBER_TEXT_SIZE + 16];
    const int length = FormatFixed6(value, text, NUMBER_TEXT_SIZE);
    const size_t more = std::strlen(suffix);
    if (length <= 0 || more > 16) return 0;
    std::memcpy(text + length, suffix, more);
    return Put(text, static_cast<size_t>(length) + more);
}

BOOL CPdfFile::Printf(const char* format, ...) {
    // A held line and a run of rectangles go first, as for Put.
    if (!openLine_.empty() && !WriteOpenLine()) return 0;
    if (fillRun_ && !EndFillRun()) return 0;
    char stackBuffer[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up `args`, so the second pass for a long text needs its own copy.
    // Up to 511 characters fit the stack buffer, as one byte goes to the terminating zero.
    va_copy(again, args);
    int n = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, args);
    va_end(args);
    BOOL ok = 0;
    if (n >= 0 && n < static_cast<int>(sizeof(stackBuffer))) {
        ok = output_.Write(stackBuffer, n);
    } else if (n >= 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        ok = output_.Write(buffer.data(), n);
    }
    va_end(again);
    return ok;
}

// Asks whether the document may use a feature of `version`. Returns 1 for yes, 0 when a fixed
// version forbids it, so that the caller must fall back or refuse, and -1 when the header could
// not be rewritten. The request counts in autoVersion_ whatever the answer.
int CPdfFile::RequireVersion(WORD version) {
    autoVersion_ = std::max(autoVersion_, version);
    if (fixedVersion_ == 0) {
        // The digits are overwritten in place: "1.2" and "1.4" have the same length, so nothing
        // behind them moves. A headerDigitPos_ of 0 means that no header is written yet. The old
        // position is restored because all further writing goes on from there.
        if (autoVersion_ > writtenVersion_ && headerDigitPos_ != 0) {
            LONG position = 0;
            if (!output_.Tell(&position) || !output_.Seek(headerDigitPos_, FILE_BEGIN)) return -1;
            writtenVersion_ = autoVersion_;
            if (!output_.Printf("%d.%d\n", writtenVersion_ >> 8, writtenVersion_ & 0xFF)) return -1;
            if (!output_.Seek(position, FILE_BEGIN)) return -1;
        }
        return 1;
    }
    if (!VersionPromptAsked && !VersionPromptsSuppressed && version > fixedVersion_) {
        VersionPromptAsked = 1;
        CString required = VersionText(version);
        CString fixed = VersionText(fixedVersion_);
        if (QuestionBoxId(IDS_PDF_RAISE_VERSION, static_cast<const char*>(required),
                          static_cast<const char*>(fixed)) == IDYES) {
            // The version is free from here on. The repeated call takes the branch above, which
            // asks nothing, and autoVersion_ brings in any higher version requested earlier.
            fixedVersion_ = 0;
            return RequireVersion(version);
        }
    }
    return fixedVersion_ >= version ? 1 : 0;
}

// Fails only when the header could not be rewritten. A version that is fixed too low gives 0 from
// RequireVersion, which counts as success here, and the mode stays set.
BOOL CPdfFile::SetPageMode(int mode) {
    pageMode_ = mode;
    if (mode >= 3 && RequireVersion(kPdfVersion15) < 0) return 0;
    return 1;
}

void CPdfFile::SetPageLayout(int layout, int continuous, int oddLeft) {
    pageLayout_ = layout;
    continuous_ = continuous;
    oddLeft_ = oddLeft;
}

BOOL CPdfFile::SetDisplayDocTitle(int on) {
    displayDocTitle_ = on;
    if (on && RequireVersion(kPdfVersion14) < 0) return 0;
    return 1;
}

// Records where the object starts and writes its first line; a negative number allocates one. The
// position is taken before the line, as the cross-reference table must point at the number itself.
// For the side file it is a position in that file, so the object is listed in tempObjects_ and has
// to be moved by FlushTempObjects before the table is written.
int CPdfFile::BeginObject(File* file, int number) {
    if (number < 0) number = AllocObject();
    LONG position = 0;
    if (!file->Tell(&position)) return -1;
    if (static_cast<size_t>(number) >= objectOffsets_.size()) {
        size_t size = objectOffsets_.size();
        while (size <= static_cast<size_t>(number)) size += 1024;
        // Grows in steps of 1024: object 1024 in a table of 1024 entries makes it 2048.
        objectOffsets_.resize(size, 0);
    }
    objectOffsets_[static_cast<size_t>(number)] = static_cast<DWORD>(position);
    if (file == &temp_) tempObjects_.push_back(number);
    if (!file->Printf("%d 0 obj\n", number)) return -1;
    return number;
}

BOOL CPdfFile::EndObject(File* file) { return file->WriteString("endobj\n"); }

// The UTF-16 text goes before the 8-bit one where both are given. An empty or null value writes no
// entry and is a success. `objectKey` must belong to the object the entry stands in.
BOOL CPdfFile::WriteInfoEntry(const char* key, const char* value, const CString& objectKey,
                              const std::u16string& whole) {
    if (!whole.empty()) return Printf("/%s ", key) && WriteWideText(whole.c_str(), objectKey) && Printf("\n");
    if (value == nullptr || value[0] == '\0') return 1;
    if (!Printf("/%s ", key)) return 0;
    // Readers take an 8-bit string as PDFDocEncoding, which agrees with the ANSI code page
    // only for ASCII; any other text goes out as UTF-16 so that it reads back as typed.
    bool ascii = std::all_of(value, value + std::strlen(value),
                             [](char c) { return static_cast<BYTE>(c) < 0x80; });
    BOOL ok;
    if (ascii) {
        ok = ConvertTextToPdf(value, objectKey);
    } else {
        int units = MultiByteToWideChar(CP_ACP, 0, value, -1, nullptr, 0);
        // The count includes the terminating zero. When the conversion fails it is 0, and the one
        // zero element makes an empty string.
        std::vector<WCHAR> wide(static_cast<size_t>(std::max(units, 1)), 0);
        if (units > 0) MultiByteToWideChar(CP_ACP, 0, value, -1, wide.data(), units);
        ok = WriteWideText(wide.data(), objectKey);
    }
    return ok && Printf("\n");
}

// Without a callback, or once more steps are done than announced, this is a success that reports
// nothing. A 0 from the callback is passed on and makes Close fail.
BOOL CPdfFile::ReportProgress() {
    if (progress_ == nullptr || stepsDone_ > stepsTotal_) return 1;
    BOOL result = progress_(stepsDone_, stepsTotal_, progressValue_);
    ++stepsDone_;
    return result;
}

// Resets what the last document left, so that one object can write several in turn, then writes
// the header and the Info object. `settings` must not be null. The catalog and the page tree only
// get their numbers here; WriteClose writes them once the pages are known.
BOOL CPdfFile::Open(const char* path, const PdfDocSettings* settings) {
    objectOffsets_.assign(1024, 0);
    nextObject_ = 1;
    pageObjects_.clear();
    pageObjects_.reserve(128);
    pageBoxes_.clear();
    pageCount_ = 0;
    imageObjects_.clear();
    tempObjects_.clear();
    pageFonts_.RemoveAll();
    pageImages_.RemoveAll();
    patternObjects_.clear();
    pagePatterns_.RemoveAll();
    // The fonts' handles go with them: none may stay selected.
    DeselectFont();
    fonts_.clear();
    // Image and form numbers of the colour glyphs of fonts of the last document.
    colorGlyphImages_.clear();
    colorLayerForms_.clear();
    ResetImagesAndOutlines();
    cs1Object_ = catalogObject_ = infoObject_ = pageTreeObject_ = -1;

    if (!output_.Create(path)) return 0;
    // Tells RequireVersion that there is no header yet. The position of the last document would
    // make the call for 128-bit keys below write digits into an empty file.
    headerDigitPos_ = 0;
    if (!temp_.Create(nullptr)) return 0;
    HoldScratch(temp_);

    // The file identifier: what makes this document differ from any other.
    SYSTEMTIME now;
    GetLocalTime(&now);
    CString creator = Identity().appTitle;
    creator += " ";
    creator += Identity().urlHomeShort;
    char osName[128] = {};
    GetOsDisplayName(osName);
    CString producer;
    producer.Format("%s %s (%s)", Identity().appTitle, "2.0", osName);
    idMd5_ = CMd5();
    FeedText(idMd5_, path);
    FeedText(idMd5_, settings->Title);
    FeedText(idMd5_, settings->Subject);
    FeedText(idMd5_, settings->Author);
    FeedText(idMd5_, settings->Keywords);
    FeedText(idMd5_, creator);
    FeedTime(idMd5_, now);
    FeedText(idMd5_, producer);
    idMd5_.CopyDigest(fileId_);

    fixedVersion_ = settings->PdfLevel;
    autoVersion_ = kPdfVersion12;
    // A level of 0 leaves the version free: it starts at kPdfVersion12 and RequireVersion raises
    // it as features are used.
    writtenVersion_ = fixedVersion_ ? fixedVersion_ : kPdfVersion12;

    keyBits_ = 0;
    if (settings->Secure) {
        // Any length but 40 asks for the stronger key.
        keyBits_ = settings->Encryption == 40 ? 40 : 128;
        permissions_ = settings->Permissions;
        if (keyBits_ == 40) {
            v_ = 1;
            r_ = 2;
        } else {
            int allowed = RequireVersion(kPdfVersion14);
            if (allowed < 0) return 0;
            if (allowed == 0) {
                char text[200];
                std::snprintf(text, sizeof(text),
                              "the requested PDF level %d.%d does not allow 128-bit encryption.",
                              fixedVersion_ >> 8, fixedVersion_ & 0xFF);
                ErrorBoxId(IDS_PDF_LEVEL_ERROR, static_cast<const char*>(text));
                keyBits_ = 0;
                return 0;
            }
            // With no header to rewrite, RequireVersion has raised autoVersion_ alone, while the
            // header below is printed from writtenVersion_.
            if (fixedVersion_ == 0) writtenVersion_ = autoVersion_;
            v_ = 2;
            r_ = 3;
            ReduceRc4Permissions();
        }
        // The passwords and the key made from them stay in this process's memory.
        orv::KeepSecretsOutOfCores();
        // The handler hashes passwords in PDFDocEncoding, which is not the ANSI code page:
        // a character it lacks could never be typed back, so the document is refused.
        const bool ownerOk = PasswordToPdfDoc(settings->OwnerPassword, &ownerPassword_);
        if (!ownerOk || !PasswordToPdfDoc(settings->UserPassword, &userPassword_)) {
            ErrorBox("The %s password of the PDF holds a character that PDF passwords cannot hold; use letters, "
                     "digits and the punctuation of Western European languages.",
                     ownerOk ? "user" : "owner");
            keyBits_ = 0;
            return 0;
        }
        // The standard handler makes its key from the password, the owner entry, the permissions
        // and the file identifier, so all of these must be set by now.
        fileKey_ = ComputeFileKey();
    }

    if (!output_.WriteString("%PDF-") || !output_.Tell(&headerDigitPos_)) return 0;
    if (!output_.Printf("%d.%d\n", writtenVersion_ >> 8, writtenVersion_ & 0xFF)) return 0;
    // Four bytes above 0x7F in a comment mark the file as binary, so that transfer programs do not
    // treat it as text.
    static const char kBinaryComment[] = {'%', '\xC0', '\xC8', '\xCC', '\xD2', '\r', '\n'};
    if (!output_.Write(kBinaryComment, sizeof(kBinaryComment))) return 0;

    infoObject_ = BeginObject(-1);
    if (infoObject_ < 0) return 0;
    CString key = GetObjectKey(infoObject_);
    CString date;
    date.Format("D:%04d%02d%02d%02d%02d%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
    if (!Printf("<<\n") || !WriteInfoEntry("Title", settings->Title, key, settings->TitleW) ||
        !WriteInfoEntry("Subject", settings->Subject, key, settings->SubjectW) ||
        !WriteInfoEntry("Author", settings->Author, key, settings->AuthorW) ||
        !WriteInfoEntry("Keywords", settings->Keywords, key, settings->KeywordsW) ||
        !WriteInfoEntry("Creator", creator, key) || !WriteInfoEntry("Producer", producer, key) ||
        !WriteInfoEntry("CreationDate", date, key) || !Printf(">>\n") || !EndObject())
        return 0;

    catalogObject_ = AllocObject();
    pageTreeObject_ = AllocObject();
    firstOutline_ = lastOutline_ = -1;
    openOutlines_ = 0;

    // The seed of subset tags: the identifier folded into 24 bits.
    subsetTagSeed_ = 0;
    // Five groups of three bytes and a last one of a single byte are combined, the first byte
    // lowest: 01 02 03 gives 0x030201.
    for (int at = 0; at < 16; at += 3) {
        DWORD group = 0;
        for (int k = 0; k < 3 && at + k < 16; ++k) group |= static_cast<DWORD>(fileId_[at + k]) << (8 * k);
        subsetTagSeed_ ^= group;
    }
    ++nesting_;
    return 1;
}

// Reserves the numbers of the viewer preferences and the open action for WriteClose, which writes
// both; -1 means no open action. Outlines override the page mode set before, and the change to
// pageMode_ stays, so that WriteClose names the same mode for leaving full screen.
BOOL CPdfFile::WriteCatalog(int* viewerObject, int* openActionObject) {
    if (BeginObject(catalogObject_) < 0) return 0;
    if (!Printf("<<\n/Type /Catalog\n/Pages %d 0 R\n", pageTreeObject_)) return 0;
    if (!outlines_.empty()) {
        outlinesObject_ = AllocObject();
        if (!Printf("/Outlines %d 0 R\n", outlinesObject_)) return 0;
        pageMode_ = 1;
    }
    const char* modeName = pageMode_ == 1 ? "UseOutlines" : pageMode_ == 2 ? "UseThumbs"
                           : pageMode_ == 3 ? "UseOC" : nullptr;
    if (fullScreen_) {
        if (!Printf("/PageMode /FullScreen\n")) return 0;
    } else if (modeName != nullptr && !Printf("/PageMode /%s\n", modeName)) {
        return 0;
    }
    const char* layoutName = nullptr;
    if (pageLayout_ == 1) layoutName = continuous_ ? "OneColumn" : "SinglePage";
    if (pageLayout_ == 2)
        layoutName = continuous_ ? (oddLeft_ ? "TwoColumnLeft" : "TwoColumnRight")
                                 : (oddLeft_ ? "TwoPageLeft" : "TwoPageRight");
    if (layoutName != nullptr && !Printf("/PageLayout /%s\n", layoutName)) return 0;
    *viewerObject = AllocObject();
    if (!Printf("/ViewerPreferences %d 0 R\n", *viewerObject)) return 0;
    // An open action needs a page to name: none without pages.
    *openActionObject = -1;
    // The first page at no special zoom needs no action. A page out of range counts as none, but a
    // zoom still asks for the action.
    if (pageCount_ > 0 && ((initialPage_ > 0 && initialPage_ < pageCount_) || zoomType_ != 0)) {
        *openActionObject = AllocObject();
        if (!Printf("/OpenAction %d 0 R\n", *openActionObject)) return 0;
    }
    return Printf(">>\n") && EndObject();
}

// Writes what has to wait for the end. All objects come before the cross-reference table, whose
// offsets are final only then. WriteCatalog must run before the viewer preferences, as it hands
// out their number and may change pageMode_.
BOOL CPdfFile::WriteClose() {
    // Objects written aside after the last page are in the cross-reference table too.
    if (!FlushTempObjects() || !WriteFonts()) return 0;

    if (BeginObject(pageTreeObject_) < 0) return 0;
    if (!Printf("<<\n/Type /Pages\n/Count %d\n/Kids [", pageCount_)) return 0;
    for (int i = 0; i < pageCount_; ++i) {
        const char* separator = (i % 8 == 0) ? "" : " ";
        if (!Printf("%s%d 0 R", separator, pageObjects_[static_cast<size_t>(i)])) return 0;
        if (i == pageCount_ - 1) {
            if (!Printf("]\n")) return 0;
        } else if (i % 8 == 7 && !Printf("\n")) {
            return 0;
        }
    }
    if (pageCount_ == 0 && !Printf("]\n")) return 0;
    if (!Printf(">>\n") || !EndObject()) return 0;

    int viewerObject = -1;
    int openActionObject = -1;
    if (!WriteCatalog(&viewerObject, &openActionObject) || !WriteOutlines()) return 0;

    const char* modeName = pageMode_ == 1 ? "UseOutlines" : pageMode_ == 2 ? "UseThumbs"
                           : pageMode_ == 3 ? "UseOC" : nullptr;
    if (BeginObject(viewerObject) < 0 || !Printf("<<\n/Type /ViewerPreferences\n")) return 0;
    if (fullScreen_ && modeName != nullptr && !Printf("/NonFullScreenPageMode /%s\n", modeName)) return 0;
    if ((displayDocTitle_ && !Printf("/DisplayDocTitle true\n")) ||
        (hideMenubar_ && !Printf("/HideMenubar true\n")) ||
        (hideToolbar_ && !Printf("/HideToolbar true\n")) ||
        (hideWindowUI_ && !Printf("/HideWindowUI true\n")) ||
        (centerWindow_ && !Printf("/CenterWindow true\n")) || (fitWindow_ && !Printf("/FitWindow true\n")))
        return 0;
    if (!Printf(">>\n") || !EndObject()) return 0;

    if (openActionObject >= 0) {
        CString destination;
        // For types 1 to 3 zoomValue_ only picks the variant that fits the bounding box of the
        // contents; for type 4 it is a percentage, so 150 gives 1.5.
        switch (zoomType_) {
            case 1: destination = zoomValue_ ? "/FitBH null" : "/FitH null"; break;
            case 2: destination = zoomValue_ ? "/FitBV null" : "/FitV null"; break;
            case 3: destination = zoomValue_ ? "/FitB null" : "/Fit null"; break;
            case 4: destination = "/XYZ null null " + FormatNumber(zoomValue_ / 100.0); break;
            default: destination = "/XYZ null null null"; break;
        }
        // Page 0 exists here, as WriteCatalog reserves the action only for a document with pages.
        int page = (initialPage_ >= 0 && initialPage_ < pageCount_) ? initialPage_ : 0;
        if (BeginObject(openActionObject) < 0 ||
            !Printf("<<\n/D [%d 0 R %s] /S /GoTo\n>>\n", pageObjects_[static_cast<size_t>(page)],
                    static_cast<const char*>(destination)) ||
            !EndObject())
            return 0;
    }

    if (cs1Object_ > 0 &&
        (BeginObject(cs1Object_) < 0 || !Printf("[/Pattern /DeviceRGB]\n") || !EndObject()))
        return 0;

    int encryptObject = -1;
    if (keyBits_) {
        encryptObject = BeginObject(-1);
        if (encryptObject < 0) return 0;
        if (!Printf("<<\n/Filter /Standard\n/V %d\n/R %d\n", v_, r_)) return 0;
        // V 1 means 40 bits and needs no length.
        if (v_ == 2 && !Printf("/Length %d\n", keyBits_)) return 0;
        // O and U are binary (U of revision 3 ends in zero bytes): written with their length.
        CString o = ToLiteralString(ComputeOwnerEntry());
        CString u = ToLiteralString(ComputeUserEntry());
        if (!Printf("/P %d\n/O ", permissions_) || !output_.Write(static_cast<const char*>(o), o.GetLength()) ||
            !Printf("\n/U ") || !output_.Write(static_cast<const char*>(u), u.GetLength()) ||
            !Printf("\n>>\n") || !EndObject())
            return 0;
    }

    LONG xref = 0;
    if (!output_.Tell(&xref)) return 0;
    // Every entry is 20 bytes long, which lets readers find one by its number: ten digits, a
    // space, five digits, a space, a letter, CR and LF. Object 0 heads the free list with
    // generation 65535.
    if (!Printf("xref\n0 %d\n%010d %05d %c\r\n", nextObject_, 0, 65535, 'f')) return 0;
    for (int number = 1; number < nextObject_; ++number) {
        DWORD offset = static_cast<size_t>(number) < objectOffsets_.size()
                           ? objectOffsets_[static_cast<size_t>(number)] : 0;
        if (!Printf("%010u %05d %c\r\n", offset, 0, 'n')) return 0;
    }
    // The two identifiers, of the first and of the current state of a document, are the same in a
    // newly written file.
    CString id = ToHexString(fileId_, 16);
    if (!Printf("trailer\n<<\n/Size %d\n/Info %d 0 R\n/Root %d 0 R\n/ID [%s%s]\n", nextObject_,
                infoObject_, catalogObject_, static_cast<const char*>(id), static_cast<const char*>(id)))
        return 0;
    if (encryptObject >= 0 && !Printf("/Encrypt %d 0 R\n", encryptObject)) return 0;
    if (!Printf(">>\nstartxref\n%d\n%%%%EOF\n", xref)) return 0;
    return ReportProgress();
}

// Ends the document that Open began and takes back its step of nesting_. A callback that returns 0
// at the first report skips the writing, yet the files are closed and the scratch file removed in
// either case.
BOOL CPdfFile::Close(PdfProgressProc callback, void* value) {
    // A line held on a page never written goes with it: nothing of it may land among the objects.
    openLine_.clear();
    progress_ = callback;
    progressValue_ = value;
    BOOL ok = 1;
    if (callback != nullptr) {
        stepsDone_ = 0;
        stepsTotal_ = static_cast<int>(fonts_.size()) + 1;
        ok = ReportProgress();
    }
    // WriteClose can succeed with bytes still in the 4 MB buffer; the flush lets a failure of that
    // last write show in the result.
    if (ok) ok = WriteClose() && output_.Flush();
    output_.Close();
    DeleteScratch(temp_);
    --nesting_;
    return ok;
}

// Gives the document up: the output is deleted instead of completed, and the held line is dropped
// with it.
void CPdfFile::Abort() {
    openLine_.clear();
    output_.Delete(TRUE);
    DeleteScratch(temp_);
}
