/*
 * Turns the bytes of a mesh file into one scaled, shared TriangleMesh, or into a message saying
 * what is wrong with them. decode_mesh picks a reader by extension, and whichever reader ran, its
 * result goes through the same last checks: at least one triangle, and finite vertices after
 * scaling. The OBJ path has a fixed order: import, structure_fault, post-processing, then a copy
 * of assimp's separate meshes into one vertex list. Faults travel as the string alternative of the
 * variant and end the decoding at once.
 */
#include "world/geometry/mesh_decode.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "world/geometry/mesh_readers.h"

namespace zemb {
namespace {

// The first fault in what the importer read, before any post-processing sees it: a face naming a vertex
// its mesh does not have, a vertex that is not a finite number, more vertices than the triangle list
// can index.
std::string structure_fault(const aiScene& scene) {
    // Totals over the meshes already passed, so that faults number vertices and faces across the
    // whole file: after a mesh of 12 faces, face 3 of the next is reported as face 15. The vertex
    // index in a face fault stays local to its mesh.
    std::uint64_t vertices = 0, faces = 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        if (!mesh || (mesh->mNumVertices && !mesh->mVertices)) return "mesh " + std::to_string(m) + " has no vertices";
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D& p = mesh->mVertices[v];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                return "vertex " + std::to_string(vertices + v) + " is not a finite number";
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices && !face.mIndices) return "face " + std::to_string(faces + f) + " has no indices";
            for (unsigned i = 0; i < face.mNumIndices; ++i)
                if (face.mIndices[i] >= mesh->mNumVertices)
                    return "face " + std::to_string(faces + f) + " names vertex " + std::to_string(face.mIndices[i]) +
                           " of " + std::to_string(mesh->mNumVertices);
        }
        vertices += mesh->mNumVertices;
        faces += mesh->mNumFaces;
    }
    // Triangles store their corners as int, so the total is held to what an int can count.
    if (vertices > std::uint64_t(INT_MAX)) return "more than " + std::to_string(INT_MAX) + " vertices";
    return "";
}

std::variant<TriangleMesh, std::string> read_obj_mesh(const void* bytes, std::size_t size) {
    // The importer owns the scene it returns, so everything needed is copied into `mesh` before
    // this function ends.
    Assimp::Importer importer;
    // The file alone: an OBJ's material library is not read (the renderer takes a mesh's surface from
    // the scene file), so nothing but these bytes is opened.
    const aiScene* scene = importer.ReadFileFromMemory(bytes, size, aiProcess_ValidateDataStructure, "obj");
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode)
        return std::string("not a readable mesh: ") + importer.GetErrorString();
    const std::string fault = structure_fault(*scene);
    if (!fault.empty()) return fault;
    // Works on the scene the importer already holds. PreTransformVertices applies the node
    // transforms to the vertices, which is why the loops below can go through the meshes and
    // ignore the node tree.
    scene = importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                         aiProcess_PreTransformVertices);
    if (!scene) return std::string("not a readable mesh: ") + importer.GetErrorString();
    TriangleMesh mesh;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* part = scene->mMeshes[m];
        // Face indices count from the start of their own part, so they are shifted by the vertices
        // already copied: after a part of 8 vertices, index 2 of the next becomes 10.
        const int base = int(mesh.vertices.size());
        for (unsigned v = 0; v < part->mNumVertices; ++v) {
            const aiVector3D& p = part->mVertices[v];
            mesh.vertices.emplace_back(p.x, p.y, p.z);
        }
        for (unsigned f = 0; f < part->mNumFaces; ++f) {
            const aiFace& face = part->mFaces[f];
            if (face.mNumIndices != 3) continue;  // points and lines have no surface
            mesh.triangles.emplace_back(base + int(face.mIndices[0]), base + int(face.mIndices[1]),
                                        base + int(face.mIndices[2]));
        }
    }
    return mesh;
}

}  // namespace

std::variant<std::shared_ptr<const TriangleMesh>, std::string> decode_mesh(const void* bytes, std::size_t size,
                                                                           const std::string& extension, double scale) {
    if (size == 0) return std::string("the file is empty");
    const std::string_view text(static_cast<const char*>(bytes), size);
    // The comparison is case-sensitive, and whatever is neither "ply" nor "stl" goes to the OBJ
    // importer.
    auto read = extension == "ply"   ? read_ply_mesh(text)
                : extension == "stl" ? read_stl_mesh(text)
                                     : read_obj_mesh(bytes, size);
    if (auto* fault = std::get_if<std::string>(&read)) return *fault;
    auto mesh = std::make_shared<TriangleMesh>(std::get<TriangleMesh>(std::move(read)));
    if (mesh->triangles.empty()) return std::string("no triangles");
    for (std::size_t v = 0; v < mesh->vertices.size(); ++v) {
        mesh->vertices[v] *= scale;
        // Checked after the multiplication because a finite coordinate can overflow: 1e308 times
        // 10 is infinite. A NaN in a binary STL is also caught here, as read_binary copies its
        // floats unchecked.
        if (!mesh->vertices[v].allFinite())
            return "vertex " + std::to_string(v) + (scale == 1 ? "" : " times the scale") + " is not a finite number";
    }
    return std::shared_ptr<const TriangleMesh>(std::move(mesh));
}

}  // namespace zemb
