// The k-th smallest of many values, exactly the one std::nth_element would place at k, found by
// partitions whose loops have no data-dependent branch: each value is written to both sides and only the
// counts move, so a comparison the processor cannot predict costs no mispredicted jump. On the few
// hundred depth differences of a tile this takes a fraction of nth_element's time.
#pragma once

#include <algorithm>
#include <cstddef>

namespace zemb {

// The k-th smallest (0-based) of values[0 .. n), n > k, none of them NaN. `scratch` holds 4 * n values;
// `values` is only read.
inline double kth_smallest(const double* values, std::size_t n, std::size_t k, double* scratch) {
    const double* from = values;
    double* buffers[2] = {scratch, scratch + 2 * n};
    int next = 0;
    // Below this size, and should pivots keep landing badly, nth_element on the rest.
    constexpr std::size_t kSmall = 24;
    for (int rounds = 0; n > kSmall && rounds < 64; ++rounds) {
        // The median of three as the pivot: the values below it go to the front of the buffer, those
        // above to its back half; the pivot and its equals stay counted between them.
        double a = from[0], b = from[n / 2], c = from[n - 1];
        if (a > b) std::swap(a, b);
        const double pivot = c < a ? a : (c > b ? b : c);
        double* below = buffers[next];
        double* above = below + n;
        std::size_t low = 0, high = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = from[i];
            below[low] = x;
            above[high] = x;
            low += x < pivot;
            high += x > pivot;
        }
        if (k < low) {
            from = below, n = low;
        } else if (k < n - high) {
            return pivot;
        } else {
            k -= n - high;
            from = above, n = high;
        }
        next ^= 1;
    }
    double* rest = buffers[next];
    std::copy(from, from + n, rest);
    std::nth_element(rest, rest + k, rest + n);
    return rest[k];
}

}  // namespace zemb
