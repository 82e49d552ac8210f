// The small tabbed pane beside the preview's page display: a tab control that hosts child
// dialogs as pages, because a real property sheet cannot live inside a property page.
// CMiniPropertySheet and CMiniPropertyPage are the general mechanism; the preview binds it
// to its tab through CVtsPreviewMiniPropertyPage (PreviewMiniSheet.h holds the preview's sheet).
#pragma once

#include <afxcmn.h>

#include <vector>

#include "ToolTipHelper.h"

class CMiniPropertySheet;
class CPageDisplayEx;
class CVtsPreviewTab;

// A control whose parent hands it back the WM_NOTIFY messages it sends, as the class library
// reflects them on the desktop platform. The parent asks OnReflectedNotify first; TRUE means
// the control answered (*result holds the answer).
class CNotifyReflector {
public:
    virtual ~CNotifyReflector() = default;
    virtual BOOL OnReflectedNotify(NMHDR* header, LRESULT* result) = 0;
};
// A parent's half: hands a notification to the control that sent it, when that control
// reflects notifications. TRUE when the control answered.
BOOL ReflectNotify(LPARAM lParam, LRESULT* result);

class CMiniPropertyPage : public CDialog {
public:
    CMiniPropertyPage() = default;

    // May the page be left? withinSheet is TRUE for the mini sheet's own tabs, FALSE when
    // the whole preview tab is being left.
    virtual BOOL OnKillActive(BOOL withinSheet);
    // The page's window changed size by (dx, dy).
    virtual void ResizeBy(int dx, int dy);
    // The page became visible, or its preview tab became active.
    virtual BOOL OnSetActive(BOOL withinSheet);

    BOOL OnInitDialog() override;
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override {
        return m_toolTips.OnToolHitTest(point.x, point.y, info);
    }
    // Tab, Enter and Escape are the keys of the window that holds the mini sheet, as for
    // its other controls: Tab goes on to the controls around the page (the preview, the
    // window's buttons), Escape closes the window, Enter presses the button with the focus
    // (a field that takes every key, a label being edited, gets them all the same). Other
    // keys are the page's.
    BOOL PreTranslateMessage(MSG* msg) override;
    // A page is no dialog that ends: the IDOK and IDCANCEL of a child dialog do nothing.
    void OnOK() override;
    void OnCancel() override;

    CMiniPropertySheet* GetSheet() const { return m_pSheet; }
    void SetSheet(CMiniPropertySheet* sheet) { m_pSheet = sheet; }
    CToolTipHelper& GetToolTips() { return m_toolTips; }
    // Pixels of one dialog unit, taken at the initial dialog.
    SIZE GetDialogUnit() const { return m_dialogUnit; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CMiniPropertySheet* m_pSheet = nullptr;
    CToolTipHelper m_toolTips;
    SIZE m_dialogUnit{0, 0};
    SIZE m_lastSize{0, 0};
};

class CMiniPropertySheet : public CTabCtrl, public CNotifyReflector {
public:
    explicit CMiniPropertySheet(int initialPage = 0) : m_nInitialPage(initialPage) {}
    ~CMiniPropertySheet() override = default;

    // Creates the (hidden) tab control, lets the subclass add its pages (OnCreatePages) and
    // sizes the sheet around page 0. FALSE, with no window left, when no page was added.
    BOOL Create(CWnd* parent, UINT id, BOOL bottomTabs, HFONT font);
    // A tab with the caption string and the page made from the template as a child dialog;
    // the tab's index, or -1 (nothing added) when the caption is missing or the dialog
    // cannot be made.
    int AddPage(CMiniPropertyPage* page, UINT templateId, UINT captionStringId);
    // Removes the tab and the page from the array; the page and its window stay.
    BOOL RemovePage(int index);
    // The previously selected index; -1 when the current page refused to be left or the
    // selection failed.
    int SetActivePage(int index);
    CMiniPropertyPage* GetPage(int index) const;
    CMiniPropertyPage* GetCurPage() const { return GetPage(GetCurSel()); }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    int GetPageIndex(const CMiniPropertyPage* page) const;

    // Asked by the preview tab when it is left or activated.
    virtual BOOL NotifyKillActive();
    virtual BOOL NotifySetActive();

    BOOL OnReflectedNotify(NMHDR* header, LRESULT* result) override;
    // The space between the sheet's client edges and its pages.
    RECT GetMargins() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Adds the pages, as soon as the tab control's window exists (the platform's controls
    // reach their objects only after WM_CREATE).
    virtual void OnCreatePages() {}
    void PlacePage(CMiniPropertyPage* page);

private:
    void OnSelChanging(LRESULT* result);
    void OnSelChange();

    std::vector<CMiniPropertyPage*> m_pages;
    int m_nInitialPage;
    int m_nPreviousSel = -1;
    SIZE m_clientSize{0, 0};
};

// A page of a preview's mini sheet: it reaches the preview tab and its page display.
class CVtsPreviewMiniPropertyPage : public CMiniPropertyPage {
public:
    CVtsPreviewTab* GetPreviewTab() const;
    CPageDisplayEx* GetPageDisplay() const;
};
