// A page printed by a copy of the test program through the probe printer, and drawn with the
// same calls on a memory DC here: the PDF rendered by each reader installed (pdftoppm,
// mutool) and its text extracted (pdftotext), and the renderer's image of the job (the
// preview's), at the job's resolution or at another. A case's pictures of one box are
// written side by side into the machine root (and into the folder ORV_IDIOM_PICTURES
// names, with the PDF and the job, when it is set).
#pragma once

#include <win/file.h>
#include <win/gdidraw.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PageImageFiles.h"
#include "ProbePrinter.h"
#include "VtFormat.h"

namespace orv::test {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Red, green, blue; white outside.
    void At(int x, int y, int out[3]) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            out[0] = out[1] = out[2] = 255;
            return;
        }
        const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
    }
    int Darkest(int x, int y) const {
        int c[3];
        At(x, y, c);
        return std::min({c[0], c[1], c[2]});
    }
};

// The pictures of one box side by side, a grey gap between them.
inline void WriteSideBySide(const std::string& path, const std::vector<const Picture*>& pictures, const RECT& box) {
    const int w = box.right - box.left, h = box.bottom - box.top, gap = 8;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(int(pictures.size()) * (w + gap) - gap);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(size_t(image.width) * image.height * 3, 128);
    for (size_t k = 0; k < pictures.size(); ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int c[3];
                pictures[k]->At(box.left + x, box.top + y, c);
                unsigned char* p = &rgb[(size_t(y) * image.width + k * (w + gap) + x) * 3];
                p[0] = BYTE(c[0]), p[1] = BYTE(c[1]), p[2] = BYTE(c[2]);
            }
    png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
}

// The dark pixels of a box.
inline int InkIn(const Picture& picture, const RECT& box) {
    int ink = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) ink += picture.Darkest(x, y) < 128;
    return ink;
}

// A face's bytes (or its name table) with a name put in place of another wherever it stands,
// in ASCII and in UTF-16BE, the name table's two forms. The two names are of one length, so
// that no record moves.
inline void RenameInFace(std::string& bytes, const std::string& from, const std::string& to) {
    auto utf16be = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii) out += {'\0', c};
        return out;
    };
    for (const auto& [was, now] : {std::pair{from, to}, std::pair{utf16be(from), utf16be(to)}})
        for (size_t at = bytes.find(was); at != std::string::npos; at = bytes.find(was, at + now.size()))
            bytes.replace(at, was.size(), now);
}

class PrintedPageTest : public MachineTest {
protected:
    // Prints the page of `role` (one that prints `draw` with PrintOneProbePage), converts the
    // job to `<name>.pdf` in the machine root, reads its text, and takes the pictures of the
    // page at the job's resolution. A failure is fatal to the test.
    void PrintPage(const char* role, void (*draw)(HDC), const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(Print(role, name));
        TakePictures(dpi, draw);
    }

    // Prints the page of `role`, converts the job to `<name>.pdf` in the machine root and
    // reads its text. A failure is fatal to the test.
    void Print(const char* role, const std::string& name) {
        ASSERT_EQ(AddProbePrinter(machine), "");
        std::u16string file;
        ASSERT_TRUE(PrintInCopy(machine, role, file));
        bool clean = false;
        std::vector<BYTE> toc;
        const std::vector<BYTE> bytes = ReadWindowsFile(file);
        jobBytes = bytes.size();
        for (const Record& r : Walk(bytes, &clean)) {
            if (r.opcode == VTOP_TOC) toc = r.payload;
            ++opcodes[r.opcode];
        }
        ASSERT_TRUE(clean);
        ASSERT_GE(toc.size(), 52u + 28u);
        dpi = U16(&toc[30]);
        auto i16 = [&](size_t at) { return SHORT(U16(&toc[52 + at])); };
        paper = {i16(8), i16(10)};
        jobOffset = {i16(12), i16(14)};
        printable = {i16(16) - i16(12), i16(18) - i16(14)};
        ASSERT_GT(dpi, 0);

        ASSERT_TRUE(ToNativePath(file, spool));
        pdf = machine.Root() + "/" + name + ".pdf";
        int status = -1;
        std::string out = Shell(std::string(ORV_VT2PDF) + " -o '" + pdf + "' '" + spool + "'", &status);
        ASSERT_EQ(status, 0) << out;
        text = Shell("pdftotext -enc UTF-8 -f 1 -l 1 '" + pdf + "' -", &status);
        ASSERT_EQ(status, 0) << text;
        if (const char* keep = std::getenv("ORV_IDIOM_PICTURES"))
            Shell("cp '" + pdf + "' '" + spool + "' '" + keep + "/'", &status);
        picturePrefix = name;
    }

    // The pictures of the printed page at `at` dots per inch: the memory DC's (`draw` on a
    // DC of the paper's size at that resolution, the job's units mapped onto it), each
    // reader's and the preview's. A failure is fatal to the test.
    void TakePictures(int at, void (*draw)(HDC)) {
        shownDpi = at;
        const int paperWidth = Shown(paper.x), paperHeight = Shown(paper.y);
        offset = {Shown(jobOffset.x), Shown(jobOffset.y)};
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), paperWidth, -paperHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        HDC dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, paperWidth, paperHeight, WHITENESS);
        if (at != dpi) {
            // The paper's units mapped, from its corner, as the readers map them.
            SetMapMode(dc, MM_ANISOTROPIC);
            SetWindowExtEx(dc, dpi, dpi, nullptr);
            SetViewportExtEx(dc, at, at, nullptr);
            SetWindowOrgEx(dc, -jobOffset.x, -jobOffset.y, nullptr);
        } else {
            SetViewportOrgEx(dc, offset.x, offset.y, nullptr);
        }
        SetBrushOrgEx(dc, offset.x, offset.y, nullptr);  // where the printer's brushes start
        draw(dc);
        GdiFlush();
        memory.width = paperWidth, memory.height = paperHeight;
        memory.rgb.resize(size_t(paperWidth) * paperHeight * 3);
        const int stride = (paperWidth * 3 + 3) / 4 * 4;
        for (int y = 0; y < paperHeight; ++y)
            for (int x = 0; x < paperWidth; ++x) {
                const BYTE* p = static_cast<BYTE*>(bits) + size_t(y) * stride + size_t(x) * 3;
                unsigned char* q = &memory.rgb[(size_t(y) * paperWidth + x) * 3];
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
            }
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);

        const std::string prefix = machine.Root() + "/" + picturePrefix + (at == dpi ? "" : "-" + std::to_string(at));
        int status = -1;
        std::string out =
            Shell("pdftoppm -r " + std::to_string(at) + " -f 1 -l 1 '" + pdf + "' '" + prefix + "'", &status);
        ASSERT_EQ(status, 0) << out;
        readers.clear();
        readers.push_back({"pdftoppm", {}});
        ASSERT_TRUE(ReadPpm(prefix + "-1.ppm", readers.back().second));
        Shell("command -v mutool", &status);
        if (status == 0) {
            out = Shell("mutool draw -q -r " + std::to_string(at) + " -o '" + prefix + "-mutool.ppm' '" + pdf + "' 1",
                        &status);
            ASSERT_EQ(status, 0) << out;
            readers.push_back({"mutool", {}});
            ASSERT_TRUE(ReadPpm(prefix + "-mutool.ppm", readers.back().second));
        }
        if (ghostscript) {
            // Ghostscript with its edges smoothed, as a viewer built on it shows the page.
            out = Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -r" +
                            std::to_string(at) + " -dFirstPage=1 -dLastPage=1 -sOutputFile='" + prefix + "-gs.ppm' '" +
                            pdf + "'",
                        &status);
            ASSERT_EQ(status, 0) << "Ghostscript (gs of the ghostscript package) did not draw the page: " << out;
            readers.push_back({"gs", {}});
            ASSERT_TRUE(ReadPpm(prefix + "-gs.ppm", readers.back().second));
        }
        // A reader rounds the paper's size in points to its pixels its own way.
        for (const auto& [reader, picture] : readers) {
            EXPECT_LE(std::abs(picture.width - paperWidth), at == dpi ? 0 : 1) << reader;
            EXPECT_LE(std::abs(picture.height - paperHeight), at == dpi ? 0 : 1) << reader;
        }
        out = Shell(std::string(ORV_VTRENDER) + " --page 1 --dpi " + std::to_string(at) + " '" + spool + "' '" +
                        prefix + "-preview.png'",
                    &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_TRUE(ReadPng(prefix + "-preview.png", preview));
    }

    // A length of the job's device units in the pictures' pixels.
    int Shown(int v) const { return shownDpi == dpi ? v : int(std::lround(double(v) * shownDpi / dpi)); }

    // The PDF's text inside a box of the page, as pdftotext reads it.
    std::string TextIn(const RECT& box) const {
        const RECT paper = OnPaper(box);
        int status = -1;
        const std::string out =
            Shell("pdftotext -enc UTF-8 -f 1 -l 1 -r " + std::to_string(shownDpi) + " -x " + std::to_string(paper.left) +
                      " -y " + std::to_string(paper.top) + " -W " + std::to_string(paper.right - paper.left) +
                      " -H " + std::to_string(paper.bottom - paper.top) + " '" + pdf + "' -",
                  &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    // A box of the page on the paper.
    RECT OnPaper(const RECT& box) const {
        return {Shown(box.left + jobOffset.x), Shown(box.top + jobOffset.y), Shown(box.right + jobOffset.x),
                Shown(box.bottom + jobOffset.y)};
    }
    POINT OnPaper(POINT p) const { return {Shown(p.x + jobOffset.x), Shown(p.y + jobOffset.y)}; }
    // The case's pictures side by side: memory DC, each reader's PDF, the preview; written as
    // <name>-<case>.png (<name>-<case>-<dpi>.png at another resolution than the job's).
    void Show(const std::string& what, const RECT& box) const {
        std::vector<const Picture*> pictures{&memory};
        for (const auto& reader : readers) pictures.push_back(&reader.second);
        pictures.push_back(&preview);
        const std::string file =
            "/" + picturePrefix + "-" + what + (shownDpi == dpi ? "" : "-" + std::to_string(shownDpi)) + ".png";
        WriteSideBySide(machine.Root() + file, pictures, OnPaper(box));
        if (const char* keep = std::getenv("ORV_IDIOM_PICTURES")) WriteSideBySide(keep + file, pictures, OnPaper(box));
    }
    // Each picture of the printed page with its name: the readers' and the preview's.
    std::vector<std::pair<std::string, const Picture*>> Printed() const {
        std::vector<std::pair<std::string, const Picture*>> all;
        for (const auto& reader : readers) all.push_back({"the PDF in " + reader.first, &reader.second});
        all.push_back({"the preview", &preview});
        return all;
    }

    bool ghostscript = false;  // whether Ghostscript draws the PDF too
    int dpi = 0;       // the job's
    int shownDpi = 0;  // the pictures'
    POINT paper{};     // the paper's size and the printable area's place on it, in the job's units
    POINT jobOffset{};
    POINT printable{};  // the printable area's size in the job's units
    POINT offset{};    // the printable area's place in the pictures
    std::string pdf;   // the PDF's path
    std::string spool;  // the job file's native path
    size_t jobBytes = 0;                  // its size
    std::map<BYTE, int> opcodes;          // how many records of each opcode it holds
    Picture memory, preview;
    std::vector<std::pair<std::string, Picture>> readers;
    std::string text;  // the PDF's first page as pdftotext reads it
    std::string picturePrefix;
};

}  // namespace orv::test
