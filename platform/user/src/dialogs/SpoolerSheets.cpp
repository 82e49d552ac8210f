// The spooler shows printer drivers' property sheets with this library's sheets; it lies
// below this library, so the functions are handed to it when the library loads.
#include <windows.h>

namespace {
const bool g_registered = orv::spooler::RegisterSheetFunctions(
    {PropertySheetW, CreatePropertySheetPageW, DestroyPropertySheetPage});
}  // namespace
