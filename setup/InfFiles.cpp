/*
 * Builds the setup information files for the printer driver and its port monitor in the source
 * folder, and later tells from a file's contents whether it belongs to this package.
 * CreateInfFiles picks the writers by platform and NT level; these gather their text in an
 * InfWriter, which touches the disk only when it is saved. The printer files for 9x and NT share
 * one routine and differ in a small set of values and in the file table passed along. IsProductInf
 * looks up section names, keys and values that the writers put down, so both sides must change
 * together.
 */
#include "InfFiles.h"

#include <win/error.h>
#include <win/file.h>
#include <win/time.h>
#include <win/module.h>
#include <win/profile.h>
#include <win/spool.h>

#include "ErrorReport.h"
#include "FileTables.h"
#include "ProductIdentity.h"
#include "StringIds.h"

namespace {

// A value inside double quotes: a quote is doubled, so that no value ends the string early.
std::string Quoted(const std::string& text) {
    // For example, the text 5" roll comes out as "5"" roll", outer quotes included.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Gathers the whole file in memory, so a writer that stops before Save leaves nothing on disk and
// an existing file stays as it was.
class InfWriter {
public:
    // Starts the text with a comment block, as a semicolon opens a comment in an INF file. The
    // section lines added afterwards therefore always follow this heading.
    explicit InfWriter(const std::string& commentName, const std::string& system) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        char date[32];
        // The date is in local time, month first. The fields are 16-bit, at most five digits long,
        // so even the longest result of 17 characters fits the buffer.
        std::snprintf(date, sizeof date, "%02d/%02d/%04d", now.wMonth, now.wDay, now.wYear);
        Line(";");
        Line("; INF file for installing " + commentName + " on " + system);
        Line("; file created on " + std::string(date) + " by " + Identity().appTitleFull + " 2.0");
        Line(";");
    }
    // Callers pass the line without its ending; an empty string gives a blank line.
    void Line(const std::string& line) { text_ += line + "\r\n"; }
    // Replaces a file that already exists at the path. Failures are reported to the user here, so
    // callers just pass FALSE on and need no message of their own.
    BOOL Save(const std::string& path) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            SetupError(IDS_FILE_CREATE_FAILED, {path, SystemErrorText(GetLastError())});
            return FALSE;
        }
        DWORD written = 0;
        // A write that succeeds but stores fewer bytes than asked counts as a failure too, since a
        // shortened INF would lack its last sections.
        BOOL ok = WriteFile(file, text_.data(), DWORD(text_.size()), &written, nullptr) && written == text_.size();
        // The report comes before CloseHandle, because closing could change the last error code
        // from which the message is made.
        if (!ok) SetupError(IDS_FILE_WRITE_FAILED, {path, SystemErrorText(GetLastError())});
        CloseHandle(file);
        return ok;
    }

private:
    std::string text_;
};

// The values in which the 9x and NT printer files differ. It is filled by position and nearly all
// members are plain strings, so a changed member order would still compile but put values under
// the wrong keys.
struct PrinterInf {
    const char* system;
    // Lines for the [Version] section, written in this order; a null slot is skipped, which lets
    // 9x give two lines where NT gives three.
    const char* signatureLines[3];
    const char* destDir;
    const char* configFile;
    // Written twice, as DataFile and as DriverFile.
    const char* driverFile;
    const char* monitorLibrary;
};

// Writes a printer INF whose sections lead to one another by name: [Manufacturer] to DEVICE1, that
// to INSTALL1, and that to COPY1 and ADDREG1. Renaming one means changing the line that points to
// it as well. The version is 0 for 9x, otherwise the driver version, 2 or 3, whose files are to be
// listed.
BOOL WritePrinterInf(Setup& setup, const std::string& path, const PrinterInf& inf, const FileTable& table,
                     int version) {
    InfWriter w(Identity().appTitleFull, inf.system);
    w.Line("[Version]");
    for (const char* l : inf.signatureLines)
        if (l) w.Line(l);
    // The identity's company name, which the removal compares with, even when overridden.
    w.Line("Provider=" + Quoted(Identity().companyName));
    w.Line("");
    w.Line("[Manufacturer]");
    w.Line(Quoted(Identity().companyName) + "=DEVICE1");
    w.Line("");
    w.Line("[DestinationDirs]");
    w.Line(std::string("DefaultDestDir=") + inf.destDir);
    w.Line("");
    w.Line("[DEVICE1]");
    // The quoted driver name is the key here and INSTALL1 its value; IsProductInf recognizes a
    // printer INF by exactly this pair.
    w.Line(Quoted(Identity().driverName) + "=INSTALL1");
    w.Line("");
    w.Line("[INSTALL1]");
    w.Line("CopyFiles=COPY1");
    w.Line("AddReg=ADDREG1");
    w.Line(std::string("ConfigFile=") + inf.configFile);
    w.Line(std::string("DataFile=") + inf.driverFile);
    w.Line("DefaultDataType=RAW");
    w.Line(std::string("DriverFile=") + inf.driverFile);
    w.Line("NoTestPage=1");
    w.Line(std::string("PortMonitor=") + Identity().portName + "," + inf.monitorLibrary);
    w.Line("");
    w.Line("[Strings]");
    w.Line("");
    w.Line("[SourceDisksNames]");
    // Disk number 1 is the one that the =1 after the file names in [SourceDisksFiles] refers to.
    w.Line("1=" + Quoted(std::string(Identity().appTitleFull) + " for " + inf.system + " Install Disk") + ",,");
    w.Line("");
    // Collected once, so that [SourceDisksFiles] and [COPY1] name the same files in the same
    // order. The pointers lead into the caller's table, which stays alive until this function
    // returns.
    std::vector<const FileEntry*> files;
    for (const FileEntry& e : table) {
        // The entry carrying the end flag is not listed itself, nor is anything after it.
        if (e.flags & kTableEnd) break;
        // For 9x just the 9x driver folder counts. For NT the common driver folder counts with
        // either version, and the version folders only with their own: an entry for kDriverDirV2
        // is listed for version 2 and left out for version 3.
        bool member = version == 0 ? e.destKind == kDriverDir9x
                                   : e.destKind == kDriverDirNT || (version == 2 && e.destKind == kDriverDirV2) ||
                                         (version == 3 && e.destKind == kDriverDirV3);
        std::string source;
        // An entry whose file is not in its source folder is left out without an error, so the INF
        // depends on what is present when it is written.
        if (!e.source.empty() && member && FileThere(setup.PathIn(e.sourceKind, DiskName(e.source))))
            files.push_back(&e);
    }
    w.Line("[SourceDisksFiles]");
    for (const FileEntry* e : files) w.Line(e->source + "=1");
    w.Line("");
    w.Line("[COPY1]");
    // In a copy section the target name comes first and the source name second. An entry with
    // source a.dll and installed name b.dll gives "b.dll,a.dll"; without an installed name it
    // gives just "a.dll".
    for (const FileEntry* e : files) w.Line(e->installed.empty() ? e->source : e->installed + "," + e->source);
    w.Line("");
    // The section has no entries, but its heading is needed because AddReg in [INSTALL1] names it.
    w.Line("[ADDREG1]");
    return w.Save(path);
}

// The monitor setup script of NT 4.0 and 2000, run by the system's monitor installer through
// its setup library. @PORT@ stands for the quoted port name and @DISK@ for the quoted name
// of the install disk.
const char kMonitorScriptNT[] = R"script([Identification]
    OptionType = MONITOR

[Options]
    @PORT@ = orvmon2

[Identify]
    read-syms Identification
    set Status     = STATUS_SUCCESSFUL
    set Identifier = $(OptionType)
    set Media      = #("Source Media Descriptions", 1, 1)
    Return $(Status) $(Identifier) $(Media)

[ReturnOptions]
    set Status         = STATUS_FAILED
    set OptionList     = {}
    set OptionTextList = {}
    set LanguageList   = ^(LanguagesSupported, 1)
    Ifcontains(i) $($0) in $(LanguageList)
        set OptionList     = ^(Options, 0)
        set OptionTextList = ^(OptionsText$($0), 1)
        set Status         = STATUS_SUCCESSFUL
    else
        set Status = STATUS_NOLANGUAGE
    endif
    Return $(Status) $(OptionList) $(OptionTextList)

[InstallOption]
    set Option   = $($1)
    set SrcDir   = $($2)
    set AddCopy  = $($3)
    set DoCopy   = $($4)
    set DoConfig = $($5)
    set LanguageList = ^(LanguagesSupported, 1)
    Ifcontains(i) $($0) NOT-IN $(LanguageList)
        Return STATUS_NOLANGUAGE
    endif
    read-syms Strings$($0)
    set OptionList = ^(Options, 0)
    ifcontains $(Option) not-in $(OptionList)
        Return STATUS_FAILED
    endif
    set OptionText  = #(OptionsText$($0), $(Option), 1)
    set MonitorKey  = #(Options, $(Option), 1)
    set MonitorFile = #(Files-PrinterMonitor, $(MonitorKey), 2)
    set Status = STATUS_SUCCESSFUL
    ifstr(i) $(AddCopy) == "YES"
        install Install-AddCopyOption
        ifstr(i) $(STATUS) != STATUS_SUCCESSFUL
            set Status = STATUS_FAILED
            goto finish_InstallOption
        endif
    endif
    ifstr(i) $(DoCopy) == "YES"
        read-syms ProgressCopy$($0)
        install Install-DoCopyOption
        ifstr(i) $(STATUS) == STATUS_FAILED
            set Status = STATUS_FAILED
            goto finish_InstallOption
        else-ifstr(i) $(STATUS) == STATUS_USERCANCEL
            set Status = STATUS_USERCANCEL
            goto finish_InstallOption
        endif
    endif
    ifstr(i) $(DoConfig) == "YES"
        LibraryProcedure MonitorExists, $(!LIBHANDLE), CheckFileExistance $(!STF_PRNMONITORPATH)"\"$(MonitorFile)
        ifstr(i) $(MonitorExists) != "YES"
            shell "subroutn.inf" SetupMessage $(!STF_LANGUAGE) "NONFATAL" $(String4)$(OptionText)$(String5)
            goto finish_InstallOption
        endif
        install Install-Configure
        ifstr(i) $(MonitorStatus) == "ADDED"
        else-ifstr(i) $(MonitorStatus) == "PRESENT"
            shell "subroutn.inf" SetupMessage $(!STF_LANGUAGE) "NONFATAL" $(String1)$(OptionText)$(String2)
        else-ifstr(i) $(MonitorStatus) == "DENIED"
            shell "subroutn.inf" SetupMessage $(!STF_LANGUAGE) "NONFATAL" $(String6)
            set Status = STATUS_FAILED
        else
            shell "subroutn.inf" SetupMessage $(!STF_LANGUAGE) "NONFATAL" $(String1)$(OptionText)$(String7)
            set Status = STATUS_FAILED
        endif
    endif
finish_InstallOption = +
    Return $(Status)

[Install-AddCopyOption]
    set STF_VITAL     = ""
    set STF_OVERWRITE = "VERIFYSOURCEOLDER"
    AddSectionKeyFileToCopyList Files-PrinterMonitor $(MonitorKey) $(SrcDir) $(!STF_PRNMONITORPATH)
    AddSectionKeyFileToCopyList Files-PrinterMonitor "orvr232" $(SrcDir) $(!STF_PRNMONITORPATH)
    exit

[Install-DoCopyOption]
    CopyFilesInCopyList
    exit

[Install-Configure]
    set MonitorStatus = ""
    LibraryProcedure MonitorStatus, $(!LIBHANDLE), SetupAddPrinterMonitor $(Option) +
        $(!STF_PRNENVIRONMENT) $(MonitorFile) $(!STF_PRNSERVER)
    exit

[ExternalInstallOption]
    Set !G:DebugOutputControl = 0
    set Exit_Code = $(!SETUP_ERROR_GENERAL)
    set DrivesToFree = {}
    install LoadSetupLibrary
    ifstr(i) $(!STF_LANGUAGE) == ""
        goto end
    endif
    ifstr(i) $(OPTION) == ""
        goto end
    endif
    ifstr(i) $(ADDCOPY) == ""
        goto end
    endif
    ifstr(i) $(DOCOPY) == ""
        goto end
    endif
    ifstr(i) $(DOCONFIG) == ""
        goto end
    endif
    read-syms PlatformID
    ifstr(i) $(!STF_PLATFORM) == $(PlatformID_I386)
        set !STF_PRNPLATFORM    = "w32x86"
        set !STF_PRNENVIRONMENT = "Windows NT x86"
    else-ifstr(i) $(!STF_PLATFORM) == $(PlatformID_Mips)
        set !STF_PRNPLATFORM    = "w32mips"
        set !STF_PRNENVIRONMENT = "Windows NT R4000"
    else-ifstr(i) $(!STF_PLATFORM) == $(PlatformID_PPC)
        set !STF_PRNPLATFORM    = "w32ppc"
        set !STF_PRNENVIRONMENT = "Windows NT PowerPC"
    else-ifstr(i) $(!STF_PLATFORM) == $(PlatformID_Alpha)
        set !STF_PRNPLATFORM    = "w32alpha"
        set !STF_PRNENVIRONMENT = "Windows NT Alpha_AXP"
    else
        goto end
    endif
    read-syms UiVars
    detect UiVars
    read-syms Strings$(!STF_LANGUAGE)
    ifstr(i) $(!STF_SRCDIR) == $(!STF_CWDDIR)
        shell "subroutn.inf" DoAskSource $(!STF_CWDDIR) "A:\" "NO"
        ifint $($ShellCode) != $(!SHELL_CODE_OK)
            goto end
        endif
        ifstr(i) $($R0) != STATUS_SUCCESSFUL
            goto end
        endif
        set !STF_SRCDIR = $($R1)
        ifstr(i) $($R2) != ""
            set DrivesToFree = >($(DrivesToFree), $($R2))
        endif
    endif
    LibraryProcedure IsFullPath, $(!LIBHANDLE), CheckPathFullPathSpec $(!STF_PRNMONITORPATH)
    ifstr(i) $(IsFullPath) == "NO"
        LibraryProcedure UncPath, $(!LIBHANDLE), ProcessForUNC $(!STF_PRNMONITORPATH)
        ifstr(i) $(UncPath) == "ERROR"
            shell "subroutn.inf" SetupMessage $(!STF_LANGUAGE) "NONFATAL" $(String3)
            goto end
        endif
        set !STF_PRNMONITORPATH = $(UncPath)
    endif
    shell "" InstallOption $(!STF_LANGUAGE) $(OPTION) $(!STF_SRCDIR) $(ADDCOPY) $(DOCOPY) $(DOCONFIG)
    ifint $($ShellCode) != $(!SHELL_CODE_OK)
        goto end
    endif
    ifstr(i) $($R0) == STATUS_SUCCESSFUL
        set Exit_Code = $(!SETUP_ERROR_SUCCESS)
    else-ifstr(i) $($R0) == STATUS_USERCANCEL
        set Exit_Code = $(!SETUP_ERROR_USERCANCEL)
    endif
end = +
    ForListDo $(DrivesToFree)
        LibraryProcedure Freed, $(!LIBHANDLE), DeleteNetConnection $($) "TRUE"
    EndForListDo
    install FreeSetupLibrary
    exit

[LoadSetupLibrary]
    set !LIBHANDLE = ""
    LoadLibrary "x" $(!STF_CWDDIR)setupdll.dll !LIBHANDLE
    exit

[FreeSetupLibrary]
    FreeLibrary $(!LIBHANDLE)
    exit

[PlatformID]
    PlatformID_PPC   = ppc
    PlatformID_I386  = I386
    PlatformID_Mips  = Mips
    PlatformID_Alpha = Alpha

[UiVars]
    STF_CONTROLSET     = CurrentControlSet
    STF_WINDOWSPATH    = "" ? $(!LIBHANDLE) GetWindowsNtDir
    STF_WINDOWSSYSPATH = "" ? $(!LIBHANDLE) GetWindowsNtSysDir
    STF_PRNMONITORPATH = "" ? $(!LIBHANDLE) GetWindowsNtSysDir

[Source Media Descriptions]
    1 = @DISK@

[Signature]
    FileType = MICROSOFT_FILE

[GetSignature]
    read-syms Signature
    return $(FileType)

[ProductType]
    STF_PRODUCT  = Winnt
    STF_PLATFORM = I386

[Files-PrinterMonitor]
    orvmon2 = 1, orvmon2.dll, SIZE=999
    orvr232 = 1, orvr232.dll, SIZE=999

[LanguagesSupported]
    ENG

[OptionsTextENG]
    @PORT@ = @PORT@

[StringsENG]
    String1 = "The monitor "
    String2 = " is already installed."
    String3 = "Failed to connect to the print server."
    String4 = "The monitor files for the selected monitor "
    String5 = " couldn't be copied.  Failed to install the monitor."
    String6 = "Access is denied. You must be logged on as a member of the Administrators "+
              "group to carry out this operation."
    String7 = " could not be installed."

[ProgressCopyENG]
    ProCaption   = "Windows NT Setup"
    ProCancel    = "Cancel"
    ProCancelMsg = "Windows NT is not correctly installed.  Are you sure you want "+
                   "to cancel copying files?"
    ProCancelCap = "Setup Message"
    ProText1     = "Copying:"
    ProText2     = "To:"
)script";

// Works on its own copy of the text and returns that. The string searched for must not be empty,
// as an empty one would match at every position and the loop would never end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // string is not replaced again: "a" to "aa" turns "aba" into "aabaa" and stops.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

BOOL WriteInf9x(Setup& setup, const std::string& path) {
    // The third signature slot is null because the 9x file has no ClassGUID line. One file,
    // orvdr2.drv, serves as both configuration file and driver here.
    PrinterInf inf{"Windows 95/98/Me", {"Signature=\"$CHICAGO$\"", "Class=Printer", nullptr}, "52", "orvdr2.drv",
                   "orvdr2.drv", "orvmon2a.dll"};
    return WritePrinterInf(setup, path, inf, Table9x(setup), 0);
}

// The level selects both the system name in the text and the driver version: level 1 is NT 4.0,
// level 2 is Windows 2000, and any other value counts as XP/2003.
BOOL WriteInfNT(Setup& setup, const std::string& path, int levelNT) {
    const char* system = levelNT == 1 ? "Windows NT 4.0" : levelNT == 2 ? "Windows 2000" : "Windows XP/2003";
    PrinterInf inf{system,
                   {"Signature=\"$Windows NT$\"", "Class=Printer", "ClassGUID={4D36E979-E325-11CE-BFC1-08002BE10318}"},
                   "66000", "orvint2.dll", "orvgraf2.dll", "orvmon2.dll"};
    // Level 1 lists the version 2 files and every other level the version 3 files, so Windows 2000
    // and XP/2003 differ in the names written but not in the choice of files. The table is a
    // temporary that lives until the call has returned.
    return WritePrinterInf(setup, path, inf, TableNT(setup), levelNT == 1 ? 2 : 3);
}

// Writes a monitor INF in the ordinary section format: [PortMonitors] leads by name to
// [MyPortMonitor], whose PortMonitorDll value IsProductInf compares at levels above 2. The @ in
// CopyFiles names a file directly, so no separate copy section is needed.
BOOL WriteMonitorInfXP(Setup& setup) {
    InfWriter w(Identity().portName, "Windows XP/2003");
    // Each element is made a std::string explicitly, because the type of the list is deduced and a
    // bare literal among the strings would not compile. The empty strings become blank lines
    // between sections.
    for (const std::string& l :
         {std::string("[Version]"), std::string("Signature=\"$Windows NT$\""),
          "Provider=" + Quoted(Identity().companyName), std::string("ClassGUID={4D36E979-E325-11CE-BFC1-08002BE10318}"),
          std::string("Class=Printer"), std::string(), std::string("[PortMonitors]"),
          Quoted(Identity().portName) + " = MyPortMonitor", std::string(), std::string("[MyPortMonitor]"),
          std::string("CopyFiles=@orvmon2.dll, @orvr232.dll"), std::string("PortMonitorDll=orvmon2.dll"),
          std::string(), std::string("[SourceDisksFiles]"), std::string("orvmon2.dll=1,,"),
          std::string("orvr232.dll=1,,"), std::string(), std::string("[SourceDisksNames]"),
          "1=" + Quoted(std::string(Identity().appTitleFull) + " for Windows XP/2003 Install Disk") + ",,,",
          std::string(), std::string("[Strings]")})
        w.Line(l);
    return w.Save(setup.PathIn(kSourceDir, "monitor.inf"));
}

// Fills in the script's two placeholders and writes it under the same file name as the XP variant,
// so the source folder holds one or the other.
BOOL WriteMonitorInfNT(Setup& setup) {
    InfWriter w(Identity().portName, "Windows NT/2000");
    std::string script = kMonitorScriptNT;
    // The marker stands for the port name as option key and as its display text, and the script
    // looks options up by that name. Replacing all of them in one go keeps these places equal.
    script = ReplaceAll(script, "@PORT@", Quoted(Identity().portName));
    std::string disk = std::string(Identity().appTitleFull) + " for Windows NT/2000 Install Disk";
    script = ReplaceAll(script, "@DISK@", Quoted(disk));
    // The script's lines end in a bare newline, while Line adds a carriage return and newline, so
    // the text is split and put together again. "A\n\nB\n" gives the lines A, empty and B; the
    // newline at the end adds no further blank line.
    for (size_t start = 0; start < script.size();) {
        size_t end = script.find('\n', start);
        // A last line without a newline is still written; start then moves past the end and the
        // loop stops.
        if (end == std::string::npos) end = script.size();
        w.Line(script.substr(start, end - start));
        start = end + 1;
    }
    return w.Save(setup.PathIn(kSourceDir, "monitor.inf"));
}

// Success is announced only after every file for the platform has been written. On failure it
// returns without a message, since Save has already shown one.
BOOL CreateInfFiles(Setup& setup) {
    if (!setup.IsNT()) {
        if (!WriteInf9x(setup, setup.PathIn(kSourceDir, "orv2-9x.inf"))) return FALSE;
        InfoBox("File \"%s\" was created.", "orv2-9x.inf");
        return TRUE;
    }
    // Up to level 2 the monitor file is the script, above that the sectioned INF. It is written
    // first, and if that fails the printer INF is not attempted; if the printer INF fails,
    // monitor.inf stays behind.
    BOOL monitor = setup.levelNT <= 2 ? WriteMonitorInfNT(setup) : WriteMonitorInfXP(setup);
    if (!monitor || !WriteInfNT(setup, setup.PathIn(kSourceDir, "orv2-NT.inf"), setup.levelNT))
        return FALSE;
    InfoBox("Files \"%s\" and \"%s\" were created.", "monitor.inf", "orv2-NT.inf");
    return TRUE;
}

// The provider must match first; then either model name, or above level 2 the monitor library,
// settles it. Comparisons ignore case. A missing file or key reads as an empty string. The script
// that WriteMonitorInfNT writes has no [Version] section and so does not get past the provider
// test.
BOOL IsProductInf(const std::string& path, const std::string& model1, const std::string& model2,
                  const std::string& monitor, int levelNT) {
    // Reused for each lookup, which overwrites it with the value found or the empty default; a
    // longer value is cut to fit.
    char text[512] = {};
    GetPrivateProfileStringA("Version", "Provider", "", text, sizeof text, path.c_str());
    std::string provider = text;
    // The profile call already drops one pair of surrounding quotes, so this removes a pair that
    // is still left. The size test keeps a lone quote from counting as both the opening and the
    // closing one.
    if (provider.size() >= 2 && provider.front() == '"' && provider.back() == '"')
        provider = provider.substr(1, provider.size() - 2);
    if (!EqualNoCase(provider, Identity().companyName)) return FALSE;
    for (const std::string& model : {model1, model2}) {
        // The printer INF has the model name in quotes as its key, and the profile call takes key
        // names literally, so the quotes must be part of the name looked up.
        GetPrivateProfileStringA("DEVICE1", ("\"" + model + "\"").c_str(), "", text, sizeof text, path.c_str());
        if (EqualNoCase(text, "INSTALL1")) return TRUE;
    }
    // This section appears only in the monitor INF for XP/2003, which CreateInfFiles writes at
    // levels above 2. That file has no [DEVICE1] section, so the model test alone would miss it.
    if (levelNT > 2) {
        GetPrivateProfileStringA("MyPortMonitor", "PortMonitorDll", "", text, sizeof text, path.c_str());
        if (EqualNoCase(text, monitor)) return TRUE;
    }
    return FALSE;
}
