/*
 * Enumerates the valid ring codes for a sector count and translates between code numbers and
 * words. The table for a count is built on first use by testing every word of that many bits, then
 * shared by all lookups. Words are kept in increasing order, which fixes the numbering and lets
 * marker_code_number use a binary search. Reading a ring first reduces its word to the smallest
 * rotation, so the starting sector does not matter.
 */
#include "markers/marker_family.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace zemb {

namespace {

// Needs 0 <= by < sectors and a word without bits above the sectors, since the right shift would
// pull those in. With 4 sectors, 0011 rotated by 1 becomes 1001.
std::uint32_t rotate_right(int sectors, std::uint32_t word, int by) {
    const std::uint32_t mask = (std::uint32_t(1) << sectors) - 1;
    if (by == 0) return word & mask;
    return ((word >> by) | (word << (sectors - by))) & mask;
}

int popcount(std::uint32_t word) {
    int n = 0;
    // Each pass clears the lowest set bit, so 1011 takes three passes.
    for (; word; word &= word - 1) ++n;
    return n;
}

// Aperiodic: every rotation differs from the word itself.
bool has_unique_orientation(int sectors, std::uint32_t word) {
    for (int by = 1; by < sectors; ++by)
        if (rotate_right(sectors, word, by) == word) return false;
    return true;
}

// With 4 sectors only words with two dark bits pass the count test. Of their smallest rotations,
// 0011 is kept and 0101 is dropped because turning it by 2 gives itself, which leaves one code.
std::vector<std::uint32_t> enumerate_codes(int sectors) {
    std::vector<std::uint32_t> words;
    const std::uint32_t end = std::uint32_t(1) << sectors;
    for (std::uint32_t word = 0; word < end; ++word) {
        const int dark = popcount(word);
        if (dark < 2 || sectors - dark < 2) continue;
        // Keeps one word per group of rotations; without this a code would be listed once for each
        // rotation.
        if (canonical_rotation(sectors, word) != word) continue;
        if (!has_unique_orientation(sectors, word)) continue;
        words.push_back(word);
    }
    return words;
}

}  // namespace

bool MarkerFamily::valid() const {
    // A NaN radius fails these comparisons, so it counts as invalid.
    return sectors >= kMinMarkerSectors && sectors <= kMaxMarkerSectors && r1 > 1.0 && r2 > r1;
}

std::uint32_t canonical_rotation(int sectors, std::uint32_t word) {
    std::uint32_t best = rotate_right(sectors, word, 0);
    for (int by = 1; by < sectors; ++by) best = std::min(best, rotate_right(sectors, word, by));
    return best;
}

const std::vector<std::uint32_t>& marker_code_words(int sectors) {
    static std::array<std::vector<std::uint32_t>, kMaxMarkerSectors + 1> tables;
    static std::array<std::once_flag, kMaxMarkerSectors + 1> built;
    static const std::vector<std::uint32_t> none;
    if (sectors < kMinMarkerSectors || sectors > kMaxMarkerSectors) return none;
    // Each sector count has its own flag, so threads asking for the same table wait for one build.
    // The array never moves, so returned references stay valid.
    std::call_once(built[sectors], [sectors] { tables[sectors] = enumerate_codes(sectors); });
    return tables[sectors];
}

int marker_code_count(int sectors) { return int(marker_code_words(sectors).size()); }

std::uint32_t marker_code_word(int sectors, int number) {
    const auto& words = marker_code_words(sectors);
    // 0 cannot be mistaken for a code, because a valid word has at least two bits set.
    if (number < 1 || number > int(words.size())) return 0;
    return words[number - 1];
}

int marker_code_number(int sectors, std::uint32_t word) {
    const auto& words = marker_code_words(sectors);
    if (words.empty()) return 0;
    // With 4 sectors, 1100 reduces to 0011 and gives code 1; 0101 is its own smallest rotation, is
    // not in the table and gives 0.
    const std::uint32_t canonical = canonical_rotation(sectors, word);
    auto it = std::lower_bound(words.begin(), words.end(), canonical);
    if (it == words.end() || *it != canonical) return 0;
    return int(it - words.begin()) + 1;
}

}  // namespace zemb
