// The font objects written when the document closes: for every font a page used, its
// dictionary, descriptor, embedded subset and character map, and the same for each of
// its synthesized fonts.
#include "PdfFile.h"
#include <TextDC.h>

#include <ErrorReport.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kSubsetTagRange = 308915776;  // 26^6

// The face name a synthesized font is written under: the family name in the user's
// language where the font has one.
void SubsetFace(const std::vector<TtfFaceName>& faces, char face[LF_FACESIZE]) {
    // Each pointer keeps the first record that matches its encoding. CPdfFont::LoadFont reads a
    // Windows name in a language other than 0x409 only when that is the user's language, so other
    // holds the user's own name.
    const TtfFaceName *mac = nullptr, *english = nullptr, *other = nullptr;
    for (const TtfFaceName& f : faces) {
        if (f.platformID == 1 && f.encodingID == 0 && f.languageID == 0) mac = mac ? mac : &f;
        else if (f.platformID == 3 && f.encodingID == 1 && f.languageID == 0x409) english = english ? english : &f;
        else if (f.platformID == 3 && f.encodingID == 1) other = other ? other : &f;
    }
    // An English user gets the platform 1 name, then the 0x409 one. Any other user gets the name
    // in their own language first, then the same two in that order.
    const bool userEnglish = GetUserDefaultLangID() == 0x409;
    const TtfFaceName* order[3] = {mac, english, other};
    if (!userEnglish) order[0] = other, order[1] = mac, order[2] = english;
    for (const TtfFaceName* f : order) {
        if (f == nullptr) continue;
        std::string text;
        if (f->platformID == 1) {
            text.assign(reinterpret_cast<const char*>(f->name), strnlen(reinterpret_cast<const char*>(f->name), sizeof f->name));
        } else {
            std::u16string wide;
            // The units are copied out with memcpy because name is a byte array with no promise of
            // alignment; i + 1 keeps the last pair inside the field if no zero unit ends it.
            for (size_t i = 0; i + 1 < sizeof f->name; i += 2) {
                char16_t unit;
                std::memcpy(&unit, f->name + i, 2);
                if (!unit) break;
                wide.push_back(unit);
            }
            text = orv::WideToAnsi(wide);
        }
        // A name with no text left after conversion gives way to the next in order. If none has
        // text, face is left untouched, so the caller must have filled it beforehand.
        if (text.empty()) continue;
        // At most LF_FACESIZE - 1 bytes are copied over a zeroed field, so a longer name is cut
        // and the result still ends with a zero.
        std::memset(face, 0, LF_FACESIZE);
        std::memcpy(face, text.data(), std::min<size_t>(text.size(), LF_FACESIZE - 1));
        return;
    }
}

// One character as UTF-16 hexadecimal digits: a code of a character map that is not Unicode
// goes through the map's code page; one beyond U+FFFF becomes a surrogate pair.
CString CodeToUnicodeHex(DWORD code, const CTtf* ttf) {
    CString hex;
    if (code > 0xFFFF) {
        // U+1F600 gives v = 0xF600: its upper ten bits are 0x3D and its lower ten 0x200, so the
        // result is D83DDE00.
        const DWORD v = code - 0x10000;
        hex.Format("%04X%04X", 0xD800 + (v >> 10 & 0x3FF), 0xDC00 + (v & 0x3FF));
        return hex;
    }
    if (ttf != nullptr && ttf->HasUnicodeCmap() && !ttf->IsSymbolOrUnicodeCmap()) {
        char bytes[2];
        int n = 0;
        // The code fits in two bytes here, larger ones having returned above. The high byte goes
        // first and only when it is not zero: 0x41 is converted as one byte, 0x8140 as the pair 81
        // 40.
        if (code >> 8) bytes[n++] = static_cast<char>(code >> 8);
        bytes[n++] = static_cast<char>(code & 0xFF);
        WCHAR wide[4] = {};
        int units = MultiByteToWideChar(ttf->GetCodePage(), 0, bytes, n, wide, 4);
        // A code the code page cannot convert drops to the lines below and is written as its own
        // number in four digits.
        if (units > 0) {
            for (int i = 0; i < units; ++i) hex.AppendFormat("%04X", wide[i]);
            return hex;
        }
    }
    hex.Format("%04X", static_cast<unsigned>(code));
    return hex;
}

}  // namespace

// Each subset of the document gets a tag of its own: the seed, then the next value.
CString CPdfFile::NextSubsetTag() {
    // The tag is the seed in base 26 with A as zero, filled from the right: 0 gives AAAAAA and 27
    // gives AAAABB. After ZZZZZZ the seed returns to 0, so tags repeat only after the whole range
    // is used.
    if (subsetTagSeed_ >= kSubsetTagRange) subsetTagSeed_ = 0;
    char tag[7] = {};
    DWORD value = subsetTagSeed_;
    for (int i = 5; i >= 0; --i, value /= 26) tag[i] = static_cast<char>('A' + value % 26);
    subsetTagSeed_ = (subsetTagSeed_ + 1) % kSubsetTagRange;
    return CString(tag);
}

// Goes through the fonts in index order, each followed by its synthesized fonts; a synthIndex of
// -1 stands for the font itself. The first failure, or a zero from ReportProgress, ends the
// writing and is passed on as 0.
BOOL CPdfFile::WriteFonts() {
    for (size_t i = 0; i < fonts_.size(); ++i) {
        CPdfFont* font = fonts_[i].get();
        if (!WriteFontResources(font, static_cast<int>(i), -1)) return 0;
        for (size_t s = 0; s < font->synthFonts.size(); ++s)
            if (!WriteFontResources(font, static_cast<int>(i), static_cast<int>(s))) return 0;
        if (!ReportProgress()) return 0;
    }
    return 1;
}

// Writes the numbers and the closing bracket of an array whose opening bracket the caller has
// already written. The smallest width is handed back for the descriptor's StemV; it starts at
// 1000, so it is never more than that, and stays 1000 for an empty array.
BOOL CPdfFile::WriteFontWidths(const int* widths, int count, int* smallest) {
    *smallest = 1000;
    for (int i = 0; i < count; ++i) {
        *smallest = std::min(*smallest, widths[i]);
        // The test for the last entry comes first, so an array of exactly 16 ends with the bracket
        // and not with a line break.
        const char* after = i == count - 1 ? "]\n" : (i % 16 == 15 ? "\n" : " ");
        if (!Printf("%d%s", widths[i], after)) return 0;
    }
    // With no widths the loop never reaches its last entry, so the bracket is written here.
    return count > 0 || Printf("]\n");
}

// Writes the font dictionary, then the descriptor, character map and font file it leads to. The
// number of each further object is allocated while the object that refers to it is being written,
// and its body follows once that one is closed.
BOOL CPdfFile::WriteFontResources(CPdfFont* font, int index, int synthIndex) {
    const bool synthesized = synthIndex >= 0;
    CSynthPdfFont* synth = synthesized ? font->synthFonts[static_cast<size_t>(synthIndex)].get() : nullptr;
    const int number = synthesized ? synth->objectNumber : font->objectNumber;
    // A font without an object number has nothing to write. That counts as success, so WriteFonts
    // goes on to the next one.
    if (number == 0) return 1;
    if (font->ttf && font->ttf->IsCff()) return WriteCffFontResources(font, index, synthIndex);

    // A colour face's text is invisible: its pictures are images, and it has no outlines to embed.
    if (synthesized && !font->color &&
        !synth->CreateTtf(font->faceNames.data(), static_cast<int>(font->faceNames.size())))
        return 0;
    const bool withFile = (synthesized || font->embed) && !font->color;
    CString name;
    if (synthesized) {
        // SubsetFace works on a copy of the LOGFONTA, whose own face name remains if no stored
        // name is usable. DisplayName then drops the spaces and adds the style: Times New Roman at
        // weight 700 becomes TimesNewRoman,Bold after the tag.
        LOGFONTA face = font->logFont;
        SubsetFace(font->faceNames, face.lfFaceName);
        name = NextSubsetTag() + "+" + CPdfFont::DisplayName(face);
    } else {
        font->GetPdfName(&name, 1);
        // An embedded font is a subset too: the tag keeps viewers from taking an
        // installed font of that name for it.
        if (font->embed) name = NextSubsetTag() + "+" + name;
    }
    const CString pdfName = EscapePdfName(name);

    if (BeginObject(number) < 0 || !Printf("<<\n/Type /Font\n")) return 0;
    if (font->kind == kPdfFontType1 && !Printf("/Subtype /Type1\n")) return 0;
    if (font->kind == kPdfFontTrueType && !Printf("/Subtype /TrueType\n")) return 0;
    // Both numbers are written from one up: index 0 with synthIndex 1 gives /F1+2.
    if (!(synthesized ? Printf("/Name /F%d+%d\n", index + 1, synthIndex + 1) : Printf("/Name /F%d\n", index + 1)))
        return 0;
    if (!Printf("/BaseFont %s\n", static_cast<const char*>(pdfName))) return 0;
    // Must come before tm is read: it selects the font in the metrics context and puts the kept
    // measures back, undoing the first and last code that a synthesized font written earlier set
    // there. It also leaves font->ttf and font->codePage ready for use below.
    if (!SelectMetricsFont(index, nullptr)) return 0;
    TEXTMETRICA& tm = metricsDC_->m_textMetrics;

    // The codes the font writes with and what each of them means.
    std::vector<std::pair<BYTE, DWORD>> charCodes;  // code, character
    int first = 32, last = 32;
    std::vector<int> widths;
    if (synthesized) {
        // Slots are numbered from code 32, so five slots take the codes 32 to 36. A font without
        // slots still gets the one code 32, which keeps the range and the widths from being empty.
        last = 32 + std::max(synth->slotCount, 1) - 1;
        tm.tmFirstChar = static_cast<BYTE>(first);
        tm.tmLastChar = static_cast<BYTE>(last);
        for (int c = first; c <= last; ++c) widths.push_back(synth->GetAdvance(static_cast<BYTE>(c), 1000));
        // A glyph of a cluster with no share of its characters maps to none (0).
        for (int i = 0; i < synth->slotCount; ++i)
            charCodes.emplace_back(static_cast<BYTE>(32 + i),
                                   synth->cluster[i] && synth->texts[i].empty() ? 0 : synth->charCodes[i]);
    } else {
        // Control codes below 32 are left out, and last is never below first, so there is at least
        // one width. If the widths cannot be read they are written as zeros and the document goes
        // on.
        first = std::max<int>(tm.tmFirstChar, 32);
        last = std::max<int>(tm.tmLastChar, first);
        widths.resize(static_cast<size_t>(last - first + 1));
        if (!metricsDC_->GetCharWidths(first, last, widths.data())) std::fill(widths.begin(), widths.end(), 0);
        for (int c = 32; c <= 255; ++c) {
            const WORD code = font->codePage ? font->codePage->GetCharCode(static_cast<BYTE>(c)) : 0;
            // usedCodes starts at code 32, so code 65 is entry 33. Only codes that were used and
            // that the code page gives a character for enter the map.
            if (font->usedCodes[c - 32] && code != 0) charCodes.emplace_back(static_cast<BYTE>(c), code);
        }
    }
    const bool symbol = tm.tmCharSet == SYMBOL_CHARSET;
    int toUnicodeObject = 0;
    if (!charCodes.empty()) {
        toUnicodeObject = AllocObject();
        if (!Printf("/ToUnicode %d 0 R\n", toUnicodeObject)) return 0;
    }
    int smallest = 1000;
    if (!Printf("/FirstChar %d\n/LastChar %d\n/Widths [", first, last) ||
        !WriteFontWidths(widths.data(), static_cast<int>(widths.size()), &smallest))
        return 0;
    // The codes of a synthesized font are slot numbers and those of a symbol font have their own
    // meaning, so neither may be declared as WinAnsi characters.
    if (!synthesized && !symbol && !Printf("/Encoding /WinAnsiEncoding\n")) return 0;
    const int descriptor = AllocObject();
    if (!Printf("/FontDescriptor %d 0 R\n>>\n", descriptor) || !EndObject()) return 0;

    int fileObject = 0;
    if (!WriteFontDescriptor(descriptor, pdfName, synthesized, withFile, smallest, &fileObject)) return 0;
    const CTtf* cmapSource = font->ttf.get();
    // A synthesized font's codes are 32 up to its last slot; the font itself has one-byte codes.
    if (toUnicodeObject && !WriteToUnicode(toUnicodeObject, pdfName, charCodes, synthesized ? 32 : 0,
                                           synthesized ? last : 255, cmapSource, synthesized ? synth->texts : nullptr))
        return 0;
    if (!withFile) return 1;
    if (synthesized) return WriteFontFile(fileObject, synth->subset.get());

    // The face is read again into an object of its own, because the steps below change it while
    // font->ttf must stay whole. The read depends on the font still being selected in the metrics
    // context by SelectMetricsFont above.
    CPdfTtf subset;
    if (!subset.LoadFromDC(metricsDC_->GetSafeHdc(), 2) || subset.IsCollection() || !subset.Parse() ||
        !font->BuildSubset(&subset, TTF_SUBSET_CMAP_BYTE | TTF_SUBSET_CMAP_UNICODE))
        return 0;
    subset.SetFaceNames(font->faceNames.data(), static_cast<int>(font->faceNames.size()), font->IsHeavy(),
                        font->logFont.lfItalic != 0);
    subset.DropUnwantedTables();
    return WriteFontFile(fileObject, &subset);
}

// Describes whatever font the metrics context holds, so the caller must have selected it.
// fileObject is set only when withFile is true, and the caller then has to write that object.
BOOL CPdfFile::WriteFontDescriptor(int number, const CString& fontName, BOOL synthesized, BOOL withFile,
                                   int smallestWidth, int* fileObject, const char* fileKey) {
    const TEXTMETRICA& tm = metricsDC_->m_textMetrics;
    const CPdfFont* font = GetFont(metricsFontIndex_);
    // The family is the high nibble of the pitch-and-family byte, a number, not bits.
    const int family = tm.tmPitchAndFamily & 0xF0;
    int flags = 0;
    // TMPF_FIXED_PITCH is set for fonts of variable pitch, despite its name, hence the negation.
    // An italic roman text font of variable pitch ends up with 2 + 32 + 64 = 98; exactly one of 4
    // and 32 is always set.
    if (!(tm.tmPitchAndFamily & TMPF_FIXED_PITCH)) flags |= 1;
    if (family == FF_ROMAN) flags |= 2;
    flags |= synthesized || tm.tmCharSet == SYMBOL_CHARSET ? 4 : 32;
    if (family == FF_SCRIPT) flags |= 8;
    if (tm.tmItalic) flags |= 64;
    if (BeginObject(number) < 0 ||
        !Printf("<<\n/Type /FontDescriptor\n/FontName %s\n/Flags %d\n", static_cast<const char*>(fontName), flags))
        return 0;
    OUTLINETEXTMETRICA* outline = metricsDC_->GetOutlineMetrics();
    RECT box = {0, -tm.tmDescent, 1000, tm.tmAscent};
    int italicAngle = 0;
    if (outline != nullptr) {
        box = outline->otmrcFontBox;
        // Windows gives the angle in tenths of a degree, so -120 becomes -12. A font asked for as
        // italic whose face reports no slant is given -12 as well.
        italicAngle = outline->otmItalicAngle / 10;
        if (outline->otmItalicAngle == 0 && font != nullptr && font->logFont.lfItalic) italicAngle = -12;
        free(outline);
    }
    if (!Printf("/FontBBox [%d %d %d %d]\n/StemV %d\n/ItalicAngle %d\n", box.left, box.bottom, box.right, box.top,
                smallestWidth / 2, italicAngle) ||
        !Printf("/CapHeight %d\n/Ascent %d\n/Descent %d\n", tm.tmAscent, tm.tmAscent, -tm.tmDescent))
        return 0;
    if (withFile) {
        *fileObject = AllocObject();
        if (!Printf("%s %d 0 R\n", fileKey, *fileObject)) return 0;
    }
    return Printf(">>\n") && EndObject();
}

// Fails on a null font or one without data before the object is begun. The key belongs to this
// object number, and key has to live until WriteStream returns, since the stream gets a pointer
// into it.
BOOL CPdfFile::WriteFontFile(int number, CTtf* ttf) {
    std::vector<BYTE> data;
    if (ttf == nullptr || !ttf->GetFontFileData(&data) || data.empty()) return 0;
    const CString key = GetObjectKey(number);
    return BeginObject(number) >= 0 &&
           outputStream_.WriteStream(data.data(), static_cast<int>(data.size()), 1, AllocObject(), AllocObject(),
                                     compressStreams_ ? "/FlateDecode" : nullptr,
                                     key.IsEmpty() ? nullptr : reinterpret_cast<const BYTE*>(static_cast<const char*>(key)),
                                     key.GetLength());
}

BOOL CPdfFile::WriteToUnicode(int number, const CString& cmapName, const std::vector<std::pair<BYTE, DWORD>>& codes,
                              int low, int high, const CTtf* ttf, const std::u16string* texts) {
    CString text = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CIDSystemInfo\n<<\n";
    // The name goes into a literal string: escaped, so that no byte of it ends the string.
    CString literal;
    for (int i = 0; i < cmapName.GetLength(); ++i) literal += EscapeChar(cmapName[i], 1);
    text.AppendFormat("/Registry (%s) /Ordering (%s) /Supplement 0\n>> def\n", static_cast<const char*>(literal),
                      static_cast<const char*>(literal));
    text.AppendFormat("/CMapName %s def\n/CMapType 2 def\n", static_cast<const char*>(cmapName));
    // Five slots of a synthesized font give <20> <24>, a plain font <00> <FF>. For a synthesized
    // font low is also the base for indexing texts, so it must be the code of slot 0.
    text.AppendFormat("1 begincodespacerange <%02X> <%02X> endcodespacerange\n", low, high);
    // A character map holds at most 100 entries in one block.
    constexpr size_t kBlock = 100;
    // 250 codes make blocks of 100, 100 and 50, each announcing its own count.
    for (size_t at = 0; at < codes.size(); at += kBlock) {
        const size_t end = std::min(codes.size(), at + kBlock);
        text.AppendFormat("%d beginbfchar\n", static_cast<int>(end - at));
        for (size_t k = at; k < end; ++k) {
            // A cluster's characters, as many as it holds.
            const std::u16string* cluster =
                texts != nullptr && codes[k].first >= low && !texts[codes[k].first - low].empty()
                    ? &texts[codes[k].first - low]
                    : nullptr;
            // A glyph of a cluster with no share of its characters (0) maps to none.
            CString hex;
            if (cluster != nullptr)
                for (char16_t unit : *cluster) hex.AppendFormat("%04X", static_cast<unsigned>(unit));
            else if (texts == nullptr || codes[k].second != 0)
                hex = CodeToUnicodeHex(codes[k].second, ttf);
            // Code 0x41 meaning A gives <41> <0041>, a slot at 0x20 holding the cluster fi gives
            // <20> <00660069>, and a glyph that maps to none gets an empty <>.
            text.AppendFormat("<%02X> <%s>\n", codes[k].first, static_cast<const char*>(hex));
        }
        text += "endbfchar\n";
    }
    text += "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    const CString key = GetObjectKey(number);
    // Unlike the font file, this stream is compressed only if binary streams are allowed too;
    // otherwise it is passed on as the plain text built above.
    return BeginObject(number) >= 0 &&
           outputStream_.WriteStream(static_cast<const char*>(text), text.GetLength(), 1, AllocObject(), 0,
                                     binaryStreams_ && compressStreams_ ? "/FlateDecode" : nullptr,
                                     key.IsEmpty() ? nullptr : reinterpret_cast<const BYTE*>(static_cast<const char*>(key)),
                                     key.GetLength());
}
