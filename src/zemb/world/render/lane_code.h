// The renderer's loops over the lanes of a tile are compiled three times: for processors with the
// AVX-512 of x86-64-v4 (eight doubles a vector; its 256-bit forms and rotations serve the random
// generators' four lanes), with AVX2 (four) for processors that have them, chosen when the library
// loads, and for the baseline. None fuses a multiply and an add (the world's sources are built with
// -ffp-contract=off, since AVX-512 has fused instructions of its own), so all three give the same bytes.
#pragma once

#define ZEMB_LANE_LOOPS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
