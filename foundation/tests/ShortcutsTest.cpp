// Shortcut files and the product's printers: shortcuts to files and to printers read back,
// the SendTo and Start-menu cleaning, and the settings written for a product printer.
#include <gtest/gtest.h>
#include <win/printdc.h>
#include <win/user.h>
#include <win/version.h>
#include <win/msgbox.h>

#include <objbase.h>
#include <tchar.h>

#include <cstring>
#include <string>

#include "FoundationTest.h"
#include "Installation.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductPrinters.h"
#include "RegistryKey.h"
#include "ShellFolders.h"
#include "ShellLink.h"
#include "ShortcutCleaner.h"
#include "TestPrinters.h"
#include "XdmRegistry.h"

namespace {

using orv::test::TestMachine;
using orv::test::Utf8;
using String = std::basic_string<TCHAR>;

// The test driver under the product's driver name and under another, each with a printer,
// and a third driver of another name whose graphics file is the product's.
class ShortcutsTest : public orv::test::IdentityTest {
protected:
    void SetUp() override {
        IdentityTest::SetUp();
        // The third list installs an additional library file under the product's graphics name,
        // which the Renamed Driver below refers to.
        ASSERT_NO_FATAL_FAILURE(orv::test::InstallTestLibraries(
            machine, {ORV_SPOOLER_TEST_GRAPHICS, ORV_SPOOLER_TEST_INTERFACE, ORV_SPOOLER_TEST_MONITOR, ""},
            {"orvgraf2-NT.so"}));
        ASSERT_NO_FATAL_FAILURE(orv::test::AddTestPrinter(u"Orbisk 2", u"testgraf.dll", u"Orbisk A"));
        ASSERT_NO_FATAL_FAILURE(orv::test::AddTestPrinter(u"Test Driver", u"testgraf.dll", u"Test Printer"));
        ASSERT_NO_FATAL_FAILURE(orv::test::AddTestPrinter(u"Renamed Driver", u"orvgraf2-NT.dll", u"Module Printer"));
        TCHAR folder[MAX_PATH];
        // The folders are created first and published afterwards, so that GetShellFolder can find
        // them by value name.
        for (int id : {CSIDL_SENDTO, CSIDL_PROGRAMS})
            ASSERT_EQ(SHGetFolderPath(nullptr, id | CSIDL_FLAG_CREATE, nullptr, 0, folder), S_OK);
        orv::PublishShellFolders();
        // Shell links are COM objects, so COM must be initialised on this thread before a test
        // creates or resolves one.
        CoInitialize(nullptr);
    }
    // Uses EXPECT because a function that returns a value cannot contain a fatal ASSERT.
    String Folder(LPCTSTR valueName) {
        TCHAR folder[MAX_PATH];
        EXPECT_GT(GetShellFolder(HKEY_CURRENT_USER, valueName, folder), 0);
        return folder;
    }
    // Asks for attributes only, so it works for folders as well as for files.
    static bool Exists(const String& path) { return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
};

// Writes one shortcut of each kind and reads it back with the matching reader; the file shortcut
// must not pass for a printer's.
TEST_F(ShortcutsTest, ShortcutsToFilesAndPrintersReadBack) {
    const String dir = Folder(TEXT("SendTo"));
    const String file = dir + TEXT("\\file.lnk"), printer = dir + TEXT("\\printer.lnk");
    ASSERT_TRUE(CreateShortcut(TEXT("C:\\Windows\\notepad.exe"), file.c_str(), TEXT("Notes"), TEXT("C:\\Jobs"),
                               SW_SHOWNORMAL, TEXT("/a b"), nullptr, 0));
    CShortcutCleaner cleaner;
    ASSERT_TRUE(cleaner.IsValid());
    TCHAR target[MAX_PATH], workingDir[MAX_PATH], name[256];
    ASSERT_TRUE(cleaner.ResolveLink(file.c_str(), target, workingDir));
    EXPECT_EQ(Utf8(target), "C:\\Windows\\notepad.exe");
    EXPECT_EQ(Utf8(workingDir), "C:\\Jobs");
    EXPECT_FALSE(GetPrinterShortcutTarget(file.c_str(), name, 256));

    ASSERT_TRUE(CreatePrinterShortcut(TEXT("Orbisk A"), printer.c_str()));
    // Without a buffer the call only answers whether the shortcut leads to a printer.
    EXPECT_TRUE(GetPrinterShortcutTarget(printer.c_str(), nullptr, 0));
    ASSERT_TRUE(GetPrinterShortcutTarget(printer.c_str(), name, 256));
    EXPECT_EQ(Utf8(name), "Orbisk A");
    ASSERT_TRUE(GetPrinterShortcutTarget(printer.c_str(), name, 4));  // cut to the buffer
    EXPECT_EQ(Utf8(name), "Orb");
    // The display name must match in exact case.
    EXPECT_FALSE(CreatePrinterShortcut(TEXT("orbisk a"), (dir + TEXT("\\case.lnk")).c_str()));
    EXPECT_FALSE(Exists(dir + TEXT("\\case.lnk")));
}

// An item list is a chain of items, each starting with a two-byte size that includes itself, and a
// zero size ends the chain. The test covers measuring, joining and comparing such lists and
// turning STRRET results into text.
TEST_F(ShortcutsTest, ItemIdListsAndShellTexts) {
    IMalloc* allocator = nullptr;
    ASSERT_EQ(SHGetMalloc(&allocator), S_OK);
    const BYTE empty[2] = {0, 0};
    auto emptyList = reinterpret_cast<LPCITEMIDLIST>(empty);
    // The size leaves out the two-byte terminator, so an empty list measures 0.
    EXPECT_EQ(GetItemIdListSize(emptyList), 0u);
    LPITEMIDLIST both = CombineItemIdLists(allocator, emptyList, emptyList);
    ASSERT_NE(both, nullptr);
    // Joining adds one terminator to the two sizes: 0 + 0 + 2 bytes.
    EXPECT_EQ(allocator->GetSize(both), 2u);
    EXPECT_EQ(both->mkid.cb, 0);
    allocator->Free(both);

    // Two items laid out by hand: 5 bytes holding "ab", then 4 bytes.
    const BYTE bytes[] = {5, 0, 'a', 'b', 0, 4, 0, 'x', 'y', 0, 0};
    auto list = reinterpret_cast<LPCITEMIDLIST>(bytes);
    // 5 + 4 bytes of items; the closing zero size is not counted.
    EXPECT_EQ(GetItemIdListSize(list), 9u);
    EXPECT_TRUE(IsItemIdListPrefix(list, list));
    // The second argument is the possible beginning of the first. This literal holds just the
    // first item and a terminator, so it matches here and fails with the arguments swapped.
    EXPECT_TRUE(IsItemIdListPrefix(list, reinterpret_cast<LPCITEMIDLIST>("\x05\0ab\0\0\0")));
    EXPECT_FALSE(IsItemIdListPrefix(reinterpret_cast<LPCITEMIDLIST>("\x05\0ab\0\0\0"), list));
    LPITEMIDLIST joined = CombineItemIdLists(allocator, list, list);
    EXPECT_EQ(GetItemIdListSize(joined), 18u);
    allocator->Free(joined);

    // Offsets count from the start of the list: 2 skips the first item's size field, and 7 skips
    // the five-byte first item and the second item's size. Offsets at or past the end, and an
    // unknown type, must give empty text.
    struct Case {
        UINT type;
        UINT offset;
        const char* expected;
    } cases[] = {
        {STRRET_OFFSET, 2, "ab"},
        {STRRET_OFFSET, 7, "xy"},  // the text runs to the list's end without a NUL of its own
        {STRRET_OFFSET, 9, ""},    // at the end
        {STRRET_OFFSET, 4000, ""},
        {STRRET_CSTR, 0, "plain"},
        {7, 0, ""},
    };
    for (const Case& c : cases) {
        STRRET text{};
        text.uType = c.type;
        if (c.type == STRRET_CSTR) std::strcpy(text.cStr, "plain");
        else text.uOffset = c.offset;
        // Old content in the buffer proves that an empty result was really written.
        TCHAR out[16] = TEXT("junk");
        StrRetToText(allocator, list, &text, out, 16);
        EXPECT_EQ(Utf8(out), c.expected) << c.type << " " << c.offset;
    }
    STRRET wide{};
    wide.uType = STRRET_WSTR;
    // The text must come from the COM task allocator because StrRetToText frees it. Three
    // characters and a terminator take 8 bytes.
    wide.pOleStr = static_cast<LPWSTR>(CoTaskMemAlloc(8));
    std::memcpy(wide.pOleStr, u"abc", 8);
    TCHAR out[3];
    StrRetToText(allocator, list, &wide, out, 3);
    EXPECT_EQ(Utf8(out), "ab");
    EXPECT_EQ(wide.pOleStr, nullptr);  // freed
}

// First compares the ways of recognising product printers, then cleans a SendTo folder that holds
// a document link, a product printer, another driver's printer and a deleted printer.
TEST_F(ShortcutsTest, ProductPrintersAndSendToCleaning) {
    EXPECT_TRUE(IsProductPrinter(TEXT("Orbisk A")));
    EXPECT_FALSE(IsProductPrinter(TEXT("Module Printer")));  // the product's module, another driver name
    EXPECT_FALSE(IsProductPrinter(TEXT("Test Printer")));
    EXPECT_FALSE(IsProductPrinter(TEXT("No Such Printer")));
    CProductPrinterList list;
    ASSERT_TRUE(list.Load());
    // The list also takes printers whose driver uses the product's graphics file, so Module
    // Printer joins Orbisk A here, although IsProductPrinter refuses it.
    EXPECT_EQ(list.GetSelectedCount(), 2);
    // The search ignores case; an index of 0 or more means found.
    EXPECT_GE(list.FindSelected(TEXT("module printer")), 0);
    EXPECT_EQ(GetProductPrinterCount(), 2);
    TCHAR name[64];
    EXPECT_GT(GetProductPrinterName(0, name, 64), 0);
    // With two printers the valid indexes are 0 and 1, so index 2 returns 0.
    EXPECT_EQ(GetProductPrinterName(2, name, 64), 0);

    const String dir = Folder(TEXT("SendTo"));
    ASSERT_TRUE(CreateShortcut(TEXT("C:\\doc.pdf"), (dir + TEXT("\\doc.lnk")).c_str(), nullptr, nullptr, 1, nullptr,
                               nullptr, 0));
    ASSERT_TRUE(CreatePrinterShortcut(TEXT("Orbisk A"), (dir + TEXT("\\ours.lnk")).c_str()));
    ASSERT_TRUE(CreatePrinterShortcut(TEXT("Test Printer"), (dir + TEXT("\\other.lnk")).c_str()));
    // The printer must exist while its shortcut is made and is deleted afterwards, which leaves a
    // link to nothing.
    ASSERT_NO_FATAL_FAILURE(orv::test::AddTestPrinter(u"Test Driver", u"testgraf.dll", u"Gone"));
    ASSERT_TRUE(CreatePrinterShortcut(TEXT("Gone"), (dir + TEXT("\\gone.lnk")).c_str()));
    HANDLE gone = nullptr;
    PRINTER_DEFAULTS all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinter(const_cast<LPTSTR>(TEXT("Gone")), &gone, &all));
    ASSERT_TRUE(DeletePrinter(gone));
    // Deleting the printer does not close the handle.
    ClosePrinter(gone);

    // A deleted printer's shortcut goes even when another printer is named.
    EXPECT_EQ(CVtInstallation::RemoveSendTo(HKEY_CURRENT_USER, TEXT("Nothing")), 1);
    EXPECT_FALSE(Exists(dir + TEXT("\\gone.lnk")));
    EXPECT_TRUE(Exists(dir + TEXT("\\ours.lnk")));
    // Without a printer name the shortcuts of product printers go: ours.lnk is removed, while the
    // document and the other driver's printer stay.
    EXPECT_EQ(CVtInstallation::RemoveSendTo(HKEY_CURRENT_USER, nullptr), 1);
    EXPECT_FALSE(Exists(dir + TEXT("\\ours.lnk")));
    EXPECT_TRUE(Exists(dir + TEXT("\\doc.lnk")));
    EXPECT_TRUE(Exists(dir + TEXT("\\other.lnk")));
}

// Sets up one folder holding nothing but product links and one with mixed content. The first must
// disappear with its links, and the second must lose just its product link.
TEST_F(ShortcutsTest, StartMenuCleaningTakesOnlyProductShortcutsAndTheirEmptyFolders) {
    const String programs = Folder(TEXT("Programs"));
    TCHAR system[MAX_PATH];
    ASSERT_GT(GetSystemDirectory(system, MAX_PATH), 0u);
    const String group = programs + TEXT("\\Vantrel Orbisk"), mixed = programs + TEXT("\\Mixed");
    ASSERT_TRUE(CreateDirectory(group.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectory(mixed.c_str(), nullptr));
    // Takes the link's path first and the target second, the reverse of CreateShortcut.
    auto link = [](const String& path, const String& target, LPCTSTR workingDir) {
        ASSERT_TRUE(CreateShortcut(target.c_str(), path.c_str(), nullptr, workingDir, 1, nullptr, nullptr, 0));
    };
    link(group + TEXT("\\Dispatcher.lnk"), String(system) + TEXT("\\ORVDIS1.EXE"), nullptr);
    // The target is a Windows program; what marks this link as the product's is its working folder
    // below AppDir.
    link(group + TEXT("\\Jobs.lnk"), TEXT("C:\\Windows\\explorer.exe"), TEXT("C:\\Prog\\Jobs"));
    link(mixed + TEXT("\\Readme.lnk"), String(system) + TEXT("\\orvread1.txt"), nullptr);
    // "C:\Program Files" begins with the same characters as AppDir "C:\Prog" but does not lie
    // inside it, so a plain text prefix check would wrongly remove this link.
    link(mixed + TEXT("\\Explorer.lnk"), TEXT("C:\\Windows\\explorer.exe"), TEXT("C:\\Program Files"));
    link(mixed + TEXT("\\Next.lnk"), String(system) + TEXT("\\orvdis2a.exe"), nullptr);  // version 2
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH));
    // AppDir has to be in the registry before the flags are read and the cleaner runs, or the Jobs
    // link could not be recognised.
    ASSERT_TRUE(key.SetString(TEXT("AppDir"), TEXT("C:\\Prog")));
    ReadGlobalFlags();

    CShortcutCleanerV1 cleaner;
    ASSERT_TRUE(cleaner.IsValid());
    cleaner.CleanUserPrograms(HKEY_CURRENT_USER);
    // Both links in the group were the product's, so the emptied folder goes too.
    EXPECT_FALSE(Exists(group));
    EXPECT_FALSE(Exists(mixed + TEXT("\\Readme.lnk")));
    EXPECT_TRUE(Exists(mixed + TEXT("\\Explorer.lnk")));
    EXPECT_TRUE(Exists(mixed + TEXT("\\Next.lnk")));
    // The Programs folder itself is the root of the cleaning and must remain.
    EXPECT_TRUE(Exists(programs));
}

// Both setters store their result in the registry, so the test reads it back through
// ReadXdmFromRegistry rather than from a return value.
TEST_F(ShortcutsTest, PaperAndMarginsWrittenForAProductPrinter) {
    SetPrinterPaperSize(TEXT("Orbisk A"), 1);
    XDM xdm;
    ReadXdmFromRegistry(HKEY_CURRENT_USER, TEXT("Orbisk A"), XDM_READ_FOUND_ONLY, &xdm);
    // dmPaperSize counts only when its bit in dmFields is set, so both are checked.
    EXPECT_TRUE(xdm.dm.dmFields & DM_PAPERSIZE);
    EXPECT_EQ(xdm.dm.dmPaperSize, 1);

    // An unknown source printer makes the call fail.
    EXPECT_FALSE(SetMarginsFromPrinter(TEXT("Orbisk A"), TEXT("No Such Printer"), nullptr));
    // The test driver: 300 dpi, 50 dots from each edge.
    ASSERT_TRUE(SetMarginsFromPrinter(TEXT("Orbisk A"), TEXT("Test Printer"), nullptr));
    ReadXdmFromRegistry(HKEY_CURRENT_USER, TEXT("Orbisk A"), XDM_READ_FOUND_ONLY, &xdm);
    EXPECT_EQ(xdm.xp.Resolution, 300);
    // Margins are held in thousandths of an inch and rounded down: 50 dots * 1000 / 300 dpi =
    // 166.67, stored as 166.
    EXPECT_EQ(xdm.xp.MarginLeft, 166);
    EXPECT_EQ(xdm.xp.MarginTop, 166);
    EXPECT_EQ(xdm.xp.MarginRight, 166);
    EXPECT_EQ(xdm.xp.MarginBottom, 166);
}

}  // namespace
