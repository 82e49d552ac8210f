// The Settings tab's values: the settings that are not about one document (PDF level,
// owner password shown, e-mail defaults, auto-saving, saving on close, the dispatcher's
// start at logon, the preview's image cache).
#pragma once

#include <win/types.h>

#include <afx.h>

#include <cstdint>

class PdfDocSettings;

class CSettingsValues {
public:
    static constexpr DWORD kMaxSessions = 9999;
    // The largest size in megabytes whose byte count a 32-bit value still holds.
    static constexpr DWORD kMaxAutoSaveMegabytes = 4294;
    static constexpr int kPdfLevels = 5;

    DWORD AutoSaveSessions = 10;
    DWORD AutoSaveMegabytes = 10;
    BOOL KeepRunning = 0;
    BOOL SaveSettingsOnClose = 1;
    int PdfLevelIndex = 0;  // 0 automatic, 1..4 PDF 1.2 to 1.5
    BOOL ShowMasterPassword = 0;
    CString EmailTo, EmailSubject, EmailCc, EmailBcc, EmailMessage, EmailSmtpServer;
    BOOL EmailUseSmtp = 0;
    DWORD ImageCacheSize = 1000000;

    // Reads the user's and the printer's values and the dispatcher's Run entry; sets the
    // PDF writer's image cache limit.
    void Load(LPCSTR printer);
    // Writes the auto-save and close values (user), the PDF level and the owner-password
    // switch (printer), and the dispatcher's Run entry when keep-running changed. The
    // e-mail values are the e-mail dialog's to store.
    int Save(LPCSTR printer);

    // The PDF level: 0 automatic, else major << 8 | minor.
    WORD GetPdfLevel() const;
    static WORD PdfLevelOfIndex(int index);
    // The auto-save limit in bytes. A stored byte count that is not a whole number of
    // megabytes is kept as long as the megabytes shown are not changed.
    uint64_t GetAutoSaveMaxBytes() const;
    // Whether the Run entry of the dispatcher asks it to keep running (its command line
    // has no "/runonce", in any case).
    static BOOL RunEntryKeepsRunning(LPCSTR commandLine);

    void Gather(PdfDocSettings* settings) const;

private:
    DWORD storedMaxBytes_ = 10000000;
    BOOL storedKeepRunning_ = 0;
};
