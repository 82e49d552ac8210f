// Outline items (bookmarks), collected while pages are written and written by Close, and
// link annotations of the current page, written with the page.
#include "PdfFile.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A URI is 7-bit ASCII: text in the ANSI code page goes over UTF-8, and bytes outside
// printable ASCII are written as %XX.
std::string UriText(const char* target) {
    // A null target counts as an empty string and gives an empty URI.
    std::string bytes = target ? target : "";
    bool ascii = true;
    for (unsigned char c : bytes) ascii = ascii && c < 0x80;
    if (!ascii) {
        // The length of -1 makes both conversions include the terminating zero in their counts, so
        // the buffers need no extra room. If a call fails, the one-element zero vector stands in
        // and the result is an empty string.
        int units = MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, nullptr, 0);
        std::vector<WCHAR> wide(static_cast<size_t>(units > 0 ? units : 1), 0);
        if (units > 0) MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, wide.data(), units);
        int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
        std::vector<char> utf8(static_cast<size_t>(size > 0 ? size : 1), 0);
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, utf8.data(), size, nullptr, nullptr);
        bytes = utf8.data();
    }
    std::string uri;
    for (unsigned char c : bytes) {
        // A space is escaped too, as %20, but a percent sign passes through unchanged, so a target
        // that already holds %20 is not escaped twice. On a Windows-1252 system, é becomes the
        // UTF-8 bytes C3 A9 and is written as %C3%A9.
        if (c > 0x20 && c < 0x7F) {
            uri += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminator.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

}  // namespace

// Turns a position counted downwards, out of extent units per page, into a PDF height counted
// upwards. With a box 800 points high, position 250 of 1000 gives 750 * 800 / 1000 = 600. The page
// must already have its four numbers in pageBoxes_, since the index is not checked here.
double CPdfFile::OutlineTop(int page, int position, int extent) const {
    const double* box = &pageBoxes_[static_cast<size_t>(page) * 4];
    const double h = std::fabs(box[1] - box[3]);
    // 8 points above the top edge, so that the destination shows the top of the page.
    if (position == 0 || extent <= 0) return h + 8;
    return static_cast<double>(extent - position) * h / extent;
}

// Returns the item's index, which callers pass as parent for its children. The new item is linked
// to its neighbours by index first and appended last.
int CPdfFile::AddBookmark(const char* title, const WCHAR* wideTitle, DWORD pageIndex, int parent, int position,
                          int extent) {
    const int index = static_cast<int>(outlines_.size());
    PdfOutlineItem item;
    const DWORD started = static_cast<DWORD>(pageBoxes_.size() / 4);
    // A page not yet started is stored as -page - 1, so page 0 becomes -1 and page 5 becomes -6;
    // the sign alone tells the two cases apart. The clamp to INT_MAX - 1 keeps this arithmetic
    // within int. WriteOutlines reverses it.
    item.page = pageIndex < started ? static_cast<int>(pageIndex)
                                    : -static_cast<int>(std::min<DWORD>(pageIndex, INT_MAX - 1)) - 1;
    if (wideTitle && wideTitle[0]) {
        item.title = wideTitle;
    } else if (title && title[0]) {
        int units = MultiByteToWideChar(CP_ACP, 0, title, -1, nullptr, 0);
        if (units > 0) {
            // The count includes the terminator, so the string is sized for it and then shortened
            // by one.
            item.title.resize(static_cast<size_t>(units));
            MultiByteToWideChar(CP_ACP, 0, title, -1, item.title.data(), units);
            item.title.resize(static_cast<size_t>(units - 1));
        }
    }
    // The height is known only once the page has a box. Otherwise the position and extent stored
    // below let WriteOutlines work it out.
    if (item.page >= 0) item.top = OutlineTop(item.page, position, extent);
    item.position = position;
    item.extent = extent;
    // A parent must be an item added before; anything else goes to the top level.
    item.parent = parent >= 0 && parent < index ? parent : -1;

    if (item.parent < 0) {
        if (firstOutline_ < 0) firstOutline_ = index;
        if (lastOutline_ >= 0) {
            outlines_[static_cast<size_t>(lastOutline_)].next = index;
            item.previous = lastOutline_;
        }
        lastOutline_ = index;
    } else {
        // This reference stays valid because outlines_ does not grow until the push_back at the
        // end.
        PdfOutlineItem& p = outlines_[static_cast<size_t>(item.parent)];
        if (p.firstChild < 0) p.firstChild = index;
        if (p.lastChild >= 0) {
            outlines_[static_cast<size_t>(p.lastChild)].next = index;
            item.previous = p.lastChild;
        }
        p.lastChild = index;
    }
    // Open items count all their open descendants; a closed item counts its children.
    for (int up = item.parent; up >= 0; up = outlines_[static_cast<size_t>(up)].parent) {
        // With expanded bookmarks, adding a grandchild raises the count of both its parent and its
        // grandparent; otherwise the loop stops after the parent.
        ++outlines_[static_cast<size_t>(up)].count;
        if (!expandBookmarks_) break;
    }
    if (expandBookmarks_) ++openOutlines_;
    outlines_.push_back(std::move(item));
    return index;
}

// Writes the root, then the items, then their actions. It returns 0 at the first write that fails.
BOOL CPdfFile::WriteOutlines() {
    const int n = static_cast<int>(outlines_.size());
    if (n == 0) return 1;
    // Items take consecutive numbers; so do the actions of the items whose page exists. An
    // item for a page that was never written keeps its place in the tree without a target.
    const int first = nextObject_;
    // Reserving the whole block before any AllocObject call makes item i object first + i, so
    // links to items not yet written can be computed.
    nextObject_ += n;
    if (BeginObject(outlinesObject_) < 0 ||
        !Printf("<<\n/Type /Outlines\n/First %d 0 R\n/Last %d 0 R\n", first + firstOutline_, first + lastOutline_))
        return 0;
    if (openOutlines_ >= 1 && !Printf("/Count %d\n", openOutlines_)) return 0;
    if (!Printf(">>\n") || !EndObject()) return 0;
    std::vector<int> actions(static_cast<size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        PdfOutlineItem& item = outlines_[static_cast<size_t>(i)];
        if (item.page < 0) {
            // Undoes the encoding from AddBookmark: -6 becomes 5 again.
            item.page = -(item.page + 1);
            if (item.page < pageCount_) item.top = OutlineTop(item.page, item.position, item.extent);
        }
        if (item.page < pageCount_) actions[static_cast<size_t>(i)] = AllocObject();
    }
    for (int i = 0; i < n; ++i) {
        const PdfOutlineItem& item = outlines_[static_cast<size_t>(i)];
        if (BeginObject(first + i) < 0 || !Printf("<<\n")) return 0;
        if (!item.title.empty()) {
            // The key is made from the number of the object that holds the string, so it must
            // match the BeginObject call above.
            CString key = GetObjectKey(first + i);
            if (!Printf("/Title ") || !WriteWideText(item.title.c_str(), key) || !Printf("\n")) return 0;
        }
        if (!Printf("/Parent %d 0 R\n", item.parent < 0 ? outlinesObject_ : first + item.parent)) return 0;
        // An index of -1 means there is no such neighbour, and the entry is left out.
        const std::pair<const char*, int> links[] = {
            {"Prev", item.previous}, {"Next", item.next}, {"First", item.firstChild}, {"Last", item.lastChild}};
        for (const auto& [name, linked] : links) {
            if (linked >= 0 && !Printf("/%s %d 0 R\n", name, first + linked)) return 0;
        }
        // In PDF a negative count marks an item as closed: three hidden children give -3.
        if (item.count > 0 && !Printf("/Count %d\n", expandBookmarks_ ? item.count : -item.count)) return 0;
        const int action = actions[static_cast<size_t>(i)];
        if (action >= 0 && !Printf("/A %d 0 R\n", action)) return 0;
        if (!Printf(">>\n") || !EndObject()) return 0;
    }
    for (int i = 0; i < n; ++i) {
        const int action = actions[static_cast<size_t>(i)];
        if (action < 0) continue;
        const PdfOutlineItem& item = outlines_[static_cast<size_t>(i)];
        if (BeginObject(action) < 0 ||
            !Printf("<<\n/S /GoTo\n/D [%d 0 R /FitH %s]\n>>\n", pageObjects_[static_cast<size_t>(item.page)],
                    static_cast<const char*>(FormatNumber(item.top))) ||
            !EndObject())
            return 0;
    }
    return 1;
}

// Turning automatic links off leaves the stored style as it was; turning them on with a null style
// resets it to the defaults.
void CPdfFile::SetLinkStyle(BOOL autoLinks, const PdfLinkStyle* style) {
    autoLinks_ = autoLinks;
    if (autoLinks) linkStyle_ = style ? *style : PdfLinkStyle();
}

// The style is copied now, so a later SetLinkStyle does not alter links already added. Object
// numbers are given out only in WritePageLinks.
BOOL CPdfFile::AddLink(const double rect[4], const char* target, const PdfLinkStyle* style) {
    PdfLinkRecord link;
    std::copy(rect, rect + 4, link.rect);
    link.style = style ? *style : linkStyle_;
    link.target = target ? target : "";
    pageLinks_.push_back(std::move(link));
    return 1;
}

BOOL CPdfFile::AddLinkDev(const RECT* rect, const char* target, const PdfLinkStyle* style) {
    const double points[4] = {DevToX(rect->left), DevToY(rect->top), DevToX(rect->right), DevToY(rect->bottom)};
    return AddLink(points, target, style);
}

// All numbers are allocated first, because the array names the annotations before they are written
// and each annotation names its action.
BOOL CPdfFile::WritePageLinks(int annotsObject) {
    for (PdfLinkRecord& link : pageLinks_) {
        link.annotationObject = AllocObject();
        link.actionObject = AllocObject();
    }
    if (BeginObject(annotsObject) < 0 || !Printf("[")) return 0;
    for (size_t i = 0; i < pageLinks_.size(); ++i) {
        if (!Printf(i ? " %d 0 R" : "%d 0 R", pageLinks_[i].annotationObject)) return 0;
    }
    if (!Printf("]\n") || !EndObject()) return 0;

    for (const PdfLinkRecord& link : pageLinks_) {
        if (BeginObject(link.annotationObject) < 0 ||
            !Printf("<<\n/Type /Annot\n/Subtype /Link\n/Rect [%s %s %s %s]\n/A %d 0 R\n",
                    static_cast<const char*>(FormatNumber(link.rect[0])),
                    static_cast<const char*>(FormatNumber(link.rect[1])),
                    static_cast<const char*>(FormatNumber(link.rect[2])),
                    static_cast<const char*>(FormatNumber(link.rect[3])), link.actionObject))
            return 0;
        const PdfLinkStyle& s = link.style;
        if (s.mode == 2) {
            if (!Printf("/Border [0 0 %d%s]\n", s.borderWidthMinus1 + 1, s.dashed == 1 ? " [3]" : "")) return 0;
            if (s.colour != 0 && !Printf("/C [%s]\n", static_cast<const char*>(FormatColor(s.colour)))) return 0;
        } else if (!Printf("/Border [0 0 0]\n")) {
            return 0;
        }
        if (link.flags != 0 && !Printf("/F %d\n", link.flags)) return 0;
        if (!Printf("/H /I\n>>\n") || !EndObject()) return 0;

        // The URI string sits in the action object, so its key comes from that number and not from
        // the annotation's.
        if (BeginObject(link.actionObject) < 0 || !Printf("<<\n/S /URI\n/URI ") ||
            !ConvertTextToPdf(UriText(link.target.c_str()).c_str(), GetObjectKey(link.actionObject)) ||
            !Printf("\n>>\n") || !EndObject())
            return 0;
    }
    return 1;
}
