#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "ErrorReport.h"
#include "StringIds.h"

namespace {

template <typename Char>
int FormatDecimalTrimT(double value, int precision, Char* output, int size) {
    if (!output || size < 1) return 0;
    precision = std::clamp(precision, 0, 17);
    if (!std::isfinite(value)) value = 0;
    char text[NUMBER_TEXT_SIZE + 20];
    auto [end, ec] = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, precision);
    if (ec != std::errc()) {
        output[0] = 0;
        return 0;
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
