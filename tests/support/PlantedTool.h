// A tool of a common name (xdg-open, xdg-email) planted in the current folder, as someone
// else may leave it in a shared folder a print starts from, and a trusted one in a folder
// of its own: for checking that a bare tool name never runs the planted one, whatever PATH
// holds. While the object lives the current folder is the planted one's, a display is set
// and the headless switch is off; all of it comes back at its end.
#pragma once

#include <win/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

class PlantedTool {
public:
    PlantedTool(const std::string& root, const std::string& name)
        : shared(root + "/shared"), trusted(root + "/trusted"), ran_(root + "/ran") {
        for (const auto& [folder, who] : {std::pair{shared, "planted"}, std::pair{trusted, "trusted"}}) {
            std::filesystem::create_directories(folder);
            const std::string tool = folder + "/" + name;
            std::ofstream(tool) << "#!/bin/sh\necho " << who << " >>'" << ran_ << "'\n";
            chmod(tool.c_str(), 0700);
        }
        for (const char* variable : {"PATH", "DISPLAY", "ORV2_HEADLESS"}) {
            const char* value = std::getenv(variable);
            saved_.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("DISPLAY", ":97", 1);
        unsetenv("ORV2_HEADLESS");
        before_ = std::filesystem::current_path();
        std::filesystem::current_path(shared);
    }
    ~PlantedTool() {
        std::error_code ec;
        std::filesystem::current_path(before_, ec);
        for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    PlantedTool(const PlantedTool&) = delete;
    PlantedTool& operator=(const PlantedTool&) = delete;

    // Which copies ran since the last call ("planted", "trusted", one a line), then forgets.
    std::string TakeRan() {
        std::ifstream in(ran_);
        std::stringstream text;
        text << in.rdbuf();
        std::filesystem::remove(ran_);
        return text.str();
    }

    // PATH values a search must not take the planted tool through (the current folder named
    // ".", by an empty entry, by a relative path), and one where the trusted tool comes
    // after "." and is the one found; with what must run.
    std::vector<std::pair<std::string, std::string>> Cases() const {
        return {{".", ""}, {":/usr/share/none", ""}, {"../shared", ""}, {".:" + trusted, "trusted\n"}};
    }

    const std::string shared, trusted;

private:
    std::string ran_;
    std::filesystem::path before_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace orv::test
