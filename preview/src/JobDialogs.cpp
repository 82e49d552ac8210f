/*
 * Shows two dialogs: one presents the facts and fonts of a spooled print job, the other edits the
 * jobs folder and the auto-save folder. The job's facts are gathered into a plain struct first,
 * and data exchange then carries them to the controls. Folder paths are converted both ways, shown
 * in native form and stored as Windows paths. The folder dialog remembers what it last loaded, and
 * OK stores just the folders that differ from that.
 */
#include "JobDialogs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ArrayUtil.h"
#include "BrowseDialogs.h"
#include "DialogUtil.h"
#include "ErrorReport.h"
#include "NumberText.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "ResourceText.h"
#include "SpoolFileArray.h"
#include "WindowUtil.h"
#include "StringIds.h"

namespace {

// Files and folders show as the user's own system names them; the settings keep Windows paths.
CString NativePath(LPCTSTR windowsPath) {
    std::string native;
    // A path that is null, empty or cannot be converted comes back as it was given, so the dialog
    // still shows something for it.
    if (!windowsPath || !*windowsPath || !orv::ToNativePath(std::string(windowsPath), native)) return windowsPath;
    return CString(orv::Utf8ToAnsi(native).c_str());
}

}  // namespace

// ---- the job's facts ------------------------------------------------------------------------

void CVtsJobInfoDlg::ReadFacts(const CSpoolFile* job, Facts* facts) {
    *facts = Facts{};
    if (!job) return;
    facts->fileName = NativePath(job->GetFileName());
    // With deleted pages the text gives all three numbers, for example "10 (7 shown, 3 deleted)";
    // without them just the total.
    int all = job->GetNumPages(TRUE), visible = job->GetNumPages(FALSE), deleted = job->GetNumDeletedPages();
    if (deleted != 0)
        facts->pages = FormatText(IDS_JOB_PAGES_SHOWN_DELETED, "%d (%d shown, %d deleted)", all, visible, deleted);
    else
        facts->pages.Format("%d", all);
    facts->fileSize = FormatByteSizeString(job->GetFileSize());
    char module[261] = {};
    job->GetModuleName(module, sizeof module);
    facts->module = module;
    facts->jobName = job->GetJobName() ? job->GetJobName() : "";
    if (DWORD version = job->GetFileVer()) facts->fileVersion.Format("%u", static_cast<unsigned>(version));
    // The high byte is the major number and the low byte the minor, padded to two digits: 0x0203
    // gives "2.03". A version of zero leaves the field empty.
    if (WORD driver = job->GetDriverVer()) facts->driverVersion.Format("%d.%02d", driver >> 8, driver & 0xFF);
    facts->charset = job->IsUnicode() ? LoadText(IDS_CHARSET_UNICODE, "Unicode") : LoadText(IDS_CHARSET_ANSI, "ANSI");

    // The renderer answers FALSE to a call that only counts, but gives the count.
    unsigned count = 0;
    job->EnumFonts(nullptr, &count);
    if (count == 0) return;
    std::vector<LOGFONTA> fonts;
    try {
        fonts.resize(count);
    } catch (const std::bad_alloc&) {
        return;  // the list stays empty
    }
    unsigned got = count;
    if (!job->EnumFonts(fonts.data(), &got)) return;
    // The second call may report another number than the first; the smaller one keeps the sort and
    // the loop inside the buffer.
    got = std::min(got, count);
    SortFontList(fonts.data(), static_cast<int>(got));
    CString previous;
    for (unsigned i = 0; i < got; ++i) {
        // A face name may fill all LF_FACESIZE bytes without a terminator; the extra zero byte
        // ends it.
        char face[LF_FACESIZE + 1] = {};
        std::memcpy(face, fonts[i].lfFaceName, LF_FACESIZE);
        CString text = fonts[i].lfClipPrecision == CLIP_EMBEDDED ? FormatText(IDS_FONT_EMBEDDED, "%s (embedded)", face)
                                                                 : CString(face);
        // Only neighbours are compared, so dropping duplicates relies on the sort above. The
        // embedded mark is part of the text, so an embedded and a plain font of one face stay two
        // entries.
        if (i > 0 && text == previous) continue;
        facts->fonts.push_back(text);
        previous = text;
    }
}

void CVtsJobInfoDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kFonts, m_fonts);
    DDX_Text(dx, kModule, m_facts.module);
    DDX_Text(dx, kCharset, m_facts.charset);
    DDX_Text(dx, kDriverVersion, m_facts.driverVersion);
    DDX_Text(dx, kFileName, m_facts.fileName);
    DDX_Text(dx, kFileVersion, m_facts.fileVersion);
    DDX_Text(dx, kJobName, m_facts.jobName);
    DDX_Text(dx, kPages, m_facts.pages);
    DDX_Text(dx, kFileSize, m_facts.fileSize);
}

BOOL CVtsJobInfoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_pJob) return TRUE;
    // The base call has already run one data exchange, which bound m_fonts to its list box but
    // moved empty texts. The facts therefore need the second exchange below, and the fonts are
    // added by hand.
    ReadFacts(m_pJob, &m_facts);
    UpdateData(FALSE);
    for (const CString& font : m_facts.fonts) m_fonts.AddString(font);
    return TRUE;
}

// ---- the folders ----------------------------------------------------------------------------

namespace {

// A typed folder back in the settings' form: a native path ("/...") becomes a Windows path,
// anything else stays as typed.
CString WindowsFolder(const CString& typed) {
    // "/home/jobs" is converted, while "C:\Jobs" passes through. The empty test comes first
    // because it guards the look at the first character.
    if (typed.IsEmpty() || typed[0] != '/') return typed;
    return CString(orv::ToWindowsPath(orv::AnsiToUtf8(std::string(typed))).c_str());
}

}  // namespace

void CVtsFolderDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, kJobsDir, m_strJobsDir);
    DDX_Text(dx, kAutoSaveDir, m_strAutoSaveDir);
}

void CVtsFolderDlg::Fill() {
    TCHAR path[MAX_PATH] = {};
    GetUserJobsDir(path);
    m_strJobsDir = NativePath(path);
    // Cleared so that a lookup that leaves the buffer alone shows an empty field, not the jobs
    // folder again.
    path[0] = 0;
    GetUserAutoSaveDir(path);
    m_strAutoSaveDir = NativePath(path);
    UpdateData(FALSE);
}

BOOL CVtsFolderDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    Fill();
    m_strInitialJobsDir = m_strJobsDir;
    m_strInitialAutoSaveDir = m_strAutoSaveDir;
    FormatWindowText(m_hWnd, Identity().appTitleFull);
    return SetDlgItemFocus(m_hWnd, kJobsDir, TRUE);
}

void CVtsFolderDlg::Browse(CString* path, int editId) {
    // Takes in both edit fields first; otherwise writing them back after the choice would lose a
    // path typed into the other one.
    UpdateData(TRUE);
    TCHAR chosen[MAX_PATH] = {};
    lstrcpyn(chosen, WindowsFolder(*path), MAX_PATH);
    if (BrowseForFolder(m_hWnd, nullptr, chosen)) {
        *path = NativePath(chosen);
        UpdateData(FALSE);
    }
    SetDlgItemFocus(m_hWnd, editId, TRUE);
}

BOOL CVtsFolderDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case kBrowseJobs:
                Browse(&m_strJobsDir, kJobsDir);
                return TRUE;
            case kBrowseAutoSave:
                Browse(&m_strAutoSaveDir, kAutoSaveDir);
                return TRUE;
            case kDefaults:
                // Back to the defaults at once: the stored values go, the folders follow
                // the documents folder again.
                SetJobsDir(nullptr);
                SetAutoSaveDir(nullptr);
                Fill();
                // The new baseline makes an OK right after this store nothing. Cancel does not
                // bring the old folders back, as their stored values are already gone.
                m_strInitialJobsDir = m_strJobsDir;
                m_strInitialAutoSaveDir = m_strAutoSaveDir;
                SetDlgItemFocus(m_hWnd, kJobsDir, TRUE);
                return TRUE;
            default:
                break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

int CVtsFolderDlg::Ask(UINT stringId) { return QuestionBoxId(stringId); }

void CVtsFolderDlg::OnOK() {
    UpdateData(TRUE);
    m_strJobsDir.Trim();
    m_strAutoSaveDir.Trim();
    // A change of case alone asks no question here, yet it is still stored below, where the
    // comparison is exact. Any answer but Yes leaves the dialog open with the typed text.
    if (m_strAutoSaveDir.CompareNoCase(m_strInitialAutoSaveDir) != 0) {
        // An empty folder means no auto-save folder at all, never the current directory.
        if (Ask(m_strAutoSaveDir.IsEmpty() ? IDS_AUTOSAVE_OFF_QUESTION : IDS_AUTOSAVE_FOLDER_CHANGED) != IDYES) return;
    }
    // This only asks the modal loop to end; the members stay valid for the rest of the method.
    EndDialog(IDOK);
    // Only a folder the user changed is stored: one the dialog could not show (refused, or
    // too long for a path here) shows empty, and storing that would switch it off unasked.
    if (m_strJobsDir != m_strInitialJobsDir) SetJobsDir(WindowsFolder(m_strJobsDir));
    if (m_strAutoSaveDir != m_strInitialAutoSaveDir) SetAutoSaveDir(WindowsFolder(m_strAutoSaveDir));
}

BOOL CVtsFolderDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && header->code == TTN_NEEDTEXTA) {
        m_toolTips.OnNeedTextA(header, result);
        return TRUE;
    }
    if (header && header->code == TTN_NEEDTEXTW) {
        m_toolTips.OnNeedTextW(header, result);
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}
