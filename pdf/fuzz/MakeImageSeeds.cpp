// Writes the seeds of the image fuzz target into the folder given on the command line:
// JPEG files of each colour space, DIBs of every depth, a device bitmap record and brushes.
#include <win/types.h>
#include <JpegTestData.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Put(const std::filesystem::path& folder, const char* name, uint8_t mode, const std::string& prefix,
         const std::string& body) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(mode));
    out << prefix << body;
}

void Le(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
}

// A packed DIB with a grey ramp (or grey palette) of the given depth.
std::string Dib(int width, int height, int bits, bool topDown) {
    const int colours = bits <= 8 ? 1 << bits : 0;
    const int stride = (width * bits + 31) / 32 * 4;
    std::string s;
    Le(s, 40, 4);
    Le(s, static_cast<uint32_t>(width), 4);
    Le(s, static_cast<uint32_t>(topDown ? -height : height), 4);
    Le(s, 1, 2);
    Le(s, static_cast<uint32_t>(bits), 2);
    Le(s, 0, 4);
    Le(s, static_cast<uint32_t>(stride * height), 4);
    Le(s, 0, 4);
    Le(s, 0, 4);
    Le(s, 0, 4);
    Le(s, 0, 4);
    for (int i = 0; i < colours; ++i) Le(s, static_cast<uint32_t>(i * 255 / (colours - 1)) * 0x010101u, 4);
    for (int i = 0; i < stride * height; ++i) s += static_cast<char>(i * 7);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    Put(folder, "jpeg-grey", 0, "", MakeJpeg(Jpeg(10, 7, 1)));
    Put(folder, "jpeg-rgb", 0, "", MakeJpeg(Jpeg(33, 17, 3)));
    Put(folder, "jpeg-progressive", 0, "", MakeJpeg(Progressive(Jpeg(24, 16, 3))));
    Put(folder, "jpeg-cmyk", 0, "", MakeJpeg(Jpeg(16, 8, 4)));
    std::string cut = MakeJpeg(Jpeg(40, 40, 3));
    Put(folder, "jpeg-cut", 0, "", cut.substr(0, cut.size() / 2));
    // Marker faults the check before a JPEG passes into a PDF meets: a frame naming an
    // undefined quantisation table, no EOI.
    std::string badTable = cut;
    const size_t frame = badTable.find("\xFF\xC0");
    if (frame != std::string::npos && frame + 12 < badTable.size()) badTable[frame + 12] ^= 0x10;
    Put(folder, "jpeg-bad-table", 0, "", badTable);
    Put(folder, "jpeg-no-eoi", 0, "", cut.substr(0, cut.size() - 2));
    Put(folder, "pdf-jpeg-rgb", 4, "", MakeJpeg(Jpeg(12, 12, 3)));
    const int depths[] = {1, 4, 8, 16, 24, 32};
    for (int bits : depths) {
        const std::string n = std::to_string(bits);
        Put(folder, ("dib-" + n).c_str(), 1, std::string("\xCC\x00", 2), Dib(13, 5, bits, false));
        Put(folder, ("dib-topdown-" + n).c_str(), 1, std::string("\x88\x00", 2), Dib(13, 5, bits, true));
    }
    Put(folder, "dib-mask", 1, std::string("\xCC\x01", 2), Dib(16, 4, 1, false));
    Put(folder, "brush-mono", 3, std::string("\x01", 1), Dib(8, 8, 1, false));
    Put(folder, "brush-colour", 3, std::string("\x00", 1), Dib(3, 8, 24, false));
    // A VTOP_DDB payload: ROP, destination, source, the 24-byte bitmap structure, the bits.
    std::string ddb;
    ddb += '\xCC';
    for (int v : {0, 0, 17, 4, 0, 0, 17, 4}) Le(ddb, static_cast<uint32_t>(v), 2);
    for (uint32_t v : {0u, 17u, 4u, 4u}) Le(ddb, v, 4);
    Le(ddb, 1, 2);
    Le(ddb, 1, 2);
    Le(ddb, 0, 4);
    ddb += std::string(16, '\x5A');
    Put(folder, "ddb-mono", 2, "", ddb);
    return 0;
}
