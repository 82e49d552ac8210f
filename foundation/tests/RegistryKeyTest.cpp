/*
 * Checks the registry wrapper CRegistryKey and what is built on it: shared DLL counts, printer
 * keys, copying and renaming of trees, and the loading of user hives. Tests write through one key
 * object or a raw registry call and look at the result through another, or through Exists, so that
 * a wrong answer from the wrapper does not confirm itself. Several cases depend on scope: a key or
 * hive object has to go out of scope, or be closed, before the check that follows its block. Text
 * that the wrapper returns as a pointer is turned into a String at once, so a later call on the
 * same key cannot affect the comparison.
 */
#include <win/error.h>
#include <win/file.h>
#include <win/registry.h>

#include <gtest/gtest.h>
#include <tchar.h>

#include <cstdlib>
#include <string>

#include "RegistryKey.h"
#include "TestMachine.h"

namespace {

using String = CRegistryKey::String;

class RegistryKeyTest : public orv::test::MachineTest {
protected:
    // Goes straight to the registry calls, so the answer does not depend on the class under test.
    // A failure of another kind than a missing key also gives false.
    static bool Exists(HKEY root, LPCTSTR path) {
        HKEY key = nullptr;
        if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // A String may not be built from a null pointer; the marker text lets a failed read show up as
    // an ordinary mismatch instead of a crash.
    static String Str(LPCTSTR text) { return text ? String(text) : String(TEXT("<null>")); }
};

// Covers the typed getters on three kinds of outcome: the value is there, it has another type, or
// it is missing.
TEST_F(RegistryKeyTest, ReadsTypedValuesAndGrowsItsBuffers) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, TEXT("Software\\Test")));
    ASSERT_TRUE(key.SetString(TEXT("Empty"), TEXT("")));
    CRegistryKey reader;
    // The path is a format here: "Software\\%s" with "Test" gives the key created above, now open
    // through two objects at once.
    ASSERT_TRUE(reader.OpenWrite(HKEY_CURRENT_USER, TEXT("Software\\%s"), TEXT("Test")));
    // Opened when the longest value held one character; a longer text grows the buffer.
    ASSERT_TRUE(reader.SetString(TEXT("Long"), TEXT("a much longer text than before")));
    // Asks for "long" although "Long" was written: value names match without regard to case.
    EXPECT_EQ(String(TEXT("a much longer text than before")), Str(reader.GetString(TEXT("long"))));

    ASSERT_TRUE(key.SetDword(TEXT("Number"), 42));
    ASSERT_TRUE(key.SetString(TEXT("Text"), TEXT("7")));
    EXPECT_EQ(42u, key.GetDword(TEXT("Number"), 1));
    // "Text" holds the string "7". It is not converted to a number, so the caller's default of 1
    // comes back, just as for a missing value.
    EXPECT_EQ(1u, key.GetDword(TEXT("Text"), 1));
    EXPECT_EQ(0u, key.GetDwordOrZero(TEXT("Missing")));
    EXPECT_EQ(nullptr, key.GetString(TEXT("Number")));
    EXPECT_EQ(String(TEXT("dflt")), Str(key.GetStringDefault(TEXT("Missing"), TEXT("dflt"))));
    EXPECT_TRUE(key.ValueExists(TEXT("TEXT")));
    EXPECT_FALSE(key.ValueExists(TEXT("Missing")));

    const BYTE blob[] = {1, 2, 3};
    ASSERT_TRUE(key.SetBinary(TEXT("Blob"), blob, 3));
    DWORD size = 0;
    const BYTE* data = key.GetBinary(TEXT("Blob"), &size);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(3u, size);
    EXPECT_EQ(0, memcmp(blob, data, 3));
    // A value of another type gives null and also sets the size, still 3 from the read before,
    // back to 0.
    EXPECT_EQ(nullptr, key.GetBinary(TEXT("Text"), &size));
    EXPECT_EQ(0u, size);
    BYTE out[8] = {};
    // The buffer may be larger than the value: 3 bytes are read into 8.
    EXPECT_TRUE(key.ReadBinary(TEXT("Blob"), out, sizeof out));
    // The DWORD's 4 bytes would fit into the 8, so it is the type that makes this fail.
    EXPECT_FALSE(key.ReadBinary(TEXT("Number"), out, sizeof out));

    // A null name addresses the key's unnamed default value, the one GetDefaultString reads.
    ASSERT_TRUE(key.SetString(nullptr, TEXT("unnamed")));
    EXPECT_EQ(String(TEXT("unnamed")), Str(key.GetDefaultString()));
    ASSERT_TRUE(key.SetString(TEXT("Text"), nullptr));  // a null text deletes
    EXPECT_FALSE(key.ValueExists(TEXT("Text")));
}

// Covers REG_SZ data that lacks its closing NUL, once through the key's own buffer and once
// through a buffer of the caller's.
TEST_F(RegistryKeyTest, TextWithoutTerminatorEndsAtItsData) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, TEXT("Software\\Raw")));
    ASSERT_TRUE(key.SetString(TEXT("S"), TEXT("abcdefghijkl")));
    // This read comes first on purpose: it leaves twelve characters behind, so a read of "xy" that
    // trusted the stored data to end itself could return "xycdefghijkl".
    EXPECT_EQ(String(TEXT("abcdefghijkl")), Str(key.GetString(TEXT("S"))));
    // Stored without its NUL, as the registry allows: no bytes of the longer text show.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key.GetKey(), TEXT("S"), 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(TEXT("xy")), 2 * sizeof(TCHAR)));
    EXPECT_EQ(String(TEXT("xy")), Str(key.GetString(TEXT("S"))));
    TCHAR buffer[3];
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key.GetKey(), TEXT("T"), 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(TEXT("pqr")), 3 * sizeof(TCHAR)));
    // Three characters without a NUL do not fit a buffer of three.
    EXPECT_EQ(0, key.ReadString(TEXT("T"), buffer, 3, FALSE));
    // A refused read still leaves an empty string, so a caller that ignores the result does not
    // use an uninitialized buffer.
    EXPECT_EQ(TEXT('\0'), buffer[0]);
    // "xy" is also stored without a NUL, but two characters and the added terminator fill the
    // three places exactly.
    EXPECT_EQ(2, key.ReadString(TEXT("S"), buffer, 3, FALSE));
    EXPECT_EQ(String(TEXT("xy")), String(buffer));
}

// The last argument of ReadString chooses between the expanded text and the text as stored.
TEST_F(RegistryKeyTest, ExpandableTextIsReadThroughReadString) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, TEXT("Software\\Expand")));
    LPCTSTR text = TEXT("%SystemRoot%\\Fonts");
    // SetValue takes the size in bytes with the terminator: 18 characters and a NUL make 19 times
    // the size of a TCHAR.
    ASSERT_TRUE(key.SetValue(TEXT("Path"), REG_EXPAND_SZ, text, static_cast<DWORD>((_tcslen(text) + 1) * sizeof(TCHAR))));
    key.SetDword(TEXT("N"), 1);
    // GetString does not accept REG_EXPAND_SZ, so unexpanded text cannot be mistaken for a
    // finished path.
    EXPECT_EQ(nullptr, key.GetString(TEXT("Path")));
    TCHAR buffer[MAX_PATH];
    // The result counts characters without the terminator: "C:\\Windows\\Fonts" has 16, while the
    // stored form read below has 18.
    EXPECT_EQ(16, key.ReadString(TEXT("Path"), buffer, MAX_PATH, TRUE));
    EXPECT_EQ(String(TEXT("C:\\Windows\\Fonts")), String(buffer));
    EXPECT_EQ(18, key.ReadString(TEXT("Path"), buffer, MAX_PATH, FALSE));
    // The stored text fits, its expansion does not: refused, never the unexpanded text.
    setenv("ORV_TEST_LONG", std::string(MAX_PATH, 'x').c_str(), 1);
    LPCTSTR longer = TEXT("%ORV_TEST_LONG%");
    // The stored text is only 15 characters long, but it expands to MAX_PATH characters, which
    // leaves no room for the terminator in a buffer of MAX_PATH.
    ASSERT_TRUE(key.SetValue(TEXT("Long"), REG_EXPAND_SZ, longer,
                             static_cast<DWORD>((_tcslen(longer) + 1) * sizeof(TCHAR))));
    EXPECT_EQ(0, key.ReadString(TEXT("Long"), buffer, MAX_PATH, TRUE));
    EXPECT_EQ(TEXT('\0'), buffer[0]);
    unsetenv("ORV_TEST_LONG");
    // A DWORD is no text in any form: ReadString answers 0 and does not format the number.
    EXPECT_EQ(0, key.ReadString(TEXT("N"), buffer, MAX_PATH, TRUE));
    EXPECT_EQ(TEXT('\0'), buffer[0]);
}

TEST_F(RegistryKeyTest, WalksValuesAndSubKeysBothWays) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, TEXT("Software\\Walk")));
    key.SetDword(TEXT("d1"), 1);
    key.SetString(TEXT("s1"), TEXT("one"));
    key.SetDword(TEXT("d2"), 2);
    key.SetString(TEXT("s2"), TEXT("two"));
    String strings;
    LPCTSTR text = nullptr;
    // The walk passes over values of other types, so d1 and d2 do not appear. Each step sets both
    // the name and the text; the loop ends on a null name.
    for (LPCTSTR name = key.FirstString(&text); name; name = key.NextString(&text))
        strings += String(name) + TEXT("=") + text + TEXT(";");
    EXPECT_EQ(String(TEXT("s1=one;s2=two;")), strings);

    // Walking backwards while deleting removes every DWORD.
    DWORD value = 0;
    String seen;
    // Going backwards is what makes deleting during the walk work: removing an entry shifts only
    // those after it, which were already visited. With d1, s1, d2, s2, deleting d2 at index 2
    // leaves s1 at 1 and d1 at 0.
    for (LPCTSTR name = key.LastDword(&value); name; name = key.PrevDword(&value)) {
        seen += String(name) + TEXT(";");
        // The name was handed out by the same key that is about to change, so the delete gets a
        // copy of its own.
        String copy = name;
        ASSERT_TRUE(key.DeleteValue(copy.c_str()));
    }
    EXPECT_EQ(String(TEXT("d2;d1;")), seen);
    EXPECT_EQ(2u, key.GetValueCount());

    // Created out of order, so that the walks below show subkeys coming in order of name and not
    // of creation.
    for (LPCTSTR sub : {TEXT("b"), TEXT("a"), TEXT("c")}) {
        CRegistryKey child;
        ASSERT_TRUE(child.Create(key.GetKey(), sub));
    }
    String forward, backward;
    for (LPCTSTR name = key.FirstSubKey(); name; name = key.NextSubKey()) forward += name;
    for (LPCTSTR name = key.LastSubKey(); name; name = key.PrevSubKey()) backward += name;
    EXPECT_EQ(String(TEXT("abc")), forward);
    EXPECT_EQ(String(TEXT("cba")), backward);
    // Three subkeys have the indexes 0 to 2, so 3 is the first one past the end. A negative index
    // likewise gives null.
    EXPECT_EQ(nullptr, key.EnumSubKey(3));
    EXPECT_EQ(nullptr, key.EnumValue(-1, nullptr, nullptr, nullptr));
}

// CloseEx(2) deletes the key only when it is empty, CloseEx(1) deletes it with everything below
// it.
TEST_F(RegistryKeyTest, CloseExDeletesAsAsked) {
    {
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, TEXT("Software\\C\\Keep")));
        key.SetDword(TEXT("n"), 1);
        key.CloseEx(2);  // has a value: stays
    }
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, TEXT("Software\\C\\Keep")));
    {
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, TEXT("Software\\C\\Empty")));
        key.CloseEx(2);
    }
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, TEXT("Software\\C\\Empty")));
    {
        HKEY raw = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, TEXT("Software\\C\\Keep"), 0, KEY_READ, &raw));
        CRegistryKey attached;
        // Attach receives a bare handle, which does not tell where the key lies. The test does not
        // close raw itself afterwards.
        ASSERT_TRUE(attached.Attach(raw));
        attached.CloseEx(1);  // no root or path: nothing is deleted
    }
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, TEXT("Software\\C\\Keep")));
    {
        CRegistryKey deep;
        ASSERT_TRUE(deep.Create(HKEY_CURRENT_USER, TEXT("Software\\C\\Keep\\x\\y")));
        CRegistryKey key;
        ASSERT_TRUE(key.OpenRead(HKEY_CURRENT_USER, TEXT("Software\\C")));
        // The key was opened for reading only and deep still holds a handle further down; the tree
        // is deleted all the same. The path is forgotten too.
        key.CloseEx(1);
        EXPECT_EQ(nullptr, key.GetPath());
    }
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, TEXT("Software\\C")));
    // The delete ends at the key itself and does not touch its parent.
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, TEXT("Software")));
}

// Follows one file's count through 0, 1, 2, 1, 0. Releasing a file that has no count must not
// create one, and a count that falls to 0 removes its value.
TEST_F(RegistryKeyTest, SharedDllCounts) {
    CSharedDllsKey dlls;
    LPCTSTR file = TEXT("C:\\Windows\\System32\\orvmon2.dll");
    EXPECT_EQ(0u, dlls.Release(file));
    EXPECT_FALSE(dlls.ValueExists(file));
    EXPECT_EQ(1u, dlls.AddRef(file));
    EXPECT_EQ(2u, dlls.AddRef(file));
    EXPECT_EQ(1u, dlls.Release(file));
    EXPECT_EQ(0u, dlls.Release(file));
    EXPECT_FALSE(dlls.ValueExists(file));
}

TEST_F(RegistryKeyTest, PrinterPathsKeepEveryCharacterOfTheirNames) {
    // A network printer's name with backslashes and a percent sign, and a destination
    // long enough to take the whole path past MAX_PATH.
    String printer = TEXT("\\\\server\\Laser 100% %s%n");
    String destination(300, TEXT('d'));
    // The first four characters hold a percent sign and a backslash, so the destination too would
    // go wrong if used as a format or as nested keys.
    destination.replace(0, 4, TEXT("%d\\x"));
    {
        CPrinterKey key(printer.c_str(), 1);
        ASSERT_NE(nullptr, key.GetKey());
        key.SetDword(TEXT("n"), 5);
        CDestPrinterKey dest(printer.c_str(), destination.substr(0, 250).c_str(), 1);
        ASSERT_NE(nullptr, dest.GetKey());
        EXPECT_GT(_tcslen(dest.GetPath()), size_t(MAX_PATH));
    }
    // Backslashes in the name became commas, which keeps the printer a single key:
    // "\\\\server\\Laser" is stored as ",,server,Laser". The percent signs stay.
    String path = String(TEXT("Software\\Vantrel Software\\Orbisk2\\Voridevoda\\,,server,Laser 100% %s%n"));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, path.c_str()));
    CRegistryKey key;
    ASSERT_TRUE(key.OpenRead(HKEY_CURRENT_USER, path.c_str()));  // a finished path, no arguments
    EXPECT_EQ(5u, key.GetDword(TEXT("n"), 0));
    // Here the percent signs arrive as arguments and are inserted as they are. The destination is
    // again 250 characters: "%d,x" and 246 of the rest.
    ASSERT_TRUE(key.OpenRead(HKEY_CURRENT_USER, TEXT("%s\\DestPrinters\\%s"), path.c_str(),
                             (TEXT("%d,x") + destination.substr(4, 246)).c_str()));
    // An empty destination name opens no key, rather than the DestPrinters key above it.
    CDestPrinterKey none(printer.c_str(), TEXT(""), 1);
    EXPECT_EQ(nullptr, none.GetKey());
}

TEST_F(RegistryKeyTest, CopiesAndRenamesTrees) {
    CRegistryKey parent;
    ASSERT_TRUE(parent.Create(HKEY_CURRENT_USER, TEXT("Software\\Tree")));
    {
        CRegistryKey a, b;
        ASSERT_TRUE(a.Create(parent.GetKey(), TEXT("From\\A")));
        a.SetDword(TEXT("x"), 1);
        a.SetString(TEXT("y"), TEXT("why"));
        ASSERT_TRUE(b.Create(parent.GetKey(), TEXT("From\\A\\B")));
        b.SetDword(TEXT("z"), 3);
        CRegistryKey from;
        ASSERT_TRUE(from.OpenWrite(parent.GetKey(), TEXT("From")));
        from.SetDword(TEXT("top"), 7);
    }
    {
        CRegistryKey from, copy;
        ASSERT_TRUE(from.OpenRead(parent.GetKey(), TEXT("From")));
        ASSERT_TRUE(copy.Create(parent.GetKey(), TEXT("Copy")));
        // The result is the number of values copied: only "top" without subkeys, then "top", x, y
        // and z with them. Values already in the target are written again and counted.
        EXPECT_EQ(1, CopyRegKey(from, copy, FALSE));
        EXPECT_EQ(4, CopyRegKey(from, copy, TRUE));
        CRegistryKey moved;
        ASSERT_TRUE(moved.Create(parent.GetKey(), TEXT("Moved")));
        CRegistryKey fromWritable;
        // Moving deletes the value from its source, so the source must be open for writing, unlike
        // for the copies above.
        ASSERT_TRUE(fromWritable.OpenWrite(parent.GetKey(), TEXT("From")));
        EXPECT_TRUE(MoveRegValue(fromWritable, TEXT("top"), moved));
        EXPECT_FALSE(fromWritable.ValueExists(TEXT("top")));
        EXPECT_EQ(7u, moved.GetDword(TEXT("top"), 0));
        EXPECT_FALSE(CopyRegValue(fromWritable, TEXT("top"), moved));
    }
    // An existing target is replaced by the source's tree.
    {
        CRegistryKey old;
        ASSERT_TRUE(old.Create(parent.GetKey(), TEXT("To\\Old")));
    }
    ASSERT_TRUE(RenameRegKey(parent.GetKey(), TEXT("From"), TEXT("To")));
    EXPECT_FALSE(Exists(parent.GetKey(), TEXT("From")));
    EXPECT_FALSE(Exists(parent.GetKey(), TEXT("To\\Old")));
    CRegistryKey b;
    ASSERT_TRUE(b.OpenRead(parent.GetKey(), TEXT("To\\A\\B")));
    EXPECT_EQ(3u, b.GetDword(TEXT("z"), 0));

    // Renaming onto itself or into its own subtree would delete what it copies.
    for (LPCTSTR target : {TEXT("To"), TEXT("to\\"), TEXT("TO\\A\\New")}) {
        // The targets are the same key, the same key in other case with a trailing backslash, and
        // a key below it. All must be recognized before anything is deleted.
        EXPECT_FALSE(RenameRegKey(parent.GetKey(), TEXT("To"), target));
        EXPECT_TRUE(Exists(parent.GetKey(), TEXT("To\\A\\B")));
    }
    // The reverse case: replacing "To" would delete "To\\A", the source, along with it.
    EXPECT_FALSE(RenameRegKey(parent.GetKey(), TEXT("To\\A"), TEXT("To")));
    EXPECT_TRUE(Exists(parent.GetKey(), TEXT("To\\A\\B")));

    // A key holding only empty subkeys copies no value: the source stays, and the
    // target with its empty subkeys stays beside it.
    {
        CRegistryKey e;
        ASSERT_TRUE(e.Create(parent.GetKey(), TEXT("Hollow\\E1")));
    }
    EXPECT_FALSE(RenameRegKey(parent.GetKey(), TEXT("Hollow"), TEXT("Hollow2")));
    EXPECT_TRUE(Exists(parent.GetKey(), TEXT("Hollow\\E1")));
    EXPECT_TRUE(Exists(parent.GetKey(), TEXT("Hollow2\\E1")));
    // A missing source fails before the target is created.
    EXPECT_FALSE(RenameRegKey(parent.GetKey(), TEXT("Missing"), TEXT("Other")));
    EXPECT_FALSE(Exists(parent.GetKey(), TEXT("Other")));
}

// The read-only subkey keeps the old target from being deleted; the rename must then fail with the
// source's value still in place.
TEST_F(RegistryKeyTest, RenameKeepsTheSourceWhenTheTargetCannotBeReplaced) {
    CRegistryKey from, to;
    ASSERT_TRUE(from.Create(HKEY_CURRENT_USER, TEXT("Software\\R\\From")));
    from.SetDword(TEXT("n"), 1);
    ASSERT_TRUE(to.Create(HKEY_CURRENT_USER, TEXT("Software\\R\\To\\Locked")));
    to.Close();
    from.Close();
    ASSERT_EQ(ERROR_SUCCESS, orv::SetRegistryKeyReadOnly(HKEY_CURRENT_USER, "Software\\R\\To\\Locked", true));
    EXPECT_FALSE(RenameRegKey(HKEY_CURRENT_USER, TEXT("Software\\R\\From"), TEXT("Software\\R\\To")));
    ASSERT_TRUE(from.OpenRead(HKEY_CURRENT_USER, TEXT("Software\\R\\From")));
    EXPECT_EQ(1u, from.GetDword(TEXT("n"), 0));
}

TEST_F(RegistryKeyTest, UserHivesLoadProfilesOfUsersNotLoggedOn) {
    const String other = TEXT("S-1-5-21-0-0-0-4242");
    orv::test::TestMachine::WriteFile(machine.DriveC("Documents and Settings/other/x"), "");
    ASSERT_TRUE(orv::CreateRegistryHive(machine.DriveC("Documents and Settings/other/ntuser.dat")));
    {
        CRegistryKey list;
        String base = TEXT("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\");
        // The folder is stored with %SystemDrive% in it, so finding the profile depends on
        // expanding the value.
        LPCTSTR folder = TEXT("%SystemDrive%\\Documents and Settings\\other");
        ASSERT_TRUE(list.Create(HKEY_LOCAL_MACHINE, (base + other).c_str()));
        ASSERT_TRUE(list.SetValue(TEXT("ProfileImagePath"), REG_EXPAND_SZ, folder,
                                  static_cast<DWORD>((_tcslen(folder) + 1) * sizeof(TCHAR))));
        // The current user is logged on: their key exists and is not loaded again.
        String self;
        for (char c : orv::CurrentUserSid()) self += static_cast<TCHAR>(c);
        ASSERT_TRUE(list.Create(HKEY_LOCAL_MACHINE, (base + self).c_str()));
        ASSERT_TRUE(list.SetString(TEXT("ProfileImagePath"), TEXT("C:\\Documents and Settings\\me")));
    }
    {
        // TRUE loads the hives on construction; an object made without it loads nothing until
        // LoadAll is called.
        CUserHives hives(TRUE);
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_USERS, (other + TEXT("\\Software\\Test")).c_str()));
        key.SetDword(TEXT("n"), 9);
        // An open key below a hive keeps Windows from unloading it, so the key is closed before
        // hives goes out of scope.
        key.Close();
        CUserHives again;
        EXPECT_EQ(0, again.LoadAll());  // every hive is loaded already
    }
    EXPECT_FALSE(Exists(HKEY_USERS, other.c_str()));  // unloaded with the object
    CUserHives hives;
    // Only the other user's hive counts, since the current user's is there already. The 9 read
    // below shows that the change outlived the earlier unload.
    EXPECT_EQ(1, hives.LoadAll());
    CRegistryKey key;
    ASSERT_TRUE(key.OpenRead(HKEY_USERS, (other + TEXT("\\Software\\Test")).c_str()));
    EXPECT_EQ(9u, key.GetDword(TEXT("n"), 0));
    key.Close();
    hives.UnloadAll();
    EXPECT_FALSE(Exists(HKEY_USERS, other.c_str()));
}

}  // namespace
