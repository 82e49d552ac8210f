// A tab's control ids are written twice: in its dialog template and in the code that reads
// the controls. A control renumbered, added or dropped on one side alone leaves the tab
// reading a control that is not there, silently: the two must hold the same ids.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DialogTemplate.h"

namespace {

std::string SourceText(const std::string& relative) {
    std::ifstream in(std::string(ORV_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The values of the first `enum : UINT { kName = N, ... }` of a source file.
std::set<int> EnumValues(const std::string& text) {
    std::set<int> values;
    const size_t start = text.find("enum : UINT {");
    if (start == std::string::npos) return values;
    const std::string body = text.substr(start, text.find("};", start) - start);
    const std::regex entry(R"(\bk\w+\s*=\s*(\d+))");
    for (std::sregex_iterator it(body.begin(), body.end(), entry), end; it != end; ++it)
        values.insert(std::stoi((*it)[1]));
    return values;
}

std::string Listed(const std::set<int>& ids) {
    std::string text;
    for (int id : ids) text += " " + std::to_string(id);
    return text.empty() ? " none" : text;
}

TEST(DialogControlIds, EachTabsCodeNamesTheControlsOfItsTemplate) {
    struct Case {
        const char* code;    // the source whose enum names the controls
        const char* dialogs;  // the template file
        uint32_t templateId;
        std::set<int> notControls;   // ids of the enum that name no control (a picture of the library)
        std::set<int> countedFrom;   // controls the code reaches from one id of its enum (kLevel1 + i)
    } cases[] = {
        {"document/include/tabs/DocInfoTab.h", "tabs-docinfo.dlg", 304, {}, {}},
        {"document/include/tabs/FontsTab.h", "tabs-docinfo.dlg", 54, {}, {}},
        {"document/include/tabs/SecurityTab.h", "tabs-docinfo.dlg", 323, {}, {}},
        {"document/include/tabs/SettingsTab.h", "tabs-docinfo.dlg", 303, {}, {}},
        {"preview/include/VtsAboutTab.h", "tabs-docinfo.dlg", 302, {1003}, {}},
        {"document/src/tabs/LinksTab.cpp", "tabs-bookmarks.dlg", 102, {}, {}},
        {"document/src/tabs/BookmarksTab.cpp", "tabs-bookmarks.dlg", 324, {}, {3312, 3313, 3314, 3315, 3316, 3317, 3318, 3319}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " and template " + std::to_string(c.templateId) + " of " + c.dialogs);
        const std::string file = std::string("resources/dialogs/") + c.dialogs;
        std::vector<orv::DialogTemplate> dialogs;
        std::string error;
        ASSERT_TRUE(orv::ParseDialogTemplates(SourceText(file), file, dialogs, error)) << error;
        std::set<int> controls;
        bool found = false;
        for (const orv::DialogTemplate& dialog : dialogs) {
            if (dialog.id != c.templateId) continue;
            found = true;
            for (const orv::DialogItemTemplate& item : dialog.items)
                if (item.id != -1 && !c.countedFrom.count(item.id)) controls.insert(item.id);
        }
        ASSERT_TRUE(found) << "no such template";
        std::set<int> named = EnumValues(SourceText(c.code));
        ASSERT_FALSE(named.empty()) << "no enum : UINT of control ids";
        for (int id : c.notControls) named.erase(id);
        std::set<int> onlyInCode, onlyInTemplate;
        for (int id : named)
            if (!controls.count(id)) onlyInCode.insert(id);
        for (int id : controls)
            if (!named.count(id)) onlyInTemplate.insert(id);
        EXPECT_TRUE(onlyInCode.empty() && onlyInTemplate.empty())
            << "ids only in the code:" << Listed(onlyInCode) << "; only in the template:" << Listed(onlyInTemplate);
    }
}

}  // namespace
