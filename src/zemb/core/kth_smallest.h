// The k-th smallest of many values, exactly the one std::nth_element would place at k, found by
// partitions whose loops have no data-dependent branch: each value is written to both sides and only the
// counts move, so a comparison the processor cannot predict costs no mispredicted jump. On the few
// hundred depth differences of a tile this takes a fraction of nth_element's time.
#pragma once

#include <algorithm>
#include <cstddef>

namespace zemb {

// The k-th smallest (0-based) of values[0 .. n), n > k, none of them NaN. `values` is work memory (its
// order is lost), and so is `scratch`, which holds n values.
inline double kth_smallest(double* values, std::size_t n, std::size_t k, double* scratch) {
    // The values left in play move between the two buffers: those below the pivot to the front of the
    // other one, those above it to its back; the pivot and its equals stay counted between them.
    double* const buffers[2] = {values, scratch};
    int in = 0;  // the buffer `from` lies in
    double* from = values;
    // Below this size, and should pivots keep landing badly, nth_element on the rest.
    constexpr std::size_t kSmall = 24;
    for (int rounds = 0; n > kSmall && rounds < 64; ++rounds) {
        double a = from[0], b = from[n / 2], c = from[n - 1];  // the median of three as the pivot
        if (a > b) std::swap(a, b);
        const double pivot = c < a ? a : (c > b ? b : c);
        double* const to = buffers[1 - in];
        std::size_t low = 0, high = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Both slots lie at or beyond what either side has counted: low + high <= i < n.
            const double x = from[i];
            to[low] = x;
            to[n - 1 - high] = x;
            low += x < pivot;
            high += x > pivot;
        }
        in = 1 - in;
        if (k < low) {
            from = to, n = low;
        } else if (k < n - high) {
            return pivot;
        } else {
            k -= n - high;
            from = to + (n - high), n = high;
        }
    }
    std::nth_element(from, from + k, from + n);
    return from[k];
}

}  // namespace zemb
