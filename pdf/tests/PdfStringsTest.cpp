// String forms, the string writers and PDF names.
#include "PdfTestSupport.h"

#include <cstring>

namespace orv::test {
namespace {

std::string S(const CString& s) { return std::string(s.GetString(), static_cast<size_t>(s.GetLength())); }

TEST(PdfStringsTest, StringForms) {
    EXPECT_EQ("()", S(CPdfFile::ConvertTextToPdf("")));
    EXPECT_EQ("<>", S(CPdfFile::ToHexString(reinterpret_cast<const unsigned char*>(""), 0)));
    EXPECT_EQ("<00FFA0>", S(CPdfFile::ToHexString(reinterpret_cast<const unsigned char*>("\x00\xFF\xA0"), 3)));
    EXPECT_EQ("<4142>", S(CPdfFile::ToHexString(reinterpret_cast<const unsigned char*>("AB"), -1)));
    const WORD units[] = {0x41, 0x20AC, 0xABCD, 0};
    EXPECT_EQ("<FEFF004120ACABCD>", S(CPdfFile::ToUnicodeHexString(units, -1)));
    EXPECT_EQ("<FEFF0041>", S(CPdfFile::ToUnicodeHexString(units, 1)));
    struct Case {
        const char* text;
        const char* converted;  // ConvertTextToPdf: octal escapes for high bytes
        const char* literal;    // ToLiteralString: high bytes raw
    } cases[] = {
        {"a(b)c\\d", "(a\\(b\\)c\\\\d)", "(a\\(b\\)c\\\\d)"},
        {"caf\xE9", "(caf\\351)", "(caf\xE9)"},
        {"tab\there", "(tab\there)", "(tab\there)"},
        {"line\r\nend", "(line\\r\\nend)", "(line\\r\\nend)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.converted, S(CPdfFile::ConvertTextToPdf(c.text)));
        EXPECT_EQ(c.literal, S(CPdfFile::ToLiteralString(CString(c.text))));
    }
    // Binary data keeps its zero bytes.
    EXPECT_EQ(std::string("(a\0)", 4), S(CPdfFile::ToLiteralString(CString("a\0", 2))));
}

TEST(PdfStringsTest, DoubleByteTextBecomesUtf16) {
    orv::SetAnsiCodePage(932);
    EXPECT_EQ("<FEFF004165E5672C>", S(CPdfFile::ConvertTextToPdf("A\x93\xfa\x96\x7b")));
    orv::SetAnsiCodePage(0);
    EXPECT_EQ("(A\\223\\372\\226{)", S(CPdfFile::ConvertTextToPdf("A\x93\xfa\x96\x7b")));
}

TEST(PdfStringsTest, NamesEscapeEverythingThatWouldEndTheToken) {
    struct Case {
        const char* name;
        const char* escaped;
    } cases[] = {
        {"Arial", "/Arial"},
        {"Arial Bold", "/Arial#20Bold"},
        {"Caf\xE9", "/Caf#E9"},
        {"A(b)[c]<d>{e}/f%g#h", "/A#28b#29#5Bc#5D#3Cd#3E#7Be#7D#2Ff#25g#23h"},
        {"tab\tdel\x7F", "/tab#09del#7F"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.escaped, S(CPdfFile::EscapePdfName(c.name))) << c.name;
    orv::SetAnsiCodePage(932);
    // A double-byte character is escaped whole, its trail byte too.
    EXPECT_EQ("/#93#FA#96#7B", S(CPdfFile::EscapePdfName("\x93\xfa\x96\x7b")));
    orv::SetAnsiCodePage(0);
}

using PdfStringWriterTest = PdfTest;

TEST_F(PdfStringWriterTest, WritersProduceTheStringsReadersExpect) {
    PdfDocSettings settings;
    settings.Secure = 1;
    CPdfFile pdf;
    ASSERT_TRUE(pdf.Open(Windows("w.pdf").c_str(), &settings));
    CString none;
    // RC4 under the key "Key" begins with the key stream EB 9F 77 81 B7 34 (the published
    // vector: "Plaintext" becomes BB F3 16 E8 D9 40 AF 0A D3).
    const CString key("Key");
    const WCHAR title[] = {u'A', u'(', 0};
    File* out = pdf.GetOutput();
    LONG start = 0;
    ASSERT_TRUE(out->Tell(&start));
    ASSERT_TRUE(pdf.WriteWideText(title, none));
    ASSERT_TRUE(pdf.Printf("|"));
    ASSERT_TRUE(pdf.WriteWideText(title, key));
    ASSERT_TRUE(pdf.Printf("|"));
    ASSERT_TRUE(pdf.ConvertTextToPdf("plain", key));
    ASSERT_TRUE(pdf.Printf("|"));
    ASSERT_TRUE(pdf.ConvertTextToPdf("plain", none));
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    std::string file = ReadFile(Native("w.pdf"));
    std::string written = file.substr(static_cast<size_t>(start));
    written = written.substr(0, written.find("3 0 obj"));
    // Unencrypted: the mark and the units, "(" escaped. Encrypted: FE FF 00 41 00 28 under
    // the key stream, none of which needs an escape; then "plain" under it.
    EXPECT_EQ(std::string("(\xFE\xFF\0A\0\\()|(\x15\x60\x77\xC0\xB7\x1C)|(\x9B\xF3\x16\xE8\xD9)|(plain)", 34),
              written.substr(0, 34));
}

}  // namespace
}  // namespace orv::test
