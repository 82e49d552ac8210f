/*
 * Exercises INI access through CIniFile, win.ini access through CProfile, the renaming of keys
 * within a section, and font substitution from the registry. Input is either written through the
 * Windows calls and classes or placed straight in the emulated Windows folder, then read back.
 * CIniFile hands back null for a missing or empty string. Key listing is a walk with state:
 * GetFirstKey starts it and GetNextKey continues it on the same object.
 */
#include <win/error.h>
#include <win/file.h>
#include <win/registry.h>
#include <win/profile.h>
#include <win/msgbox.h>

#include <gtest/gtest.h>
#include <tchar.h>

#include <string>

#include "IniFile.h"
#include "TestMachine.h"

namespace {

using orv::test::TestMachine;
using String = std::basic_string<TCHAR>;

class IniFileTest : public orv::test::MachineTest {
protected:
    void SetUp() override { orv::TakeMessageBoxes(); }
    std::string Windows(const std::string& name) { return machine.DriveC("Windows/" + name); }
    // Building a string from null is undefined, so null becomes visible text and a failed lookup
    // shows as a mismatch instead of a crash.
    static String Str(LPCTSTR text) { return text ? String(text) : String(TEXT("<null>")); }
};

TEST_F(IniFileTest, ReadsAndWritesValues) {
    CIniFile ini(TEXT("C:\\Windows\\orv2.ini"));
    EXPECT_TRUE(ini.WriteString(TEXT("Setup"), TEXT("Name"), TEXT("Orbisk")));
    EXPECT_TRUE(ini.WriteString(TEXT("Setup"), TEXT("Empty"), TEXT("")));
    EXPECT_TRUE(ini.WriteFormat(TEXT("Setup"), TEXT("Number"), TEXT("%d-%s"), 12, TEXT("x")));
    EXPECT_EQ(String(TEXT("Orbisk")), Str(ini.GetString(TEXT("setup"), TEXT("name"))));
    EXPECT_EQ(nullptr, ini.GetString(TEXT("Setup"), TEXT("Empty")));  // empty is as good as missing
    EXPECT_EQ(nullptr, ini.GetString(TEXT("Setup"), TEXT("Missing")));
    // The stored text is "12-x"; GetInt takes the leading digits and stops at the dash.
    EXPECT_EQ(12u, ini.GetInt(TEXT("Setup"), TEXT("Number"), 0));
    EXPECT_EQ(5u, ini.GetInt(TEXT("Setup"), TEXT("Missing"), 5));
    TCHAR buffer[4];
    // Four characters hold three letters and the NUL, so "Orbisk" is cut to "Orb" and the answer
    // leaves the NUL out.
    EXPECT_EQ(3u, ini.GetStringTo(TEXT("Setup"), TEXT("Name"), buffer, 4));
    EXPECT_TRUE(ini.DeleteKey(TEXT("Setup"), TEXT("Name")));
    EXPECT_EQ(nullptr, ini.GetString(TEXT("Setup"), TEXT("Name")));

    // A formatted value longer than the result buffer is written whole.
    String longText(700, TEXT('v'));
    EXPECT_TRUE(ini.WriteFormat(TEXT("Setup"), TEXT("Long"), TEXT("<%s>"), longText.c_str()));
    TCHAR whole[1024];
    // 1 + 700 + 1 = 702 characters reach the file; GetString then cuts the same value to its
    // result buffer, less the NUL.
    EXPECT_EQ(702u, ini.GetStringTo(TEXT("Setup"), TEXT("Long"), whole, 1024));
    EXPECT_EQ(size_t(CIniFile::kResultSize - 1), Str(ini.GetString(TEXT("Setup"), TEXT("Long"))).size());
}

TEST_F(IniFileTest, ListsEveryKeyOfALargeSection) {
    std::string text = "[Big]\r\n";
    for (int i = 0; i < 3000; ++i) text += "Key" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i) + "=1\r\n";
    TestMachine::WriteFile(Windows("big.ini"), text);  // 3000 names of 15 characters: 48,000 with their NULs
    CIniFile ini(TEXT("big.ini"));
    int count = 0;
    String last;
    for (LPCTSTR key = ini.GetFirstKey(TEXT("big")); key; key = ini.GetNextKey()) {
        ++count;
        last = key;
    }
    EXPECT_EQ(3000, count);
    // This is the name made from i = 2999, padded to twelve digits; reaching it proves that the
    // listing was not cut short by a smaller buffer.
    EXPECT_EQ(String(TEXT("Key000000002999")), last);
    EXPECT_EQ(nullptr, ini.GetFirstKey(TEXT("none")));
}

TEST_F(IniFileTest, ProfileReadsWinIni) {
    ASSERT_TRUE(WriteProfileString(TEXT("Intl"), TEXT("sList"), TEXT(";")));
    ASSERT_TRUE(WriteProfileString(TEXT("Devices"), TEXT("P1"), TEXT("winspool,Ne00:")));
    ASSERT_TRUE(WriteProfileString(TEXT("Devices"), TEXT("P2"), TEXT("winspool,Ne01:")));
    CProfile profile;
    EXPECT_EQ(String(TEXT(";")), Str(profile.GetString(TEXT("intl"), TEXT("slist"), TEXT(","))));
    EXPECT_EQ(String(TEXT(",")), Str(profile.GetString(TEXT("intl"), TEXT("sDecimal"), TEXT(","))));
    EXPECT_EQ(nullptr, profile.GetString(TEXT("intl"), TEXT("sDecimal"), nullptr));
    String keys;
    for (LPCTSTR key = profile.GetFirstKey(TEXT("Devices")); key; key = profile.GetNextKey()) keys += String(key) + TEXT(";");
    EXPECT_EQ(String(TEXT("P1;P2;")), keys);
}

TEST_F(IniFileTest, RewriteEntryRenamesKeysOfOneSectionOnly) {
    std::string longLine(40000, 'L');
    TestMachine::WriteFile(Windows("wininit.ini"), "[Other]\nNUL1=keep\n[rename]\r\nNUL=C:\\old.tmp\r\nNUL1=C:\\a b.tmp\n"
                                                   "nul1=other case\n NUL1=indented\nlong=" + longLine + "\nNUL1=C:\\c.tmp");
    CIniFile ini(TEXT("C:\\Windows\\wininit.ini"));
    // Two lines qualify: the one with C:\a b.tmp and the last. The section name is matched without
    // regard to case, but the key must match in case and start its line, so nul1 and the indented
    // NUL1 stay, as does the one in [Other].
    EXPECT_EQ(2, ini.RewriteEntry(TEXT("Rename"), TEXT("NUL1"), TEXT("NUL")));
    // Rewriting turns bare LF into CRLF but adds no line end after the last line; the line with
    // 40,000 letters must come through whole.
    EXPECT_EQ("[Other]\r\nNUL1=keep\r\n[rename]\r\nNUL=C:\\old.tmp\r\nNUL=C:\\a b.tmp\r\nnul1=other case\r\n"
              " NUL1=indented\r\nlong=" + longLine + "\r\nNUL=C:\\c.tmp",
              TestMachine::ReadFile(Windows("wininit.ini")));
    EXPECT_EQ(0, ini.RewriteEntry(TEXT("rename"), TEXT("NUL1"), TEXT("NUL")));
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());

    CIniFile missing(TEXT("C:\\Windows\\missing.ini"));
    // A missing file also answers 0, so it is the message box that tells it from a section without
    // matches.
    EXPECT_EQ(0, missing.RewriteEntry(TEXT("rename"), TEXT("NUL1"), TEXT("NUL")));
    auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::string::npos, boxes[0].text.find("missing.ini"));
}

// The fields of a LOGFONT that substitution touches.
struct FontDescription {
    TCHAR lfFaceName[32];
    BYTE lfCharSet;
};

TEST_F(IniFileTest, FontSubstitutes) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                                            TEXT("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes"), 0,
                                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    auto set = [&](LPCTSTR name, LPCTSTR value) {
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                      static_cast<DWORD>((_tcslen(value) + 1) * sizeof(TCHAR)));
    };
    set(TEXT("Helv"), TEXT("MS Sans Serif"));
    set(TEXT("Arial,161"), TEXT("Arial Greek,161"));
    set(TEXT("Times,204"), TEXT("Times Cyr"));
    set(TEXT("Long"), TEXT("A face name far longer than the thirty-one characters a LOGFONT holds"));
    RegCloseKey(key);

    struct Case {
        LPCTSTR face;
        BYTE charSet;
        int result;
        LPCTSTR newFace;
        BYTE newCharSet;
    } cases[] = {
        {TEXT("Helv"), 0, 1, TEXT("MS Sans Serif"), 0},
        {TEXT("Arial"), 161, 1, TEXT("Arial Greek"), 161},
        {TEXT("Times"), 204, 1, TEXT("Times Cyr"), 204},
        {TEXT("Arial"), 0, 0, TEXT("Arial"), 0},
        {TEXT("Long"), 0, 0, TEXT("Long"), 0},
    };
    // A face with a character set is found under "Arial,161", whose value splits back into face
    // and set. "Times Cyr" names no set, so 204 stays. Arial with set 0 has no entry, and the long
    // substitute does not fit 31 characters plus NUL, so both fonts are left as they were rather
    // than given a cut name.
    for (const auto& c : cases) {
        FontDescription font{};
        _tcscpy(font.lfFaceName, c.face);
        font.lfCharSet = c.charSet;
        EXPECT_EQ(c.result, SubstituteFont(&font));
        EXPECT_EQ(String(c.newFace), String(font.lfFaceName));
        EXPECT_EQ(c.newCharSet, font.lfCharSet);
    }
}

}  // namespace
