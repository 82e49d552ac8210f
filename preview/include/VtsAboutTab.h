// The framework's about page: the product's title and version, its legal notice and links
// to its home and support pages. The document window's About tab derives from it.
#pragma once

#include "PropertySheetExt.h"
#include "StaticLink.h"

class CVtsAboutTab : public CVtsPropertyPage {
public:
    enum : UINT {
        kTitle = 149,
        kLicenceButton = 172,
        kSupportLink = 192,
        kHomeLink = 193,
        kFocusSink = 300,
        kLicenceText = 311,
        kLegalNotice = 317,
        kPicture = 3087,
        kLicenceIcon = 1003,  // of the resource library: the Licence button's picture
    };

    CVtsAboutTab(UINT templateId, UINT captionId) : CVtsPropertyPage(templateId, captionId) {}

    BOOL OnInitDialog() override;
    SIZE AddSizeDelta(int dx, int dy) override;
    // The licence file the Licence button opens: beside the driver's files.
    static constexpr char kLicenceFile[] = "license.rtf";

protected:
    void DoDataExchange(CDataExchange* dx) override;
    // The Licence button opens the licence with the desktop's program for it, or says why not.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Gives the links their colours.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CStaticLink m_homeLink;
    CStaticLink m_supportLink;
    CStatic m_picture;
    CStatic m_title;
};
