// CString in the character width of the build (8-bit or UTF-16), and the conversions
// between the two widths.
#include <afx.h>
#include <afxcmn.h>
#include <gtest/gtest.h>
#include <tchar.h>
#include <win/resources.h>

// The test program's own string table: what CString::LoadString reads while no resource
// module is set.
extern "C" __attribute__((visibility("default"))) const OrvStringResource* OrvStringTable(uint32_t* count) {
    // The table is static so the pointer handed out stays valid after the call, and the count has
    // to match its entries. Id 8 is absent, which the LoadString test relies on for its failing
    // lookup.
    static const OrvStringResource table[] = {{7, "Caf\xc3\xa9"}, {9, "General"}};
    *count = 2;
    return table;
}

namespace {

CString Of(const TCHAR* text) { return CString(text); }

TEST(CString, HoldsEmbeddedNulsAndKeepsItsLength) {
    const TCHAR raw[] = {_T('a'), 0, _T('b'), 0, _T('c')};
    // The length is given because a constructor taking only the pointer would stop at the first
    // NUL and hold just "a".
    CString s(raw, 5);
    EXPECT_EQ(s.GetLength(), 5);
    CString copy = s;
    copy += _T('!');
    EXPECT_EQ(copy.GetLength(), 6);
    EXPECT_EQ(copy.GetAt(4), _T('c'));
    EXPECT_EQ(copy.Find(_T('b')), 2);
    // The NULs at index 1 and 3 are replaced like any other unit, so the result is 2.
    EXPECT_EQ(copy.Replace(_T('\0'), _T('-')), 2);
    EXPECT_EQ(copy, Of(_T("a-b-c!")));
    EXPECT_NE(CString(raw, 5), CString(raw, 3)) << "equality compares every unit";
    // A negative length gives an empty string.
    EXPECT_EQ(CString(_T("x"), -4).GetLength(), 0);
}

TEST(CString, SearchAndSlice) {
    CString s(_T("Hello, World"));
    EXPECT_EQ(s.Left(5), Of(_T("Hello")));
    EXPECT_EQ(s.Right(5), Of(_T("World")));
    EXPECT_EQ(s.Mid(7), Of(_T("World")));
    EXPECT_EQ(s.Mid(7, 2), Of(_T("Wo")));
    EXPECT_EQ(s.Mid(50), Of(_T("")));
    EXPECT_EQ(s.Left(-3), Of(_T("")));
    EXPECT_EQ(s.Right(99), s);
    EXPECT_EQ(s.Find(_T("o")), 4);
    // The search starts at index 5, but the answer still counts from the start of the string: the
    // "o" of "World" is at 8.
    EXPECT_EQ(s.Find(_T("o"), 5), 8);
    EXPECT_EQ(s.Find(_T("xyz")), -1);
    // A start beyond the end finds nothing.
    EXPECT_EQ(s.Find(_T('o'), 99), -1);
    EXPECT_EQ(s.ReverseFind(_T('o')), 8);
    // The earliest position in the string wins, not the order of the set: the comma at 5 comes
    // before the "W" at 7.
    EXPECT_EQ(s.FindOneOf(_T(",W")), 5);
    // The span ends at the first unit outside the set, the comma, although "W" further on is in
    // the set.
    EXPECT_EQ(s.SpanIncluding(_T("HeloW")), Of(_T("Hello")));
    EXPECT_EQ(s.SpanExcluding(_T(",")), Of(_T("Hello")));
    // The comparison is case-sensitive, and "W" (0x57) sorts before "w" (0x77).
    EXPECT_LT(s.Compare(_T("Hello, world")), 0);
    EXPECT_EQ(s.CompareNoCase(_T("HELLO, WORLD")), 0);
}

TEST(CString, EditInPlace) {
    CString s(_T("  one two one  "));
    s.Trim();
    EXPECT_EQ(s, Of(_T("one two one")));
    EXPECT_EQ(s.Replace(_T("one"), _T("three")), 2);
    EXPECT_EQ(s, Of(_T("three two three")));
    // An empty search text matches nothing, so the string is left alone.
    EXPECT_EQ(s.Replace(_T(""), _T("x")), 0);
    EXPECT_EQ(s.Remove(_T('t')), 3);
    EXPECT_EQ(s, Of(_T("hree wo hree")));
    s.Insert(0, _T('T'));
    // An index past the end is brought back to the end, so the text is appended.
    s.Insert(100, _T("!"));
    EXPECT_EQ(s, Of(_T("Three wo hree!")));
    // Three units from index 5 are " wo".
    s.Delete(5, 3);
    EXPECT_EQ(s, Of(_T("Three hree!")));
    s.MakeUpper();
    EXPECT_EQ(s, Of(_T("THREE HREE!")));
    // MakeLower returns the string itself, so the chained MakeReverse edits the same object.
    s.MakeLower().MakeReverse();
    EXPECT_EQ(s, Of(_T("!eerh eerht")));
    CString x(_T("xxabcxx"));
    x.TrimLeft(_T('x'));
    EXPECT_EQ(x, Of(_T("abcxx")));
    x.TrimRight(_T("x"));
    EXPECT_EQ(x, Of(_T("abc")));
    CString all(_T("xxx"));
    all.Trim(_T('x'));
    EXPECT_TRUE(all.IsEmpty());

    int at = 0;
    CString list(_T(";a;;bc;"));
    // The position in "at" carries the scan from call to call. Leading and repeated delimiters are
    // skipped, so ";a;;bc;" has two tokens and no empty ones between.
    EXPECT_EQ(list.Tokenize(_T(";"), at), Of(_T("a")));
    EXPECT_EQ(list.Tokenize(_T(";"), at), Of(_T("bc")));
    // When no token is left the result is empty and "at" becomes -1, which is what ends a loop.
    EXPECT_EQ(list.Tokenize(_T(";"), at), Of(_T("")));
    EXPECT_EQ(at, -1);
}

TEST(CString, FormatUsesThePlatformConventions) {
    CString s;
    s.Format(_T("%d|%5.2f|%08X|%s|%c"), -42, 3.14159, 0xBEEFu, _T("txt"), _T('z'));
    EXPECT_EQ(s, Of(_T("-42| 3.14|0000BEEF|txt|z")));
    // %S is the other width.
#ifdef UNICODE
    s.Format(_T("[%S]"), "narrow");
#else
    s.Format(_T("[%S]"), u"wide");
#endif
    EXPECT_TRUE(s == _T("[narrow]") || s == _T("[wide]"));
    s.AppendFormat(_T("%I64d"), 1234567890123LL);
    EXPECT_EQ(s.Right(13), Of(_T("1234567890123")));
    // Longer than any first buffer.
    CString big(_T('q'), 5000);
    s.Format(_T("<%s>"), big.GetString());
    EXPECT_EQ(s.GetLength(), 5002);
    EXPECT_EQ(s.Mid(1, 5000), big);
}

TEST(CString, BufferAccess) {
    CString s(_T("abc"));
    TCHAR* buffer = s.GetBuffer(10);
    _tcscpy(buffer, _T("longer"));
    // Without an argument the length is measured up to the NUL that _tcscpy wrote, here 6.
    s.ReleaseBuffer();
    EXPECT_EQ(s, Of(_T("longer")));
    // The length is set to 3 at once and the units in place are kept, so "lon" is there to be
    // edited.
    buffer = s.GetBufferSetLength(3);
    buffer[0] = _T('L');
    s.ReleaseBuffer(3);
    EXPECT_EQ(s, Of(_T("Lon")));
}

TEST(CString, ConvertsBetweenWidthsThroughTheAnsiCodePage) {
    CStringA narrow("caf\xe9");  // cp1252
    CStringW wide(narrow);
    EXPECT_EQ(wide, CStringW(u"caf\u00e9"));
    CStringA back(wide);
    EXPECT_EQ(back, narrow);
    CStringW fromPointer("abc");
    EXPECT_EQ(fromPointer, CStringW(u"abc"));
    CString generic = u"\u20ac";
    EXPECT_EQ(CStringW(generic), CStringW(u"\u20ac"));
    // The euro sign is one byte, 0x80, in code page 1252. Cutting U+20AC to its low byte would
    // give 0xAC instead.
    EXPECT_EQ(CStringA(generic), CStringA("\x80"));
}

TEST(CString, LoadsTheProgramsStringResources) {
    CString s(_T("kept"));
    EXPECT_FALSE(s.LoadString(8));
    EXPECT_EQ(s, Of(_T("kept"))) << "an id the table lacks leaves the string as it was";
    ASSERT_TRUE(s.LoadString(7));
    // The two UTF-8 bytes of the table's text arrive as the single unit 0xE9.
    EXPECT_EQ(s, Of(_T("Caf\xe9")));

    // A page's caption id goes through the same call, inline in the caller's width.
    CPropertyPage page(300, 9);
    EXPECT_EQ(page.m_strCaption, Of(_T("General")));
    EXPECT_TRUE(page.m_psp.dwFlags & PSP_USETITLE);
}

}  // namespace
