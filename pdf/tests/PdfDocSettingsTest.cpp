/*
 * Checks the starting values of PdfDocSettings and what CopyFrom takes over. The first test looks
 * at every kind of field straight after construction. The second fills a source, copies it at
 * several bookmark levels, and then copies from null.
 */
#include <PdfDocSettings.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

// Built over dirty storage, so that a field the constructor leaves unset shows as garbage.
TEST(PdfDocSettingsTest, Defaults) {
    alignas(PdfDocSettings) unsigned char storage[sizeof(PdfDocSettings)];
    std::memset(storage, 0xA5, sizeof storage);
    // No parentheses after the type, since an empty pair may zero the storage first for some
    // classes and hide an unset field.
    PdfDocSettings& s = *new (storage) PdfDocSettings;
    EXPECT_TRUE(s.Title.IsEmpty() && s.UserPassword.IsEmpty() && s.OwnerPassword.IsEmpty());
    EXPECT_EQ(0, s.PdfLevel);
    EXPECT_EQ(0, s.Secure);
    EXPECT_EQ(128, s.Encryption);
    EXPECT_EQ(-4, s.Permissions);
    EXPECT_EQ(1, s.ViewerOddLeft);
    EXPECT_EQ(0, s.ViewerZoomType);
    EXPECT_EQ(1, s.ExpandBookmarks);
    EXPECT_EQ(nullptr, s.OwnerWindow);
    EXPECT_EQ(0, s.BookmarkEachJob);
    EXPECT_EQ(0, s.MaxBookmarkLevel);
    EXPECT_EQ(nullptr, s.BookmarkList);
    for (const LOGFONTA& f : s.HeadingFormats) EXPECT_EQ(0, f.lfHeight + f.lfWeight + f.lfFaceName[0]);
    // Placement new has no matching delete, so the destructor is called by hand.
    s.~PdfDocSettings();
}

TEST(PdfDocSettingsTest, CopyFromCopiesOnlyTheValidHeadingFormats) {
    PdfDocSettings source;
    source.Title = "T";
    source.UserPassword = "u";
    source.Secure = 1;
    source.ViewerZoomValue = 150;
    source.BookmarkEachJob = 1;
    source.OwnerWindow = nullptr;
    // Used only as an address to recognise: the copy must hold the same pointer.
    source.BookmarkList = &source;
    for (int i = 0; i < PdfDocSettings::kHeadingLevels; ++i) {
        std::memset(&source.HeadingFormats[i], 0, sizeof(LOGFONTA));
        // Heights 10 and up differ from the default 0, so a copied format can be told from an
        // untouched one.
        source.HeadingFormats[i].lfHeight = 10 + i;
    }
    struct Case {
        int level;
        // The level is limited to 0 through 9: 50 copies nine formats, -2 copies none.
        int copied;
    } cases[] = {{3, 3}, {0, 0}, {9, 9}, {50, 9}, {-2, 0}};
    for (const Case& c : cases) {
        source.MaxBookmarkLevel = c.level;
        PdfDocSettings copy;
        copy.CopyFrom(&source);
        EXPECT_EQ(c.copied, copy.MaxBookmarkLevel);
        for (int i = 0; i < PdfDocSettings::kHeadingLevels; ++i)
            EXPECT_EQ(i < c.copied ? 10 + i : 0, copy.HeadingFormats[i].lfHeight) << c.level << " " << i;
        EXPECT_EQ("T", std::string(copy.Title));
        EXPECT_EQ("u", std::string(copy.UserPassword));
        EXPECT_EQ(1, copy.Secure);
        EXPECT_EQ(150, copy.ViewerZoomValue);
        EXPECT_EQ(&source, copy.BookmarkList);
    }
    PdfDocSettings copy;
    copy.CopyFrom(&source);
    // A null source is accepted and clears the bookmark fields.
    copy.CopyFrom(nullptr);
    EXPECT_EQ(0, copy.MaxBookmarkLevel);
    EXPECT_EQ(0, copy.BookmarkEachJob);
    EXPECT_EQ(nullptr, copy.BookmarkList);
    EXPECT_EQ(0, copy.HeadingFormats[0].lfHeight);
    EXPECT_EQ("T", std::string(copy.Title));  // the rest stays
}

}  // namespace
