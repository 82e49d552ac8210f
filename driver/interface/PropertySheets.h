// The property sheets of the printer interface library and the settings answered without one.
#pragma once

#include <win/spool.h>

#include <win/spool.h>

// Room for the own pages and the handler library's pages of one sheet.
constexpr int kSheetPageSlots = 16;

// DocumentProperties without a sheet: the record size, or the effective settings
// written into the caller's record.
LONG DocumentSettingsWithoutSheet(PDOCUMENTPROPERTYHEADER header);
// One call of the common property-sheet host for the document sheet or the device sheet;
// without a PROPSHEETUI_INFO a document call answers DocumentSettingsWithoutSheet.
LONG DocumentPropertySheetWorker(void* sheetInfo, LPARAM param, bool device);
