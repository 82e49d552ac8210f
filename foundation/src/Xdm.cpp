/*
 * Builds a printer's settings record, a public DEVMODE followed by a private part with its own
 * signature, version and field mask, and lays other records over it. InitXdmDefaults makes the
 * complete record at the bottom; MergeDevModeIntoXdm then asks GetXdmPrivateVersion which layout a
 * source carries, looks up its offsets in a PrivateForm table and takes over the fields that the
 * source's masks mark and whose values are usable. Since a taken field replaces the earlier one,
 * the order of merging is the order of precedence. Within one merge the public fields go first,
 * the private part second and the public resolution last, because that step compares against the
 * private resolution.
 */
#include "Xdm.h"

#include <tchar.h>
#include <win/chartext.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <type_traits>

#include "ByteStream.h"
#include "CodePageText.h"
#include "PaperList.h"
#include "PathFunctions.h"
#include "PrinterResolution.h"
#include "PrinterUtil.h"
#include "ProductIdentity.h"
#include "StringUtil.h"
#include "UncNames.h"

namespace {

#ifdef UNICODE
// Versions 0 to 2 exist in a narrow and a UTF-16 layout under the same version number, so the
// build decides which of the two is expected. Version 3 is told apart by its size instead.
constexpr bool kWideBuild = true;
#else
constexpr bool kWideBuild = false;
#endif

// Where each field of one private-part form lies; -1 where the form has no such field.
struct PrivateForm {
    // Bytes the layout occupies; it bounds the ByteReader, so whoever passes a part must have that
    // many bytes behind the pointer.
    WORD size = 0;
    bool wide = false;  // strings are UTF-16
    // Offsets count bytes from the start of the private part, with the signature at 0.
    int appName = -1, fieldMask = -1, resolution = -1;
    int margins[4] = {-1, -1, -1, -1};
    int showDlg = -1, compression = -1, defaultFont = -1, pathEscapes = -1, autoEm = -1, units = -1;
    int printerEm = -1, resDownSamp = -1, jpegQuality = -1, pdfAction = -1, exec = -1;
};

// The current layout; versions 1 to 4 are prefixes of it.
constexpr PrivateForm kFormV5{.size = kXdmPrivateSize, .appName = 4, .fieldMask = 36, .resolution = 40,
                              .margins = {42, 44, 46, 48}, .showDlg = 50, .compression = 54, .defaultFont = 56,
                              .pathEscapes = 88, .autoEm = 90, .units = 92, .printerEm = 94, .resDownSamp = 354,
                              .jpegQuality = 356, .pdfAction = 358, .exec = 360};
// Also reads version 3 records that do not have the wide size (see FormOf).
constexpr PrivateForm kFormV4{.size = kXdmSizeV4, .appName = 4, .fieldMask = 36, .resolution = 40,
                              .margins = {42, 44, 46, 48}, .showDlg = 50, .compression = 54, .defaultFont = 56,
                              .pathEscapes = 88, .autoEm = 90, .units = 92, .printerEm = 94, .resDownSamp = 354};
constexpr PrivateForm kFormV2{.size = kXdmSizeV2, .appName = 4, .fieldMask = 36, .resolution = 40,
                              .margins = {42, 44, 46, 48}, .showDlg = 50, .compression = 54, .defaultFont = 56,
                              .pathEscapes = 88, .autoEm = 90, .units = 92, .printerEm = 94};
constexpr PrivateForm kFormV1{.size = kXdmSizeV1, .appName = 4, .fieldMask = 36, .resolution = 40,
                              .margins = {42, 44, 46, 48}, .showDlg = 50, .compression = 54, .defaultFont = 56,
                              .pathEscapes = 88};
// The name starts at 2 instead of 4, which puts the mask, the resolution, the margins and ShowDlg
// two bytes lower than in the later narrow forms. Compression and everything from the path escapes
// on are absent, so a merge leaves those fields as they were.
constexpr PrivateForm kFormV0{.size = kXdmSizeV0, .appName = 2, .fieldMask = 34, .resolution = 38,
                              .margins = {40, 42, 44, 46}, .showDlg = 48, .defaultFont = 60};
// UTF-16 forms: V0W, and form W of which versions 1 and 2 of the wide build are prefixes.
constexpr PrivateForm kFormV0W{.size = kXdmSizeV0W, .wide = true, .appName = 2, .fieldMask = 66, .resolution = 70,
                               .margins = {72, 74, 76, 78}, .showDlg = 80, .defaultFont = 92};
// Characters take two bytes here, which moves all that follows a text: 32 characters from 4 end at
// 68 (36 in the narrow form), and 260 characters from 158 end at 678, where resDownSamp lies.
constexpr PrivateForm kFormW{.size = kXdmSizeV3W, .wide = true, .appName = 4, .fieldMask = 68, .resolution = 72,
                             .margins = {74, 76, 78, 80}, .showDlg = 82, .compression = 86, .defaultFont = 88,
                             .pathEscapes = 152, .autoEm = 154, .units = 156, .printerEm = 158, .resDownSamp = 678};
constexpr PrivateForm kFormV2W{.size = kXdmSizeV2W, .wide = true, .appName = 4, .fieldMask = 68, .resolution = 72,
                               .margins = {74, 76, 78, 80}, .showDlg = 82, .compression = 86, .defaultFont = 88,
                               .pathEscapes = 152, .autoEm = 154, .units = 156, .printerEm = 158};
constexpr PrivateForm kFormV1W{.size = kXdmSizeV1W, .wide = true, .appName = 4, .fieldMask = 68, .resolution = 72,
                               .margins = {74, 76, 78, 80}, .showDlg = 82, .compression = 86, .defaultFont = 88,
                               .pathEscapes = 152};

// Gives nullptr for the -1 that GetXdmPrivateVersion reports for a foreign or unknown private
// part; the caller then merges the public fields alone.
const PrivateForm* FormOf(int version, WORD size) {
    switch (version) {
    case 0: return kWideBuild ? &kFormV0W : &kFormV0;
    case 1: return kWideBuild ? &kFormV1W : &kFormV1;
    case 2: return kWideBuild ? &kFormV2W : &kFormV2;
    case 3: return size == kXdmSizeV3W ? &kFormW : &kFormV4;
    case 4: return &kFormV4;
    case 5: return &kFormV5;
    default: return nullptr;
    }
}

// The private part begins where the record itself says its public part ends, not at
// sizeof(DEVMODE): a record made with a shorter or longer public structure is still read at the
// right place.
const BYTE* PrivatePart(const DEVMODE* devMode) { return reinterpret_cast<const BYTE*>(devMode) + devMode->dmSize; }

// A string field of `chars` characters of the form, cut to the destination.
void ReadString(ByteReader& reader, int offset, int chars, bool wide, char* out, int size) {
    std::string narrow;
    std::u16string utf16;
    reader.seek(static_cast<size_t>(offset));
    // Ends at a NUL, at the full field length or at the end of the part, so a text that fills its
    // field without a terminator is read whole and nothing of the next field joins it.
    for (int i = 0; i < chars && reader.ok(); ++i) {
        WORD c = wide ? reader.u16() : reader.u8();
        if (!reader.ok() || c == 0) break;
        if (wide)
            utf16.push_back(static_cast<char16_t>(c));
        else
            narrow.push_back(static_cast<char>(c));
    }
    // The target record keeps narrow text whatever the source form held, so UTF-16 is converted
    // here.
    if (wide)
        WideToAnsi(out, size, reinterpret_cast<LPCWSTR>(utf16.c_str()));
    else if (GetACP() == CP_UTF8)
        // A record stored before the code page became UTF-8 holds the legacy page's bytes.
        StrCopyBounded(out, size, orv::WideToAnsi(orv::StoredTextToWide(narrow)).c_str());
    else
        StrCopyBounded(out, size, narrow.c_str());
}

// Values a record of ours cannot mean are passed over: they would divide by zero or
// overflow further on.
bool ResolutionUsable(int dpi) { return dpi > 0 && dpi <= kMaxCustomResolution; }

// Takes a field when the form has it, the source's mask marks it and its value is usable, and
// marks it in the target at the same time. AppName and PrinterEm have no mask bit: for them a text
// that is not empty counts as set.
void MergePrivateForm(const void* part, const PrivateForm& form, XDM* xdm) {
    ByteReader reader(part, form.size);
    XdmPrivate& to = xdm->xp;
    auto word = [&](int offset) {
        reader.seek(static_cast<size_t>(offset));
        return reader.u16();
    };
    reader.seek(static_cast<size_t>(form.fieldMask));
    const DWORD mask = reader.u32();
    // The test for a negative offset must come before the seek, where -1 cast to size_t would be a
    // huge position. A refused value leaves both the field and its bit alone, so a JPEG quality of
    // 150 laid over the default 75 keeps 75.
    auto take = [&](int offset, DWORD bit, auto& field, auto usable) {
        if (offset < 0 || !(mask & bit)) return;
        WORD value = word(offset);
        if (!reader.ok() || !usable(value)) return;
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        to.FieldMask |= bit;
    };
    auto any = [](WORD) { return true; };
    // Margins are signed in the record but read as a WORD: 0xFFFF is -1 and is refused, 0x7FFF is
    // the largest one accepted.
    auto margin = [](WORD value) { return static_cast<SHORT>(value) >= 0; };

    // Sized for the longest texts of the forms, the 260 characters of PrinterEm and Exec, and
    // shared by all of them; each ReadString fills it anew, limited to the size of the field it is
    // meant for.
    char text[260];
    ReadString(reader, form.appName, 32, form.wide, text, sizeof to.AppName);
    // A record filled in by a shell or spooler process does not replace the name of the program
    // already there.
    if (text[0] && !IsSystemProcessName(text)) StrCopyBounded(to.AppName, sizeof to.AppName, text);

    take(form.resolution, XDMF_RESOLUTION, to.Resolution, [](WORD v) { return ResolutionUsable(v); });
    take(form.margins[0], XDMF_MARGINLEFT, to.MarginLeft, margin);
    take(form.margins[1], XDMF_MARGINTOP, to.MarginTop, margin);
    take(form.margins[2], XDMF_MARGINRIGHT, to.MarginRight, margin);
    take(form.margins[3], XDMF_MARGINBOTTOM, to.MarginBottom, margin);
    take(form.showDlg, XDMF_SHOWDLG, to.ShowDlg, any);
    // A marked ShowDlg of 0 is turned into 1 after the merge, so later code sees a nonzero value
    // wherever the source marked the field.
    if ((mask & XDMF_SHOWDLG) && to.ShowDlg == 0) to.ShowDlg = 1;
    take(form.compression, XDMF_COMPRESSION, to.Compression, any);
    if (form.defaultFont >= 0 && (mask & XDMF_DEFAULTFONT)) {
        ReadString(reader, form.defaultFont, 32, form.wide, text, sizeof to.DefaultFont);
        // An empty font name counts as none given: the font from the layer below stays, with its
        // bit as it was.
        if (text[0]) {
            StrCopyBounded(to.DefaultFont, sizeof to.DefaultFont, text);
            to.FieldMask |= XDMF_DEFAULTFONT;
        }
    }
    take(form.pathEscapes, XDMF_PATHESCAPES, to.PathEscapes, any);
    take(form.autoEm, XDMF_AUTOEM, to.AutoEm, any);
    take(form.units, XDMF_UNITS, to.Units, [](WORD v) { return v == 1 || v == 2; });
    if (form.printerEm >= 0) {
        ReadString(reader, form.printerEm, 260, form.wide, text, sizeof to.PrinterEm);
        if (text[0]) StrCopyBounded(to.PrinterEm, sizeof to.PrinterEm, text);
    }
    take(form.resDownSamp, XDMF_RESDOWNSAMP, to.ResDownSamp, [](WORD v) { return v > 0; });
    take(form.jpegQuality, XDMF_JPEGQUALITY, to.JpegQuality, [](WORD v) { return v >= 1 && v <= 100; });
    take(form.pdfAction, XDMF_PDFACTION, to.PdfAction, any);
    // Unlike the font, an empty text is taken here when it is marked, so an upper layer can clear
    // the Exec of a lower one.
    if (form.exec >= 0 && (mask & XDMF_EXEC)) {
        ReadString(reader, form.exec, 260, form.wide, text, sizeof to.Exec);
        StrCopyBounded(to.Exec, sizeof to.Exec, text);
        to.FieldMask |= XDMF_EXEC;
    }
}

// A program asks for a resolution through the public fields, and a driver takes them over
// the private part it carries: a program changes dmPrintQuality in the record
// DocumentProperties gave it and leaves the rest. Of the two fields, the one that differs
// from the resolution the record had is the one asked for. A resolution a user could set is
// taken as it is (a label printer's 203 dpi), else the next finer one the printer lists, so
// that nothing sized in dots grows or thins; the public fields then say what is used.
void TakePublicResolution(const DEVMODE* source, XDM* xdm) {
    XdmPrivate& xp = xdm->xp;
    DEVMODE& to = xdm->dm;
    const DWORD fields = source->dmFields;
    // Zero and negative values count as no request. Negative ones are the DEVMODE's named
    // qualities such as DMRES_HIGH (-4), not numbers of dots.
    const int quality = (fields & DM_PRINTQUALITY) && source->dmPrintQuality > 0 ? source->dmPrintQuality : 0;
    const int vertical = (fields & DM_YRESOLUTION) && source->dmYResolution > 0 ? source->dmYResolution : 0;
    // With 600 in the record, a program that sets dmPrintQuality to 300 and leaves dmYResolution
    // at 600 gets 300, as the quality differs. If it leaves the quality at 600 and sets
    // dmYResolution to 1200, the quality matches the record and the vertical value, 1200, is used.
    // Without a vertical value the quality stands.
    const int asked = quality && quality != xp.Resolution ? quality : vertical ? vertical : quality;
    if (asked) {
        xp.Resolution = AskedResolution(asked);
        xp.FieldMask |= XDMF_RESOLUTION;
    }
    if (!(xp.FieldMask & XDMF_RESOLUTION)) return;
    to.dmPrintQuality = to.dmYResolution = static_cast<short>(xp.Resolution);
    to.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
}

// A TCHAR field of 32 characters that need not end in a NUL.
std::basic_string<TCHAR> FieldText(const TCHAR* field, size_t count) {
    size_t n = 0;
    while (n < count && field[n]) ++n;
    return std::basic_string<TCHAR>(field, n);
}

// The whole field is cleared first, so that no tail of a longer earlier name stays behind the new
// terminator: the field is copied and stored at its full size. DM_FORMNAME is left to the caller.
void SetFormName(DEVMODE& dm, LPCTSTR name) {
    std::memset(dm.dmFormName, 0, sizeof dm.dmFormName);
    StrCopyBounded(reinterpret_cast<TCHAR*>(dm.dmFormName), CCHFORMNAME, name);
}

// A program names its paper by width and length (a roll's receipt, with no paper number) or
// lengthens or widens a standard paper, in tenths of a millimetre: the public fields
// override the size a paper number names. The paper is then one of the program's own,
// numbered as a user's paper that no list holds; a size that is the standard paper's keeps
// it. The custom papers of the printer's list are taken by their names and numbers alone
// (MergePublicDevMode).
void TakeProgramPaperSize(const DEVMODE* source, XDM* xdm) {
    DEVMODE& to = xdm->dm;
    const DWORD fields = source->dmFields;
    const bool width = (fields & DM_PAPERWIDTH) && source->dmPaperWidth > 0;
    const bool length = (fields & DM_PAPERLENGTH) && source->dmPaperLength > 0;
    if (!width && !length) return;
    // The paper the sizes change: the one named, else the record's.
    const bool named = (fields & DM_PAPERSIZE) && source->dmPaperSize != 0;
    // The paper named by the source wins over the record's, which MergePublicDevMode may have
    // changed just before.
    const PaperEntry* standard = FindStandardPaper(named ? source->dmPaperSize : to.dmPaperSize);
    int baseWidth = 0, baseLength = 0;
    if (standard) {
        // The list keeps sizes a hundred times finer than a DEVMODE: 210000 for a width of 210 mm
        // becomes 2100 tenths of a millimetre.
        baseWidth = standard->width / 100;
        baseLength = standard->height / 100;
    } else if (!named && to.dmPaperSize >= kFirstCustomPaper) {
        // When the record already holds a custom paper and the source names none, that paper
        // supplies the dimension the source leaves out.
        baseWidth = to.dmPaperWidth;
        baseLength = to.dmPaperLength;
    }
    // A dimension not given comes from the base paper: a 2100 by 2970 sheet with a length of 4000
    // asked for becomes 2100 by 4000.
    const int newWidth = width ? source->dmPaperWidth : baseWidth;
    const int newLength = length ? source->dmPaperLength : baseLength;
    // With no base paper to fill the gap, a lone width or length leaves the other at 0, and the
    // record's paper stays as it is.
    if (newWidth <= 0 || newLength <= 0) return;
    if (standard && newWidth == baseWidth && newLength == baseLength) return;
    // The same size as the custom paper already in the record keeps that paper, with its number
    // and name, instead of turning it into a nameless one.
    if (!named && !standard && newWidth == to.dmPaperWidth && newLength == to.dmPaperLength) return;
    to.dmPaperSize = kFirstCustomPaper;
    to.dmPaperWidth = static_cast<short>(newWidth);
    to.dmPaperLength = static_cast<short>(newLength);
    to.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    // The name of the former paper would contradict the new size, so both the text and its bit go.
    SetFormName(to, TEXT(""));
    to.dmFields &= ~static_cast<DWORD>(DM_FORMNAME);
}

// The program's base name in the ANSI code page, or empty for a system process.
void ProgramBaseName(char* out, int size) {
    out[0] = 0;
    TCHAR path[MAX_PATH];
    DWORD n = GetModuleFileName(nullptr, path, MAX_PATH);
    // GetModuleFileName returns the buffer size when it had to cut the path, so MAX_PATH means an
    // incomplete path, whose last part could be a wrong name; the result then stays empty.
    if (n == 0 || n >= MAX_PATH) return;
    std::basic_string<TCHAR> base = FindFileName(path);
    // Cuts at the last dot, so "my.app.exe" gives "my.app". IsSystemProcessName compares names
    // without their extension and relies on this.
    size_t dot = base.rfind(TEXT('.'));
    if (dot != std::basic_string<TCHAR>::npos) base.resize(dot);
#ifdef UNICODE
    WideToAnsi(out, size, base.c_str());
#else
    StrCopyBounded(out, size, base.c_str());
#endif
    if (IsSystemProcessName(out)) out[0] = 0;
}

}  // namespace

// Fills every part of the record, so it may be called on uninitialised memory. Texts that get no
// default here, such as PrinterEm and Exec, are empty from the memset.
void InitXdmDefaults(LPCTSTR printer, XDM* xdm) {
    std::memset(xdm, 0, sizeof *xdm);
    DEVMODE& dm = xdm->dm;
    if (printer && *printer) {
        LPCTSTR name = printer[0] == '\\' && printer[1] == '\\' ? SkipUncServer(printer) : printer;
        StrCopyBounded(reinterpret_cast<TCHAR*>(dm.dmDeviceName), CCHDEVICENAME, name);
    }
    dm.dmSpecVersion = 0x401;
    dm.dmDriverVersion = 0x200;
    // These two sizes tell every reader where the private part starts and how long it is;
    // PrivatePart and GetXdmPrivateVersion depend on them matching the structure.
    dm.dmSize = kXdmPublicSize;
    dm.dmDriverExtra = kXdmPrivateSize;
    dm.dmFields = kXdmDefaultFields;
    dm.dmOrientation = DMORIENT_PORTRAIT;
    dm.dmPaperSize = GetDefaultPaperNumber();
    // Must follow dmFields and dmPaperSize, since the name is looked up from both.
    SetFormNameFromPaperSize(xdm);
    dm.dmDefaultSource = 1;
    dm.dmCopies = 1;
    dm.dmPrintQuality = static_cast<short>(GetDefaultResolution());
    dm.dmColor = 2;
    dm.dmYResolution = static_cast<short>(GetDefaultResolution());
    dm.dmTTOption = 3;
    dm.dmLogPixels = GetDefaultResolution();
    dm.dmBitsPerPel = 24;
    dm.dmScale = 100;

    XdmPrivate& xp = xdm->xp;
    // Without this signature and version a merge would treat the record as a foreign one and pass
    // over its private part.
    xp.Signature = kXdmSignature;
    xp.Version = kXdmVersion;
    // Left empty in a system process; when this record is merged into another, an empty name keeps
    // the one already there.
    ProgramBaseName(xp.AppName, sizeof xp.AppName);
    xp.FieldMask = kXdmDefaultMask;
    xp.Resolution = GetDefaultResolution();
    xp.MarginLeft = xp.MarginTop = xp.MarginRight = xp.MarginBottom = 250;
    xp.ShowDlg = 1;
    xp.Compression = XDM_COMPRESS_JPEG | XDM_COMPRESS_DEFLATE | XDM_COMPRESS_REDUCE_COLORS | XDM_COMPRESS_DOWNSAMPLE;
#ifdef UNICODE
    WideToAnsi(xp.DefaultFont, sizeof xp.DefaultFont, Identity().defaultFontFace);
#else
    StrCopyBounded(xp.DefaultFont, sizeof xp.DefaultFont, Identity().defaultFontFace);
#endif
    xp.PathEscapes = 1;
    xp.Units = 1;
    xp.ResDownSamp = 96;
    xp.JpegQuality = 75;
    xp.PdfAction = XDM_ACTION_OPEN;
}

// Returns 1 for any valid DEVMODE, also one with no private part or that of another driver;
// callers must look at the version, where -1 means that only the public fields can be used. 0
// means the record itself is invalid. Both outputs may be null.
int GetXdmPrivateVersion(const DEVMODE* devMode, WORD* size, int* version) {
    if (size) *size = 0;
    if (version) *version = -1;
    if (!IsValidDevMode(devMode)) return 0;
    const WORD extra = devMode->dmDriverExtra;
    // Signature and version take four bytes; anything shorter cannot be identified.
    if (extra < 4) return 1;
    ByteReader reader(PrivatePart(devMode), extra);
    const WORD signature = reader.u16();
    const WORD found = reader.u16();
    if (signature != kXdmSignature) return 1;
    // The version number counts only together with the exact size belonging to it, because the
    // offsets of a form are meaningless in a part of another length. Version 3 has two sizes,
    // narrow and wide, and both are accepted in either build.
    bool matches = false;
    switch (found) {
    case 0: matches = extra == (kWideBuild ? kXdmSizeV0W : kXdmSizeV0); break;
    case 1: matches = extra == (kWideBuild ? kXdmSizeV1W : kXdmSizeV1); break;
    case 2: matches = extra == (kWideBuild ? kXdmSizeV2W : kXdmSizeV2); break;
    case 3: matches = extra == kXdmSizeV3 || extra == kXdmSizeV3W; break;
    case 4: matches = extra == kXdmSizeV4; break;
    case 5: matches = extra == kXdmPrivateSize; break;
    default: break;
    }
    if (matches) {
        if (size) *size = extra;
        if (version) *version = found;
    }
    return 1;
}

// Lays `source` over `xdm`; an invalid source changes nothing.
void MergeDevModeIntoXdm(const DEVMODE* source, XDM* xdm) {
    WORD size = 0;
    int version = -1;
    if (!GetXdmPrivateVersion(source, &size, &version)) return;
    const PrivateForm* form = FormOf(version, size);
    if (!form) {
        MergePublicDevMode(source, xdm);
        TakePublicResolution(source, xdm);
        return;
    }
    ByteReader reader(PrivatePart(source), form->size);
    reader.seek(static_cast<size_t>(form->fieldMask));
    const DWORD mask = reader.u32();
    reader.seek(static_cast<size_t>(form->resolution));
    const WORD resolution = reader.u16();
    if ((mask & XDMF_RESOLUTION) && ResolutionUsable(resolution)) {
        xdm->xp.Resolution = resolution;
        xdm->xp.FieldMask |= XDMF_RESOLUTION;
    }
    MergePublicDevMode(source, xdm);
    MergePrivateForm(PrivatePart(source), *form, xdm);
    // Must come last: it decides what a program asked for by comparing the public fields with the
    // private resolution, which by now is the one the source carried.
    TakePublicResolution(source, xdm);
}

void MergePublicDevMode(const DEVMODE* source, XDM* xdm) {
    DEVMODE& to = xdm->dm;
    const DWORD fields = source->dmFields;
    const bool customNumber = (fields & DM_PAPERSIZE) && source->dmPaperSize >= kFirstCustomPaper;
    if ((fields & DM_PAPERSIZE) && source->dmPaperSize != 0) {
        const short paper = source->dmPaperSize;
        if (FindStandardPaper(paper)) {
            to.dmPaperSize = paper;
            to.dmFields |= DM_PAPERSIZE;
            // A standard paper's size is its own: a custom paper's sizes left in the
            // record would, given back, make it that paper again.
            to.dmFields &= ~static_cast<DWORD>(DM_PAPERWIDTH | DM_PAPERLENGTH);
            to.dmPaperWidth = to.dmPaperLength = 0;
            SetFormNameFromPaperSize(xdm);
        } else if (paper >= kFirstCustomPaper) {
            // A custom paper is known by its name first: names are what the user sees and
            // keeps, where a number may have been given to another paper since.
            const PaperEntry* entry = nullptr;
            const std::basic_string<TCHAR> form =
                FieldText(reinterpret_cast<const TCHAR*>(source->dmFormName), CCHFORMNAME);
            // FindById is the fallback for a record without a form name, or with a name the list
            // does not have.
            if ((fields & DM_FORMNAME) && !form.empty()) entry = CustomPapers().FindByName(form.c_str());
            if (!entry) entry = CustomPapers().FindById(paper);
            // Sizes are tenths of a millimetre, as in every DEVMODE.
            const int width = entry ? entry->width / 100 : 0;
            const int length = entry ? entry->height / 100 : 0;
            const bool sized = (fields & DM_PAPERWIDTH) && (fields & DM_PAPERLENGTH) && source->dmPaperWidth > 0 &&
                               source->dmPaperLength > 0;
            // The list's number and size replace those in the source, so a paper renumbered or
            // resized since is taken as it is now. Sizes must fit a short, up to 32767 or about
            // 3.27 m; a listed paper beyond that is passed over and the record keeps its paper.
            if (entry && width > 0 && length > 0 && width <= SHRT_MAX && length <= SHRT_MAX) {
                to.dmPaperSize = entry->number;
                to.dmPaperWidth = static_cast<short>(width);
                to.dmPaperLength = static_cast<short>(length);
                SetFormName(to, entry->name);
                to.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_FORMNAME;
            } else if (!entry && sized) {
                // A paper unknown to the list is usable only if the record brings both dimensions;
                // it then keeps its own number, and its name if it has one.
                to.dmPaperSize = paper;
                to.dmPaperWidth = source->dmPaperWidth;
                to.dmPaperLength = source->dmPaperLength;
                to.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
                const bool formNamed = (fields & DM_FORMNAME) && !form.empty();
                SetFormName(to, formNamed ? form.c_str() : TEXT(""));
                if (formNamed)
                    to.dmFields |= DM_FORMNAME;
                else
                    to.dmFields &= ~static_cast<DWORD>(DM_FORMNAME);
            }
        }
    }
    // Not run for a custom number: the branch above has settled its size, and this call would
    // replace the listed paper's number with kFirstCustomPaper and drop its name.
    if (!customNumber) TakeProgramPaperSize(source, xdm);
    if ((fields & DM_ORIENTATION) &&
        (source->dmOrientation == DMORIENT_PORTRAIT || source->dmOrientation == DMORIENT_LANDSCAPE)) {
        to.dmOrientation = source->dmOrientation;
        to.dmFields |= DM_ORIENTATION;
    }
    // Copies a marked field as it is, without a range check. The raw resolutions taken this way
    // are replaced in TakePublicResolution once the record has a marked private resolution.
    auto copy = [&](DWORD bit, auto DEVMODE::*field) {
        if (!(fields & bit)) return;
        to.*field = source->*field;
        to.dmFields |= bit;
    };
    copy(DM_DEFAULTSOURCE, &DEVMODE::dmDefaultSource);
    copy(DM_PRINTQUALITY, &DEVMODE::dmPrintQuality);
    copy(DM_YRESOLUTION, &DEVMODE::dmYResolution);
    // The printer makes one copy (its DC_COPIES): a program asking more learns that it makes
    // them itself. Colour is colour or monochrome; anything else is refused.
    if ((fields & DM_COPIES) && source->dmCopies > 0) {
        to.dmCopies = std::min<short>(source->dmCopies, kXdmMaxCopies);
        to.dmFields |= DM_COPIES;
    }
    if ((fields & DM_COLOR) && (source->dmColor == DMCOLOR_MONOCHROME || source->dmColor == DMCOLOR_COLOR)) {
        to.dmColor = source->dmColor;
        to.dmFields |= DM_COLOR;
    }
    copy(DM_BITSPERPEL, &DEVMODE::dmBitsPerPel);
    if (fields & DM_SCALE) to.dmScale = source->dmScale;
}

// These entry points are for a caller that already knows the version. They check neither signature
// nor length, so `part` must hold the form's full size.
void MergePrivateV0(const void* part, XDM* xdm) { MergePrivateForm(part, kWideBuild ? kFormV0W : kFormV0, xdm); }
void MergePrivateV1(const void* part, XDM* xdm) { MergePrivateForm(part, kWideBuild ? kFormV1W : kFormV1, xdm); }
void MergePrivateV2(const void* part, XDM* xdm) { MergePrivateForm(part, kWideBuild ? kFormV2W : kFormV2, xdm); }
void MergePrivateV3(const void* part, XDM* xdm) { MergePrivateForm(part, kFormV4, xdm); }
void MergePrivateV3Wide(const void* part, XDM* xdm) { MergePrivateForm(part, kFormW, xdm); }
void MergePrivateV4(const void* part, XDM* xdm) { MergePrivateForm(part, kFormV4, xdm); }
void MergePrivateV5(const void* part, XDM* xdm) { MergePrivateForm(part, kFormV5, xdm); }

// `reference` is a record showing which private layout the receiver knows; without one the current
// layout is assumed. The destination must have room for the source's public part and, when it is
// copied, the private one.
BOOL CopyXdm(DEVMODE* destination, const DEVMODE* source, const DEVMODE* reference) {
    if (!destination || !IsValidDevMode(source)) return FALSE;
    int version = kXdmVersion;
    if (reference) GetXdmPrivateVersion(reference, nullptr, &version);
    const WORD extra = source->dmDriverExtra;
    // A reference with an older, foreign or unrecognised private part leaves `version` different,
    // and the copy is then reduced to the public part.
    if (version == kXdmVersion && extra <= kXdmPrivateSize) {
        std::memmove(destination, source, source->dmSize + extra);
    } else {
        std::memmove(destination, source, source->dmSize);
        // The copied header still announces private bytes that did not come along, so the count is
        // set to 0.
        destination->dmDriverExtra = 0;
    }
    return TRUE;
}

// Names standard papers only. For a custom number the name is cleared, so a caller that wants a
// custom name has to set it afterwards.
DWORD SetFormNameFromPaperSize(XDM* xdm) {
    DEVMODE& dm = xdm->dm;
    const PaperEntry* entry = (dm.dmFields & DM_PAPERSIZE) ? FindStandardPaper(dm.dmPaperSize) : nullptr;
    if (entry) {
        SetFormName(dm, entry->name);
        dm.dmFields |= DM_FORMNAME;
    } else {
        std::memset(dm.dmFormName, 0, sizeof dm.dmFormName);
        dm.dmFields &= ~static_cast<DWORD>(DM_FORMNAME);
    }
    return dm.dmFields;
}

void ResetCustomPaper(XDM* xdm) {
    DEVMODE& dm = xdm->dm;
    dm.dmFields &= ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH);
    dm.dmPaperLength = dm.dmPaperWidth = 0;
    // The number is replaced before the name is derived from it. A standard paper keeps its number
    // and loses just the stray sizes.
    if ((dm.dmFields & DM_PAPERSIZE) && dm.dmPaperSize >= kFirstCustomPaper) dm.dmPaperSize = GetDefaultPaperNumber();
    SetFormNameFromPaperSize(xdm);
}

// Compares without regard to case and expects a base name: "EXPLORER" matches, "explorer.exe" does
// not.
BOOL IsSystemProcessName(LPCSTR name) {
    if (!name) return FALSE;
    for (LPCSTR system : {"csrss", "explorer", "rundll32", "spoolss"})
        if (lstrcmpiA(name, system) == 0) return TRUE;
    return FALSE;
}

BOOL IsDevModeWithin(const DEVMODE* devMode, size_t available) {
    // The order matters: the space for a whole DEVMODE is checked before IsValidDevMode looks at
    // the fields, and the record's own sizes are added up after it has been accepted.
    return devMode && available >= sizeof(DEVMODE) && IsValidDevMode(devMode) &&
           static_cast<size_t>(devMode->dmSize) + devMode->dmDriverExtra <= available;
}
