// The edit control's window: the text model of EditModel painted with its selection and
// caret, scrolled so that the caret stays in view. The rich edit builds on it.
#pragma once

#include <win/gdidraw.h>
#include "ControlSupport.h"
#include "EditLayout.h"
#include "EditModel.h"
#include "X11Clipboard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace orv::controls {

EditOptions OptionsOf(DWORD style);
std::u16string ReadClipboard(HWND owner);
void WriteClipboard(HWND owner, const std::u16string& text);

class Edit : public Control {
public:
    // `forced` styles are taken whatever the creator asked for.
    Edit(HWND window, const CREATESTRUCTW* create, DWORD forced = 0)
        : Control(window), model_(OptionsOf(create->style | forced)) {
        model_.notify = [this](int code) {
            if (!quiet_ && Wants(code)) Notify(code);
        };
        model_.setClipboard = [this](const std::u16string& text) { WriteClipboard(window_, text); };
        model_.getClipboard = [this] { return ReadClipboard(window_); };
        model_.edited = [this](EditModel::Change change, size_t at, size_t removed, size_t inserted) {
            Edited(change, at, removed, inserted);
        };
        if (create->style & ES_PASSWORD) SetPasswordChar(u'*');
        Wrap();
    }

    // A multi-line edit without ES_AUTOHSCROLL breaks its lines at the width of its client area.
    // Each paragraph is measured once: the widths of its characters in the order typed,
    // summed, answer every question of how much fits.
    void Wrap() {
        if ((Style() & (ES_MULTILINE | ES_AUTOHSCROLL)) != ES_MULTILINE) return;
        model_.SetWrap([this](const std::u16string&, size_t start, size_t end) -> size_t {
            RECT client;
            GetClientRect(window_, &client);
            int room = client.right - 2 * kMargin;
            if (room <= 0) return end - start;
            if (paragraph_.revision != model_.Revision() || paragraph_.end != end || paragraph_.start > start) {
                paragraph_.revision = model_.Revision();
                paragraph_.start = start;
                paragraph_.end = end;
                const LineLayout layout = LayOut(start, end - start);
                paragraph_.sums.assign(end - start + 1, 0);
                const NextCluster next = ClustersFrom(start);
                for (size_t a = 0; a < end - start;) {
                    size_t b = std::clamp<size_t>(next(a), a + 1, end - start);
                    int left = layout.left[a], right = layout.right[a];
                    for (size_t i = a; i < b; ++i) {
                        left = std::min(left, layout.left[i]);
                        right = std::max(right, layout.right[i]);
                    }
                    // A character's width counts at its end: no line ends inside it.
                    for (size_t i = a; i < b; ++i)
                        paragraph_.sums[i + 1] = paragraph_.sums[a] + (i + 1 == b ? right - left : 0);
                    a = b;
                }
            }
            const std::vector<long>& sums = paragraph_.sums;
            const size_t base = start - paragraph_.start;
            const long limit = sums[base] + room;
            const auto from = sums.begin() + static_cast<ptrdiff_t>(base);
            const size_t fit = static_cast<size_t>(std::upper_bound(from, sums.end(), limit) - from) - 1;
            return std::max<size_t>(fit, 1);
        });
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_SIZE:
            case WM_SETFONT: {
                LRESULT result = message == WM_SIZE ? 0 : Control::Handle(message, wParam, lParam);
                Wrap();
                ScrollToCaret();
                UpdateBars();
                PlaceCaret();
                Redraw();
                return result;
            }
            case WM_CREATE: {
                // The text given at creation is the starting text, without notifications.
                quiet_ = true;
                model_.SetText(Text());
                quiet_ = false;
                UpdateBars();
                return 0;
            }
            case WM_VSCROLL:
                Scroll(LOWORD(wParam));
                return 0;
            case WM_MOUSEWHEEL: {
                // A multi-line edit scrolls three lines a notch, the system's default; a
                // single line passes the wheel on to its parent.
                if (!(Style() & ES_MULTILINE)) return Default(message, wParam, lParam);
                const int notches = static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA;
                for (int i = 0; i < 3 * std::abs(notches); ++i) Scroll(notches > 0 ? SB_LINEUP : SB_LINEDOWN);
                return 0;
            }
            case WM_SETTEXT: {
                LRESULT result = Default(message, wParam, lParam);
                model_.SetText(Text());
                Changed();
                return result;
            }
            case WM_GETDLGCODE: {
                LRESULT code = DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
                auto* msg = reinterpret_cast<const MSG*>(lParam);
                if ((Style() & ES_MULTILINE) && (Style() & ES_WANTRETURN) && msg && msg->message == WM_KEYDOWN &&
                    msg->wParam == VK_RETURN)
                    code |= DLGC_WANTMESSAGE;
                return code;
            }
            case WM_CHAR:
                if (model_.Char(static_cast<char16_t>(wParam))) Changed();
                return 0;
            case WM_KEYDOWN: {
                bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0;
                if (wParam == VK_INSERT && (shift || control)) {
                    shift ? model_.Paste() : model_.Copy();
                    Changed();
                    return 0;
                }
                if (model_.Key(static_cast<unsigned>(wParam), shift, control)) {
                    Changed();
                    return 0;
                }
                return Default(message, wParam, lParam);
            }
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                SetFocus(window_);
                SetCapture(window_);
                {
                    size_t at = IndexAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                    bool shift = wParam & MK_SHIFT;
                    if (message == WM_LBUTTONDBLCLK && !shift)
                        model_.SelectWordAt(at);  // the word, by the rules of its script
                    else
                        model_.SetSel(static_cast<long>(shift ? model_.SelStart() : at), static_cast<long>(at));
                }
                Changed();
                return 0;
            case WM_MOUSEMOVE:
                if (GetCapture() == window_) {
                    size_t anchor = model_.Caret() == model_.SelEnd() ? model_.SelStart() : model_.SelEnd();
                    model_.SetSel(static_cast<long>(anchor),
                                  static_cast<long>(IndexAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))));
                    Changed();
                }
                return 0;
            case WM_LBUTTONUP:
                if (GetCapture() == window_) ReleaseCapture();
                return 0;
            case WM_MBUTTONDOWN: {
                // The text selected last on the display, here or in another program, goes
                // where the middle button was pressed.
                std::u16string selected;
                if (model_.ReadOnly() || !orv::user::X11PrimaryReadText(&selected) || selected.empty()) return 0;
                SetFocus(window_);
                const long at = static_cast<long>(IndexAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
                model_.SetSel(at, at);
                model_.ReplaceSel(std::move(selected));
                Changed();
                return 0;
            }
            case WM_SETFOCUS:
                CreateCaret(window_, nullptr, 1, LineHeight());
                PlaceCaret();
                ShowCaret(window_);
                Redraw();
                Notify(EN_SETFOCUS);
                return 0;
            case WM_KILLFOCUS:
                DestroyCaret();
                Redraw();
                Notify(EN_KILLFOCUS);
                return 0;
            case EM_GETSEL: {
                auto start = static_cast<DWORD>(model_.SelStart()), end = static_cast<DWORD>(model_.SelEnd());
                if (wParam) *reinterpret_cast<DWORD*>(wParam) = start;
                if (lParam) *reinterpret_cast<DWORD*>(lParam) = end;
                return MAKELRESULT(std::min<DWORD>(start, 0xFFFF), std::min<DWORD>(end, 0xFFFF));
            }
            case EM_SETSEL:
                model_.SetSel(static_cast<long>(static_cast<int>(wParam)), static_cast<long>(static_cast<int>(lParam)));
                Changed();
                return 0;
            case EM_REPLACESEL: {
                const auto* text = reinterpret_cast<const char16_t*>(lParam);
                model_.ReplaceSel(text ? text : u"", wParam != 0);
                Changed();
                return 0;
            }
            case EM_LIMITTEXT:
                model_.SetLimit(wParam);
                return 0;
            case EM_GETLIMITTEXT:
                return static_cast<LRESULT>(model_.Limit());
            case EM_GETMODIFY:
                return model_.Modified();
            case EM_SETMODIFY:
                model_.SetModified(wParam != 0);
                return 0;
            case EM_CANUNDO:
                return model_.CanUndo();
            case EM_UNDO:
            case WM_UNDO: {
                BOOL done = model_.Undo();
                Changed();
                return done;
            }
            case EM_EMPTYUNDOBUFFER:
                model_.EmptyUndo();
                return 0;
            case EM_SETREADONLY: {
                model_.SetReadOnly(wParam != 0);
                DWORD style = Style();
                SetWindowLongW(window_, GWL_STYLE, static_cast<LONG>(wParam ? style | ES_READONLY : style & ~ES_READONLY));
                Redraw();
                return TRUE;
            }
            case EM_SETPASSWORDCHAR:
                SetPasswordChar(static_cast<char16_t>(wParam));
                Redraw();
                return 0;
            case EM_GETPASSWORDCHAR:
                return password_;
            case EM_GETLINECOUNT:
                return static_cast<LRESULT>(model_.LineCount());
            case EM_LINEINDEX: {
                size_t line = static_cast<int>(wParam) == -1 ? model_.LineFromChar(model_.Caret()) : wParam;
                size_t index = model_.LineIndex(line);
                return index == std::u16string::npos ? -1 : static_cast<LRESULT>(index);
            }
            case EM_LINEFROMCHAR:
                return static_cast<LRESULT>(
                    model_.LineFromChar(static_cast<int>(wParam) == -1 ? model_.Caret() : wParam));
            case EM_LINELENGTH:
                return static_cast<LRESULT>(
                    model_.LineLength(static_cast<int>(wParam) == -1 ? model_.Caret() : wParam));
            case EM_GETLINE: {
                // The buffer's first word holds its size in characters; no terminator is written.
                auto* buffer = reinterpret_cast<char16_t*>(lParam);
                if (!buffer) return 0;
                WORD size = 0;
                std::memcpy(&size, buffer, sizeof size);
                std::u16string line = model_.Line(wParam);
                size_t n = std::min<size_t>(line.size(), size);
                std::copy(line.begin(), line.begin() + static_cast<ptrdiff_t>(n), buffer);
                return static_cast<LRESULT>(n);
            }
            case EM_POSFROMCHAR: {
                POINT p = PointOf(wParam);
                return MAKELRESULT(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
            }
            case EM_GETFIRSTVISIBLELINE:
                return (Style() & ES_MULTILINE) ? firstLine_ : static_cast<LRESULT>(FirstShownChar());
            case EM_SCROLLCARET:
                Changed();
                return TRUE;
            case WM_CUT:
                model_.Cut();  // neither cuts nor copies a password
                Changed();
                return 0;
            case WM_COPY:
                model_.Copy();
                return 0;
            case WM_PASTE:
                model_.Paste();
                Changed();
                return 0;
            case WM_CLEAR:
                model_.Clear();
                Changed();
                return 0;
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

protected:
    // What a control built on this one changes: it is told of every change of the text, and
    // measures and draws the text itself.
    virtual void Edited(EditModel::Change, size_t, size_t, size_t) {}
    // Whether the parent hears a notification of the text's changes (EN_CHANGE...).
    virtual bool Wants(int) const { return true; }
    // The height of one line as shown; a control with formats gives each line its own.
    virtual int LineHeightOf(size_t) const { return LineHeight(); }
    virtual int LineHeight() const {
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, Font());
        int h = TextHeight(dc);
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        return h;
    }
    // The runs of one font that `count` characters of the text from `start` are drawn in,
    // in the order typed, each with its font.
    using Piece = std::function<void(size_t from, size_t count, HGDIOBJ font)>;
    virtual void Pieces(size_t start, size_t count, const Piece& piece) const { piece(start, count, Font()); }
    // Draws `count` characters of the text from `start` at x, y (the line's top), in the
    // highlight colours when selected; the control's font is selected into `dc`.
    virtual void DrawText(HDC dc, int x, int y, size_t start, size_t count, bool selected) {
        std::u16string shown = Shown(model_.Text().substr(start, count));
        if (!selected) {
            TextOutW(dc, x, y, shown.c_str(), static_cast<int>(shown.size()));
            return;
        }
        COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        int mode = SetBkMode(dc, OPAQUE);
        TextOutW(dc, x, y, shown.c_str(), static_cast<int>(shown.size()));
        SetBkMode(dc, mode);
        SetBkColor(dc, oldBack);
        SetTextColor(dc, oldText);
    }
    const EditModel& Model() const { return model_; }
    EditModel& Model() { return model_; }
    // Repaints and keeps the caret in view after a change made behind the model's back.
    void Refresh() { Changed(); }

    // After any change: the window text follows the model, the caret stays in view.
    void Changed() {
        if (synced_ != model_.Text()) {
            synced_ = model_.Text();
            DefWindowProcW(window_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(synced_.c_str()));
        }
        ScrollToCaret();
        UpdateBars();
        PlaceCaret();
        Redraw();
        OfferSelection();
    }

    // Selected text is offered to the display's other programs (a middle click there pastes
    // it), as on every X desktop; a password's never is.
    void OfferSelection() {
        const size_t start = model_.SelStart(), end = model_.SelEnd();
        if (start == end) offered_.clear();
        if (password_ || start == end || end > model_.Text().size()) return;
        std::u16string selected = model_.Text().substr(start, end - start);
        if (selected == offered_) return;
        offered_ = selected;
        orv::user::X11PrimaryOwnText(selected);
    }

    void SetPasswordChar(char16_t c) {
        password_ = c;
        model_.SetPassword(c != 0);
    }

    std::u16string Shown(const std::u16string& text) const {
        return password_ ? std::u16string(text.size(), password_) : text;
    }

    static constexpr int kMargin = 2;

    // Whole characters of the text, counted from `start`.
    NextCluster ClustersFrom(size_t start) const {
        return [this, start](size_t at) { return model_.NextCluster(start + at) - start; };
    }

    // `count` characters from `start` laid out as they are drawn, the password masked.
    LineLayout LayOut(size_t start, size_t count) const {
        LineLayout layout;
        layout.left.assign(count, 0);
        layout.right.assign(count, 0);
        const std::u16string shown = Shown(model_.Text().substr(start, count));
        layout.level = BidiLevels(shown.c_str(), shown.size());
        if (count == 0) return layout;
        HDC dc = GetDC(window_);
        HGDIOBJ old = nullptr;
        int x = 0;
        Pieces(start, count, [&](size_t from, size_t n, HGDIOBJ font) {
            HGDIOBJ previous = SelectObject(dc, font);
            if (!old) old = previous;
            PlaceRun(dc, shown.c_str() + (from - start), n, x, from - start, layout);
            x = layout.width;
        });
        if (old) SelectObject(dc, old);
        ReleaseDC(window_, dc);
        return layout;
    }

    // A shown line's layout, kept until the text, the wrapping, the font or the mask change.
    const LineLayout& Layout(size_t line) const {
        const size_t start = model_.LineIndex(line), length = model_.Line(line).size();
        if (layouts_.revision != model_.Revision() || layouts_.font != Font() || layouts_.mask != password_) {
            layouts_.lines.clear();
            layouts_.revision = model_.Revision();
            layouts_.font = Font();
            layouts_.mask = password_;
        }
        for (const auto& kept : layouts_.lines)
            if (kept.first == start && kept.second.Size() == length) return kept.second;
        if (layouts_.lines.size() >= 64) layouts_.lines.clear();
        layouts_.lines.emplace_back(start, LayOut(start, length));
        return layouts_.lines.back().second;
    }

    // Where a line's left end lies in client coordinates: after the sideways scroll of a
    // single line, or centred or to the right as the style asks.
    int LineX(size_t line) const {
        int x = kMargin;
        if (!(Style() & ES_MULTILINE)) x -= scrollX_;
        if (Style() & (ES_CENTER | ES_RIGHT) && (Style() & ES_MULTILINE || scrollX_ == 0)) {
            RECT client;
            GetClientRect(window_, &client);
            int w = Layout(line).width, room = client.right - 2 * kMargin;
            if (w < room) x += (Style() & ES_RIGHT) ? room - w : (room - w) / 2;
        }
        return x;
    }

    // The place of the caret before the character at `index` (or past the end) in client
    // coordinates: the top of its line and the edge its run reaches it from.
    POINT PointOf(size_t index) const {
        index = std::min(index, model_.Text().size());
        size_t line = model_.LineFromChar(index);
        size_t start = model_.LineIndex(line);
        int x = LineX(line) + CaretX(Layout(line), index - start, ClustersFrom(start));
        return POINT{x, LineTop(line)};
    }

    // The first character a single line shows since it scrolled sideways.
    size_t FirstShownChar() const {
        const LineLayout& layout = Layout(0);
        for (size_t i = 0; i < layout.Size(); ++i)
            if (layout.left[i] >= scrollX_) return i;
        return layout.Size();
    }
    POINT CaretPoint() const { return PointOf(model_.Caret()); }

    // The top of a line in client coordinates, above the client area for lines scrolled out.
    int LineTop(size_t line) const {
        int y = kMargin;
        for (size_t k = static_cast<size_t>(firstLine_); k < line; ++k) y += LineHeightOf(k);
        for (size_t k = line; k < static_cast<size_t>(firstLine_); ++k) y -= LineHeightOf(k);
        return y;
    }

    void ScrollToCaret() {
        RECT client;
        GetClientRect(window_, &client);
        if (Style() & ES_MULTILINE) {
            int line = static_cast<int>(model_.LineFromChar(model_.Caret()));
            if (line < firstLine_) firstLine_ = line;
            // Below the client area: the highest first line that still shows the caret's line in full.
            int room = client.bottom - 2 * kMargin;
            if (LineTop(static_cast<size_t>(line)) - kMargin + LineHeightOf(static_cast<size_t>(line)) > room) {
                int top = line, used = LineHeightOf(static_cast<size_t>(line));
                while (top > 0 && used + LineHeightOf(static_cast<size_t>(top - 1)) <= room)
                    used += LineHeightOf(static_cast<size_t>(--top));
                firstLine_ = top;
            }
            return;
        }
        // A single line scrolls sideways just far enough to show the caret, and no further
        // than its text's end needs.
        const LineLayout& layout = Layout(0);
        const int caret = CaretX(layout, model_.Caret(), ClustersFrom(0));
        const int room = client.right - 2 * kMargin;
        if (caret < scrollX_) scrollX_ = caret;
        if (caret - scrollX_ > room) scrollX_ = caret - room;
        scrollX_ = std::max(0, std::min(scrollX_, layout.width - room));
        scrollX_ = std::min(scrollX_, caret);
    }

    // The lines the client area shows in full from the first one shown, at least one.
    int Rows() const {
        RECT client;
        GetClientRect(window_, &client);
        int room = client.bottom - 2 * kMargin, rows = 0;
        for (size_t line = static_cast<size_t>(firstLine_);; ++line) {
            int h = std::max(1, line < model_.LineCount() ? LineHeightOf(line) : LineHeight());
            if (h > room) break;
            room -= h;
            ++rows;
        }
        return std::max(1, rows);
    }

    // The vertical bar spans the lines with a page of the rows shown; with nothing to scroll
    // it is disabled and shows no thumb. The edit never scrolls by its horizontal bar.
    void UpdateBars() {
        DWORD style = Style();
        bool multiline = style & ES_MULTILINE;
        if (style & WS_VSCROLL) {
            int lines = multiline ? static_cast<int>(model_.LineCount()) : 1;
            SetBar(SB_VERT, lines - 1, multiline ? Rows() : 1, multiline ? firstLine_ : 0);
        }
        if (style & WS_HSCROLL) SetBar(SB_HORZ, 0, 1, 0);
    }

    void SetBar(int bar, int max, int page, int pos) {
        BarState next{max, page, pos, page > max, true};
        BarState& last = bars_[bar];
        if (last.shown && last == next) return;
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, max,
                        static_cast<UINT>(page), pos, 0};
        SetScrollInfo(window_, bar, &info, TRUE);
        if (!last.shown || last.disabled != next.disabled)
            EnableScrollBar(window_, static_cast<UINT>(bar), next.disabled ? ESB_DISABLE_BOTH : ESB_ENABLE_BOTH);
        last = next;
    }

    void Scroll(WORD code) {
        if (!(Style() & ES_MULTILINE)) return;
        int rows = Rows(), line = firstLine_;
        int last = std::max(0, static_cast<int>(model_.LineCount()) - rows);
        switch (code) {
            case SB_LINEUP: --line; break;
            case SB_LINEDOWN: ++line; break;
            case SB_PAGEUP: line -= rows; break;
            case SB_PAGEDOWN: line += rows; break;
            case SB_TOP: line = 0; break;
            case SB_BOTTOM: line = last; break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION: {
                SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
                if (GetScrollInfo(window_, SB_VERT, &info)) line = info.nTrackPos;
                break;
            }
            default: return;
        }
        line = std::clamp(line, 0, last);
        if (line == firstLine_) return;
        firstLine_ = line;
        UpdateBars();
        PlaceCaret();
        Redraw();
    }

    void PlaceCaret() {
        if (GetFocus() != window_) return;
        POINT p = CaretPoint();
        SetCaretPos(p.x, p.y);
    }

    size_t IndexAt(int x, int y) const {
        size_t line = 0;
        if (Style() & ES_MULTILINE) {
            line = std::min(model_.LineCount() - 1, static_cast<size_t>(firstLine_));
            for (int top = kMargin + LineHeightOf(line); y >= top && line + 1 < model_.LineCount();)
                top += LineHeightOf(++line);
        }
        size_t start = model_.LineIndex(line);
        return start + BoundaryAt(Layout(line), x - LineX(line), ClustersFrom(start));
    }

    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        bool disabled = !IsWindowEnabled(window_);
        bool readOnly = Style() & ES_READONLY;
        HBRUSH background = ParentColours(dc, disabled || readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
        FillRect(dc, &client, background);
        HGDIOBJ oldFont = SelectObject(dc, Font());
        if (disabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        bool showSelection = GetFocus() == window_ || (Style() & ES_NOHIDESEL);
        size_t lines = model_.LineCount();
        int y = kMargin;
        for (size_t line = static_cast<size_t>(firstLine_); line < lines && y <= client.bottom;
             y += LineHeightOf(line++)) {
            const size_t start = model_.LineIndex(line);
            const LineLayout& layout = Layout(line);
            const int x = LineX(line);
            // Only what the client area shows of a long line is drawn.
            const std::u16string shown = Shown(model_.Line(line));
            const auto [first, end] = ShownRange(layout, shown, -x, client.right - x, ClustersFrom(start));
            const int left = first > 0 && first < layout.Size() ? layout.left[first] : 0;
            DrawText(dc, x + left, y, start + first, end - first, false);
            // The selected characters, wherever their runs put them, drawn over in the
            // highlight colours: the line drawn again within each of their spans.
            size_t from = std::max(model_.SelStart(), start), to = std::min(model_.SelEnd(), start + layout.Size());
            if (!showSelection || from >= to) continue;
            for (const auto& [l, r] : VisualRanges(layout, from - start, to - start, ClustersFrom(start))) {
                const int saved = SaveDC(dc);
                IntersectClipRect(dc, x + l, y, x + r, y + LineHeightOf(line));
                DrawText(dc, x + left, y, start + first, end - first, true);
                RestoreDC(dc, saved);
            }
        }
        SelectObject(dc, oldFont);
    }

    EditModel model_;
    std::u16string synced_;
    std::u16string offered_;  // the selection offered last, while it stays selected
    char16_t password_ = 0;
    bool quiet_ = false;
    int scrollX_ = 0;  // pixels a single line is scrolled to the left
    int firstLine_ = 0;
    struct KeptLayouts {
        uint64_t revision = 0;
        HGDIOBJ font = nullptr;
        char16_t mask = 0;
        std::vector<std::pair<size_t, LineLayout>> lines;  // by the line's first character
    };
    mutable KeptLayouts layouts_;
    struct KeptParagraph {
        uint64_t revision = 0;
        size_t start = 0, end = 0;
        std::vector<long> sums;  // the widths of the paragraph's characters from its start, summed
    };
    KeptParagraph paragraph_;
    struct BarState {
        int max = 0, page = 0, pos = 0;
        bool disabled = false;
        bool shown = false;  // set on the window's bar
        bool operator==(const BarState&) const = default;
    };
    BarState bars_[2];
};

}  // namespace orv::controls
