/*
 * Decides whether a text is one JSON value by walking it once with an index, building no values
 * and not recursing. run() alternates between two states, a value is due and a value has just
 * ended, and keeps the open brackets on a heap vector, so deep input costs memory bounded by
 * max_depth rather than call stack. The helpers share the index: on success they leave it just
 * past what they consumed, and on failure the position no longer matters because the whole check
 * returns false.
 */
#include "webview/json_value_check.h"

#include <vector>

#include "core/utf8.h"

namespace vantor::webview {

namespace {

class Checker {
public:
    explicit Checker(std::string_view s) : s_(s) {}

    bool run(std::size_t max_depth) {
        // For [1,{"a":2}] this holds [ and then [{, shrinks at the closing brackets, and is empty
        // again when only trailing space may follow.
        std::vector<char> open;  // '[' or '{' per enclosing container
        for (;;) {
            // A value is due.
            skip_space();
            if (at_end()) return false;
            const char c = s_[i_];
            if (c == '[' || c == '{') {
                // Tested before the empty case, so an empty container counts too: with max_depth
                // 1, [] passes and [[]] does not, and with 0 only scalars pass.
                if (open.size() >= max_depth) return false;
                ++i_;
                skip_space();
                if (!at_end() && s_[i_] == (c == '[' ? ']' : '}')) {
                    ++i_;  // empty: a whole value
                } else {
                    open.push_back(c);
                    if (c == '{' && !member_key()) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: the end, a separator or closing brackets.
            for (;;) {
                skip_space();
                if (open.empty()) return at_end();
                if (at_end()) return false;
                const char top = open.back();
                if (s_[i_] == ',') {
                    ++i_;
                    if (top == '{' && !member_key()) return false;
                    // Back to the outer loop, where a value must follow, so [1,] fails on its
                    // closing bracket.
                    break;
                }
                if (s_[i_] != (top == '[' ? ']' : '}')) return false;
                ++i_;
                open.pop_back();
            }
        }
    }

private:
    bool at_end() const { return i_ >= s_.size(); }
    void skip_space() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    // A key, its colon; the value follows.
    bool member_key() {
        skip_space();
        if (at_end() || s_[i_] != '"' || !string()) return false;
        skip_space();
        if (at_end() || s_[i_] != ':') return false;
        ++i_;
        return true;
    }

    bool scalar() {
        const char c = s_[i_];
        if (c == '"') return string();
        if (c == '-' || digit(c)) return number();
        return word("true") || word("false") || word("null");
    }

    // A prefix match is enough: the x in truex is left over and run() refuses it.
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    bool string() {  // at the opening quote
        ++i_;
        while (!at_end()) {
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i_ >= s_.size()) return false;
                switch (s_[i_]) {
                    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                        break;
                    case 'u':
                        for (int k = 1; k <= 4; ++k)
                            if (i_ + k >= s_.size() || !hex(s_[i_ + k])) return false;
                        i_ += 4;
                        break;
                    default:
                        return false;
                }
            }
            ++i_;  // bytes past ASCII were checked as UTF-8 already
        }
        return false;
    }

    bool number() {
        if (s_[i_] == '-') ++i_;
        if (at_end() || !digit(s_[i_])) return false;
        // A leading zero stands alone: in 01 the 1 is left over and run() refuses it, as neither
        // separator nor end.
        if (s_[i_] == '0') ++i_;
        else digits();
        if (!at_end() && s_[i_] == '.') {
            ++i_;
            if (at_end() || !digit(s_[i_])) return false;
            digits();
        }
        if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (at_end() || !digit(s_[i_])) return false;
            digits();
        }
        return true;
    }
    void digits() {
        while (!at_end() && digit(s_[i_])) ++i_;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

bool is_json_value(std::string_view text, std::size_t max_depth) {
    // Outside strings only ASCII is grammatical, so checking the whole text
    // once covers the strings' UTF-8.
    return utf8::valid(text) && Checker(text).run(max_depth);
}

}  // namespace vantor::webview
