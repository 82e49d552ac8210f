// The edit control's text model: the text, the selection, the limit, one level of undo
// and the editing keys, apart from any window. The window procedure turns messages into
// these calls and the model's notifications into WM_COMMAND to the parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

// Options from the control's style.
struct EditOptions {
    bool multiline = false;
    bool readOnly = false;
    bool uppercase = false;
    bool lowercase = false;
    bool number = false;      // only digits may be typed
    bool wantReturn = false;  // Enter makes a new line (multi-line)
    bool password = false;    // shown masked; its text never leaves the field
};

class EditModel {
public:
    using Options = EditOptions;
    // EN_CHANGE, EN_UPDATE, EN_MAXTEXT; and the clipboard, which the window supplies.
    std::function<void(int code)> notify;
    std::function<void(const std::u16string& text)> setClipboard;
    std::function<std::u16string()> getClipboard;
    // Told of every change of the text once it is made: `removed` characters at `at` became
    // `inserted` ones. An undo swaps the whole text with the one kept for undo.
    enum class Change { Set, Replace, ReplaceKeepingUndo, Undo };
    std::function<void(Change change, size_t at, size_t removed, size_t inserted)> edited;

    EditModel() = default;
    explicit EditModel(Options options) : options_(options) {}

    const std::u16string& Text() const { return text_; }
    // Replaces the whole text (WM_SETTEXT): cut to the limit, selection to the start, no undo.
    void SetText(std::u16string text);
    // The selection as start <= end, and the end the caret sits at.
    size_t SelStart() const { return std::min(anchor_, caret_); }
    size_t SelEnd() const { return std::max(anchor_, caret_); }
    size_t Caret() const { return caret_; }
    // EM_SETSEL: -1 as start clears the selection at the caret; an end of -1 means the text's end.
    void SetSel(long start, long end);
    // EM_REPLACESEL and typing: replaces the selection, cut to what the limit leaves
    // (then EN_MAXTEXT); false when nothing could be inserted.
    bool ReplaceSel(std::u16string text, bool canUndo = true);

    size_t Limit() const { return limit_; }
    // What the user may type or paste; 0 lifts the limit as far as the control goes.
    void SetLimit(size_t limit);
    bool Modified() const { return modified_; }
    void SetModified(bool on) { modified_ = on; }
    bool ReadOnly() const { return options_.readOnly; }
    void SetReadOnly(bool on) { options_.readOnly = on; }
    void SetPassword(bool on) { options_.password = on; }
    const Options& GetOptions() const { return options_; }

    bool CanUndo() const { return undoValid_; }
    // Puts back the text before the last change; a second undo redoes it.
    bool Undo();
    void EmptyUndo() { undoValid_ = false; }

    // A password's text is neither copied nor cut: it stays in its field.
    void Copy() const;
    void Cut();
    void Paste();
    void Clear();  // deletes the selection

    // A typed character (WM_CHAR): printable text, Backspace, Enter in a multi-line edit,
    // and the clipboard keys Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Z, Ctrl+A. False when the
    // character was not taken.
    bool Char(char16_t c);
    // Navigation and Delete (WM_KEYDOWN); `shift` extends the selection.
    bool Key(unsigned vk, bool shift, bool control);

    // Lines of a multi-line edit: separated by "\r\n" (or a lone "\n").
    size_t LineCount() const;
    size_t LineIndex(size_t line) const;  // npos past the last line
    size_t LineFromChar(size_t index) const;
    size_t LineLength(size_t index) const;  // of the line holding `index`
    std::u16string Line(size_t line) const;

    // Wrapping of a multi-line edit: `fits` answers how many characters of text[start,
    // end) fit on one line (at least one is taken); none keeps every line whole.
    using Fits = std::function<size_t(const std::u16string& text, size_t start, size_t end)>;
    void SetWrap(Fits fits);
    // Changes with the text and the wrapping: what is measured of the text holds while it stays.
    uint64_t Revision() const { return revision_; }

    // The boundaries of whole characters (grapheme clusters) on either side of `at`: the
    // caret stops at these alone. A "\r\n" is one.
    size_t NextCluster(size_t at) const;
    size_t PreviousCluster(size_t at) const;
    // Where the next word starts (Ctrl+Right) and where the one before `at` does (Ctrl+Left).
    size_t NextWord(size_t at) const;
    size_t PreviousWord(size_t at) const;
    // Selects the word (or the run of spaces or punctuation) that holds `at`: a double-click.
    void SelectWordAt(size_t at);

    // What a user may enter before any EM_LIMITTEXT; EM_LIMITTEXT with 0 gives the most a
    // single-line or a multi-line edit holds.
    static constexpr size_t kDefaultLimit = 0x7FFF;
    static constexpr size_t kSingleLineMost = 0x7FFFFFFE;
    static constexpr size_t kMultiLineMost = 0xFFFFFFFF;

private:
    void Changed();
    void Select(size_t anchor, size_t caret);
    std::u16string Filter(std::u16string text) const;
    size_t BackspaceFrom(size_t at) const;

    Options options_;
    std::u16string text_;
    size_t anchor_ = 0;
    size_t caret_ = 0;
    size_t limit_ = kDefaultLimit;
    bool modified_ = false;
    bool undoValid_ = false;
    std::u16string undoText_;
    size_t undoAnchor_ = 0;
    size_t undoCaret_ = 0;
    Fits fits_;
    uint64_t revision_ = 1;  // changes with the text and the wrapping
    mutable uint64_t startsRevision_ = 0;
    mutable std::vector<size_t> starts_;
    const std::vector<size_t>& Starts() const;
    mutable uint64_t boundariesRevision_ = 0;
    mutable std::vector<size_t> boundaries_;
    const std::vector<size_t>& Boundaries() const;
};

}  // namespace orv
