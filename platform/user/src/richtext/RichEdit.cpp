// The rich edit control: the edit control with character formats on runs of its text,
// painted run by run, streamed in and out as plain text or RTF, and copied and pasted as
// both through the clipboard.
#include <win/error.h>
#include <win/memory.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/gditext.h>
#include <win/textbreaks.h>
#include "CommonControls.h"
#include "EditControl.h"
#include "RichText.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace orv::controls {
namespace {

using richtext::Format;

constexpr size_t kStreamLimit = 64u << 20;  // no stream grows the text past this
constexpr DWORD kStreamTooLarge = static_cast<DWORD>(-16);
constexpr DWORD kStreamDamaged = ERROR_INVALID_DATA;
// Once this many distinct formats are cached, FontOf empties the whole cache before it makes the
// next font, so a text with very many formats cannot hold an unbounded number of GDI fonts.
constexpr size_t kFontCacheLimit = 64;

UINT RtfClipboardFormat() {
    static const UINT format = RegisterClipboardFormatW(u"Rich Text Format");
    return format;
}

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// Turns the pixel height of a font into the twips (1440 to the inch) that formats use: a height of
// -16 at 96 dpi gives 16 * 1440 / 96 = 240. The sign is dropped, and a height of 0 leaves the
// height a fresh Format starts with. A font carries no colour, so the format is marked to follow
// the window's text colour.
Format FormatOfFont(HFONT font) {
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    Format f;
    f.effects = CFE_AUTOCOLOR | (lf.lfWeight >= FW_BOLD ? CFE_BOLD : 0) | (lf.lfItalic ? CFE_ITALIC : 0) |
                (lf.lfUnderline ? CFE_UNDERLINE : 0) | (lf.lfStrikeOut ? CFE_STRIKEOUT : 0);
    if (lf.lfHeight) f.height = std::clamp<LONG>(std::abs(lf.lfHeight) * 1440 / ScreenDpi(), richtext::kMinHeight,
                                                 richtext::kMaxHeight);
    f.charSet = lf.lfCharSet;
    f.pitchAndFamily = lf.lfPitchAndFamily;
    f.face = lf.lfFaceName;
    return f;
}

// Copies each field whether or not dwMask names it; SetFormat passes the mask on to Apply, so the
// result must not be used as a whole format. The face name may fill its array without a
// terminator, hence the bound in the loop. Both branches are compiled for both structure types,
// which is why the casts are there.
template <class CharFormat>
Format FormatFrom(const CharFormat& cf, bool wide) {
    Format f;
    f.effects = cf.dwEffects;
    f.height = cf.yHeight;
    f.offset = cf.yOffset;
    f.colour = cf.crTextColor;
    f.charSet = cf.bCharSet;
    f.pitchAndFamily = cf.bPitchAndFamily;
    size_t n = 0;
    while (n < LF_FACESIZE && cf.szFaceName[n]) ++n;
    if (wide) f.face.assign(reinterpret_cast<const char16_t*>(cf.szFaceName), n);
    else f.face = AnsiToWide(std::string(reinterpret_cast<const char*>(cf.szFaceName), n));
    return f;
}

// An effect bit is reported only if its mask bit is set: with CFM_BOLD absent from the mask,
// CFE_BOLD is left out even if `f` is bold. The other fields are written regardless, so the caller
// has to consult dwMask before relying on them.
template <class CharFormat>
void FormatTo(const Format& f, DWORD mask, CharFormat* cf, bool wide) {
    cf->dwMask = mask;
    DWORD uniform = mask & (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT);
    cf->dwEffects = (f.effects & uniform) | ((mask & CFM_COLOR) ? f.effects & CFE_AUTOCOLOR : 0);
    cf->yHeight = f.height;
    cf->yOffset = f.offset;
    cf->crTextColor = f.colour;
    cf->bCharSet = f.charSet;
    cf->bPitchAndFamily = f.pitchAndFamily;
    TextOut(f.face, cf->szFaceName, LF_FACESIZE, wide);
}

// Keeps formats beside the text that the edit model owns. The lengths in runs_ must add up to the
// length of that text, since painting, measuring and streaming all walk the two together; Edited
// keeps them in step after each change of the text. Fonts are made on demand from the formats and
// belong to this object.
class RichEdit : public Edit {
public:
    RichEdit(HWND window, const CREATESTRUCTW* create) : Edit(window, create, ES_MULTILINE) {
        // A rich edit is always a field of many lines.
        SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) | ES_MULTILINE);
        dpi_ = ScreenDpi();
        default_ = FormatOfFont(Font());
        // The model's copies go through Copy, so that RTF is put on the clipboard beside the plain
        // text.
        Model().setClipboard = [this](const std::u16string& text) { Copy(text); };
    }

    ~RichEdit() override { DropFonts(); }

    // The selection is compared after the message has been dealt with, so one check covers keys,
    // mouse, edits and explicit selection messages alike. The result is taken first, so nothing
    // the parent does when it is notified changes the answer.
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        LRESULT result = Dispatch(message, wParam, lParam);
        TellSelection();
        return result;
    }

protected:
    // The parent hears of changes of the text only as far as the event mask asks (none by
    // default); the focus and the limit are always told.
    bool Wants(int code) const override {
        if (code == EN_CHANGE) return events_ & ENM_CHANGE;
        if (code == EN_UPDATE) return events_ & ENM_UPDATE;
        return true;
    }

    // Cases that return are settled here, and those that break go on to the plain edit control.
    // The qualified Edit::Handle calls bypass the override above, so a message passed on does not
    // report the selection a second time.
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_SETFONT: {
                // The font becomes the format of all the text and of text to come.
                if (wParam) {
                    default_ = FormatOfFont(reinterpret_cast<HFONT>(wParam));
                    // All runs collapse into one of the new format, and a format waiting at the
                    // caret is dropped with them, or the next typed character would still come out
                    // in the old font.
                    runs_.Reset(Model().Text().size(), default_);
                    insertion_.reset();
                    FormatsChanged();
                }
                return Edit::Handle(message, wParam, lParam);
            }
            case EM_STREAMIN:
                return StreamIn(wParam, reinterpret_cast<EDITSTREAM*>(lParam));
            case EM_STREAMOUT:
                return StreamOut(wParam, reinterpret_cast<EDITSTREAM*>(lParam));
            case EM_EXSETSEL: {
                auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
                if (!range) return 0;
                Edit::Handle(EM_SETSEL, static_cast<WPARAM>(range->cpMin), range->cpMax);
                return static_cast<LRESULT>(Model().SelEnd());
            }
            case EM_EXGETSEL: {
                auto* range = reinterpret_cast<CHARRANGE*>(lParam);
                if (!range) return 0;
                range->cpMin = static_cast<LONG>(Model().SelStart());
                range->cpMax = static_cast<LONG>(Model().SelEnd());
                return 0;
            }
            case EM_EXLIMITTEXT:
                return Edit::Handle(EM_LIMITTEXT, static_cast<WPARAM>(lParam), 0);
            // The structure's size tells the 8-bit form from the wide one, whoever sends it.
            case EM_GETCHARFORMAT:
                if (!lParam) return 0;
                return IsWide(lParam) ? GetFormat(wParam, reinterpret_cast<CHARFORMATW*>(lParam), true)
                                      : GetFormat(wParam, reinterpret_cast<CHARFORMATA*>(lParam), false);
            case EM_SETCHARFORMAT:
                if (!lParam) return 0;
                return IsWide(lParam) ? SetFormat(wParam, reinterpret_cast<const CHARFORMATW*>(lParam), true)
                                      : SetFormat(wParam, reinterpret_cast<const CHARFORMATA*>(lParam), false);
            case EM_CANPASTE: {
                UINT format = static_cast<UINT>(wParam);
                if (format == 0)
                    return IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CF_TEXT) ||
                           IsClipboardFormatAvailable(RtfClipboardFormat());
                bool known = format == CF_TEXT || format == CF_UNICODETEXT || format == RtfClipboardFormat();
                return known && IsClipboardFormatAvailable(format);
            }
            case EM_PASTESPECIAL:
                Paste(static_cast<UINT>(wParam));
                return 0;
            case WM_PASTE:
                Paste(0);
                return 0;
            // The key has to be caught before the plain edit control sees it, or the paste would
            // not go through Paste and the formats on the clipboard would be ignored. Shift+Insert
            // below is caught for the same reason.
            case WM_CHAR:
                if (wParam == 0x16) {  // Ctrl+V
                    Paste(0);
                    return 0;
                }
                break;
            case WM_KEYDOWN:
                if (wParam == VK_INSERT && GetKeyState(VK_SHIFT) < 0) {
                    Paste(0);
                    return 0;
                }
                break;
            case EM_SETEVENTMASK: {
                DWORD old = events_;
                events_ = static_cast<DWORD>(lParam);
                return old;
            }
            case EM_GETEVENTMASK:
                return events_;
            case EM_POSFROMCHAR: {
                // The rich edit's form: the place is written to the point wParam names.
                auto* point = reinterpret_cast<POINT*>(wParam);
                if (point) *point = PointOf(static_cast<size_t>(lParam));
                return 0;
            }
            case EM_SETBKGNDCOLOR:
                return static_cast<LRESULT>(GetSysColor(COLOR_WINDOW));
            case EM_SETTARGETDEVICE:
                return TRUE;
            default:
                break;
        }
        return Edit::Handle(message, wParam, lParam);
    }

    // A selection that moved (by whatever message) is told once, if the event mask asks.
    void TellSelection() {
        CHARRANGE now{static_cast<LONG>(Model().SelStart()), static_cast<LONG>(Model().SelEnd())};
        if (now.cpMin == told_.cpMin && now.cpMax == told_.cpMax) return;
        // Recorded before the mask is looked at, so a parent that turns ENM_SELCHANGE on later is
        // not told of an old move. It is also recorded before the notification goes out: if the
        // parent sends this control a message from its handler, the nested check finds nothing
        // new.
        told_ = now;
        if (!(events_ & ENM_SELCHANGE)) return;
        SELCHANGE change{{window_, static_cast<UINT_PTR>(Id()), EN_SELCHANGE}, now,
                         static_cast<WORD>(now.cpMin == now.cpMax ? SEL_EMPTY : SEL_TEXT)};
        SendMessageW(GetParent(window_), WM_NOTIFY, change.nmhdr.idFrom, reinterpret_cast<LPARAM>(&change));
    }

    // Brings the runs in line with a change of the text. For Set and Undo `inserted` is used as
    // the length of the whole text, for the replacements as the length of the new part only.
    void Edited(EditModel::Change change, size_t at, size_t removed, size_t inserted) override {
        switch (change) {
            case EditModel::Change::Set:
                runs_.Reset(inserted, default_);
                undoRuns_.Reset(0, default_);
                break;
            case EditModel::Change::ReplaceKeepingUndo:
                // The runs are saved before the replacement below alters them. Undo swaps the two
                // sets rather than copying one, so a second undo brings back the formats that the
                // first one took away.
                undoRuns_ = runs_;
                [[fallthrough]];
            case EditModel::Change::Replace:
                // Text put over a selection takes the format of its first character.
                runs_.Replace(at, removed, inserted, removed ? runs_.At(at, default_) : InsertionFormat(at));
                break;
            case EditModel::Change::Undo:
                std::swap(runs_, undoRuns_);
                // Runs that do not cover the text exactly would break each walk over it, so on a
                // mismatch the formats are given up for the default one.
                if (runs_.Length() != inserted) runs_.Reset(inserted, default_);
                break;
        }
        // Cleared only after the replacement has used it. With bold waiting at 5, a character
        // typed there becomes bold; the next one, at 6, finds nothing waiting and takes bold from
        // the character at 5.
        insertion_.reset();
        FormatsChanged();
    }

    int LineHeight() const override {
        Measure();
        return lineHeight_;
    }

    int LineHeightOf(size_t line) const override {
        LineSize size = SizeOf(line);
        return std::max(1, size.above + size.below);
    }

    // The font passed to `piece` stays the property of the cache and may be deleted when a later
    // FontOf call finds the cache full, so it is for use during the call and not for keeping.
    void Pieces(size_t start, size_t count, const Piece& piece) const override {
        ForEachPiece(start, count, [&](size_t from, size_t n, const Format& f) { piece(from, n, FontOf(f).font); });
    }

    // The characters must all lie on one display line: the ascent of the line holding `start` sets
    // a single baseline for all pieces, so small and large runs stand level. The device context
    // gets back its font, colours, background mode and alignment at the end.
    void DrawText(HDC dc, int x, int y, size_t start, size_t count, bool selected) override {
        int ascent = SizeOf(Model().LineFromChar(start)).above;
        const std::u16string& text = Model().Text();
        COLORREF windowText = GetTextColor(dc);
        bool disabled = !IsWindowEnabled(window_);
        UINT align = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
        int mode = SetBkMode(dc, selected ? OPAQUE : TRANSPARENT);
        COLORREF back = SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        HGDIOBJ old = nullptr;
        ForEachPiece(start, count, [&](size_t from, size_t n, const Format& f) {
            HGDIOBJ previous = SelectObject(dc, FontOf(f).font);
            // Only the first font replaced is the caller's; the later calls return fonts of this
            // control's own cache. An empty range selects nothing, and then there is nothing to
            // put back.
            if (!old) old = previous;
            COLORREF colour = selected                                        ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                              : disabled || (f.effects & CFE_AUTOCOLOR) ? windowText
                                                                              : f.colour;
            SetTextColor(dc, colour);
            // The offset is in twips, positive upwards: 120 at 96 dpi is 8 pixels, subtracted
            // because y grows downwards.
            int rise = MulDiv(f.offset, dpi_, 1440);
            TextOutW(dc, x, y + ascent - rise, text.c_str() + from, static_cast<int>(n));
            SIZE size{};
            GetTextExtentPoint32W(dc, text.c_str() + from, static_cast<int>(n), &size);
            x += size.cx;
        });
        if (old) SelectObject(dc, old);
        SetBkColor(dc, back);
        SetBkMode(dc, mode);
        SetTextAlign(dc, align);
        SetTextColor(dc, windowText);
    }

private:
    // Both structures begin with their size, which can be read before the type is known. The usual
    // sizes are 60 bytes for CHARFORMATA and 92 for CHARFORMATW; a CHARFORMAT2A of 84 bytes
    // therefore counts as 8-bit and still passes the minimum size check in GetFormat and
    // SetFormat.
    static bool IsWide(LPARAM format) {
        UINT size = 0;
        std::memcpy(&size, reinterpret_cast<const void*>(format), sizeof size);
        return size >= sizeof(CHARFORMATW);
    }

    struct CachedFont {
        Format format;
        HFONT font;
        int height;
        int ascent;
    };

    // The format typed text takes at `at`: the one set at the caret, else that of the
    // character before (the first one's at the start; the default in an empty text).
    Format InsertionFormat(size_t at) const {
        // A waiting format counts only at the position it was set for. Moving the caret away does
        // not clear it, so it applies again if the caret returns before any edit or font change.
        if (insertion_ && insertionAt_ == at) return *insertion_;
        return runs_.At(at > 0 ? at - 1 : 0, default_);
    }

    // Calls `fn` for each part of a run inside the range, in text order. With runs of 5, 3 and 4
    // characters, start 3 and count 6 give (3, 2), (5, 3) and (8, 1). An empty range gives no call
    // at all, which SizeOf relies on to notice an empty line.
    template <class Fn>
    void ForEachPiece(size_t start, size_t count, Fn fn) const {
        size_t end = start + count, runStart = 0;
        for (const richtext::Run& r : runs_.List()) {
            size_t runEnd = runStart + r.length;
            size_t a = std::max(start, runStart), b = std::min(end, runEnd);
            if (a < b) fn(a, b - a, r.format);
            if (runEnd >= end) break;
            runStart = runEnd;
        }
    }

    // The returned reference points into the vector, so it holds only until the next call that
    // adds a font or empties the cache. Use it at once and copy what must last.
    const CachedFont& FontOf(const Format& f) const {
        for (const CachedFont& c : fonts_)
            if (c.format == f) return c;
        if (fonts_.size() >= kFontCacheLimit) DropFonts();
        LOGFONTW lf{};
        // A negative height asks for the character height rather than the cell height: 240 twips
        // at 96 dpi gives -16, the reverse of the sum in FormatOfFont.
        lf.lfHeight = -MulDiv(f.height, dpi_, 1440);
        lf.lfWeight = (f.effects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = (f.effects & CFE_ITALIC) ? 1 : 0;
        lf.lfUnderline = (f.effects & CFE_UNDERLINE) ? 1 : 0;
        lf.lfStrikeOut = (f.effects & CFE_STRIKEOUT) ? 1 : 0;
        lf.lfCharSet = f.charSet;
        lf.lfPitchAndFamily = f.pitchAndFamily;
        std::u16string face = f.face.empty() ? default_.face : f.face;
        // At most LF_FACESIZE - 1 characters are copied, and the zeroed structure supplies the
        // terminator.
        std::copy_n(face.c_str(), std::min<size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
        HFONT font = CreateFontIndirectW(&lf);
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        fonts_.push_back({f, font, static_cast<int>(tm.tmHeight), static_cast<int>(tm.tmAscent)});
        return fonts_.back();
    }

    void DropFonts() const {
        for (const CachedFont& c : fonts_) DeleteObject(c.font);
        fonts_.clear();
    }

    // How far a line reaches above its baseline and below it.
    struct LineSize {
        int above = 0, below = 0;
        // Runs share a baseline, so the two extents grow separately. A font of height 16 and
        // ascent 13 raised by 8 needs 21 above and 3 below; lowered by 4 it needs 13 above and 7
        // below. A line holding both is 21 + 7 = 28 high, more than either alone.
        void Take(const CachedFont& c, int rise) {
            above = std::max(above, c.ascent + std::max(rise, 0));
            below = std::max(below, c.height - c.ascent + std::max(-rise, 0));
        }
    };

    void Take(LineSize& size, const Format& f) const { size.Take(FontOf(f), MulDiv(f.offset, dpi_, 1440)); }

    // Each line is as tall as the tallest run on it; an empty line takes the format that
    // text typed there would have.
    LineSize SizeOf(size_t line) const {
        const EditModel& m = Model();
        size_t start = m.LineIndex(line), length = m.Line(line).size();
        LineSize size;
        ForEachPiece(start, length, [&](size_t, size_t, const Format& f) { Take(size, f); });
        if (size.above + size.below == 0) Take(size, InsertionFormat(start));
        return size;
    }

    // The height of the tallest format in the text: that of the caret and of the rows
    // below the text.
    void Measure() const {
        // Zero means not measured yet. The result is kept to at least 1, so a measured height is
        // not mistaken for a missing one.
        if (lineHeight_) return;
        LineSize size;
        Take(size, runs_.List().empty() ? InsertionFormat(Model().Caret()) : runs_.List().front().format);
        for (const richtext::Run& r : runs_.List()) Take(size, r.format);
        lineHeight_ = std::max(1, size.above + size.below);
    }

    // Call this once the runs match the text again. The cached height is dropped before Wrap, so a
    // LineHeight call made during the wrapping measures the new formats.
    void FormatsChanged() {
        lineHeight_ = 0;
        Wrap();  // widths changed: the lines break anew
    }

    template <class CharFormat>
    LRESULT GetFormat(WPARAM which, CharFormat* cf, bool wide) {
        if (!cf || cf->cbSize < sizeof(CharFormat)) return 0;
        DWORD mask = richtext::kFormatMask;
        Format f = default_;
        if (which & SCF_SELECTION) {
            const EditModel& m = Model();
            // With nothing selected the answer is the format that typing would take, and the mask
            // stays full. Over a selection Common is given the mask too, and the mask it leaves is
            // both written to the structure and returned.
            f = m.SelStart() == m.SelEnd() ? InsertionFormat(m.Caret()) : runs_.Common(m.SelStart(), m.SelEnd(), &mask);
        }
        FormatTo(f, mask, cf, wide);
        return mask;
    }

    template <class CharFormat>
    LRESULT SetFormat(WPARAM which, const CharFormat* cf, bool wide) {
        if (!cf || cf->cbSize < sizeof(CharFormat)) return 0;
        Format change = FormatFrom(*cf, wide);
        DWORD mask = cf->dwMask & richtext::kFormatMask;
        const EditModel& m = Model();
        size_t from = m.SelStart(), to = m.SelEnd();
        if (which & SCF_ALL) {
            from = 0;
            to = m.Text().size();
        } else if (!(which & SCF_SELECTION)) {
            // With neither SCF_ALL nor SCF_SELECTION only the default changes. Existing text keeps
            // its runs, and the modified flag is left alone.
            default_.Apply(change, mask);
            if (m.Text().empty()) runs_.Reset(0, default_);
            FormatsChanged();
            Refresh();
            return TRUE;
        } else if (from == to && (which & SCF_WORD)) {
            // The word at the caret, or the one it ends, as the text's script divides words
            // (Thai, Chinese and Japanese have no spaces between them).
            orv::text::Segment word = orv::text::WordAt(m.Text(), from);
            // In "one two" with the caret at 3, position 3 is the space, so position 2 is tried
            // and gives "one", 0 to 3. If neither position lies in a word, the range stays empty
            // and the format waits at the caret.
            if (!word.word && from > 0) word = orv::text::WordAt(m.Text(), from - 1);
            if (word.word) {
                from = word.first;
                to = word.end;
            }
        }
        if (from == to) {
            // Nothing selected: the format waits at the caret for the text typed there.
            Format at = InsertionFormat(from);
            // The change is laid over what already waits here, so setting bold and then italic
            // without typing gives both. SCF_ALL on an empty text also ends up here, with both
            // ends 0.
            at.Apply(change, mask);
            insertion_ = at;
            insertionAt_ = from;
        } else {
            runs_.Apply(from, to, change, mask);
            if (which & SCF_ALL && insertion_) insertion_->Apply(change, mask);
        }
        Model().SetModified(true);
        FormatsChanged();
        Refresh();
        return TRUE;
    }

    // Puts a document in place of the selection, or of the whole text.
    void Insert(const richtext::Document& doc, bool selection) {
        EditModel& m = Model();
        // Read before the replacement, which moves the selection; the runs are placed from this
        // position afterwards.
        size_t at = selection ? m.SelStart() : 0;
        if (selection) {
            m.ReplaceSel(doc.text);
        } else {
            m.SetText(doc.text);
            m.SetModified(false);
        }
        // The model change leaves the new text in a single format, so the document's own runs are
        // laid over it only now. Their widths differ from those the lines were broken with, hence
        // the further FormatsChanged.
        runs_.Put(at, doc.runs);
        FormatsChanged();
        Refresh();
    }

    // What arrived before an error or the limit is still inserted, so a caller has to look at
    // dwError to tell a full load from a partial one. The answer counts characters of the
    // resulting text, not bytes read.
    LRESULT StreamIn(WPARAM format, EDITSTREAM* stream) {
        if (!stream || !stream->pfnCallback) return 0;
        std::string bytes;
        char buffer[4096];
        stream->dwError = 0;
        for (;;) {
            LONG done = 0;
            DWORD error = stream->pfnCallback(stream->dwCookie, reinterpret_cast<LPBYTE>(buffer), sizeof buffer, &done);
            if (error) {
                stream->dwError = error;
                break;
            }
            if (done <= 0) break;
            // A callback that claims more than it was offered is cut to what fits.
            bytes.append(buffer, static_cast<size_t>(std::min<LONG>(done, sizeof buffer)));
            if (bytes.size() > kStreamLimit) {
                stream->dwError = kStreamTooLarge;
                bytes.resize(kStreamLimit);
                break;
            }
        }
        bool selection = format & SFF_SELECTION;
        Format base = selection ? InsertionFormat(Model().SelStart()) : default_;
        richtext::Document doc;
        // The low two bits name the kind of data and the flags lie above them: SF_RTF with
        // SFF_SELECTION is 0x8002, and masked it is 2 again.
        if ((format & 0x3) == SF_RTF || (format & 0x3) == SF_RTFNOOBJS) {
            doc = richtext::ReadRtf(bytes, base);
            // Damage ends the reading: the text before it is kept and the caller told.
            if (!doc.complete && !stream->dwError) stream->dwError = kStreamDamaged;
        } else {
            doc.text = richtext::WithLineEnds(
                (format & SF_UNICODE) ? std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2)
                                      : AnsiToWide(bytes));
            // The run takes its length from the text after WithLineEnds, not from the bytes,
            // because changing line ends can change the length.
            doc.runs.push_back({doc.text.size(), base});
        }
        Insert(doc, selection);
        return static_cast<LRESULT>(doc.text.size());
    }

    // Hands the text (or the selection) to the callback in pieces; answers the bytes taken.
    LRESULT StreamOut(WPARAM format, EDITSTREAM* stream) {
        if (!stream || !stream->pfnCallback) return 0;
        const EditModel& m = Model();
        size_t from = 0, to = m.Text().size();
        if (format & SFF_SELECTION) from = m.SelStart(), to = m.SelEnd();
        // The text is copied and converted before the first callback, so what the callback does to
        // the control cannot alter the data being streamed.
        std::u16string text = m.Text().substr(from, to - from);
        std::string bytes;
        if ((format & 0x3) == SF_RTF || (format & 0x3) == SF_RTFNOOBJS)
            bytes = richtext::WriteRtf(text, runs_.Slice(from, to));
        else if (format & SF_UNICODE)
            bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
        else
            bytes = WideToAnsi(text);
        stream->dwError = 0;
        size_t at = 0;
        while (at < bytes.size()) {
            char buffer[4096];
            LONG offered = static_cast<LONG>(std::min(bytes.size() - at, sizeof buffer));
            std::memcpy(buffer, bytes.data() + at, static_cast<size_t>(offered));
            LONG done = 0;
            DWORD error = stream->pfnCallback(stream->dwCookie, reinterpret_cast<LPBYTE>(buffer), offered, &done);
            if (error) {
                stream->dwError = error;
                break;
            }
            if (done <= 0) break;  // the callback takes no more
            // Bytes not taken are offered again: if 4096 are offered and 1000 taken, the next
            // piece starts at 1000. A count larger than the offer is cut to it, so `at` cannot
            // pass the end.
            at += static_cast<size_t>(std::min(done, offered));
        }
        return static_cast<LRESULT>(at);
    }

    // Copies the selection as text and as RTF.
    void Copy(const std::u16string& text) {
        if (!OpenClipboard(window_)) return;
        EmptyClipboard();
        const EditModel& m = Model();
        std::string rtf = richtext::WriteRtf(text, runs_.Slice(m.SelStart(), m.SelEnd()));
        auto put = [](UINT format, const void* data, size_t size) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
            if (!block) return;
            std::memcpy(GlobalLock(block), data, size);
            GlobalUnlock(block);
            // Once SetClipboardData succeeds the block belongs to the clipboard and must not be
            // freed here; only a refused block is still ours.
            if (!SetClipboardData(format, block)) GlobalFree(block);
        };
        put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        put(RtfClipboardFormat(), rtf.c_str(), rtf.size() + 1);
        CloseClipboard();
    }

    // Pastes Rich Text with its formats where the clipboard has it (and `format` allows it),
    // else plain text.
    void Paste(UINT format) {
        if (Model().ReadOnly()) return;
        UINT rtf = RtfClipboardFormat();
        bool rich = (format == 0 || format == rtf) && IsClipboardFormatAvailable(rtf);
        if (!rich) {
            if (format == 0 || format == CF_TEXT || format == CF_UNICODETEXT) Edit::Handle(WM_PASTE, 0, 0);
            return;
        }
        std::string bytes;
        if (!OpenClipboard(window_)) return;
        if (HANDLE data = GetClipboardData(rtf)) {
            if (auto* p = static_cast<const char*>(GlobalLock(data))) {
                size_t n = std::min<size_t>(GlobalSize(data), kStreamLimit);
                // The block may be larger than the text in it, so reading stops at the first zero
                // byte, or at the end of the block if there is none. The bytes are copied because
                // the block stays the clipboard's.
                bytes.assign(p, std::find(p, p + n, '\0'));
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        Insert(richtext::ReadRtf(bytes, InsertionFormat(Model().SelStart())), true);
    }

    Format default_;
    richtext::Runs runs_;
    // The runs as they were before the last undoable replacement, swapped with runs_ on undo.
    richtext::Runs undoRuns_;
    std::optional<Format> insertion_;
    size_t insertionAt_ = 0;
    DWORD events_ = 0;
    CHARRANGE told_{0, 0};  // the selection the parent last heard of
    int dpi_ = 96;
    mutable std::vector<CachedFont> fonts_;
    mutable int lineHeight_ = 0;
};

}  // namespace

// All three class names get the same control. The 8-bit and wide forms of a format message are
// told apart by the structure's size, not by the class name.
void RegisterRichEdit() {
    for (const char16_t* name : {u"RichEdit20W", u"RichEdit20A", u"RICHEDIT"})
        RegisterControlClass(name, ControlProc<RichEdit>);
}

}  // namespace orv::controls
