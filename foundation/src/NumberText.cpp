#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "ErrorReport.h"
#include "StringIds.h"

namespace {

// The value with `precision` (at most 6) decimals by integer arithmetic, into text; the end of
// the text, or null where that could differ from the exact decimal rounding. The product with
// 10^precision is off the exact one by at most half its last place, so where its fraction lies
// further than that from a half, both round to the same integer. The numbers of a page's
// content mostly do: this spares the exact conversion's cost for each.
char* FormatScaled(double value, int precision, char* text) {
    static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    static constexpr long long kDivisor[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (precision > 6) return nullptr;
    const double scaled = value * kScale[precision];
    if (!(std::fabs(scaled) < 0x1p52)) return nullptr;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact below 2^52
    if (std::fabs(fraction - 0.5) <= std::fabs(scaled) * 0x1p-52) return nullptr;
    const long long rounded = static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0);
    char* out = text;
    if (rounded < 0 || (rounded == 0 && std::signbit(value))) *out++ = '-';
    const unsigned long long magnitude = rounded < 0 ? 0ull - static_cast<unsigned long long>(rounded) : rounded;
    const unsigned long long divisor = static_cast<unsigned long long>(kDivisor[precision]);
    out = std::to_chars(out, out + 24, magnitude / divisor).ptr;
    if (precision > 0) {
        *out++ = '.';
        unsigned long long decimals = magnitude % divisor;
        for (int k = precision; k-- > 0; decimals /= 10) out[k] = static_cast<char>('0' + decimals % 10);
        out += precision;
    }
    return out;
}

template <typename Char>
int FormatDecimalTrimT(double value, int precision, Char* output, int size) {
    if (!output || size < 1) return 0;
    precision = std::clamp(precision, 0, 17);
    if (!std::isfinite(value)) value = 0;
    char text[NUMBER_TEXT_SIZE + 20];
    char* end = FormatScaled(value, precision, text);
    if (end == nullptr) {
        auto [exactEnd, ec] = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, precision);
        if (ec != std::errc()) {
            output[0] = 0;
            return 0;
        }
        end = exactEnd;
    }
    if (precision > 0) {
        while (end[-1] == '0') --end;
        if (end[-1] == '.') --end;
    }
    int length = static_cast<int>(end - text);
    if (length + 1 > size) {
        output[0] = 0;
        return 0;
    }
    std::copy(text, end, output);
    output[length] = 0;
    return length;
}

}  // namespace

int FormatDecimalTrim(double value, int precision, LPSTR output, int size) {
    return FormatDecimalTrimT(value, precision, output, size);
}
int FormatDecimalTrim(double value, int precision, LPWSTR output, int size) {
    return FormatDecimalTrimT(value, precision, output, size);
}

void FormatByteSize(ULONGLONG bytes, LPTSTR output) {
    ULONGLONG kilobytes = bytes == 0 ? 0 : std::max<ULONGLONG>(1, (bytes + 500) / 1000);
    char number[48];
    UINT id = IDS_SIZE_KB;
    if (kilobytes < 1000) {
        std::snprintf(number, sizeof(number), "%llu", static_cast<unsigned long long>(kilobytes));
    } else {
        std::snprintf(number, sizeof(number), "%llu.%llu", static_cast<unsigned long long>(kilobytes / 1000),
                      static_cast<unsigned long long>(kilobytes % 1000 / 100));
        id = IDS_SIZE_MB;
    }
    TCHAR text[48];
    for (int i = 0; (text[i] = static_cast<TCHAR>(number[i])) != 0; ++i) {
    }
    FormatResString(output, 80, id, text);
}

CString FormatByteSizeString(ULONGLONG bytes) {
    TCHAR text[80];
    FormatByteSize(bytes, text);
    return text;
}
