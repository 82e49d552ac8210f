// Paper sizes by their DEVMODE number: 1-55 the built-in standard papers, 256 and above
// the current user's custom papers kept in the registry. Also the paper of a settings
// record in device units and millimetres, its margins, and the texts describing a paper.
#pragma once

#include <afx.h>
#include <win/types.h>

#include "StringIds.h"

struct XDM;

constexpr int kPaperNameSize = 64;
constexpr short kFirstCustomPaper = 256;
constexpr int kStandardPaperCount = 55;

#pragma pack(push, 2)
struct PaperEntry {
    short number;                 // dmPaperSize
    TCHAR name[kPaperNameSize];
    int width;                    // micrometres
    int height;
    short units;                  // 1 inches, 2 millimetres

    void FormatWidth(LPTSTR text, int size) const;
    void FormatHeight(LPTSTR text, int size) const;
    // The two lengths through the resource text of the entry's units (80 characters);
    // portrait puts the width first, any other orientation the height.
    void FormatSize(LPTSTR text, int orientation) const;
    // The name, the orientation word (0: none) and, unless the name already holds its
    // size, the size text.
    CString GetDescription(int orientation, BOOL withSize) const;
};
#pragma pack(pop)
static_assert(sizeof(PaperEntry) == (sizeof(TCHAR) == 1 ? 76 : 140));

class CPaperList {
public:
    CPaperList() = default;
    CPaperList(const PaperEntry* entries, WORD count) : count_(count), entries_(const_cast<PaperEntry*>(entries)) {}
    virtual ~CPaperList() = default;
    CPaperList(const CPaperList&) = delete;
    CPaperList& operator=(const CPaperList&) = delete;

    WORD GetCount() const { return count_; }
    const PaperEntry* GetAt(WORD index) const { return index < count_ ? &entries_[index] : nullptr; }
    const PaperEntry* FindByName(LPCTSTR name) const;
    // Null for 0 and for numbers not in the list.
    const PaperEntry* FindById(int number) const;
    // The standard paper of the default paper number (A4 or Letter by the resources).
    const PaperEntry* GetDefaultPaper() const;
    virtual void Clear();

protected:
    WORD count_ = 0;
    PaperEntry* entries_ = nullptr;
};

class CStandardPaperList : public CPaperList {
public:
    CStandardPaperList();
};

// The current user's custom papers under the product key's "CustomPapers". Numbers are
// 257 and up; each paper keeps its number in its "Number" value, so that records that
// name a paper by number find the same paper after papers are added or removed.
class CCustomPaperList : public CPaperList {
public:
    CCustomPaperList() = default;
    ~CCustomPaperList() override;
    void Clear() override;

    // The custom-papers key, or one paper's subkey; null on failure. Close it with
    // RegCloseKey.
    static HKEY OpenKey(LPCTSTR name, BOOL create);
    // Reloads from the registry; returns the count. Subkey names longer than a paper
    // name can hold are passed over.
    int Load(BOOL create);
    // Adds a paper, or replaces the one of the same name (which keeps its number). A new
    // paper gets the next free number, also written back into `entry`. 0, with the list
    // unchanged, when the registry key cannot be written.
    int SaveEntry(PaperEntry* entry);
    int SaveEntry(const PaperEntry& entry) {
        PaperEntry copy = entry;
        return SaveEntry(&copy);
    }
    int DeleteEntry(LPCTSTR name);

private:
    short NextNumber() const;
};

// One of each per module; the custom list is loaded at start-up.
CStandardPaperList& StandardPapers();
CCustomPaperList& CustomPapers();
// The standard entry of a paper number, or null outside 1-55.
const PaperEntry* FindStandardPaper(int number);
// The default paper number, always one of the standard table.
short GetDefaultPaperNumber();

// Paper size of a record at a resolution: device units and whole millimetres, turned to
// the record's orientation. A number that names no paper (0, negative, 56-255) or a
// custom paper without a size gives the default paper; a resolution of 0 the default
// resolution.
void GetPaperSize(const XDM* xdm, WORD resolution, int* device, int* millimetres);
void GetPaperRect(const XDM* xdm, RECT* rect);
void GetPrintableRect(const XDM* xdm, RECT* rect);
int GetLeftMarginDev(const XDM* xdm);
int GetTopMarginDev(const XDM* xdm);
int GetRightMarginDev(const XDM* xdm);
int GetBottomMarginDev(const XDM* xdm);
// A length in inches (units 1) or millimetres (2) without trailing zeros; empty for
// other units. Returns the length of the text.
int FormatPaperLength(int micrometres, int units, LPTSTR text, int size);
