// The product's printers: the list of them among the installed printers, the test for
// one printer, and the settings written for a printer from outside its property pages.
#pragma once

#include <win/gdirecords.h>

#include "PrinterList.h"

// A printer list whose rows are selected when the printer uses the product's driver (by
// name, without case) or the product's driver module.
class CProductPrinterList : public CPrinterList {
public:
    BOOL Load() override;
};

int GetProductPrinterCount();
// The length of the name copied (cut to size characters), or 0 when the index is out of range.
int GetProductPrinterName(int index, LPTSTR name, int size);
// Nonzero when the printer's driver name is the product's, in exact case.
BOOL IsProductPrinter(LPCTSTR printer);

// Stores the paper for the current user, flagged alone.
void SetPrinterPaperSize(LPCTSTR printer, short paper);
// Takes the other printer's resolution and unprintable margins into the product printer's
// settings for the current user; 0 when the other printer's device context cannot be made.
BOOL SetMarginsFromPrinter(LPCTSTR productPrinter, LPCTSTR otherPrinter, const DEVMODE* devMode);
