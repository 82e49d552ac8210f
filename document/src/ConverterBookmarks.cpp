// The converter's outline: one bookmark per job, heading bookmarks gathered per page, and
// the user's own bookmarks (changed, deleted and placed ones) from the document window.
#include "PdfConverter.h"
#include "PdfThread.h"

#include <algorithm>
#include <cctype>

namespace {

// Compares byte by byte. The casts matter: tolower is undefined for the negative values that
// characters above 127 have where char is signed.
bool SameTextNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether a reference names an entry: key text (any case), job page and position.
bool Names(const BookmarkRef& ref, const BookmarkItem& entry) {
    // An empty key text names nothing, so an empty reference can stand for "no parent" or "no
    // predecessor".
    return !ref.keyText.empty() && SameTextNoCase(ref.keyText, entry.keyText) && ref.jobPage == entry.jobPage &&
           ref.position == entry.position;
}

std::string ToAnsi(const std::u16string& text) {
    if (text.empty()) return std::string();
    // The first call only measures, the second converts. If measuring fails, the result is an
    // empty string.
    int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::u16string ToWide(const std::string& text) {
    if (text.empty()) return std::u16string();
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(std::max(n, 0)), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

constexpr size_t kMaxWideTitle = 255;

}  // namespace

// Looks for the user's version of a heading on the current page of this file, by level and height.
// With position 100 and end 140, a y of 139 matches and 140 does not; without a positive end only
// the exact position counts. foundUser_ is set on a match only, so it may be read only after a
// non-null result.
const BookmarkItem* CPdfConverter::FindUserBookmark(int level, int y) {
    for (size_t i = 0; i < userBookmarks_.size(); ++i) {
        const BookmarkItem& b = userBookmarks_[i];
        if (b.HasNoText() || !b.IsFlag4() || b.level != level || !SameTextNoCase(b.keyText, GetFileName()) ||
            b.jobPage != CurrentPage())
            continue;
        if (b.position == y || (b.end > 0 && b.position <= y && y < b.end)) {
            foundUser_ = static_cast<int>(i);
            return &b;
        }
    }
    return nullptr;
}

// Notes a heading for the current page without writing it; FlushPageCandidates does that once the
// candidates can be sorted. TRUE also covers headings that are deliberately left out.
BOOL CPdfConverter::AddHeadingCandidate(int level, int y, const std::u16string& text) {
    Candidate c;
    std::u16string title = text;
    if (const BookmarkItem* user = FindUserBookmark(level, y)) {
        // A user entry stands in for one heading only, so a second line within its range is
        // dropped. Those with IsFlag8 are placed by InsertUserBookmarks or through pending_ and
        // must not be written here as well.
        if (user->IsFlag1() || user->IsFlag8() || userUsed_[static_cast<size_t>(foundUser_)]) return TRUE;
        title = ToWide(user->title);
        userUsed_[static_cast<size_t>(foundUser_)] = 1;
        c.item.flags = user->flags;
    }
    // Cuts spaces at both ends; a title of nothing but spaces gives no bookmark.
    const size_t first = title.find_first_not_of(u' ');
    if (first == std::u16string::npos) return TRUE;
    title = title.substr(first, title.find_last_not_of(u' ') - first + 1);
    if (title.size() > kMaxWideTitle) title.resize(kMaxWideTitle);

    const VtFontEntry* font = GetCurrentFont();
    const int cell = cellHeight_;
    const DWORD page = static_cast<DWORD>(CurrentPage());
    c.item.level = level;
    c.item.title = ToAnsi(title);
    c.item.keyText = GetFileName();
    c.item.jobPage = static_cast<int>(page);
    c.item.documentPage = pdf_.GetPageCount();
    c.item.position = static_cast<SHORT>(y);
    // Capped so that the sum still fits a SHORT. Without a font the height is unknown, and -1
    // marks that.
    c.item.end = font ? static_cast<SHORT>(std::min(y + cell, 32767)) : -1;
    if (y != 0) {
        RECT printable{}, paper{};
        GetPageRect(page, &printable);
        GetPaperRect(page, &paper);
        c.item.top = y + printable.top - ascent_;
        c.item.paperHeight = paper.bottom - paper.top;
    }
    c.wideTitle = title;
    c.textStateOffset = textStateOffset_;

    // A heading set over several lines becomes one bookmark: same level, page and text state, not
    // above the last line, and close below it. With a cell height of 40 and a last line ending at
    // 140, a line at 219 is joined and one at 220 is not. If the last end is unknown, only the
    // same height counts.
    if (!candidates_.empty()) {
        Candidate& last = candidates_.back();
        const bool near = last.item.end == -1 ? y == last.item.position
                                              : y < last.item.end + (font ? 2 * cell : 0);
        if (last.item.level == level && last.item.documentPage == c.item.documentPage &&
            last.textStateOffset == c.textStateOffset && y >= last.item.position && near) {
            last.wideTitle += u' ';
            last.wideTitle += title;
            if (last.wideTitle.size() > kMaxWideTitle) last.wideTitle.resize(kMaxWideTitle);
            last.item.title += ' ' + c.item.title;
            // The end moves down with each joined line, so a third line is measured from the
            // second.
            last.item.end = c.item.end;
            return TRUE;
        }
    }
    candidates_.push_back(std::move(c));
    return TRUE;
}

BOOL CPdfConverter::FlushPageCandidates() {
    // Text can be drawn in any order on a page, so headings are put in reading order first. At the
    // same place, entries without IsFlag2 come first, and the stable sort keeps the rest as they
    // were found.
    std::stable_sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
        if (a.item.documentPage != b.item.documentPage) return a.item.documentPage < b.item.documentPage;
        if (a.item.position != b.item.position) return a.item.position < b.item.position;
        return !a.item.IsFlag2() && b.item.IsFlag2();
    });
    for (Candidate& c : candidates_) {
        if (c.item.level > lastLevel_ + 1) continue;  // deeper than anything it could hang from
        if (!WriteCandidate(c.item, c.wideTitle)) return FALSE;
    }
    candidates_.clear();
    return TRUE;
}

// Climbs from the last entry written through its parents to find where a new entry of this level
// belongs. With levels 0, 1, 2 at indexes 0, 1, 2, a new level 1 goes from entry 2 to entry 1 and
// takes its parent, 0. The result -1 means the top level.
int CPdfConverter::ParentFor(int level) const {
    int i = static_cast<int>(outline_.size()) - 1;
    while (i >= 0) {
        const BookmarkItem& e = outline_[static_cast<size_t>(i)];
        if (e.level < level) return i;
        if (e.level == level) return e.parentIndex;
        i = e.parentIndex;
    }
    return -1;
}

BOOL CPdfConverter::StopRequested() {
    if (thread_ && thread_->IsStopRequested()) {
        errorText_ = "the conversion was stopped";
        return TRUE;
    }
    return FALSE;
}

int CPdfConverter::ReportEntry(const BookmarkItem& entry) const {
    if (!ownerWindow_ || !::IsWindow(ownerWindow_)) return -1;
    static const UINT message = ::RegisterWindowMessageA("Vo2Duv_WM_ADDBOOKMARK");
    // The window's list knows the parent by its own index.
    BookmarkItem shown = entry;
    // SendMessage returns only after the window has handled the message, so passing the address of
    // this local copy is enough.
    shown.parentIndex = entry.parentIndex >= 0 ? shownIndex_[static_cast<size_t>(entry.parentIndex)] : -1;
    return static_cast<int>(::SendMessageA(ownerWindow_, message, 0, reinterpret_cast<LPARAM>(&shown)));
}

// Writes one entry to the PDF, the window and the converter's own lists. outline_, shownIndex_ and
// outlineIndex_ must grow together, as one index is used for all three.
int CPdfConverter::AppendEntry(BookmarkItem entry, const std::u16string& wideTitle) {
    const int parentOutline = entry.parentIndex >= 0 ? outlineIndex_[static_cast<size_t>(entry.parentIndex)] : -1;
    const int index = pdf_.AddBookmark(entry.title.c_str(), wideTitle.empty() ? nullptr : wideTitle.c_str(),
                                       static_cast<DWORD>(std::max(entry.documentPage, 0)), parentOutline, entry.top,
                                       entry.paperHeight);
    if (index < 0) {
        errorText_ = "could not add a bookmark";
        return -1;
    }
    shownIndex_.push_back(ReportEntry(entry));
    outline_.push_back(std::move(entry));
    outlineIndex_.push_back(index);
    const int added = static_cast<int>(outline_.size()) - 1;
    lastLevel_ = outline_.back().level;
    // The user bookmark that follows this entry is put on the waiting stack before children are
    // inserted. Those may add waiting entries of their own, which then lie above it and are
    // written first.
    LinkPendingReferences(added);
    return InsertUserBookmarks(added) ? added : -1;
}

BOOL CPdfConverter::WriteCandidate(BookmarkItem& candidate, const std::u16string& wideTitle) {
    if (StopRequested()) return FALSE;
    candidate.parentIndex = ParentFor(candidate.level);
    // Bookmarks waiting for a finished subtree come before this heading. The parent index found
    // above stays valid, since entries are only appended.
    if (!ResolvePendingReferences(candidate.parentIndex)) return FALSE;
    return AppendEntry(candidate, wideTitle) >= 0;
}

int CPdfConverter::WriteOutlineEntry(size_t user) {
    if (StopRequested()) return -1;
    BookmarkItem entry = userBookmarks_[user];
    entry.level = entry.parentIndex >= 0 ? outline_[static_cast<size_t>(entry.parentIndex)].level + 1 : 0;
    entry.end = entry.position;
    // Set before AppendEntry, which looks for further user bookmarks and would otherwise come upon
    // this one again.
    userUsed_[user] = 1;
    return AppendEntry(entry, std::u16string());
}

// Writes the first child the user placed under `parent`, or at the top level for -1. One is
// enough: its later siblings name a predecessor and follow through pending_.
BOOL CPdfConverter::InsertUserBookmarks(int parent) {
    for (size_t i = 0; i < userBookmarks_.size(); ++i) {
        BookmarkItem& b = userBookmarks_[i];
        if (userUsed_[i] || b.HasNoText() || b.IsFlag1() || !b.IsFlag8() || !b.predecessorRef.keyText.empty())
            continue;
        const bool fits = parent < 0 ? b.parentRef.keyText.empty()
                                     : Names(b.parentRef, outline_[static_cast<size_t>(parent)]);
        if (!fits) continue;
        b.parentIndex = parent;
        return WriteOutlineEntry(i) >= 0;
    }
    return TRUE;
}

void CPdfConverter::LinkPendingReferences(int entry) {
    const BookmarkItem& e = outline_[static_cast<size_t>(entry)];
    for (size_t i = 0; i < userBookmarks_.size(); ++i) {
        BookmarkItem& b = userBookmarks_[i];
        if (userUsed_[i] || b.HasNoText() || b.IsFlag1() || !b.IsFlag8() || b.predecessorRef.keyText.empty()) continue;
        const bool parentFits = e.parentIndex < 0 ? b.parentRef.keyText.empty()
                                                  : Names(b.parentRef, outline_[static_cast<size_t>(e.parentIndex)]);
        if (!parentFits || !Names(b.predecessorRef, e)) continue;
        // Written once the walk has left the predecessor's subtree.
        pending_.emplace_back(entry, i);
        // Marked as used although it is not written yet, so that no other search takes it. It
        // becomes a sibling of its predecessor, hence the same parent.
        userUsed_[i] = 1;
        b.parentIndex = e.parentIndex;
        return;
    }
}

// Writes the bookmarks whose predecessor's subtree is complete, given the parent of the entry that
// comes next. If one waits for entry 3 and the next parent is 3 or lies below it, it goes on
// waiting; if the next parent is 3's own parent, it is written now. With -1 nothing counts as
// inside, so the whole stack is emptied.
BOOL CPdfConverter::ResolvePendingReferences(int entry) {
    while (!pending_.empty()) {
        const int waiting = pending_.back().first;
        bool inside = false;
        for (int a = entry; a >= 0 && !inside; a = outline_[static_cast<size_t>(a)].parentIndex) inside = a == waiting;
        if (inside) break;
        const size_t user = pending_.back().second;
        // Removed before writing, because WriteOutlineEntry can put a new waiting entry on the
        // stack, which the loop then looks at next.
        pending_.pop_back();
        if (WriteOutlineEntry(user) < 0) return FALSE;
    }
    return TRUE;
}
