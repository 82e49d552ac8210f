// The spooler shows printer drivers' property sheets with this library's sheets; it lies
// below this library, so the functions are handed to it when the library loads.
#include <win/prsht.h>
#include <win/spool.h>

namespace {
const bool g_registered = orv::spooler::RegisterSheetFunctions(
    {PropertySheetW, CreatePropertySheetPageW, DestroyPropertySheetPage});
}  // namespace
