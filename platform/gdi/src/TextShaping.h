// Unicode text laid out as a reader of its script expects: the bidirectional algorithm
// orders a line into runs, and each run is shaped with its face (joining, required
// ligatures, marks placed or composed). Text that needs none of this keeps the plain
// layout, one glyph for each character at the face's own advance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <win/types.h>

namespace orv::gdi {

class FontObject;

struct ShapedGlyph {
    std::shared_ptr<FontObject> font;  // the selected font, or the linked one that has the glyph
    UINT glyph = 0;
    LONG advance = 0;         // pixels along the line, as the font measures
    LONG offsetX = 0;         // where a mark sits from its pen position, pixels right
    LONG offsetY = 0;         // and up
    size_t first = 0, end = 0;  // the UTF-16 units of the text the glyph's cluster holds
    // The first glyph of its cluster in visual order: it carries the cluster's characters.
    bool leads = true;
    // Its cluster cannot be cut from the one before it in the text without shaping both
    // again (a conjunct's half form, joined letters): the two stand and move as one.
    bool joinedBefore = false;
};

// A line in visual order, left to right.
struct ShapedText {
    std::vector<ShapedGlyph> glyphs;
    LONG Width() const;
};

// Whether the text needs more than one glyph for each character from left to right: a
// character of a script written right to left or joined, a combining mark, a control of
// direction or joining; or a paragraph read right to left.
bool NeedsShaping(const char16_t* text, size_t count, bool rightToLeft);

// Lays out the text with the font (and the fonts linked to it for characters its face
// lacks). `rightToLeft` is the paragraph's direction. The caller holds the font lock.
ShapedText ShapeText(const std::shared_ptr<FontObject>& font, const char16_t* text, size_t count, bool rightToLeft);

}  // namespace orv::gdi
