/*
 * Drives the registry calls against a machine root of the test's own and checks return codes,
 * sizes and bytes. A typical test makes a key, writes values and reads them back by another way: a
 * second handle, another predefined root, the other character width, a child process, or after the
 * hive or root was changed. Handles got through the fixture gather in one list that is closed when
 * the test ends, so a test that closes one itself or changes the root must correct that list. Some
 * tests go beneath the calls, editing a database with SQLite or deleting or overwriting its file.
 * A test that makes a second machine while its own is in use must set the root back before using
 * its own registry again.
 */
#include <win/error.h>
#include <win/memory.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/registry.h>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <win/regbatch.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestMachine.h"

namespace {

using orv::test::MachineTest;

// Fixture that owns the key handles a test opens through Create and Open. Handles a test gets by
// calling the registry directly are its own to close, unless it adds them to open_.
class Registry : public MachineTest {
protected:
    // The results are not looked at, so a handle left here after the test closed it would be
    // closed a second time without any failure showing.
    void TearDown() override {
        for (HKEY k : open_) RegCloseKey(k);
    }
    // The root may be a predefined one or a key already open, in which case the path is relative
    // to it. A failure is recorded with EXPECT because an ASSERT cannot be used in a function that
    // returns a value; the null key is then returned and listed too.
    HKEY Create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr)) << path;
        open_.push_back(key);
        return key;
    }
    // Hands the code back unchecked, since many callers expect a refusal. A handle is listed on
    // success alone, so after a failed open there is nothing to take out of open_.
    LSTATUS Open(HKEY root, const char* path, REGSAM access, HKEY* key) {
        LSTATUS rc = RegOpenKeyExA(root, path, 0, access, key);
        if (rc == ERROR_SUCCESS) open_.push_back(*key);
        return rc;
    }
    // Returns the stored bytes with their exact length, terminator included, which is why callers
    // build the expected string with a count: "C:\\x" is compared as 5 bytes. Any failure, also a
    // value longer than 512 bytes, gives "<error>", so an empty result means a value that exists
    // with no data.
    static std::string QueryA(HKEY key, const char* name, DWORD* type = nullptr) {
        char buffer[512] = {};
        DWORD size = sizeof buffer;
        if (RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
            return "<error>";
        return std::string(buffer, size);
    }
    // The size counts the terminator, as REG_SZ data should hold it. A failed ASSERT in this
    // helper leaves the helper but not the test that called it.
    static void SetSzA(HKEY key, const char* name, const char* text) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                                static_cast<DWORD>(strlen(text) + 1)));
    }
    // Stores the number in the machine's byte order, so on a little-endian machine 7 reads back
    // through QueryA as the bytes 7, 0, 0, 0.
    static void SetDword(HKEY key, const char* name, DWORD n) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4));
    }
    // Handles to close at the end. A test that closes one early removes it here, and a test that
    // moved to another root and back clears the list, because handles do not stay valid across
    // roots.
    std::vector<HKEY> open_;
};

TEST_F(Registry, KeysAreCaseInsensitiveAndKeepTheirCase) {
    DWORD how = 0;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vantrel\\Orbisk2", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, &how));
    open_.push_back(key);
    EXPECT_EQ(DWORD(REG_CREATED_NEW_KEY), how);
    HKEY again = nullptr;
    // Other case and a trailing backslash must still lead to the same key; the disposition shows
    // that no second key was made.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\VANTREL\\orbisk2\\", 0, nullptr, 0,
                                             KEY_READ, nullptr, &again, &how));
    open_.push_back(again);
    EXPECT_EQ(DWORD(REG_OPENED_EXISTING_KEY), how);

    SetSzA(key, "Path", "C:\\x");
    EXPECT_EQ(std::string("C:\\x", 5), QueryA(again, "PATH"));

    HKEY vantrel = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "software\\vantrel", KEY_READ, &vantrel));
    char name[64];
    DWORD size = sizeof name;
    // The parent was opened in lower case, yet the name comes back as first written. The size goes
    // in as the buffer's 64 and comes out as 7, the length without the NUL.
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(vantrel, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("Orbisk2", name);
    EXPECT_EQ(7u, size);

    HKEY missing = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_LOCAL_MACHINE, "Software\\Vantrel\\Nothing", KEY_READ, &missing));
    // A failed open must not leave something that looks like a handle in the caller's variable.
    EXPECT_EQ(nullptr, missing);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "Nothing", nullptr, nullptr, nullptr, nullptr));
    // No call here returned 0x77, so it must be refused as a handle before the value's name
    // matters.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExA(reinterpret_cast<HKEY>(0x77), "x", nullptr, nullptr, nullptr,
                                                     nullptr));
}

TEST_F(Registry, PredefinedRootsMapAsWindowsMapsThem) {
    HKEY cu = Create(HKEY_CURRENT_USER, "Software\\Test");
    SetDword(cu, "n", 7);
    HKEY viaUsers = nullptr;
    // The current user's root is the key named by the user's SID under HKEY_USERS, so what is
    // written through one is read through the other, here also in another case.
    std::string path = orv::CurrentUserSid() + "\\software\\test";
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_USERS, path.c_str(), KEY_READ, &viaUsers));
    DWORD type = 0;
    EXPECT_EQ(std::string("\x07\0\0\0", 4), QueryA(viaUsers, "n", &type));
    EXPECT_EQ(DWORD(REG_DWORD), type);

    HKEY cr = Create(HKEY_CLASSES_ROOT, ".pdf");
    // The empty name writes the key's default value, and the null name below reads the same one:
    // 15 characters and a NUL, 16 bytes.
    SetSzA(cr, "", "Orbisk.Document");
    HKEY viaMachine = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.pdf", KEY_READ, &viaMachine));
    EXPECT_EQ(std::string("Orbisk.Document", 16), QueryA(viaMachine, nullptr));

    HKEY def = nullptr;
    // Nothing in this test creates .DEFAULT; it has to be there in a new registry.
    EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_USERS, ".DEFAULT", KEY_READ, &def));
}

TEST_F(Registry, ValuesKeepTheirTypeAndBytes) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Values");
    // Five characters and a NUL: 12 bytes in UTF-16 but 6 in the 8-bit code page. The size checks
    // further down rest on both numbers.
    const char16_t text[] = u"Gr\u00fc\u00dfe";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"Wide", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text));
    // The 8-bit call sees the text in the ANSI code page with its terminator.
    EXPECT_EQ(std::string("Gr\xfc\xdf" "e", 6), QueryA(key, "wide"));
    // The literal adds a NUL of its own, so this is 3+1+3+1+1 = 9 bytes, the last two NULs ending
    // the list. Stored as UTF-16 it takes 18 bytes, and the 8-bit read must give the same 9 again.
    const BYTE multi[] = "one\0two\0";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Multi", 0, REG_MULTI_SZ, multi, sizeof multi));
    BYTE stored[64];
    DWORD size = sizeof stored;
    DWORD type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Multi", nullptr, &type, stored, &size));
    EXPECT_EQ(DWORD(REG_MULTI_SZ), type);
    ASSERT_EQ(sizeof(u"one\0two\0"), size);  // stored as UTF-16, every NUL kept
    EXPECT_EQ(0, memcmp(stored, u"one\0two\0", size));
    EXPECT_EQ(std::string("one\0two\0\0", 9), QueryA(key, "Multi"));

    const BYTE blob[] = {0, 1, 2, 0xFF};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Bin", 0, REG_BINARY, blob, 4));
    // Null data is accepted with a size of 0. The value then exists and is empty, which QueryA
    // tells apart from a missing one.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Empty", 0, REG_BINARY, nullptr, 0));
    EXPECT_EQ(std::string("\0\1\2\xFF", 4), QueryA(key, "Bin"));
    EXPECT_EQ("", QueryA(key, "Empty"));

    // Size queries and buffers that are too small.
    size = 0;
    // Without a data buffer the call succeeds even though the size passed in is 0, and it reports
    // the 12 bytes needed.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Wide", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(sizeof text, size);
    // The text needs 6 bytes in the 8-bit form, so 3 are too few. The size must report the 8-bit
    // need, not the 12 stored bytes, and the first byte staying 9 shows that no partial text was
    // written there.
    size = 3;
    BYTE small[3] = {9, 9, 9};
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "Wide", nullptr, nullptr, small, &size));
    EXPECT_EQ(6u, size);
    EXPECT_EQ(9, small[0]);

    // Setting a value again replaces type and data.
    SetDword(key, "Bin", 5);
    // The name is matched without regard to case when setting too: "Bin" held 4 bytes of
    // REG_BINARY and is now a REG_DWORD, not a second value beside it.
    EXPECT_EQ(std::string("\5\0\0\0", 4), QueryA(key, "BIN", &type));
    EXPECT_EQ(DWORD(REG_DWORD), type);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "bin"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key, "bin"));
}

TEST_F(Registry, EnumerationOrderAndBufferSizes) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Enum");
    // The names are made out of alphabetical order, so that sorted and creation order give
    // different lists and the two expectations below can tell them apart.
    for (const char* name : {"beta", "Alpha", "gamma"}) Create(key, name);
    for (const char* name : {"z", "A", "m"}) SetDword(key, name, 1);
    std::vector<std::string> keys, values;
    char name[16];
    for (DWORD i = 0;; ++i) {
        // The size must be set again on each turn, because the call replaces it with the length of
        // the name found; after "beta" it would be 4, too small for "Alpha".
        DWORD size = sizeof name;
        LSTATUS rc = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        // An unexpected code ends the test here; without this the loop, which leaves on
        // ERROR_NO_MORE_ITEMS, could run on for good.
        ASSERT_EQ(ERROR_SUCCESS, rc);
        keys.push_back(name);
    }
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        LSTATUS rc = RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(ERROR_SUCCESS, rc);
        values.push_back(name);
    }
    EXPECT_EQ((std::vector<std::string>{"Alpha", "beta", "gamma"}), keys);  // by upper-case name
    EXPECT_EQ((std::vector<std::string>{"z", "A", "m"}), values);           // in creation order
    DWORD size = 5;  // "Alpha" needs 6 with its NUL
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    // Here the name fits and the data does not: item 0 is "z", a DWORD, and 2 bytes are offered
    // for its 4. The size needed is reported through dataSize.
    BYTE data[2];
    DWORD dataSize = sizeof data;
    size = sizeof name;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueA(key, 0, name, &size, nullptr, nullptr, data, &dataSize));
    EXPECT_EQ(4u, dataSize);
}

TEST_F(Registry, QueryInfoGivesTheTrueLongestSizes) {
    // Code page 932 makes the lengths in characters and in bytes differ, which the test needs to
    // see whether the 8-bit sizes are worked out from converted names instead of copied from the
    // wide ones.
    orv::SetAnsiCodePage(932);
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Info");
    HKEY sub = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, u"\u65e5\u672c", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                                             nullptr));
    RegCloseKey(sub);
    Create(key, "abc");
    const char16_t text[] = u"\u65e5\u672c\u8a9e";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"\u540d", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text));
    SetDword(key, "n", 1);

    DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values,
                                              &maxName, &maxData, nullptr, nullptr));
    // In UTF-16 units the longest subkey is "abc" with 3, against 2 for the Japanese one. Name
    // lengths leave out the NUL, but the longest data is in bytes and counts it: (3+1)*2 = 8, more
    // than the DWORD's 4.
    EXPECT_EQ(2u, subKeys);
    EXPECT_EQ(3u, maxSub);
    EXPECT_EQ(2u, values);
    EXPECT_EQ(1u, maxName);
    EXPECT_EQ(8u, maxData);
    // In the 8-bit form every Japanese character takes two bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values,
                                              &maxName, &maxData, nullptr, nullptr));
    // The longest subkey is now the other one: two characters of two bytes make 4, more than the 3
    // of "abc". Converting just the name that is longest in UTF-16 would give 3. The data takes
    // 3*2+1 = 7 bytes.
    EXPECT_EQ(4u, maxSub);
    EXPECT_EQ(2u, maxName);
    EXPECT_EQ(7u, maxData);
    // Exactly the reported maximum of 4 plus a NUL, which shows that a caller can size its buffer
    // from that answer. Index 1 is the Japanese key, since "abc" sorts before it.
    char name[5];
    DWORD size = sizeof name;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(4u, size);
    // Code page 932 was set outside the fixture, so the test itself has to end its use.
    orv::SetAnsiCodePage(0);
}

TEST_F(Registry, AccessRightsAreCheckedPerHandle) {
    HKEY writable = Create(HKEY_LOCAL_MACHINE, "Software\\Rights");
    SetDword(writable, "n", 1);
    HKEY reader = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "Software\\Rights", KEY_READ, &reader));
    DWORD n = 2;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(reader, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(reader, "n"));
    HKEY setter = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "Software\\Rights", KEY_SET_VALUE, &setter));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExA(setter, "n", nullptr, nullptr, nullptr, nullptr));
    // The handle lacks the right to enumerate, and that is reported even though the buffer is null
    // and has no room.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegEnumKeyA(setter, 0, nullptr, 0));

    // A read-only key refuses every write, also below it and through the predefined roots.
    Create(writable, "Below");
    // The key below is made first, because once the mark is set nothing can be created under it.
    ASSERT_EQ(ERROR_SUCCESS, orv::SetRegistryKeyReadOnly(HKEY_LOCAL_MACHINE, "Software\\Rights", true));
    HKEY denied = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, Open(HKEY_LOCAL_MACHINE, "Software\\Rights", KEY_WRITE, &denied));
    EXPECT_EQ(ERROR_ACCESS_DENIED, Open(HKEY_LOCAL_MACHINE, "Software\\Rights\\Below", KEY_SET_VALUE, &denied));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Rights\\New", 0, nullptr, 0,
                                                   KEY_READ, nullptr, &denied, nullptr));
    // This handle got full access before the key was marked. It is refused all the same, so the
    // mark has to be looked up at each write and not just when a key is opened.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(writable, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Rights\\Below"));
    HKEY maximum = nullptr;
    // This call names no access rights. It must still open a read-only key, giving a handle that
    // reads but does not write.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Rights", &maximum));
    open_.push_back(maximum);
    // Still 1: none of the refused attempts to store 2 reached the value.
    EXPECT_EQ(std::string("\1\0\0\0", 4), QueryA(maximum, "n"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(maximum, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4));
}

// A damaged file whose keys are each other's parents: the key still reads, and a write to
// it, which looks up its parents for a read-only one, is refused instead of looping.
TEST_F(Registry, KeysWhoseParentsLoopAreReadButNotWritten) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Loop\\Inner");
    SetDword(key, "n", 1);
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((machine.Root() + "/registry.db").c_str(), &db));
    // Inner was made last and so has the highest id. The statement takes the row of its parent,
    // Loop, and makes Inner the parent of that, so a walk upwards goes from Inner to Loop and back
    // to Inner without reaching a root.
    const char* loop = "UPDATE keys SET parent = (SELECT max(id) FROM keys)"
                       " WHERE id = (SELECT parent FROM keys WHERE id = (SELECT max(id) FROM keys))";
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, loop, nullptr, nullptr, nullptr));
    // One changed row shows that the statement found the parent; with none the loop would not
    // exist and the checks below would test an ordinary key.
    EXPECT_EQ(1, sqlite3_changes(db));
    sqlite3_close(db);
    EXPECT_EQ(std::string("\1\0\0\0", 4), QueryA(key, "n"));
    DWORD n = 2;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4));
}

TEST_F(Registry, DeletingKeys) {
    HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Del");
    HKEY child = Create(parent, "Child");
    SetDword(child, "n", 1);
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Del"));  // has a subkey
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(parent, "CHILD"));
    // The open handle outlives its key and reports the deletion, which differs from the answer for
    // a handle that is not valid.
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(child, "n", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(parent, "Child"));
    // A key made again under the same name is a new key: the old handle stays dead.
    Create(parent, "Child");
    EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueExA(child, "n", 0, REG_BINARY, nullptr, 0));
    // An empty path names the root itself, which cannot be deleted.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""));
    // A handle to a deleted key must still be closed, and that works once. It is then taken out of
    // open_, since the second close here already checks the refusal.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(child));
    open_.erase(std::find(open_.begin(), open_.end(), child));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(child));
}

TEST_F(Registry, HivesLoadUnloadAndKeepTheirData) {
    std::string file = machine.DriveC("Documents and Settings/other/ntuser.dat");
    orv::test::TestMachine::WriteFile(machine.DriveC("Documents and Settings/other/x"), "");
    ASSERT_TRUE(orv::CreateRegistryHive(file));
    // Creating a hive where a file already exists fails instead of replacing it.
    EXPECT_FALSE(orv::CreateRegistryHive(file));
    const char* hive = "C:\\Documents and Settings\\other\\ntuser.dat";
    ASSERT_EQ(ERROR_SUCCESS, RegLoadKeyA(HKEY_USERS, "S-1-5-21-0-0-0-4242", hive));
    // One hive file cannot be loaded under two names at a time.
    EXPECT_EQ(ERROR_SHARING_VIOLATION, RegLoadKeyA(HKEY_USERS, "Again", hive));
    {
        HKEY key = nullptr;
        // The name a hive is loaded under is matched without regard to case, like any other key.
        // This handle is kept out of open_ because it must be closed before the hive can be
        // unloaded.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_USERS, "s-1-5-21-0-0-0-4242\\Software\\Orbisk", 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        SetSzA(key, "Owner", "other");
        // Open keys keep a hive loaded.
        EXPECT_EQ(ERROR_ACCESS_DENIED, RegUnLoadKeyA(HKEY_USERS, "S-1-5-21-0-0-0-4242"));
        RegCloseKey(key);
    }
    std::vector<std::string> users;
    char name[64];
    for (DWORD i = 0;; ++i) {
        if (RegEnumKeyA(HKEY_USERS, i, name, sizeof name) != ERROR_SUCCESS) break;
        users.push_back(name);
    }
    EXPECT_NE(users.end(), std::find(users.begin(), users.end(), "S-1-5-21-0-0-0-4242"));
    DWORD subKeys = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(HKEY_USERS, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr));
    // The count must agree with the enumeration, so a loaded hive has to be included in both.
    EXPECT_EQ(users.size(), subKeys);
    // A loaded hive is not removed by deleting its key; it leaves by RegUnLoadKeyA.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_USERS, "S-1-5-21-0-0-0-4242"));

    ASSERT_EQ(ERROR_SUCCESS, RegUnLoadKeyA(HKEY_USERS, "S-1-5-21-0-0-0-4242"));
    HKEY gone = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_USERS, "S-1-5-21-0-0-0-4242\\Software", KEY_READ, &gone));
    // Loaded under another name, the file still gives the same keys and values: the data does not
    // depend on the name it was written under.
    ASSERT_EQ(ERROR_SUCCESS, RegLoadKeyA(HKEY_USERS, "Back", hive));
    HKEY back = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_USERS, "Back\\Software\\Orbisk", KEY_READ, &back));
    EXPECT_EQ(std::string("other", 6), QueryA(back, "owner"));
    // Open listed this handle last, so pop_back removes the right one. Left open, it would make
    // the unload below fail.
    RegCloseKey(back);
    open_.pop_back();
    EXPECT_EQ(ERROR_SUCCESS, RegUnLoadKeyA(HKEY_USERS, "Back"));

    // Files that are not hives are refused.
    orv::test::TestMachine::WriteFile(machine.DriveC("junk.dat"), std::string(4096, 'x'));
    EXPECT_NE(ERROR_SUCCESS, RegLoadKeyA(HKEY_USERS, "Junk", "C:\\junk.dat"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegLoadKeyA(HKEY_USERS, "None", "C:\\none.dat"));
    // The hive is unloaded by now, so the file is free and the refusal is about the name being
    // taken.
    EXPECT_EQ(ERROR_ALREADY_EXISTS, RegLoadKeyA(HKEY_USERS, ".DEFAULT", hive));

    // A hive whose schema could run SQL of its own is refused.
    std::string rigged = machine.DriveC("rigged.dat");
    ASSERT_TRUE(orv::CreateRegistryHive(rigged));
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(rigged.c_str(), &db));
    // The file was a valid hive a moment ago. The trigger would empty the keys table whenever a
    // value is inserted, so its presence alone must get the file refused.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TRIGGER t AFTER INSERT ON vals BEGIN DELETE FROM keys; END",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(db);
    EXPECT_EQ(ERROR_BAD_FORMAT, RegLoadKeyA(HKEY_USERS, "Rigged", "C:\\rigged.dat"));
}

// Key handles, file handles and memory handles come from one pool of values: hundreds of
// file opens never reach the value of an open key, and a handle of one kind is refused by
// the calls of another.
TEST_F(Registry, HandlesOfOtherKindsAreRefused) {
    // The key and the memory block are made before the files and stay open throughout, so each of
    // the 400 new file handles can be compared with them.
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Kinds");
    SetDword(key, "n", 7);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(nullptr, memory);
    orv::test::TestMachine::WriteFile(machine.DriveC("kinds.txt"), "x");
    std::vector<HANDLE> files;
    for (int i = 0; i < 400; ++i) {
        HANDLE file = CreateFileA("C:\\kinds.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        ASSERT_NE(reinterpret_cast<HANDLE>(key), file);
        ASSERT_NE(reinterpret_cast<HANDLE>(memory), file);
        files.push_back(file);
    }
    HANDLE file = files.back();

    // Cleared so that the error read next must come from the refused CloseHandle. The registry
    // calls further down return their code directly instead.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(key)));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(CloseHandle(memory));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(reinterpret_cast<HKEY>(file)));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(reinterpret_cast<HKEY>(memory)));
    EXPECT_EQ(nullptr, GlobalLock(file));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    // GlobalFree gives the handle back when it fails and null when it succeeds, as the real
    // release of the memory below shows.
    EXPECT_EQ(file, GlobalFree(file));

    // Every object is still there and works.
    EXPECT_EQ(std::string("\7\0\0\0", 4), QueryA(key, "n"));
    char byte = 0;
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, &byte, 1, &read, nullptr));
    EXPECT_EQ('x', byte);
    EXPECT_NE(nullptr, GlobalLock(memory));
    GlobalUnlock(memory);
    EXPECT_EQ(nullptr, GlobalFree(memory));
    for (HANDLE f : files) EXPECT_TRUE(CloseHandle(f));
}

// A hive is loaded for the machine: a process started afterwards sees it, and an unload
// in that process takes it away from this one too.
TEST_F(Registry, HivesAreLoadedForEveryProcess) {
    std::string file = machine.DriveC("Documents and Settings/shared/ntuser.dat");
    orv::test::TestMachine::WriteFile(machine.DriveC("Documents and Settings/shared/x"), "");
    ASSERT_TRUE(orv::CreateRegistryHive(file));
    const char* hive = "C:\\Documents and Settings\\shared\\ntuser.dat";
    ASSERT_EQ(ERROR_SUCCESS, RegLoadKeyA(HKEY_USERS, "S-1-5-21-0-0-0-7", hive));
    {
        HKEY key = Create(HKEY_USERS, "S-1-5-21-0-0-0-7\\Software\\Orbisk");
        SetSzA(key, "Owner", "parent");
        // Closed and unlisted before the fork, since an open key keeps its hive loaded and the
        // child is to unload it.
        RegCloseKey(key);
        open_.pop_back();
    }
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        HKEY key = nullptr;
        // The child gathers its result in one flag, because gtest failures recorded there would
        // not reach the parent. After a first failure the later steps are skipped, but an opened
        // key is still closed, which the unload needs.
        bool ok = RegOpenKeyExA(HKEY_USERS, "S-1-5-21-0-0-0-7\\Software\\Orbisk", 0, KEY_ALL_ACCESS, &key) ==
                  ERROR_SUCCESS;
        ok = ok && QueryA(key, "Owner") == std::string("parent", 7);
        ok = ok && RegSetValueExA(key, "Child", 0, REG_SZ, reinterpret_cast<const BYTE*>("seen"), 5) == ERROR_SUCCESS;
        ok = ok && RegLoadKeyA(HKEY_USERS, "Again", hive) == ERROR_SHARING_VIOLATION;
        if (key) RegCloseKey(key);
        ok = ok && RegUnLoadKeyA(HKEY_USERS, "S-1-5-21-0-0-0-7") == ERROR_SUCCESS;
        // Ends the child at once with its result as the exit code, so it neither runs on into the
        // rest of the test nor goes through the parent's exit handlers.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    HKEY gone = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_USERS, "S-1-5-21-0-0-0-7\\Software", KEY_READ, &gone));
    // Loading succeeds because the child's unload released the file for this process as well; the
    // value the child wrote is then read from it.
    ASSERT_EQ(ERROR_SUCCESS, RegLoadKeyA(HKEY_USERS, "S-1-5-21-0-0-0-7", hive));
    HKEY back = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_USERS, "S-1-5-21-0-0-0-7\\Software\\Orbisk", KEY_READ, &back));
    EXPECT_EQ(std::string("seen", 5), QueryA(back, "Child"));
    RegCloseKey(back);
    open_.pop_back();
    EXPECT_EQ(ERROR_SUCCESS, RegUnLoadKeyA(HKEY_USERS, "S-1-5-21-0-0-0-7"));
}

TEST_F(Registry, TheDatabaseAndItsJournalAreTheUsersAlone) {
    // One left readable by others from an earlier version is closed to them as well.
    const std::string old = machine.Root() + "/registry.db";
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Private");
    SetDword(key, "n", 1);
    ASSERT_EQ(chmod(old.c_str(), 0644), 0);
    {
        orv::test::TestMachine other;  // its registry is made afresh
        HKEY fresh = Create(HKEY_CURRENT_USER, "Software\\Private");
        SetDword(fresh, "n", 1);
        // The write-ahead log holds committed data that has not yet been moved into the database,
        // so its mode matters as much as that of the main file.
        for (const char* file : {"/registry.db", "/registry.db-wal"}) {
            struct stat st;
            ASSERT_EQ(stat((other.Root() + file).c_str(), &st), 0) << file;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
        }
    }
    // These handles belong to registries that are no longer current, so they are dropped here
    // instead of being closed in TearDown.
    open_.clear();
    orv::SetMachineRoot(machine.Root());
    HKEY again = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "Software\\Private", KEY_READ, &again));
    struct stat st;
    // Looked at after the registry has been used again: the file was set to 0644 above, and coming
    // back to it must have narrowed that to 0600.
    ASSERT_EQ(stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the database of an earlier version";
}

// A damaged database is never written to: it is kept aside under a name of its own, the
// registry starts anew, and the message names the file and the cause.
TEST_F(Registry, ADamagedDatabaseIsKeptAsideAndNamed) {
    orv::test::TestMachine damaged;
    const std::string path = damaged.Root() + "/registry.db";
    const std::string bytes = "this is no database: " + std::string(4096, 'x');
    // Written before the first registry call on this root, so that the create below is what meets
    // the damaged file.
    orv::test::TestMachine::WriteFile(path, bytes);
    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\After", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The capture is ended before the ASSERT, which could otherwise leave the test with stderr
    // still redirected.
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(orv::test::TestMachine::ReadFile(path + ".damaged"), bytes) << "the damaged file is kept as it was";
    EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_NE(said.find("damaged"), std::string::npos) << said;
    EXPECT_NE(said.find(path + ".damaged"), std::string::npos) << said;
    orv::SetMachineRoot(machine.Root());
}

// A first start is no loss; a database deleted after it was made is told, on stderr and
// once to the program that reports to its user, never passed over in silence; it explains
// what is missing until a printer is set up again.
TEST_F(Registry, ADeletedDatabaseIsToldFromAFirstStart) {
    orv::test::TestMachine fresh;
    const std::string path = fresh.Root() + "/registry.db";
    // Creates one key and returns what was written to stderr meanwhile, so each call below shows
    // whether that step was silent or told of a loss.
    auto create = [](const char* name) {
        ::testing::internal::CaptureStderr();
        HKEY key = nullptr;
        LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (rc == ERROR_SUCCESS) RegCloseKey(key);
        EXPECT_EQ(rc, ERROR_SUCCESS);
        return ::testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(create("Software\\First"), "");
    EXPECT_EQ(orv::TakeRegistryLossNotice(), "");
    // SQLite's log and shared-memory files go with the database, so nothing of the old one is left
    // beside it. The loss must be noticed at the next create, in the same process that used the
    // file before.
    for (const char* file : {"", "-wal", "-shm"}) unlink((path + file).c_str());
    const std::string said = create("Software\\Again");
    EXPECT_NE(said.find(path + " was deleted"), std::string::npos) << said;
    // RegistryLossNotice can be read repeatedly, while TakeRegistryLossNotice gives the text once
    // and then nothing. Taking it does not clear the first; EndRegistryLoss does, so the order of
    // these calls is what the test checks.
    const std::string left = orv::RegistryLossNotice();
    EXPECT_NE(left.find(path + " was deleted"), std::string::npos) << "explains what is missing: " << left;
    const std::string notice = orv::TakeRegistryLossNotice();
    EXPECT_EQ(notice, left) << "looking at it leaves it for the program that tells";
    EXPECT_EQ(orv::TakeRegistryLossNotice(), "") << "told once";
    EXPECT_EQ(orv::RegistryLossNotice(), left) << "told, it still explains what is missing";
    orv::EndRegistryLoss();
    EXPECT_EQ(orv::RegistryLossNotice(), "");
    EXPECT_EQ(create("Software\\Later"), "") << "the new database is no loss";
    orv::SetMachineRoot(machine.Root());
}

TEST_F(Registry, EachMachineRootHasItsOwnRegistry) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\First");
    SetDword(key, "n", 1);
    {
        orv::test::TestMachine other;
        HKEY missing = nullptr;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\First", 0, KEY_READ, &missing));
        // Handles of the other machine are not valid here.
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExA(key, "n", nullptr, nullptr, nullptr, nullptr));
    }
    // The handle listed here was opened before the root changed. The value is read through a newly
    // opened key, which shows that the first root kept its data while the other was in use.
    open_.clear();
    orv::SetMachineRoot(machine.Root());
    HKEY again = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "Software\\First", KEY_READ, &again));
    EXPECT_EQ(std::string("\1\0\0\0", 4), QueryA(again, "n"));
}

}  // namespace
