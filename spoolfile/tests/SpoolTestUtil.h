// Shared pieces of the spool-file tests: a machine per test with the codecs registered,
// files written from bytes, and handles on them.
#pragma once

#include <win/file.h>
#include <win/module.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Codec.h"
#include "ErrorReport.h"
#include "TestMachine.h"
#include "VtBuilder.h"
#include "wgz.h"

namespace vt::test {

class SpoolTest : public orv::test::MachineTest {
protected:
    // With the resource library loaded the error report really shows its boxes, so tests
    // can tell a reported failure from a silent one.
    void SetUp() override {
        RegisterStandardCodecs();
        resources_ = LoadLibraryA("orvr232.dll");
        SetResourceInstance(resources_);
        orv::TakeMessageBoxes();
    }
    void TearDown() override {
        SetResourceInstance(nullptr);
        if (resources_) FreeLibrary(resources_);
        orv::TakeMessageBoxes();
    }
    HMODULE resources_ = nullptr;
    std::string Native(const std::string& name) const { return machine.DriveC(name); }
    // Writes the bytes to drive C: and returns the Windows path.
    std::string Put(const std::string& name, const Bytes& bytes) const {
        orv::test::TestMachine::WriteFile(Native(name), std::string(bytes.begin(), bytes.end()));
        return orv::ToWindowsPath(Native(name));
    }
    Bytes Get(const std::string& name) const {
        std::string s = orv::test::TestMachine::ReadFile(Native(name));
        return Bytes(s.begin(), s.end());
    }
    HANDLE Open(const std::string& name, DWORD access = GENERIC_READ | GENERIC_WRITE,
                DWORD disposition = OPEN_EXISTING) const {
        return CreateFileA(orv::ToWindowsPath(Native(name)).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

// The output of a command, its standard error with it, and its exit status.
inline std::pair<int, std::string> RunTool(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, out};
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    return {pclose(pipe), out};
}

// Raw deflate under an id of its own (77), registered at the first call: it counts the
// reads asked of it and notes the largest.
struct CountingDeflate : CWgzCodec {
    static CountingDeflate& Registered() {
        static CountingDeflate codec;
        if (!CCodecList::Instance().Find(codec.id)) CCodecList::Instance().Add(&codec);
        codec.calls = 0;
        codec.largest = 0;
        return codec;
    }
    BOOL DecompressToBuffer(HANDLE in, DWORD offset, DWORD length, void* buffer, DWORD size, int* out) override {
        ++calls;
        largest = std::max(largest, size);
        return CWgzCodec::DecompressToBuffer(in, offset, length, buffer, size, out);
    }
    int calls = 0;
    DWORD largest = 0;

private:
    CountingDeflate() : CWgzCodec(77, WGZ_RAW) {}
};

}  // namespace vt::test
