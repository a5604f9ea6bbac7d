// The bounce's receivers: a grid of the camera's pixels, each with the light it receives (world/light/bounce.h).
#include <algorithm>
#include <cmath>
#include <functional>

#include "world/geometry/tile_trace.h"
#include "world/geometry/tile_visibility.h"
#include "world/light/bounce.h"
#include "world/render/render_pool.h"

namespace zemb {

// Fills a coarse grid over the camera image with the surface point, normal and bounced light at
// each node, which tile_light later spreads to the pixels. A first pass over the rows traces all
// the nodes but sums the light at the coarse ones alone. A second pass fills the rest, by
// interpolate_node where it accepts and by the full sum where it refuses. Last, the cells that lie
// on one flat face are marked for plain bilinear blending. The sums go through gather, so the
// patches, blocks and areas must be built beforehand.
void Bounce::trace_receivers(const RenderJob& job) {
    const int width = job.camera.width, height = job.camera.height;
    // Rounded up so that the last node reaches the image's edge, where its pixel is clamped: a
    // width of 1920 with a step of 8 gives 241 nodes, the last at pixel 1919 instead of 1920.
    nodes_x_ = (width - 1 + kReceiverStep - 1) / kReceiverStep + 1;
    nodes_y_ = (height - 1 + kReceiverStep - 1) / kReceiverStep + 1;
    const std::size_t nodes = std::size_t(nodes_x_) * nodes_y_;
    node_shape_.assign(nodes, -1);
    node_point_.resize(nodes);
    node_normal_.resize(nodes);
    node_lit_.assign(nodes, 0);
    node_phase_bound_.assign(nodes, INFINITY);
    node_light_.assign(nodes * pictures_, 0.0);
    const std::vector<int> shapes = primitive_shapes(job.scene);
    const double d0 = 0.5 * (job.device.working_distance_near_mm + job.device.working_distance_far_mm);
    const double brightness = job.settings.exposure.brightness / 255.0;
    const Eigen::Vector3d centre = job.projector.pinhole.centre;
    // Every other receiver each way, and the last: the others lie between these.
    const auto coarse = [&](int i, int j) {
        return (i % 2 == 0 || i == nodes_x_ - 1) && (j % 2 == 0 || j == nodes_y_ - 1);
    };
    struct Scratch {
        TracedLanes lanes;
        bool lit[kTilePixels];
        double column[kTilePixels];
        std::vector<unsigned char> visible;
    };
    // Needs the node's shape, point, normal and lit flag already stored. gather clears the node's
    // light before summing, and touches no other node's.
    const auto take_node = [&](std::size_t node, Scratch& s) {
        const unsigned char* visible = visible_from(job, node_point_[node], node_shape_[node], node_lit_[node], s.visible);
        const double fringe = std::abs(gather(node_point_[node], node_normal_[node], node_shape_[node], visible, &node_light_[node * pictures_]));
        // The direct light's swing, in the units of the bounce's.
        const Eigen::Vector3d to_projector = centre - node_point_[node];
        const double distance2 = to_projector.squaredNorm();
        // to_projector is not normalised, so the cube of the distance divides out its length as
        // well as the inverse square. With d0 = 500, a surface facing the projector squarely at
        // 1000 gets a quarter of the brightness.
        const double direct = brightness * d0 * d0 * node_normal_[node].dot(to_projector) / (distance2 * std::sqrt(distance2));
        // A small fringe added to a larger one shifts its phase by at most about the ratio of the
        // two, in radians.
        if (node_lit_[node] && direct > 0) node_phase_bound_[node] = fringe / direct;
    };
    // Each call writes the nodes of its own row alone, so rows share no output and need no lock.
    const std::function<void(int)> row = [&](int j) {
        Scratch& s = per_thread<Scratch>();
        const int v = std::min(j * kReceiverStep, height - 1);
        for (int first = 0; first < nodes_x_; first += kTilePixels) {
            const int n = std::min(kTilePixels, nodes_x_ - first);
            for (int l = 0; l < n; ++l)
                job.rays->rays(std::min((first + l) * kReceiverStep, width - 1), v, 1, s.lanes.x + l, s.lanes.y + l);
            trace_rays(job, shapes, n, s.lanes);
            tile_visibility(job, s.lanes.shape, s.lanes.point, s.lanes.normal, n, s.lit, s.column);
            for (int l = 0; l < n; ++l) {
                const std::size_t node = std::size_t(j) * nodes_x_ + first + l;
                // A ray that hits nothing leaves its node at shape -1 with zero light, and take
                // then passes over it.
                if (s.lanes.shape[l] < 0) continue;
                node_shape_[node] = s.lanes.shape[l];
                node_point_[node] = Eigen::Vector3d(s.lanes.point[0][l], s.lanes.point[1][l], s.lanes.point[2][l]);
                node_normal_[node] = Eigen::Vector3d(s.lanes.normal[0][l], s.lanes.normal[1][l], s.lanes.normal[2][l]);
                node_lit_[node] = s.lit[l];
                if (coarse(first + l, j)) take_node(node, s);
            }
        }
    };
    // This pass has to end before the next starts, since interpolation reads light and phase
    // bounds from neighbouring rows.
    run_tiles(nodes_y_, row);
    const std::function<void(int)> between = [&](int j) {
        Scratch& s = per_thread<Scratch>();
        for (int i = 0; i < nodes_x_; ++i) {
            const std::size_t node = std::size_t(j) * nodes_x_ + i;
            if (!coarse(i, j) && node_shape_[node] >= 0 && !interpolate_node(i, j, job)) take_node(node, s);
        }
    };
    run_tiles(nodes_y_, between);
    // The cells whose four grid points lie on one flat face of a shape that is not a mesh.
    cell_shape_.assign(nodes, -1);
    for (int j = 0; j + 1 < nodes_y_; ++j)
        for (int i = 0; i + 1 < nodes_x_; ++i) {
            // A cell is stored under its first node, so nodes of the last column or row start none
            // and keep -1.
            const std::size_t node = std::size_t(j) * nodes_x_ + i;
            const std::size_t corners[4] = {node, node + 1, node + nodes_x_, node + nodes_x_ + 1};
            bool one = node_shape_[node] >= 0 && job.scene.shapes()[node_shape_[node]].kind != ShapeKind::Mesh;
            for (std::size_t c : corners)
                one = one && node_shape_[c] == node_shape_[node] && node_normal_[c].dot(node_normal_[node]) > 0.999;
            if (one) cell_shape_[node] = node_shape_[node];
        }
}

// On success only the node's light is written and its phase bound stays infinite; on false nothing
// is written, and the caller sums the node in full.
bool Bounce::interpolate_node(int i, int j, const RenderJob& job) {
    const std::size_t node = std::size_t(j) * nodes_x_ + i;
    const int shape = node_shape_[node];
    if (job.scene.shapes()[shape].kind == ShapeKind::Mesh) return false;  // faces alike may lie at other depths
    const int i0 = i - i % 2, i1 = i0 + i % 2 * 2, j0 = j - j % 2, j1 = j0 + j % 2 * 2;
    const std::size_t corner[4] = {std::size_t(j0) * nodes_x_ + i0, std::size_t(j0) * nodes_x_ + i1,
                                   std::size_t(j1) * nodes_x_ + i0, std::size_t(j1) * nodes_x_ + i1};
    // An unlit corner has an infinite bound and so fails the test, which sends the node to the
    // full sum.
    for (std::size_t c : corner)
        if (node_shape_[c] != shape || node_normal_[c].dot(node_normal_[node]) <= 0.999 ||
            !(node_phase_bound_[c] <= kSmoothPhase))
            return false;
    const auto at = [](int index, int step, int size) { return std::min(index * step, size - 1); };
    const auto share = [&](int a, int a0, int a1, int size) {
        const int p0 = at(a0, kReceiverStep, size), p1 = at(a1, kReceiverStep, size);
        // Measured in pixels because the clamped last node sits closer: at width 1920, node 239
        // lies at 1912 between 1904 and 1919, a share of 8/15. An even index has both ends equal
        // and takes 0.
        return p1 > p0 ? double(at(a, kReceiverStep, size) - p0) / (p1 - p0) : 0.0;
    };
    const double fu = share(i, i0, i1, job.camera.width), fv = share(j, j0, j1, job.camera.height);
    const double weight[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
    double* light = &node_light_[node * pictures_];
    for (int k = 0; k < pictures_; ++k) {
        double sum = 0;
        for (int c = 0; c < 4; ++c) sum += weight[c] * node_light_[corner[c] * pictures_ + k];
        light[k] = sum;
    }
    return true;
}

}  // namespace zemb
