// Test helpers for PDFs written by CPdfFile: a document on 72-dpi pages (device units are
// points), packed DIBs built from pixel functions, and the independent readers (qpdf,
// pdfimages, pdftoppm, mutool) run on the result.
#pragma once

#include <PdfFile.h>
#include <TestMachine.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pdftest {

// Output of a shell command (stdout), and its exit status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    // The status handed back is what pclose returns, a wait status rather than the bare exit code:
    // on Linux an exit code of 1 arrives as 256. Zero still means success.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count: "aa" is found twice in
    // "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Rgb {
    int r, g, b;
};
// Each channel is compared on its own and the limit is inclusive, which leaves room for the small
// colour shifts of rendering and lossy images.
inline bool Near(Rgb a, Rgb b, int tolerance = 40) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
inline std::ostream& operator<<(std::ostream& os, Rgb c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }
constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// A page rendered at 72 dpi: pixel (x, y) counts from the top left, in points.
struct Rendering {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb At(int x, int y) const {
        // An empty Rendering has zero width and height, so every lookup in it ends here and never
        // touches the pixel vector.
        if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

class PdfFixture : public orv::test::MachineTest {
protected:
    // The two prompt counters are static members of CPdfFile, so a value set by one test would
    // otherwise reach the next one.
    void TearDown() override {
        CPdfFile::VersionPromptsSuppressed = 0;
        CPdfFile::VersionPromptAsked = 0;
        SetImageCacheLimit(1000000);
    }
    std::string Path() const { return machine.Root() + "/out.pdf"; }
    void Open(WORD level = 0) {
        PdfDocSettings settings;
        settings.PdfLevel = level;
        // A failed ASSERT leaves only this helper, not the test that called it. It also needs a
        // function returning void, so these helpers cannot hand back a result.
        ASSERT_TRUE(pdf.Open(orv::ToWindowsPath(Path()).c_str(), &settings));
    }
    // At 72 dpi one device unit is one point, so the default page is 200 by 200 points and renders
    // to 200 by 200 pixels.
    void StartPage(int width = 200, int height = 200) {
        RECT paper{0, 0, width, height}, offset{0, 0, 0, 0};
        ASSERT_TRUE(pdf.StartPage(&paper, &offset, 72));
    }
    void Close() { ASSERT_TRUE(pdf.Close(nullptr, nullptr)); }

    // qpdf finds no error and no warning.
    void ExpectValid() {
        int status = 0;
        // The error stream is joined to the output, so that warnings printed there are found by
        // the search below.
        std::string out = Shell("qpdf --check '" + Path() + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }
    // The file as written: dictionaries as text, streams compressed.
    std::string Raw() { return orv::test::TestMachine::ReadFile(Path()); }
    // The document with every stream uncompressed, as text to search.
    std::string Qdf() {
        std::string qdf = machine.Root() + "/out.qdf";
        // Content normalisation is off so that the drawing operators stay as the writer put them.
        // qpdf numbers the objects anew in this form, so checks on object numbers belong with
        // Raw().
        Shell("qpdf --qdf --normalize-content=n --object-streams=disable '" + Path() + "' '" + qdf + "'");
        return orv::test::TestMachine::ReadFile(qdf);
    }
    // pdfimages -list without its two header lines.
    std::vector<std::string> Images() {
        std::string out = Shell("pdfimages -list '" + Path() + "'");
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(out.substr(start, end - start));
        // What remains is one line for each image; an output with fewer than two lines is returned
        // as it is.
        if (lines.size() >= 2) lines.erase(lines.begin(), lines.begin() + 2);
        return lines;
    }
    enum class Reader { kPoppler, kMupdf };
    Rendering Render(int page = 1, Reader reader = Reader::kPoppler, int dpi = 72) {
        std::string base = machine.Root() + "/page";
        // An old picture is removed first, so that a reader that fails cannot pass off the
        // previous rendering as its own.
        std::remove((base + ".ppm").c_str());
        // At another dpi the pixel coordinates scale along: at 144 the point (10, 10) is pixel
        // (20, 20).
        const std::string at = " -r " + std::to_string(dpi) + " ";
        if (reader == Reader::kPoppler)
            Shell("pdftoppm" + at + "-f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" +
                  Path() + "' '" + base + "'");
        else
            Shell("mutool draw -q" + at + "-c rgb -o '" + base + ".ppm' '" + Path() + "' " + std::to_string(page));
        std::string ppm = orv::test::TestMachine::ReadFile(base + ".ppm");
        Rendering r;
        int maxval = 0, consumed = 0;
        // %n is not counted in the result, so 3 means that both sizes and the maximum were read.
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &r.width, &r.height, &maxval, &consumed) != 3) return r;
        // One whitespace byte separates the header from the pixels: for "P6 200 200 255" consumed
        // is 14 and the pixels begin at 15.
        r.rgb.assign(ppm.begin() + consumed + 1, ppm.end());
        // A picture cut short is given back with zero size, so that At() cannot read past the end
        // of its data.
        if (r.rgb.size() < static_cast<size_t>(r.width) * r.height * 3) r.width = r.height = 0;
        return r;
    }

    CPdfFile pdf;
};

// A packed DIB (header, colour table, bits). pixel(x, y) gives the palette index up to 8
// bits, else 0x00RRGGBB; y counts from the top row.
inline std::vector<BYTE> MakeDib(int width, int height, int bits, bool topDown, const std::vector<uint32_t>& palette,
                                 const std::function<uint32_t(int, int)>& pixel) {
    // Rows are padded to whole 32-bit units: 10 pixels of 24 bits are 240 bits, which gives 8
    // units or 32 bytes.
    const int stride = (width * bits + 31) / 32 * 4;
    // Everything starts at zero: header fields not set below stay zero, which includes the
    // compression field (uncompressed), and the packed pixels can be put in with OR.
    std::vector<BYTE> dib(40 + 4 * palette.size() + static_cast<size_t>(stride) * height, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(width));
    // A negative height is how a DIB says that its first stored row is the top one.
    put32(8, static_cast<uint32_t>(topDown ? -height : height));
    dib[12] = 1;
    dib[14] = static_cast<BYTE>(bits);
    put32(32, static_cast<uint32_t>(palette.size()));
    // Written low byte first, 0x00RRGGBB becomes blue, green, red, zero, the order of a colour
    // table entry.
    for (size_t i = 0; i < palette.size(); ++i) put32(40 + 4 * i, palette[i]);
    BYTE* base = dib.data() + 40 + 4 * palette.size();
    for (int y = 0; y < height; ++y) {
        // A bottom-up DIB stores the top row last: with height 3, y = 0 goes to stored row 2.
        BYTE* row = base + static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixel(x, y);
            switch (bits) {
                case 1:
                // The leftmost pixel takes the highest bits: with 4 bits, x = 0 is shifted by 4
                // and x = 1 by 0 in the same byte. An index too large for its bits would spill
                // into a neighbour.
                case 4: row[x * bits / 8] |= static_cast<BYTE>(v << (8 - bits - x * bits % 8)); break;
                case 8: row[x] = static_cast<BYTE>(v); break;
                case 16: {
                    // Five bits a channel with the top bit unused, so the low three bits of each
                    // are lost: 0xFF0000 becomes 0x7C00, stored as 00 7C.
                    const unsigned r = (v >> 16 & 0xFF) >> 3, g = (v >> 8 & 0xFF) >> 3, b = (v & 0xFF) >> 3;
                    const unsigned w = r << 10 | g << 5 | b;
                    row[2 * x] = static_cast<BYTE>(w);
                    row[2 * x + 1] = static_cast<BYTE>(w >> 8);
                    break;
                }
                default:  // 24, 32: blue first
                    // With 32 bits the fourth byte of each pixel is not written and stays zero.
                    row[x * bits / 8] = static_cast<BYTE>(v);
                    row[x * bits / 8 + 1] = static_cast<BYTE>(v >> 8);
                    row[x * bits / 8 + 2] = static_cast<BYTE>(v >> 16);
                    break;
            }
        }
    }
    return dib;
}

}  // namespace pdftest
