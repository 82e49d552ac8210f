// One bookmark of the converter's outline and of the document window's bookmark lists:
// where it points (spool file, page, position), its title, and what the user did to it.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

class BookmarkItem;

// Names a bookmark by its source: spool-file path, page of that job, PDF page, position.
// An empty key text names nothing.
struct BookmarkRef {
    std::string keyText;
    int jobPage = -1;
    int documentPage = -1;
    SHORT position = 0;

    void Set(const BookmarkRef* other);
    bool EqualsItem(const BookmarkItem& item) const;
    bool operator==(const BookmarkRef& other) const;
};

class BookmarkItem {
public:
    enum : DWORD {
        kDeleted = 0x1,   // deleted by the user: the heading at its place gives no bookmark
        kUserMade = 0x2,  // made by the user
        kChanged = 0x4,   // a changed automatic bookmark, matched against heading text
        kPlaced = 0x8,    // placed by the user through its references
    };

    BookmarkItem() { Assign(nullptr); }
    virtual ~BookmarkItem() = default;
    BookmarkItem(const BookmarkItem&) = default;
    BookmarkItem& operator=(const BookmarkItem&) = default;

    // Copies every field of `other`, or resets when it is null.
    void Assign(const BookmarkItem* other);

    BOOL IsFlag1() const { return (flags & kDeleted) != 0; }
    BOOL IsFlag2() const { return (flags & kUserMade) != 0; }
    BOOL IsFlag4() const { return (flags & kChanged) != 0; }
    BOOL IsFlag8() const { return (flags & kPlaced) != 0; }
    BOOL HasNoText() const { return keyText.empty(); }

    int level = -1;
    std::string title;
    std::string keyText;  // path of the spool file the bookmark comes from
    int jobPage = -1;
    int documentPage = -1;
    SHORT position = 0;
    SHORT end = -1;
    int top = 0;
    int paperHeight = 0;
    int parentIndex = -1;
    DWORD flags = 0;
    BookmarkRef parentRef;
    BookmarkRef predecessorRef;
};

// The user's bookmark list of the preview, kept across conversions; the document window
// hands it to the converter through PdfDocSettings::BookmarkList.
using BookmarkUserList = std::vector<BookmarkItem>;
