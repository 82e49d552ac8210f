/*
 * Checks the helpers behind the user interface: list searches and sorts, font metrics, rectangle
 * fitting, text replacement and starting a program on a file. The searches answer positions
 * counted from 1, with 0 for not found. The text and list tests work on values alone, while the
 * RunWithFile tests run on a test machine with real scripts, and read the outcome from a log file
 * or from the recorded message boxes.
 */
#include <TextDC.h>
#include <UiUtil.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <thread>

#include "ErrorReport.h"
#include "TestMachine.h"

namespace {

CDWordArray* Make(std::initializer_list<DWORD> values, CDWordArray& list) {
    for (DWORD v : values) list.Add(v);
    return &list;
}

TEST(UiUtilTest, FindInDWordArray) {
    CDWordArray list;
    Make({7, 0xFFFF0000, 7, 3}, list);
    // count limits the search: 3 is the fourth value, so a count of 3 misses it, while 100 is cut
    // to the whole list, as -1 means. The value 7 occurs twice and the first position wins.
    struct Case {
        DWORD value;
        int count;
        int found;
    } cases[] = {{7, -1, 1}, {3, -1, 4}, {3, 3, 0}, {0xFFFF0000, 2, 2}, {9, -1, 0}, {3, 100, 4}, {7, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.found, FindInDWordArray(&list, c.value, c.count)) << c.value;
    CDWordArray empty;
    EXPECT_EQ(0, FindInDWordArray(&empty, 0, -1));
}

TEST(UiUtilTest, SortDWordListSortsUnsignedAndOnlyTheCountGiven) {
    CDWordArray list;
    Make({0x0001FFFF, 5, 0x00010000, 0xFFFFFFFF, 1}, list);
    // Only the first three values are ordered, so 0xFFFFFFFF stays fourth. Read as signed it would
    // be -1, and the full sort below would put it first instead of last.
    SortDWordList(&list, 3);
    EXPECT_EQ(5u, list[0]);
    EXPECT_EQ(0x00010000u, list[1]);
    EXPECT_EQ(0x0001FFFFu, list[2]);
    EXPECT_EQ(0xFFFFFFFFu, list[3]);
    SortDWordList(&list, -1);
    EXPECT_EQ(1u, list[0]);
    EXPECT_EQ(0xFFFFFFFFu, list[4]);
    SortDWordList(&list, 99);  // beyond the list: the whole list
    EXPECT_EQ(1u, list[0]);
}

TEST(TextDCTest, ScreenContextKeepsTheSelectedFontsMetrics) {
    CScreenDC dc;
    ASSERT_NE(nullptr, dc.GetSafeHdc());
    LOGFONTA lf{};
    // A negative height asks for the em height, here 1000 pixels, so the large ascent expected
    // below comes from this font and not from the one selected before.
    lf.lfHeight = -1000;
    lstrcpyA(lf.lfFaceName, "Arial");
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    CFont* previous = dc.SelectObject(&font);
    ASSERT_NE(nullptr, previous);
    TEXTMETRICA direct{};
    ASSERT_TRUE(::GetTextMetricsA(dc.GetSafeHdc(), &direct));
    EXPECT_EQ(direct.tmAscent, dc.m_textMetrics.tmAscent);
    EXPECT_EQ(direct.tmHeight + direct.tmExternalLeading, dc.m_lineHeight);
    EXPECT_GT(dc.m_textMetrics.tmAscent, 800);
    int widths[3] = {};
    ASSERT_TRUE(dc.GetCharWidths('a', 'c', widths));
    EXPECT_EQ(widths[1], dc.GetCharWidth('b'));
    EXPECT_GT(widths[0], 0);
    EXPECT_FALSE(dc.GetCharWidths('c', 'a', widths));
    OUTLINETEXTMETRICA* outline = dc.GetOutlineMetrics();
    ASSERT_NE(nullptr, outline);
    EXPECT_EQ(direct.tmAscent, outline->otmTextMetrics.tmAscent);
    std::free(outline);
    dc.SelectObject(previous);
}

}  // namespace

namespace {

TEST(UiUtilTest, FitRectAspectKeepsTheProportionsAndCentres) {
    // The smaller scale wins and the spare space is halved: 200 by 100 in a 100 square becomes 100
    // by 50, with 25 above and below. In the last row the width would give a height of 50, over
    // the 40 allowed, so it becomes 80 by 40 with 10 on each side.
    struct Case {
        RECT bounds, r, expected;
    } cases[] = {
        {{0, 0, 100, 100}, {0, 0, 200, 100}, {0, 25, 100, 75}},
        {{0, 0, 100, 100}, {0, 0, 100, 200}, {25, 0, 75, 100}},
        {{0, 0, 100, 40}, {0, 0, 200, 100}, {10, 0, 90, 40}},  // too tall by width: fit by height
    };
    for (const Case& c : cases) {
        RECT r = c.r;
        FitRectAspect(c.bounds, &r);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    POINT p;
    RotatePoint(&p, POINT{20, 10}, 3.14159265358979 / 2, 10, 10);  // a quarter turn: right goes up
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 0);
}

TEST(UiUtilTest, SplittingAndReplacingStrings) {
    CStringArray keywords;
    keywords.Add("K1");
    keywords.Add("K2");
    CStringArray pieces;
    // Text before the first keyword is dropped, case is ignored, and pieces under the same keyword
    // are joined: K1 collects " a " and " c".
    EXPECT_EQ(SplitByKeywords("lead k1 a K2 b K1 c", keywords, &pieces), 2);
    ASSERT_EQ(pieces.GetSize(), 2);
    EXPECT_STREQ(pieces[0], " a  c");
    EXPECT_STREQ(pieces[1], " b ");
    CStringArray parts;
    EXPECT_EQ(SplitList(" a ; b;c ", &parts, ";"), 3);
    EXPECT_STREQ(parts[0], "a");
    EXPECT_STREQ(parts[2], "c");
    CString text = "Open %1 now";
    EXPECT_TRUE(ReplaceFirst(text, "%1", "\"x\"", TRUE));
    EXPECT_STREQ(text, "Open \"x\" now");
    EXPECT_FALSE(ReplaceFirst(text, "missing", "y", FALSE));
    EXPECT_TRUE(ReplaceFirst(text, "OPEN", "Show", FALSE));
    EXPECT_STREQ(text, "Show \"x\" now");
    // Both signs of the doubled ampersand go too, which leaves two spaces and no literal
    // ampersand.
    EXPECT_STREQ(RemoveAmpersandsFromString("&File && &Edit"), "File  Edit");
    CStringArray names;
    names.Add("beta");
    names.Add("Alpha");
    names.Add("gamma");
    SortStringArrayNoCase(&names, -1);
    EXPECT_STREQ(names[0], "Alpha");
    EXPECT_EQ(FindInStringArray(&names, "GAMMA"), 3);
    EXPECT_EQ(FindInStringArray(&names, "delta"), 0);
}

// The template's own %1s take the path, in one pass: a path that holds "%1" itself is
// never searched again (which once looped for ever).
TEST(UiUtilTest, CommandWithFileReplacesOnlyTheTemplatesPlaceholders) {
    // Quotes already around %1 are not doubled, and quotes are added where the template has none.
    // In %%1 the first percent sign stays and the second starts the placeholder.
    struct Case {
        const char* command;
        const char* path;
        const char* expected;
    } cases[] = {
        {"prog %1", "C:\\a.pdf", "prog \"C:\\a.pdf\""},
        {"prog \"%1\"", "C:\\a.pdf", "prog \"C:\\a.pdf\""},
        {"prog %1", "C:\\Invoice %1 final.pdf", "prog \"C:\\Invoice %1 final.pdf\""},
        {"prog \"%1\" --copy %1", "C:\\Sale 50%1 off.pdf",
         "prog \"C:\\Sale 50%1 off.pdf\" --copy \"C:\\Sale 50%1 off.pdf\""},
        {"prog \"%1\"", "C:\\\"%1\".pdf", "prog \"C:\\\"%1\".pdf\""},
        {"prog %2 %%1", "C:\\x.pdf", "prog %2 %\"C:\\x.pdf\""},
        {"prog", "C:\\x.pdf", "prog"},
        {"prog %", "C:\\x.pdf", "prog %"},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandWithFile(c.command, c.path), c.expected) << c.command << " / " << c.path;
}

// Children of this process that have ended and were never reaped.
int Zombies() {
    int count = 0;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // A process that ended meanwhile leaves the text empty and is skipped below. The program
        // name stands in parentheses and may itself hold spaces or a parenthesis, so the last one
        // is sought; the state letter follows two characters on, and then the parent's id.
        size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size()) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &parent) == 2 && parent == getpid() && state == 'Z')
            ++count;
    }
    if (proc) closedir(proc);
    return count;
}

using RunWithFileTest = orv::test::MachineTest;

// The program the user named is one of this system's: it gets the file's native path, and
// is reaped once it ends.
TEST_F(RunWithFileTest, TheProgramGetsTheNativePathAndIsReaped) {
    const std::string script = machine.Root() + "/logargs.sh", log = machine.Root() + "/args.log";
    // The script writes one argument per line to a .part file and renames it, so the log appears
    // complete or not at all; a path split at its spaces would show as several lines.
    orv::test::TestMachine::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + log + ".part\" && mv \"" + log +
                                                  ".part\" \"" + log + "\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    const std::string command = "Z:" + script + " %1";
    ASSERT_TRUE(RunWithFile(command.c_str(), "C:\\Out\\Sale 50%1 off.pdf"));
    // RunWithFile may return before the program is done, so the test polls; one limit of 60
    // seconds covers both the log and the reaping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access(log.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(access(log.c_str(), F_OK), 0) << "the program never wrote its arguments";
    EXPECT_EQ(orv::test::TestMachine::ReadFile(log), machine.DriveC("Out/Sale 50%1 off.pdf") + "\n");
    while (Zombies() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Zombies(), 0) << "the ended program was never reaped";
}

// A program that cannot be started is told, with the command as it was run and why: one
// that is missing, and one that may not be run.
TEST_F(RunWithFileTest, AProgramThatCannotBeStartedIsToldWithItsCommandAndWhy) {
    HMODULE resources = LoadLibraryA("orvr232.dll");
    ASSERT_NE(resources, nullptr);
    // The message texts come from this library; it is taken out of use before it is freed at the
    // end.
    SetResourceInstance(resources);
    const std::string plain = machine.Root() + "/plain.sh";
    orv::test::TestMachine::WriteFile(plain, "#!/bin/sh\n");
    ASSERT_EQ(chmod(plain.c_str(), 0600), 0);
    struct Case {
        std::string program;
        const char* why;
    } cases[] = {{machine.Root() + "/missing", "cannot find the file"}, {plain, "Access is denied"}};
    orv::TakeMessageBoxes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_FALSE(RunWithFile((c.program + " %1").c_str(), "C:\\Out\\a.pdf"));
        const std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        // The box must show the command after replacement, with the native path in quotes, not the
        // template with its %1.
        EXPECT_NE(boxes[0].text.find(c.program + " \"" + machine.DriveC("Out/a.pdf") + "\""), std::string::npos)
            << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.why), std::string::npos) << boxes[0].text;
    }
    SetResourceInstance(nullptr);
    FreeLibrary(resources);
}

}  // namespace
