// The checker itself: it must refuse what strict readers refuse.
#include "ContentGrammar.h"

#include <gtest/gtest.h>

namespace orv::test {
namespace {

TEST(ContentGrammarTest, AcceptsAndRefuses) {
    const char* valid[] = {
        "",
        "q 1 0 0 RG 2 w 0 0 m\n10 10 l\nS\nQ ",
        "0 0 10 10 re W n\n0.5 g 0 0 5 5 re f\n",
        "[3 1] 0 d [] 0 d /CS1 cs 1 0 0 /P1 scn 0 0 m 1 1 l 2 2 3 3 4 4 c h b*\n",
        "BT\n/F1 12 Tf 1 0 0 1 0 0 Tm (a\\)b) Tj [(x) -20 <41>] TJ ET\n",
        "q 1 0 0 1 0 0 cm /im1 Do Q % comment\n",
        "/P BMC BT /Span <</ActualText <FEFF0041> /Nested << /A (>>) >> >> BDC (x) Tj EMC ET EMC",
    };
    for (const char* text : valid) EXPECT_EQ("", CheckContentGrammar(text)) << text;
    const char* invalid[] = {
        "BT 0 0 m 1 1 l S ET",         // path inside a text object
        "0 0 m 2 w 1 1 l S",           // state operator inside a path object
        "0 0 m 1 1 l Q q h W n",       // the save in the middle of a clip path
        "q q Q",                       // unbalanced
        "Q",                           // restore without save
        "BT (a) Tj",                   // text object left open
        "0 0 m 1 1 l",                 // path never painted
        "1 0 rg",                      // operand count
        "(a) Tj",                      // text outside a text object
        "0 0 m W S 1 1 l",             // path continued after painting
        "1 2 3 4 5 6 7 foo",           // unknown operator
        "BT /P <</A 1>> BDC ET EMC",   // a marked sequence crossing the end of its text object
        "/P BMC EMC EMC",              // EMC without its begin
        "/P <</A 1>> BDC",             // marked content left open
    };
    for (const char* text : invalid) EXPECT_NE("", CheckContentGrammar(text)) << text;
}

}  // namespace
}  // namespace orv::test
