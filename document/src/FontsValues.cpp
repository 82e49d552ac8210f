/*
 * Keeps the choice of fonts to embed for a printer. Its Fonts subkey under the current user holds
 * one number per marked face beside the AlwaysEmbed switch, while ShowFonts lies in the printer's
 * own key. SplitFaces divides faces into an embedded and a not embedded list with the help of
 * these marks, and SaveEmbedList turns such lists back into marks.
 */
#include "FontsValues.h"

#include <algorithm>
#include <strings.h>

#include "RegistryKey.h"
#include "TrueTypeFontList.h"

namespace {

bool SameFace(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool Holds(const std::vector<std::string>& list, const std::string& face) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& f) { return SameFace(f, face); });
}

}  // namespace

void CFontsValues::Load(LPCSTR printer) {
    CRegistryKey fonts;
    fonts.OpenRead(HKEY_CURRENT_USER, (CPrinterKey::PathOf(printer) + "\\Fonts").c_str());
    AlwaysEmbed = fonts.GetKey() && fonts.GetDword("AlwaysEmbed", 0) != 0;
    CPrinterKey key(printer, 0);
    ShowAllFonts = key.GetDword("ShowFonts", 0) == 1;
}

int CFontsValues::SaveShowFonts(LPCSTR printer) const {
    CPrinterKey key(printer, 1);
    return key.GetKey() && key.SetDword("ShowFonts", ShowAllFonts ? 1 : 0);
}

BOOL CFontsValues::IsMarked(LPCSTR printer, LPCSTR face) {
    CRegistryKey fonts;
    fonts.OpenRead(HKEY_CURRENT_USER, (CPrinterKey::PathOf(printer) + "\\Fonts").c_str());
    return fonts.GetKey() && fonts.GetDword(face, 0) != 0;
}

int CFontsValues::SaveEmbedList(LPCSTR printer, const std::vector<std::string>& embedded,
                                const std::vector<std::string>& notEmbedded, CTrueTypeFontList& installed) const {
    CRegistryKey fonts;
    if (!fonts.Create(HKEY_CURRENT_USER, (CPrinterKey::PathOf(printer) + "\\Fonts").c_str())) return 0;
    int ok = 1;
    // With AlwaysEmbed on, the marks stay as they are and apply again once it is switched off.
    if (!AlwaysEmbed) {
        for (const std::string& face : embedded)
            if (installed.Contains(face.c_str())) ok &= fonts.SetDword(face.c_str(), 1);
        for (const std::string& face : notEmbedded)
            if (fonts.ValueExists(face.c_str())) ok &= fonts.DeleteValue(face.c_str());
    }
    return ok & fonts.SetDword("AlwaysEmbed", AlwaysEmbed ? 1 : 0);
}

void CFontsValues::SplitFaces(LPCSTR printer, const std::vector<std::string>& faces, BOOL documentFaces,
                              CTrueTypeFontList& installed, std::vector<std::string>* embedded,
                              std::vector<std::string>* notEmbedded) const {
    CRegistryKey fonts;
    fonts.OpenRead(HKEY_CURRENT_USER, (CPrinterKey::PathOf(printer) + "\\Fonts").c_str());
    // embedded is input as well as output: the choices already in it are copied before it is
    // cleared.
    const std::vector<std::string> before = *embedded;
    embedded->clear();
    notEmbedded->clear();
    const std::string* previous = nullptr;
    for (const std::string& face : faces) {
        // Only neighbours are compared, so repeated faces drop out only when the list has them
        // side by side.
        if (face.empty() || (previous && SameFace(*previous, face))) continue;
        previous = &face;
        const bool marked = Holds(before, face) || (fonts.GetKey() && fonts.GetDword(face.c_str(), 0) != 0);
        // A mark decides first; an unmarked face is embedded only if it comes from the document
        // and either AlwaysEmbed is on or the face is not installed.
        const bool embed = marked || (documentFaces && (AlwaysEmbed || !installed.Contains(face.c_str())));
        (embed ? embedded : notEmbedded)->push_back(face);
    }
}
