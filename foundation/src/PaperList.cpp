#include "PaperList.h"
#include <win/resources.h>

#include <tchar.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ErrorReport.h"
#include "PrinterResolution.h"
#include "ProductIdentity.h"
#include "RegistryKey.h"
#include "StringUtil.h"
#include "SystemUtil.h"
#include "Xdm.h"

namespace {

constexpr PaperEntry kStandardPapers[kStandardPaperCount] = {
    {1, TEXT("Letter"), 215900, 279400, 1},
    {2, TEXT("Letter Small"), 215900, 279400, 1},
    {3, TEXT("Tabloid"), 279400, 431800, 1},
    {4, TEXT("Ledger"), 279400, 431800, 1},
    {5, TEXT("Legal"), 215900, 355600, 1},
    {6, TEXT("Statement"), 139700, 215900, 1},
    {7, TEXT("Executive"), 184150, 266700, 1},
    {8, TEXT("A3"), 297000, 420000, 2},
    {9, TEXT("A4"), 210000, 297000, 2},
    {10, TEXT("A4 Small"), 210000, 297000, 2},
    {11, TEXT("A5"), 148000, 210000, 2},
    {12, TEXT("B4 (JIS)"), 257000, 364000, 2},
    {13, TEXT("B5 (JIS)"), 182000, 257000, 2},
    {14, TEXT("Folio"), 215900, 330200, 1},
    {15, TEXT("Quarto"), 215000, 275000, 2},
    {16, TEXT("10x14"), 254000, 355600, 1},
    {17, TEXT("11x17"), 279400, 431800, 1},
    {18, TEXT("Note"), 215900, 279400, 1},
    {19, TEXT("Envelope #9"), 98425, 225425, 1},
    {20, TEXT("Envelope #10"), 104775, 241300, 1},
    {21, TEXT("Envelope #11"), 114300, 263525, 1},
    {22, TEXT("Envelope #12"), 120650, 279400, 1},
    {23, TEXT("Envelope #14"), 127000, 292100, 1},
    {24, TEXT("C size sheet"), 431800, 558800, 1},
    {25, TEXT("D size sheet"), 558800, 863600, 1},
    {26, TEXT("E size sheet"), 863600, 1117600, 1},
    {27, TEXT("Envelope DL"), 110000, 220000, 2},
    {28, TEXT("Envelope C5"), 162000, 229000, 2},
    {29, TEXT("Envelope C3"), 324000, 458000, 2},
    {30, TEXT("Envelope C4"), 229000, 324000, 2},
    {31, TEXT("Envelope C6"), 114000, 162000, 2},
    {32, TEXT("Envelope C65"), 114000, 229000, 2},
    {33, TEXT("Envelope B4"), 250000, 353000, 2},
    {34, TEXT("Envelope B5"), 176000, 250000, 2},
    {35, TEXT("Envelope B6"), 125000, 176000, 2},
    {36, TEXT("Envelope"), 110000, 230000, 2},
    {37, TEXT("Envelope Monarch"), 98425, 190500, 1},
    {38, TEXT("6 3/4 Envelope"), 92075, 165100, 1},
    {39, TEXT("US Std Fanfold"), 279400, 377825, 1},
    {40, TEXT("German Std Fanfold"), 215900, 304800, 1},
    {41, TEXT("German Legal Fanfold"), 215900, 330200, 1},
    {42, TEXT("Ledger 11 x 17 in"), 279400, 431800, 1},
    {43, TEXT("8 x 6 in"), 152400, 203200, 1},
    {44, TEXT("A2 420.0 x 594.0 mm"), 420000, 594000, 2},
    {45, TEXT("B3 364.0 x 515.0 mm"), 364000, 515000, 2},
    {46, TEXT("Foolscap 13.50 x 17.00 in"), 342900, 431800, 1},
    {47, TEXT("#10 Env. 9.50 x 4.12 in"), 104770, 241300, 1},
    {48, TEXT("DL Env. 220.0 x 110.0 mm"), 110000, 220000, 2},
    {49, TEXT("Fanfold 9.50 x 11.00 in"), 241300, 279400, 1},
    {50, TEXT("Fanfold 12.00 x 8.50 in"), 215900, 304800, 1},
    {51, TEXT("Fanfold 14.50 x 11.00 in"), 279400, 368300, 1},
    {52, TEXT("Letter+ 9.00 x 13.30 in"), 228600, 337820, 1},
    {53, TEXT("A4+ 223.5 x 355.6 mm"), 222700, 355600, 2},
    {54, TEXT("Japanese Dbl. Postcard"), 148082, 200152, 2},
    {55, TEXT("Maximum 11.7 x 17.7"), 297180, 449580, 1},
};

constexpr short kLastPaperNumber = SHRT_MAX;

std::basic_string<TCHAR> CustomPapersPath(LPCTSTR name) {
    std::basic_string<TCHAR> out = std::basic_string<TCHAR>(ORV_PRODUCT_KEY_PATH) + TEXT("\\CustomPapers");
    if (name) out = out + TEXT("\\") + name;
    return out;
}

bool ReadDword(HKEY key, LPCTSTR name, DWORD* value) {
    DWORD data = 0, size = sizeof data, type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS) return false;
    *value = data;
    return true;
}

// A number for a new paper: above every number given out, so that a record naming a
// deleted paper does not find a new one; the lowest free one only when the top is taken.
short FreeNumber(const PaperEntry* entries, size_t count) {
    auto used = [&](int number) {
        for (size_t i = 0; i < count; ++i)
            if (entries[i].number == number) return true;
        return false;
    };
    int highest = kFirstCustomPaper;
    for (size_t i = 0; i < count; ++i) highest = std::max<int>(highest, entries[i].number);
    if (highest < kLastPaperNumber) return static_cast<short>(highest + 1);
    for (int number = kFirstCustomPaper + 1; number <= kLastPaperNumber; ++number)
        if (!used(number)) return static_cast<short>(number);
    return 0;
}

bool WriteDword(HKEY key, LPCTSTR name, DWORD value) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

}  // namespace

// ---- entries --------------------------------------------------------------------------

int FormatPaperLength(int micrometres, int units, LPTSTR text, int size) {
    if (!text || size < 1) return 0;
    text[0] = 0;
    const int denominator = units == 1 ? 25400 : units == 2 ? 1000 : 0;
    if (!denominator) return 0;
    const bool negative = micrometres < 0;
    long long value = negative ? -static_cast<long long>(micrometres) : micrometres;
    long long whole = value / denominator, rest = value % denominator;
    if (rest < 25) {
        rest = 0;
    } else if (rest > denominator - 25) {
        ++whole;
        rest = 0;
    }
    const int fraction = MulDiv(static_cast<int>(rest), 10000, denominator);
    char buffer[40];
    int n = snprintf(buffer, sizeof buffer, "%s%lld", negative ? "-" : "", whole);
    if (fraction) {
        n += snprintf(buffer + n, sizeof buffer - n, ".%04d", fraction);
        while (buffer[n - 1] == '0') buffer[--n] = 0;
    }
    for (int i = 0; i <= n && i < size; ++i) text[i] = static_cast<TCHAR>(buffer[i]);
    text[std::min(n, size - 1)] = 0;
    return std::min(n, size - 1);
}

void PaperEntry::FormatWidth(LPTSTR text, int size) const { FormatPaperLength(width, units, text, size); }
void PaperEntry::FormatHeight(LPTSTR text, int size) const { FormatPaperLength(height, units, text, size); }

void PaperEntry::FormatSize(LPTSTR text, int orientation) const {
    TCHAR w[16], h[16];
    FormatWidth(w, 16);
    FormatHeight(h, 16);
    text[0] = 0;
    if (units != 1 && units != 2) return;
    LPCTSTR first = orientation == DMORIENT_PORTRAIT ? w : h;
    LPCTSTR second = orientation == DMORIENT_PORTRAIT ? h : w;
    FormatResString(text, 80, IDS_PAPER_SIZE_INCHES - 1 + units, first, second);
}

CString PaperEntry::GetDescription(int orientation, BOOL withSize) const {
    CString text(name);
    if (orientation != 0) {
        TCHAR word[32] = {};
        LoadString(GetResourceInstance(), orientation == DMORIENT_PORTRAIT ? IDS_PORTRAIT : IDS_LANDSCAPE, word, 32);
        text += TEXT(", ");
        text += word;
    }
    if (withSize && !_tcsstr(name, TEXT(" x "))) {
        TCHAR size[80];
        FormatSize(size, orientation);
        text += TEXT(" - ");
        text += size;
    }
    return text;
}

// ---- lists ----------------------------------------------------------------------------

const PaperEntry* CPaperList::FindByName(LPCTSTR name) const {
    if (!name) return nullptr;
    for (WORD i = 0; i < count_; ++i)
        if (lstrcmpi(entries_[i].name, name) == 0) return &entries_[i];
    return nullptr;
}

const PaperEntry* CPaperList::FindById(int number) const {
    if (number == 0) return nullptr;
    for (WORD i = 0; i < count_; ++i)
        if (entries_[i].number == number) return &entries_[i];
    return nullptr;
}

const PaperEntry* CPaperList::GetDefaultPaper() const { return FindStandardPaper(GetDefaultPaperNumber()); }

void CPaperList::Clear() {
    count_ = 0;
    entries_ = nullptr;
}

CStandardPaperList::CStandardPaperList() : CPaperList(kStandardPapers, kStandardPaperCount) {}

CCustomPaperList::~CCustomPaperList() { Clear(); }

void CCustomPaperList::Clear() {
    std::free(entries_);
    CPaperList::Clear();
}

HKEY CCustomPaperList::OpenKey(LPCTSTR name, BOOL create) {
    const std::basic_string<TCHAR> path = CustomPapersPath(name);
    HKEY key = nullptr;
    LONG result = create ? RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                         : RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WRITE, &key);
    if (result != ERROR_SUCCESS && !create)  // a read-only key still lists its papers
        result = RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    return result == ERROR_SUCCESS ? key : nullptr;
}

int CCustomPaperList::Load(BOOL create) {
    Clear();
    HKEY key = OpenKey(nullptr, create);
    if (!key) return 0;
    std::vector<PaperEntry> papers;
    std::vector<bool> numbered;
    TCHAR name[256];
    for (DWORD index = 0; papers.size() < kLastPaperNumber - kFirstCustomPaper; ++index) {
        DWORD length = sizeof name / sizeof name[0];
        LONG result = RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) continue;  // a name no paper can carry
        if (result != ERROR_SUCCESS) break;
        if (length >= static_cast<DWORD>(kPaperNameSize)) continue;
        PaperEntry entry{};
        lstrcpyn(entry.name, name, kPaperNameSize);
        HKEY paper = nullptr;
        DWORD width = 0, height = 0, units = 0, number = 0;
        bool hasNumber = false;
        if (RegOpenKeyEx(key, name, 0, KEY_READ, &paper) == ERROR_SUCCESS) {
            ReadDword(paper, TEXT("Width"), &width);
            ReadDword(paper, TEXT("Height"), &height);
            ReadDword(paper, TEXT("Units"), &units);
            hasNumber = ReadDword(paper, TEXT("Number"), &number);
            RegCloseKey(paper);
        }
        entry.width = static_cast<int>(width);
        entry.height = static_cast<int>(height);
        entry.units = static_cast<short>(units & 0xFFFF);
        // A stored number is kept unless it is out of range or another paper has it.
        const bool usable = hasNumber && number > static_cast<DWORD>(kFirstCustomPaper) && number <= kLastPaperNumber &&
                            std::none_of(papers.begin(), papers.end(),
                                         [&](const PaperEntry& p) { return p.number == static_cast<short>(number); });
        entry.number = usable ? static_cast<short>(number) : 0;
        papers.push_back(entry);
        numbered.push_back(usable);
    }
    RegCloseKey(key);
    // Papers without a number of their own get free numbers after the others.
    for (size_t i = 0; i < papers.size(); ++i)
        if (!numbered[i]) papers[i].number = FreeNumber(papers.data(), papers.size());
    if (papers.empty()) return 0;
    entries_ = static_cast<PaperEntry*>(std::malloc(papers.size() * sizeof(PaperEntry)));
    if (!entries_) return 0;
    std::copy(papers.begin(), papers.end(), entries_);
    count_ = static_cast<WORD>(papers.size());
    return count_;
}

short CCustomPaperList::NextNumber() const { return FreeNumber(entries_, count_); }

int CCustomPaperList::SaveEntry(PaperEntry* entry) {
    if (!entry || !entry->name[0]) return 0;
    PaperEntry* existing = const_cast<PaperEntry*>(FindByName(entry->name));
    const short number = existing ? existing->number : NextNumber();
    if (!number) return 0;
    // The registry first, so that a failure leaves the list as it was.
    HKEY key = OpenKey(entry->name, TRUE);
    if (!key) return 0;
    bool written = WriteDword(key, TEXT("Width"), static_cast<DWORD>(entry->width)) &&
                   WriteDword(key, TEXT("Height"), static_cast<DWORD>(entry->height)) &&
                   WriteDword(key, TEXT("Units"), static_cast<DWORD>(static_cast<WORD>(entry->units))) &&
                   WriteDword(key, TEXT("Number"), static_cast<DWORD>(number));
    RegCloseKey(key);
    if (!written) return 0;
    entry->number = number;
    if (existing) {
        *existing = *entry;
        return 1;
    }
    auto* grown = static_cast<PaperEntry*>(std::malloc((count_ + 1u) * sizeof(PaperEntry)));
    if (!grown) return 0;
    if (count_) std::memcpy(grown, entries_, count_ * sizeof(PaperEntry));
    grown[count_] = *entry;
    std::free(entries_);
    entries_ = grown;
    ++count_;
    return 1;
}

int CCustomPaperList::DeleteEntry(LPCTSTR name) {
    const PaperEntry* found = FindByName(name);
    if (!found) return 0;
    const std::basic_string<TCHAR> keyName = found->name;
    const size_t index = static_cast<size_t>(found - entries_);
    std::memmove(entries_ + index, entries_ + index + 1, (count_ - index - 1) * sizeof(PaperEntry));
    if (--count_ == 0) {
        std::free(entries_);
        entries_ = nullptr;
    }
    return DeleteRegKeyTree(HKEY_CURRENT_USER, CustomPapersPath(keyName.c_str()).c_str()) ? 1 : 0;
}

CStandardPaperList& StandardPapers() {
    static CStandardPaperList list;
    return list;
}

CCustomPaperList& CustomPapers() {
    static CCustomPaperList list;
    return list;
}

const PaperEntry* FindStandardPaper(int number) {
    return number >= 1 && number <= kStandardPaperCount ? &kStandardPapers[number - 1] : nullptr;
}

short GetDefaultPaperNumber() {
    const int number = Identity().defaultPaper;
    return static_cast<short>(FindStandardPaper(number) ? number : 1);
}

// ---- a record's paper -----------------------------------------------------------------

void GetPaperSize(const XDM* xdm, WORD resolution, int* device, int* millimetres) {
    const DEVMODE& dm = xdm->dm;
    const int res = resolution ? resolution : GetDefaultResolution();
    int dev[2], mm[2];
    const PaperEntry* paper = FindStandardPaper(dm.dmPaperSize);
    const bool custom = dm.dmPaperSize >= kFirstCustomPaper && dm.dmPaperWidth > 0 && dm.dmPaperLength > 0;
    if (custom) {
        // Tenths of a millimetre.
        dev[0] = MulDiv(dm.dmPaperWidth, res, 254);
        dev[1] = MulDiv(dm.dmPaperLength, res, 254);
        mm[0] = dm.dmPaperWidth / 10;
        mm[1] = dm.dmPaperLength / 10;
    } else {
        // A number that names no paper must not reach the table: the default paper stands in.
        if (!paper) paper = FindStandardPaper(GetDefaultPaperNumber());
        dev[0] = MulDiv(paper->width, res, 25400);
        dev[1] = MulDiv(paper->height, res, 25400);
        mm[0] = paper->width / 1000;
        mm[1] = paper->height / 1000;
    }
    // A custom paper stands as its user made it and landscape turns it, so that a paper made
    // wider than high prints as the sheet names it; the standard papers stand upright.
    const bool turned = custom ? dm.dmOrientation == DMORIENT_LANDSCAPE
                               : (dm.dmOrientation == DMORIENT_PORTRAIT && dev[0] > dev[1]) ||
                                     (dm.dmOrientation == DMORIENT_LANDSCAPE && dev[0] < dev[1]);
    if (turned) {
        std::swap(dev[0], dev[1]);
        std::swap(mm[0], mm[1]);
    }
    if (device) device[0] = dev[0], device[1] = dev[1];
    if (millimetres) millimetres[0] = mm[0], millimetres[1] = mm[1];
}

void GetPaperRect(const XDM* xdm, RECT* rect) {
    int size[2];
    GetPaperSize(xdm, xdm->xp.Resolution, size, nullptr);
    *rect = RECT{0, 0, size[0], size[1]};
}

void GetPrintableRect(const XDM* xdm, RECT* rect) {
    int size[2];
    GetPaperSize(xdm, xdm->xp.Resolution, size, nullptr);
    *rect = RECT{GetLeftMarginDev(xdm), GetTopMarginDev(xdm), size[0] - GetRightMarginDev(xdm),
                 size[1] - GetBottomMarginDev(xdm)};
}

int GetLeftMarginDev(const XDM* xdm) { return MulDiv(xdm->xp.MarginLeft, xdm->xp.Resolution, 1000); }
int GetTopMarginDev(const XDM* xdm) { return MulDiv(xdm->xp.MarginTop, xdm->xp.Resolution, 1000); }
int GetRightMarginDev(const XDM* xdm) { return MulDiv(xdm->xp.MarginRight, xdm->xp.Resolution, 1000); }
int GetBottomMarginDev(const XDM* xdm) { return MulDiv(xdm->xp.MarginBottom, xdm->xp.Resolution, 1000); }
