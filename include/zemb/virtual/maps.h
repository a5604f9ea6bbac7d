// Maps made directly, without a camera, so that programs and tests can exercise the map operations
// (values, size, SaveDepthMap) before any capture. Reached from Python through ctypes.
#pragma once

#include <cstdint>

#include "zemb/types.h"

extern "C" {

// Each makes a width x height map holding what a capture holds where nothing was measured (depth 0,
// confidence 0, correspondence NaN) and writes its handle's two words (slot, generation) to
// `handle_out`. Returns 0, or a negative error code that GetLastError explains.
ZEMB_API int zemb_virtual_create_depth_map(int width, int height, std::uint32_t handle_out[2]);
ZEMB_API int zemb_virtual_create_confidence_map(int width, int height, std::uint32_t handle_out[2]);
ZEMB_API int zemb_virtual_create_correspond_map(int width, int height, std::uint32_t handle_out[2]);

// Each releases a map made above; the handle, and every copy of it, is invalid afterwards. Returns 0,
// or a negative error code (a stale handle, or a map that belongs to a camera).
ZEMB_API int zemb_virtual_release_depth_map(const std::uint32_t handle[2]);
ZEMB_API int zemb_virtual_release_confidence_map(const std::uint32_t handle[2]);
ZEMB_API int zemb_virtual_release_correspond_map(const std::uint32_t handle[2]);
}
