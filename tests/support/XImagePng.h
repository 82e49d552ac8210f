// Writes pixels read from the X server as a PNG file, for a person to look at what a test
// drove on the screen. Needs no platform header, so a plain X client can use it too.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <vector>

namespace orv::test {

// Writes `image` (as XGetImage gives it, 24-bit colour) to `path`; false when the file
// cannot be written. The image stays the caller's.
inline bool WriteXImagePng(XImage* image, const char* path) {
    FILE* file = std::fopen(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = file && info;
    if (ok && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(static_cast<size_t>(image->width) * 3);
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(pixel >> 16);
                row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(pixel >> 8);
                row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(pixel);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) std::fclose(file);
    return ok;
}

// Reads the area (x, y, width, height) of `drawable` from the server and writes it to
// `path`; false when it cannot be read or the file cannot be written.
inline bool WriteAreaPng(::Display* display, Drawable drawable, int x, int y, unsigned width, unsigned height,
                         const char* path) {
    XImage* image = XGetImage(display, drawable, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return false;
    const bool ok = WriteXImagePng(image, path);
    XDestroyImage(image);
    return ok;
}

}  // namespace orv::test
