// The Fonts tab's values: which faces the converter embeds, stored per printer in the
// "Fonts" subkey (a face's DWORD 1 embeds it), "AlwaysEmbed" there, and which fonts the
// tab lists ("ShowFonts": the document's or every installed TrueType face).
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

class CTrueTypeFontList;

class CFontsValues {
public:
    BOOL AlwaysEmbed = 0;
    BOOL ShowAllFonts = 0;

    void Load(LPCSTR printer);
    int SaveShowFonts(LPCSTR printer) const;
    // Unless always-embed is on: 1 for every face of the embedded list that is installed
    // (a face the jobs only carry is embedded anyway and never stored), and no value for
    // every face of the other list. Then "AlwaysEmbed".
    int SaveEmbedList(LPCSTR printer, const std::vector<std::string>& embedded,
                      const std::vector<std::string>& notEmbedded, CTrueTypeFontList& installed) const;
    // Whether the printer's "Fonts" key marks the face for embedding.
    static BOOL IsMarked(LPCSTR printer, LPCSTR face);

    // Sorts faces into the two lists. faces: the installed faces, or the document's faces
    // in order (equal neighbours count once, case ignored); a face goes to the embedded
    // list when it is there already, marked in the key, or (document faces) always-embed
    // is on or it is not installed.
    void SplitFaces(LPCSTR printer, const std::vector<std::string>& faces, BOOL documentFaces,
                    CTrueTypeFontList& installed, std::vector<std::string>* embedded,
                    std::vector<std::string>* notEmbedded) const;
};
