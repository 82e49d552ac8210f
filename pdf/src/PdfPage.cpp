// The page writer: the content stream of each page, its page object with the resource
// dictionary, and the objects that were written aside while the page was open.
#include "PdfFile.h"

#include <ArrayUtil.h>
#include <ErrorReport.h>

#include <algorithm>

// Lays out each page as a content stream followed by its page object. StartPage keeps the paper
// geometry and hands the box in points to BeginContent, which reserves the object numbers, opens
// the stream and empties the lists of fonts, images and patterns that drawing code then fills.
// WritePage flushes what is pending, ends the stream, writes the page object with those lists as
// its resources, and lets FlushTempObjects append the side file. Until WritePage succeeds,
// pageCount_ is the zero-based index of the open page.
BOOL CPdfFile::StartPage(const RECT* paper, const RECT* offset, WORD resolution) {
    if (resolution == 0) {
        ErrorBoxText("CPdfFile::StartPage: the page has no resolution");
        return 0;
    }
    paper_ = *paper;
    offset_ = *offset;
    resolution_ = resolution;
    // The box keeps its fraction of a point, so that it ends where the content's y axis
    // (measured from the paper's bottom) says the paper ends.
    auto points = [resolution](LONG v) { return static_cast<double>(v) * 72.0 / resolution; };
    // At a resolution of 600, a right edge of 5100 becomes 5100 * 72 / 600 = 612 points.
    const double mediaBox[4] = {points(paper->left), points(paper->top), points(paper->right), points(paper->bottom)};
    const double offsetBox[4] = {points(offset->left), points(offset->top), points(offset->right),
                                 points(offset->bottom)};
    return BeginContent(mediaBox, offsetBox);
}

BOOL CPdfFile::BeginContent(const double mediaBox[4], const double /*offsetBox*/[4]) {
    // The numbers are reserved before anything is written because the stream dictionary names its
    // length object while the length is still unknown.
    contentObject_ = AllocObject();
    contentLengthObject_ = AllocObject();
    pageObject_ = AllocObject();
    pageObjects_.resize(static_cast<size_t>(pageCount_) + 1);
    pageObjects_[static_cast<size_t>(pageCount_)] = pageObject_;
    std::copy(mediaBox, mediaBox + 4, mediaBox_);
    // Four numbers per page: with two pages finished, the vector grows to 12 and this page takes
    // elements 8 to 11.
    pageBoxes_.resize(static_cast<size_t>(pageCount_ + 1) * 4);
    std::copy(mediaBox, mediaBox + 4, pageBoxes_.begin() + pageCount_ * 4);
    if (BeginObject(contentObject_) < 0) return 0;
    // A reader applies filters in the order listed, so the ASCII85 text form is undone before
    // inflating. The operators go out raw first; CPdfStream::End compresses them.
    const char* filters = compressStreams_ ? (binaryStreams_ ? "/FlateDecode" : "/ASCII85Decode/FlateDecode") : nullptr;
    if (!outputStream_.Begin(1, contentLengthObject_, 0, filters)) return 0;
    req_.Reset();
    written_.Reset();
    // Saves do not carry over between pages: WritePage restores those still open, so each page
    // starts at depth zero.
    saveDepth_ = 0;
    clipSavePrepared_ = 0;
    pathOpen_ = 0;
    fillRun_ = 0;
    heldCount_ = 0;
    pageFonts_.RemoveAll();
    pageLinks_.clear();
    // Objects written aside before the page began (images, patterns) stay in the side file
    // and go out with this page.
    procSet_ = kProcSetPdf;
    // Only the page's own lists are emptied. imageObjects_ and patternObjects_ keep their numbers,
    // so a later page can name the same objects again.
    pageImages_.RemoveAll();
    pagePatterns_.RemoveAll();
    pageUsesCS1_ = 0;
    ++nesting_;
    return 1;
}

// Bit i of flags selects kNames[i]: flags of 5 give "/ProcSet [/PDF/ImageB]". The file is a
// parameter because pattern resources go to the side file.
BOOL CPdfFile::WriteProcSet(File* file, int flags) {
    static const char* const kNames[] = {"/PDF", "/Text", "/ImageB", "/ImageC", "/ImageI"};
    if (!file->WriteString("/ProcSet [")) return 0;
    for (int bit = 0; bit < 5; ++bit) {
        if ((flags & (1 << bit)) && !file->WriteString(kNames[bit])) return 0;
    }
    return file->WriteString("]\n");
}

// A font's number is given by the first page that names it; its objects come at Close.
int CPdfFile::GetFontObject(int fontIndex, int synthIndex) {
    CPdfFont* font = GetFont(fontIndex);
    if (font == nullptr || synthIndex >= static_cast<int>(font->synthFonts.size())) return 0;
    // A reference, so that a number allocated below is stored in the font and later pages get the
    // same one. A negative synthIndex means the font itself.
    int& number = synthIndex < 0 ? font->objectNumber : font->synthFonts[static_cast<size_t>(synthIndex)]->objectNumber;
    if (number == 0) number = AllocObject();
    return number;
}

// Expects the resource dictionary to be open already and closes it at the end. A section without
// entries is left out.
BOOL CPdfFile::WritePageResources() {
    if (!WriteProcSet(&output_, procSet_)) return 0;
    if (pageFonts_.GetSize() > 0) {
        SortDwords(pageFonts_.GetData(), static_cast<int>(pageFonts_.GetSize()));
        if (!Printf("/Font\n<<\n")) return 0;
        for (INT_PTR i = 0; i < pageFonts_.GetSize(); ++i) {
            // The high word is the font index, the low word the synthetic index, and the cast to
            // short turns 0xFFFF back into -1. So 0x0002FFFF is written as /F3 and 0x00020000 as
            // /F3+1.
            DWORD entry = pageFonts_[i];
            int fontIndex = static_cast<int>(entry >> 16);
            int synthIndex = static_cast<short>(entry & 0xFFFF);
            int number = GetFontObject(fontIndex, synthIndex);
            if (number == 0) continue;
            BOOL ok = synthIndex < 0 ? Printf("/F%d %d 0 R\n", fontIndex + 1, number)
                                     : Printf("/F%d+%d %d 0 R\n", fontIndex + 1, synthIndex + 1, number);
            if (!ok) return 0;
        }
        if (!Printf(">>\n")) return 0;
    }
    if (pageImages_.GetSize() > 0) {
        SortDwords(pageImages_.GetData(), static_cast<int>(pageImages_.GetSize()));
        if (!Printf("/XObject\n<<\n")) return 0;
        for (INT_PTR i = 0; i < pageImages_.GetSize(); ++i) {
            DWORD image = pageImages_[i];
            // Image numbers start at 1, with image 1 at imageObjects_[0]; zero or a number past
            // the end is skipped.
            if (image == 0 || image > imageObjects_.size()) continue;
            if (!Printf("/im%u %d 0 R\n", image, imageObjects_[image - 1])) return 0;
        }
        if (!Printf(">>\n")) return 0;
    }
    if (pagePatterns_.GetSize() > 0) {
        SortDwords(pagePatterns_.GetData(), static_cast<int>(pagePatterns_.GetSize()));
        if (!Printf("/Pattern\n<<\n")) return 0;
        for (INT_PTR i = 0; i < pagePatterns_.GetSize(); ++i) {
            DWORD pattern = pagePatterns_[i];
            // Patterns, unlike images, are listed by zero-based index; the name adds one, to match
            // the number SelectPattern passes to SetFillPattern.
            if (pattern >= patternObjects_.size()) continue;
            if (!Printf("/P%u %d 0 R\n", pattern + 1, patternObjects_[pattern])) return 0;
        }
        if (!Printf(">>\n")) return 0;
    }
    if (pageUsesCS1_) {
        if (cs1Object_ < 0) cs1Object_ = AllocObject();
        if (!Printf("/ColorSpace << /CS1 %d 0 R >>\n", cs1Object_)) return 0;
    }
    return Printf(">>\n");
}

BOOL CPdfFile::WritePage() {
    // Everything pending has to reach the content stream before End measures, compresses and
    // encrypts it.
    if (!WriteOpenLine()) return 0;
    // A path that was built but never painted is ended without painting.
    if (!EndFillRun() || (pathOpen_ && !EndPath("n\n"))) return 0;
    if (!EndText(1)) return 0;
    while (saveDepth_ > 0) {
        if (!RestoreState()) return 0;
    }
    // The key belongs to the content object's number. It is empty without encryption, and the null
    // pointer then makes End skip RC4.
    CString key = GetObjectKey(contentObject_);
    if (!outputStream_.End(0, key.IsEmpty() ? nullptr : reinterpret_cast<const BYTE*>(static_cast<const char*>(key)),
                           key.GetLength()))
        return 0;

    if (BeginObject(pageObject_) < 0) return 0;
    if (!Printf("<<\n/Type /Page\n/Parent %d 0 R\n/MediaBox [%s %s %s %s]\n/Resources\n<<\n", pageTreeObject_,
                static_cast<const char*>(FormatNumber(mediaBox_[0])),
                static_cast<const char*>(FormatNumber(mediaBox_[1])),
                static_cast<const char*>(FormatNumber(mediaBox_[2])),
                static_cast<const char*>(FormatNumber(mediaBox_[3]))))
        return 0;
    if (!WritePageResources()) return 0;
    if (!Printf("/Contents %d 0 R\n", contentObject_)) return 0;
    // Only the reference goes into the page dictionary. The annotations are written after
    // EndObject, since one indirect object cannot contain another.
    int annotsObject = -1;
    if (!pageLinks_.empty()) {
        annotsObject = AllocObject();
        if (!Printf("/Annots %d 0 R\n", annotsObject)) return 0;
    }
    if (!Printf(">>\n") || !EndObject()) return 0;
    if (annotsObject >= 0 && !WritePageLinks(annotsObject)) return 0;

    // The side file holds whole objects, so it can be appended only now that the page object is
    // closed.
    if (!FlushTempObjects()) return 0;
    ++pageCount_;
    --nesting_;
    return 1;
}

// Moves the objects written aside into the file; their offsets were taken in the side file.
BOOL CPdfFile::FlushTempObjects() {
    if (tempObjects_.empty()) return 1;
    LONG position = 0;
    DWORD size = 0;
    if (!output_.Tell(&position) || !temp_.GetSize(&size) || !temp_.Seek(0, FILE_BEGIN)) return 0;
    // Both files are buffered: the side file's objects usually go across in memory.
    BYTE chunk[16384];
    for (DWORD done = 0; done < size;) {
        const int n = static_cast<int>(std::min<DWORD>(size - done, sizeof chunk));
        if (!temp_.Read(chunk, n) || !output_.Write(chunk, n)) return 0;
        done += static_cast<DWORD>(n);
    }
    // Emptying the side file makes the offsets of the next objects written aside start at zero
    // again.
    if (!temp_.Seek(0, FILE_BEGIN) || !temp_.SetEndOfFile()) return 0;
    // An object at 120 in the side file, appended when the output stood at 5000, ends up at 5120.
    // The list is then cleared so that no offset is moved twice.
    for (int number : tempObjects_) objectOffsets_[static_cast<size_t>(number)] += static_cast<DWORD>(position);
    tempObjects_.clear();
    return 1;
}
