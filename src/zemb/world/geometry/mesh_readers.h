// The library's own readers of the two mesh formats whose structure is exact: PLY (ascii, binary little-
// and big-endian) and STL (ascii and binary). assimp's readers of these crash or leak on damaged files
// (found by fuzzing), so the library reads them itself: every count, index and byte is checked against
// the header and the file's end, and anything else in the file is refused rather than guessed at.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "world/geometry/mesh.h"

namespace zemb {

// The triangles of a PLY's "face" element (polygons fanned into triangles) over the x, y, z of its
// "vertex" element; or the fault ("face 3 names vertex 7 of 6", "the header promises 2 face elements,
// the file ends after 1").
std::variant<TriangleMesh, std::string> read_ply_mesh(std::string_view bytes);

// Every facet of an STL; or the fault ("a binary STL of 4 triangles is 284 bytes, the file has 280").
std::variant<TriangleMesh, std::string> read_stl_mesh(std::string_view bytes);

}  // namespace zemb
