// The system's icons (IDI_APPLICATION, IDI_ERROR, IDI_QUESTION, IDI_WARNING,
// IDI_INFORMATION), drawn from shapes at whatever size is asked: a white question mark or
// "i" in a blue disc, a black exclamation mark in a yellow triangle, a white cross in a
// red disc, a small window for the application. Each pixel is sampled 4 x 4 times; a pixel
// that the shape covers at least half is drawn, its edge blended towards the dialog face,
// the rest is left to the background by the mask.
#include <win/user.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Icons.h"

namespace {

struct Rgb {
    float r, g, b;
};

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kInk{24, 24, 24};

Rgb Mix(Rgb a, Rgb b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float Distance(float u, float v, float x, float y) { return std::hypot(u - x, v - y); }

// Distance from (u, v) to the segment (x0, y0)-(x1, y1).
float SegmentDistance(float u, float v, float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float t = std::clamp(((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return Distance(u, v, x0 + t * dx, y0 + t * dy);
}

// A point of the icon in units of its side (0..1, y downwards), with the side of one pixel.
struct Point {
    float u, v, pixel;
};

// A shaded disc with a darker rim of one pixel.
bool Disc(const Point& p, Rgb light, Rgb dark, Rgb rim, Rgb& out) {
    constexpr float kRadius = 0.47f;
    const float d = Distance(p.u, p.v, 0.5f, 0.5f);
    if (d > kRadius) return false;
    out = d > kRadius - p.pixel ? rim : Mix(light, dark, Distance(p.u, p.v, 0.36f, 0.3f) / 0.75f);
    return true;
}

// The glyphs. Their upright strokes are an eighth of the side wide and centred, so at the
// usual even sizes they fall on whole pixels and stay sharp.
constexpr float kHalfStroke = 0.0625f;

bool QuestionMark(const Point& p) {
    constexpr float cx = 0.5f, cy = 0.34f, radius = 0.15f;
    // The hook: a ring open on its lower left, running into the stem at its bottom.
    const bool lowerLeft = p.u < cx && p.v > cy;
    if (!lowerLeft && std::fabs(Distance(p.u, p.v, cx, cy) - radius) < kHalfStroke) return true;
    if (std::fabs(p.u - cx) < kHalfStroke && p.v > cy + radius - kHalfStroke && p.v < 0.625f) return true;
    return Distance(p.u, p.v, cx, 0.78f) < 0.075f;
}

bool LetterI(const Point& p) {
    if (Distance(p.u, p.v, 0.5f, 0.25f) < 0.08f) return true;
    if (std::fabs(p.u - 0.5f) < kHalfStroke && p.v > 0.375f && p.v < 0.75f) return true;
    if (p.u > 0.375f && p.u < 0.5f && p.v > 0.375f && p.v < 0.4375f) return true;  // the serif on the left
    return p.u > 0.375f && p.u < 0.625f && p.v > 0.6875f && p.v < 0.75f;          // the foot
}

bool Cross(const Point& p) {
    constexpr float reach = 0.19f, half = 0.07f;
    return SegmentDistance(p.u, p.v, 0.5f - reach, 0.5f - reach, 0.5f + reach, 0.5f + reach) < half ||
           SegmentDistance(p.u, p.v, 0.5f - reach, 0.5f + reach, 0.5f + reach, 0.5f - reach) < half;
}

bool ExclamationMark(const Point& p) {
    if (std::fabs(p.u - 0.5f) < kHalfStroke && p.v > 0.3125f && p.v < 0.6875f) return true;
    return Distance(p.u, p.v, 0.5f, 0.8125f) < 0.07f;
}

bool Question(const Point& p, Rgb& out) {
    if (!Disc(p, {96, 156, 240}, {22, 76, 178}, {14, 52, 132}, out)) return false;
    if (QuestionMark(p)) out = kWhite;
    return true;
}

bool Information(const Point& p, Rgb& out) {
    if (!Disc(p, {96, 156, 240}, {22, 76, 178}, {14, 52, 132}, out)) return false;
    if (LetterI(p)) out = kWhite;
    return true;
}

bool Error(const Point& p, Rgb& out) {
    if (!Disc(p, {244, 96, 84}, {192, 24, 24}, {132, 12, 12}, out)) return false;
    if (Cross(p)) out = kWhite;
    return true;
}

bool Warning(const Point& p, Rgb& out) {
    // The triangle (0.5, 0.05), (0.03, 0.93), (0.97, 0.93): inside all three edges.
    constexpr float top = 0.05f, bottom = 0.93f, halfBase = 0.47f;
    const float slope = std::hypot(bottom - top, halfBase);
    const float side = ((bottom - top) * (halfBase - std::fabs(p.u - 0.5f)) - halfBase * (bottom - p.v)) / slope;
    const float edge = std::min(side, bottom - p.v);
    if (edge < 0 || p.v < top) return false;
    out = edge < p.pixel ? Rgb{150, 108, 0} : Mix({255, 230, 90}, {242, 178, 0}, (p.v - top) / (bottom - top));
    if (ExclamationMark(p)) out = kInk;
    return true;
}

bool Application(const Point& p, Rgb& out) {
    // A window: a dark frame, a blue caption and a white client area.
    constexpr float left = 0.0625f, right = 0.9375f, top = 0.125f, bottom = 0.875f, caption = 0.3125f;
    if (p.u < left || p.u > right || p.v < top || p.v > bottom) return false;
    const float edge = std::min({p.u - left, right - p.u, p.v - top, bottom - p.v});
    if (edge < p.pixel) out = {64, 64, 64};
    else if (p.v < caption) out = Mix({40, 100, 210}, {10, 40, 130}, (p.u - left) / (right - left));
    else out = kWhite;
    return true;
}

using Shape = bool (*)(const Point& p, Rgb& out);

Shape ShapeOf(uintptr_t id) {
    switch (id) {
        case 32513: return Error;        // IDI_ERROR
        case 32514: return Question;     // IDI_QUESTION
        case 32515: return Warning;      // IDI_WARNING
        case 32516: return Information;  // IDI_INFORMATION
        default: return Application;
    }
}

}  // namespace

namespace orv::user {

BOOL DrawStandardIcon(HDC dc, int x, int y, uintptr_t id, int width, int height, UINT flags) {
    if (width <= 0) width = GetSystemMetrics(SM_CXICON);
    if (height <= 0) height = GetSystemMetrics(SM_CYICON);
    if (width > 1024 || height > 1024) return FALSE;
    const Shape shape = ShapeOf(id);
    const COLORREF faceColour = GetSysColor(COLOR_BTNFACE);
    const Rgb face{static_cast<float>(GetRValue(faceColour)), static_cast<float>(GetGValue(faceColour)),
                   static_cast<float>(GetBValue(faceColour))};
    constexpr int kSamples = 4;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint32_t> colour(count, 0), mask(count, 0xFFFFFF);
    const float pixel = 1.0f / static_cast<float>(std::min(width, height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            Rgb sum{0, 0, 0};
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Point p{(static_cast<float>(column) + (sx + 0.5f) / kSamples) / static_cast<float>(width),
                                  (static_cast<float>(row) + (sy + 0.5f) / kSamples) / static_cast<float>(height),
                                  pixel};
                    Rgb c{};
                    if (!shape(p, c)) continue;
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                    ++inside;
                }
            }
            if (inside * 2 < kSamples * kSamples) continue;
            // What the shape does not cover of an edge pixel takes the dialog's face.
            const float outside = static_cast<float>(kSamples * kSamples - inside);
            const float n = kSamples * kSamples;
            const auto channel = [&](float value, float background) {
                return static_cast<uint32_t>(std::lround((value + outside * background) / n)) & 0xFF;
            };
            const size_t at = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column);
            colour[at] = channel(sum.r, face.r) << 16 | channel(sum.g, face.g) << 8 | channel(sum.b, face.b);
            mask[at] = 0;
        }
    }
    return DrawPixels(dc, x, y, width, height, colour, mask, flags);
}

}  // namespace orv::user
