/*
 * Runs command-line PDF tools on the files the tests write and turns their output into strings and
 * pixels to compare. RunCommand starts every tool, and the PdfTest helpers and PageRaster::Load
 * build the command lines and parse the results. The string helpers report trouble in the text
 * they return, so a failed comparison shows what the tool said. Files have to be closed before
 * they are passed in, because the tools read them from disk.
 */
#include "PdfTestSupport.h"

#include <Codec.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orv::test {

// The handler library registers the codecs when it starts; the tests stand in for it.
const bool kCodecsRegistered = RegisterStandardCodecs();

// The command goes through the shell, with stderr merged into the output. If the pipe cannot be
// opened, the result keeps its initial values.
CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    // pclose waits for the command and gives its wait status. A command ended by a signal has no
    // exit code and is reported as -1, which no normal exit can give.
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

namespace {

// Inside single quotes the shell takes every character literally except the single quote, so the
// text must not hold one.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string PasswordOption(const std::string& password) {
    return password.empty() ? "" : " --password=" + Quote(password);
}

}  // namespace

// At 72 dpi one pixel is one point, so At can take page coordinates. With -singlefile the output
// is named base.ppm, with no page number added.
bool PageRaster::Load(const std::string& pdfPath, int page, const std::string& password) {
    std::string base = pdfPath + ".raster";
    std::string command = "pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                          " -singlefile " + (password.empty() ? "" : "-upw " + Quote(password) + " ") +
                          Quote(pdfPath) + " " + Quote(base);
    if (RunCommand(command).status != 0) return false;
    std::ifstream in(base + ".ppm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> width_ >> height_ >> maxValue;
    // One whitespace byte separates the header from the pixels. Left unread, it would shift every
    // colour by a byte.
    in.get();
    if (magic != "P6" || maxValue != 255 || width_ <= 0 || height_ <= 0) return false;
    rgb_.resize(static_cast<size_t>(width_) * height_ * 3);
    in.read(reinterpret_cast<char*>(rgb_.data()), static_cast<std::streamsize>(rgb_.size()));
    return static_cast<size_t>(in.gcount()) == rgb_.size();
}

// PDF counts y from the bottom, the raster from the top. On a page of 100 by 100, (50, 50) is row
// 49, column 50, at byte 14850.
COLORREF PageRaster::At(double x, double y) const {
    int column = static_cast<int>(x);
    int row = height_ - 1 - static_cast<int>(y);
    if (column < 0 || column >= width_ || row < 0 || row >= height_) return kPdfNoColor;
    const unsigned char* p = &rgb_[(static_cast<size_t>(row) * width_ + column) * 3];
    return RGB(p[0], p[1], p[2]);
}

bool ColorNear(COLORREF a, COLORREF b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
        // The casts to int come before the subtraction, which would wrap in unsigned arithmetic
        // when b is larger.
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

// ASSERT_TRUE leaves only this function, so a caller carries on after a failed Open.
void PdfTest::OpenWithPage(CPdfFile& pdf, const std::string& name, const PdfDocSettings& settings, LONG width,
                           LONG height, WORD dpi) {
    ASSERT_TRUE(pdf.Open(Windows(name).c_str(), &settings));
    RECT paper{0, 0, width, height};
    RECT offset{0, 0, 0, 0};
    ASSERT_TRUE(pdf.StartPage(&paper, &offset, dpi));
}

std::string PdfTest::QpdfCheck(const std::string& path, const std::string& password) {
    CommandResult result = RunCommand("qpdf --check" + PasswordOption(password) + " " + Quote(path));
    return result.status == 0 ? "" : result.output;
}

std::string PdfTest::StreamData(const std::string& path, int object, const std::string& password) {
    return RunCommand("qpdf" + PasswordOption(password) + " --show-object=" + std::to_string(object) +
                      " --filtered-stream-data " + Quote(path))
        .output;
}

std::string PdfTest::PageContent(const std::string& path, int page, const std::string& password) {
    // The page's /Contents reference, then that object's decoded data.
    CommandResult pages = RunCommand("qpdf" + PasswordOption(password) + " --show-pages " + Quote(path));
    // The colon keeps page 1 from matching page 10.
    size_t at = pages.output.find("page " + std::to_string(page) + ": ");
    if (at != std::string::npos) at = pages.output.find("content:", at);
    if (at == std::string::npos) return "<no content found>\n" + pages.output;
    // Skips the 8 characters of "content:"; atoi then reads 4 from " 4 0 R".
    return StreamData(path, std::atoi(pages.output.c_str() + at + 8), password);
}

std::string PdfTest::InfoValue(const std::string& path, const std::string& key, const std::string& options) {
    CommandResult result = RunCommand("pdfinfo " + options + " " + Quote(path));
    std::istringstream in(result.output);
    std::string text;
    while (std::getline(in, text)) {
        // rfind from position 0 tests whether the line starts with the key.
        if (text.rfind(key + ":", 0) == 0) {
            size_t start = text.find_first_not_of(' ', key.size() + 1);
            return start == std::string::npos ? "" : text.substr(start);
        }
    }
    return "<" + key + " missing>\n" + result.output;
}

}  // namespace orv::test
