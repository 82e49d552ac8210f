#include "InfFiles.h"

#include "ErrorReport.h"
#include "FileTables.h"
#include "ProductIdentity.h"

namespace {

// The maker's name as the printer INF files write it; the identity value agrees unless overridden.
const char kCompanyName[] = "Vantrel Software";

// A value inside double quotes: a quote is doubled, so that no value ends the string early.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

class InfWriter {
public:
    explicit InfWriter(const std::string& commentName, const std::string& system) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        char date[32];
        std::snprintf(date, sizeof date, "%02d/%02d/%04d", now.wMonth, now.wDay, now.wYear);
        Line(";");
        Line("; INF file for installing " + commentName + " on " + system);
        Line("; file created on " + std::string(date) + " by " + Identity().appTitleFull + " 2.0");
        Line(";");
    }
    void Line(const std::string& line) { text_ += line + "\r\n"; }
    BOOL Save(const std::string& path) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            SetupError(10011, {path, SystemErrorText(GetLastError())});
            return FALSE;
        }
        DWORD written = 0;
        BOOL ok = WriteFile(file, text_.data(), DWORD(text_.size()), &written, nullptr) && written == text_.size();
        if (!ok) SetupError(10012, {path, SystemErrorText(GetLastError())});
        CloseHandle(file);
        return ok;
    }

private:
    std::string text_;
};

struct PrinterInf {
    const char* system;
    const char* signatureLines[3];
    const char* destDir;
    const char* configFile;
    const char* driverFile;
    const char* monitorLibrary;
};

BOOL WritePrinterInf(Setup& setup, const std::string& path, const PrinterInf& inf, const FileTable& table,
                     int version) {
    InfWriter w(Identity().appTitleFull, inf.system);
    w.Line("[Version]");
    for (const char* l : inf.signatureLines)
        if (l) w.Line(l);
    w.Line("Provider=" + Quoted(kCompanyName));
    w.Line("");
    w.Line("[Manufacturer]");
    w.Line(Quoted(kCompanyName) + "=DEVICE1");
    w.Line("");
    w.Line("[DestinationDirs]");
    w.Line(std::string("DefaultDestDir=") + inf.destDir);
    w.Line("");
    w.Line("[DEVICE1]");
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
    w.Line("1=" + Quoted(std::string(Identity().appTitleFull) + " for " + inf.system + " Install Disk") + ",,");
    w.Line("");
    std::vector<const FileEntry*> files;
    for (const FileEntry& e : table) {
        if (e.flags & kTableEnd) break;
        bool member = version == 0 ? e.destKind == kDriverDir9x
                                   : e.destKind == kDriverDirNT || (version == 2 && e.destKind == kDriverDirV2) ||
                                         (version == 3 && e.destKind == kDriverDirV3);
        std::string source;
        if (!e.source.empty() && member && FileThere(setup.PathIn(e.sourceKind, DiskName(e.source))))
            files.push_back(&e);
    }
    w.Line("[SourceDisksFiles]");
    for (const FileEntry* e : files) w.Line(e->source + "=1");
    w.Line("");
    w.Line("[COPY1]");
    for (const FileEntry* e : files) w.Line(e->installed.empty() ? e->source : e->installed + "," + e->source);
    w.Line("");
    w.Line("[ADDREG1]");
    return w.Save(path);
}

}  // namespace

BOOL WriteInf9x(Setup& setup, const std::string& path) {
    PrinterInf inf{"Windows 95/98/Me", {"Signature=\"$CHICAGO$\"", "Class=Printer", nullptr}, "52", "orvdr2.drv",
                   "orvdr2.drv", "orvmon2a.dll"};
    return WritePrinterInf(setup, path, inf, Table9x(setup), 0);
}

BOOL WriteInfNT(Setup& setup, const std::string& path, int levelNT) {
    const char* system = levelNT == 1 ? "Windows NT 4.0" : levelNT == 2 ? "Windows 2000" : "Windows XP/2003";
    PrinterInf inf{system,
                   {"Signature=\"$Windows NT$\"", "Class=Printer", "ClassGUID={4D36E979-E325-11CE-BFC1-08002BE10318}"},
                   "66000", "orvint2.dll", "orvgraf2.dll", "orvmon2.dll"};
    return WritePrinterInf(setup, path, inf, TableNT(setup), levelNT == 1 ? 2 : 3);
}

BOOL WriteMonitorInfXP(Setup& setup) {
    InfWriter w(Identity().portName, "Windows XP/2003");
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

BOOL CreateInfFiles(Setup& setup) {
    if (!setup.IsNT()) {
        if (!WriteInf9x(setup, setup.PathIn(kSourceDir, "orv2-9x.inf"))) return FALSE;
        InfoBox("File \"%s\" was created.", "orv2-9x.inf");
        return TRUE;
    }
    // interim: NT 4.0 and 2000 take the XP monitor file until their setup script is written.
    if (!WriteMonitorInfXP(setup) || !WriteInfNT(setup, setup.PathIn(kSourceDir, "orv2-NT.inf"), setup.levelNT))
        return FALSE;
    InfoBox("Files \"%s\" and \"%s\" were created.", "monitor.inf", "orv2-NT.inf");
    return TRUE;
}

BOOL IsProductInf(const std::string& path, const std::string& model1, const std::string& model2,
                  const std::string& monitor, int levelNT) {
    char text[512] = {};
    GetPrivateProfileStringA("Version", "Provider", "", text, sizeof text, path.c_str());
    std::string provider = text;
    if (provider.size() >= 2 && provider.front() == '"' && provider.back() == '"')
        provider = provider.substr(1, provider.size() - 2);
    if (!EqualNoCase(provider, Identity().companyName)) return FALSE;
    for (const std::string& model : {model1, model2}) {
        GetPrivateProfileStringA("DEVICE1", ("\"" + model + "\"").c_str(), "", text, sizeof text, path.c_str());
        if (EqualNoCase(text, "INSTALL1")) return TRUE;
    }
    if (levelNT > 2) {
        GetPrivateProfileStringA("MyPortMonitor", "PortMonitorDll", "", text, sizeof text, path.c_str());
        if (EqualNoCase(text, monitor)) return TRUE;
    }
    return FALSE;
}
