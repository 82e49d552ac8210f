// Printers: local printers under the print keys, connections to printers of a print
// server (a folder of the machine root), printer handles with their rights, printer data
// and the default printer with its WIN.INI entries.
#include <win/codepage.h>
#include <win/profile.h>
#include <win/security.h>
#include <algorithm>
#include <optional>

#include "Spooler.h"

namespace orv::spooler {

namespace {

// Keeps the machine's printers and the user's printer connections, and answers the Windows
// printing calls about them. The A and W entry points convert their text and meet in shared
// functions that work in wide text, with a PrinterRecord carrying a printer between the registry,
// a server's printers.ini and the caller's buffer. ReadPrinter is the hub: the form of the name
// decides whether it reads a local key or a connection, and opening, changing, deleting and
// choosing a default depend on it. Calls on a handle copy the printer's name out under HandleLock
// and then work by name. WIN.INI entries repeat what the registry says, so adding, renaming,
// changing a port and deleting must update both.
constexpr size_t kMaxPrinterName = 220;

// A backslash would turn the name into a deeper registry path or the form of a connection, and a
// comma would end it early in the WIN.INI Device entry and in a connection's key name. A name of
// 220 characters passes, one of 221 does not.
bool ValidPrinterName(const WString& name) {
    return !name.empty() && name.size() <= kMaxPrinterName && name.find_first_of(u"\\,") == WString::npos;
}

// "\\server\printer" into its parts.
bool SplitConnection(const WString& name, WString& server, WString& printer) {
    // The shortest name that can pass is five characters, such as "\\a\b". For "\\srv\Laser" the
    // search from index 2 gives cut = 5, so the server is the 3 characters from index 2, "srv",
    // and the printer is what follows index 5, "Laser".
    if (name.size() < 5 || name[0] != u'\\' || name[1] != u'\\') return false;
    size_t cut = name.find(u'\\', 2);
    // cut == 2 means an empty server name, and a cut on the last character means an empty printer
    // name.
    if (cut == WString::npos || cut == 2 || cut + 1 >= name.size()) return false;
    server = name.substr(2, cut - 2);
    printer = name.substr(cut + 1);
    // The server name goes into a file path in ServerIni and between commas in ConnectionKeyName,
    // so separators, "." and ".." are refused. A second backslash after the printer's name fails
    // in ValidPrinterName. The two outputs are already filled when this returns false, so callers
    // go by the result.
    return ValidPrinterName(printer) && server.find_first_of(u"\\/,") == WString::npos && server != u"." &&
           server != u"..";
}

// A registry key name cannot hold a backslash, so commas take its place: "\\srv\Laser" is kept as
// ",,srv,Laser". ConnectionNames turns it back and relies on neither part holding a comma.
WString ConnectionKeyName(const WString& server, const WString& printer) { return u",," + server + u"," + printer; }

// A print server is the folder \\server\print$ of the machine root; its printers are the
// sections of printers.ini there, each with Share, Driver, Port, Comment and Location.
WString ServerIni(const WString& server) { return u"\\\\" + server + u"\\print$\\printers.ini"; }

WString IniString(const WString& file, const WString& section, const char16_t* key) {
    std::vector<WCHAR> buffer(1024);
    // A missing file, section or key gives an empty string through the empty default. The returned
    // count leaves out the closing null, so a value longer than 1023 characters comes back cut to
    // 1023.
    DWORD n = GetPrivateProfileStringW(section.c_str(), key, u"", buffer.data(), static_cast<DWORD>(buffer.size()),
                                       file.c_str());
    return WString(buffer.data(), std::min<size_t>(n, buffer.size() - 1));
}

std::vector<PrinterRecord> ServerPrinters(const WString& server) {
    std::vector<PrinterRecord> out;
    WString ini = ServerIni(server);
    std::vector<WCHAR> names(65536);
    DWORD n = GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), ini.c_str());
    if (n == 0) return out;
    // The call returns the count without the list's last null, and size - 2 when the list did not
    // fit. Cutting to that count and adding two nulls gives a list that ends properly in both
    // cases: for sections A and B the count is 4, "A", null, "B", null, and the added nulls close
    // it.
    names.resize(std::min<size_t>(n, names.size() - 2));
    names.push_back(0);
    names.push_back(0);
    for (const WString& section : SplitMultiWide(names.data())) {
        // A section name with a comma or backslash could not be turned into a connection name and
        // back, so such a section is not offered as a printer.
        if (!ValidPrinterName(section)) continue;
        PrinterRecord r;
        r.name = section;
        r.share = IniString(ini, section, u"Share");
        r.driver = IniString(ini, section, u"Driver");
        r.port = IniString(ini, section, u"Port");
        r.comment = IniString(ini, section, u"Comment");
        r.location = IniString(ini, section, u"Location");
        r.processor = u"winprint";
        r.datatype = u"RAW";
        // The server is stored with its two leading backslashes, which is why FullName adds just
        // the one between server and printer. The connection flag stays unset here; EnumPrintersT
        // and ReadPrinter set it on the records they take.
        r.server = u"\\\\" + server;
        r.attributes = PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_QUEUED;
        out.push_back(std::move(r));
    }
    return out;
}

bool FindServerPrinter(const WString& server, const WString& printer, PrinterRecord& out) {
    for (PrinterRecord& r : ServerPrinters(server)) {
        // A printer answers to its section name or its share name, and the first match in the
        // order of the sections wins. The record holds the section name either way, so a caller
        // that came with a share name should go on with r.name.
        if (SameName(r.name, printer) || (!r.share.empty() && SameName(r.share, printer))) {
            out = std::move(r);
            return true;
        }
    }
    return false;
}

DWORD CountJobs(const WString& printer) {
    // Jobs of all printers lie side by side under one key, so the count walks through them and
    // compares each job's Printer value. A missing jobs key counts as no jobs, and a job whose key
    // cannot be opened is passed over.
    RegistryReadBatch batch;
    Key jobs;
    if (Key::Open(HKEY_LOCAL_MACHINE, kJobsKey, KEY_READ, jobs) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    for (const WString& id : jobs.SubKeys()) {
        Key job;
        if (Key::Open(jobs.get(), id, KEY_READ, job) == ERROR_SUCCESS && SameName(job.String(u"Printer"), printer))
            ++count;
    }
    return count;
}

WString DefaultPrinterName() {
    WCHAR device[1024] = {};
    GetProfileStringW(u"windows", u"Device", u"", device, 1024);
    WString entry(device);
    // The entry reads like "Laser,winspool,LPT1:", and the part before the first comma is the
    // printer. With no comma the whole entry is taken; with no entry the result is empty, which
    // callers read as no default printer.
    return entry.substr(0, entry.find(u','));
}

// Local printers come before connections, an order SetDefault uses when it picks the first one. A
// name whose record cannot be read is left out, so a connection disappears from the list while its
// server's printers.ini cannot be read.
std::vector<PrinterRecord> AllPrinters(bool local, bool connections) {
    std::vector<PrinterRecord> out;
    std::vector<WString> names;
    if (local) names = LocalPrinterNames();
    if (connections) {
        auto more = ConnectionNames();
        names.insert(names.end(), more.begin(), more.end());
    }
    for (const WString& name : names) {
        PrinterRecord r;
        if (ReadPrinter(name, r)) out.push_back(std::move(r));
    }
    return out;
}

// Turns stored wide settings into the form of the caller's character type. The wide branch checks
// them again and gives an empty vector when they are not valid.
template <typename C>
std::vector<BYTE> DevModeFor(std::vector<BYTE> wide) {
    if constexpr (sizeof(C) == 1) return DevModeToAnsi(wide);
    else return ValidDevModeW(wide.data(), wide.size()) ? wide : std::vector<BYTE>();
}

// The default, local and network bits are worked out on each call and not taken from the registry;
// WritePrinterValues strips the same three before storing. Otherwise a new default printer would
// leave the old one still marked. A connection is compared by its full name, "\\srv\Laser", since
// that is how the Device entry holds it.
DWORD Attributes(const PrinterRecord& r) {
    DWORD a = r.attributes & ~PRINTER_ATTRIBUTE_DEFAULT;
    if (r.connection) a = (a & ~PRINTER_ATTRIBUTE_LOCAL) | PRINTER_ATTRIBUTE_NETWORK;
    else a |= PRINTER_ATTRIBUTE_LOCAL;
    if (SameName(DefaultPrinterName(), r.connection ? r.server + u"\\" + r.name : r.name)) a |= PRINTER_ATTRIBUTE_DEFAULT;
    return a;
}

// The name by which callers know the printer and which ReadPrinter accepts again: "Laser" for a
// local one, "\\srv\Laser" for a connection.
WString FullName(const PrinterRecord& r) { return r.connection ? r.server + u"\\" + r.name : r.name; }

// Each level has its own structure and a small function that fills one record from a
// PrinterRecord; PackRecords deals with the buffer and the sizes. Levels 8 and 9 do not come here,
// as GetPrinterT answers them itself.
template <typename C>
BOOL PackPrinters(const std::vector<PrinterRecord>& printers, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                  LPDWORD returned) {
    using P1 = ForChar<C, PRINTER_INFO_1A, PRINTER_INFO_1W>;
    using P2 = ForChar<C, PRINTER_INFO_2A, PRINTER_INFO_2W>;
    using P4 = ForChar<C, PRINTER_INFO_4A, PRINTER_INFO_4W>;
    using P5 = ForChar<C, PRINTER_INFO_5A, PRINTER_INFO_5W>;
    using DM = ForChar<C, DEVMODEA, DEVMODEW>;
    switch (level) {
    case 1:
        return PackRecords<P1, C>(
            printers,
            [](Packer<C>& p, P1& rec, const PrinterRecord& r) {
                rec.Flags = 0x00400000;  // PRINTER_ENUM_ICON8: a printer, not a container
                rec.pDescription = p.Str(FullName(r) + u"," + r.driver + u"," + r.location);
                rec.pName = p.Str(FullName(r));
                rec.pComment = p.Str(r.comment);
            },
            buffer, size, needed, returned);
    case 2:
        return PackRecords<P2, C>(
            printers,
            [](Packer<C>& p, P2& rec, const PrinterRecord& r) {
                rec.pServerName = r.connection ? p.Str(r.server) : nullptr;
                rec.pPrinterName = p.Str(FullName(r));
                rec.pShareName = p.Str(r.share);
                rec.pPortName = p.Str(r.port);
                rec.pDriverName = p.Str(r.driver);
                rec.pComment = p.Str(r.comment);
                rec.pLocation = p.Str(r.location);
                // The caller's own settings go before those for every user. GlobalDevMode may have
                // to ask the driver's library for its defaults, so level 2 must not be packed
                // while a RegistryReadBatch is held.
                std::vector<BYTE> dm = UserDevMode(FullName(r));
                if (dm.empty()) dm = GlobalDevMode(FullName(r));
                rec.pDevMode = static_cast<DM*>(p.Blob(DevModeFor<C>(dm)));
                rec.pSepFile = p.Str(r.separator);
                rec.pPrintProcessor = p.Str(r.processor);
                rec.pDatatype = p.Str(r.datatype);
                rec.pParameters = p.Str(r.parameters);
                rec.Attributes = Attributes(r);
                rec.Priority = r.priority;
                rec.DefaultPriority = r.defaultPriority;
                rec.StartTime = r.startTime;
                rec.UntilTime = r.untilTime;
                rec.Status = r.status;
                // A connection reports 0 without a look at the jobs key.
                rec.cJobs = r.connection ? 0 : CountJobs(r.name);
            },
            buffer, size, needed, returned);
    case 4:
        return PackRecords<P4, C>(
            printers,
            [](Packer<C>& p, P4& rec, const PrinterRecord& r) {
                rec.pPrinterName = p.Str(FullName(r));
                rec.pServerName = r.connection ? p.Str(r.server) : nullptr;
                rec.Attributes = Attributes(r);
            },
            buffer, size, needed, returned);
    case 5:
        return PackRecords<P5, C>(
            printers,
            [](Packer<C>& p, P5& rec, const PrinterRecord& r) {
                rec.pPrinterName = p.Str(FullName(r));
                rec.pPortName = p.Str(r.port);
                rec.Attributes = Attributes(r);
                // Both are in milliseconds and match the 15 and 45 seconds that WriteDeviceEntries
                // puts into the PrinterPorts entry, so change the two places together.
                rec.DeviceNotSelectedTimeout = 15000;
                rec.TransmissionRetryTimeout = 45000;
            },
            buffer, size, needed, returned);
    default: SetLastError(ERROR_INVALID_LEVEL); return FALSE;
    }
}

template <typename C>
BOOL GetPrinterT(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    if (!needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *needed = 0;
    WString name;
    {
        // The lock covers just the look at the handle. The name is copied, so the slower registry
        // work runs without the lock and does not depend on the handle staying open.
        std::lock_guard<std::recursive_mutex> guard(HandleLock());
        PrinterHandle* h = FindHandle(printer);
        if (!h) return FALSE;
        // A handle opened without a printer name stands for the server itself and has no record to
        // give.
        if (h->server) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        name = h->name;
    }
    // The record and what the answer adds to it (the default printer, the job count) are
    // read in one go; not where the driver's defaults may be made: that loads the driver's
    // library, and a library's entry point reads the registry under the loader's lock, so
    // the registry is never held while a library loads.
    std::optional<RegistryReadBatch> batch;
    // Levels 2 and 8 are the ones that reach GlobalDevMode. Level 9 reads stored settings alone,
    // so it can keep the batch. The optional lives to the end of the function, so the packing
    // below is covered too.
    if (level != 2 && level != 8) batch.emplace();
    PrinterRecord r;
    if (!ReadPrinter(name, r)) return FALSE;
    if (level == 8 || level == 9) {
        using P8 = ForChar<C, PRINTER_INFO_8A, PRINTER_INFO_8W>;
        using DM = ForChar<C, DEVMODEA, DEVMODEW>;
        // PRINTER_INFO_8 and PRINTER_INFO_9 both hold a single DEVMODE pointer, so one structure
        // serves both levels: 8 gives the settings for every user, 9 the caller's own. The outer
        // vector with one entry makes PackRecords write exactly one record.
        std::vector<BYTE> dm = level == 8 ? GlobalDevMode(name) : UserDevMode(name);
        return PackRecords<P8, C>(
            std::vector<std::vector<BYTE>>{DevModeFor<C>(dm)},
            [](Packer<C>& p, P8& rec, const std::vector<BYTE>& bytes) {
                rec.pDevMode = static_cast<DM*>(p.Blob(bytes));
            },
            buffer, size, needed, nullptr);
    }
    return PackPrinters<C>({r}, level, buffer, size, needed, nullptr);
}

template <typename C>
BOOL EnumPrintersT(DWORD flags, const WString& name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                   LPDWORD returned) {
    if (!StartEnumeration(needed, returned)) return FALSE;
    // Checked before any printer is read. It also keeps out levels that GetPrinterT knows but a
    // list does not, such as 8 and 9.
    if (level != 1 && level != 2 && level != 4 && level != 5) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::vector<PrinterRecord> printers;
    // "\\srv" gives "srv". A name without the two backslashes, or with nothing after them, leaves
    // the server empty and so means this machine.
    WString server = name.size() > 2 && name[0] == u'\\' && name[1] == u'\\' ? name.substr(2) : WString();
    WCHAR computer[256] = {};
    DWORD computerSize = 256;
    if (!server.empty() && GetComputerNameW(computer, &computerSize) && SameName(server, computer))
        server.clear();  // this machine's own name: its local printers
    // A named server goes before the default flag. Its records are marked as connections so that
    // they are listed as "\\srv\Laser" with the network attribute, although the user need not be
    // connected to them.
    if ((flags & PRINTER_ENUM_NAME) && !server.empty()) {
        printers = ServerPrinters(server);
        for (PrinterRecord& r : printers) r.connection = true;
    } else if (flags & PRINTER_ENUM_DEFAULT) {
        PrinterRecord r;
        // When there is no default printer, or it cannot be read, the list just stays empty.
        if (ReadPrinter(DefaultPrinterName(), r)) printers.push_back(std::move(r));
    } else {
        // PRINTER_ENUM_NAME gets this far only when no other server was named, so it then means
        // the local printers.
        bool local = (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) != 0;
        printers = AllPrinters(local, (flags & PRINTER_ENUM_CONNECTIONS) != 0);
        // The shared flag narrows what the other flags picked; it adds no printers of its own.
        if (flags & PRINTER_ENUM_SHARED)
            std::erase_if(printers, [](const PrinterRecord& r) { return !(r.attributes & PRINTER_ATTRIBUTE_SHARED); });
    }
    return PackPrinters<C>(printers, level, buffer, size, needed, returned);
}

bool PortExists(const WString& port) {
    for (const PortEntry& entry : AllPorts())
        if (SameName(entry.name, port)) return true;
    return false;
}

// The checks AddPrinter and SetPrinter share for a record's port, driver, processor and datatype.
bool CheckPrinterParts(const WString& driver, const WString& ports, const WString& processor, const WString& datatype) {
    // The driver must already be installed for this environment. Each failed check sets its own
    // error, so a caller just returns when this gives false.
    DriverRecord d;
    if (!ReadDriver(kNtEnvironment, driver, d)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return false;
    }
    // A printer may have several ports, as in "LPT1:,LPT2:", and one unknown port refuses the
    // whole list. A list without any port is refused as well.
    std::vector<WString> list = SplitCommas(ports);
    if (list.empty()) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return false;
    }
    for (const WString& port : list) {
        if (!PortExists(port)) {
            SetLastError(ERROR_UNKNOWN_PORT);
            return false;
        }
    }
    // An empty processor or datatype is allowed because WritePrinterValues stores "winprint" and
    // "RAW" in their place.
    if (!processor.empty() && !SameName(processor, u"winprint")) {
        SetLastError(ERROR_UNKNOWN_PRINTPROCESSOR);
        return false;
    }
    if (!datatype.empty() && !SameName(datatype, u"RAW")) {
        SetLastError(ERROR_INVALID_DATATYPE);
        return false;
    }
    return true;
}

// Writes the whole record, so a caller changing one thing must first fill in the rest from the old
// record, as SetPrinterRecord does with status and settings. The value names are the ones
// ReadLocalPrinter reads and must stay in step with it.
void WritePrinterValues(const Key& key, const PrinterRecord& r) {
    key.SetString(u"Name", r.name);
    key.SetString(u"Share Name", r.share);
    key.SetString(u"Port", r.port);
    key.SetString(u"Printer Driver", r.driver);
    key.SetString(u"Description", r.comment);
    key.SetString(u"Location", r.location);
    key.SetString(u"Separator File", r.separator);
    key.SetString(u"Print Processor", r.processor.empty() ? WString(u"winprint") : r.processor);
    key.SetString(u"Datatype", r.datatype.empty() ? WString(u"RAW") : r.datatype);
    key.SetString(u"Parameters", r.parameters);
    key.SetDword(u"Attributes", r.attributes & ~(PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_NETWORK |
                                                  PRINTER_ATTRIBUTE_LOCAL));
    key.SetDword(u"Priority", r.priority);
    key.SetDword(u"Default Priority", r.defaultPriority);
    key.SetDword(u"StartTime", r.startTime);
    key.SetDword(u"UntilTime", r.untilTime);
    key.SetDword(u"Status", r.status);
    // Empty settings leave a stored DEVMODE as it is; this function cannot remove one.
    if (!r.devMode.empty()) key.SetBinary(u"Default DevMode", r.devMode.data(), r.devMode.size());
}

// Rights a handle asks for: what it asked, PRINTER_ACCESS_USE when it asked nothing.
bool GrantAccess(const WString& name, bool server, ACCESS_MASK asked, ACCESS_MASK& granted) {
    if (asked & (0x10000000u | MAXIMUM_ALLOWED)) asked |= server ? SERVER_ALL_ACCESS : PRINTER_ALL_ACCESS;
    // The low 16 bits of an access mask are the rights particular to the object. When none is
    // asked for, the plain right to use the printer or to enumerate the server is added: asking 0
    // on a printer gives PRINTER_ACCESS_USE, and standard rights asked for are kept beside it.
    if ((asked & 0xFFFF) == 0) asked |= server ? SERVER_ACCESS_ENUMERATE : PRINTER_ACCESS_USE;
    bool administer = server ? (asked & SERVER_ACCESS_ADMINISTER) : (asked & PRINTER_ACCESS_ADMINISTER);
    // The registry's own permissions decide who administers: the key is opened for full access as
    // a test and closed again at once. Whatever the reason for a failure, the caller sees access
    // denied.
    if (administer) {
        Key key;
        LSTATUS status = server ? Key::Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_ALL_ACCESS, key)
                                : OpenPrinterKey(name, true, key);
        if (status != ERROR_SUCCESS) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    // These are the rights HandlePrinter later compares with what a call needs.
    granted = asked;
    return true;
}

// Settings arrive in one of two ways: the W call passes its DEVMODEW, the A call passes bytes it
// has already converted, and the other pointer is null. The handle is entered in the table last,
// so an early return drops it and leaves the caller's handle null.
template <typename C>
BOOL OpenPrinterT(const C* nameIn, LPHANDLE printer, const WString* datatype, const DEVMODEW* devMode,
                  const std::vector<BYTE>* devModeBytes, ACCESS_MASK access) {
    if (!printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *printer = nullptr;
    WString name;
    if constexpr (sizeof(C) == 1) name = FromAnsi(nameIn);
    else name = FromWide(nameIn);
    auto handle = std::make_unique<PrinterHandle>();
    // An empty name asks for the server itself, not for a printer, and such a handle keeps its
    // name empty.
    handle->server = name.empty();
    if (!handle->server) {
        PrinterRecord r;
        if (!ReadPrinter(name, r)) return FALSE;
        // The name is kept as the record spells it, not as the caller typed it, so later calls on
        // the handle use the stored spelling.
        handle->name = FullName(r);
    }
    // Comes after the printer was read, so an unknown printer is reported as such and not as
    // access denied.
    if (!GrantAccess(handle->name, handle->server, access, handle->access)) return FALSE;
    if (datatype && !datatype->empty()) {
        if (!SameName(*datatype, u"RAW")) {
            SetLastError(ERROR_INVALID_DATATYPE);
            return FALSE;
        }
        handle->datatype = *datatype;
    }
    if (devModeBytes) handle->devMode = *devModeBytes;
    else if (devMode) handle->devMode = DevModeBytes(devMode);
    *printer = NewHandle(std::move(handle));
    return TRUE;
}

// Builds the entry DefaultPrinterName takes apart, for instance "Laser,winspool,LPT1:".
WString WinIniDevice(const WString& printer, const WString& port) { return printer + u",winspool," + port; }

}  // namespace

// ---- shared with the other parts -------------------------------------------------------
std::vector<WString> LocalPrinterNames() {
    // These are the names of the subkeys. A print key that cannot be opened gives an empty list,
    // the same as having no printers.
    Key key;
    if (Key::Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_READ, key) != ERROR_SUCCESS) return {};
    return key.SubKeys();
}

std::vector<WString> ConnectionNames() {
    Key key;
    if (Key::Open(HKEY_CURRENT_USER, kConnectionsKey, KEY_READ, key) != ERROR_SUCCESS) return {};
    std::vector<WString> names;
    for (const WString& sub : key.SubKeys()) {
        // ",,server,printer"
        if (sub.size() < 5 || sub[0] != u',' || sub[1] != u',') continue;
        // In ",,srv,Laser" the search from index 2 finds the comma at 5, and the result is
        // "\\srv\Laser". Subkeys not of this form are skipped.
        size_t cut = sub.find(u',', 2);
        if (cut == WString::npos) continue;
        names.push_back(u"\\\\" + sub.substr(2, cut - 2) + u"\\" + sub.substr(cut + 1));
    }
    return names;
}

LSTATUS OpenPrinterKey(const WString& name, bool writable, Key& out) {
    // The form of the name picks the root: connections belong to the user, local printers to the
    // machine. The name check keeps a backslash in a local name from reaching some deeper key, and
    // its error code lets PrinterKeyError tell a malformed name from a printer that is missing.
    REGSAM access = writable ? KEY_ALL_ACCESS : KEY_READ;
    WString server, printer;
    if (SplitConnection(name, server, printer))
        return Key::Open(HKEY_CURRENT_USER, WString(kConnectionsKey) + u"\\" + ConnectionKeyName(server, printer),
                         access, out);
    if (!ValidPrinterName(name)) return ERROR_INVALID_PRINTER_NAME;
    return Key::Open(HKEY_LOCAL_MACHINE, WString(kPrintersKey) + u"\\" + name, access, out);
}

namespace {

// Never destroyed: a thread of the program may still read its printer while the program ends.
KeptRecords<PrinterRecord>& g_keptPrinters = *new KeptRecords<PrinterRecord>;

// How the last look for a printer's key of this thread ended: a printer remembered as
// missing was looked for and not found.
thread_local LSTATUS t_printerKeyStatus = ERROR_FILE_NOT_FOUND;

// Runs as the reader behind g_keptPrinters. It can answer only yes or no there, so the reason for
// a failure goes into t_printerKeyStatus, where ReadPrinter picks it up on the same thread.
bool ReadLocalPrinter(const WString& name, PrinterRecord& out) {
    Key key;
    t_printerKeyStatus = OpenPrinterKey(name, false, key);
    if (t_printerKeyStatus != ERROR_SUCCESS) return false;
    out.name = key.String(u"Name");
    // A key without a Name value is known by the name it was opened with.
    if (out.name.empty()) out.name = name;
    out.share = key.String(u"Share Name");
    out.port = key.String(u"Port");
    out.driver = key.String(u"Printer Driver");
    out.comment = key.String(u"Description");
    out.location = key.String(u"Location");
    out.separator = key.String(u"Separator File");
    out.processor = key.String(u"Print Processor");
    out.datatype = key.String(u"Datatype");
    out.parameters = key.String(u"Parameters");
    out.attributes = key.Dword(u"Attributes");
    out.priority = key.Dword(u"Priority");
    out.defaultPriority = key.Dword(u"Default Priority");
    out.startTime = key.Dword(u"StartTime");
    out.untilTime = key.Dword(u"UntilTime");
    out.status = key.Dword(u"Status");
    key.Binary(u"Default DevMode", out.devMode);
    // Damaged settings count as none, and GlobalDevMode then turns to the driver's defaults.
    if (!ValidDevModeW(out.devMode.data(), out.devMode.size())) out.devMode.clear();
    return true;
}

}  // namespace

// Errors that speak of the registry as a whole, as opposed to a key that is not there.
// PrinterKeyError passes them on unchanged.
bool IsRegistryTrouble(DWORD error) {
    return error == ERROR_BUSY || error == ERROR_BADDB || error == ERROR_REGISTRY_CORRUPT || error == ERROR_CANTOPEN ||
           error == ERROR_CANTREAD || error == ERROR_CANTWRITE;
}

namespace {

// Why a printer's key was not had: a printer is not unknown because the registry could not
// be read, and one that went with a lost registry must be set up again, which its name
// alone does not tell; every print says so until a printer is set up again, not only the
// prints before the loss was told.
DWORD PrinterKeyError(LSTATUS status) {
    // The order matters: a registry that cannot be read is reported first, then a lost one, and an
    // unknown printer last. A key not found gives ERROR_BADDB while a loss notice stands and
    // ERROR_INVALID_PRINTER_NAME otherwise. A malformed name skips the second step, as no registry
    // could have held it.
    if (IsRegistryTrouble(status)) return status;
    if (status != ERROR_INVALID_PRINTER_NAME && !RegistryLossNotice().empty()) return ERROR_BADDB;
    return ERROR_INVALID_PRINTER_NAME;
}

}  // namespace

// Finds a printer by the form of its name and sets the last error on failure. A local printer
// comes from the kept records or its key. For a connection the user's key must exist and the
// server must still list the printer, whose details come from the server's file.
bool ReadPrinter(const WString& name, PrinterRecord& out) {
    WString server, printer;
    if (!SplitConnection(name, server, printer)) {
        // Set before the lookup because the kept records may answer "missing" without calling the
        // reader. Without it, the status of an earlier lookup on this thread would be reported for
        // this printer.
        t_printerKeyStatus = ERROR_FILE_NOT_FOUND;
        if (g_keptPrinters.Get(name, out, [&](PrinterRecord& r) { return ReadLocalPrinter(name, r); })) return true;
        SetLastError(PrinterKeyError(t_printerKeyStatus));
        return false;
    }
    // A connection's printer lives in a print server's folder, not in the registry alone.
    RegistryReadBatch batch;
    Key key;
    if (LSTATUS status = OpenPrinterKey(name, false, key); status != ERROR_SUCCESS) {
        SetLastError(PrinterKeyError(status));
        return false;
    }
    if (!FindServerPrinter(server, printer, out)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    // Set after everything succeeded, so a failed read leaves it untouched; SetPrinterRecord
    // relies on this to choose its error.
    out.connection = true;
    return true;
}

// Writes "winspool,LPT1:" under Devices and "winspool,LPT1:,15,45" under PrinterPorts, the lists
// in which programs using WIN.INI look for printers.
void WriteDeviceEntries(const WString& printer, const WString& port) {
    WriteProfileStringW(u"Devices", printer.c_str(), (u"winspool," + port).c_str());
    WriteProfileStringW(u"PrinterPorts", printer.c_str(), (u"winspool," + port + u",15,45").c_str());
    // The first printer set up becomes the default. An existing default is left alone, even when
    // it names this printer with its old port, so callers that change the port must rewrite the
    // Device entry themselves.
    if (DefaultPrinterName().empty())
        WriteProfileStringW(u"windows", u"Device", WinIniDevice(printer, port).c_str());
}

// A null value deletes an entry. The default is cleared when it names this printer, so code that
// must restore it has to ask for it beforehand.
void RemoveDeviceEntries(const WString& printer) {
    WriteProfileStringW(u"Devices", printer.c_str(), nullptr);
    WriteProfileStringW(u"PrinterPorts", printer.c_str(), nullptr);
    if (SameName(DefaultPrinterName(), printer)) WriteProfileStringW(u"windows", u"Device", nullptr);
}

namespace {

// The driver's defaults made last, by printer. Within a process they follow from the
// registry alone, so they are made again only once it has changed.
struct DefaultDevMode {
    WString printer;
    // The state of the registry the settings were made from. Zero does not occur in the kept list,
    // as GlobalDevMode keeps nothing under it.
    uint64_t generation = 0;
    std::vector<BYTE> devMode;
};
// Guards g_defaults. It is not held while the driver's library makes the settings, so a slow
// driver does not block lookups for other printers.
std::mutex g_defaultsLock;
std::vector<DefaultDevMode> g_defaults;

}  // namespace

// Settings for every user, in order of preference: those stored with the printer, those the driver
// made earlier for the same registry state, and last those the driver makes now. An unknown
// printer gives an empty result.
std::vector<BYTE> GlobalDevMode(const WString& printer) {
    // Taken first: a change while the defaults are made leaves them marked as older.
    uint64_t generation = RegistryGeneration();
    PrinterRecord r;
    if (!ReadPrinter(printer, r)) return {};
    if (!r.devMode.empty()) return r.devMode;
    if (generation) {
        std::lock_guard<std::mutex> guard(g_defaultsLock);
        for (const DefaultDevMode& kept : g_defaults)
            if (kept.generation == generation && SameName(kept.printer, printer)) return kept.devMode;
    }
    // Two threads may both get here for one printer; each makes its own copy and the later one
    // replaces the earlier in the list.
    std::vector<BYTE> out = DriverDefaultDevMode(printer);
    if (generation && !out.empty()) {
        std::lock_guard<std::mutex> guard(g_defaultsLock);
        // Drops everything made for another registry state along with this printer's earlier
        // entry, so the list holds one generation and one entry for a printer and cannot grow with
        // each change. An empty result is not kept and is asked for again next time.
        std::erase_if(g_defaults, [&](const DefaultDevMode& kept) {
            return kept.generation != generation || SameName(kept.printer, printer);
        });
        g_defaults.push_back({printer, generation, out});
    }
    return out;
}

// No stored settings: the driver's defaults, as its interface library makes them.
std::vector<BYTE> DriverDefaultDevMode(const WString& printer) {
    HMODULE ui = LoadInterfaceLibrary(printer);
    if (!ui) return {};
    std::vector<BYTE> out;
    if (auto convert = Proc<PFN_DrvConvertDevMode>(ui, "DrvConvertDevMode")) {
        // The driver's function takes a writable string, so it gets a copy.
        WString name = printer;
        LONG size = 0;
        // The first call passes no buffer and serves to learn the size, so its result is not
        // looked at. A size of zero, or above 65536 bytes, is taken as no answer and gives empty
        // settings.
        convert(name.data(), nullptr, nullptr, &size, CDM_DRIVER_DEFAULT);
        if (size > 0 && size <= 0x10000) {
            out.assign(static_cast<size_t>(size), 0);
            // The driver may change the size it is given, so it gets a copy. Settings that pass
            // the check are then cut to what they say of themselves: with a buffer of 400 bytes,
            // dmSize 220 and dmDriverExtra 100, 320 bytes remain.
            LONG have = size;
            if (!convert(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &have, CDM_DRIVER_DEFAULT) ||
                !ValidDevModeW(out.data(), out.size()))
                out.clear();
            else out.resize(reinterpret_cast<DEVMODEW*>(out.data())->dmSize +
                            reinterpret_cast<DEVMODEW*>(out.data())->dmDriverExtra);
        }
    }
    return out;
}

// The caller's own settings lie under one key, with the printer's full name as the value name.
// Missing and invalid settings both give an empty result, on which PackPrinters falls back to
// GlobalDevMode.
std::vector<BYTE> UserDevMode(const WString& printer) {
    RegistryReadBatch batch;
    Key key;
    if (Key::Open(HKEY_CURRENT_USER, kDevModePerUserKey, KEY_READ, key) != ERROR_SUCCESS) return {};
    std::vector<BYTE> bytes;
    if (!key.Binary(printer.c_str(), bytes) || !ValidDevModeW(bytes.data(), bytes.size())) return {};
    return bytes;
}

}  // namespace orv::spooler

using namespace orv::spooler;

// ---- opening and reading ------------------------------------------------------------------
BOOL OpenPrinterA(LPSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSA defaults) {
    WString datatype = defaults ? FromAnsi(defaults->pDatatype) : WString();
    std::vector<BYTE> dm = defaults ? DevModeBytesFromAnsi(defaults->pDevMode) : std::vector<BYTE>();
    // The converted bytes are passed on just when the caller gave a DEVMODE; a null pointer tells
    // OpenPrinterT that there was none.
    return OpenPrinterT<char>(name, printer, &datatype, nullptr, defaults && defaults->pDevMode ? &dm : nullptr,
                              defaults ? defaults->DesiredAccess : 0);
}

BOOL OpenPrinterW(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) {
    WString datatype = defaults ? FromWide(defaults->pDatatype) : WString();
    return OpenPrinterT<WCHAR>(name, printer, &datatype, defaults ? defaults->pDevMode : nullptr, nullptr,
                               defaults ? defaults->DesiredAccess : 0);
}

BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    return GetPrinterT<char>(printer, level, buffer, size, needed);
}

BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    return GetPrinterT<WCHAR>(printer, level, buffer, size, needed);
}

BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                   LPDWORD returned) {
    return EnumPrintersT<char>(flags, FromAnsi(name), level, buffer, size, needed, returned);
}

BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                   LPDWORD returned) {
    return EnumPrintersT<WCHAR>(flags, FromWide(name), level, buffer, size, needed, returned);
}

// ---- adding, changing and deleting ----------------------------------------------------
namespace {

// The arguments are checked before the key is created, so a refused printer leaves nothing behind
// in the registry or WIN.INI. On success the caller gets an open handle to the new printer.
HANDLE AddPrinterRecord(const WString& serverName, DWORD level, PrinterRecord r) {
    if (!serverName.empty()) {
        SetLastError(ERROR_INVALID_NAME);  // only this machine's spooler keeps printers
        return nullptr;
    }
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return nullptr;
    }
    if (!MayAdministerPrinters()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (!ValidPrinterName(r.name)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    if (!CheckPrinterParts(r.driver, r.port, r.processor, r.datatype)) return nullptr;
    if (!r.devMode.empty() && !ValidDevModeW(r.devMode.data(), r.devMode.size())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Key key;
    DWORD disposition = 0;
    // Creating the key is also the test for a printer of that name: the disposition tells whether
    // the key is new. A separate look beforehand would leave a gap in which another process could
    // add the same printer.
    LSTATUS status = Key::Create(HKEY_LOCAL_MACHINE, WString(kPrintersKey) + u"\\" + r.name, key, &disposition);
    if (status != ERROR_SUCCESS) {
        SetLastError(status == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : static_cast<DWORD>(status));
        return nullptr;
    }
    if (disposition != REG_CREATED_NEW_KEY) {
        SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
        return nullptr;
    }
    // A shared printer without a share name is quietly added unshared; SetPrinterRecord refuses
    // the same request.
    if (r.share.empty()) r.attributes &= ~PRINTER_ATTRIBUTE_SHARED;
    WritePrinterValues(key, r);
    Key data;
    // Made at once so that reading printer data finds a key, even if an empty one. OpenDataKey
    // creates it when data is written, so a failure here is not fatal.
    Key::Create(key.get(), kDriverData, data);
    key = Key();
    WriteDeviceEntries(r.name, r.port);
    // Sent after the record and the WIN.INI entries are written, so whatever handles the event
    // finds the printer complete.
    SendPrinterEvent(r.name, PRINTER_EVENT_INITIALIZE, r.driver);
    // Set up again after a lost registry: a printer missing from now on is only unknown.
    orv::EndRegistryLoss();
    auto handle = std::make_unique<PrinterHandle>();
    handle->name = r.name;
    // The caller has passed MayAdministerPrinters, so the handle gets full rights without going
    // through GrantAccess.
    handle->access = PRINTER_ALL_ACCESS;
    return NewHandle(std::move(handle));
}

// Works for both character types: text is the converter, and its parameter type follows from the
// structure. The settings are left to the caller because A and W convert them differently, and the
// structure's Status and job count are not taken over.
template <typename P2>
PrinterRecord RecordFrom(const P2& info, WString (*text)(decltype(info.pPrinterName))) {
    PrinterRecord r;
    r.name = text(info.pPrinterName);
    r.share = text(info.pShareName);
    r.port = text(info.pPortName);
    r.driver = text(info.pDriverName);
    r.comment = text(info.pComment);
    r.location = text(info.pLocation);
    r.separator = text(info.pSepFile);
    r.processor = text(info.pPrintProcessor);
    r.datatype = text(info.pDatatype);
    r.parameters = text(info.pParameters);
    r.attributes = info.Attributes;
    r.priority = info.Priority;
    r.defaultPriority = info.DefaultPriority;
    r.startTime = info.StartTime;
    r.untilTime = info.UntilTime;
    return r;
}

// RecordFrom needs a function pointer whose parameter is exactly LPSTR or LPWSTR, which these two
// thin wrappers supply.
WString AnsiText(LPSTR s) { return FromAnsi(s); }
WString WideText(LPWSTR s) { return FromWide(s); }

// Takes a handle's printer with the rights the call needs; empty with the error set otherwise.
WString HandlePrinter(HANDLE printer, ACCESS_MASK needs) {
    // An empty result means failure, which is unambiguous because server handles are refused
    // below. The name is a copy, so callers go on without the lock.
    std::lock_guard<std::recursive_mutex> guard(HandleLock());
    PrinterHandle* h = FindHandle(printer);
    if (!h) return {};
    if (h->server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    // All the bits needed must be there. With PRINTER_ACCESS_ADMINISTER (4) needed and a handle
    // holding PRINTER_ACCESS_USE (8), 8 & 4 is 0 and the call is denied. Needing 0 lets any
    // printer handle through.
    if ((h->access & needs) != needs) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return h->name;
}

BOOL SetPrinterRecord(HANDLE printer, DWORD level, PrinterRecord changed, const std::vector<BYTE>* devMode,
                      DWORD command) {
    if (level == 0) {
        WString name = HandlePrinter(printer, PRINTER_ACCESS_ADMINISTER);
        if (name.empty()) return FALSE;
        Key key;
        if (OpenPrinterKey(name, true, key) != ERROR_SUCCESS) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Pause and resume change a single bit, so the other status bits are read first and
        // written back.
        DWORD status = key.Dword(u"Status");
        switch (command) {
        case PRINTER_CONTROL_PAUSE: key.SetDword(u"Status", status | PRINTER_STATUS_PAUSED); return TRUE;
        case PRINTER_CONTROL_RESUME:
            key.SetDword(u"Status", status & ~PRINTER_STATUS_PAUSED);
            // The new status is written and the key closed before the waiting jobs are started.
            key = Key();
            SendWaitingJobs(name);
            return TRUE;
        case PRINTER_CONTROL_PURGE: PurgeJobs(name); return TRUE;
        default: SetLastError(ERROR_INVALID_PRINTER_COMMAND); return FALSE;
        }
    }
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    WString name = HandlePrinter(printer, PRINTER_ACCESS_ADMINISTER);
    if (name.empty()) return FALSE;
    PrinterRecord old;
    // A connection's details belong to its server and cannot be changed here. ReadPrinter sets the
    // connection flag on success alone, so an unset flag after a failure means the printer was not
    // found.
    if (!ReadPrinter(name, old) || old.connection) {
        SetLastError(old.connection ? ERROR_ACCESS_DENIED : ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    if (!ValidPrinterName(changed.name)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    if (!CheckPrinterParts(changed.driver, changed.port, changed.processor, changed.datatype)) return FALSE;
    // The status is carried over, so a level 2 call cannot pause or resume a printer by way of its
    // Status field.
    changed.status = old.status;
    // No settings given means keep the stored ones, not remove them.
    changed.devMode = devMode && !devMode->empty() ? *devMode : old.devMode;
    if ((changed.attributes & PRINTER_ATTRIBUTE_SHARED) && changed.share.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);  // a shared printer needs a share name
        return FALSE;
    }
    // Compared exactly, so a mere change of spelling also updates the WIN.INI entries. When
    // SameName takes both names as equal, the key stays where it is and the copying below is
    // skipped.
    if (changed.name != old.name) {
        Key from, to;
        DWORD disposition = 0;
        if (OpenPrinterKey(old.name, true, from) != ERROR_SUCCESS) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (!SameName(changed.name, old.name)) {
            // As in AddPrinterRecord, creating the key doubles as the test that the new name is
            // free.
            if (Key::Create(HKEY_LOCAL_MACHINE, WString(kPrintersKey) + u"\\" + changed.name, to, &disposition) !=
                ERROR_SUCCESS) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
            if (disposition != REG_CREATED_NEW_KEY) {
                SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
                return FALSE;
            }
            // The record moves with its subkeys, printer data included. Both keys are closed
            // before the old tree is deleted.
            CopyTree(from.get(), to.get());
            from = Key();
            to = Key();
            DeleteTree(HKEY_LOCAL_MACHINE, WString(kPrintersKey) + u"\\" + old.name);
        }
        // Asked before RemoveDeviceEntries, which clears the Device entry of the default printer;
        // afterwards the answer would be lost.
        bool wasDefault = SameName(DefaultPrinterName(), old.name);
        RemoveDeviceEntries(old.name);
        WriteDeviceEntries(changed.name, changed.port);
        if (wasDefault) WriteProfileStringW(u"windows", u"Device", WinIniDevice(changed.name, changed.port).c_str());
        // Per-user settings follow the name.
        Key perUser;
        std::vector<BYTE> dm = UserDevMode(old.name);
        if (!dm.empty() && Key::Create(HKEY_CURRENT_USER, kDevModePerUserKey, perUser) == ERROR_SUCCESS) {
            perUser.SetBinary(changed.name.c_str(), dm.data(), dm.size());
            RegDeleteValueW(perUser.get(), old.name.c_str());
        }
        std::lock_guard<std::recursive_mutex> guard(HandleLock());
        // The caller's handle follows the new name; with the old one its next call would look for
        // a key that is gone.
        if (PrinterHandle* h = FindHandle(printer)) h->name = changed.name;
    } else if (!SameName(changed.port, old.port)) {
        WriteDeviceEntries(changed.name, changed.port);
        // WriteDeviceEntries sets a default when there is none but leaves an existing one alone,
        // so the port in the entry is renewed here: "Laser,winspool,LPT1:" becomes
        // "Laser,winspool,LPT2:".
        if (SameName(DefaultPrinterName(), changed.name))
            WriteProfileStringW(u"windows", u"Device", WinIniDevice(changed.name, changed.port).c_str());
    }
    Key key;
    // Opened by the new name, which after a rename is the copied key. The values written now
    // replace the copied old ones.
    if (OpenPrinterKey(changed.name, true, key) != ERROR_SUCCESS) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    WritePrinterValues(key, changed);
    return TRUE;
}

// Levels 8 and 9: the settings for every user (administrators only) or the caller's own.
// A null record removes the caller's own settings.
BOOL SetPrinterDevMode(HANDLE printer, DWORD level, const std::vector<BYTE>& devMode, bool given) {
    // Level 9 writes under the user's own root, so any printer handle will do; level 8 affects
    // everyone and needs the right to administer.
    WString name = HandlePrinter(printer, level == 8 ? PRINTER_ACCESS_ADMINISTER : 0);
    if (name.empty()) return FALSE;
    if (given && !ValidDevModeW(devMode.data(), devMode.size())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Key key;
    LSTATUS status;
    if (level == 8) {
        // Settings for every user can be replaced but not removed by this call.
        if (!given) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        status = OpenPrinterKey(name, true, key);
        if (status == ERROR_SUCCESS) status = key.SetBinary(u"Default DevMode", devMode.data(), devMode.size());
    } else {
        status = Key::Create(HKEY_CURRENT_USER, kDevModePerUserKey, key);
        if (status == ERROR_SUCCESS)
            status = given ? key.SetBinary(name.c_str(), devMode.data(), devMode.size())
                           : RegDeleteValueW(key.get(), name.c_str());
        // Removing settings that were never stored counts as done.
        if (status == ERROR_FILE_NOT_FOUND && !given) status = ERROR_SUCCESS;
    }
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HANDLE AddPrinterA(LPSTR serverName, DWORD level, LPBYTE info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto& p = *reinterpret_cast<PRINTER_INFO_2A*>(info);
    // The structure is read as level 2 when the level says so. For other levels an empty record
    // goes on, and AddPrinterRecord refuses the level.
    PrinterRecord r = level == 2 ? RecordFrom(p, AnsiText) : PrinterRecord{};
    if (level == 2) r.devMode = DevModeBytesFromAnsi(p.pDevMode);
    return AddPrinterRecord(FromAnsi(serverName), level, std::move(r));
}

HANDLE AddPrinterW(LPWSTR serverName, DWORD level, LPBYTE info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto& p = *reinterpret_cast<PRINTER_INFO_2W*>(info);
    PrinterRecord r = level == 2 ? RecordFrom(p, WideText) : PrinterRecord{};
    if (level == 2) r.devMode = DevModeBytes(p.pDevMode);
    return AddPrinterRecord(FromWide(serverName), level, std::move(r));
}

BOOL SetPrinterA(HANDLE printer, DWORD level, LPBYTE info, DWORD command) {
    // Handled first because a control command comes with a null info pointer, which the check
    // further down would refuse.
    if (level == 0) return SetPrinterRecord(printer, 0, {}, nullptr, command);
    if ((level == 8 || level == 9) && info) {
        // A null DEVMODE inside the structure is a request to remove the settings and differs from
        // a null info pointer, which is an error.
        const DEVMODEA* dm = reinterpret_cast<PRINTER_INFO_8A*>(info)->pDevMode;
        return SetPrinterDevMode(printer, level, DevModeBytesFromAnsi(dm), dm != nullptr);
    }
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto& p = *reinterpret_cast<PRINTER_INFO_2A*>(info);
    std::vector<BYTE> dm = DevModeBytesFromAnsi(p.pDevMode);
    return SetPrinterRecord(printer, level, level == 2 ? RecordFrom(p, AnsiText) : PrinterRecord{}, &dm, command);
}

BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command) {
    // Same order as in SetPrinterA: commands without info first, then the settings levels, then
    // the check for null.
    if (level == 0) return SetPrinterRecord(printer, 0, {}, nullptr, command);
    if ((level == 8 || level == 9) && info) {
        const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_8W*>(info)->pDevMode;
        return SetPrinterDevMode(printer, level, DevModeBytes(dm), dm != nullptr);
    }
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto& p = *reinterpret_cast<PRINTER_INFO_2W*>(info);
    std::vector<BYTE> dm = DevModeBytes(p.pDevMode);
    return SetPrinterRecord(printer, level, level == 2 ? RecordFrom(p, WideText) : PrinterRecord{}, &dm, command);
}

// Goes from the outside in: the event is sent and the jobs are purged while the printer can still
// be read, then its key goes, then the WIN.INI entries and the caller's own settings. If the key
// cannot be deleted, the entries stay, so the printer remains listed.
BOOL DeletePrinter(HANDLE printer) {
    WString name = HandlePrinter(printer, PRINTER_ACCESS_ADMINISTER);
    if (name.empty()) return FALSE;
    PrinterRecord r;
    if (!ReadPrinter(name, r)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    if (r.connection) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);  // a connection goes with DeletePrinterConnection
        return FALSE;
    }
    SendPrinterEvent(name, PRINTER_EVENT_DELETE, r.driver);
    PurgeJobs(name);  // queued jobs go with their printer
    LSTATUS status = DeleteTree(HKEY_LOCAL_MACHINE, WString(kPrintersKey) + u"\\" + name);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return FALSE;
    }
    RemoveDeviceEntries(name);
    Key perUser;
    // Just the calling user's settings are dropped. There may be none, so the result does not
    // matter.
    if (Key::Open(HKEY_CURRENT_USER, kDevModePerUserKey, KEY_ALL_ACCESS, perUser) == ERROR_SUCCESS)
        RegDeleteValueW(perUser.get(), name.c_str());
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
    bool printing;
    {
        std::lock_guard<std::recursive_mutex> guard(HandleLock());
        PrinterHandle* h = FindHandle(printer);
        if (!h) return FALSE;
        // The answer is carried out of the locked block, so the document is ended after this block
        // has let go of the lock.
        printing = h->job != nullptr;
    }
    // A document still open is ended, as if the caller had ended it.
    if (printing) EndDocPrinter(printer);
    // The handle may have been closed by another thread since the look above; then there is
    // nothing to take and the call fails.
    return TakeHandle(printer) ? TRUE : FALSE;
}

// ---- connections ----------------------------------------------------------------------------
namespace {

BOOL AddConnection(const WString& name) {
    WString server, printer;
    if (!SplitConnection(name, server, printer)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    PrinterRecord r;
    // Asks the server directly. ReadPrinter would not do here, since it wants the connection key
    // that is only created below.
    if (!FindServerPrinter(server, printer, r)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    DriverRecord d;
    // The driver named by the server must already be installed on this machine; it is not fetched.
    if (!ReadDriver(kNtEnvironment, r.driver, d)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    Key key;
    DWORD disposition = 0;
    // Uses the printer's own name, not what the caller typed. If Laser is shared as LJ, adding
    // "\\srv\LJ" makes the key ",,srv,Laser".
    WString keyName = WString(kConnectionsKey) + u"\\" + ConnectionKeyName(server, r.name);
    if (Key::Create(HKEY_CURRENT_USER, keyName, key, &disposition) != ERROR_SUCCESS) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Connecting again succeeds without writing entries or sending a second event.
    if (disposition != REG_CREATED_NEW_KEY) return TRUE;  // already connected
    key.SetString(u"Server", u"\\\\" + server);
    key.SetString(u"Provider", u"win32spl.dll");
    WString full = u"\\\\" + server + u"\\" + r.name;
    WriteDeviceEntries(full, r.port);
    SendPrinterEvent(full, PRINTER_EVENT_ADD_CONNECTION, r.driver);
    orv::EndRegistryLoss();
    return TRUE;
}

BOOL DeleteConnection(const WString& name) {
    WString server, printer;
    PrinterRecord r;
    // The record is wanted for the driver's name in the event. Without it the connection key alone
    // decides whether there is something to remove, and the connection is removed without an
    // event.
    if (!SplitConnection(name, server, printer) || !ReadPrinter(name, r)) {
        // A connection whose server no longer answers can still be removed.
        Key key;
        if (!SplitConnection(name, server, printer) || OpenPrinterKey(name, false, key) != ERROR_SUCCESS) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return FALSE;
        }
    } else {
        printer = r.name;
        SendPrinterEvent(name, PRINTER_EVENT_DELETE_CONNECTION, r.driver);
    }
    LSTATUS status =
        DeleteTree(HKEY_CURRENT_USER, WString(kConnectionsKey) + u"\\" + ConnectionKeyName(server, printer));
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return FALSE;
    }
    // Also clears the Device entry if this connection was the default printer.
    RemoveDeviceEntries(u"\\\\" + server + u"\\" + printer);
    return TRUE;
}

}  // namespace

BOOL AddPrinterConnectionA(LPSTR name) { return AddConnection(FromAnsi(name)); }
BOOL AddPrinterConnectionW(LPWSTR name) { return AddConnection(FromWide(name)); }
BOOL DeletePrinterConnectionA(LPSTR name) { return DeleteConnection(FromAnsi(name)); }
BOOL DeletePrinterConnectionW(LPWSTR name) { return DeleteConnection(FromWide(name)); }

// ---- printer data ---------------------------------------------------------------------------
namespace {

// Returns its error as a value, as the printer data calls do, and therefore fetches what
// HandlePrinter left in GetLastError. Writing needs the right to administer, reading just a
// printer handle.
DWORD OpenDataKey(HANDLE printer, bool writable, Key& out) {
    WString name = HandlePrinter(printer, writable ? PRINTER_ACCESS_ADMINISTER : 0);
    if (name.empty()) return GetLastError();
    Key key;
    if (OpenPrinterKey(name, writable, key) != ERROR_SUCCESS)
        return writable ? ERROR_ACCESS_DENIED : ERROR_INVALID_PRINTER_NAME;
    // Writing creates the data key when it is missing, while reading reports ERROR_FILE_NOT_FOUND,
    // the same answer as for a missing value. The key opened here stays usable after its parent is
    // closed on return.
    LSTATUS status = writable ? Key::Create(key.get(), kDriverData, out)
                              : Key::Open(key.get(), kDriverData, KEY_READ, out);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
    return static_cast<DWORD>(status);
}

DWORD GetData(HANDLE printer, const WString& value, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed,
              bool ansi) {
    if (!needed) return ERROR_INVALID_PARAMETER;
    *needed = 0;
    Key key;
    DWORD status = OpenDataKey(printer, false, key);
    if (status != ERROR_SUCCESS) return status;
    DWORD t = 0, n = 0;
    // Asks for the size first and for the bytes in a second call. If the value grows in between,
    // the second call fails and its error is returned; if it shrinks, the buffer is cut below.
    status = static_cast<DWORD>(RegQueryValueExW(key.get(), value.c_str(), nullptr, &t, nullptr, &n));
    if (status != ERROR_SUCCESS) return status;
    std::vector<BYTE> bytes(n);
    status = static_cast<DWORD>(RegQueryValueExW(key.get(), value.c_str(), nullptr, &t, bytes.data(), &n));
    if (status != ERROR_SUCCESS) return status;
    bytes.resize(std::min<size_t>(n, bytes.size()));
    if (ansi && (t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ)) {
        // Built by length and not up to the first null, so the several strings of a REG_MULTI_SZ
        // are all taken.
        WString text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / sizeof(WCHAR));
        std::string a = orv::WideToAnsi(text);
        bytes.assign(a.begin(), a.end());
    }
    if (type) *type = t;
    *needed = static_cast<DWORD>(bytes.size());
    // Type and size are already set here, so a caller can ask with no buffer first. The size
    // counts the bytes after conversion: "LPT1" with its null is 10 bytes in the registry and 5
    // for an ANSI caller.
    if (!data || size < bytes.size()) return ERROR_MORE_DATA;
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

DWORD SetData(HANDLE printer, const WString& value, DWORD type, const BYTE* data, DWORD size, bool ansi) {
    // A null pointer is accepted together with a size of zero.
    if (size && !data) return ERROR_INVALID_PARAMETER;
    Key key;
    DWORD status = OpenDataKey(printer, true, key);
    if (status != ERROR_SUCCESS) return status;
    if (ansi && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
        // The reverse of GetData: the registry holds wide text, so 5 ANSI bytes of "LPT1" with its
        // null are stored as 10. Other types are stored byte for byte.
        WString text = orv::AnsiToWide(std::string(reinterpret_cast<const char*>(data), size));
        return static_cast<DWORD>(RegSetValueExW(key.get(), value.c_str(), 0, type,
                                                 reinterpret_cast<const BYTE*>(text.data()),
                                                 static_cast<DWORD>(text.size() * sizeof(WCHAR))));
    }
    return static_cast<DWORD>(RegSetValueExW(key.get(), value.c_str(), 0, type, data, size));
}

DWORD DeleteData(HANDLE printer, const WString& value) {
    Key key;
    DWORD status = OpenDataKey(printer, true, key);
    if (status != ERROR_SUCCESS) return status;
    return static_cast<DWORD>(RegDeleteValueW(key.get(), value.c_str()));
}

}  // namespace

DWORD GetPrinterDataA(HANDLE printer, LPSTR value, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
    // The last argument says whether string data is converted too; the value's name is turned into
    // wide text in both variants.
    return GetData(printer, FromAnsi(value), type, data, size, needed, true);
}
DWORD GetPrinterDataW(HANDLE printer, LPWSTR value, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
    return GetData(printer, FromWide(value), type, data, size, needed, false);
}
DWORD SetPrinterDataA(HANDLE printer, LPSTR value, DWORD type, LPBYTE data, DWORD size) {
    return SetData(printer, FromAnsi(value), type, data, size, true);
}
DWORD SetPrinterDataW(HANDLE printer, LPWSTR value, DWORD type, LPBYTE data, DWORD size) {
    return SetData(printer, FromWide(value), type, data, size, false);
}
DWORD DeletePrinterDataA(HANDLE printer, LPSTR value) { return DeleteData(printer, FromAnsi(value)); }
DWORD DeletePrinterDataW(HANDLE printer, LPWSTR value) { return DeleteData(printer, FromWide(value)); }

// ---- the default printer --------------------------------------------------------------------
namespace {

// The default printer, kept true: an entry naming a printer that is gone is dropped.
WString CurrentDefault() {
    WString name = DefaultPrinterName();
    PrinterRecord r;
    if (!name.empty() && !ReadPrinter(name, r)) {
        WriteProfileStringW(u"windows", u"Device", nullptr);
        name.clear();
    }
    return name;
}

BOOL SetDefault(const WString& given) {
    WString name = given;
    if (name.empty()) {
        // An empty name asks for some default: a current one that still exists is kept, otherwise
        // the first printer found is taken, local ones before connections.
        if (!CurrentDefault().empty()) return TRUE;
        std::vector<PrinterRecord> all = AllPrinters(true, true);
        if (all.empty()) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return FALSE;
        }
        name = FullName(all.front());
    }
    PrinterRecord r;
    if (!ReadPrinter(name, r)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    // Writes the name as the record spells it together with its current port, so the entry agrees
    // with what WriteDeviceEntries would write.
    if (!WriteProfileStringW(u"windows", u"Device", WinIniDevice(FullName(r), r.port).c_str())) return FALSE;
    return TRUE;
}

}  // namespace

BOOL GetDefaultPrinterW(LPWSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WString name = CurrentDefault();
    if (name.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The caller's size is read before it is overwritten with the size needed. It counts
    // characters with the closing null, so "Laser" needs 6, and a null buffer is the way to ask
    // for it.
    DWORD have = *size;
    *size = static_cast<DWORD>(name.size() + 1);
    if (!buffer || have < name.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    return TRUE;
}

BOOL GetDefaultPrinterA(LPSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WString name = CurrentDefault();
    if (name.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Converted before measuring, because the ANSI size is in bytes and can differ from the number
    // of wide characters in a multibyte code page.
    std::string a = ToAnsi(name);
    DWORD have = *size;
    *size = static_cast<DWORD>(a.size() + 1);
    if (!buffer || have < a.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, a.c_str(), a.size() + 1);
    return TRUE;
}

BOOL SetDefaultPrinterA(LPCSTR name) { return SetDefault(FromAnsi(name)); }
BOOL SetDefaultPrinterW(LPCWSTR name) { return SetDefault(FromWide(name)); }
