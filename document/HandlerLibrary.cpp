// The handler library orvui2a: the exports through which the dispatcher hands it finished
// print jobs, and the library's start-up and exit. A handler is one CPdfPropSheet per
// printer; callers hold it as a 32-bit id that the library maps to the object, so a stale
// or made-up id reaches nothing.
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/module.h>
#include <win/prsht.h>
#include <win/spool.h>

#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "Codec.h"
#include "Dll.h"
#include "Help.h"
#include "ErrorReport.h"
#include "HandlerExports.h"
#include "MemoryShortage.h"
#include "PathFunctions.h"
#include "PdfPropSheet.h"
#include "PreviewTab.h"
#include "ProductPaths.h"
#include "ProductIdentity.h"
#include "ProductSettings.h"
#include "RegistryKey.h"
#include "TitleUtil.h"
#include "WindowUtil.h"
#include "RunWithFile.h"
#include "XdmRegistry.h"
#include "StringIds.h"

#define HANDLER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The live handlers by id. Exports run on the caller's thread, but a host may have more
// than one thread calling, so the table has a lock.
std::mutex g_lock;
// Kept past this library's static destructors: a host may delete its handlers from its
// own static destructors, after this library's have run. A table left empty is freed when
// the library is unloaded; a lookup after that finds nothing.
std::map<DWORD, CPdfPropSheet*>* g_handlers = new std::map<DWORD, CPdfPropSheet*>;
DWORD g_lastId = 0;

__attribute__((destructor)) void FreeEmptyHandlerTable() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_handlers && g_handlers->empty()) {
        delete g_handlers;
        g_handlers = nullptr;
    }
}

CRegistryKey g_suppressKey;

DWORD Register(CPdfPropSheet* sheet) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_handlers) return 0;
    do {
        ++g_lastId;
    } while (g_lastId == 0 || g_handlers->count(g_lastId));
    (*g_handlers)[g_lastId] = sheet;
    return g_lastId;
}

CPdfPropSheet* Find(DWORD id) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_handlers) return nullptr;
    auto it = g_handlers->find(id);
    return it == g_handlers->end() ? nullptr : it->second;
}

CPdfPropSheet* Unregister(DWORD id) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_handlers) return nullptr;
    auto it = g_handlers->find(id);
    if (it == g_handlers->end()) return nullptr;
    CPdfPropSheet* sheet = it->second;
    g_handlers->erase(it);
    return sheet;
}

// Whether the file begins as a print job or a job container does.
bool IsJobFile(LPCSTR path) {
    const DWORD signature = ReadJobFileSignature(path);
    return signature == VT_SIGNATURE_VANE || signature == VT_SIGNATURE_VANC;
}

// Deletes a file the job record names only when it is a print job or a job container:
// the record comes from another process, and no caller can have other files deleted.
void DeleteJobFile(LPCSTR path) {
    if (IsJobFile(path)) DeleteMadeJobFiles({path});
}

// A spool file that could not be turned into a PDF stays where it is and goes on the
// user's TempFiles list, from which the dispatcher offers it again when it next starts.
void KeepForRecovery(LPCSTR path) {
    CTempFileList temp;
    temp.Add(path, 0, TRUE, TRUE);
}

// A job that could not be read is kept once more, marked on the list: it may be read by
// the next start (a file read while it was still being written). Found unreadable again,
// it would fail at every print and start for ever: it is moved into the temporary
// folder's "damaged" folder instead, the file kept for whoever wants to look at it, and no
// longer offered. `before`: whether its list entry said it failed so once already (read
// before the job list lets go of the entry). True when it was moved, with `aside` the native
// path it lies at now.
bool MarkedUnreadable(LPCSTR path) {
    CTempFileList temp;
    return temp.ValueExists(path) && (temp.GetDword(path, 0) & TEMPFILE_UNREADABLE);
}

bool KeepOrSetAside(LPCSTR path, bool before, std::string& aside) {
    CTempFileList temp;
    if (before) {
        char folder[MAX_PATH] = {}, damaged[MAX_PATH] = {}, target[MAX_PATH] = {};
        const DWORD n = GetTempPathA(MAX_PATH, folder);
        const char* name = std::strrchr(path, '\\');
        name = name ? name + 1 : path;
        bool moved = n > 0 && n < MAX_PATH && JoinPath(folder, "damaged", damaged) &&
                     (CreateDirectoryA(damaged, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        if (moved) {
            moved = false;
            // A name taken by an earlier damaged job gets a number behind it. The move is on
            // the disk before the job leaves the list: a power cut must not bring it back
            // unlisted, its mark lost, to be read and fail again.
            for (int i = 1; i <= 100 && !moved; ++i) {
                const std::string file = i == 1 ? std::string(name) : std::string(name) + "." + std::to_string(i);
                moved = JoinPath(damaged, file.c_str(), target) && MoveFileExA(path, target, MOVEFILE_WRITE_THROUGH);
            }
        }
        if (moved) {
            temp.Remove(path, FALSE);
            std::string native;
            aside = orv::ToNativePath(std::string(target), native) ? native : std::string(target);
            return true;
        }
    }
    temp.Add(path, 0, TRUE, TRUE);
    temp.SetDword(path, temp.GetDword(path, 0) | TEMPFILE_UNREADABLE);
    return false;
}

// The text of the job record, bounded by its field.
std::string RecordText(const BYTE* job, int offset, int size) {
    const char* text = reinterpret_cast<const char*>(job + offset);
    return std::string(text, strnlen(text, static_cast<size_t>(size)));
}

DWORD RecordDword(const BYTE* job, int offset) {
    return job[offset] | job[offset + 1] << 8 | job[offset + 2] << 16 | static_cast<DWORD>(job[offset + 3]) << 24;
}

// The command of the after-save action "open with": only the one the user stored (or the
// administrator fixed) for this printer runs, whatever the job record says, since the
// record can be set by any printing program.
bool IsUsersExecCommand(LPCSTR printer, const std::string& exec) {
    XDM xdm{};
    LoadUserXdm(nullptr, printer, 0, &xdm);
    return !exec.empty() && exec == std::string(xdm.xp.Exec, strnlen(xdm.xp.Exec, sizeof xdm.xp.Exec));
}

// Converts the document into the target, writing beside it and moving the whole PDF into
// place, so that no name ever holds part of a document, also when this process ends
// midway. A file the user named is replaced; a name made from the title never replaces
// another file (the next free one is taken, and `target` follows).
// Before each rename the document's jobs record where their PDF goes, so that a start after
// this process was killed between the rename and the jobs' end finds them done.
BOOL ConvertInto(CPdfPropSheet* sheet, LPSTR target, LPCSTR title, bool named) {
    char folder[MAX_PATH], partial[MAX_PATH];
    HANDLE hold = INVALID_HANDLE_VALUE;
    if (!GetDirectoryOf(target, folder)) return FALSE;
    // Made and named in the folder judged, whatever its path leads to meanwhile.
    std::string why;
    const CDocumentFolder place(folder, why);
    if (place.Fd() < 0) {
        std::fprintf(stderr, "orbisk2: folder for the PDF %s not used: %s\n", target, why.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!CreateWorkingFileAt(place.Fd(), folder, partial, &hold)) return FALSE;
    BOOL ok = sheet->StartConversion(partial);
    const std::vector<std::string> jobs = sheet->GetOwnedJobFiles();
    CPlacedJobList placed;
    auto record = [&](LPCSTR name) {
        for (const std::string& job : jobs) placed.Record(job.c_str(), partial, name);
    };
    // Private while it is written; in place, the PDF has the mode of any file the user makes.
    if (ok) GiveWorkingFileItsMode(hold);
    if (ok && named) record(target);
    if (ok)
        ok = named ? MoveWorkingFileAt(place.Fd(), partial, target, TRUE)
                   : MoveIntoFreeName(partial, title, target, record, place.Fd());
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok) {
        for (const std::string& job : jobs) placed.Forget(job.c_str());
        DeleteFileQuiet(partial, TRUE);
    }
    CloseHandle(hold);
    SetLastError(error);  // the failure's cause, not the clean-up's
    return ok;
}

// Whether a PDF lies in the profile's temporary folder, where a name made from the title
// lands when the auto-save folder is off or cannot be reached.
bool InTempFolder(LPCSTR path) {
    char folder[MAX_PATH] = {}, temp[MAX_PATH] = {};
    const DWORD n = GetTempPathA(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH || !GetDirectoryOf(path, folder)) return false;
    std::string a = folder, b = temp;
    for (std::string* s : {&a, &b})
        while (s->size() > 3 && (s->back() == '\\' || s->back() == '/')) s->pop_back();
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// A path as the user's file manager shows it.
std::string NativePathText(LPCSTR path) {
    std::string native;
    return orv::ToNativePath(std::string(path), native) ? orv::Utf8ToAnsi(native) : std::string(path);
}

// The jobs counted toward a printer's collection ("CollectJobs"), listed by file below the
// printer's key until their PDF is made. A job is counted once, when it first comes: one
// kept when its dispatcher ended and offered again by the next start joins the collection
// without counting a second time, and the PDF waits until every listed job is back.
class CCollectedJobList : public CRegistryKey {
public:
    explicit CCollectedJobList(const std::string& printer) {
        Create(HKEY_CURRENT_USER, "%s\\CollectedJobs", CPrinterKey::PathOf(printer.c_str()).c_str());
    }
    // Whether a listed job, other than those the sheet holds, is still to come; entries
    // whose file is gone (made into a PDF by a start that found it placed, or removed by the
    // user) are forgotten.
    bool AnyToCome(const std::vector<std::string>& held) {
        std::vector<std::string> listed, gone;
        DWORD value = 0;
        for (LPCSTR name = FirstDword(&value); name; name = NextDword(&value)) listed.emplace_back(name);
        bool toCome = false;
        for (const std::string& path : listed) {
            if (!FileExists(path.c_str(), FALSE)) {
                gone.push_back(path);
                continue;
            }
            bool isHeld = false;
            for (const std::string& h : held) isHeld = isHeld || lstrcmpiA(h.c_str(), path.c_str()) == 0;
            toCome = toCome || !isHeld;
        }
        for (const std::string& path : gone) DeleteValue(path.c_str());
        return toCome;
    }
};

// The dispatcher that made the last handler, which remembers what its session was told.
std::atomic<DispatcherCallbackProc> g_dispatcher{nullptr};

// A kept job's shortage of memory is told once in a session: the job is offered again with
// every later print, and would otherwise be told again each time. True when `jobs` were all
// told that before; the note goes to the log instead.
bool ShortageToldBefore(const std::string& reason, const std::vector<std::string>& jobs) {
    const DispatcherCallbackProc dispatcher = g_dispatcher.load();
    if (!dispatcher || jobs.empty() || reason.rfind(CPdfConverter::kShortOfMemory, 0) != 0) return false;
    std::string news = "memory short for", shown;
    for (const std::string& job : jobs) {
        news += " " + job;
        shown += (shown.empty() ? "" : ", ") + NativePathText(job.c_str());
    }
    if (dispatcher(DISPATCHER_CALLBACK_FIRST_TELLING, reinterpret_cast<DWORD_PTR>(news.c_str()))) return false;
    std::fprintf(stderr, "orbisk2: memory ran short again for the job kept in %s: it stays kept, as the user was told "
                         "before in this session\n", shown.c_str());
    return true;
}

// A document whose PDF could not be made: nothing is lost. Every job's file stays and is
// offered again, and the user is told why; a job that could not be read at its second try is
// set aside instead, and a file handed over by name (`handedFile`) is the user's: it stays,
// but is no job to offer again.
void KeepJobsAndTell(CPdfPropSheet* sheet, const std::string& printer, const std::string& reason,
                     const std::string& handedFile) {
    const std::string unreadable = sheet->GetUnreadableJob();
    const bool before = !unreadable.empty() && MarkedUnreadable(unreadable.c_str());
    // The user knows the jobs by their documents' titles, not by their working files.
    std::vector<std::string> titles;
    CSpoolFileArray& jobs = sheet->GetJobs();
    for (int i = 0; i < jobs.GetNumJobs(TRUE); ++i)
        if (const CSpoolFile* job = jobs.GetJob(i, TRUE); job && job->GetJobName()) titles.emplace_back(job->GetJobName());
    const std::string documents = QuotedTitles(titles);
    const std::vector<std::string> kept = sheet->ReleaseJobFiles();
    std::string names, aside;
    std::vector<std::string> keptAgain;
    for (const std::string& path : kept) {
        if (!unreadable.empty() && lstrcmpiA(path.c_str(), unreadable.c_str()) == 0) {
            if (KeepOrSetAside(path.c_str(), before, aside)) continue;
        } else {
            KeepForRecovery(path.c_str());
        }
        names += (names.empty() ? "" : ", ") + path;
        keptAgain.push_back(path);
    }
    if (!aside.empty()) ErrorBoxId(IDS_JOB_SET_ASIDE, printer.c_str(), reason.c_str(), aside.c_str());
    if (names.empty() && aside.empty())
        ErrorBoxId(IDS_FILE_NOT_SAVED, printer.c_str(), reason.c_str(), handedFile.c_str());
    else if (ShortageToldBefore(reason, keptAgain))
        return;
    else if (!names.empty() && !documents.empty())
        ErrorBoxId(IDS_DOCUMENT_NOT_SAVED, printer.c_str(), reason.c_str(), names.c_str(), documents.c_str());
    else if (!names.empty())
        ErrorBoxId(IDS_JOB_NOT_SAVED, printer.c_str(), reason.c_str(), names.c_str());
}

// A PDF made under a name from its title that landed in the temporary folder is not where
// the user looks for it: they learn where it went.
void TellPdfInTempFolder(const std::string& printer, LPCSTR pdf) {
    if (!InTempFolder(pdf)) return;
    // A folder refused for its owner or its openness (or one that could not be made) is
    // named with the reason: unlike one switched off, it is the user's to mend.
    char folder[MAX_PATH];
    std::string why;
    if (!GetUserAutoSaveDir(folder, why) && !why.empty())
        InfoBoxId(IDS_PDF_SAVED_IN_TEMP_REFUSED, printer.c_str(), NativePathText(pdf).c_str(),
                  orv::Utf8ToAnsi(why).c_str());
    else
        InfoBoxId(IDS_PDF_SAVED_IN_TEMP, printer.c_str(), NativePathText(pdf).c_str());
}

// Mode 2: the document's jobs are converted into the file the settings name, or into the
// auto-save folder under a name made from the title, never over an existing file.
void SaveWithoutWindow(CPdfPropSheet* sheet, const BYTE* job, int* mayDelete) {
    const std::string printer = RecordText(job, VTJOB_OFFSET_PRINTER, VTJOB_PATH_SIZE);
    const std::string spoolFile = RecordText(job, VTJOB_OFFSET_SPOOL_FILE, VTJOB_PATH_SIZE);
    CPrinterKey printerKey(printer.c_str(), 1);
    DWORD collect = printerKey.GetDword("CollectJobs", 0);
    CCollectedJobList collected(printer);
    bool inCollection = !spoolFile.empty() && collected.ValueExists(spoolFile.c_str());
    if (!inCollection && collect >= 1 && !spoolFile.empty()) {
        // Listed before the count goes down: the job that completes the count takes it to 0
        // before its conversion, so a start after a kill during the conversion finds the
        // collection complete and waits only for its listed jobs.
        collected.SetDword(spoolFile.c_str(), 1);
        printerKey.SetDword("CollectJobs", --collect);
        inCollection = true;
    }
    if (inCollection && (collect >= 1 || collected.AnyToCome(sheet->GetOwnedJobFiles()))) {
        *mayDelete = 0;
        return;
    }
    CUserProductKey userKey(1);
    // A file the settings name that is not to be used is told, with where the PDF went.
    std::string refusedName, refusedWhy;
    auto usable = [&](const std::string& name) {
        std::string why;
        if (name.empty() || UsableOutputFile(name.c_str(), why)) return !name.empty();
        if (refusedName.empty()) refusedName = name, refusedWhy = why;
        return false;
    };
    std::string requested = userKey.GetStringDefault("OutputFile", "");
    if (!usable(requested)) requested = userKey.GetStringDefault("OutputFilePerm", "");
    if (!usable(requested)) requested.clear();
    CSpoolFileArray& jobs = sheet->GetJobs();
    CSpoolFile* first = jobs.GetJob(0, FALSE);
    char target[MAX_PATH] = {};
    bool named = false;
    BOOL ok = first && ResolveOutputPath(requested.c_str(), first->GetJobName(), target, FALSE) &&
              ConvertInto(sheet, target, first->GetJobName(), named = lstrcmpiA(target, requested.c_str()) == 0);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    userKey.DeleteValue("OutputFile");
    if (printerKey.ValueExists("CollectJobs")) printerKey.SetDword("CollectJobs", 0);
    // The sheet may show its jobs in a window (a job saved without one joined it): its
    // preview stops reading them before they are closed.
    if (CPreviewTab* preview = sheet->GetPreview()) preview->StopRedraw();
    if (!ok) {
        std::string reason = first ? sheet->GetErrorText() : "the document has no pages to convert";
        if (reason.empty()) {
            // Failed before the conversion told anything: the file could not be made or moved
            // into place (a folder on a read-only drive, say); the system's words say why.
            reason = "the PDF file " + (target[0] ? NativePathText(target) : std::string("of the auto-save folder")) +
                     " could not be made";
            const std::string why = error ? CPdfConverter::SystemErrorReason(error) : "";
            if (!why.empty()) reason += ": " + why;
        }
        KeepJobsAndTell(sheet, printer, reason, spoolFile);
        return;
    }
    const std::vector<std::string> done = sheet->GetOwnedJobFiles();
    sheet->DeleteJobFiles();
    CPlacedJobList placed;
    for (const std::string& path : done) {
        placed.Forget(path.c_str());
        collected.DeleteValue(path.c_str());
    }
    if (!refusedName.empty())
        InfoBoxId(IDS_OUTPUT_FILE_REFUSED, printer.c_str(), NativePathText(refusedName.c_str()).c_str(),
                  orv::Utf8ToAnsi(refusedWhy).c_str(), NativePathText(target).c_str());
    else if (!named)
        TellPdfInTempFolder(printer, target);
    const WORD action = static_cast<WORD>(job[VTJOB_OFFSET_PDF_ACTION] | job[VTJOB_OFFSET_PDF_ACTION + 1] << 8);
    if (action == XDM_ACTION_OPEN) {
        ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOWNORMAL);
    } else if (action == XDM_ACTION_MAIL) {
        SendFileByMail(target, nullptr);
    } else if (action == XDM_ACTION_EXEC) {
        const std::string exec = RecordText(job, VTJOB_OFFSET_EXEC, VTJOB_PATH_SIZE);
        if (IsUsersExecCommand(printer.c_str(), exec)) RunWithFile(exec.c_str(), target);
    }
}

// Whether a window can be shown to someone: a display, or the platform's headless
// back end that a test drives.
bool CanShowWindow() {
    const char* display = std::getenv("DISPLAY");
    return (display && *display) || std::getenv("ORV2_HEADLESS");
}

// Stops the preview's redraw and the conversion, which read the jobs, before the jobs are
// closed (the conversion's output stays, unless `dropOutput`), in the order the document's
// own end takes.
void StopReadingJobs(CPdfPropSheet* sheet, BOOL dropOutput = FALSE) {
    if (CPreviewTab* preview = sheet->GetPreview()) preview->StopRedraw();
    sheet->CancelConversion(dropOutput);
}

// The jobs of a document nobody closed (its dispatcher ends) stay on disk and listed, offered
// again by the next start, which opens the document anew: the PDF its window made of them
// meanwhile goes (a PDF the user saved stays), so that they are made once.
void KeepUnclosedJobs(CPdfPropSheet* sheet) {
    StopReadingJobs(sheet, TRUE);
    for (const std::string& path : sheet->ReleaseJobFiles()) KeepForRecovery(path.c_str());
}

// Modes 0 and 1: the job joins the document window, which opens with the first job and
// runs modally here; a scheduled after-save action is armed when the job asks for one.
void ShowInWindow(CPdfPropSheet* sheet, const BYTE* job, BOOL windowOnEntry) {
    const DWORD showDlg = RecordDword(job, VTJOB_OFFSET_SHOWDLG);
    if (showDlg & XDM_SHOW_RUN_ACTION) {
        const WORD action = static_cast<WORD>(job[VTJOB_OFFSET_PDF_ACTION] | job[VTJOB_OFFSET_PDF_ACTION + 1] << 8);
        const UINT first = action == XDM_ACTION_OPEN    ? ID_DOC_VIEW
                           : action == XDM_ACTION_MAIL ? ID_DOC_EMAIL
                           : action == XDM_ACTION_EXEC  ? ID_DOC_OPEN_WITH
                                                        : ID_DOC_CLOSE;
        // Only the command the user stored for the printer runs, whatever the record says.
        const std::string printer = RecordText(job, VTJOB_OFFSET_PRINTER, VTJOB_PATH_SIZE);
        std::string exec = RecordText(job, VTJOB_OFFSET_EXEC, VTJOB_PATH_SIZE);
        if (!IsUsersExecCommand(printer.c_str(), exec)) exec.clear();
        sheet->SetAutoAction(static_cast<int>(((showDlg >> 4) & 0xFFF) + 1), first, ID_DOC_CLOSE, exec.c_str());
    }
    if (windowOnEntry) return;
    const INT_PTR shown = sheet->RunModal();
    const DWORD windowError = GetLastError();
    // A quit on its way ended the window, not the user: the process is ending (the
    // dispatcher was told to stop). Its jobs stay on disk and listed, offered again by the
    // next start, rather than going with the window.
    MSG quit;
    if (PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
        KeepUnclosedJobs(sheet);
    } else if (shown != -1) {
        // The user closed the document. Its jobs go once their PDF is in place (saved, or
        // auto-saved), or when the user let it go (auto-save off, a large file not kept, no
        // page left); a PDF that could not be put in place keeps them, and the user is told
        // why. Whatever a handler still holds when it is deleted is kept.
        const std::string printer = RecordText(job, VTJOB_OFFSET_PRINTER, VTJOB_PATH_SIZE);
        const std::string pdf = sheet->GetOutputPath();
        const bool autoSaved = sheet->GetOutputState() != OUTPUT_SAVED && !pdf.empty();
        StopReadingJobs(sheet);
        if (!sheet->GetCloseFailure().empty()) {
            KeepJobsAndTell(sheet, printer, sheet->GetCloseFailure(),
                            RecordText(job, VTJOB_OFFSET_SPOOL_FILE, VTJOB_PATH_SIZE));
        } else {
            if (autoSaved && FileExists(pdf.c_str(), FALSE)) TellPdfInTempFolder(printer, pdf.c_str());
            sheet->DeleteJobFiles();
        }
    } else {
        // The window could not be made (a page's template missing from the resources, the
        // display gone): nobody saw the document. Its jobs stay for the next start, and the
        // user learns why.
        std::string reason = "its document window could not be opened";
        if (windowError) reason += " (" + SystemSentence(windowError) + ")";
        StopReadingJobs(sheet);
        KeepJobsAndTell(sheet, RecordText(job, VTJOB_OFFSET_PRINTER, VTJOB_PATH_SIZE), reason,
                        RecordText(job, VTJOB_OFFSET_SPOOL_FILE, VTJOB_PATH_SIZE));
    }
}

}  // namespace

HANDLER_EXPORT DWORD WINAPI CreateHandlerA(LPCSTR printer, DispatcherCallbackProc callback, int mode, void* /*reserved*/,
                                          int* pageCount) {
    if (pageCount) *pageCount = 0;
    if (callback) g_dispatcher = callback;
    CPdfPropSheet* sheet = new (std::nothrow) CPdfPropSheet(printer, nullptr, mode);
    return sheet ? Register(sheet) : 0;
}

// The printer's property sheets ask for the pages of a mode 2 or 3 sheet: `pages` is their
// next free slot and *pageCount comes in as the room they have and goes back as the pages
// given, never more than that room.
HANDLER_EXPORT DWORD WINAPI CreateHandlerW(LPCWSTR printer, DispatcherCallbackProc /*callback*/, int mode, void* pages,
                                          int* pageCount) {
    const int room = pageCount ? *pageCount : 0;
    if (pageCount) *pageCount = 0;
    char name[MAX_PATH] = {};
    if (printer) WideCharToMultiByte(CP_ACP, 0, printer, -1, name, MAX_PATH - 1, nullptr, nullptr);
    CPdfPropSheet* sheet = new (std::nothrow) CPdfPropSheet(name, nullptr, mode);
    if (!sheet) {
        ReportNoMemory(TEXT("could not create CPdfPropSheet"));
        return 0;
    }
    const DWORD handler = Register(sheet);
    if (handler && pages && pageCount) *pageCount = sheet->GetPagesW(static_cast<PROPSHEETPAGEW*>(pages), room);
    return handler;
}

// A handler deleted while it still holds jobs (collected for one PDF and not yet saved, or
// taken while no window could be made) goes without them: the dispatcher deletes its
// handlers when it ends, whether asked to stop, at logout or by a signal, and when another
// call answers that it may. Those jobs were never saved, nor closed by a user: their files
// stay and are listed, offered again by the next print or start.
HANDLER_EXPORT void WINAPI DeleteHandler(DWORD handler) {
    CPdfPropSheet* sheet = Unregister(handler);
    if (!sheet) return;
    if (!sheet->GetOwnedJobFiles().empty()) KeepUnclosedJobs(sheet);
    delete sheet;
}

HANDLER_EXPORT int WINAPI IsHandlerActive(DWORD handler) {
    CPdfPropSheet* sheet = Find(handler);
    if (!sheet) return 0;
    return sheet->HasWindow() ? 1 : sheet->GetJobs().GetNumJobs(FALSE);
}

HANDLER_EXPORT int WINAPI OnStartDocA(DWORD handler, BYTE* /*job*/, int* /*result*/, int* /*mayDelete*/) {
    // A job that starts while the window is busy leaves the conversion alone.
    CPdfPropSheet* sheet = Find(handler);
    if (sheet && !sheet->GetBusyCount()) sheet->CancelConversion(TRUE);
    return 0;
}

HANDLER_EXPORT int WINAPI OnEndDocA(DWORD handler, BYTE* job, int* result, int* mayDelete) {
    if (!job || !result || !mayDelete) return 0;
    const std::string spoolFile = RecordText(job, VTJOB_OFFSET_SPOOL_FILE, VTJOB_PATH_SIZE);
    const BOOL deleteFlag = RecordDword(job, VTJOB_OFFSET_DELETE_FLAG) != 0;
    CPdfPropSheet* sheet = Find(handler);
    if (!sheet) {
        // No handler to take the job (its creation failed): the job is kept for recovery
        // rather than dropped.
        *result = 1;
        *mayDelete = 1;
        const bool kept = deleteFlag && !spoolFile.empty();
        if (kept) KeepForRecovery(spoolFile.c_str());
        ErrorBoxId(kept ? IDS_JOB_NOT_TAKEN : IDS_FILE_NOT_TAKEN,
                   RecordText(job, VTJOB_OFFSET_PRINTER, VTJOB_PATH_SIZE).c_str(), spoolFile.c_str());
        return 0;
    }
    const BOOL windowOnEntry = sheet->HasWindow();
    if (sheet->GetBusyCount()) {
        *result = 0;
        *mayDelete = 0;
        return 0;
    }
    *result = 1;
    *mayDelete = 1;
    CDll richEdit("riched32.dll", TRUE);
    const DWORD showDlg = RecordDword(job, VTJOB_OFFSET_SHOWDLG);
    const int mode = static_cast<int>(showDlg & XDM_SHOW_MODE_MASK);
    // Memory that ran short while the job was read, in the words of what could not be had.
    std::string shortOf;
    auto add = [&] {
        CMemoryShortageCatch memoryShortage;
        const BOOL added = sheet->AddJob(spoolFile.c_str(), deleteFlag);
        if (!added && memoryShortage.Failed()) shortOf = memoryShortage.GetWhat();
        return added;
    };
    if (mode >= XDM_SHOW_DISCARD) {
        if (deleteFlag) DeleteJobFile(spoolFile.c_str());
    } else if (!add()) {
        // A print job that cannot be read is kept for recovery and the user told; any
        // other file the record names is left alone. Memory that ran short while it was read
        // says nothing against the job: it stays as it is, to be read once there is memory.
        const std::string printer = RecordText(job, VTJOB_OFFSET_PRINTER, VTJOB_PATH_SIZE);
        if (deleteFlag && IsJobFile(spoolFile.c_str()) && !shortOf.empty()) {
            KeepForRecovery(spoolFile.c_str());
            const std::string reason = std::string(CPdfConverter::kShortOfMemory) + " to read it (" + shortOf + ")";
            if (!ShortageToldBefore(reason, {spoolFile}))
                ErrorBoxId(IDS_JOB_NOT_SAVED, printer.c_str(), reason.c_str(), spoolFile.c_str());
        } else if (deleteFlag && IsJobFile(spoolFile.c_str())) {
            std::string aside;
            if (KeepOrSetAside(spoolFile.c_str(), MarkedUnreadable(spoolFile.c_str()), aside))
                ErrorBoxId(IDS_JOB_SET_ASIDE, printer.c_str(), "the print job cannot be read", aside.c_str());
            else
                ErrorBoxId(IDS_JOB_NOT_SAVED, printer.c_str(), "the print job cannot be read", spoolFile.c_str());
        }
    } else if (mode == XDM_SHOW_SAVE) {
        SaveWithoutWindow(sheet, job, mayDelete);
    } else if (CanShowWindow()) {
        ShowInWindow(sheet, job, windowOnEntry);
    } else {
        // No one could see the window: the job is saved as a windowless job is.
        SaveWithoutWindow(sheet, job, mayDelete);
    }
    if (windowOnEntry) *mayDelete = 0;
    return 0;
}

HANDLER_EXPORT void WINAPI PreUnload() { DeleteSharedHtmlHelp(); }

HANDLER_EXPORT int WINAPI HandlerPropertiesA(HWND /*parent*/, LPCSTR printer) {
    CPdfPropSheet* sheet = new (std::nothrow) CPdfPropSheet(printer, nullptr, SHEET_MODE_SETTINGS);
    if (!sheet) {
        ReportNoMemory(TEXT("could not create CPdfPropSheet"));
        return 2;
    }
    const INT_PTR result = CanShowWindow() ? sheet->RunModal() : IDCANCEL;
    delete sheet;
    return static_cast<int>(result);
}

// Library start-up and exit.
HANDLER_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (!InitProductIdentity(module)) return FALSE;
        SetMessageCaption(Identity().appTitle);
        g_suppressKey.Create(HKEY_CURRENT_USER, TEXT("%s\\%s"), ORV_PRODUCT_KEY_PATH, TEXT("Suppress"));
        RegisterStandardCodecs();
        // No Type 1 font client exists on this platform, so none is started: the PDF
        // writer takes every font for a TrueType font.
    } else if (reason == DLL_PROCESS_DETACH) {
        UnregisterClass(TEXT("Vo2Duv_ProgressWndClass"), module);
        FreeResourceLibrary();
        g_suppressKey.Close();
    }
    return TRUE;
}
