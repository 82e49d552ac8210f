// Font lists and the font mapper.
#include "FontCatalog.h"

#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/memory.h>

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace orv::gdi {

namespace {

std::u16string FromUtf8(const FcChar8* text) { return orv::Utf8ToWide(reinterpret_cast<const char*>(text)); }

// Whether a file begins as an sfnt font or collection does ('OTTO', 'ttcf', 1.0).
bool IsSfntFile(const char* path) {
    unsigned char head[4] = {};
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    const bool read = std::fread(head, 1, 4, file) == 4;
    std::fclose(file);
    // A file shorter than four bytes fails the read and counts as no font. The comparison goes by
    // length because the 1.0 tag begins with a zero byte, which would end a string comparison.
    return read && (std::memcmp(head, "OTTO", 4) == 0 || std::memcmp(head, "ttcf", 4) == 0 ||
                    std::memcmp(head, "\0\1\0\0", 4) == 0);
}

// Windows faces and the installed families that stand in for them, best first.
const std::map<std::u16string, std::vector<std::u16string>>& Aliases() {
    // Built on the first call and shared from then on, so callers may hold the reference.
    static const std::map<std::u16string, std::vector<std::u16string>> table = [] {
        std::map<std::u16string, std::vector<std::u16string>> t;
        auto add = [&](std::initializer_list<const char16_t*> faces, std::vector<std::u16string> targets) {
            for (const char16_t* face : faces) {
                std::u16string key(face);
                // Resolve folds the requested name with the same function before its lookup. Both
                // sides have to fold alike, or a face listed here is never found.
                for (auto& c : key) c = u16tolower(c);
                t[key] = targets;
            }
        };
        add({u"Arial", u"Helvetica", u"Arial Narrow", u"Microsoft Sans Serif", u"MS Sans Serif", u"MS Shell Dlg",
             u"System"},
            {u"Liberation Sans", u"DejaVu Sans"});
        add({u"Times New Roman", u"Times", u"MS Serif", u"Tms Rmn"}, {u"Liberation Serif", u"DejaVu Serif"});
        add({u"Courier New", u"Courier", u"Fixedsys", u"Terminal"}, {u"Liberation Mono", u"DejaVu Sans Mono"});
        add({u"Symbol", u"Wingdings", u"Webdings", u"Marlett", u"Tahoma", u"Verdana", u"Segoe UI", u"MS Shell Dlg 2",
             u"Lucida Sans Unicode", u"Calibri", u"Trebuchet MS"},
            {u"DejaVu Sans", u"Liberation Sans"});
        add({u"Georgia", u"Cambria", u"Book Antiqua", u"Garamond"}, {u"DejaVu Serif", u"Liberation Serif"});
        add({u"Lucida Console", u"Consolas"}, {u"DejaVu Sans Mono", u"Liberation Mono"});
        add({u"MS Mincho", u"\uFF2D\uFF33 \u660E\u671D", u"MS PMincho", u"\uFF2D\uFF33 \uFF30\u660E\u671D"},
            {u"IPAMincho", u"IPAPMincho"});
        add({u"MS Gothic", u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", u"MS PGothic", u"MS UI Gothic", u"Meiryo"},
            {u"IPAGothic", u"IPAPGothic", u"IPAMincho"});
        add({u"SimSun", u"NSimSun", u"SimHei", u"MingLiU", u"PMingLiU", u"Microsoft YaHei", u"Microsoft JhengHei"},
            {u"WenQuanYi Zen Hei", u"WenQuanYi Zen Hei Sharp"});
        return t;
    }();
    return table;
}

// An empty list means no preference: Fallback then goes on to look at the installed faces for one
// that covers the charset.
const std::vector<std::u16string>& PreferredForCharset(BYTE charset) {
    static const std::vector<std::u16string> japanese = {u"IPAMincho", u"IPAPMincho", u"IPAGothic"};
    static const std::vector<std::u16string> chinese = {u"WenQuanYi Zen Hei", u"WenQuanYi Zen Hei Sharp"};
    static const std::vector<std::u16string> none;
    switch (charset) {
    case SHIFTJIS_CHARSET: return japanese;
    case GB2312_CHARSET:
    case CHINESEBIG5_CHARSET: return chinese;
    default: return none;
    }
}

// The low two bits carry the pitch and the high four the family. Fixed pitch is tested first and
// wins: 0x11 (fixed, roman) gives the mono list, 0x12 (variable, roman) the serif one, and 0 the
// sans one.
const std::vector<std::u16string>& PreferredForPitch(BYTE pitchAndFamily) {
    static const std::vector<std::u16string> mono = {u"DejaVu Sans Mono", u"Liberation Mono"};
    static const std::vector<std::u16string> serif = {u"DejaVu Serif", u"Liberation Serif"};
    static const std::vector<std::u16string> sans = {u"DejaVu Sans", u"Liberation Sans"};
    if ((pitchAndFamily & 3) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN) return mono;
    if ((pitchAndFamily & 0xF0) == FF_ROMAN) return serif;
    return sans;
}

// Turns a fontconfig width in percent into the OpenType width class 1 to 9 by taking the nearest
// step. For 80 the distances are 5 to 75 and 7.5 to 87.5, so the result is class 3. The comparison
// is strict, so a tie stays with the narrower class.
int WidthClassFromFontconfig(double width) {
    static const double steps[] = {50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
    int best = 5;
    double distance = 1e9;
    for (int i = 0; i < 9; ++i) {
        if (std::fabs(steps[i] - width) < distance) {
            distance = std::fabs(steps[i] - width);
            best = i + 1;
        }
    }
    return best;
}

// The names hold full names as well as families, so a request for one style by its full name
// matches too.
bool NamesContain(const FaceEntry& entry, const std::u16string& name) {
    for (const auto& n : entry.names)
        if (EqualNoCase(n, name)) return true;
    return false;
}

// For these charsets coverage is not checked: neither Fallback nor the scoring in Resolve turns a
// face down for lacking one of them. DEFAULT_CHARSET belongs here since it asks for nothing in
// particular.
bool IsLatinCharset(BYTE charset) {
    return charset == ANSI_CHARSET || charset == DEFAULT_CHARSET || charset == MAC_CHARSET || charset == OEM_CHARSET;
}

}  // namespace

namespace {

// Holds the lock over all three steps; ReleaseIdleFaces takes it again, which the recursive mutex
// allows. Realised fonts are forgotten first, because a face that something else still references
// is not released.
void ReleaseIdleFonts() {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    ForgetRealisedFonts();
    FontCatalog::Instance().ReleaseIdleFaces();
    ReleaseIdleShapingFonts();
}

}  // namespace

FontCatalog& FontCatalog::Instance() {
    // Allocated and never deleted, so the catalog still exists when the exit handler and other
    // late callers use it. The releaser is registered once, together with the creation.
    static auto* catalog = [] {
        orv::AddWorkingSetReleaser(&ReleaseIdleFonts);
        return new FontCatalog;
    }();
    return *catalog;
}

void FontCatalog::ReleaseIdleFaces() {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    for (auto* list : {&appFaces_, &systemFaces_})
        for (const auto& entry : *list) {
            // A count of one means that only this entry holds the face. A higher count means it is
            // in use elsewhere, and dropping it here would free nothing and cause a second copy to
            // be opened later.
            if (!entry->face || entry->face.use_count() > 1) continue;
            // The face goes before the blob is looked at, so that a reference the face held no
            // longer counts. The entry itself stays listed, and OpenEntry maps and opens it again
            // on the next use.
            entry->face.reset();
            // A font added from a file or from memory keeps its bytes: the path may be gone.
            if (entry->owner == 0 && entry->blob.use_count() == 1) entry->blob.reset();
        }
}

// Fills systemFaces_ once, either from the kept list or by asking fontconfig. The public methods
// that need the list call this first, with the lock held. The flag is set before any work, so a
// failed listing is not tried again.
void FontCatalog::LoadSystemFonts() {
    if (systemLoaded_) return;
    systemLoaded_ = true;
    std::atexit([] { Instance().AtExit(); });
    // Kept only on a machine in use: a process without one (a font tool, a test of fonts
    // alone) would otherwise make one in the user's home.
    if (const std::string root = orv::MachineRootInUse(); !root.empty()) {
        // A folder set here also tells ListSystemFonts to record its result for later processes;
        // left empty, nothing is kept.
        keptFolder_ = root + "/drive_c/Documents and Settings/" + orv::UserName() + "/Local Settings/Application Data";
        std::string why;
        // On this route fontconfig's configuration is not loaded at all. Config loads it later, if
        // a linked family has to be looked up.
        if (ReadKeptFontList(KeptPath(), kept_, why) && kept_.StillTrue(FcGetVersion(), why)) {
            for (const KeptFace& face : kept_.faces) {
                auto entry = std::make_shared<FaceEntry>();
                entry->path = face.path;
                entry->index = face.index;
                entry->names = face.names;
                entry->family = face.family;
                entry->style = face.style;
                entry->weight = face.weight;
                entry->italic = face.italic;
                entry->widthClass = face.widthClass;
                entry->charsets = face.charsets;
                systemFaces_.push_back(std::move(entry));
            }
            // Empty families are carried over too: they record that no face was found for a
            // character, which saves repeating that search.
            for (const auto& [key, family] : kept_.linked) linked_[key] = family;
            keepable_ = true;
            return;
        }
        // ListSystemFonts appends to the faces and stamps, so whatever was read from the outdated
        // list has to be cleared first.
        kept_ = KeptFontList();  // made again below
    }
    ListSystemFonts();
}

// What the kept list of a fresh listing rests on: the files fontconfig read and their
// folders (a file added to conf.d), the font folders it was told of (also those missing),
// and the places of the user's own configuration, which are only read when there.
void FontCatalog::StampConfiguration(void* config) {
    // A set, because many files share a folder: two files in conf.d add their own paths but the
    // folder only once.
    std::set<std::string> paths;
    auto add = [&](FcStrList* list, bool withFolder) {
        while (FcChar8* item = FcStrListNext(list)) {
            const std::string path = reinterpret_cast<const char*>(item);
            paths.insert(path);
            if (withFolder && path.find('/') != std::string::npos) paths.insert(path.substr(0, path.rfind('/')));
        }
        FcStrListDone(list);
    };
    add(FcConfigGetConfigFiles(static_cast<FcConfig*>(config)), true);
    add(FcConfigGetFontDirs(static_cast<FcConfig*>(config)), false);
    const char* home = std::getenv("HOME");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME wins when set and not empty, then .config below HOME. With neither, the
    // string stays empty and no user configuration is stamped.
    const std::string userConfig =
        configHome && *configHome ? configHome : home && *home ? std::string(home) + "/.config" : std::string();
    if (!userConfig.empty()) paths.insert({userConfig + "/fontconfig/fonts.conf", userConfig + "/fontconfig/conf.d"});
    if (home && *home) paths.insert({std::string(home) + "/.fonts.conf", std::string(home) + "/.fonts.conf.d"});
    for (const std::string& path : paths) kept_.stamps.push_back(PathStamp::Of(path));
}

// Asks fontconfig for the installed fonts, keeps the sfnt faces with their matching data, sorts
// them and, where there is a folder for it, records the result. Files are not opened as faces
// here; that waits for OpenEntry.
void FontCatalog::ListSystemFonts() {
    // Taken before the configuration is read, so that a change made during the listing compares as
    // recent in the check at the end.
    timespec started{};
    clock_gettime(CLOCK_REALTIME, &started);
    auto* config = FcInitLoadConfigAndFonts();
    // Set even on failure, so that Config does not repeat a load that has just failed. The system
    // list then stays empty and nothing is kept.
    configTried_ = true;
    if (!config) return;
    config_ = config;
    FcPattern* pattern = FcPatternCreate();
    // The patterns that come back hold only the properties named here. A property read in the loop
    // below has to be in this list, or its lookup fails.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                            FC_WIDTH, FC_CHARSET, FC_VARIABLE, FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    std::set<std::pair<std::string, int>> seen;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        int index = 0;
        FcBool variable = FcFalse;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        // sfnt faces only: TrueType outlines, or OpenType ones in CFF (a bare CFF or Type 1
        // file is no sfnt and stays out).
        FcChar8* format = nullptr;
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
        const std::string formatName = reinterpret_cast<const char*>(format);
        if (formatName != "TrueType" && !(formatName == "CFF" && IsSfntFile(reinterpret_cast<const char*>(file))))
            continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcPatternGetBool(font, FC_VARIABLE, 0, &variable);
        // The upper 16 bits of a fontconfig index number the named instance and the lower 16 the
        // face in the file. An index of 0x20000 is the second instance of face 0 and is skipped.
        if (variable || (index >> 16) != 0) continue;  // variation instances are no TrueType faces of their own
        // Links are resolved so that a file reached by two paths is listed once. LinkedFamily
        // resolves its paths the same way to compare them with these. If resolving fails, the path
        // is used as given.
        char* real = realpath(reinterpret_cast<const char*>(file), nullptr);
        std::string path = real ? real : reinterpret_cast<const char*>(file);
        free(real);
        if (!seen.insert({path, index}).second) continue;

        auto entry = std::make_shared<FaceEntry>();
        entry->path = path;
        entry->index = index;
        FcChar8* text = nullptr;
        for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &text) == FcResultMatch; ++n) {
            entry->names.push_back(FromUtf8(text));
            // The first family name becomes the one the face is listed and sorted under; the
            // others serve only for matching.
            if (n == 0) entry->family = entry->names.back();
        }
        for (int n = 0; FcPatternGetString(font, FC_FULLNAME, n, &text) == FcResultMatch; ++n)
            entry->names.push_back(FromUtf8(text));
        if (FcPatternGetString(font, FC_STYLE, 0, &text) == FcResultMatch) entry->style = FromUtf8(text);
        int integer = 0;
        double real_value = 0;
        // Fontconfig has its own weight scale, so the value is converted to the one LOGFONTW uses:
        // its bold, 200, becomes 700. Without a weight the entry keeps its default.
        if (FcPatternGetInteger(font, FC_WEIGHT, 0, &integer) == FcResultMatch)
            entry->weight = FcWeightToOpenType(integer);
        else if (FcPatternGetDouble(font, FC_WEIGHT, 0, &real_value) == FcResultMatch)
            entry->weight = static_cast<int>(FcWeightToOpenTypeDouble(real_value));
        // Oblique counts as italic, as does anything else that is not roman.
        if (FcPatternGetInteger(font, FC_SLANT, 0, &integer) == FcResultMatch) entry->italic = integer != FC_SLANT_ROMAN;
        if (FcPatternGetInteger(font, FC_WIDTH, 0, &integer) == FcResultMatch)
            entry->widthClass = WidthClassFromFontconfig(integer);
        else if (FcPatternGetDouble(font, FC_WIDTH, 0, &real_value) == FcResultMatch)
            entry->widthClass = WidthClassFromFontconfig(real_value);
        FcCharSet* chars = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) == FcResultMatch) {
            for (BYTE charset : KnownCharsets()) {
                const auto& samples = CharsetSamples(charset);
                // A charset counts as covered only when the font has every sample character. One
                // without samples is not claimed.
                bool covered = !samples.empty();
                for (char32_t c : samples) covered = covered && FcCharSetHasChar(chars, c);
                if (covered) entry->charsets |= CharsetBit(charset);
            }
        }
        // Fallback goes from an entry to its family by name, and an empty name finds nothing, so a
        // face without a family is left out.
        if (entry->family.empty()) continue;
        systemFaces_.push_back(entry);
    }
    // Gives an order that does not depend on fontconfig's. It matters beyond neat listings:
    // Resolve takes the first of equally good faces, so ties come out the same from run to run.
    // Path and index settle what the style leaves equal.
    std::sort(systemFaces_.begin(), systemFaces_.end(), [](const auto& a, const auto& b) {
        if (a->family != b->family) return a->family < b->family;
        if (a->weight != b->weight) return a->weight < b->weight;
        if (a->italic != b->italic) return a->italic < b->italic;
        if (a->path != b->path) return a->path < b->path;
        return a->index < b->index;
    });
    // Frees the patterns together with the strings and character sets read from them; the entries
    // hold their own copies.
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);

    if (keptFolder_.empty()) return;
    kept_.fontconfigVersion = static_cast<uint32_t>(FcGetVersion());
    kept_.environment = KeptFontList::CurrentEnvironment();
    StampConfiguration(config);
    // Has to come after the sort, because the faces of a kept list are taken in stored order and
    // not sorted again.
    for (const auto& entry : systemFaces_)
        kept_.faces.push_back({entry->path, entry->index, entry->names, entry->family, entry->style, entry->weight,
                               entry->italic, entry->widthClass, entry->charsets});
    // A change in the seconds around the listing may not show in its stamps (a folder
    // written again within its clock's step): such a list is not kept.
    for (const PathStamp& stamp : kept_.stamps)
        if (stamp.exists && stamp.seconds >= started.tv_sec - 2) return;
    keepable_ = true;
    SaveKept();
}

std::string FontCatalog::KeptPath() const { return keptFolder_ + "/fontlist.dat"; }

void FontCatalog::SaveKept() {
    // The profile exists on every machine; the folders below it are made when missing.
    const std::string local = keptFolder_.substr(0, keptFolder_.rfind('/'));
    mkdir(local.c_str(), 0700);
    mkdir(keptFolder_.c_str(), 0700);
    WriteKeptFontList(KeptPath(), kept_);
    keptChanged_ = false;
}

void FontCatalog::AtExit() {
    // Only tries the lock, since waiting at exit for a thread that holds it could hang the
    // process.
    std::unique_lock<std::recursive_mutex> guard(FontLock(), std::try_to_lock);
    if (!guard.owns_lock()) return;  // another thread still works with the fonts
    if (keepable_ && keptChanged_) SaveKept();
    // Given back, or LeakSanitizer counts fontconfig's internals as lost.
    if (void* config = std::exchange(config_, nullptr)) FcConfigDestroy(static_cast<FcConfig*>(config));
}

void* FontCatalog::Config() {
    // Tried once: a configuration that does not load would cost its reading at every
    // character a face lacks.
    if (!config_ && !configTried_) config_ = FcInitLoadConfigAndFonts();
    configTried_ = true;
    return config_;
}

// Finds the family that supplies a character the asking face lacks. Fontconfig sorts its fonts by
// closeness to the family and style, and the first one that has the character and is listed in
// this catalog wins. The result is a family name, empty when none fits, and is remembered under
// the full set of arguments.
std::u16string FontCatalog::LinkedFamily(const std::u16string& family, int weight, bool italic, char32_t code,
                                         Presentation presentation) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    LoadSystemFonts();
    auto key = std::make_tuple(family, weight, italic, code, presentation);
    // Remembered misses return here as well, so a character that no font has costs one search and
    // not one at each use.
    if (auto known = linked_.find(key); known != linked_.end()) return known->second;
    std::u16string found;
    auto* config = static_cast<FcConfig*>(Config());
    FcPattern* pattern = config ? FcPatternCreate() : nullptr;
    FcCharSet* wanted = pattern ? FcCharSetCreate() : nullptr;
    if (pattern && wanted) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(orv::WideToUtf8(family).c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcCharSetAddChar(wanted, code);
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        // Fontconfig needs both substitutions before sorting: the first applies the configured
        // rules, such as replacement families, and the second fills in properties left unset.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // Trimming is off, so fonts that add no characters over those before them stay in the
        // list. One of them may be the first that this catalog can use.
        FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
        // The first that has the character and is one of the faces this catalog selects. A
        // character shown as an emoji by default goes to a colour face first, one that opens;
        // one asked for in a presentation goes only to a face of that kind.
        enum Pass { kColour, kOutline, kAny };
        // Passes run in order until one finds a family. U+1F600, an emoji by default, tries colour
        // faces and then any face when no presentation is asked for; the letter A goes straight to
        // any face. An explicit presentation has one pass and may end with nothing.
        std::vector<Pass> passes;
        if (presentation == Presentation::Emoji) passes = {kColour};
        else if (presentation == Presentation::Text) passes = {kOutline};
        else if (u_hasBinaryProperty(UChar32(code), UCHAR_EMOJI_PRESENTATION)) passes = {kColour, kAny};
        else passes = {kAny};
        for (const Pass pass : passes)
            for (int i = 0; sorted && i < sorted->nfont && found.empty(); ++i) {
                FcPattern* font = sorted->fonts[i];
                FcCharSet* chars = nullptr;
                FcChar8* file = nullptr;
                FcBool color = FcTrue;
                int index = 0;
                if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
                    !FcCharSetHasChar(chars, code) || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
                    continue;
                // A font that does not say whether it is coloured is not ruled out here; the
                // colour pass decides by opening the face below.
                const bool known = FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch;
                if ((pass == kColour && known && !color) || (pass == kOutline && known && color)) continue;
                FcPatternGetInteger(font, FC_INDEX, 0, &index);
                char* real = realpath(reinterpret_cast<const char*>(file), nullptr);
                const std::string path = real ? real : reinterpret_cast<const char*>(file);
                free(real);
                // Another style of the asking family (its bold, say) is no help: the family is
                // realised in the asking style, whose face lacks the character.
                for (const auto& entry : systemFaces_)
                    if (entry->path == path && entry->index == index && !entry->broken && !entry->hidden) {
                        // This leaves only the loop over the entries; the search goes on with the
                        // next font in fontconfig's order.
                        if (entry->family == family) break;
                        if (pass == kColour) {
                            // Opening proves that the file can be used as well as that it has
                            // colour. A failure marks the entry broken, so later searches pass it
                            // by.
                            const std::shared_ptr<FontFace> face = OpenEntry(*entry);
                            if (!face || !face->IsColor()) break;
                        }
                        // Colour tables fontconfig did not see show once the face is open.
                        if (pass == kOutline && entry->face && entry->face->IsColor()) break;
                        found = entry->family;
                        break;
                    }
            }
        if (sorted) FcFontSetDestroy(sorted);
    }
    if (wanted) FcCharSetDestroy(wanted);
    if (pattern) FcPatternDestroy(pattern);
    // Stored whatever the outcome. The kept list below takes it only when there was a
    // configuration, because a miss caused by a failed load says nothing about the fonts and
    // should not reach later processes.
    linked_[key] = found;
    // Kept for the next processes, up to a bound that no real document's text reaches.
    if (keepable_ && config && kept_.linked.size() < 65536) {
        kept_.linked.emplace_back(key, found);
        keptChanged_ = true;
    }
    return found;
}

// Fonts added by the application are described from the opened face itself, whereas installed ones
// get their data from fontconfig or the kept list.
void FontCatalog::FillFromFace(FaceEntry& entry, const FontFace& face) {
    entry.names = face.MatchNames();
    entry.family = face.Names().family;
    entry.style = face.Names().style;
    entry.weight = face.Weight();
    entry.italic = face.IsItalic();
    // Width classes run from 1 to 9. A missing OS/2 table or a value outside that range, such as
    // 0, counts as the normal width 5.
    entry.widthClass = face.os2.present && face.os2.widthClass >= 1 && face.os2.widthClass <= 9 ? face.os2.widthClass : 5;
    entry.charsets = face.CharsetMask();
}

// Opens a listed face on first need and remembers it in the entry. A failure is remembered too:
// the entry is marked broken, FindFamily no longer returns it, and further calls return null
// without touching the file. Callers hold the lock.
std::shared_ptr<FontFace> FontCatalog::OpenEntry(FaceEntry& entry) {
    if (entry.face || entry.broken) return entry.face;
    // The bytes may still be there from before, either because the font was added from memory or
    // because only the face was released.
    if (!entry.blob) {
        entry.blob = FontBlob::MapFile(entry.path);
        if (entry.blob && entry.owner == 0) entry.blob->MarkInstalled();
    }
    std::string why;
    if (entry.blob) entry.face = FontFace::Open(entry.blob, entry.index, &why);
    if (!entry.face) {
        entry.broken = true;
        entry.blob.reset();
        return nullptr;
    }
    // Added fonts need no such step, since FillFromFace has already taken their whole mask from
    // the face.
    if (entry.owner == 0) {
        // A symbol font's coverage is only known from its character map.
        entry.charsets |= entry.face->CharsetMask() & CharsetBit(SYMBOL_CHARSET);
    }
    return entry.face;
}

// Returns the matching faces that are not broken, added ones before installed ones, which lets an
// added font win a tie in Resolve. Hidden faces are included: they can be asked for by name and
// are left out only when listing.
std::vector<std::shared_ptr<FaceEntry>> FontCatalog::FindFamily(const std::u16string& name) {
    std::vector<std::shared_ptr<FaceEntry>> found;
    if (name.empty()) return found;
    for (auto* list : {&appFaces_, &systemFaces_})
        for (const auto& entry : *list)
            if (!entry->broken && NamesContain(*entry, name)) found.push_back(entry);
    return found;
}

// Chooses a family when neither the name nor its alias is installed. Each step runs only if those
// before it found nothing, from the closest wish (pitch and charset together) down to whatever is
// there. The result is empty only when no step finds a usable face.
std::vector<std::shared_ptr<FaceEntry>> FontCatalog::Fallback(BYTE charset, BYTE pitchAndFamily) {
    auto family = [&](const std::vector<std::u16string>& names, bool needCharset) {
        for (const auto& name : names) {
            auto found = FindFamily(name);
            // Only the faces that cover the charset stay, so a family may come back with some of
            // its styles missing.
            if (needCharset)
                found.erase(std::remove_if(found.begin(), found.end(),
                                           [&](const auto& e) { return !(e->charsets & CharsetBit(charset)); }),
                            found.end());
            if (!found.empty()) return found;
        }
        return std::vector<std::shared_ptr<FaceEntry>>{};
    };
    std::vector<std::shared_ptr<FaceEntry>> found;
    // For SHIFTJIS_CHARSET with no pitch given, this tries DejaVu Sans and Liberation Sans if they
    // cover it, then the IPA families, and then the other visible faces. Latin and symbol requests
    // skip all of it.
    if (!IsLatinCharset(charset) && charset != SYMBOL_CHARSET) {
        found = family(PreferredForPitch(pitchAndFamily), true);
        if (found.empty()) found = family(PreferredForCharset(charset), true);
        if (found.empty()) {
            for (auto* list : {&appFaces_, &systemFaces_})
                for (const auto& entry : *list)
                    if (!entry->broken && !entry->hidden && (entry->charsets & CharsetBit(charset))) {
                        // every face of the first family that covers the charset
                        found = FindFamily(entry->family);
                        break;
                    }
        }
    }
    // Here the charset is given up: a face of the right pitch that may lack the characters is
    // better than none.
    if (found.empty()) found = family(PreferredForPitch(pitchAndFamily), false);
    if (found.empty()) found = family({u"DejaVu Sans", u"Liberation Sans"}, false);
    if (found.empty()) {
        // Unlike the search by charset above, this one takes hidden faces too.
        for (auto* list : {&systemFaces_, &appFaces_})
            for (const auto& entry : *list)
                if (!entry->broken) {
                    found = FindFamily(entry->family);
                    break;
                }
    }
    return found;
}

// Maps a logical font to an open face in three steps: the name as installed, its aliases, then
// Fallback. Within the family found, the face with the lowest score is opened. The match says
// which style the caller still has to simulate; its face is null when nothing can be opened.
FontMatch FontCatalog::Resolve(const LOGFONTW& font) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    LoadSystemFonts();
    // The name may fill the whole array without a terminator, so its length is bounded by
    // LF_FACESIZE.
    std::u16string name(font.lfFaceName, u16nlen(font.lfFaceName, LF_FACESIZE));
    // On Windows a leading @ asks for the vertical variant of a face; here it finds the same face
    // as the plain name.
    if (!name.empty() && name[0] == u'@') name.erase(0, 1);
    while (!name.empty() && name.back() == u' ') name.pop_back();
    // A weight of 0 means no preference and becomes normal, 400.
    int wantWeight = font.lfWeight > 0 ? std::min<LONG>(font.lfWeight, 1000) : FW_NORMAL;
    bool wantItalic = font.lfItalic != 0;
    BYTE charset = font.lfCharSet;

    // Each failed opening marks one entry broken, so the next round chooses among fewer faces and
    // may move on to an alias or the fallback. The bound ends the search if many files are bad.
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto candidates = FindFamily(name);
        if (candidates.empty() && !name.empty()) {
            std::u16string key = name;
            for (auto& c : key) c = u16tolower(c);
            auto alias = Aliases().find(key);
            if (alias != Aliases().end())
                for (const auto& target : alias->second) {
                    candidates = FindFamily(target);
                    if (!candidates.empty()) break;
                }
        }
        if (candidates.empty()) candidates = Fallback(charset, font.lfPitchAndFamily);
        if (candidates.empty()) return {};

        // Style within the family: italic first, then weight, then width; a face that
        // lacks the requested charset only when no face of the family has it.
        std::shared_ptr<FaceEntry> best;
        long bestScore = LONG_MAX;
        for (const auto& entry : candidates) {
            // Lowest wins. For an italic of weight 400, an upright 400 scores 2000 and a bold
            // italic 300, so the slant is kept and the weight gives way. With weights up to 1000,
            // style adds less than 5200, so the 10000 for a missing charset outweighs any style.
            long score = std::abs(entry->weight - wantWeight) + 300L * std::abs(entry->widthClass - 5);
            if (entry->italic != wantItalic) score += wantItalic ? 2000 : 3000;
            if (!IsLatinCharset(charset) && !(entry->charsets & CharsetBit(charset))) score += 10000;
            // Strict, so the first of equal faces stays, which puts added fonts before installed
            // ones.
            if (score < bestScore) {
                bestScore = score;
                best = entry;
            }
        }
        auto face = OpenEntry(*best);
        if (!face) continue;  // marked broken; look again without it
        FontMatch match;
        match.face = face;
        // Judged by the opened face and not by the listed data. Wanting 700 from a 400 face asks
        // for simulation; wanting 700 from a 600 face does not, as that is already semibold.
        match.simulateBold = wantWeight >= FW_SEMIBOLD && face->Weight() < FW_SEMIBOLD;
        match.simulateItalic = wantItalic && !face->IsItalic();
        return match;
    }
    return {};
}

// Adds the faces of a font file and returns their number, or 0 on failure. A key that is already
// present only gains a reference, and the file is not read again, so each successful add needs its
// own RemoveFile.
int FontCatalog::AddFile(const std::string& key, const std::string& nativePath, bool hidden) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    LoadSystemFonts();
    for (auto& resource : resources_)
        if (resource.key == key) {
            ++resource.references;
            int count = 0;
            for (const auto& entry : appFaces_) count += entry->owner == resource.id;
            return count;
        }
    auto blob = FontBlob::MapFile(nativePath);
    if (!blob) return 0;
    int faces = FontFace::CountFaces(*blob);
    // An owner of 0 marks an installed font throughout this catalog, so an id must never be 0. An
    // id spent on a file that then fails is not used again.
    uint64_t id = nextResource_++;
    std::vector<std::shared_ptr<FaceEntry>> added;
    for (int i = 0; i < faces; ++i) {
        auto face = FontFace::Open(blob, i, nullptr);
        // A face that does not open is skipped, so a collection with one bad face still supplies
        // the others.
        if (!face) continue;
        auto entry = std::make_shared<FaceEntry>();
        entry->path = nativePath;
        entry->blob = blob;
        entry->index = i;
        entry->face = face;
        entry->hidden = hidden;
        entry->owner = id;
        FillFromFace(*entry, *face);
        added.push_back(entry);
    }
    if (added.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    // Newest first, so the font added last wins among added faces that score the same.
    appFaces_.insert(appFaces_.begin(), added.begin(), added.end());
    resources_.push_back({key, id, 1});
    // Changes when faces come or go, but not when a resource only gains or loses a reference.
    ++generation_;
    return static_cast<int>(added.size());
}

// Drops one reference, and with the last one the entries of that resource. A face already handed
// out by Resolve lives on for as long as its holder keeps the pointer.
bool FontCatalog::RemoveFile(const std::string& key) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    for (auto it = resources_.begin(); it != resources_.end(); ++it) {
        if (it->key != key) continue;
        if (--it->references == 0) {
            // Copied out first, because the resource is erased further down while its entries are
            // still found by this id.
            uint64_t id = it->id;
            appFaces_.erase(std::remove_if(appFaces_.begin(), appFaces_.end(),
                                           [&](const auto& entry) { return entry->owner == id; }),
                            appFaces_.end());
            resources_.erase(it);
            ++generation_;
        }
        return true;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

// Works like AddFile for a font in memory, with two differences: each call makes a resource of its
// own even for the same bytes, and the faces are hidden, so they are found by name but not listed.
// The count is written only on success.
HANDLE FontCatalog::AddMemory(const void* data, size_t size, DWORD* faces) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    LoadSystemFonts();
    auto blob = FontBlob::Copy(data, size);
    int count = FontFace::CountFaces(*blob);
    uint64_t id = nextResource_++;
    std::vector<std::shared_ptr<FaceEntry>> added;
    for (int i = 0; i < count; ++i) {
        auto face = FontFace::Open(blob, i, nullptr);
        if (!face) continue;
        auto entry = std::make_shared<FaceEntry>();
        entry->blob = blob;
        entry->index = i;
        entry->face = face;
        entry->hidden = true;
        entry->owner = id;
        FillFromFace(*entry, *face);
        added.push_back(entry);
    }
    if (added.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    appFaces_.insert(appFaces_.begin(), added.begin(), added.end());
    ++generation_;
    // The key of a memory resource is its handle value; it cannot collide with a path.
    std::string key = "\x01memory:" + std::to_string(id);
    resources_.push_back({key, id, 1});
    if (faces) *faces = static_cast<DWORD>(added.size());
    // The handle is the id itself and not a pointer. RemoveMemory turns it back into the key, so a
    // handle of 7 leads to the resource numbered 7.
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id));
}

bool FontCatalog::RemoveMemory(HANDLE fonts) {
    auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(fonts));
    // Zero is what AddMemory returns on failure, so it cannot name a resource.
    if (id == 0) return false;
    return RemoveFile("\x01memory:" + std::to_string(id));
}

// Lists each family once, ignoring case and keeping the spelling met first, with added fonts
// before installed ones. Nothing is opened here, so a file that cannot be used still shows until
// an attempt to open it has failed.
std::vector<std::u16string> FontCatalog::EnumerableFamilies() {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    LoadSystemFonts();
    std::vector<std::u16string> out;
    for (auto* list : {&appFaces_, &systemFaces_})
        for (const auto& entry : *list)
            if (!entry->hidden && !entry->broken &&
                std::none_of(out.begin(), out.end(), [&](const auto& f) { return EqualNoCase(f, entry->family); }))
                out.push_back(entry->family);
    return out;
}

std::vector<std::shared_ptr<FaceEntry>> FontCatalog::EnumerableFaces() {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    LoadSystemFonts();
    std::vector<std::shared_ptr<FaceEntry>> out;
    for (auto* list : {&appFaces_, &systemFaces_})
        for (const auto& entry : *list)
            if (!entry->hidden && OpenEntry(*entry)) out.push_back(entry);
    return out;
}

}  // namespace orv::gdi
