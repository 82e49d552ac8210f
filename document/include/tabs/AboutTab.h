// CAboutTab: the document window's About page, the framework's about page with the
// window's own template and caption.
#pragma once

#include "VtsAboutTab.h"
#include "StringIds.h"

class CAboutTab : public CVtsAboutTab {
public:
    static constexpr UINT kTemplate = 302, kCaption = IDS_ABOUT_CAPTION;
    CAboutTab() : CVtsAboutTab(kTemplate, kCaption) {}
};
