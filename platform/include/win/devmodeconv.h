// Settings records between the 8-bit and the wide form, shared by the spooler and GDI.
#pragma once

#include <vector>

#include <win/types.h>
#include <win/gdirecords.h>

namespace orv::spooler {
// The wide form of an 8-bit settings record, its driver's private part following
// unchanged; empty when the record is null or too short to hold its fields.
std::vector<BYTE> DevModeBytesFromAnsi(const DEVMODEA* dm);
}  // namespace orv::spooler
