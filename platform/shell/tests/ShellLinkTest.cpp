/*
 * Exercises shell link objects through COM, together with the item-id lists, desktop folder and
 * allocator around them. Each test starts with a fresh link object, reached through one interface
 * for its fields and another for loading and saving. Links travel through files on the test
 * machine's C: drive, written either by the object itself or byte by byte from a tagged-field
 * layout. Further cases load damaged files and check that an earlier target survives, and follow a
 * target that has no file path.
 */
#include <objbase.h>
#include <win/error.h>
#include <win/user.h>
#include <shlobj.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestMachine.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Holds one link object through two interface pointers, each with its own reference, so a test can
// set fields through one and load or save through the other without casting.
class ShellLinkTest : public orv::test::MachineTest {
protected:
    // A fatal failure here skips the test body but not TearDown, so either pointer may still be
    // null when TearDown runs.
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link_)),
                  S_OK);
        ASSERT_EQ(link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_)), S_OK);
    }
    void TearDown() override {
        if (file_) file_->Release();
        if (link_) link_->Release();
    }
    // Maps a C: path to the host file behind it, so that a file written with plain streams is the
    // one Load opens. The check is EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    std::string Native(const char16_t* path) {
        std::string native;
        EXPECT_TRUE(orv::ToNativePath(std::u16string(path), native));
        return native;
    }
    void Write(const char16_t* path, const Bytes& bytes) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // bytes are in the file before a following Load.
        std::ofstream(Native(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    Bytes Read(const char16_t* path) {
        std::ifstream in(Native(path), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    IShellLinkA* link_ = nullptr;
    IPersistFile* file_ = nullptr;
};

// Appends one field: a two-byte tag, a four-byte length, then the data without a terminator. Only
// the low byte of the tag is kept, so tags must stay below 256.
void Field(Bytes& out, int tag, const std::string& data) {
    out.push_back(static_cast<unsigned char>(tag));
    out.push_back(0);
    // The length goes lowest byte first: 24 characters give 18 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(data.size() >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
}

// Builds a valid file of 113 bytes: an eight-byte signature, five fields with data and the end
// field. The damage test relies on the path being the first field, at offset 8.
Bytes HandLaidLink() {
    Bytes b = {'O', 'R', 'V', 'L', 'N', 'K', '1', '\n'};
    Field(b, 1, "C:\\Program Files\\app.exe");
    Field(b, 3, "/runonce");
    Field(b, 4, "C:\\Work");
    Field(b, 77, "a field of a later version");
    // The explicit length keeps the zero bytes, which a plain C string would drop. Read lowest
    // byte first the value is 3, the show command the reading test expects.
    Field(b, 8, std::string("\x03\0\0\0", 4));
    // Tag 0 with no data ends the file; a file that stops before it is refused.
    Field(b, 0, "");
    return b;
}

TEST_F(ShellLinkTest, SavedLinkReadsBackEveryField) {
    ASSERT_EQ(link_->SetPath("C:\\Windows\\orvdis2a.exe"), S_OK);
    link_->SetArguments("/runonce \"x y\"");
    link_->SetWorkingDirectory("C:\\Jobs");
    link_->SetDescription("Dispatcher");
    link_->SetIconLocation("C:\\Windows\\orvr232.dll", 4);
    link_->SetShowCmd(SW_SHOWMINNOACTIVE);
    ASSERT_EQ(file_->Save(u"C:\\a.lnk", TRUE), S_OK);

    // Fields set as ANSI text are read back through the wide interface of a second object, so the
    // values must come from the file and not from the first object's memory.
    IShellLinkW* back = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&back)),
              S_OK);
    IPersistFile* persist = nullptr;
    ASSERT_EQ(back->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
    ASSERT_EQ(persist->Load(u"C:\\a.lnk", STGM_READ), S_OK);
    char16_t text[MAX_PATH];
    int index = 0, show = 0;
    EXPECT_EQ(back->GetPath(text, MAX_PATH, nullptr, 0), S_OK);
    EXPECT_EQ(std::u16string(text), u"C:\\Windows\\orvdis2a.exe");
    back->GetArguments(text, MAX_PATH);
    EXPECT_EQ(std::u16string(text), u"/runonce \"x y\"");
    back->GetWorkingDirectory(text, MAX_PATH);
    EXPECT_EQ(std::u16string(text), u"C:\\Jobs");
    // Five characters of room hold four letters and the terminator.
    back->GetDescription(text, 5);  // cut to the buffer
    EXPECT_EQ(std::u16string(text), u"Disp");
    back->GetIconLocation(text, MAX_PATH, &index);
    EXPECT_EQ(std::u16string(text), u"C:\\Windows\\orvr232.dll");
    EXPECT_EQ(index, 4);
    back->GetShowCmd(&show);
    EXPECT_EQ(show, SW_SHOWMINNOACTIVE);
    // The target is also an item-id list with the path.
    LPITEMIDLIST list = nullptr;
    // The list is allocated for the caller, who frees it with CoTaskMemFree.
    ASSERT_EQ(back->GetIDList(&list), S_OK);
    char path[MAX_PATH];
    EXPECT_TRUE(SHGetPathFromIDListA(list, path));
    EXPECT_STREQ(path, "C:\\Windows\\orvdis2a.exe");
    CoTaskMemFree(list);
    persist->Release();
    back->Release();
}

TEST_F(ShellLinkTest, HandLaidFileIsReadAndUnknownFieldsPassedOver) {
    Write(u"C:\\hand.lnk", HandLaidLink());
    ASSERT_EQ(file_->Load(u"C:\\hand.lnk", STGM_READ), S_OK);
    char text[MAX_PATH];
    int show = 0;
    EXPECT_EQ(link_->GetPath(text, MAX_PATH, nullptr, 0), S_OK);
    EXPECT_STREQ(text, "C:\\Program Files\\app.exe");
    link_->GetArguments(text, MAX_PATH);
    EXPECT_STREQ(text, "/runonce");
    link_->GetWorkingDirectory(text, MAX_PATH);
    EXPECT_STREQ(text, "C:\\Work");
    link_->GetShowCmd(&show);
    EXPECT_EQ(show, 3);
}

TEST_F(ShellLinkTest, TextsEndAtTheirFirstNulAndThePathMakesATargetThatReadsBack) {
    struct Case {
        std::string path, arguments;
        const char* expectedPath;  // null: no target at all
    } cases[] = {
        {std::string("C:\\app.exe\0tail", 15), std::string("/a\0/b", 5), "C:\\app.exe"},
        {std::string("\0C:\\hidden.exe", 15), "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Bytes b = {'O', 'R', 'V', 'L', 'N', 'K', '1', '\n'};
        Field(b, 1, c.path);
        Field(b, 3, c.arguments);
        Field(b, 0, "");
        Write(u"C:\\nul.lnk", b);
        ASSERT_EQ(file_->Load(u"C:\\nul.lnk", STGM_READ), S_OK);
        // Starts non-empty so that a buffer left untouched would not pass for empty arguments.
        char text[MAX_PATH] = "x";
        link_->GetArguments(text, MAX_PATH);
        // Without a NUL, find gives npos and substr keeps the whole text, so the case with empty
        // arguments expects an empty string.
        EXPECT_EQ(std::string(text), c.arguments.substr(0, c.arguments.find('\0')));
        LPITEMIDLIST list = nullptr;
        const HRESULT got = link_->GetIDList(&list);
        if (!c.expectedPath) {
            // The link still held the previous case's target before this Load, so S_FALSE also
            // shows that loading a file replaces the old target even with nothing.
            EXPECT_EQ(got, S_FALSE);
            continue;
        }
        ASSERT_EQ(got, S_OK);
        char path[MAX_PATH] = {};
        EXPECT_TRUE(SHGetPathFromIDListA(list, path)) << "the link's own target list cannot be read";
        EXPECT_STREQ(path, c.expectedPath);
        CoTaskMemFree(list);
        // Saved and loaded again, the link is the same.
        ASSERT_EQ(file_->Save(u"C:\\again.lnk", TRUE), S_OK);
        ASSERT_EQ(file_->Load(u"C:\\again.lnk", STGM_READ), S_OK);
        link_->GetPath(text, MAX_PATH, nullptr, 0);
        EXPECT_STREQ(text, c.expectedPath);
    }
}

TEST_F(ShellLinkTest, DamagedFilesAreRefusedAndKeepTheLoadedLink) {
    link_->SetPath("C:\\kept.exe");
    const Bytes good = HandLaidLink();
    std::vector<Bytes> damaged;
    // Takes each proper prefix, from the empty file up to 112 of the 113 bytes. The cut at 107
    // ends exactly between two fields and lacks just the end field, so a reader that merely stops
    // at the end of the data would fail here.
    for (size_t cut = 0; cut < good.size(); ++cut) damaged.emplace_back(good.begin(), good.begin() + cut);
    Bytes wrongMagic = good;
    wrongMagic[0] = 'X';
    damaged.push_back(wrongMagic);
    Bytes hugeLength = good;
    // The length follows the signature and the two-byte tag, at offsets 10 to 13. Its bytes 18 00
    // 00 00 become FF 00 00 7F, or 0x7F0000FF, far more than the file holds.
    hugeLength[8 + 2] = 0xFF, hugeLength[8 + 5] = 0x7F;  // the first field claims 2 GiB
    damaged.push_back(hugeLength);
    Bytes badNumber = {'O', 'R', 'V', 'L', 'N', 'K', '1', '\n'};
    Field(badNumber, 7, "12");  // an icon index of two bytes
    Field(badNumber, 0, "");
    damaged.push_back(badNumber);
    Bytes badItems = {'O', 'R', 'V', 'L', 'N', 'K', '1', '\n'};
    // An item begins with its own size in two bytes, lowest first, so 40 00 in hex claims 64.
    Field(badItems, 2, std::string("\x40\x00P", 3));  // an item of 64 bytes in 3
    Field(badItems, 0, "");
    damaged.push_back(badItems);

    for (const Bytes& bytes : damaged) {
        Write(u"C:\\bad.lnk", bytes);
        // For the cut files the size equals the cut, which tells which prefix failed.
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(file_->Load(u"C:\\bad.lnk", STGM_READ), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
    }
    char text[MAX_PATH];
    link_->GetPath(text, MAX_PATH, nullptr, 0);
    // One link object took all the failed loads, so a load that changed the target before finding
    // the damage would show here.
    EXPECT_STREQ(text, "C:\\kept.exe");
    EXPECT_EQ(file_->Load(u"C:\\missing.lnk", STGM_READ), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(ShellLinkTest, PrinterItemsAndListsOfTheShell) {
    LPITEMIDLIST printers = nullptr, desktop = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PRINTERS, &printers), S_OK);
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
    // The desktop is the root of the shell's namespace: its list is empty, just the zero size that
    // ends a list.
    EXPECT_EQ(desktop->mkid.cb, 0);
    char path[MAX_PATH] = "x";
    EXPECT_FALSE(SHGetPathFromIDListA(printers, path));
    // The failed call also clears the buffer, which held "x" before.
    EXPECT_STREQ(path, "");

    IShellFolder* root = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&root), S_OK);
    IShellFolder* folder = nullptr;
    ASSERT_EQ(root->BindToObject(printers, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)), S_OK);
    STRRET name{};
    ASSERT_EQ(root->GetDisplayNameOf(printers, SHGDN_NORMAL, &name), S_OK);
    ASSERT_EQ(name.uType, static_cast<UINT>(STRRET_WSTR));
    EXPECT_EQ(std::u16string(name.pOleStr), u"Printers");
    // With STRRET_WSTR the name is allocated for the caller, who must free it.
    CoTaskMemFree(name.pOleStr);
    // Without printers the folder lists nothing.
    IEnumIDList* items = nullptr;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &items), S_OK);
    LPITEMIDLIST item = nullptr;
    // A non-zero start proves that Next itself writes the zero.
    ULONG fetched = 7;
    EXPECT_EQ(items->Next(1, &item, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    items->Release();

    // A link may target the Printers folder itself; it has no path.
    ASSERT_EQ(link_->SetIDList(printers), S_OK);
    ASSERT_EQ(file_->Save(u"C:\\p.lnk", TRUE), S_OK);
    // Puts another target in place, so the Printers list found below must come from the loaded
    // file.
    link_->SetPath("C:\\other.exe");
    ASSERT_EQ(file_->Load(u"C:\\p.lnk", STGM_READ), S_OK);
    EXPECT_EQ(link_->GetPath(path, MAX_PATH, nullptr, 0), S_FALSE);
    LPITEMIDLIST back = nullptr;
    ASSERT_EQ(link_->GetIDList(&back), S_OK);
    // Equal sizes are required first, since they bound the comparison that follows.
    ASSERT_EQ(back->mkid.cb, printers->mkid.cb);
    // The size counts the whole item including its size field; the two extra bytes are the next
    // size, which is zero where the list ends.
    EXPECT_EQ(std::memcmp(back, printers, printers->mkid.cb + 2), 0);
    CoTaskMemFree(back);
    folder->Release();
    root->Release();
    ILFree(printers);
    ILFree(desktop);
}

TEST_F(ShellLinkTest, OnlyTheShellLinkClassIsServed) {
    // A non-null start shows that the failed creation sets the pointer to null. The id passed as
    // the class is an interface id, which no class is registered under.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(IID_IShellFolder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(link_->QueryInterface(IID_IShellFolder, &object), E_NOINTERFACE);
    IMalloc* allocator = nullptr;
    ASSERT_EQ(SHGetMalloc(&allocator), S_OK);
    void* block = allocator->Alloc(10);
    // The allocator reports the exact size asked for, 10 and then 100, not a rounded one.
    EXPECT_EQ(allocator->GetSize(block), 10u);
    block = allocator->Realloc(block, 100);
    EXPECT_EQ(allocator->GetSize(block), 100u);
    allocator->Free(block);
}

}  // namespace
