// The icons of the resource library, drawn as text: each character one pixel, its colour
// from the palette, '.' transparent.
#include <win/resources.h>

namespace {

// Adjacent literals join into one string of 42 characters with no separators: six entries of
// seven, each a key character followed by six hex digits in the order red, green, blue. The key r,
// for example, carries c8 10 2e, a strong red with little green and blue. Entries can be told
// apart only by position, because b is both a key and a hex digit, so each one must keep its exact
// length. The dot has no entry, and a new letter in a drawing needs one here.
#define ORV_ICON_PALETTE "k000000" "wffffff" "ga0a0a0" "rc8102e" "b2060c0" "ye0b030"

// The product: a page with a red band
const char kIcon11[] =
    "................................"
    ".....kkkkkkkkkkkkkkkk..........."
    ".....kwwwwwwwwwwwwwwkk.........."
    ".....kwwwwwwwwwwwwwwkwk........."
    ".....kwwggggggggggwwkgwk........"
    ".....kwwwwwwwwwwwwwwkggwk......."
    ".....kwwwwwwwwwwwwwwkgggwk......"
    ".....kwwggggggggggwwkkkkkkk....."
    ".....kwwwwwwwwwwwwwwwwwwwwk....."
    ".....kwwwwwwwwwwwwwwwwwwwwk....."
    ".....kwwwwwwwwwwwwwwwwwwwwk....."
    ".....kwwwwwwwwwwwwwwwwwwwwk....."
    ".....krrrrrrrrrrrrrrrrrrrrk....."
    ".....krrrrrrrrrrrrrrrrrrrrk....."
    ".....krrrrrrrrrrrrrrrrrrrrk....."
    ".....krrrrrrrrrrrrrrrrrrrrk....."
    ".....krrrrrrrrrrrrrrrrrrrrk....."
    ".....krrrrrrrrrrrrrrrrrrrrk....."
    ".....krrrrrrrrrrrrrrrrrrrrk....."
    ".....krrrrrrrrrrrrrrrrrrrrk....."
    ".....kwwwwwwwwwwwwwwwwwwwwk....."
    ".....kwwwwwwwwwwwwwwwwwwwwk....."
    ".....kwwggggggggggggggggwwk....."
    ".....kwwwwwwwwwwwwwwwwwwwwk....."
    ".....kwwwwwwwwwwwwwwwwwwwwk....."
    ".....kwwggggggggggggggggwwk....."
    ".....kwwwwwwwwwwwwwwwwwwwwk....."
    ".....kwwwwwwwwwwwwwwwwwwwwk....."
    ".....kwwggggggggggggggggwwk....."
    ".....kwwwwwwwwwwwwwwwwwwwwk....."
    ".....kkkkkkkkkkkkkkkkkkkkkk....."
    "................................";

// Portrait paper
const char kIcon14[] =
    "................................"
    "................................"
    ".......kkkkkkkkkkkkk............"
    ".......kwwwwwwwwwwwkk..........."
    ".......kwwwwwwwwwwwkwk.........."
    ".......kwwwwwwwwwwwkgwk........."
    ".......kwwwwwwwwwwwkggwk........"
    ".......kwwwwwwwwwwwkkkkkk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwggggggggggggwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwggggggggggggwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwggggggggggggwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwggggggggggggwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwggggggggggggwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwggggggggggggwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kwwwwwwwwwwwwwwwwk......."
    ".......kkkkkkkkkkkkkkkkkk......."
    "................................"
    "................................";

// Landscape paper
const char kIcon15[] =
    "................................"
    "................................"
    "................................"
    "................................"
    "................................"
    "................................"
    "................................"
    "..kkkkkkkkkkkkkkkkkkkkkkk......."
    "..kwwwwwwwwwwwwwwwwwwwwwkk......"
    "..kwwwwwwwwwwwwwwwwwwwwwkwk....."
    "..kwwwwwwwwwwwwwwwwwwwwwkgwk...."
    "..kwwwwwwwwwwwwwwwwwwwwwkggwk..."
    "..kwwwwwwwwwwwwwwwwwwwwwkkkkkk.."
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk.."
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk.."
    "..kwwggggggggggggggggggggggwwk.."
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk.."
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk.."
    "..kwwggggggggggggggggggggggwwk.."
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk.."
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk.."
    "..kwwggggggggggggggggggggggwwk.."
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk.."
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk.."
    "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk.."
    "................................"
    "................................"
    "................................"
    "................................"
    "................................"
    "................................"
    "................................";

// Paper of a custom size, its extent dashed
const char kIcon16[] =
    "................................"
    "................................"
    "................................"
    "................................"
    "....kkkkkkkkkkkkkkkkkkk......b.."
    "....kwwwwwwwwwwwwwwwwwkk........"
    "....kwwwwwwwwwwwwwwwwwkwk....b.."
    "....kwwwwwwwwwwwwwwwwwkgwk......"
    "....kwwwwwwwwwwwwwwwwwkggwk..b.."
    "....kwwwwwwwwwwwwwwwwwkkkkkk...."
    "....kwwwwwwwwwwwwwwwwwwwwwwk.b.."
    "....kwwwwwwwwwwwwwwwwwwwwwwk...."
    "....kwwggggggggggggggggggwwk.b.."
    "....kwwwwwwwwwwwwwwwwwwwwwwk...."
    "....kwwwwwwwwwwwwwwwwwwwwwwk.b.."
    "....kwwggggggggggggggggggwwk...."
    "....kwwwwwwwwwwwwwwwwwwwwwwk.b.."
    "....kwwwwwwwwwwwwwwwwwwwwwwk...."
    "....kwwggggggggggggggggggwwk.b.."
    "....kwwwwwwwwwwwwwwwwwwwwwwk...."
    "....kwwwwwwwwwwwwwwwwwwwwwwk.b.."
    "....kwwggggggggggggggggggwwk...."
    "....kwwwwwwwwwwwwwwwwwwwwwwk.b.."
    "....kwwwwwwwwwwwwwwwwwwwwwwk...."
    "....kwwggggggggggggggggggwwk.b.."
    "....kwwwwwwwwwwwwwwwwwwwwwwk...."
    "....kwwwwwwwwwwwwwwwwwwwwwwk.b.."
    "....kkkkkkkkkkkkkkkkkkkkkkkk...."
    "................................"
    "....b.b.b.b.b.b.b.b.b.b.b.b....."
    "................................"
    "................................";

// A padlock: the document is secured
const char kIcon1002[] =
    "................"
    "....kkkkkkkk...."
    "....k......k...."
    "....k......k...."
    "....k......k...."
    "....k......k...."
    "....k......k...."
    "..kkkkkkkkkkkk.."
    "..kyyyyyyyyyyk.."
    "..kyyyykkyyyyk.."
    "..kyyyykkyyyyk.."
    "..kyyyykkyyyyk.."
    "..kyyyykkyyyyk.."
    "..kyyyyyyyyyyk.."
    "..kkkkkkkkkkkk.."
    "................";

// The licence: a written sheet with a red seal
const char kIcon1003[] =
    "..kkkkkkkkk....."
    "..kwwwwwwwkk...."
    "..kwggggwwkwk..."
    "..kwwwwwwwkkkk.."
    "..kwgggggggwwk.."
    "..kwwwwwwwwwwk.."
    "..kwgggggggwwk.."
    "..kwwwwwwwwwwk.."
    "..kwggggwrrrwk.."
    "..kwwwwwrrrrrk.."
    "..kwwwwwrryrrk.."
    "..kwwwwwrrrrrk.."
    "..kwwwwwwrrrwk.."
    "..kkkkkkkrkrkk.."
    ".........r.r...."
    "................";

// Each row gives the id, width, height, palette and pixels. The pixel strings have no row
// separators, so the pixel at x, y is character y * width + x: in icon 11, x = 6, y = 12 is
// character 390, the first r of the band. A string must therefore hold width * height characters,
// 1024 or 256 here. The compiler does not check this, as the arrays take their size from the text;
// one character dropped from a line shifts all later pixels by one place. Ids 11 and 3087 share
// one drawing, so an edit to it changes both.
const OrvIconResource kIcons[] = {
    {11, 32, 32, ORV_ICON_PALETTE, kIcon11},
    {14, 32, 32, ORV_ICON_PALETTE, kIcon14},
    {15, 32, 32, ORV_ICON_PALETTE, kIcon15},
    {16, 32, 32, ORV_ICON_PALETTE, kIcon16},
    {1002, 16, 16, ORV_ICON_PALETTE, kIcon1002},
    {1003, 16, 16, ORV_ICON_PALETTE, kIcon1003},
    {3087, 32, 32, ORV_ICON_PALETTE, kIcon11},  // the About page shows the product's icon,
};

}  // namespace

// Hands the whole table to callers outside the library; kIcons itself has internal linkage and
// cannot be named from there. C linkage keeps the exported name unmangled, so it can be looked up
// as plain OrvIconTable, and the visibility attribute keeps it exported even when the build hides
// symbols by default. The count must point to writable storage, as it is written unconditionally.
// It is worked out from the array, 7 for the rows above, so an added row is counted without a
// change here.
extern "C" __attribute__((visibility("default"))) const OrvIconResource* OrvIconTable(uint32_t* count) {
    *count = sizeof(kIcons) / sizeof(kIcons[0]);
    // The table has no end marker, so the count is the caller's only bound when walking it. The
    // rows, palettes and pixel strings are all static constants: nothing is allocated per call,
    // the caller must not free anything, and repeated calls return the same address. The pointers
    // stay valid only while this library is loaded, so a caller that unloads it has to copy what
    // it still needs first.
    return kIcons;
}
