// The spooler's printer calls as the rest of the system uses them: PRINTER_INFO records
// read with a growing buffer, copies of a printer's default, global and per-user
// DEVMODEs, a printer's driver, port, share and driver module, WIN.INI's default printer
// and sharing; and CPrinterDC, a printer opened with its current DEVMODE and a device
// context whose resolution, paper and printable area it reads.
#pragma once

#include <win/printdc.h>
#include <win/spool.h>

class CPrinterDC {
public:
    // mode 2 asks for full access and falls back to default access. The DEVMODE given
    // (may be null) is merged into the printer's; a device context given is used, never
    // deleted.
    CPrinterDC(LPCTSTR name, int mode, const DEVMODE* devMode, HDC dc);
    ~CPrinterDC();
    CPrinterDC(const CPrinterDC&) = delete;
    CPrinterDC& operator=(const CPrinterDC&) = delete;

    BOOL IsValid() const { return printer_ && devMode_; }
    HANDLE GetPrinterHandle() const { return printer_; }
    HDC GetDC() const { return hdc_; }
    const DEVMODE* GetDevMode() const { return devMode_; }
    LPCTSTR GetPort() const { return port_; }

    // Each pair is zero without a device context.
    void GetResolution(SIZE* size) const { *size = SIZE{logPixelsX_, logPixelsY_}; }
    void GetPhysicalSize(SIZE* size) const { *size = SIZE{physicalWidth_, physicalHeight_}; }
    void GetPhysicalOffset(POINT* offset) const { *offset = POINT{offsetX_, offsetY_}; }
    void GetPrintableSize(SIZE* size) const { *size = SIZE{printableWidth_, printableHeight_}; }
    // The paper with the printable area's corner as the origin.
    void GetPaperRect(RECT* rect) const;
    void GetPrintableRect(RECT* rect) const;
    // Turns the paper and reads the device values again; 0 without DEVMODE or device
    // context, or when the reset fails.
    BOOL SetOrientation(int orientation);
    // Applies the DEVMODE to the device context; an owned context that does not take it
    // is made anew.
    BOOL ResetDC();
    // The paper number (0 without DEVMODE), and the physical size in device units and in
    // micrometres (0 where the resolution is not known). Each output may be null.
    void GetPaperInfo(short* paper, SIZE* device, SIZE* micrometres) const;

private:
    void ReadDeviceValues();

    HDC hdc_ = nullptr;
    int ownsDC_ = 0;
    HANDLE printer_ = nullptr;
    LPTSTR name_ = nullptr;
    LPTSTR port_ = nullptr;
    int devModeSize_ = 0;
    DEVMODE* devMode_ = nullptr;
    int logPixelsX_ = 0, logPixelsY_ = 0;
    int physicalWidth_ = 0, physicalHeight_ = 0;
    int printableWidth_ = 0, printableHeight_ = 0;
    int offsetX_ = 0, offsetY_ = 0;
};

// A PRINTER_INFO record of the level in a block from malloc (free() it), or null. Failures
// are reported unless quiet.
void* GetPrinterInfo(HANDLE printer, DWORD level, BOOL quiet);
PRINTER_INFO_2* GetPrinterInfo2(HANDLE printer, BOOL quiet);
PRINTER_INFO_8* GetPrinterInfo8(HANDLE printer, BOOL quiet);
PRINTER_INFO_9* GetPrinterInfo9(HANDLE printer, BOOL quiet);

// Copies of a printer's DEVMODEs in blocks from malloc (free() them); 1 also when the
// printer has none (the copy is then null).
class CPrinter {
public:
    static BOOL GetDfltDevMode(HANDLE printer, DEVMODE** copy, BOOL quiet);
    static BOOL GetGlobalDevMode(HANDLE printer, DEVMODE** copy, BOOL quiet);
    static BOOL GetUserDevMode(HANDLE printer, DEVMODE** copy, BOOL quiet);
    // Writes the global DEVMODE unless it is already equal.
    static BOOL SetGlobalDevMode(HANDLE printer, const DEVMODE* devMode, BOOL quiet);
};

// Outputs are buffers of MAX_PATH characters or null; texts that do not fit are cut.
BOOL GetPrinterDetails(LPCTSTR printer, LPTSTR driver, LPTSTR port, LPTSTR share, LPTSTR module);
BOOL GetPrinterDriverName(LPCTSTR printer, LPTSTR driver);
BOOL GetPrinterPortName(LPCTSTR printer, LPTSTR port);
// The file name of the driver's main file without folder and extension.
BOOL GetPrinterDriverModule(LPCTSTR printer, LPTSTR module);
BOOL GetPrinterShareName(LPCTSTR printer, LPTSTR share);
// "Share Name" of a \\server\printer name in the LanMan print provider's keys.
BOOL GetLanManShareName(LPCTSTR printer, LPTSTR share);
// The printer of a server shared under a name; the length of its name, 0 when none.
int FindSharedPrinterName(LPCTSTR server, LPCTSTR share, LPTSTR printer);
// The port part of the printer's WIN.INI [Devices] entry in a block from malloc, or null.
LPTSTR GetWinIniPrinterPort(LPCTSTR printer);
BOOL IsPrinterUsable(LPCTSTR printer);
// A printer name, or a whole "name,driver,port" text, as WIN.INI's default printer.
BOOL SetWinIniDefaultPrinter(LPCTSTR text);
// Shares the printer under a name, or stops sharing it (null).
BOOL SetPrinterShare(LPCTSTR printer, LPCTSTR share);
// "Windows NT x86", or "Windows 4.0" on the 9x family.
LPCTSTR GetPrinterEnvironment();
