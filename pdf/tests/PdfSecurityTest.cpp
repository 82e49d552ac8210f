// The standard security handler: files encrypted at 40 and 128 bits open with the user
// and the owner password in independent readers, report their permissions and decrypt.
#include "ContentGrammar.h"
#include "PdfTestSupport.h"
#include "Rc4.h"

namespace orv::test {
namespace {

// Tests on this fixture write small encrypted files through CPdfFile, then either hand them to
// qpdf, poppler's tools and mutool or compare their raw bytes. Readers that share no code with the
// writer are what prove the key derivation, so those programs must be installed.
class PdfSecurityTest : public PdfTest {
protected:
    // Returns the path even when a step failed, because EXPECT records the failure and goes on. A
    // second call with the same name replaces the first file, so a test that compares the two must
    // read the first before writing the second.
    std::string WriteSecured(const std::string& name, WORD bits, int permissions, const char* owner,
                             const char* user) {
        PdfDocSettings settings;
        settings.Secure = 1;
        settings.Encryption = bits;
        settings.Permissions = permissions;
        settings.OwnerPassword = owner;
        settings.UserPassword = user;
        // 0x93 and 0x94 are the curly quotes of code page 1252. pdfinfo prints them as UTF-8, E2
        // 80 9C and E2 80 9D, so reading the title back checks both decryption and character
        // conversion.
        settings.Title = "Secret \x93plans\x94";
        CPdfFile pdf;
        OpenWithPage(pdf, name, settings, 100, 100);
        pdf.SelectBrush(RGB(255, 0, 0));
        pdf.FillRect(10, 10, 80, 80);
        EXPECT_TRUE(pdf.WritePage());
        EXPECT_TRUE(pdf.Close(nullptr, nullptr));
        return Native(name);
    }

    // Without `from` the result is empty. Without `to`, find gives npos, and npos - start still
    // exceeds what is left, so substr returns the rest. In "/ID [ab]" the marks "/ID [" and "]"
    // give "ab".
    static std::string Between(const std::string& text, const std::string& from, const std::string& to) {
        size_t start = text.find(from);
        if (start == std::string::npos) return "";
        start += from.size();
        return text.substr(start, text.find(to, start) - start);
    }
};

TEST(Rc4Test, PublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipherHex;
    } cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
    };
    for (const Case& c : cases) {
        CString cipher = CRc4(CString(c.key)).CryptString(c.plain);
        EXPECT_EQ(std::string("<") + c.cipherHex + ">",
                  std::string(CPdfFile::ToHexString(reinterpret_cast<const unsigned char*>(
                                                        static_cast<const char*>(cipher)), cipher.GetLength())));
        // The same cipher undoes itself.
        BYTE back[64];
        // RC4 combines data with a key stream that advances byte by byte, so decrypting takes a
        // new object with the same key, which starts the stream over. The length comes from the
        // cipher text, as encrypted data may hold zero bytes.
        CRc4(CString(c.key)).CryptCString(cipher, back);
        EXPECT_EQ(std::string(c.plain), std::string(reinterpret_cast<char*>(back), cipher.GetLength()));
    }
}

TEST_F(PdfSecurityTest, EncryptedFilesOpenDecryptAndReportPermissions) {
    struct Case {
        WORD bits;
        int permissions;
        const char* revision;
        // The value found in the file, which at 128 bits can have more bits cleared than the one
        // asked for. Asking for -4 & ~0x4 gives -8; clearing the high-quality print bit 0x800 as
        // well gives -2056. In the last case, -36 loses 0x400 and 0x8 and becomes -1068.
        const char* writtenP;
        const char* pdfinfoFlags;
    } cases[] = {
        {40, -4, "R = 2", "P = -4", "print:yes copy:yes change:yes addNotes:yes"},
        {40, -4 & ~0x4 & ~0x10, "R = 2", "P = -24", "print:no copy:no change:yes addNotes:yes"},
        {128, -4, "R = 3", "P = -4", "print:yes copy:yes change:yes addNotes:yes"},
        // Print off takes high-quality print with it; copy off takes extraction for accessibility.
        {128, -4 & ~0x4, "R = 3", "P = -2056", "print:no copy:yes change:yes addNotes:yes"},
        {128, -4 & ~0x10, "R = 3", "P = -532", "print:yes copy:no change:yes addNotes:yes"},
        {128, -4 & ~0x20, "R = 3", "P = -1068", "print:yes copy:yes change:no addNotes:no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.revision) + " " + c.writtenP);
        std::string path = WriteSecured("secure.pdf", c.bits, c.permissions, "owner pw", "user pw");
        EXPECT_EQ("", QpdfCheck(path, "user pw"));
        EXPECT_EQ("", QpdfCheck(path, "owner pw"));
        // Without this check a file that was never encrypted could pass the two above, since a
        // reader has no use for a password there.
        EXPECT_NE(0, RunCommand("qpdf --check --password=wrong '" + path + "'").status);
        std::string encryption = RunCommand("qpdf --show-encryption --password='owner pw' '" + path + "'").output;
        EXPECT_NE(std::string::npos, encryption.find(c.revision)) << encryption;
        EXPECT_NE(std::string::npos, encryption.find(c.writtenP)) << encryption;
        EXPECT_NE(std::string::npos, encryption.find("Supplied password is owner password")) << encryption;
        // Only the start of the value is compared, because pdfinfo goes on with further details
        // after these four flags.
        std::string encrypted = InfoValue(path, "Encrypted", "-upw 'user pw'");
        EXPECT_EQ(0u, encrypted.find(std::string("yes (") + c.pdfinfoFlags)) << encrypted;
        EXPECT_EQ("Secret \xE2\x80\x9Cplans\xE2\x80\x9D", InfoValue(path, "Title", "-upw 'user pw'"));
        EXPECT_EQ("Secret \xE2\x80\x9Cplans\xE2\x80\x9D", InfoValue(path, "Title", "-opw 'owner pw'"));
        // With no password given, pdfinfo tries the empty one, which must fail here. The message
        // goes to stderr and is seen because RunCommand merges the two outputs.
        EXPECT_NE(std::string::npos, RunCommand("pdfinfo '" + path + "'").output.find("Incorrect password"));
        EXPECT_EQ(c.bits == 40 ? "1.2" : "1.4", InfoValue(path, "PDF version", "-upw 'user pw'"));
        // Every string and stream decrypts.
        std::string plain = Native("plain.pdf");
        // An ASSERT, as the checks that follow read the decrypted copy. qpdf exits with a nonzero
        // status for warnings too, so 0 also means that it had no complaint.
        ASSERT_EQ(0, RunCommand("qpdf --decrypt --password='user pw' '" + path + "' '" + plain + "'").status);
        EXPECT_EQ("", QpdfCheck(plain));
        std::string content = PageContent(plain);
        EXPECT_EQ("", CheckContentGrammar(content)) << content;
        EXPECT_NE(std::string::npos, content.find("1 0 0 rg 10 10 80 80 re f")) << content;
        PageRaster raster;
        // Rendering makes poppler decrypt the content by itself. The square covers 10 to 90 both
        // ways, so the point (50, 50) is well inside it.
        ASSERT_TRUE(raster.Load(path, 1, "user pw"));
        EXPECT_TRUE(ColorNear(RGB(255, 0, 0), raster.At(50, 50)));
    }
}

// An empty user password still encrypts the file, but readers try it unasked, so no password is
// passed to the tools here. The permissions still count: -4 & ~0x8 is -12, which takes away
// changing.
TEST_F(PdfSecurityTest, EmptyPasswordsOpenWithoutAsking) {
    std::string path = WriteSecured("open.pdf", 40, -4 & ~0x8, "", "");
    EXPECT_EQ("", QpdfCheck(path));
    EXPECT_EQ("Secret \xE2\x80\x9Cplans\xE2\x80\x9D", InfoValue(path, "Title"));
    EXPECT_NE(std::string::npos, InfoValue(path, "Encrypted").find("change:no"));
}

// The /O entry is computed from the two passwords and not from the file identifier. Two separate
// files must therefore have the same /O if an empty owner password is treated as the user
// password.
TEST_F(PdfSecurityTest, EmptyOwnerPasswordTakesTheUserPassword) {
    std::string file = ReadFile(WriteSecured("a.pdf", 128, -4, "", "user"));
    std::string other = ReadFile(WriteSecured("b.pdf", 128, -4, "user", "user"));
    // The entry is binary and may hold an escaped parenthesis, so the search ends at the next key
    // and not at the first ")".
    std::string o = Between(file, "/O (", "\n/U ");
    // Between gives an empty string for a missing entry, and two missing entries would compare
    // equal.
    EXPECT_FALSE(o.empty());
    EXPECT_EQ(o, Between(other, "/O (", "\n/U "));
    std::string encryption = RunCommand("qpdf --show-encryption --password=user '" + Native("a.pdf") + "'").output;
    EXPECT_NE(std::string::npos, encryption.find("Supplied password is owner password")) << encryption;
}

// The standard handler cuts or pads passwords to 32 bytes. The file is written with 40 bytes and
// opened with the first 32 followed by other text, which must give the same key.
TEST_F(PdfSecurityTest, OnlyTheFirst32BytesOfAPasswordCount) {
    std::string longPassword(40, 'x');
    longPassword.replace(0, 4, "abcd");
    std::string path = WriteSecured("long.pdf", 128, -4, "owner", longPassword.c_str());
    EXPECT_EQ("", QpdfCheck(path, longPassword.substr(0, 32) + "different"));
}

// The handler hashes PDFDocEncoding, which differs from code page 1252 at 0x80-0x9F: the
// euro is 0xA0 there, the left double quote 0x8D and the trade mark 0x92. MuPDF takes the
// password as typed (UTF-8); poppler's tools take the bytes the handler hashes.
TEST_F(PdfSecurityTest, PasswordsBeyondAsciiOpenAsTypedInOtherReaders) {
    const char* owner = "\x80wn\x99r";            // €wn™r in code page 1252
    const char* user = "p\x80ss \x93q\x94 \x99";  // p€ss “q” ™
    const std::string ownerTyped = "\xE2\x82\xACwn\xE2\x84\xA2r";
    const std::string userTyped = "p\xE2\x82\xACss \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x84\xA2";
    for (WORD bits : {40, 128}) {
        SCOPED_TRACE(bits);
        std::string path = WriteSecured("typed.pdf", bits, -4, owner, user);
        for (const std::string& typed : {userTyped, ownerTyped}) {
            SCOPED_TRACE(typed);
            CommandResult mupdf =
                RunCommand("mutool draw -q -p '" + typed + "' -o '" + Native("page.png") + "' '" + path + "' 1 2>&1");
            // The output is searched as well as the status, so that a complaint about the password
            // fails the test even if mutool exits with 0.
            EXPECT_EQ(0, mupdf.status) << mupdf.output;
            EXPECT_EQ(std::string::npos, mupdf.output.find("password")) << mupdf.output;
        }
        // The same passwords after conversion: 0x80 becomes 0xA0, 0x93 and 0x94 become 0x8D and
        // 0x8E, and 0x99 becomes 0x92.
        const std::string userBytes = "p\xA0ss \x8Dq\x8E \x92", ownerBytes = "\xA0wn\x92r";
        EXPECT_EQ(0, RunCommand("pdftotext -upw '" + userBytes + "' '" + path + "' -").status);
        EXPECT_EQ(0, RunCommand("pdftotext -opw '" + ownerBytes + "' '" + path + "' -").status);
        // The unconverted code page 1252 bytes must be refused. If they opened the file, the
        // handler would have hashed the password without converting it.
        EXPECT_NE(0, RunCommand("pdftotext -upw 'p\x80ss \x93q\x94 \x99' '" + path + "' -").status);
        EXPECT_EQ("", QpdfCheck(path, userBytes));
        EXPECT_EQ("", QpdfCheck(path, ownerBytes));
    }
}

TEST_F(PdfSecurityTest, PasswordWithACharacterPdfLacksIsRefused) {
    // Drops boxes left by earlier code, so that the count of one below covers this Open alone.
    orv::TakeMessageBoxes();
    // A no-break space (0xA0 in code page 1252) has no place in PDFDocEncoding.
    for (int which = 0; which < 2; ++which) {
        PdfDocSettings settings;
        settings.Secure = 1;
        settings.Encryption = 128;
        (which == 0 ? settings.UserPassword : settings.OwnerPassword) = "two\xA0words";
        CPdfFile pdf;
        EXPECT_FALSE(pdf.Open(Windows("refused.pdf").c_str(), &settings));
        std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
        // An ASSERT, because boxes[0] is read next.
        ASSERT_EQ(1u, boxes.size());
        EXPECT_NE(std::string::npos, boxes[0].text.find(which == 0 ? "The user password of the PDF holds a character"
                                                                   : "The owner password of the PDF holds a character"))
            << boxes[0].text;
        // Open was refused, so the document is given up with Abort and not finished with Close.
        pdf.Abort();
    }
}

// Name, passwords and permissions are the same in both files; only the clock moves. The time must
// therefore reach the file identifier, and through it the key and the /U entry.
TEST_F(PdfSecurityTest, EachFileGetsItsOwnKey) {
    std::string first = ReadFile(WriteSecured("k.pdf", 128, -4, "o", "u"));
    SYSTEMTIME later{2026, 1, 5, 2, 3, 4, 6, 0};
    orv::UseFakeClock(later);
    std::string second = ReadFile(WriteSecured("k.pdf", 128, -4, "o", "u"));
    // If both files lacked the entry, both results would be empty and equal, so a missing entry
    // fails here too.
    EXPECT_NE(Between(first, "/U (", "\n>>"), Between(second, "/U (", "\n>>"));
    EXPECT_NE(Between(first, "/ID [", "]"), Between(second, "/ID [", "]"));
}

}  // namespace
}  // namespace orv::test
