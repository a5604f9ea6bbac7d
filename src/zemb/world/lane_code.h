// The renderer's loops over the lanes of a tile are compiled twice: with AVX2 (four doubles a vector)
// for processors that have it, chosen when the library loads, and for the baseline. Neither uses fused
// multiply-add, so both give the same bytes.
#pragma once

#define ZEMB_LANE_LOOPS __attribute__((target_clones("avx2", "default")))
