// Every string id the product's code names is in the resource library: a missing one shows
// the user "Message <id>:" and the bare arguments in place of its text. The ids are taken
// from the sources themselves, so a new message without its text fails here.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// The folders whose programs and libraries load their texts from the resource library.
const char* const kCodeFolders[] = {"dispatcher", "document", "driver", "foundation", "monitor",
                                    "pdf",        "preview",  "renderer", "setup",    "spoolfile", "tools"};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// id -> the first place that names it.
std::map<unsigned, std::string> IdsNamedByTheCode() {
    // A named string ("#define IDS_..."), or a number given where a call takes a string id.
    static const std::regex named(R"(#define\s+IDS_\w+\s+(1\d{4})\b)");
    static const std::regex called(
        R"(\b(?:\w*BoxId|FormatResString|LoadString[AW]?|SetTextId|LoadResString)\s*\(([^;]*?)\)\s*[;,)])");
    static const std::regex number(R"(\b(1\d{4})u?\b)");
    std::map<unsigned, std::string> ids;
    for (const char* folder : kCodeFolders) {
        const fs::path root = fs::path(ORV_SOURCE_DIR) / folder;
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const fs::path& path = entry.path();
            const std::string ext = path.extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            if (path.string().find("/tests/") != std::string::npos || path.string().find("/fuzz/") != std::string::npos)
                continue;
            const std::string text = ReadAll(path);
            const std::string where = fs::relative(path, ORV_SOURCE_DIR).string();
            for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m)
                ids.emplace(std::stoul((*m)[1]), where);
            for (std::sregex_iterator m(text.begin(), text.end(), called), end; m != end; ++m) {
                const std::string arguments = (*m)[1];
                for (std::sregex_iterator n(arguments.begin(), arguments.end(), number); n != end; ++n)
                    ids.emplace(std::stoul((*n)[1]), where);
            }
        }
    }
    return ids;
}

TEST(StringIds, EveryIdTheCodeNamesIsInTheResourceLibrary) {
    HMODULE resources = LoadLibraryA(ORV_RESOURCE_LIBRARY);
    ASSERT_TRUE(resources) << "the resource library " ORV_RESOURCE_LIBRARY " did not load";
    const std::map<unsigned, std::string> ids = IdsNamedByTheCode();
    ASSERT_FALSE(ids.empty()) << "no ids found below " ORV_SOURCE_DIR;
    for (const auto& [id, where] : ids) {
        char text[16] = {};
        EXPECT_GT(LoadStringA(resources, id, text, sizeof text), 0) << "string " << id << " (named in " << where << ")";
    }
    FreeLibrary(resources);
}

}  // namespace
