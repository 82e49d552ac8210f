// interim: the page the document window shows until the preview and the tabs land: the
// document's jobs with their pages.
#pragma once

#include "PropertySheetExt.h"

class CPdfPropSheet;

#define IDD_INTERIM_DOCUMENT 9300
#define IDC_INTERIM_JOBS 9301

class CInterimDocumentPage : public CVtsPropertyPage {
public:
    explicit CInterimDocumentPage(CPdfPropSheet* sheet) : CVtsPropertyPage(IDD_INTERIM_DOCUMENT, 0), sheet_(sheet) {}
    BOOL OnInitDialog() override;
    SIZE AddSizeDelta(int dx, int dy) override;
    // Lists the jobs again.
    void Refresh();

private:
    CPdfPropSheet* sheet_;
};
