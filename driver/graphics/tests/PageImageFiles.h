// Reading the page images the fidelity tests compare: the PPM files pdftoppm and mutool write
// and the PNG files vtrender writes, into any picture type with `width`, `height` and `rgb`
// (rows of red, green, blue bytes).
#pragma once

#include <png.h>

#include <fstream>
#include <string>

namespace orv::test {

template <typename Picture>
bool ReadPpm(const std::string& path, Picture& out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    // Fields between comments ("# ..." to the end of the line, as Ghostscript writes one).
    auto field = [&](auto& value) {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> value;
    };
    field(magic), field(out.width), field(out.height), field(maximum);
    in.get();
    if (magic != "P6" || out.width <= 0 || out.height <= 0 || maximum != 255) return false;
    out.rgb.resize(size_t(out.width) * out.height * 3);
    in.read(reinterpret_cast<char*>(out.rgb.data()), std::streamsize(out.rgb.size()));
    return bool(in);
}

template <typename Picture>
bool ReadPng(const std::string& path, Picture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

}  // namespace orv::test
