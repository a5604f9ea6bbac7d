// The bounced light at a surface point, and at the pixels of a tile (world/light/bounce.h).
#include <algorithm>
#include <cmath>

#include "world/light/bounce.h"
#include "world/render/lane_code.h"

namespace zemb {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The light each of `n` patches sends a surface point (p, normal m): power cos cos / (pi d^2), its
// distance softened by its area, so that a patch beside the point sends what a disc of its area would.
// Into `weight` where the patch is seen and farther than its reach2 (squared), else 0; `split` marks the
// seen patches within it, to be taken in parts (besides those it marks already, with `keep_split`).
ZEMB_LANE_LOOPS void patch_weights(const double* __restrict x, const double* __restrict y, const double* __restrict z,
                                   const double* __restrict nx, const double* __restrict ny,
                                   const double* __restrict nz, const double* __restrict power,
                                   const double* __restrict area, const double* __restrict reach2,
                                   const unsigned char* __restrict visible, int n, const Eigen::Vector3d& p,
                                   const Eigen::Vector3d& m, bool keep_split, double* __restrict weight,
                                   unsigned char* __restrict split) {
    const double px = p.x(), py = p.y(), pz = p.z(), mx = m.x(), my = m.y(), mz = m.z();
    for (int i = 0; i < n; ++i) {
        const double dx = x[i] - px, dy = y[i] - py, dz = z[i] - pz;
        const double d2 = dx * dx + dy * dy + dz * dz;
        const double floor = 1e-6 * std::sqrt(d2);  // what lies in the point's own plane sends nothing
        const double facing = mx * dx + my * dy + mz * dz, emitting = -(nx[i] * dx + ny[i] * dy + nz[i] * dz);
        const bool reaches = facing > floor && emitting > floor && visible[i] != 0;
        const bool near = d2 < reach2[i];
        const double k = power[i] * facing * emitting / (d2 * (kPi * d2 + area[i]));
        weight[i] = reaches && !near ? k : 0.0;
        split[i] = (reaches && near) || (keep_split && split[i]);
    }
}

// light[k] += weight[i] pattern[i][k] over the patches that send any: picture by picture within a
// patch, so that the loop needs no reordered sums.
ZEMB_LANE_LOOPS void accumulate(const double* __restrict weight, const float* __restrict pattern, int n, int pictures,
                                double* __restrict light) {
    for (int i = 0; i < n; ++i) {
        if (weight[i] == 0) continue;
        const float* values = pattern + std::size_t(i) * pictures;
        for (int k = 0; k < pictures; ++k) light[k] += weight[i] * double(values[k]);
    }
}

// The sum of weight[i] fringe[i]: the fringe the patches send.
std::complex<double> fringe_sum(const double* weight, const std::complex<double>* fringe, int n) {
    std::complex<double> sum = 0;
    for (int i = 0; i < n; ++i) sum += weight[i] * fringe[i];
    return sum;
}

}  // namespace

void Bounce::weigh(const Patches& p, int first, int count, const unsigned char* visible, const Eigen::Vector3d& point,
                   const Eigen::Vector3d& normal, double* weight, unsigned char* split, bool keep_split) const {
    patch_weights(&p.x[first], &p.y[first], &p.z[first], &p.nx[first], &p.ny[first], &p.nz[first], &p.power[first],
                  &p.area[first], &p.reach2[first], visible, count, point, normal, keep_split, weight, split);
}

std::complex<double> Bounce::gather(const Eigen::Vector3d& point, const Eigen::Vector3d& normal, int shape,
                      const unsigned char* visible, double* light) const {
    struct Scratch {
        std::vector<double> weight;
        std::vector<unsigned char> split, seen;
    };
    Scratch& s = per_thread<Scratch>();
    const int count = areas_.count();
    s.weight.resize(count);
    s.split.resize(count);
    s.seen.resize(count);
    std::fill(light, light + pictures_, 0.0);
    std::complex<double> fringe = 0;
    const std::pair<int, int> own = shape_areas_[shape];
    for (const auto& [first, end] : {std::pair<int, int>{0, own.first}, std::pair<int, int>{own.second, count}}) {
        if (end <= first) continue;
        // An area is one patch where all its blocks are seen from the point, none where none is.
        for (int a = first; a < end; ++a) {
            const Area& area = area_[a];
            const int seen = int(std::count(visible + area.first, visible + area.first + area.count, 1));
            s.seen[a] = seen == area.count;
            s.split[a] = seen > 0 && (seen < area.count || !area.flat);
        }
        weigh(areas_, first, end - first, &s.seen[first], point, normal, &s.weight[first], &s.split[first], true);
        accumulate(&s.weight[first], &areas_.pattern[std::size_t(first) * pictures_], end - first, pictures_, light);
        fringe += fringe_sum(&s.weight[first], &areas_.fringe[first], end - first);
        for (int a = first; a < end; ++a)
            if (s.split[a]) fringe += gather_blocks(area_[a].first, area_[a].count, point, normal, visible, light);
    }
    return fringe;
}

std::complex<double> Bounce::gather_blocks(int first, int count, const Eigen::Vector3d& point, const Eigen::Vector3d& normal,
                             const unsigned char* visible, double* light) const {
    struct Scratch {
        alignas(64) double block_weight[kAreaBlocks * kAreaBlocks];
        unsigned char block_split[kAreaBlocks * kAreaBlocks];
        alignas(64) double source_weight[kBlockSources * kBlockSources];
        unsigned char source_split[kBlockSources * kBlockSources];
    };
    static const std::vector<unsigned char> everywhere(kBlockSources * kBlockSources, 1);
    Scratch& s = per_thread<Scratch>();
    const int width = int(pixel_pattern_.size()) / pictures_;
    weigh(blocks_, first, count, visible + first, point, normal, s.block_weight, s.block_split);
    accumulate(s.block_weight, &blocks_.pattern[std::size_t(first) * pictures_], count, pictures_, light);
    std::complex<double> fringe = fringe_sum(s.block_weight, &blocks_.fringe[first], count);
    for (int q = 0; q < count; ++q) {
        if (!s.block_split[q]) continue;
        const int head = block_[first + q].first, size = block_[first + q].count;
        weigh(sources_, head, size, everywhere.data(), point, normal, s.source_weight, s.source_split);
        accumulate(s.source_weight, &sources_.pattern[std::size_t(head) * pictures_], size, pictures_, light);
        fringe += fringe_sum(s.source_weight, &sources_.fringe[head], size);
        for (int j = 0; j < size; ++j)
            if (s.source_split[j]) fringe += split_patch(head + j, point, normal, width, light);
    }
    return fringe;
}

// Near, a patch is taken pixel by pixel of the projector: the light of a corner comes from beside it,
// where its own pattern's columns lie.
std::complex<double> Bounce::split_patch(int i, const Eigen::Vector3d& point, const Eigen::Vector3d& normal, int width,
                           double* light) const {
    constexpr double kShare = 1.0 / (kSourcePixels * kSourcePixels);
    const double mid = 0.5 * (kSourcePixels - 1);
    const Eigen::Vector3d centre(sources_.x[i], sources_.y[i], sources_.z[i]);
    const Eigen::Vector3d emits(sources_.nx[i], sources_.ny[i], sources_.nz[i]);
    std::complex<double> fringe = 0;
    for (int a = 0; a < kSourcePixels; ++a)
        for (int c = 0; c < kSourcePixels; ++c) {
            const Eigen::Vector3d apart = centre + (a - mid) * along_u_[i] + (c - mid) * along_v_[i] - point;
            const double e2 = apart.squaredNorm(), floor = 1e-6 * std::sqrt(e2);
            const double facing = normal.dot(apart), emitting = -emits.dot(apart);
            if (!(facing > floor && emitting > floor)) continue;
            const double part = kShare * sources_.power[i] * facing * emitting / (e2 * (kPi * e2 + kShare * sources_.area[i]));
            const int column = std::min(width - 1, first_column_[i] + a);
            for (int q = 0; q < pictures_; ++q) light[q] += part * pixel_pattern_[std::size_t(q) * width + column];
            fringe += part * column_fringe_[column];
        }
    return fringe;
}

double Bounce::take(const SurfaceHit& hit, bool mesh, std::size_t node, double weight, double (*light)[kTilePixels],
                    int lane) const {
    if (node_shape_[node] != hit.shape || hit.normal.dot(node_normal_[node]) < 0.95) return 0;
    // One face of a primitive shape, but a mesh may hold faces alike at other depths (a step).
    const Eigen::Vector3d apart = hit.point - node_point_[node];
    if (mesh && std::abs(node_normal_[node].dot(apart)) > 0.02 * apart.norm() + 1e-3) return 0;
    for (int k = 0; k < pictures_; ++k) light[k][lane] += weight * node_light_[node * pictures_ + k];
    return weight;
}

void Bounce::tile_light(const RenderJob& job, const TileSight& sight, double (*light)[kTilePixels]) const {
    std::vector<unsigned char>& row = per_thread<std::vector<unsigned char>>();
    const int columns = sight.u1 - sight.u0;
    double own[PatternSet::kMaxPictures];
    for (int i = 0; i < sight.count; ++i) {
        const SurfaceHit& hit = sight.hits[i];
        for (int k = 0; k < pictures_; ++k) light[k][i] = 0;
        if (hit.shape < 0) continue;
        const bool mesh = job.scene.shapes()[hit.shape].kind == ShapeKind::Mesh;
        const int u = sight.u0 + i % columns, v = sight.v0 + i / columns;
        const int i0 = u / kReceiverStep, j0 = v / kReceiverStep;
        const int u_0 = i0 * kReceiverStep, v_0 = j0 * kReceiverStep;
        const int i1 = std::min(i0 + 1, nodes_x_ - 1), j1 = std::min(j0 + 1, nodes_y_ - 1);
        const int u_1 = std::min(i1 * kReceiverStep, job.camera.width - 1), v_1 = std::min(j1 * kReceiverStep, job.camera.height - 1);
        const double fu = u_1 > u_0 ? double(u - u_0) / (u_1 - u_0) : 0.0, fv = v_1 > v_0 ? double(v - v_0) / (v_1 - v_0) : 0.0;
        const std::size_t cell = std::size_t(j0) * nodes_x_ + i0;
        if (cell_shape_[cell] == hit.shape && hit.normal.dot(node_normal_[cell]) >= 0.95) {
            // All four grid points on the pixel's face: the bilinear mean.
            const double* n00 = &node_light_[cell * pictures_];
            const double* n10 = &node_light_[(cell + i1 - i0) * pictures_];
            const double* n01 = &node_light_[(cell + std::size_t(j1 - j0) * nodes_x_) * pictures_];
            const double* n11 = &node_light_[(cell + std::size_t(j1 - j0) * nodes_x_ + i1 - i0) * pictures_];
            for (int k = 0; k < pictures_; ++k)
                light[k][i] = (1 - fv) * ((1 - fu) * n00[k] + fu * n10[k]) + fv * ((1 - fu) * n01[k] + fu * n11[k]);
            continue;
        }
        // A floor under the weights: a pixel on a grid line takes the points across it where those on
        // the line lie on another surface.
        const double gu = std::clamp(fu, 1e-3, 1 - 1e-3), gv = std::clamp(fv, 1e-3, 1 - 1e-3);
        // The grid points around the pixel that lie on its own surface, by their bilinear weights; where
        // none does, those a step farther, by the inverse of their squared distance.
        double total = 0;
        const int corner[4][2] = {{i0, j0}, {i1, j0}, {i0, j1}, {i1, j1}};
        const double weight[4] = {(1 - gu) * (1 - gv), gu * (1 - gv), (1 - gu) * gv, gu * gv};
        for (int c = 0; c < 4; ++c) total += take(hit, mesh, std::size_t(corner[c][1]) * nodes_x_ + corner[c][0], weight[c], light, i);
        for (int j = std::max(0, j0 - 1); total == 0 && j <= std::min(nodes_y_ - 1, j0 + 2); ++j)
            for (int n = std::max(0, i0 - 1); n <= std::min(nodes_x_ - 1, i0 + 2); ++n) {
                const double du = n * kReceiverStep - u, dv = j * kReceiverStep - v;
                total += take(hit, mesh, std::size_t(j) * nodes_x_ + n, 1 / (du * du + dv * dv + 1), light, i);
            }
        if (total > 0) {
            for (int k = 0; k < pictures_; ++k) light[k][i] /= total;
            continue;
        }
        // No grid point on its surface: a corner or an edge, where the light changes fastest.
        gather(hit.point, hit.normal, hit.shape, visible_from(job, hit.point, hit.shape, sight.lit[i], row), own);
        for (int k = 0; k < pictures_; ++k) light[k][i] = own[k];
    }
}

}  // namespace zemb
