// Stores into memory that a capture only writes (the frame's normals and correspondence): straight to
// memory past the cache, which spares reading every line in before it is overwritten. Plain stores where
// the processor has no such instruction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zemb {

inline bool aligned16(const double* at) { return reinterpret_cast<std::uintptr_t>(at) % 16 == 0; }

// `a`, `b` into at[0], at[1]; `at` 16-byte aligned. stream_fence() after the last, before the memory is
// handed on.
inline void stream_pair(double* at, double a, double b) {
#if defined(__SSE2__)
    _mm_stream_pd(at, _mm_set_pd(b, a));
#else
    at[0] = a;
    at[1] = b;
#endif
}

inline void stream_fence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// NaN into [first, end).
inline void stream_nan(double* first, double* end) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!aligned16(first) && first < end) *first++ = nan;
    for (; first + 2 <= end; first += 2) stream_pair(first, nan, nan);
    std::fill(first, end, nan);
    stream_fence();
}

}  // namespace zemb
