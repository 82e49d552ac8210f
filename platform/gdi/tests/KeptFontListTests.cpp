// The font list kept between processes: its layout read from bytes laid out by hand and
// refused when damaged, and programs that list and link fonts through it in a fontconfig
// world of the test's own, with fonts added and the list damaged between them.
#include <win/file.h>
#include <win/sync.h>
#include <win/process.h>
#include <TestMachine.h>
#include <Waiting.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "../src/FontCatalog.h"
#include "../src/KeptFontList.h"
#include "FontTestSupport.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using orv::gdi::KeptFontList;
using orv::gdi::PathStamp;

// ---- the layout --------------------------------------------------------------------------

struct Bytes {
    std::string b;
    Bytes& U8(uint8_t v) { return b.push_back(static_cast<char>(v)), *this; }
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& Str(const std::string& s) { return U32(static_cast<uint32_t>(s.size())), b += s, *this; }
    Bytes& Wide(const std::u16string& s) {
        U32(static_cast<uint32_t>(s.size()));
        for (char16_t c : s) U8(static_cast<uint8_t>(c)).U8(static_cast<uint8_t>(c >> 8));
        return *this;
    }
    // The 64-bit FNV-1a hash of every byte so far.
    Bytes& Hash() {
        uint64_t h = 14695981039346656037ull;
        for (char c : b) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
        return U64(h);
    }
};

// One of each record: an environment variable, a stamp, a face with two names, a link.
std::string HandLaidList() {
    Bytes w;
    w.b = "ORVFONTS";
    w.U32(5).U32(21401);
    w.U32(1).Str("HOME=/home/ann");
    w.U32(1).Str("/etc/fonts").U8(1).U64(2049).U64(77).U64(4096).U64(1700000000).U64(5);
    w.U32(1).Str("/f/a.ttf").U32(1).U32(2).Wide(u"Ann Sans").Wide(u"Ann Sans Bold").Wide(u"Ann Sans").Wide(u"Bold");
    w.U32(700).U8(0).U32(5).U32(0x3);
    w.U32(1).Wide(u"Ann Sans").U32(400).U8(1).U32(0x2603).U8(2).Wide(u"Bea Sans");
    return w.Hash().b;
}

TEST(KeptFontListLayout, ReadsTheFieldsLaidOutByHandAndWritesThemBack) {
    KeptFontList list;
    std::string why;
    ASSERT_TRUE(list.Decode(HandLaidList(), why)) << why;
    EXPECT_EQ(list.fontconfigVersion, 21401u);
    EXPECT_EQ(list.environment, std::vector<std::string>{"HOME=/home/ann"});
    ASSERT_EQ(list.stamps.size(), 1u);
    const PathStamp& s = list.stamps[0];
    EXPECT_TRUE(s.exists);
    EXPECT_EQ(std::tie(s.path, s.device, s.inode, s.size, s.seconds, s.nanoseconds),
              std::make_tuple(std::string("/etc/fonts"), uint64_t(2049), uint64_t(77), uint64_t(4096),
                              int64_t(1700000000), int64_t(5)));
    ASSERT_EQ(list.faces.size(), 1u);
    const auto& f = list.faces[0];
    EXPECT_EQ(f.path, "/f/a.ttf");
    EXPECT_EQ(f.index, 1);
    EXPECT_EQ(f.names, (std::vector<std::u16string>{u"Ann Sans", u"Ann Sans Bold"}));
    EXPECT_EQ(f.family, u"Ann Sans");
    EXPECT_EQ(f.style, u"Bold");
    EXPECT_EQ(std::tie(f.weight, f.italic, f.widthClass, f.charsets), std::make_tuple(700, false, 5, 3u));
    ASSERT_EQ(list.linked.size(), 1u);
    EXPECT_EQ(list.linked[0].first, orv::gdi::LinkKey(u"Ann Sans", 400, true, 0x2603, orv::gdi::Presentation::Text));
    EXPECT_EQ(list.linked[0].second, u"Bea Sans");
    EXPECT_EQ(list.Encode(), HandLaidList());
}

TEST(KeptFontListLayout, DamageIsRefusedWithWhereItWasFound) {
    const std::string whole = HandLaidList();
    KeptFontList list;
    std::string why;
    for (size_t n = 0; n < whole.size(); ++n) {
        why.clear();
        EXPECT_FALSE(list.Decode(whole.substr(0, n), why)) << "cut to " << n;
        EXPECT_NE(why.find("offset"), std::string::npos) << why;
    }
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::string damaged = whole;
        for (uint8_t b : bytes) damaged[at++] = static_cast<char>(b);
        return damaged;
    };
    const size_t faceCount = 8 + 8 + 4 + 4 + 14 + 4 + 4 + 10 + 41;
    const struct {
        std::string bytes;
        const char* reason;
    } damaged[] = {
        {"ORVFONTX" + whole.substr(8), "not a kept font list"},
        {with(8, {1}), "another layout"},
        {with(faceCount, {0xFF, 0xFF, 0xFF, 0xFF}), "a count exceeds"},
        {with(faceCount + 4, {0xF0, 0xFF, 0xFF, 0x7F}), "a string is longer"},
        {with(16 + 4 + 4 + 14 + 4 + 4 + 10, {2}), "a flag is neither"},
        // The link's presentation: after it only the found family and the hash.
        {with(whole.size() - 8 - (4 + 2 * 8) - 1, {3}), "presentation is none known"},
        {whole + '\0', "bytes follow"},
        // Torn by a power cut: zeros where a path was, every field still well formed.
        {with(16 + 4 + 4 + 14 + 4 + 4, {0, 0, 0, 0}), "the hash does not match"},
    };
    for (const auto& d : damaged) {
        why.clear();
        EXPECT_FALSE(list.Decode(d.bytes, why)) << d.reason;
        EXPECT_NE(why.find(d.reason), std::string::npos) << why;
    }
    EXPECT_TRUE(list.faces.empty()) << "nothing of a refused list is taken";
}

TEST(KeptFontListLayout, StillTrueWhileNothingItRestsOnChanged) {
    TestMachine machine;
    const std::string file = machine.Root() + "/stamped", gone = machine.Root() + "/absent";
    TestMachine::WriteFile(file, "one");
    KeptFontList list;
    list.fontconfigVersion = 7;
    list.environment = KeptFontList::CurrentEnvironment();
    list.stamps = {PathStamp::Of(file), PathStamp::Of(gone)};
    std::string why;
    EXPECT_TRUE(list.StillTrue(7, why)) << why;
    EXPECT_FALSE(list.StillTrue(8, why));

    const char* lang = std::getenv("LANG");
    const std::string saved = lang ? lang : "";
    setenv("LANG", "xx_XX.UTF-8", 1);
    EXPECT_FALSE(list.StillTrue(7, why));
    EXPECT_EQ(why, "made in another environment");
    lang ? setenv("LANG", saved.c_str(), 1) : unsetenv("LANG");

    TestMachine::WriteFile(gone, "");
    EXPECT_FALSE(list.StillTrue(7, why));
    EXPECT_EQ(why, gone + " changed");
    fs::remove(gone);
    TestMachine::WriteFile(file, "three");
    EXPECT_FALSE(list.StillTrue(7, why));
    EXPECT_EQ(why, file + " changed");
}

// ---- programs that use it ----------------------------------------------------------------

// What a program sees of the fonts: the families listed, the outline of a character that
// Liberation Sans lacks (drawn from a face that has it), and whether it loaded fontconfig.
int PlayFontReport(const std::string& role, const std::vector<std::string>&) {
    const char* report = std::getenv("ORV_FONT_REPORT");
    if (role != "font-report" || !report) return -1;
    std::ofstream out(report);
    const std::vector<std::string> listed = EnumeratedFamilies();
    for (const auto& family : std::set<std::string>(listed.begin(), listed.end())) out << "family " << family << "\n";
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontW(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Liberation Sans");
    HGDIOBJ old = SelectObject(dc, font);
    static const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS metrics{};
    const DWORD size = GetGlyphOutlineW(dc, 0x2603, GGO_NATIVE, &metrics, 0, nullptr, &identity);
    std::string outline(size == GDI_ERROR ? 0 : size, '\0');
    GetGlyphOutlineW(dc, 0x2603, GGO_NATIVE, &metrics, size, outline.data(), &identity);
    out << "linked " << std::hash<std::string>()(outline) << " " << outline.size() << "\n";
    out << "fontconfig " << orv::gdi::FontCatalog::Instance().FontconfigLoaded() << "\n";
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    out.close();
    // Through exit, as a program ends: what it linked is kept then.
    std::exit(out ? 0 : 3);
}

const bool g_fontRoles = RegisterRolePlayer(PlayFontReport);

struct Report {
    std::vector<std::string> families;
    std::string linked;
    bool fontconfig = false;
};

// A fontconfig of this test's own: one folder of fonts, its cache in the machine.
class KeptFontListTest : public MachineTest {
protected:
    void SetUp() override {
        world_ = machine.Root() + "/fontworld";
        fs::create_directories(world_ + "/fonts");
        fs::create_directories(world_ + "/cache");
        TestMachine::WriteFile(world_ + "/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + world_ +
                                                           "/fonts</dir>\n  <cachedir>" + world_ +
                                                           "/cache</cachedir>\n</fontconfig>\n");
        AddFont(kLiberation + "LiberationSans-Regular.ttf");
        AddFont(kDejaVu + "DejaVuSans.ttf");
        const char* saved = std::getenv("FONTCONFIG_FILE");
        savedConfig_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv("FONTCONFIG_FILE", (world_ + "/fonts.conf").c_str(), 1);
    }
    void TearDown() override {
        savedConfig_ ? setenv("FONTCONFIG_FILE", savedConfig_->c_str(), 1) : unsetenv("FONTCONFIG_FILE");
    }

    // A font copied in. The folder's time is set a minute back, and a second further back
    // at every change, so that no change falls in the seconds a list is not kept in.
    void AddFont(const std::string& file) {
        fs::copy_file(file, world_ + "/fonts/" + fs::path(file).filename().string());
        const timespec back[2] = {{0, UTIME_OMIT}, {minuteAgo_ - changes_++, 0}};
        for (const std::string& path : {world_, world_ + "/fonts", world_ + "/fonts.conf"})
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), back, 0), 0) << path;
    }

    std::string KeptFile() const {
        return machine.Root() + "/drive_c/Documents and Settings/" + orv::UserName() +
               "/Local Settings/Application Data/fontlist.dat";
    }

    Report Run() {
        const std::string path = machine.Root() + "/report" + std::to_string(runs_++);
        void* process = nullptr;
        Report report;
        setenv("ORV_FONT_REPORT", path.c_str(), 1);
        EXPECT_TRUE(StartCopy(machine, "font-report", "", &process));
        unsetenv("ORV_FONT_REPORT");
        if (!process) return report;
        EXPECT_EQ(WaitForSingleObject(process, kPatienceMs), WAIT_OBJECT_0) << "the font report did not end";
        DWORD code = 1;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        EXPECT_EQ(code, 0u);
        std::istringstream in(TestMachine::ReadFile(path));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("family ", 0) == 0) report.families.push_back(line.substr(7));
            if (line.rfind("linked ", 0) == 0) report.linked = line.substr(7);
            if (line == "fontconfig 1") report.fontconfig = true;
        }
        return report;
    }

    std::string world_;
    std::optional<std::string> savedConfig_;
    const time_t minuteAgo_ = time(nullptr) - 60;
    int changes_ = 0;
    int runs_ = 0;
};

TEST_F(KeptFontListTest, LaterProgramsListAndLinkWithoutFontconfigUntilTheFontsChange) {
    const std::vector<std::string> two = {"DejaVu Sans", "Liberation Sans"};
    const Report first = Run();
    EXPECT_EQ(first.families, two);
    EXPECT_TRUE(first.fontconfig);
    ASSERT_NE(first.linked, "");
    EXPECT_NE(first.linked.substr(first.linked.find(' ')), " 0") << "the snowman comes from DejaVu Sans";
    struct stat st{};
    ASSERT_EQ(stat(KeptFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const Report second = Run();
    EXPECT_EQ(second.families, two);
    EXPECT_EQ(second.linked, first.linked);
    EXPECT_FALSE(second.fontconfig) << "listed and linked from the kept list";

    // A font installed: the next program lists it, through fontconfig.
    AddFont(kLiberation + "LiberationSerif-Regular.ttf");
    const Report third = Run();
    EXPECT_EQ(third.families, (std::vector<std::string>{"DejaVu Sans", "Liberation Sans", "Liberation Serif"}));
    EXPECT_TRUE(third.fontconfig);
    EXPECT_EQ(third.linked, first.linked);
    EXPECT_FALSE(Run().fontconfig);

    // A damaged list is made again, and what a program sees does not change.
    const std::string kept = TestMachine::ReadFile(KeptFile());
    for (const std::string& damage : {kept.substr(0, kept.size() / 2), std::string("ORVFONTS"), std::string()}) {
        TestMachine::WriteFile(KeptFile(), damage);
        chmod(KeptFile().c_str(), 0600);
        const Report again = Run();
        EXPECT_EQ(again.families, third.families);
        EXPECT_EQ(again.linked, first.linked);
        EXPECT_TRUE(again.fontconfig);
    }
    EXPECT_FALSE(Run().fontconfig);

    // Nor is a list used that another user could have written.
    chmod(KeptFile().c_str(), 0622);
    EXPECT_TRUE(Run().fontconfig);
}

}  // namespace
}  // namespace orv::test
