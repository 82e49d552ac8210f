// Two small modal dialogs of the document window: the facts of one print job, and the
// choice of the jobs folder and the auto-save folder.
#pragma once

#include <afxwin.h>

#include <vector>

#include "ToolTipHelper.h"

class CSpoolFile;

class CVtsJobInfoDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 56;
    enum : int {
        kFonts = 286,
        kModule = 237,
        kCharset = 285,
        kDriverVersion = 284,
        kFileName = 282,
        kFileVersion = 283,
        kJobName = 236,
        kPages = 185,
        kFileSize = 186,
    };

    explicit CVtsJobInfoDlg(CWnd* parent) : CDialog(kTemplate, parent) {}
    void SetJob(CSpoolFile* job) { m_pJob = job; }
    BOOL OnInitDialog() override;

    // The texts the dialog shows, filled from the job (for the dialog and its tests).
    struct Facts {
        CString module, charset, driverVersion, fileName, fileVersion, jobName, pages, fileSize;
        std::vector<CString> fonts;
    };
    static void ReadFacts(const CSpoolFile* job, Facts* facts);

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    CSpoolFile* m_pJob = nullptr;
    CListBox m_fonts;
    Facts m_facts;
};

class CVtsFolderDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 53;
    enum : int { kJobsDir = 224, kBrowseJobs = 225, kAutoSaveDir = 226, kBrowseAutoSave = 228, kDefaults = 104 };

    explicit CVtsFolderDlg(CWnd* parent) : CDialog(kTemplate, parent) {}
    BOOL OnInitDialog() override;
    void OnOK() override;
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override {
        return m_toolTips.OnToolHitTest(point.x, point.y, info);
    }
    const CString& GetJobsDir() const { return m_strJobsDir; }
    const CString& GetAutoSaveDir() const { return m_strAutoSaveDir; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void Fill();
    void Browse(CString* path, int editId);

protected:
    // The question before a changed auto-save folder is stored; IDYES stores it.
    virtual int Ask(UINT stringId);

private:

    CToolTipHelper m_toolTips;
    CString m_strInitialJobsDir;
    CString m_strInitialAutoSaveDir;
    CString m_strJobsDir;
    CString m_strAutoSaveDir;
};
