// Arrays and the string map.
#include <afx.h>
#include <gtest/gtest.h>

#include <set>

namespace {

// Exercises the growable arrays, their bounds checks and the string map through their public
// calls. The first test carries one array through a chain of edits, so each expected value depends
// on the steps before it. The others use fresh containers, and the map test finishes by
// enumerating and then emptying its map.
TEST(CArray, GrowsInsertsAndRemoves) {
    CDWordArray a;
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.Add(10), 0);
    EXPECT_EQ(a.Add(30), 1);
    a.InsertAt(1, 20);
    // Two copies of 5 go in at the front, ahead of 10, 20, 30.
    a.InsertAt(0, 5, 2);
    ASSERT_EQ(a.GetSize(), 5);
    EXPECT_EQ(a.GetUpperBound(), 4);
    const DWORD expected[] = {5, 5, 10, 20, 30};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], expected[i]);
    a.RemoveAt(0, 2);
    EXPECT_EQ(a.GetAt(0), 10u);
    // The array holds 10, 20, 30, so storing at index 6 grows it to 7 and fills 3 to 5 with zeros.
    a.SetAtGrow(6, 7);
    EXPECT_EQ(a.GetSize(), 7);
    EXPECT_EQ(a[4], 0u) << "grown elements are zero";
    a.SetSize(2);
    EXPECT_EQ(a.GetSize(), 2);
    CDWordArray b;
    b.Copy(a);
    // Append returns the index of the first element it added, which is the old size.
    EXPECT_EQ(b.Append(a), 2);
    EXPECT_EQ(b.GetSize(), 4);
    // The whole of a (10, 20) goes in at index 1, giving 10, 10, 20, 20, 10, 20.
    b.InsertAt(1, &a);
    EXPECT_EQ(b.GetSize(), 6);
    EXPECT_EQ(b[1], 10u);
    b.RemoveAll();
    EXPECT_EQ(b.GetCount(), 0);
}

TEST(CArray, TypedArraysHoldTheirTypes) {
    CByteArray bytes;
    bytes.Add(0xFF);
    CWordArray words;
    words.Add(0xFFFF);
    CUIntArray uints;
    uints.Add(4000000000u);
    int marker = 0;
    CPtrArray pointers;
    pointers.Add(&marker);
    CStringArray strings;
    strings.Add(TEXT("one"));
    strings.Add(CString(TEXT("two")));
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(words[0], 0xFFFF);
    EXPECT_EQ(uints[0], 4000000000u);
    EXPECT_EQ(pointers[0], &marker);
    EXPECT_EQ(strings[1], CString(TEXT("two")));
    strings[0] += TEXT("!");
    EXPECT_EQ(strings.GetAt(0), CString(TEXT("one!")));
}

TEST(CArrayDeathTest, IndexOutOfRangeStops) {
    CDWordArray a;
    a.Add(1);
    EXPECT_DEATH(a.GetAt(1), "out of range");
    // Index 0 is valid, but a count of 2 runs past the single element.
    EXPECT_DEATH(a.RemoveAt(0, 2), "out of range");
}

TEST(CMapStringToString, LooksUpSetsAndEnumerates) {
    CMapStringToString map;
    map.SetAt(TEXT("Arial"), TEXT("Liberation Sans"));
    map[TEXT("Courier New")] = TEXT("Liberation Mono");
    map.SetAt(TEXT("Arial"), TEXT("Helvetica"));  // replaces
    EXPECT_EQ(map.GetCount(), 2);
    CString value;
    ASSERT_TRUE(map.Lookup(TEXT("Arial"), value));
    EXPECT_EQ(value, CString(TEXT("Helvetica")));
    EXPECT_FALSE(map.Lookup(TEXT("arial"), value)) << "keys are case-sensitive";

    std::set<CString> keys;
    POSITION position = map.GetStartPosition();
    while (position) {
        CString key, v;
        // Each call moves the position on and makes it null after the last pair. The order is not
        // fixed, so the keys are gathered in a set.
        map.GetNextAssoc(position, key, v);
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_TRUE(map.RemoveKey(TEXT("Arial")));
    EXPECT_FALSE(map.RemoveKey(TEXT("Arial")));
    EXPECT_EQ(map.GetCount(), 1);
    map.RemoveAll();
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.GetStartPosition(), nullptr);
}

}  // namespace
