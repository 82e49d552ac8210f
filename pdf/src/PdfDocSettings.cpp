#include "PdfDocSettings.h"

#include <algorithm>
#include <cstring>

PdfDocSettings::PdfDocSettings() {}

PdfDocSettings::~PdfDocSettings() {}

void PdfDocSettings::CopyFrom(const PdfDocSettings* source) {
    if (source == nullptr) {
        OwnerWindow = nullptr;
        BookmarkEachJob = 0;
        MaxBookmarkLevel = 0;
        std::memset(HeadingFormats, 0, sizeof(HeadingFormats));
        BookmarkList = nullptr;
        return;
    }
    if (source == this) return;
    Title = source->Title;
    Subject = source->Subject;
    Author = source->Author;
    Keywords = source->Keywords;
    TitleW = source->TitleW;
    SubjectW = source->SubjectW;
    AuthorW = source->AuthorW;
    KeywordsW = source->KeywordsW;
    PdfLevel = source->PdfLevel;
    Secure = source->Secure;
    Encryption = source->Encryption;
    Permissions = source->Permissions;
    OwnerPassword = source->OwnerPassword;
    UserPassword = source->UserPassword;
    ViewerPageLayout = source->ViewerPageLayout;
    ViewerContinuous = source->ViewerContinuous;
    ViewerOddLeft = source->ViewerOddLeft;
    ViewerShowPanel = source->ViewerShowPanel;
    ViewerFullScreen = source->ViewerFullScreen;
    ViewerCaption = source->ViewerCaption;
    ViewerHideMenuBar = source->ViewerHideMenuBar;
    ViewerHideToolbar = source->ViewerHideToolbar;
    ViewerHideWindowUI = source->ViewerHideWindowUI;
    ViewerCenterWindow = source->ViewerCenterWindow;
    ViewerResizeWindow = source->ViewerResizeWindow;
    ViewerInitialPage = source->ViewerInitialPage;
    ViewerZoomType = source->ViewerZoomType;
    ViewerZoomValue = source->ViewerZoomValue;
    ExpandBookmarks = source->ExpandBookmarks;
    OwnerWindow = source->OwnerWindow;
    BookmarkEachJob = source->BookmarkEachJob;
    // A stored record may carry any level; only nine heading formats exist.
    MaxBookmarkLevel = std::clamp(source->MaxBookmarkLevel, 0, kHeadingLevels);
    std::memset(HeadingFormats, 0, sizeof(HeadingFormats));
    std::memcpy(HeadingFormats, source->HeadingFormats, sizeof(LOGFONTA) * MaxBookmarkLevel);
    BookmarkList = source->BookmarkList;
}
