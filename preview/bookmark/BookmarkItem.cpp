/*
 * Copies, resets and compares bookmarks and the references that name them, a null source meaning
 * reset throughout.
 */
#include "BookmarkItem.h"

void BookmarkRef::Set(const BookmarkRef* other) { *this = other ? *other : BookmarkRef{"", -1, -1, 0}; }

// A reset reference also equals a reset item, so a match alone does not prove that a bookmark is
// named.
bool BookmarkRef::EqualsItem(const BookmarkItem& item) const {
    return keyText == item.keyText && jobPage == item.jobPage && documentPage == item.documentPage &&
           position == item.position;
}

bool BookmarkRef::operator==(const BookmarkRef& other) const {
    return keyText == other.keyText && jobPage == other.jobPage && documentPage == other.documentPage &&
           position == other.position;
}

void BookmarkItem::Assign(const BookmarkItem* other) {
    if (other) {
        *this = *other;
        return;
    }
    // The constructor resets through here too; a new field left out would keep its old value when
    // an item is reused.
    level = jobPage = documentPage = parentIndex = -1;
    end = -1;
    title.clear();
    keyText.clear();
    position = 0;
    top = paperHeight = 0;
    flags = 0;
    parentRef.Set(nullptr);
    predecessorRef.Set(nullptr);
}
