/*
 * Exercises CPdfFile with a mix of drawing calls picked by the caller's number source, and reads
 * back page content from a file. DrawCalls takes its choices from next and returns the numbers of
 * the steps it made. FirstPageContent searches the finished file's bytes for the compressed stream
 * and inflates it, or returns a bracketed message saying what went wrong.
 */
#include "ContentDriver.h"

#include <zlib.h>

#include <cstring>

namespace orv::test {

std::string DrawCalls(CPdfFile& pdf, const std::function<unsigned()>& next, int steps) {
    auto pick = [&](int n) { return static_cast<int>(next() % static_cast<unsigned>(n)); };
    // Quarter steps from 0 to 499.75, which a double holds exactly.
    auto coordinate = [&]() { return pick(2000) / 4.0; };
    static const RECT clips[3] = {{10, 10, 100, 100}, {50, 50, 300, 200}, {0, 0, 20, 500}};
    // Three fonts for the text objects to name.
    for (const char* face : {"Arial", "Times New Roman", "Courier New"}) {
        LOGFONTA font{};
        std::strcpy(font.lfFaceName, face);
        pdf.AddFont(&font, 0, nullptr);
    }
    std::string calls;
    for (int step = 0; step < steps; ++step) {
        // The range must match the cases below, 0 to 13, or an added case would never be picked.
        int what = pick(14);
        calls += std::to_string(what) + " ";
        switch (what) {
            case 0: pdf.SetLineWidth(pick(5), 0); break;
            case 1: pdf.SetDash(pick(4), pick(4), pick(3), 0); break;
            case 2: pdf.SetStrokeColor(RGB(pick(256), pick(256), pick(256)), 0); break;
            case 3: pdf.SelectBrush(RGB(pick(256), 0, pick(256))); break;
            case 4: pdf.SetFillPattern(1 + pick(3), pick(2) ? kPdfNoColor : RGB(0, pick(256), 0), 0); break;
            case 5:
                pdf.SetLineCap(pick(3), 0);
                pdf.SetLineJoin(pick(3), 0);
                break;
            case 6: {  // a path, with changes of state while it is built
                pdf.MoveTo(coordinate(), coordinate());
                // Counting down to 0 inclusive gives one to four segments, so the path is never
                // just a MoveTo.
                for (int k = pick(4); k >= 0; --k) {
                    if (pick(3) == 0) pdf.SetLineWidth(pick(9), 0);
                    if (pick(2)) {
                        pdf.LineTo(coordinate(), coordinate());
                    } else {
                        pdf.CurveTo(coordinate(), coordinate(), coordinate(), coordinate(), coordinate(), coordinate());
                    }
                }
                int paint = pick(3);
                if (paint == 0) pdf.Fill(1 + pick(2));
                if (paint == 1) pdf.Stroke(pick(2));
                if (paint == 2) pdf.FillStroke(pick(2), 1 + pick(2));
                break;
            }
            case 7:
                pdf.Ellipse(coordinate(), coordinate(), coordinate(), coordinate());
                pdf.Fill(2);
                break;
            case 8: {
                // The four sides are picked independently, so empty and reversed rectangles occur
                // too.
                RECT r{pick(600), pick(600), pick(600), pick(600)};
                if (pick(2)) {
                    pdf.FillRectDev(&r);
                } else {
                    pdf.FillRectWithBrush(&r, RGB(9, 9, 9));
                }
                break;
            }
            case 9:
                // Saves and restores are not paired: a restore may come first, and saves may
                // remain open at the end.
                if (pick(2)) {
                    pdf.SaveState();
                } else {
                    pdf.RestoreState();
                }
                break;
            case 10: pdf.SetClipRects(clips, 1 + pick(3), static_cast<BYTE>(1 + pick(2))); break;
            case 11: pdf.ResetClip(); break;
            case 12:
                pdf.BeginClipPath();
                pdf.Rectangle(coordinate(), coordinate(), coordinate(), coordinate(), 1);
                pdf.ClipPath(static_cast<BYTE>(1 + pick(2)));
                break;
            case 13:  // text, as the text operators ask for it
                // With write 0 these calls only record the wanted text state, so they must precede
                // FlushState. When EndText is not picked, the request for a text object stays set
                // for later steps.
                pdf.BeginText(0);
                pdf.SetFont(pick(3), -1, 8 + pick(10), 0, nullptr, 0, 0);
                pdf.FlushState(1);
                if (pick(2)) pdf.EndText(0);
                break;
        }
    }
    return calls;
}

std::string FirstPageContent(const std::string& file) {
    size_t length = file.find("\n5 0 obj\n");
    size_t stream = file.find("\n4 0 obj\n");
    size_t data = stream == std::string::npos ? stream : file.find("stream\r\n", stream);
    if (length == std::string::npos || data == std::string::npos) return "<no content>";
    // Object 5 holds the stream's length as a plain number; adding 9 skips the marker that was
    // searched for, newlines included.
    size_t n = std::strtoul(file.c_str() + length + 9, nullptr, 10);
    if (data + 8 + n > file.size()) return "<short content>";
    // Content that inflates beyond 1 MiB makes uncompress fail and is reported as bad zlib data.
    std::string out(1 << 20, '\0');
    uLongf size = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(file.data() + data + 8),
                   static_cast<uLong>(n)) != Z_OK)
        return "<bad zlib data>";
    out.resize(size);
    return out;
}

}  // namespace orv::test
