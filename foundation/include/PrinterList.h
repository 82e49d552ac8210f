// Snapshots of the printers installed for the current user (name, driver, driver module,
// port and print server, with a selection flag to pick subsets) and of the printer
// drivers of one environment. Both load once and are read many times; a list that cannot
// be loaded behaves as empty.
#pragma once

#include <win/spool.h>

#include <deque>
#include <string>
#include <vector>

struct PrinterRow {
    LPCTSTR name;
    LPCTSTR driver;
    LPCTSTR driverModule;  // the driver's main file without folder and extension; may be empty
    LPCTSTR port;
    LPCTSTR server;        // of a \\server\printer name or port; null for other printers
    int selected;
};

class CPrinterList {
public:
    CPrinterList() = default;
    virtual ~CPrinterList() = default;
    CPrinterList(const CPrinterList&) = delete;
    CPrinterList& operator=(const CPrinterList&) = delete;

    // 1 when the rows exist: the registry scan of this system's family, else the spooler's list.
    virtual BOOL Load();
    void DeselectAll();
    int SelectByDriver(LPCTSTR driver);
    int SelectByDriverModule(LPCTSTR module);
    int GetSelectedCount();
    const PrinterRow* GetSelectedRow(int n);
    BOOL GetSelected(int n, LPCTSTR* name, LPCTSTR* port, LPCTSTR* server);
    int FindSelected(LPCTSTR printer);
    int GetRowCount() const { return static_cast<int>(rows_.size()); }

protected:
    using String = std::basic_string<TCHAR>;
    struct Texts {
        String name, driver, module, port, server;
        bool hasServer = false;
    };
    // Replaces the rows, every one selected.
    void SetRows(std::vector<Texts> rows);
    BOOL ScanRegistryNt();
    BOOL ScanRegistry9x();
    BOOL ScanSpooler();

private:
    std::deque<String> texts_;
    std::vector<PrinterRow> rows_;
    bool loaded_ = false;
};

// The drivers of one environment as DRIVER_INFO_3 records.
class CDriverList {
public:
    explicit CDriverList(LPCTSTR environment = nullptr);
    virtual ~CDriverList() = default;
    // 0 when the spooler reports no drivers.
    BOOL Load(LPCTSTR environment);
    const DRIVER_INFO_3* GetFirst(LPCTSTR environment = nullptr);
    const DRIVER_INFO_3* GetNext();
    // A driver of that name (any case) and, unless version is 0, that version.
    BOOL Contains(DWORD version, LPCTSTR driver) const;
    int GetCount() const { return count_; }

private:
    int cursor_ = 0;
    int count_ = 0;
    std::vector<BYTE> block_;
};

class CWin9xDriverList : public CDriverList {
public:
    CWin9xDriverList() : CDriverList(TEXT("Windows 4.0")) {}
};

class CNtDriverList : public CDriverList {
public:
    CNtDriverList() : CDriverList(TEXT("Windows NT x86")) {}
};
