// What the file dialog tests share, headless and on a display: files on the test machine's
// drive C, the dialog script cleared after each test, and a request for a file in C:\docs.
#pragma once

#include <commdlg.h>

#include <initializer_list>

#include "TestMachine.h"

namespace orv::test {

class FileDialogTest : public MachineTest {
protected:
    void TearDown() override { orv::SetShellDialogScript({}); }
    // Files of one byte at these places on drive C ("docs/a.pdf").
    void WriteFiles(std::initializer_list<const char*> files) {
        for (const char* file : files) TestMachine::WriteFile(machine.DriveC(file), "x");
    }
    // A request for a file in C:\docs, the filter's first type chosen.
    static OPENFILENAMEW DocsRequest(char16_t* file, DWORD size, const char16_t* filter, DWORD flags = 0) {
        OPENFILENAMEW info{};
        info.lStructSize = sizeof info;
        info.lpstrFilter = filter;
        info.nFilterIndex = 1;
        info.lpstrFile = file;
        info.nMaxFile = size;
        info.lpstrInitialDir = u"C:\\docs";
        info.Flags = flags;
        return info;
    }
};

}  // namespace orv::test
