/*
 * Moves the general settings between the registry, the fields of a settings object and
 * PdfDocSettings. Load reads user-wide values from the user's product key and the rest from the
 * printer's key, and works out KeepRunning from a Run entry. It also remembers the stored byte
 * limit and Run state, which Save compares with the current fields so that untouched values stay
 * as they were. A Save without a Load before it compares with the initial values instead.
 */
#include "SettingsValues.h"

#include <cctype>
#include <string>

#include <PdfDocSettings.h>
#include <PdfImage.h>

#include "Installation.h"
#include "ProductIdentity.h"
#include "RegistryKey.h"

namespace {

constexpr DWORD kBytesPerMegabyte = 1000000;

BOOL IsPrinterConnection(LPCSTR printer) { return printer && printer[0] == '\\' && printer[1] == '\\'; }

// The dispatcher's Run entry under the root: 1 found (its command line in *command), 0 not.
BOOL FindDispatcherRun(HKEY root, std::string* command) {
    char name[256], data[1024];
    if (!CVtInstallation::FindRunEntry(root, Identity().dispatcherFile, name, sizeof name, data, sizeof data))
        return FALSE;
    *command = data;
    return TRUE;
}

}  // namespace

WORD CSettingsValues::PdfLevelOfIndex(int index) {
    static const WORD levels[kPdfLevels] = {0, 0x0102, 0x0103, 0x0104, 0x0105};
    // An index outside the table gives level 0, the same as index 0.
    return index >= 0 && index < kPdfLevels ? levels[index] : 0;
}

WORD CSettingsValues::GetPdfLevel() const { return PdfLevelOfIndex(PdfLevelIndex); }

// A null command line counts as an empty one and so as keeping running. Case is ignored, so
// /RunOnce is found too.
BOOL CSettingsValues::RunEntryKeepsRunning(LPCSTR commandLine) {
    std::string lower = commandLine ? commandLine : "";
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("/runonce") == std::string::npos;
}

void CSettingsValues::Load(LPCSTR printer) {
    const CSettingsValues fresh;
    CUserProductKey user(0);
    AutoSaveSessions = user.GetDword("AutoSaveSessions", fresh.AutoSaveSessions);
    if (AutoSaveSessions > kMaxSessions) AutoSaveSessions = kMaxSessions;
    storedMaxBytes_ = user.GetDword("AutoSaveMaxSize", fresh.storedMaxBytes_);
    // Whole megabytes, rounded down: 2500000 stored bytes show as 2.
    AutoSaveMegabytes = storedMaxBytes_ / kBytesPerMegabyte;
    SaveSettingsOnClose = user.GetDword("SaveSettingsOnClose", fresh.SaveSettingsOnClose) != 0;
    ImageCacheSize = user.GetDword("ImageCacheSize", fresh.ImageCacheSize);
    SetImageCacheLimit(static_cast<int>(ImageCacheSize > 0x7fffffff ? 0x7fffffff : ImageCacheSize));

    std::string command;
    // The user's own Run entry is looked up first; the machine-wide one is consulted when the user
    // has none.
    KeepRunning = (FindDispatcherRun(HKEY_CURRENT_USER, &command) || FindDispatcherRun(HKEY_LOCAL_MACHINE, &command)) &&
                  RunEntryKeepsRunning(command.c_str());
    storedKeepRunning_ = KeepRunning;

    CPrinterKey key(printer, 0);
    const DWORD level = key.GetDword("PdfLevel", 0);
    PdfLevelIndex = level < kPdfLevels ? static_cast<int>(level) : 0;
    ShowMasterPassword = key.GetDword("ShowMasterPassword", fresh.ShowMasterPassword) != 0;
    EmailTo = key.GetStringDefault("EmailTo", "");
    EmailSubject = key.GetStringDefault("EmailSubject", "");
    EmailCc = key.GetStringDefault("EmailCc", "");
    EmailBcc = key.GetStringDefault("EmailBcc", "");
    EmailMessage = key.GetStringDefault("EmailMessage", "");
    EmailUseSmtp = key.GetDword("EmailUseSmtp", 0) != 0;
    EmailSmtpServer = key.GetStringDefault("EmailSmtpServer", "");
}

uint64_t CSettingsValues::GetAutoSaveMaxBytes() const {
    // While the megabytes are still what Load derived, the exact stored bytes are returned:
    // 2500000 stays 2500000 instead of shrinking to 2000000 on a save that changed nothing here.
    if (AutoSaveMegabytes == storedMaxBytes_ / kBytesPerMegabyte) return storedMaxBytes_;
    return static_cast<uint64_t>(AutoSaveMegabytes > kMaxAutoSaveMegabytes ? kMaxAutoSaveMegabytes : AutoSaveMegabytes) *
           kBytesPerMegabyte;
}

int CSettingsValues::Save(LPCSTR printer) {
    CUserProductKey user(1);
    CPrinterKey key(printer, 1);
    if (!user.GetKey() || !key.GetKey()) return 0;
    const uint64_t maxBytes = GetAutoSaveMaxBytes();  // at most 4294000000: fits
    // The single & makes all three writes run, where && would stop at the first failure.
    int ok = user.SetDword("AutoSaveSessions", AutoSaveSessions > kMaxSessions ? kMaxSessions : AutoSaveSessions) &
             user.SetDword("AutoSaveMaxSize", static_cast<DWORD>(maxBytes)) &
             user.SetDword("SaveSettingsOnClose", SaveSettingsOnClose ? 1 : 0);
    if (ok) {
        storedMaxBytes_ = static_cast<DWORD>(maxBytes);
        AutoSaveMegabytes = storedMaxBytes_ / kBytesPerMegabyte;
    }
    // The Run entry is touched on a change alone. A failure leaves storedKeepRunning_ as it was,
    // so the next Save tries again.
    if (KeepRunning != storedKeepRunning_) {
        const HKEY root = IsPrinterConnection(printer) ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        if (CVtInstallation::SetRunEntry(root, !KeepRunning, TRUE))
            storedKeepRunning_ = KeepRunning;
        else
            ok = 0;
    }
    ok &= key.SetDword("PdfLevel", static_cast<DWORD>(PdfLevelIndex)) &
          key.SetDword("ShowMasterPassword", ShowMasterPassword ? 1 : 0);
    return ok;
}

void CSettingsValues::Gather(PdfDocSettings* settings) const { settings->PdfLevel = GetPdfLevel(); }
