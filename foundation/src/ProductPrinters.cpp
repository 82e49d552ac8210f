/*
 * Finds the installed printers that use the product's driver and writes paper size and margins
 * into their user settings. One static printer list, filled on demand, serves both the count and
 * the lookup by index, which work on its selected rows. The check of a single printer goes to the
 * spooler instead and compares driver names. Both writers fill an XDM, flag the fields they mean
 * in dmFields and FieldMask, and then save it.
 */
#include "ProductPrinters.h"

#include <win/wstring.h>

#include <string>
#include <vector>

#include "PathFunctions.h"
#include "Printer.h"
#include "ProductIdentity.h"
#include "OsLevels.h"
#include "XdmRegistry.h"

BOOL CProductPrinterList::Load() {
    // A list that has rows is kept with its selection, so indexes stay stable between calls; an
    // empty one is loaded again.
    if (GetRowCount() > 0) return TRUE;
    if (!CPrinterList::Load()) return FALSE;
    DeselectAll();
    SelectByDriver(Identity().driverName);
    // The installed driver file without its extension.
    TCHAR module[MAX_PATH];
    lstrcpyn(module, OsLevelNT() ? TEXT("orvgraf2-NT.dll") : TEXT("orvdr2.drv"), MAX_PATH);
    if (LPTSTR dot = const_cast<LPTSTR>(FindExtension(module))) *dot = 0;
    SelectByDriverModule(module);
    return TRUE;
}

namespace {

CProductPrinterList& ProductPrinters() {
    static CProductPrinterList list;
    list.Load();
    return list;
}

}  // namespace

int GetProductPrinterCount() { return ProductPrinters().GetSelectedCount(); }

int GetProductPrinterName(int index, LPTSTR name, int size) {
    if (name && size > 0) name[0] = 0;
    const PrinterRow* row = index >= 0 ? ProductPrinters().GetSelectedRow(index) : nullptr;
    if (!row || !name || size <= 0) return 0;
    lstrcpyn(name, row->name, size);
    return lstrlen(name);
}

BOOL IsProductPrinter(LPCTSTR printer) {
    if (!printer || !*printer) return FALSE;
    HANDLE handle = nullptr;
    if (!OpenPrinter(const_cast<LPTSTR>(printer), &handle, nullptr)) return FALSE;
    DWORD needed = 0;
    // Asks only for the size; needed stays 0 when the printer cannot be read.
    GetPrinter(handle, 2, nullptr, 0, &needed);
    std::vector<BYTE> block(needed);
    BOOL same = needed && GetPrinter(handle, 2, block.data(), needed, &needed);
    ClosePrinter(handle);
    const auto* info = reinterpret_cast<const PRINTER_INFO_2*>(block.data());
    // The test of same comes first, since info is null when block is empty. The driver name lies
    // inside block.
    return same && info->pDriverName && lstrcmp(info->pDriverName, Identity().driverName) == 0;
}

void SetPrinterPaperSize(LPCTSTR printer, short paper) {
    XDM xdm;
    InitXdmDefaults(printer, &xdm);
    xdm.dm.dmPaperSize = paper;
    xdm.dm.dmFields = DM_PAPERSIZE;
    xdm.xp.FieldMask = 0;
    SaveUserXdm(printer, &xdm);
}

BOOL SetMarginsFromPrinter(LPCTSTR productPrinter, LPCTSTR otherPrinter, const DEVMODE* devMode) {
    CPrinterDC dc(otherPrinter, 0, devMode, nullptr);
    if (!dc.IsValid() || !dc.GetDC()) return FALSE;
    XDM xdm;
    LoadUserXdm(nullptr, productPrinter, 0, &xdm);
    SIZE dpi, physical, printable;
    POINT offset;
    dc.GetResolution(&dpi);
    dc.GetPhysicalSize(&physical);
    dc.GetPhysicalOffset(&offset);
    dc.GetPrintableSize(&printable);
    // A zero resolution skips the divisions and the save, yet the result is still TRUE.
    if (dpi.cy > 0 && dpi.cx > 0) {
        // Thousandths of an inch: each margin by the resolution of its own direction, so a
        // printer of 1200 x 600 dpi gets its left and right margins right.
        auto inch = [](LONG dots, LONG perInch) { return static_cast<SHORT>(dots * 1000 / perInch); };
        xdm.dm.dmFields = 0;
        xdm.xp.FieldMask = XDMF_RESOLUTION | XDMF_MARGINLEFT | XDMF_MARGINTOP | XDMF_MARGINRIGHT | XDMF_MARGINBOTTOM;
        xdm.xp.Resolution = static_cast<WORD>(dpi.cy);
        xdm.xp.MarginLeft = inch(offset.x, dpi.cx);
        xdm.xp.MarginTop = inch(offset.y, dpi.cy);
        // What the left offset and the printable width leave over: 5100 - 150 - 4800 = 150 dots,
        // at 600 dpi 250 thousandths.
        xdm.xp.MarginRight = inch(physical.cx - offset.x - printable.cx, dpi.cx);
        xdm.xp.MarginBottom = inch(physical.cy - offset.y - printable.cy, dpi.cy);
        SaveUserXdm(productPrinter, &xdm);
    }
    return TRUE;
}
