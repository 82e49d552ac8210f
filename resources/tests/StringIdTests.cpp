// Every string id the product's code names is in the resource library: a missing one shows
// the user "Message <id>:" and the bare arguments in place of its text. The ids are taken
// from the sources themselves, so a new message without its text fails here.
#include <gtest/gtest.h>
#include <win/module.h>
#include <win/user.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The string ids in a stretch of code: numbers 10000 to 19999 standing as words.
void AddNumbers(const std::string& text, const std::string& where, std::map<unsigned, std::string>& ids) {
    for (size_t i = 0; i + 5 <= text.size(); ++i) {
        if (text[i] != '1' || (i > 0 && IsWordChar(text[i - 1]))) continue;
        size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        const bool suffixed = end < text.size() && text[end] == 'u';
        if (end - i != 5 || (end + suffixed < text.size() && IsWordChar(text[end + suffixed]))) continue;
        ids.emplace(std::stoul(text.substr(i, 5)), where);
        i = end;
    }
}

// id -> the first place that names it: a named string ("#define IDS_..."), or a number
// given where a call takes a string id.
std::map<unsigned, std::string> IdsNamedByTheCode() {
    static const char* const kCalls[] = {"BoxId(", "FormatResString(", "LoadString(", "LoadStringA(", "LoadStringW(",
                                         "SetTextId("};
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
            for (size_t at = text.find("#define IDS_"); at != std::string::npos; at = text.find("#define IDS_", at + 1)) {
                const size_t line = text.find('\n', at);
                AddNumbers(text.substr(at, line == std::string::npos ? std::string::npos : line - at), where, ids);
            }
            for (const char* call : kCalls)
                for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
                    const size_t open = at + std::strlen(call), stop = text.find(';', open);
                    AddNumbers(text.substr(open, stop == std::string::npos ? std::string::npos : stop - open), where, ids);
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
    // Read as empty when missing, by design: no help file, no default font face.
    const std::set<unsigned> optional = {10047, 10049};
    for (const auto& [id, where] : ids) {
        if (optional.count(id)) continue;
        char text[16] = {};
        EXPECT_GT(LoadStringA(resources, id, text, sizeof text), 0) << "string " << id << " (named in " << where << ")";
    }
    FreeLibrary(resources);
}

// The ids of the string table, read from its source lines.
std::set<unsigned> TableIds() {
    std::set<unsigned> ids;
    for (const auto& entry : fs::directory_iterator(fs::path(ORV_SOURCE_DIR) / "resources" / "strings")) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) ids.insert(std::stoul(line));
    }
    return ids;
}

// Code names a string by its IDS_ name from StringIds.h, never by its number: a number says
// nothing to the reader and goes stale when the table moves.
TEST(StringIds, CodeNamesEveryStringByItsName) {
    const std::set<unsigned> table = TableIds();
    ASSERT_FALSE(table.empty()) << "no string lines found below " ORV_SOURCE_DIR "/resources/strings";
    for (const char* folder : kCodeFolders) {
        const fs::path root = fs::path(ORV_SOURCE_DIR) / folder;
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path());
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                std::map<unsigned, std::string> ids;
                // Text in quotes is what a user reads, not a name.
                std::string code;
                bool quoted = false;
                for (size_t i = 0; i < line.size(); ++i) {
                    if (line[i] == '\\' && quoted) { ++i; continue; }
                    if (line[i] == '"') quoted = !quoted;
                    code += quoted ? ' ' : line[i];
                }
                AddNumbers(code, "", ids);
                for (const auto& [id, unused] : ids)
                    EXPECT_FALSE(table.count(id)) << fs::relative(entry.path(), ORV_SOURCE_DIR).string() << ":" << number
                                                  << " names string " << id << " by its number: give it a name in "
                                                  << "resources/strings and write that name";
            }
        }
    }
}

}  // namespace
