/*
 * Cuts text into lines and words as views into the caller's bytes, which must outlive the results.
 * A line from LineCursor can go to words_of, and its words to the parse functions. Those accept a
 * word only when the number uses it up entirely.
 */
#include "formats/text_lines.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zemb {

bool LineCursor::next(std::string_view& line) {
    if (position_ >= end_) return false;
    const void* found = std::memchr(position_, '\n', std::size_t(end_ - position_));
    const char* stop = found ? static_cast<const char*>(found) : end_;
    line = std::string_view(position_, std::size_t(stop - position_));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A last line without a break leaves the cursor on end_, so the next call returns false; "a\n"
    // gives one line, with no empty one after it.
    position_ = found ? stop + 1 : end_;
    complete_ = found != nullptr;
    return true;
}

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (true) {
        start = line.find_first_not_of(" \t", start);
        if (start == std::string_view::npos) return words;
        const std::size_t stop = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, stop - start));
        start = stop;
    }
}

bool parse_count(std::string_view word, std::uint64_t& value) {
    // Eighteen digits stay below 10^18, so the value cannot overflow. On "12x" the result is
    // false, yet value has already become 12.
    if (word.empty() || word.size() > 18) return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

namespace {
template <typename Number>
bool parse_floating(std::string_view word, Number& value) {
    // from_chars takes no leading plus, so one is dropped; "+-5" keeps its plus and is refused
    // instead of being read as -5.
    if (word.size() > 1 && word.front() == '+' && word[1] != '-') word.remove_prefix(1);
    if (word.empty()) return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}
}  // namespace

bool parse_number(std::string_view word, double& value) { return parse_floating(word, value); }
bool parse_number(std::string_view word, float& value) { return parse_floating(word, value); }

}  // namespace zemb
