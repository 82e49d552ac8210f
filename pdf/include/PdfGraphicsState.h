// The graphics state of a page's content stream as the PDF writer tracks it: the state the
// converter asks for, the state the stream already says, and the saved copies.
#pragma once

#include <win/types.h>

// A fill or pattern colour that nothing has set; the next solid fill writes its colour.
constexpr COLORREF kPdfNoColor = 0xFFFFFFFF;

// The most lengths a dash pattern has: a pen's dashes and gaps.
constexpr int kPdfMaxDashLengths = 16;

struct PdfGraphicsState {
    // Requested state: the clip rectangles last given (null = none). Written state: 1 when
    // a clip is in force in the stream.
    const RECT* clip = nullptr;
    BOOL clipInForce = 0;
    BOOL inText = 0;
    double textX = 0;
    double textY = 0;
    int fontIndex = -1;
    int synthPart = -1;
    double fontSize = 0;
    double angle = 0;  // tenths of a degree
    double sine = 0;
    double cosine = 1.0;
    double scale[2] = {1.0, 1.0};  // horizontal, vertical
    double charSpacing = 0;
    BOOL italicSim = 0;
    int renderMode = 0;
    COLORREF strokeColor = 0;
    COLORREF brushColor = 0;
    COLORREF textColor = 0;
    COLORREF fillColor = 0;
    int pattern = 0;  // 1-based tiling pattern of the fill, 0 = solid
    COLORREF patternColor = kPdfNoColor;  // uncoloured pattern's colour; none for a coloured one
    double dashOn = 0;
    double dashOff = 0;
    double dashPhase = 0;
    double dashMore[kPdfMaxDashLengths - 2] = {};  // a pattern of several dashes: its further dash and gap lengths
    int dashCount = 2;  // the pattern's lengths, dashOn and dashOff among them
    double lineWidth = 0;
    int lineCap = 0;
    int lineJoin = 0;
    double miterLimit = 10.0;

    void Reset() { *this = PdfGraphicsState(); }
    // The dash pattern's lengths (dash, gap, dash, ...) into `out`; their count.
    int DashLengths(double out[kPdfMaxDashLengths]) const;
    BOOL IsUprightText() const;
};
