// Triangle meshes decoded from the bytes of an STL, OBJ or PLY file, checked before anything uses them.
//
// PLY and STL are read by the library's own readers (world/geometry/mesh_readers.h). OBJ is read by assimp, whose
// post-processing (triangulation, joining vertices) trusts the structure the importer gives it: a face
// naming a vertex that does not exist crashes it. So an OBJ is imported first with assimp's own
// structure validation alone, then checked here (every index against its mesh's vertices, finite
// vertices), and only then post-processed. A damaged file is refused with its fault and never crashes
// the process.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

#include "world/geometry/mesh.h"

namespace zemb {

// The triangles of every mesh in `bytes`, a file of the format `extension` names ("stl", "obj" or "ply",
// lower case), vertices multiplied by `scale`; or the fault ("face 3 names vertex 7 of 6", "the header
// promises 8 face elements, the file ends after 7", "no triangles").
std::variant<std::shared_ptr<const TriangleMesh>, std::string> decode_mesh(const void* bytes, std::size_t size,
                                                                           const std::string& extension, double scale);

}  // namespace zemb
