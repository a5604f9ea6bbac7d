/*
 * Works out the light that the scene's surfaces throw on one another under the projector's
 * pictures. Rays cast from the projector over a coarse grid turn its hits into small patches with
 * a power, an area and a pattern, and these are gathered into blocks and the blocks into areas, so
 * that a receiver can take distant light from few patches. Bounce::of runs the stages in a fixed
 * order, since each reads members that the ones before it filled: sources, fringes, visibility
 * between blocks, then receivers. Afterwards visible_from answers which blocks a point sees, from
 * the stored table where it can and by tracing otherwise.
 */
#include "world/light/bounce.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "world/geometry/tile_trace.h"
#include "world/geometry/tile_visibility.h"
#include "world/light/patterns.h"
#include "world/render/render_pool.h"

namespace zemb {

namespace {

constexpr double kSegmentEnds = 1e-7;  // of a visibility segment's length, left out at each end
constexpr int kSamplesPerColumn = 2;  // of a projector column's pattern, for its mean: a Gray-code step
                                      // falls on a column's middle
constexpr double kGrazing = 0.05;  // cos of the steepest incidence a patch's area is reckoned at

double mean_albedo(const Shape& shape) { return shape.surface.albedo.mean(); }

}  // namespace

// Meshes are left out because trace_rays asks for them by a flag of their own; the indices stay
// those of scene.shapes(), in rising order.
std::vector<int> Bounce::primitive_shapes(const Scene& scene) {
    std::vector<int> shapes;
    for (int s = 0; s < int(scene.shapes().size()); ++s)
        if (scene.shapes()[s].kind != ShapeKind::Mesh) shapes.push_back(s);
    return shapes;
}

// The caller fills the lanes' x and y with ray directions (z = 1) for the first `count` lanes
// before the call, and reads the hits from the same lanes.
void Bounce::trace_rays(const RenderJob& job, const std::vector<int>& shapes, int count, TracedLanes& lanes) {
    trace(job, shapes, job.scene.meshes() != nullptr, nullptr, count, lanes);
}

void Bounce::Patches::add(const Eigen::Vector3d& p, const Eigen::Vector3d& n, double power_, double area_) {
    x.push_back(p.x()), y.push_back(p.y()), z.push_back(p.z());
    nx.push_back(n.x()), ny.push_back(n.y()), nz.push_back(n.z());
    power.push_back(power_), area.push_back(area_);
    // A squared distance, kNear times the side of a square of this area: a patch of 4 mm² gets a
    // reach of 2 kNear mm. Callers overwrite it with INFINITY for a patch that must be taken in
    // parts.
    reach2.push_back(kNear * kNear * area_);
}

// Null stands for a scene without bounced light: the setting is off, the projector is dark, no
// projector ray met a surface, or no receiver node got light above zero.
std::shared_ptr<const Bounce> Bounce::of(const RenderJob& job) {
    const Scene& scene = job.scene;
    // One convex shape, or one plane, lights nothing of itself.
    const bool several = scene.shapes().size() >= 2 || scene.meshes() != nullptr;
    if (!several || !job.settings.bounce || job.settings.exposure.brightness <= 0) return nullptr;
    auto bounce = std::make_shared<Bounce>();
    bounce->pictures_ = job.patterns.count();
    bounce->trace_sources(job);
    if (bounce->block_.empty()) return nullptr;
    bounce->find_fringes(job);
    bounce->find_visibility(job);
    bounce->trace_receivers(job);
    const bool any = std::any_of(bounce->node_light_.begin(), bounce->node_light_.end(), [](double v) { return v > 0; });
    return any ? bounce : nullptr;
}

// Fills the sources, blocks and areas with their patterns. The grid's cells are traced into plain
// arrays first, on several threads, and only then appended in order on one thread, so that the
// indices do not depend on the threads' timing.
void Bounce::trace_sources(const RenderJob& job) {
    const ProjectorModel& projector = job.device.projector;
    // Whole cells only: a width of 100 pixels with cells of 8 would give 12 columns, the last 4
    // pixels belonging to none.
    grid_x_ = projector.width / kSourcePixels;
    grid_y_ = projector.height / kSourcePixels;
    // Each patch reflects its albedo times the power the projector casts into its solid angle: the same for
    // every patch facing it, at any distance (the spread of a patch's area balances the fall of its light).
    const double d0 = 0.5 * (job.device.working_distance_near_mm + job.device.working_distance_far_mm);
    const double brightness = job.settings.exposure.brightness / 255.0;
    // The solid angle of one grid cell on the projector's axis; each ray scales it by its own
    // off-axis factor below.
    const double pixel_angle = (kSourcePixels / projector.fx) * (kSourcePixels / projector.fy);
    const std::size_t cells = std::size_t(grid_x_) * grid_y_;
    // A shape of -1 marks a cell whose ray met nothing; its other entries are then not read.
    std::vector<int> shape(cells, -1);
    std::vector<Eigen::Vector3d> point(cells), normal(cells), along_u(cells), along_v(cells);
    std::vector<double> power(cells), area(cells);
    // The pictures' mean over each projector column, and over each column of patches.
    const int width = projector.width;
    // Stored picture by picture, so column c of picture k is at k * width + c; the patches'
    // patterns further down are stored the other way, a patch's pictures side by side.
    pixel_pattern_.resize(std::size_t(pictures_) * width);
    std::vector<float> column_pattern(std::size_t(pictures_) * grid_x_);
    for (int k = 0; k < pictures_; ++k) {
        float* pixels = &pixel_pattern_[std::size_t(k) * width];
        for (int c = 0; c < width; ++c) {
            double sum = 0;
            // With two samples these fall at c - 0.25 and c + 0.25, either side of the column's
            // middle, so a step there gives the mean of its two levels.
            for (int q = 0; q < kSamplesPerColumn; ++q)
                sum += pattern_intensity(job.patterns, k, c - 0.5 + (q + 0.5) / kSamplesPerColumn);
            pixels[c] = float(sum / kSamplesPerColumn);
        }
        for (int i = 0; i < grid_x_; ++i) {
            double sum = 0;
            for (int c = i * kSourcePixels; c < (i + 1) * kSourcePixels; ++c) sum += pixels[c];
            column_pattern[std::size_t(k) * grid_x_ + i] = float(sum / kSourcePixels);
        }
    }
    // The same job with the projector as its eye, so that the ordinary ray tracing finds the
    // surfaces the projector lights.
    RenderJob from_projector = job;
    from_projector.eye = job.projector.pinhole;
    from_projector.eye_views = job.projector.views;
    const std::vector<int> shapes = primitive_shapes(job.scene);
    const Eigen::Vector3d centre = job.projector.pinhole.centre;
    // One row of the grid per call; a call writes only the cells of its own row, so rows can run
    // at once without a lock.
    const std::function<void(int)> row = [&](int j) {
        TracedLanes& lanes = per_thread<TracedLanes>();
        // Pixel centres are at whole numbers, so the middle of a cell of 8 pixels that starts at 0
        // is 3.5, not 4.
        const double y = (j * kSourcePixels + 0.5 * (kSourcePixels - 1) - projector.cy) / projector.fy;
        for (int first = 0; first < grid_x_; first += kTilePixels) {
            const int n = std::min(kTilePixels, grid_x_ - first);
            for (int l = 0; l < n; ++l) {
                lanes.x[l] = ((first + l) * kSourcePixels + 0.5 * (kSourcePixels - 1) - projector.cx) / projector.fx;
                lanes.y[l] = y;
            }
            trace_rays(from_projector, shapes, n, lanes);
            for (int l = 0; l < n; ++l) {
                const std::size_t c = std::size_t(j) * grid_x_ + first + l;
                if (lanes.shape[l] < 0) continue;
                const Eigen::Vector3d p(lanes.point[0][l], lanes.point[1][l], lanes.point[2][l]);
                const Eigen::Vector3d nrm(lanes.normal[0][l], lanes.normal[1][l], lanes.normal[2][l]);
                const Eigen::Vector3d to_projector = centre - p;
                const double distance = to_projector.norm();
                // The floor on the cosine bounds the area below at 1 / 0.05 = 20 times that of a
                // patch facing the projector, where a grazing ray would make it grow without
                // limit.
                const double incidence = std::max(kGrazing, nrm.dot(to_projector) / distance);
                // A pixel of a flat image plane covers less solid angle away from the axis, by the
                // cube of the cosine: at x = 1, y = 0 the factor is 1 / 2^1.5, about 0.35.
                const double off_axis = 1.0 / std::pow(1 + lanes.x[l] * lanes.x[l] + y * y, 1.5);
                const double solid_angle = pixel_angle * off_axis;
                shape[c] = lanes.shape[l];
                point[c] = p;
                // How the point moves on its tangent plane per projector pixel, each way.
                const Eigen::Vector3d ray = job.projector.pinhole.rotation * Eigen::Vector3d(lanes.x[l], y, 1);
                const Eigen::Vector3d du = job.projector.pinhole.rotation.col(0) / projector.fx;
                const Eigen::Vector3d dv = job.projector.pinhole.rotation.col(1) / projector.fy;
                const double slant = nrm.dot(ray);
                // The hit is t times the ray, so a step of the ray alone would leave the surface;
                // taking off the right multiple of the ray changes the depth just enough that the
                // result is at right angles to the normal.
                along_u[c] = lanes.t[l] * (du - nrm.dot(du) / slant * ray);
                along_v[c] = lanes.t[l] * (dv - nrm.dot(dv) / slant * ray);
                normal[c] = nrm;
                // Over the area below, this gives albedo times brightness for a patch on the axis
                // facing the projector at distance d0, and a quarter of it at twice that distance.
                power[c] = mean_albedo(job.scene.shapes()[shape[c]]) * brightness * d0 * d0 * solid_angle;
                area[c] = solid_angle * distance * distance / incidence;
            }
        }
    };
    run_tiles(grid_y_, row);
    // Blocks: the patches of a cell of kBlockSources x kBlockSources on one shape.
    blocks_x_ = (grid_x_ + kBlockSources - 1) / kBlockSources;
    blocks_y_ = (grid_y_ + kBlockSources - 1) / kBlockSources;
    blocks_at_.assign(std::size_t(blocks_x_) * blocks_y_, {});
    // Grouped by shape, so that a receiver passes over its own shape's blocks at once.
    struct Group {
        // `cell` indexes the grid of blocks, while `members` index the finer grid of sources.
        int shape, cell;
        std::vector<int> members;
    };
    std::vector<Group> groups;
    for (int by = 0; by < blocks_y_; ++by)
        for (int bx = 0; bx < blocks_x_; ++bx) {
            std::vector<int> members;
            for (int j = by * kBlockSources; j < std::min(grid_y_, (by + 1) * kBlockSources); ++j)
                for (int i = bx * kBlockSources; i < std::min(grid_x_, (bx + 1) * kBlockSources); ++i)
                    if (shape[std::size_t(j) * grid_x_ + i] >= 0) members.push_back(j * grid_x_ + i);
            // Sorting brings each shape's patches together, and being stable it keeps them in row
            // order within a shape.
            std::stable_sort(members.begin(), members.end(), [&](int p, int q) { return shape[p] < shape[q]; });
            // Cuts the sorted list into runs of one shape: shapes 2, 2, 5 give a group of two
            // patches and a group of one.
            for (std::size_t m = 0, end; m < members.size(); m = end) {
                for (end = m; end < members.size() && shape[members[end]] == shape[members[m]];) ++end;
                groups.push_back({shape[members[m]], by * blocks_x_ + bx, {members.begin() + m, members.begin() + end}});
            }
        }
    // By shape, and within it by cell of blocks, so that each such cell's blocks follow each other.
    const auto area_of = [&](int cell) { return (cell / blocks_x_ / kAreaBlocks) * blocks_x_ + (cell % blocks_x_) / kAreaBlocks; };
    // This order is what lets a shape's blocks be one range, and an area's blocks one run, in the
    // code that follows.
    std::stable_sort(groups.begin(), groups.end(), [&](const Group& p, const Group& q) {
        return p.shape != q.shape ? p.shape < q.shape : area_of(p.cell) < area_of(q.cell);
    });
    // Half-open ranges of block indices; equal ends mean that the shape has no blocks to pass
    // over.
    shape_blocks_.assign(job.scene.shapes().size(), {0, 0});
    std::vector<int> source_column, area_cell;
    source_column.reserve(cells);
    for (const Group& group : groups) {
        // A block's sources are appended together, so the first index and the count are enough to
        // find them.
        Block block{sources_.count(), int(group.members.size()), group.shape, true, Eigen::Vector3d::Zero()};
        double total_power = 0, total_area = 0;
        Eigen::Vector3d centroid = Eigen::Vector3d::Zero(), mean_normal = Eigen::Vector3d::Zero();
        for (int c : group.members) {
            sources_.add(point[c], normal[c], power[c], area[c]);
            source_column.push_back(c % grid_x_);
            along_u_.push_back(along_u[c]);
            along_v_.push_back(along_v[c]);
            total_power += power[c];
            total_area += area[c];
            centroid += area[c] * point[c];
            mean_normal += area[c] * normal[c];
        }
        centroid /= total_area;
        mean_normal.normalize();
        double nearest = INFINITY;
        for (int c : group.members) {
            // A cosine of 0.995 is about 5.7 degrees: one patch normal farther than that from the
            // mean makes the whole block count as curved.
            block.flat = block.flat && normal[c].dot(mean_normal) > 0.995;
            const double d = (point[c] - centroid).squaredNorm();
            // The probe is a real hit, the one nearest the centroid, because the centroid of a
            // curved block lies off the surface and visibility rays must end on it.
            if (d < nearest) nearest = d, block.probe = point[c];
        }
        std::pair<int, int>& range = shape_blocks_[group.shape];
        if (range.second == range.first) range.first = int(block_.size());
        range.second = int(block_.size()) + 1;
        // Kept in step with block_, one entry per block, for group_areas to find where an area
        // ends.
        area_cell.push_back(area_of(group.cell));
        blocks_at_[group.cell].push_back(int(block_.size()));
        block_.push_back(block);
        blocks_.add(centroid, mean_normal, total_power, total_area);
        if (!block.flat) blocks_.reach2.back() = INFINITY;  // never one patch: always in parts
    }
    // A mesh can light itself, so its range is emptied and its blocks are looked at from its own
    // points too. This has to come before group_areas, which reads the ranges.
    for (std::size_t shape = 0; shape < shape_blocks_.size(); ++shape)
        if (job.scene.shapes()[shape].kind == ShapeKind::Mesh) shape_blocks_[shape] = {0, 0};
    // The patterns: each source's from its column, each block's its sources' mean weighted by power.
    const int n = sources_.count(), b = int(block_.size());
    sources_.pattern.resize(std::size_t(pictures_) * n);
    blocks_.pattern.assign(std::size_t(pictures_) * b, 0.0f);
    for (int k = 0; k < pictures_; ++k)
        for (int s = 0; s < n; ++s)
            sources_.pattern[std::size_t(s) * pictures_ + k] = column_pattern[std::size_t(k) * grid_x_ + source_column[s]];
    first_column_.resize(n);
    for (int s = 0; s < n; ++s) first_column_[s] = source_column[s] * kSourcePixels;
    // Weighted by power, so that a block taken as one patch sends the same light as its sources:
    // powers 1 and 3 with patterns 0 and 1 give 0.75.
    for (int q = 0; q < b; ++q)
        for (int k = 0; k < pictures_; ++k) {
            double sum = 0;
            for (int s = block_[q].first; s < block_[q].first + block_[q].count; ++s)
                sum += sources_.power[s] * sources_.pattern[std::size_t(s) * pictures_ + k];
            blocks_.pattern[std::size_t(q) * pictures_ + k] = float(sum / blocks_.power[q]);
        }
    group_areas(area_cell);
}

// Areas: the blocks of a cell of kAreaBlocks x kAreaBlocks on one shape, one patch far off where they lie
// on one plane.
void Bounce::group_areas(const std::vector<int>& area_cell) {
    const int b = int(block_.size());
    for (int first = 0, end; first < b; first = end) {
        // A run ends where the shape or the cell changes, which finds whole areas only because the
        // blocks were sorted by both.
        for (end = first; end < b && block_[end].shape == block_[first].shape && area_cell[end] == area_cell[first];) ++end;
        double power = 0, area = 0;
        Eigen::Vector3d centroid = Eigen::Vector3d::Zero(), normal = Eigen::Vector3d::Zero();
        for (int q = first; q < end; ++q) {
            const Eigen::Vector3d n(blocks_.nx[q], blocks_.ny[q], blocks_.nz[q]);
            power += blocks_.power[q], area += blocks_.area[q];
            centroid += blocks_.area[q] * Eigen::Vector3d(blocks_.x[q], blocks_.y[q], blocks_.z[q]);
            normal += blocks_.area[q] * n;
        }
        centroid /= area;
        normal.normalize();
        bool flat = true;
        for (int q = first; q < end; ++q) {
            const Eigen::Vector3d n(blocks_.nx[q], blocks_.ny[q], blocks_.nz[q]);
            const Eigen::Vector3d apart = Eigen::Vector3d(blocks_.x[q], blocks_.y[q], blocks_.z[q]) - centroid;
            // Parallel normals are not enough, as two steps of a stair have them; the centroids
            // must also lie within a thousandth of the area's side of the plane, 0.1 mm for 10,000
            // mm².
            flat = flat && block_[q].flat && n.dot(normal) > 0.995 && std::abs(normal.dot(apart)) < 1e-3 * std::sqrt(area);
        }
        area_.push_back({first, end - first, flat});
        areas_.add(centroid, normal, power, area);
        if (!flat) areas_.reach2.back() = INFINITY;
        for (int k = 0; k < pictures_; ++k) {
            double sum = 0;
            for (int q = first; q < end; ++q) sum += blocks_.power[q] * blocks_.pattern[std::size_t(q) * pictures_ + k];
            areas_.pattern.push_back(float(sum / power));
        }
    }
    shape_areas_.assign(shape_blocks_.size(), {0, 0});
    for (int a = 0; a < int(area_.size()); ++a) {
        const int shape = block_[area_[a].first].shape;
        std::pair<int, int>& range = shape_areas_[shape];
        // Shapes with an emptied block range, the meshes, keep an empty area range as well, so
        // that the two levels agree on what is passed over.
        if (shape_blocks_[shape].second <= shape_blocks_[shape].first) continue;
        if (range.second == range.first) range.first = a;
        range.second = a + 1;
    }
}

// Each patch's fringe and each projector column's: the first harmonic of their phase pictures over the
// steps, 1 for a fringe projected alone.
void Bounce::find_fringes(const RenderJob& job) {
    const int first = job.patterns.first_phase(), steps = job.patterns.phase_steps();
    std::vector<std::complex<double>> turn(steps);
    // The factor 4 / steps brings a full fringe between 0 and 1 to length 1: four steps of 1, 0.5,
    // 0, 0.5 sum to 1 + 0.5i - 0 - 0.5i = 1. The constant part cancels over the turn.
    for (int m = 0; m < steps; ++m) turn[m] = std::polar(4.0 / steps, 2 * M_PI * m / steps);
    const auto fringe = [&](const float* pattern, std::size_t stride) {
        std::complex<double> sum = 0;
        for (int m = 0; m < steps; ++m) sum += double(pattern[(first + m) * stride]) * turn[m];
        return sum;
    };
    for (Patches* patches : {&sources_, &blocks_, &areas_}) {
        patches->fringe.resize(patches->count());
        for (int i = 0; i < patches->count(); ++i) patches->fringe[i] = fringe(&patches->pattern[std::size_t(i) * pictures_], 1);
    }
    const std::size_t width = pixel_pattern_.size() / pictures_;
    column_fringe_.resize(width);
    // The stride is the width because a column's successive pictures lie one whole row of columns
    // apart.
    for (std::size_t c = 0; c < width; ++c) column_fringe_[c] = fringe(&pixel_pattern_[c], width);
}

// Writes one byte per block into `visible`, which must have room for block_.size() of them: 1
// where the segment from the block's probe to `from` is clear, else 0. The primitive shapes are
// tried first, and the meshes only for the segments still clear.
void Bounce::blocked(const RenderJob& job, const Eigen::Vector3d& from, int from_shape, unsigned char* visible) const {
    struct Scratch {
        alignas(64) double probe[3][kTileLanes];
        alignas(64) double t[kTileLanes];
        int hit[kTileLanes], face[kTileLanes];
        LaneRays rays;
    };
    Scratch& s = per_thread<Scratch>();
    const Scene& scene = job.scene;
    // A convex shape lights nothing of itself: its own blocks are never looked at from it.
    const std::pair<int, int> own = shape_blocks_[from_shape];
    std::fill(visible + own.first, visible + own.second, 0);
    for (int first = 0, n = 0; first < int(block_.size()); first += n) {
        // The batch length below stops at own.first, so no batch straddles the shape's own range
        // and the loop lands exactly on its start. With own blocks 10 to 19, batches cover 0 to 9
        // and go on from 20.
        if (first == own.first) first = own.second;
        n = std::min(kTileLanes, (first < own.first ? own.first : int(block_.size())) - first);
        // Reached when the shape's own blocks are the last ones, so nothing is left after the
        // jump.
        if (n <= 0) break;
        for (int l = 0; l < n; ++l) {
            for (int c = 0; c < 3; ++c) s.probe[c][l] = block_[first + l].probe[c];
            // Distances along a segment are fractions of its length, so the search runs from
            // kSegmentEnds to 1 - kSegmentEnds; without these margins the surfaces at the two ends
            // would count as blockers.
            s.t[l] = 1 - kSegmentEnds;
            s.hit[l] = -1;
        }
        for (int index = 0; index < int(scene.shapes().size()); ++index) {
            const Shape& shape = scene.shapes()[index];
            if (shape.kind == ShapeKind::Mesh) continue;
            const Eigen::Matrix3d to_local = shape.rotation.transpose();
            segment_rays(to_local, shape.origin, s.probe, to_local * (from - shape.origin), n, s.rays);
            nearest_hits(shape, index, s.rays, n, kSegmentEnds, s.t, s.hit, s.face);
        }
        for (int l = 0; l < n; ++l) visible[first + l] = s.hit[l] < 0;
        for (int l0 = 0; scene.meshes() && l0 < n; l0 += 16) {
            Eigen::Vector3d ends[16];
            bool active[16], hidden[16];
            for (int l = 0; l < 16; ++l) {
                // The bound is tested first, so that the last packet of 16 does not read `visible`
                // past the batch.
                active[l] = l0 + l < n && visible[first + l0 + l];
                if (active[l]) ends[l] = block_[first + l0 + l].probe;
            }
            scene.meshes()->occluded(ends, from, active, hidden);
            for (int l = 0; l < 16; ++l)
                if (active[l] && hidden[l]) visible[first + l0 + l] = 0;
        }
    }
}

// A square table of count * count bytes, row a holding what block a's probe sees; 1,000 blocks
// take a million bytes. Each call writes one row, so the rows can run on separate threads.
void Bounce::find_visibility(const RenderJob& job) {
    const int count = int(block_.size());
    visible_.assign(std::size_t(count) * count, 0);
    const std::function<void(int)> row = [&](int a) { blocked(job, block_[a].probe, block_[a].shape, &visible_[std::size_t(a) * count]); };
    run_tiles(count, row);
}

// A lit point borrows the row of the block that the projector's grid puts it in, which is exact
// only at that block's probe but costs no rays. The result points into visible_ or into `row`, so
// it holds only until `row` is next changed. find_visibility must have run before.
const unsigned char* Bounce::visible_from(const RenderJob& job, const Eigen::Vector3d& point, int shape, bool lit,
                                          std::vector<unsigned char>& row) const {
    const ProjectorModel& projector = job.device.projector;
    const Eigen::Vector3d local = job.projector.pinhole.to_frame(point);
    if (lit && local.z() > 0) {
        const double u = projector.fx * local.x() / local.z() + projector.cx;
        const double v = projector.fy * local.y() / local.z() + projector.cy;
        // The half pixel is there because pixel 0 reaches from -0.5 to 0.5. With cells of 8 pixels
        // and blocks of 4 cells, u = 31.6 gives 32.1 / 32 and so block column 1.
        const double bx = std::floor((u + 0.5) / kSourcePixels / kBlockSources);
        const double by = std::floor((v + 0.5) / kSourcePixels / kBlockSources);
        // Compared as doubles before the conversion to an index, so a point outside the
        // projector's picture, at a negative or a huge column, falls through to tracing.
        if (bx >= 0 && by >= 0 && bx < blocks_x_ && by < blocks_y_)
            for (int b : blocks_at_[std::size_t(by) * blocks_x_ + std::size_t(bx)])
                if (block_[b].shape == shape) return &visible_[std::size_t(b) * block_.size()];
    }
    // For points that are unlit, outside the grid, or in a cell without a block of their own
    // shape; the caller's buffer is reused from call to call.
    row.resize(block_.size());
    blocked(job, point, shape, row.data());
    return row.data();
}

}  // namespace zemb
