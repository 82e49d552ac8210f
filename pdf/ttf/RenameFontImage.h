// Gives a font file held in memory new family and full names, so that a font embedded in
// a print job and installed under a name of its own cannot be taken for an installed
// font, and tells the family name it had.
#pragma once

#include <win/types.h>

#include <vector>

// image: a whole TrueType font file. It is rebuilt with the new names (its size changes
// with them); a collection, a damaged image or one without a name table stays unchanged.
// oldName: receives the former family name as 8-bit text (room for 128 characters).
// newName: in, the name to give (at most 127 characters are used); out, the name the font
// carries now, which is the old name when the given one was empty (the names then stay).
// Returns the length of oldName; 0 when no family name was found.
int RenameFontImage(std::vector<BYTE>& image, char* oldName, char* newName);
// The same for a font that stays where it is: `renamed` receives the rebuilt file, and is
// left empty where the form above leaves its image unchanged.
int RenameFontImage(const BYTE* image, DWORD size, std::vector<BYTE>* renamed, char* oldName, char* newName);
