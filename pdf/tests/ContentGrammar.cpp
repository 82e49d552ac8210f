/*
 * Reads a PDF content stream token by token and reports the first break of its grammar, or an
 * empty string when it finds none. Operands are only counted; an operator is looked up in a fixed
 * table, its operand count is checked, and its kind decides in which state it may stand and which
 * state follows. The counters for open saves, arrays and marked content live beside that state in
 * one Checker. The first error stops the scan, and what is still open is judged only once the end
 * is reached without one.
 */
#include "ContentGrammar.h"

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace orv::test {
namespace {

// Clip lasts from W or W* to the painting operator and accepts nothing else; Path is left by
// painting alone, directly or by way of Clip.
enum class State { Page, Path, Clip, Text };

// Operators by the states they may appear in, with their operand counts (-1: any).
struct Operator {
    // -1 is for colour operators whose operand count depends on the current colour space, as in 1
    // 0 0 /P1 scn, which ends with a pattern name.
    int operands;
    // OperatorWord compares this as text and has no final else, so a kind it does not know would
    // pass in every state, with only the operand count checked.
    const char* kind;  // "state", "colour", "path-begin", "path", "clip", "paint", "text-state",
                       // "text", "begin-text", "end-text", "save", "restore", "cm", "xobject"
};

const std::map<std::string, Operator>& Operators() {
    static const std::map<std::string, Operator> table = {
        {"w", {1, "state"}},      {"J", {1, "state"}},       {"j", {1, "state"}},     {"M", {1, "state"}},
        {"d", {2, "state"}},      {"ri", {1, "state"}},      {"i", {1, "state"}},     {"gs", {1, "state"}},
        {"q", {0, "save"}},       {"Q", {0, "restore"}},     {"cm", {6, "cm"}},       {"CS", {1, "colour"}},
        {"cs", {1, "colour"}},    {"SC", {-1, "colour"}},    {"SCN", {-1, "colour"}}, {"sc", {-1, "colour"}},
        {"scn", {-1, "colour"}},  {"G", {1, "colour"}},      {"g", {1, "colour"}},    {"RG", {3, "colour"}},
        {"rg", {3, "colour"}},    {"K", {4, "colour"}},      {"k", {4, "colour"}},    {"m", {2, "path-begin"}},
        {"re", {4, "path-begin"}}, {"l", {2, "path"}},       {"c", {6, "path"}},      {"v", {4, "path"}},
        {"y", {4, "path"}},       {"h", {0, "path"}},        {"W", {0, "clip"}},      {"W*", {0, "clip"}},
        {"S", {0, "paint"}},      {"s", {0, "paint"}},       {"f", {0, "paint"}},     {"F", {0, "paint"}},
        {"f*", {0, "paint"}},     {"B", {0, "paint"}},       {"B*", {0, "paint"}},    {"b", {0, "paint"}},
        {"b*", {0, "paint"}},     {"n", {0, "paint"}},       {"BT", {0, "begin-text"}}, {"ET", {0, "end-text"}},
        {"Tc", {1, "text-state"}}, {"Tw", {1, "text-state"}}, {"Tz", {1, "text-state"}}, {"TL", {1, "text-state"}},
        {"Tf", {2, "text-state"}}, {"Tr", {1, "text-state"}}, {"Ts", {1, "text-state"}}, {"Td", {2, "text"}},
        {"TD", {2, "text"}},      {"Tm", {6, "text"}},       {"T*", {0, "text"}},     {"Tj", {1, "text"}},
        {"TJ", {1, "text"}},      {"'", {1, "text"}},        {"\"", {3, "text"}},     {"Do", {1, "xobject"}},
        {"sh", {1, "xobject"}},      {"BMC", {1, "begin-marked"}}, {"BDC", {2, "begin-marked"}},
        {"EMC", {0, "end-marked"}},   {"MP", {1, "marked"}},        {"DP", {2, "marked"}},
    };
    return table;
}

bool IsDelimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr; }
bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// Serves for one run: position, counters and error are not reset, so a second Run would go on from
// where the first stopped.
class Checker {
public:
    explicit Checker(const std::string& text) : text_(text) {}

    std::string Run() {
        while (error_.empty()) {
            SkipSpace();
            if (at_ >= text_.size()) break;
            char c = text_[at_];
            if (c == '(') {
                LiteralString();
            } else if (c == '<' && at_ + 1 < text_.size() && text_[at_ + 1] == '<') {
                // Tested before the single <, because HexString would refuse the second bracket as
                // a bad digit.
                Dictionary();
            } else if (c == '<') {
                HexString();
            } else if (c == '[') {
                ++at_;
                ++arrayDepth_;
            } else if (c == ']') {
                if (arrayDepth_ == 0) return Fail("unbalanced ]");
                ++at_;
                // A whole array is one operand, counted when its outermost bracket closes: [3 1] 0
                // d gives one for the array and one for the 0, the two that d wants.
                if (--arrayDepth_ == 0) ++operands_;
            } else if (c == '/') {
                ++at_;
                Word();
                Operand();
            } else {
                std::string word = Word();
                // An empty word means a delimiter that no branch above takes, such as ) or a
                // brace. IsNumber relies on this check, since it looks at the first character.
                if (word.empty()) return Fail(std::string("unexpected character ") + c);
                if (IsNumber(word)) {
                    Operand();
                } else if (word == "true" || word == "false" || word == "null") {
                    Operand();
                } else {
                    OperatorWord(word);
                }
            }
        }
        if (!error_.empty()) return error_;
        if (arrayDepth_ != 0) return "unterminated array";
        if (operands_ != 0) return "operands without operator at the end";
        if (state_ != State::Page) return "content ends inside a path or text object";
        if (depth_ != 0) return "unbalanced q/Q: " + std::to_string(depth_) + " open at the end";
        if (marked_ != 0) return "unbalanced marked content: " + std::to_string(marked_) + " open at the end";
        return "";
    }

private:
    std::string Fail(const std::string& what) {
        // The first message is kept, so a caller may fail again on the way out without hiding the
        // cause. The offset is where reading stands, for an operator just past its word: 1 0 rg
        // gives "rg with 2 operands at offset 6".
        if (error_.empty()) error_ = what + " at offset " + std::to_string(at_);
        return error_;
    }

    void SkipSpace() {
        while (at_ < text_.size()) {
            if (IsSpace(text_[at_])) {
                ++at_;
            } else if (text_[at_] == '%') {
                while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
            } else {
                break;
            }
        }
    }

    std::string Word() {
        size_t start = at_;
        while (at_ < text_.size() && !IsSpace(text_[at_]) && !IsDelimiter(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

    static bool IsNumber(const std::string& w) {
        // One leading sign, then digits with at most one point: -.5 and 4. pass, while a lone - or
        // . has no digit and is then looked up as an operator.
        size_t i = (w[0] == '+' || w[0] == '-') ? 1 : 0;
        bool digits = false;
        bool point = false;
        for (; i < w.size(); ++i) {
            if (std::isdigit(static_cast<unsigned char>(w[i]))) {
                digits = true;
            } else if (w[i] == '.' && !point) {
                point = true;
            } else {
                return false;
            }
        }
        return digits;
    }

    void Operand() {
        if (arrayDepth_ == 0) ++operands_;
    }

    void LiteralString() {
        // Reading starts on the opening bracket, so nesting is 1 after the first character, and
        // (a(b)c) ends at its last bracket.
        int nesting = 0;
        for (; at_ < text_.size(); ++at_) {
            char c = text_[at_];
            if (c == '\\') {
                // Together with the loop's own step this passes the escaped character, so an
                // escaped bracket neither opens nor closes anything.
                ++at_;
            } else if (c == '(') {
                ++nesting;
            } else if (c == ')' && --nesting == 0) {
                ++at_;
                Operand();
                return;
            }
        }
        Fail("unterminated string");
    }

    // A dictionary operand (of marked content): names, numbers, strings and dictionaries
    // within, taken as one operand.
    void Dictionary() {
        int nesting = 0;
        while (at_ < text_.size() && error_.empty()) {
            if (text_.compare(at_, 2, "<<") == 0) {
                ++nesting, at_ += 2;
            } else if (text_.compare(at_, 2, ">>") == 0) {
                at_ += 2;
                if (--nesting == 0) {
                    Operand();
                    return;
                }
            } else if (text_[at_] == '(' || text_[at_] == '<') {
                // Strings are read whole, so that the >> in /A (>>) does not close the dictionary.
                // Both readers count an operand; the old count is put back because the dictionary
                // counts as one at its end.
                const int operands = operands_;
                text_[at_] == '(' ? LiteralString() : HexString();
                operands_ = operands;
            } else {
                ++at_;
            }
        }
        // Also reached when a string inside has failed; Fail then keeps that earlier message.
        Fail("unterminated dictionary");
    }

    void HexString() {
        // The position stays on the opening bracket until the string proves good, so both errors
        // give the offset of its start.
        size_t end = text_.find('>', at_);
        if (end == std::string::npos) {
            Fail("unterminated hexadecimal string");
            return;
        }
        for (size_t i = at_ + 1; i < end; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(text_[i])) && !IsSpace(text_[i])) {
                Fail("bad hexadecimal string");
                return;
            }
        }
        at_ = end + 1;
        Operand();
    }

    void OperatorWord(const std::string& word) {
        if (arrayDepth_ != 0) {
            Fail("operator " + word + " inside an array");
            return;
        }
        auto found = Operators().find(word);
        if (found == Operators().end()) {
            Fail("unknown operator " + word);
            return;
        }
        const Operator& op = found->second;
        if (op.operands >= 0 && operands_ != op.operands) {
            Fail(word + " with " + std::to_string(operands_) + " operands");
            return;
        }
        // Each operator uses up what stands before it; without the reset the second operator of 1
        // w 2 w would see two operands.
        operands_ = 0;
        std::string kind = op.kind;
        // Reports the error itself and tells whether the state fits, so the branches below change
        // state or depth only on true.
        auto where = [&](std::initializer_list<State> allowed) {
            for (State s : allowed) {
                if (s == state_) return true;
            }
            Fail("operator " + word + " not allowed " + StateName());
            return false;
        };
        if (kind == "state" || kind == "colour") {
            where({State::Page, State::Text});
        } else if (kind == "save") {
            if (where({State::Page})) ++depth_;
        } else if (kind == "restore") {
            // Lowered before the test, so a Q with nothing saved fails at once and a later q
            // cannot make up for it.
            if (where({State::Page}) && --depth_ < 0) Fail("Q without q");
        } else if (kind == "cm" || kind == "xobject") {
            where({State::Page});
        } else if (kind == "path-begin") {
            // Allowed in Path too, because one path may hold several subpaths.
            if (where({State::Page, State::Path})) state_ = State::Path;
        } else if (kind == "path") {
            where({State::Path});
        } else if (kind == "clip") {
            if (where({State::Path})) state_ = State::Clip;
        } else if (kind == "paint") {
            if (where({State::Path, State::Clip})) state_ = State::Page;
        } else if (kind == "begin-text") {
            // The count at BT is the floor for this text object. In /P BMC BT /Span BMC EMC ET EMC
            // it is 1; marked_ goes to 2 and back to 1, and ET finds the two equal.
            if (where({State::Page})) state_ = State::Text, markedAtText_ = marked_;
        } else if (kind == "end-text") {
            if (where({State::Text})) state_ = State::Page;
            if (marked_ != markedAtText_) Fail("a marked-content sequence begun in a text object does not end in it");
        } else if (kind == "begin-marked") {
            if (where({State::Page, State::Text})) ++marked_;
        } else if (kind == "end-marked") {
            // Inside a text object an EMC may not close a sequence begun before BT, even when
            // marked_ does not fall below zero.
            if (where({State::Page, State::Text}) && (--marked_ < 0 || (state_ == State::Text && marked_ < markedAtText_)))
                Fail("EMC without its BMC or BDC");
        } else if (kind == "marked") {
            where({State::Page, State::Text});
        } else if (kind == "text-state") {
            where({State::Page, State::Text});
        } else if (kind == "text") {
            where({State::Text});
        }
    }

    std::string StateName() const {
        switch (state_) {
            case State::Page: return "at page level";
            case State::Path: return "inside a path object";
            case State::Clip: return "in a clipping path";
            case State::Text: return "inside a text object";
        }
        return "";
    }

    // A reference, so the content must live as long as the Checker.
    const std::string& text_;
    size_t at_ = 0;
    State state_ = State::Page;
    int depth_ = 0;
    int operands_ = 0;
    int arrayDepth_ = 0;
    int marked_ = 0;        // marked-content sequences open
    int markedAtText_ = 0;  // those open when the text object began
    std::string error_;
};

}  // namespace

std::string CheckContentGrammar(const std::string& content) { return Checker(content).Run(); }

}  // namespace orv::test
