// Outline items (bookmarks) and link annotations as the PDF writer collects them while
// pages are written.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

// One outline item; items refer to each other by index in the writer's list (-1: none).
struct PdfOutlineItem {
    std::u16string title;
    int page = -1;     // 0-based page; negative: the complement of a page not started when added
    double top = 0;    // destination top in points (the /FitH value)
    int position = 0;  // from the top of the page, in the units of extent; 0 = the top
    int extent = 0;    // the page height in the units of position
    int parent = -1;
    int previous = -1;
    int next = -1;
    int firstChild = -1;
    int lastChild = -1;
    int count = 0;  // open descendants
};

// How links look.
struct PdfLinkStyle {
    int mode = 2;              // 1 underline the link text, 2 border around the rectangle, else neither
    int borderWidthMinus1 = 0;
    int dashed = 0;            // 1 dashed border
    int useColour = 0;         // 1 the link text and underline take the colour
    COLORREF colour = 0;
};

// One link annotation of the current page.
struct PdfLinkRecord {
    double rect[4] = {};  // points: left x, top y, right x, bottom y
    PdfLinkStyle style;
    int flags = 0;        // the annotation's /F value
    std::string target;   // the URI
    int annotationObject = 0;
    int actionObject = 0;
};
