// orvdlgc: checks dialog-template files and writes them as a C++ source that exports
// the module's dialog table.  Usage: orvdlgc OUTPUT.cpp FILE.dlg...
// A fault stops the build with "file:line: what is wrong".
#include "DialogTemplate.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvdlgc OUTPUT.cpp FILE.dlg...\n");
        return 2;
    }
    std::vector<orv::DialogTemplate> dialogs;
    std::map<uint32_t, std::string> where;  // dialog id -> "file:line"
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::vector<orv::DialogTemplate> file;
        std::string error;
        if (!orv::ParseDialogTemplates(text.str(), argv[i], file, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        for (auto& dialog : file) {
            std::string here = std::string(argv[i]) + ":" + std::to_string(dialog.line);
            auto [it, added] = where.emplace(dialog.id, here);
            if (!added) {
                std::fprintf(stderr, "%s: dialog %u is already defined at %s\n", here.c_str(), dialog.id,
                             it->second.c_str());
                return 1;
            }
            dialogs.push_back(std::move(dialog));
        }
    }
    const std::string generated = orv::DialogTableSource(std::move(dialogs));

    // Rewrite only on change, so that dependants are not rebuilt for nothing.
    std::ifstream old(argv[1], std::ios::binary);
    std::stringstream before;
    if (old) before << old.rdbuf();
    if (!old || before.str() != generated) {
        std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
        file << generated;
        if (!file) {
            std::fprintf(stderr, "%s: cannot be written\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
