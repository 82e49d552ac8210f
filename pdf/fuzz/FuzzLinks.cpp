// Fuzz target: addresses in arbitrary text. A found address lies inside the text, its
// target starts with a scheme, and nothing reads outside the text or its advances.
#include <LinkDetect.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses the gap that cuts words, the second the wide characters.
    const double spaceWidth = size > 0 ? data[0] % 4 : 0;
    const unsigned wideEvery = size > 1 ? data[1] % 7 + 1 : 1;
    const std::string text(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 2),
                           strnlen(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 2),
                                   size - std::min<size_t>(size, 2)));
    std::vector<double> natural(text.size(), 5.0), advances(text.size(), 5.0);
    for (size_t i = 0; i < text.size(); i += wideEvery) advances[i] = 9.0;
    for (size_t offset = 0; offset <= text.size();) {
        int start, length;
        char* target;
        const int result = DetectLinksInText(text.c_str() + offset, &start, &length, &target,
                                             advances.data() + offset, natural.data() + offset, spaceWidth);
        if (result != 1) {
            if (result != 0 || start != -1 || length != 0 || target != nullptr) std::abort();
            break;
        }
        const size_t rest = text.size() - offset;
        if (start < 0 || length <= 0 || static_cast<size_t>(start) + length > rest || target == nullptr) std::abort();
        static const char* const kSchemes[] = {"http://", "https://", "ftp://", "mailto:"};
        bool known = false;
        for (const char* scheme : kSchemes) known |= std::strncmp(target, scheme, std::strlen(scheme)) == 0;
        if (!known) std::abort();
        std::free(target);
        offset += static_cast<size_t>(start) + length;
    }
    return 0;
}
