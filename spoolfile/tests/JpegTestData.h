// JPEG files for tests, made with libjpeg's compressor from a pixel function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct JpegSpec {
    int width = 8;
    int height = 8;
    int components = 3;  // 1 grey, 3 RGB, 4 CMYK
    bool progressive = false;
    int densityUnit = 1;
    int xDensity = 72;
    int yDensity = 72;
    int quality = 90;
    bool adobeMarker = true;  // CMYK only: libjpeg writes one unless told not to
    // The samples of one pixel (components values) at (x, y), top row first.
    std::function<void(int x, int y, uint8_t* samples)> pixel;
};

inline JpegSpec Jpeg(int width, int height, int components) {
    JpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.components = components;
    return spec;
}
inline JpegSpec Progressive(JpegSpec spec) {
    spec.progressive = true;
    return spec;
}
inline JpegSpec WithPixels(JpegSpec spec, std::function<void(int, int, uint8_t*)> pixel) {
    spec.pixel = std::move(pixel);
    return spec;
}

std::string MakeJpeg(const JpegSpec& spec);
// The samples of a JPEG file as libjpeg's decoder gives them (CMYK stays CMYK), rows top
// first, components interleaved; empty when the data does not decode.
std::vector<uint8_t> DecodeJpegSamples(const std::string& jpeg, int* components = nullptr);
