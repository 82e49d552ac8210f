// The installed TrueType faces of the machine, enumerated once and searched afterwards;
// the converter asks it whether a face of a spool file is installed.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

class CTrueTypeFontList {
public:
    // The number of faces (0 after a failed enumeration); enumerates on the first call.
    int Fill();
    // Temporary font files (".tmp") never count as installed. When the list cannot be
    // filled nothing counts as installed, so that a font's own data is used rather than a
    // substitution.
    BOOL Contains(const char* face);
    int GetCount() const { return count_ > 0 ? count_ : 0; }
    const char* GetAt(int index) const;
    const char* First();
    const char* Next();
    // For tests and tools: the list as given, instead of the machine's faces.
    void Set(std::vector<std::string> faces);

private:
    int count_ = 0;  // 0 not yet filled, -1 filling failed
    std::vector<std::string> names_;
    size_t cursor_ = 0;
};
