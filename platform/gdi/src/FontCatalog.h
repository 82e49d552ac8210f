// The fonts this process can select: the system's TrueType-outline faces listed by
// fontconfig, and the fonts added at run time from files or memory. It maps a LOGFONT
// to one face the way the Windows font mapper does (exact family, Windows names to
// metric-compatible families, then style and charset), and never comes back empty
// while any font is installed.
#pragma once

#include "FontFace.h"
#include "KeptFontList.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace orv::gdi {

struct FaceEntry {
    std::string path;                   // file of the face; empty for a memory font
    std::shared_ptr<FontBlob> blob;     // memory fonts and opened file fonts
    int index = 0;                      // member of a collection
    std::vector<std::u16string> names;  // family and full names that select it
    std::u16string family;              // the family it is listed under
    std::u16string style;
    int weight = 400;
    bool italic = false;
    int widthClass = 5;
    uint32_t charsets = 0;  // CharsetBit values
    bool hidden = false;    // not enumerated
    uint64_t owner = 0;     // 0 for system fonts, else the resource that added it
    std::shared_ptr<FontFace> face;  // opened on first use
    bool broken = false;             // could not be opened as a TrueType-outline face
};

struct FontMatch {
    std::shared_ptr<FontFace> face;
    bool simulateBold = false;
    bool simulateItalic = false;
};

// What the font machinery keeps for reuse, let go while the process rests (at
// SetProcessWorkingSetSize(-1, -1)): the fonts realised last, and the shaping fonts of faces
// no one holds any more.
void ForgetRealisedFonts();
void ReleaseIdleShapingFonts();

class FontCatalog {
public:
    static FontCatalog& Instance();

    // Closes every face that nothing but the catalog holds (a CFF face's FreeType face
    // holds hundreds of kilobytes of the heap, and listing the fonts opens them all) and
    // lets go of an installed file's mapping with it; what the catalog knows of the face
    // stays, and it is opened again when next matched.
    void ReleaseIdleFaces();

    // The face for a logical font; null only when no font at all can be opened.
    FontMatch Resolve(const LOGFONTW& font);

    // Adds every TrueType-outline face of a font file under `key` (one more reference
    // when the key is known). Returns the number of faces, 0 with the last error set.
    int AddFile(const std::string& key, const std::string& nativePath, bool hidden);
    // Drops one reference of `key`; the faces go with the last one.
    bool RemoveFile(const std::string& key);
    // Adds the faces of a font image; they are never enumerated. Returns a handle or null.
    HANDLE AddMemory(const void* data, size_t size, DWORD* faces);
    bool RemoveMemory(HANDLE fonts);

    // The family of an installed face that has `code`, in the order fontconfig prefers
    // faces for the given family and style: what draws a character a face lacks. Empty
    // when no installed face has it. By default a character shown as an emoji goes to a
    // colour face first; asked for its emoji presentation only a colour face answers, for
    // its text presentation only an outline face.
    std::u16string LinkedFamily(const std::u16string& family, int weight, bool italic, char32_t code,
                                Presentation presentation = Presentation::Default);

    // Enumerable faces in a stable order, each opened (faces that fail are skipped).
    std::vector<std::shared_ptr<FaceEntry>> EnumerableFaces();
    // The families of the enumerable faces, each once, without opening one (only a face
    // already found broken is left out).
    std::vector<std::u16string> EnumerableFamilies();

    // Moves on whenever faces are added or removed, so that what was matched before can
    // be told from what would be matched now.
    uint64_t Generation() const { return generation_; }

    // Whether this process has loaded fontconfig's configuration: the list kept from an
    // earlier process spares it while nothing it rests on changed.
    bool FontconfigLoaded() const { return config_ != nullptr; }

private:
    FontCatalog() = default;
    void LoadSystemFonts();
    void ListSystemFonts();  // through fontconfig
    void StampConfiguration(void* config);
    std::string KeptPath() const;
    void SaveKept();
    void AtExit();
    void* Config();  // fontconfig's, loaded when first needed
    std::shared_ptr<FontFace> OpenEntry(FaceEntry& entry);
    std::vector<std::shared_ptr<FaceEntry>> FindFamily(const std::u16string& name);
    std::vector<std::shared_ptr<FaceEntry>> Fallback(BYTE charset, BYTE pitchAndFamily);
    void FillFromFace(FaceEntry& entry, const FontFace& face);

    struct Resource {
        std::string key;
        uint64_t id;
        int references;
    };
    bool systemLoaded_ = false;
    // fontconfig's, from listing the system's faces or loaded for a linked face, kept until
    // exit: loading it again reads every configuration file, and giving it back unmaps
    // every font cache file it mapped.
    void* config_ = nullptr;
    bool configTried_ = false;
    std::map<LinkKey, std::u16string> linked_;
    // The list kept in the user's profile (empty folder: none on this process's machine),
    // and whether what was listed or linked here may be kept.
    std::string keptFolder_;
    KeptFontList kept_;
    bool keepable_ = false;
    bool keptChanged_ = false;
    std::vector<std::shared_ptr<FaceEntry>> appFaces_;
    std::vector<std::shared_ptr<FaceEntry>> systemFaces_;
    std::vector<Resource> resources_;
    uint64_t nextResource_ = 1;
    uint64_t generation_ = 0;
};

}  // namespace orv::gdi
