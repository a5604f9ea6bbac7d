/*
 * Splits a mask into its set bits, lowest first: 6 gives {2, 4}.
 */
#include "cameras/options/shared_options.h"

namespace zemb {

std::vector<std::uint32_t> mode_values(std::uint32_t mask) {
    std::vector<std::uint32_t> values;
    // Shifting bit 31 gives 0, which ends the loop when the mask's top bit is set.
    for (std::uint32_t bit = 1; bit != 0 && bit <= mask; bit <<= 1)
        if (mask & bit) values.push_back(bit);
    return values;
}

}  // namespace zemb
