// The framework's about page: the product's title and version, its legal notice and links
// to its home and support pages. The document window's About tab derives from it.
#pragma once

#include "PropertySheetExt.h"

// interim: the hyperlink control (underlined, coloured, opening its target when clicked)
// replaces this once it is built; until then the link keeps its target and fits its text.
class CStaticLink : public CStatic {
public:
    void SetTarget(LPCTSTR target) { m_strTarget = target ? target : ""; }
    LPCTSTR GetTarget() const { return m_strTarget; }
    // Sizes the control to its text; a centred text keeps its centre, a right-aligned one
    // its right edge, any other its left edge.
    void FitToText();

private:
    CString m_strTarget;
};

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
    };

    CVtsAboutTab(UINT templateId, UINT captionId) : CVtsPropertyPage(templateId, captionId) {}

    BOOL OnInitDialog() override;
    SIZE AddSizeDelta(int dx, int dy) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

    CStaticLink m_homeLink;
    CStaticLink m_supportLink;
    CStatic m_picture;
    CStatic m_title;
};
