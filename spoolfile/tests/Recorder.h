// A reader that records its handler calls as short lines, for tests that check exactly
// what a play hands on.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "VtFile.h"

namespace vt::test {

// Each handler appends one line to calls. Some then run the CVtFile handler and return its result,
// so the reader's own state stays current; others return TRUE without calling the base, so its
// handling of that record does not take place.
class Recorder : public CVtFile {
public:
    std::vector<std::string> calls;
    // When set, OnPathEx asks for a stop after logging the path, yet still returns TRUE, so the
    // request is distinct from a failing handler.
    bool stopAtFirstPath = false;

    // The format attribute counts the hidden this as argument 1, so the format is 2 and the values
    // start at 3. A line longer than 255 characters is cut.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        calls.emplace_back(text);
    }
    // Hands over the lines and leaves the list empty, so the next check sees only what came after.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    BOOL OnStartDoc() override { return Log("StartDoc"), CVtFile::OnStartDoc(); }
    BOOL OnStartPage(const BYTE block[3]) override {
        Log("StartPage %d", GetCurrentPage());
        return CVtFile::OnStartPage(block);
    }
    BOOL OnEndPage() override { return Log("EndPage"), CVtFile::OnEndPage(); }
    BOOL OnEndDoc() override { return Log("EndDoc"), CVtFile::OnEndDoc(); }
    BOOL OnBrush(const BYTE* p, DWORD n) override { return Log("Brush"), CVtFile::OnBrush(p, n); }
    BOOL OnFont(const BYTE* p, DWORD n) override { return Log("Font"), CVtFile::OnFont(p, n); }
    BOOL OnFontAlias(const char* a, const char* b) override { return Log("Alias %s=%s", a, b), TRUE; }
    BOOL OnClipReset() override { return Log("ClipReset"), TRUE; }
    BOOL OnClipRects(const SRECT* r, DWORD n) override {
        // An empty list has no last rectangle to read and logs as "ClipRects 0 last 0,0".
        return Log("ClipRects %u last %d,%d", n, n ? r[n - 1].left : 0, n ? r[n - 1].bottom : 0), TRUE;
    }
    BOOL OnState(const VtState* s) override {
        Log("State %04x", s->flags);
        return CVtFile::OnState(s);
    }
    BOOL OnPathEx(BYTE op, const VtPathEx* p) override {
        // Logs the operation, the number of subpaths and the point count of the first: "PathEx 3
        // 2x5" is operation 3 with two subpaths, the first of count 5.
        Log("PathEx %d %zux%u", op, p->subpaths.size(), p->subpaths.empty() ? 0 : p->subpaths[0].count);
        if (stopAtFirstPath) RequestStop();
        return TRUE;
    }
    BOOL OnPatBlt(const VtPatBlt* p) override { return Log("PatBlt %02x", p->rop), TRUE; }
    BOOL OnDib(const VtDibHead* h, const BYTE*, DWORD n) override {
        return Log("Dib %dx%d %u", h->header.width, h->header.height, n), TRUE;
    }
    BOOL OnRectangle(const POINTS* p) override {
        return Log("Rectangle %d,%d,%d,%d", p[0].x, p[0].y, p[1].x, p[1].y), TRUE;
    }
    BOOL OnTextState(const BYTE* p, DWORD n) override {
        // The base runs before the log here, unlike in the other handlers, because the line names
        // the font that is current after the record.
        BOOL ok = CVtFile::OnTextState(p, n);
        const VtFontEntry* f = GetCurrentFont();
        Log("TextState %s", f ? f->logFont.lfFaceName : "-");
        return ok;
    }
    BOOL OnTextOutW(const VtTextInfo* t) override {
        std::string text;
        // Keeps the low byte of each character, which is enough for ASCII; a null text logs as
        // empty.
        for (int i = 0; i < t->wideLength && t->wide; ++i) text += static_cast<char>(t->wide[i]);
        Log("TextOutW %s @%d,%d", text.c_str(), t->ref.x, t->ref.y);
        return CVtFile::OnTextOutW(t);
    }
    BOOL OnTextOut(const char* text, int length, POINTS ref, const int* widths) override {
        std::string w;
        // Reads one width per character, so widths must hold length entries: 5, 6 and 7 log as
        // [5,6,7].
        for (int i = 0; i < length; ++i) w += std::to_string(widths[i]) + (i + 1 < length ? "," : "");
        Log("TextOut %.*s @%d,%d [%s]", length, text, ref.x, ref.y, w.c_str());
        return TRUE;
    }
};

}  // namespace vt::test
