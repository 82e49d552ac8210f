// The dialog-template reader: a line-by-line tokenizer and one statement per line.
#include "DialogTemplate.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace orv {
namespace {

struct Name {
    std::string_view name;
    uint32_t value;
};

// The names a template may use; the values are the platform's.
constexpr Name kNames[] = {
    {"WS_OVERLAPPED", 0x00000000},  {"WS_POPUP", 0x80000000},      {"WS_CHILD", 0x40000000},
    {"WS_MINIMIZE", 0x20000000},    {"WS_VISIBLE", 0x10000000},    {"WS_DISABLED", 0x08000000},
    {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
    {"WS_CAPTION", 0x00C00000},     {"WS_BORDER", 0x00800000},     {"WS_DLGFRAME", 0x00400000},
    {"WS_VSCROLL", 0x00200000},     {"WS_HSCROLL", 0x00100000},    {"WS_SYSMENU", 0x00080000},
    {"WS_THICKFRAME", 0x00040000},  {"WS_GROUP", 0x00020000},      {"WS_TABSTOP", 0x00010000},
    {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},

    {"WS_EX_DLGMODALFRAME", 0x00000001}, {"WS_EX_NOPARENTNOTIFY", 0x00000004}, {"WS_EX_TOPMOST", 0x00000008},
    {"WS_EX_TRANSPARENT", 0x00000020},   {"WS_EX_TOOLWINDOW", 0x00000080},     {"WS_EX_WINDOWEDGE", 0x00000100},
    {"WS_EX_CLIENTEDGE", 0x00000200},    {"WS_EX_CONTEXTHELP", 0x00000400},    {"WS_EX_RIGHT", 0x00001000},
    {"WS_EX_CONTROLPARENT", 0x00010000}, {"WS_EX_STATICEDGE", 0x00020000},     {"WS_EX_APPWINDOW", 0x00040000},

    {"DS_ABSALIGN", 0x0001},   {"DS_SYSMODAL", 0x0002}, {"DS_3DLOOK", 0x0004},      {"DS_FIXEDSYS", 0x0008},
    {"DS_NOFAILCREATE", 0x0010}, {"DS_LOCALEDIT", 0x0020}, {"DS_SETFONT", 0x0040},  {"DS_MODALFRAME", 0x0080},
    {"DS_NOIDLEMSG", 0x0100},  {"DS_SETFOREGROUND", 0x0200}, {"DS_CONTROL", 0x0400}, {"DS_CENTER", 0x0800},
    {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x0048},

    {"BS_PUSHBUTTON", 0x0000},  {"BS_DEFPUSHBUTTON", 0x0001}, {"BS_CHECKBOX", 0x0002},  {"BS_AUTOCHECKBOX", 0x0003},
    {"BS_RADIOBUTTON", 0x0004}, {"BS_3STATE", 0x0005},        {"BS_AUTO3STATE", 0x0006}, {"BS_GROUPBOX", 0x0007},
    {"BS_AUTORADIOBUTTON", 0x0009}, {"BS_OWNERDRAW", 0x000B}, {"BS_LEFTTEXT", 0x0020},  {"BS_ICON", 0x0040},
    {"BS_BITMAP", 0x0080},      {"BS_LEFT", 0x0100},          {"BS_RIGHT", 0x0200},      {"BS_CENTER", 0x0300},
    {"BS_TOP", 0x0400},         {"BS_BOTTOM", 0x0800},        {"BS_VCENTER", 0x0C00},    {"BS_PUSHLIKE", 0x1000},
    {"BS_MULTILINE", 0x2000},   {"BS_NOTIFY", 0x4000},        {"BS_FLAT", 0x8000},

    {"SS_LEFT", 0x0000},        {"SS_CENTER", 0x0001},       {"SS_RIGHT", 0x0002},       {"SS_ICON", 0x0003},
    {"SS_BLACKRECT", 0x0004},   {"SS_GRAYRECT", 0x0005},     {"SS_WHITERECT", 0x0006},   {"SS_BLACKFRAME", 0x0007},
    {"SS_GRAYFRAME", 0x0008},   {"SS_WHITEFRAME", 0x0009},   {"SS_SIMPLE", 0x000B},      {"SS_LEFTNOWORDWRAP", 0x000C},
    {"SS_OWNERDRAW", 0x000D},   {"SS_BITMAP", 0x000E},       {"SS_ETCHEDHORZ", 0x0010},  {"SS_ETCHEDVERT", 0x0011},
    {"SS_ETCHEDFRAME", 0x0012}, {"SS_NOPREFIX", 0x0080},     {"SS_NOTIFY", 0x0100},      {"SS_CENTERIMAGE", 0x0200},
    {"SS_RIGHTJUST", 0x0400},   {"SS_SUNKEN", 0x1000},       {"SS_ENDELLIPSIS", 0x4000}, {"SS_PATHELLIPSIS", 0x8000},
    {"SS_WORDELLIPSIS", 0xC000},

    {"ES_LEFT", 0x0000},      {"ES_CENTER", 0x0001},     {"ES_RIGHT", 0x0002},      {"ES_MULTILINE", 0x0004},
    {"ES_UPPERCASE", 0x0008}, {"ES_LOWERCASE", 0x0010},  {"ES_PASSWORD", 0x0020},   {"ES_AUTOVSCROLL", 0x0040},
    {"ES_AUTOHSCROLL", 0x0080}, {"ES_NOHIDESEL", 0x0100}, {"ES_OEMCONVERT", 0x0400}, {"ES_READONLY", 0x0800},
    {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},

    {"LBS_NOTIFY", 0x0001},          {"LBS_SORT", 0x0002},          {"LBS_NOREDRAW", 0x0004},
    {"LBS_MULTIPLESEL", 0x0008},     {"LBS_OWNERDRAWFIXED", 0x0010}, {"LBS_OWNERDRAWVARIABLE", 0x0020},
    {"LBS_HASSTRINGS", 0x0040},      {"LBS_USETABSTOPS", 0x0080},   {"LBS_NOINTEGRALHEIGHT", 0x0100},
    {"LBS_MULTICOLUMN", 0x0200},     {"LBS_WANTKEYBOARDINPUT", 0x0400}, {"LBS_EXTENDEDSEL", 0x0800},
    {"LBS_DISABLENOSCROLL", 0x1000}, {"LBS_NOSEL", 0x4000},         {"LBS_STANDARD", 0x00A00003},

    {"CBS_SIMPLE", 0x0001},          {"CBS_DROPDOWN", 0x0002},       {"CBS_DROPDOWNLIST", 0x0003},
    {"CBS_OWNERDRAWFIXED", 0x0010},  {"CBS_OWNERDRAWVARIABLE", 0x0020}, {"CBS_AUTOHSCROLL", 0x0040},
    {"CBS_OEMCONVERT", 0x0080},      {"CBS_SORT", 0x0100},           {"CBS_HASSTRINGS", 0x0200},
    {"CBS_NOINTEGRALHEIGHT", 0x0400}, {"CBS_DISABLENOSCROLL", 0x0800}, {"CBS_UPPERCASE", 0x2000},
    {"CBS_LOWERCASE", 0x4000},

    {"SBS_HORZ", 0x0000}, {"SBS_VERT", 0x0001}, {"PBS_SMOOTH", 0x0001}, {"PBS_VERTICAL", 0x0004},

    // The common controls.
    {"CCS_TOP", 0x0001}, {"CCS_BOTTOM", 0x0003}, {"CCS_NORESIZE", 0x0004}, {"CCS_NOPARENTALIGN", 0x0008},
    {"CCS_NODIVIDER", 0x0040},
    {"TBS_AUTOTICKS", 0x0001}, {"TBS_VERT", 0x0002}, {"TBS_HORZ", 0x0000}, {"TBS_TOP", 0x0004},
    {"TBS_BOTTOM", 0x0000}, {"TBS_LEFT", 0x0004}, {"TBS_RIGHT", 0x0000}, {"TBS_BOTH", 0x0008},
    {"TBS_NOTICKS", 0x0010}, {"TBS_ENABLESELRANGE", 0x0020}, {"TBS_NOTHUMB", 0x0080}, {"TBS_TOOLTIPS", 0x0100},
    {"UDS_WRAP", 0x0001}, {"UDS_SETBUDDYINT", 0x0002}, {"UDS_ALIGNRIGHT", 0x0004}, {"UDS_ALIGNLEFT", 0x0008},
    {"UDS_AUTOBUDDY", 0x0010}, {"UDS_ARROWKEYS", 0x0020}, {"UDS_HORZ", 0x0040}, {"UDS_NOTHOUSANDS", 0x0080},
    {"UDS_HOTTRACK", 0x0100},
    {"TCS_BOTTOM", 0x0002}, {"TCS_TABS", 0x0000}, {"TCS_BUTTONS", 0x0100}, {"TCS_SINGLELINE", 0x0000},
    {"TCS_MULTILINE", 0x0200}, {"TCS_FIXEDWIDTH", 0x0400}, {"TCS_FOCUSONBUTTONDOWN", 0x1000},
    {"TCS_TOOLTIPS", 0x4000}, {"TCS_FOCUSNEVER", 0x8000},
    {"LVS_ICON", 0x0000}, {"LVS_REPORT", 0x0001}, {"LVS_SMALLICON", 0x0002}, {"LVS_LIST", 0x0003},
    {"LVS_SINGLESEL", 0x0004}, {"LVS_SHOWSELALWAYS", 0x0008}, {"LVS_SORTASCENDING", 0x0010},
    {"LVS_SORTDESCENDING", 0x0020}, {"LVS_SHAREIMAGELISTS", 0x0040}, {"LVS_NOLABELWRAP", 0x0080},
    {"LVS_AUTOARRANGE", 0x0100}, {"LVS_EDITLABELS", 0x0200}, {"LVS_OWNERDATA", 0x1000}, {"LVS_NOSCROLL", 0x2000},
    {"LVS_NOCOLUMNHEADER", 0x4000}, {"LVS_NOSORTHEADER", 0x8000},
    {"TVS_HASBUTTONS", 0x0001}, {"TVS_HASLINES", 0x0002}, {"TVS_LINESATROOT", 0x0004}, {"TVS_EDITLABELS", 0x0008},
    {"TVS_DISABLEDRAGDROP", 0x0010}, {"TVS_SHOWSELALWAYS", 0x0020}, {"TVS_CHECKBOXES", 0x0100},
    {"TVS_TRACKSELECT", 0x0200}, {"TVS_SINGLEEXPAND", 0x0400}, {"TVS_FULLROWSELECT", 0x1000},
    {"TVS_NOSCROLL", 0x2000},
    {"RBS_TOOLTIPS", 0x0100}, {"RBS_VARHEIGHT", 0x0200}, {"RBS_BANDBORDERS", 0x0400}, {"RBS_FIXEDORDER", 0x0800},
    {"RBS_AUTOSIZE", 0x2000}, {"RBS_DBLCLKTOGGLE", 0x8000},
    {"SBARS_SIZEGRIP", 0x0100}, {"SBARS_TOOLTIPS", 0x0800},
    {"TTS_ALWAYSTIP", 0x01}, {"TTS_NOPREFIX", 0x02},

    {"IDOK", 1},    {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5},
    {"IDYES", 6},   {"IDNO", 7},     {"IDCLOSE", 8}, {"IDHELP", 9},  {"IDC_STATIC", 0xFFFFFFFF},
};

constexpr uint32_t kChildVisible = 0x50000000;  // WS_CHILD | WS_VISIBLE
constexpr uint32_t kTabStop = 0x00010000;
constexpr uint32_t kGroup = 0x00020000;
constexpr uint32_t kBorder = 0x00800000;
constexpr uint32_t kVScroll = 0x00200000;
constexpr uint32_t kDialogDefault = 0x80C80080;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME
constexpr uint32_t kSetFont = 0x0040;

struct Kind {
    std::string_view keyword;
    std::string_view className;
    uint32_t style;  // besides WS_CHILD | WS_VISIBLE
};

constexpr Kind kKinds[] = {
    {"pushbutton", "button", 0x0000 | kTabStop},
    {"defpushbutton", "button", 0x0001 | kTabStop},
    {"checkbox", "button", 0x0002 | kTabStop},
    {"autocheckbox", "button", 0x0003 | kTabStop},
    {"radiobutton", "button", 0x0004},
    {"state3", "button", 0x0005 | kTabStop},
    {"groupbox", "button", 0x0007},
    {"autoradiobutton", "button", 0x0009},
    {"ownerdraw", "button", 0x000B | kTabStop},
    {"ltext", "static", 0x0000 | kGroup},
    {"ctext", "static", 0x0001 | kGroup},
    {"rtext", "static", 0x0002 | kGroup},
    {"icon", "static", 0x0003},
    {"bitmap", "static", 0x000E},
    {"frame", "static", 0x0012},
    {"edittext", "edit", kBorder | kTabStop},
    {"listbox", "listbox", 0x0001 | kBorder | kVScroll | kTabStop},
    {"combobox", "combobox", 0x0002 | kVScroll | kTabStop},
    {"droplist", "combobox", 0x0003 | kVScroll | kTabStop},
    {"hscrollbar", "scrollbar", 0x0000},
    {"vscrollbar", "scrollbar", 0x0001},
    {"progress", "msctls_progress32", kBorder},
};

enum class TokenType { Word, Number, String };

struct Token {
    TokenType type;
    std::string text;  // a word, or a string's decoded text
    int64_t number = 0;
};

class Reader {
public:
    Reader(std::string_view fileName, std::vector<DialogTemplate>& out, std::string& error)
        : file_(fileName), out_(out), error_(error) {}

    bool Run(std::string_view text) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ++line_;
            if (!Tokenize(line) || (!tokens_.empty() && !Statement())) return false;
            start = end + 1;
        }
        if (open_) {
            line_ = dialog_.line;
            return Fail("dialog " + std::to_string(dialog_.id) + " has no end");
        }
        return true;
    }

private:
    bool Fail(const std::string& why) {
        error_ = std::string(file_) + ":" + std::to_string(line_) + ": " + why;
        return false;
    }

    bool Tokenize(std::string_view line) {
        tokens_.clear();
        size_t i = 0;
        while (i < line.size()) {
            char c = line[i];
            if (c == ' ' || c == '\t' || c == '|') {
                ++i;
            } else if (c == '#') {
                if (tokens_.empty()) return true;
                return Fail("a comment must stand on a line of its own");
            } else if (c == '"') {
                Token token{TokenType::String, {}};
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    char d = line[i++];
                    if (d == '"') {
                        closed = true;
                        break;
                    }
                    if (d != '\\') {
                        if (static_cast<unsigned char>(d) < 0x20) return Fail("control character in a string");
                        token.text += d;
                        continue;
                    }
                    if (i == line.size()) break;
                    switch (line[i++]) {
                        case 'n': token.text += '\n'; break;
                        case 't': token.text += '\t'; break;
                        case '\\': token.text += '\\'; break;
                        case '"': token.text += '"'; break;
                        default: return Fail(std::string("unknown escape \\") + line[i - 1] + " in a string");
                    }
                }
                if (!closed) return Fail("string without its closing quote");
                if (!ValidUtf8(token.text)) return Fail("string is not UTF-8");
                tokens_.push_back(std::move(token));
            } else {
                size_t end = i;
                while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '|' &&
                       line[end] != '"')
                    ++end;
                std::string_view word = line.substr(i, end - i);
                i = end;
                Token token{TokenType::Word, std::string(word)};
                if (word[0] == '-' || (word[0] >= '0' && word[0] <= '9')) {
                    if (!ParseNumber(word, token.number)) return Fail("bad number " + std::string(word));
                    token.type = TokenType::Number;
                }
                tokens_.push_back(std::move(token));
            }
        }
        return true;
    }

    static bool ValidUtf8(const std::string& s) {
        size_t i = 0;
        while (i < s.size()) {
            auto c = static_cast<unsigned char>(s[i]);
            size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
            if (n == 9 || i + n >= s.size()) return false;
            for (size_t k = 1; k <= n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
            i += n + 1;
        }
        return true;
    }

    static bool ParseNumber(std::string_view word, int64_t& value) {
        bool negative = word[0] == '-';
        if (negative) word.remove_prefix(1);
        int base = 10;
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
            base = 16;
            word.remove_prefix(2);
        }
        uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), magnitude, base);
        if (ec != std::errc() || end != word.data() + word.size() || word.empty() || magnitude > 0xFFFFFFFFu)
            return false;
        value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }

    // A number, a defined name or a name the format knows.
    bool Value(size_t index, const char* what, int64_t& value) {
        if (index >= tokens_.size()) return Fail(std::string("missing ") + what);
        const Token& t = tokens_[index];
        if (t.type == TokenType::Number) {
            value = t.number;
            return true;
        }
        if (t.type == TokenType::Word) {
            auto it = defines_.find(t.text);
            if (it != defines_.end()) {
                value = it->second;
                return true;
            }
            uint32_t known = 0;
            if (LookUpDialogName(t.text, known)) {
                value = t.text == "IDC_STATIC" ? int64_t{-1} : int64_t{known};
                return true;
            }
            return Fail(std::string("unknown name ") + t.text + " for " + what);
        }
        return Fail(std::string("expected ") + what + ", found a string");
    }

    bool Coordinate(size_t index, const char* what, bool size, int16_t& out) {
        int64_t v = 0;
        if (!Value(index, what, v)) return false;
        if (v < (size ? 0 : -32768) || v > 32767)
            return Fail(std::string(what) + " " + std::to_string(v) + " is out of range");
        out = static_cast<int16_t>(v);
        return true;
    }

    bool Text(size_t index, const char* what, std::string& out) {
        if (index >= tokens_.size()) return Fail(std::string("missing ") + what);
        if (tokens_[index].type != TokenType::String) return Fail(std::string(what) + " must be a quoted string");
        out = tokens_[index].text;
        return true;
    }

    // Style names from `index` to the end of the line, OR-ed into (or, after NOT,
    // cleared from) `style`.
    bool Styles(size_t index, uint32_t& style) {
        for (; index < tokens_.size(); ++index) {
            bool clear = tokens_[index].type == TokenType::Word && tokens_[index].text == "NOT";
            if (clear && ++index == tokens_.size()) return Fail("NOT without a style");
            int64_t v = 0;
            if (!Value(index, "a style", v)) return false;
            if (v < 0) return Fail("a style cannot be negative");
            if (clear)
                style &= ~static_cast<uint32_t>(v);
            else
                style |= static_cast<uint32_t>(v);
        }
        return true;
    }

    bool Count(size_t wanted, const std::string& keyword) {
        if (tokens_.size() < wanted) return Fail(keyword + " needs " + std::to_string(wanted - 1) + " values");
        if (tokens_.size() > wanted) return Fail("unexpected " + tokens_[wanted].text + " after " + keyword);
        return true;
    }

    bool Statement() {
        if (tokens_[0].type != TokenType::Word) return Fail("a line must start with a keyword");
        const std::string& keyword = tokens_[0].text;
        if (keyword == "define") return Define();
        if (keyword == "dialog") return BeginDialog();
        if (!open_) return Fail(keyword + " outside a dialog");
        if (keyword == "end") {
            if (!Count(1, keyword)) return false;
            out_.push_back(std::move(dialog_));
            open_ = false;
            return true;
        }
        if (keyword == "caption") return Count(2, keyword) && Text(1, "the caption", dialog_.caption);
        if (keyword == "style" || keyword == "exstyle") {
            if (tokens_.size() < 2) return Fail(keyword + " needs at least one style");
            if (keyword == "exstyle") return Styles(1, dialog_.exStyle);
            dialog_.style &= kSetFont;  // the font line decides DS_SETFONT
            return Styles(1, dialog_.style);
        }
        if (keyword == "font") {
            int64_t points = 0;
            if (!Count(3, keyword) || !Value(1, "the point size", points)) return false;
            if (points < 1 || points > 72) return Fail("point size " + std::to_string(points) + " is out of range");
            if (!Text(2, "the face name", dialog_.face)) return false;
            if (dialog_.face.empty() || dialog_.face.size() > 31) return Fail("face name must have 1 to 31 bytes");
            dialog_.pointSize = static_cast<uint16_t>(points);
            dialog_.style |= kSetFont;
            return true;
        }
        return Control();
    }

    bool Define() {
        if (!Count(3, "define")) return false;
        const Token& name = tokens_[1];
        uint32_t known = 0;
        if (name.type != TokenType::Word || name.text == "NOT" || LookUpDialogName(name.text, known))
            return Fail("define needs a name of its own");
        if (defines_.count(name.text)) return Fail(name.text + " is defined twice");
        int64_t v = 0;
        if (!Value(2, "the value", v)) return false;
        defines_[name.text] = v;
        return true;
    }

    bool BeginDialog() {
        if (open_) return Fail("dialog " + std::to_string(dialog_.id) + " has no end before the next dialog");
        if (!Count(6, "dialog")) return false;
        int64_t id = 0;
        if (!Value(1, "the dialog id", id)) return false;
        if (id < 1 || id > 65535) return Fail("dialog id " + std::to_string(id) + " is out of range 1-65535");
        if (!ids_.insert(static_cast<uint32_t>(id)).second)
            return Fail("dialog " + std::to_string(id) + " is defined twice");
        dialog_ = DialogTemplate{};
        dialog_.id = static_cast<uint32_t>(id);
        dialog_.line = line_;
        dialog_.style = kDialogDefault | kSetFont;
        dialog_.pointSize = 8;  // the message font's size
        dialog_.face = "MS Shell Dlg";
        open_ = true;
        return Coordinate(2, "x", false, dialog_.x) && Coordinate(3, "y", false, dialog_.y) &&
               Coordinate(4, "width", true, dialog_.cx) && Coordinate(5, "height", true, dialog_.cy);
    }

    bool Control() {
        const std::string& keyword = tokens_[0].text;
        DialogItemTemplate item;
        size_t next = 1;
        if (keyword == "control") {
            if (!Text(1, "the class name", item.className)) return false;
            if (item.className.empty()) return Fail("empty class name");
            std::transform(item.className.begin(), item.className.end(), item.className.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            item.style = kChildVisible;
            next = 2;
        } else {
            auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [&](const Kind& k) { return k.keyword == keyword; });
            if (kind == std::end(kKinds)) return Fail("unknown keyword " + keyword);
            item.className = kind->className;
            item.style = kChildVisible | kind->style;
        }
        if (tokens_.size() < next + 6) return Fail(keyword + " needs an id, a text, x, y, width and height");
        int64_t id = 0;
        if (!Value(next, "the control id", id)) return false;
        if (id < -1 || id > 65535) return Fail("control id " + std::to_string(id) + " is out of range -1-65535");
        item.id = static_cast<int32_t>(id);
        if (item.id != -1) {
            for (const auto& other : dialog_.items)
                if (other.id == item.id) return Fail("control id " + std::to_string(id) + " is used twice");
        }
        if (keyword == "icon" || keyword == "bitmap") {
            // The picture is named by its resource id.
            int64_t picture = 0;
            if (!Value(next + 1, "the picture id", picture)) return false;
            if (picture < 1 || picture > 65535) return Fail("picture id " + std::to_string(picture) + " is out of range");
            item.text = "#" + std::to_string(picture);
        } else if (!Text(next + 1, "the control text", item.text)) {
            return false;
        }
        return Coordinate(next + 2, "x", false, item.x) && Coordinate(next + 3, "y", false, item.y) &&
               Coordinate(next + 4, "width", true, item.cx) && Coordinate(next + 5, "height", true, item.cy) &&
               Styles(next + 6, item.style) && (dialog_.items.push_back(std::move(item)), true);
    }

    std::string_view file_;
    std::vector<DialogTemplate>& out_;
    std::string& error_;
    std::vector<Token> tokens_;
    std::map<std::string, int64_t> defines_;
    std::set<uint32_t> ids_;
    DialogTemplate dialog_;
    bool open_ = false;
    int line_ = 0;
};

std::string Literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

bool LookUpDialogName(std::string_view name, uint32_t& value) {
    for (const Name& n : kNames) {
        if (n.name == name) {
            value = n.value;
            return true;
        }
    }
    return false;
}

bool ParseDialogTemplates(std::string_view text, std::string_view fileName, std::vector<DialogTemplate>& out,
                          std::string& error) {
    error.clear();
    return Reader(fileName, out, error).Run(text);
}

std::string DialogTableSource(std::vector<DialogTemplate> dialogs) {
    std::sort(dialogs.begin(), dialogs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });

    std::ostringstream out;
    out << "// Generated by orvdlgc from the dialog templates; do not edit.\n"
           "#include <win/resources.h>\n\nnamespace {\n\n";
    for (const auto& d : dialogs) {
        if (d.items.empty()) continue;
        out << "const OrvDialogItemResource kItems" << d.id << "[] = {\n";
        for (const auto& item : d.items) {
            out << "    {" << Literal(item.className) << ", " << item.id << ", " << Literal(item.text) << ", "
                << item.style << "u, " << item.exStyle << "u, " << item.x << ", " << item.y << ", " << item.cx << ", "
                << item.cy << "},\n";
        }
        out << "};\n";
    }
    out << "\nconst OrvDialogResource kDialogs[] = {\n";
    for (const auto& d : dialogs) {
        out << "    {" << d.id << "u, " << Literal(d.caption) << ", " << d.style << "u, " << d.exStyle << "u, " << d.x
            << ", " << d.y << ", " << d.cx << ", " << d.cy << ", " << d.pointSize << ", " << Literal(d.face) << ", "
            << d.items.size() << "u, " << (d.items.empty() ? std::string("nullptr") : "kItems" + std::to_string(d.id))
            << "},\n";
    }
    if (dialogs.empty()) out << "    {0u, \"\", 0u, 0u, 0, 0, 0, 0, 0, \"\", 0u, nullptr},\n";
    out << "};\n\n}  // namespace\n\n"
           "extern \"C\" __attribute__((visibility(\"default\"))) const OrvDialogResource* OrvDialogTable("
           "uint32_t* count) {\n    *count = "
        << dialogs.size() << "u;\n    return kDialogs;\n}\n";
    return out.str();
}

}  // namespace orv
