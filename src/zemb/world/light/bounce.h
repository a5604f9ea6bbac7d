// One bounce of the projector's light between surfaces: the light a surface receives from the other
// surfaces the projector lights, for every pattern picture, each carrying its own columns' pattern. This
// is what makes a structured-light camera measure concave corners wrong: near the corner of a groove or
// a bin the other face's light carries nearly the same fringes, shifted, and moves the decoded phase.
//
// The sources are the surfaces the projector sees, traced on a grid of its pixels (patches of
// kSourcePixels x kSourcePixels): each patch reflects the same share of the projector's power times its
// albedo, and its pattern is the mean of its columns'. Far from a receiver, the patches of a block of
// kBlockSources x kBlockSources on one flat surface act as one, and farther the blocks of an area of
// kAreaBlocks x kAreaBlocks. The receivers are a grid of the camera's pixels, every kReceiverStep; every
// other one each way sums its light, and those between take their mean where the bounce moves their phase
// too little to matter (kSmoothPhase). A pixel takes the light of the grid points around it on its own
// surface, and its own where none is (a corner, an edge). Whether a source reaches a receiver is decided between
// blocks, by a segment between a point of each. docs/virtual.md gives the model.
#pragma once

#include <complex>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "world/geometry/tile_trace.h"
#include "world/render/render_job.h"

namespace zemb {

class Bounce {
public:
    static constexpr int kSourcePixels = 4;   // projector pixels per source patch, each way
    static constexpr int kBlockSources = 8;   // source patches per block, each way
    static constexpr int kReceiverStep = 8;   // camera pixels between receivers
    static constexpr int kAreaBlocks = 4;     // blocks per area, each way
    static constexpr double kNear = 3.0;      // a block is split into its patches nearer than this many sizes
    // A receiver between coarser ones (every 2 kReceiverStep) takes their mean where they lie on one flat
    // face and the bounce cannot move their phase by more than this many radians: its phase then differs
    // from the full sum's by at most twice that, a small fraction of any capture's phase noise.
    static constexpr double kSmoothPhase = 1e-3;

    // The bounce of `job`'s exposure, or null where nothing the projector lights reaches another surface
    // the camera sees (a plane alone, one convex shape).
    static std::shared_ptr<const Bounce> of(const RenderJob& job);

    // The bounced light at the lanes of `sight`, light[k][lane] for each picture k: irradiance in the
    // radiometry's units (the full projector at its reference distance is 1), to be taken times the
    // receiving surface's albedo.
    void tile_light(const RenderJob& job, const TileSight& sight, double (*light)[kTilePixels]) const;

private:
    struct Patches {  // sources, or blocks of them; by coordinate so that the sums over them vectorise
        std::vector<double> x, y, z, nx, ny, nz, power, area;
        std::vector<double> reach2;  // squared: nearer than this, it is taken in parts
        std::vector<float> pattern;  // [patch * pictures + picture]: the mean projector intensity over it
        // The fringe of its phase pictures (their first harmonic over the steps), to that of a fringe
        // projected alone: how much of a fringe survives its mean over its columns, and in which phase.
        std::vector<std::complex<double>> fringe;
        int count() const { return int(x.size()); }
        void add(const Eigen::Vector3d& p, const Eigen::Vector3d& n, double power, double area);
    };
    struct Block {
        int first, count;   // its sources
        int shape;
        bool flat;          // its sources' normals agree: far off, it acts as one patch
        Eigen::Vector3d probe;  // a source of it, where its visibility is tested from
    };

    // Every shape that is not a mesh: the bounce's rays go anywhere in the scene.
    static std::vector<int> primitive_shapes(const Scene& scene);
    // The surfaces along `count` rays (x[i], y[i], 1) of the job's eye into `lanes`.
    static void trace_rays(const RenderJob& job, const std::vector<int>& shapes, int count, TracedLanes& lanes);
    void trace_sources(const RenderJob& job);
    void group_areas(const std::vector<int>& area_cell);
    void find_visibility(const RenderJob& job);
    void trace_receivers(const RenderJob& job);
    // Which blocks a surface point sees: its own block's row where the projector lights it there, else
    // tested from it into `row`.
    const unsigned char* visible_from(const RenderJob& job, const Eigen::Vector3d& point, int shape, bool lit,
                                      std::vector<unsigned char>& row) const;
    void blocked(const RenderJob& job, const Eigen::Vector3d& from, int from_shape, unsigned char* visible) const;
    // The light at a point of `shape` facing `normal`, through `visible` (one flag per block); returns its
    // fringe (peak to peak, over the phase pictures), in the units of the light.
    std::complex<double> gather(const Eigen::Vector3d& point, const Eigen::Vector3d& normal, int shape, const unsigned char* visible,
                  double* light) const;
    void find_fringes(const RenderJob& job);
    // Whether receiver (i, j) between coarser ones may take their mean, and takes it where so.
    bool interpolate_node(int i, int j, const RenderJob& job);
    std::complex<double> gather_blocks(int first, int count, const Eigen::Vector3d& point, const Eigen::Vector3d& normal,
                         const unsigned char* visible, double* light) const;
    void weigh(const Patches& p, int first, int count, const unsigned char* visible, const Eigen::Vector3d& point,
               const Eigen::Vector3d& normal, double* weight, unsigned char* split, bool keep_split = false) const;
    // Adds the light of grid point `node`, times `weight`, to `lane` where it lies on the hit's surface;
    // returns the weight taken (0 where it does not).
    double take(const SurfaceHit& hit, bool mesh, std::size_t node, double weight, double (*light)[kTilePixels],
                int lane) const;
    std::complex<double> split_patch(int source, const Eigen::Vector3d& point, const Eigen::Vector3d& normal, int width,
                       double* light) const;

    int pictures_ = 0;
    int grid_x_ = 0, grid_y_ = 0;                  // source patches across the projector
    int blocks_x_ = 0, blocks_y_ = 0;
    Patches sources_, blocks_;
    // Per source: its first projector column, and how its point moves per projector pixel each way.
    std::vector<int> first_column_;
    std::vector<Eigen::Vector3d> along_u_, along_v_;
    std::vector<float> pixel_pattern_;              // [picture * projector width + column]: each column's mean
    std::vector<std::complex<double>> column_fringe_;  // each column's fringe, as a patch's
    std::vector<Block> block_;
    struct Area {
        int first, count;  // its blocks, all of one shape
        bool flat;         // on one plane: far off, it acts as one patch
    };
    Patches areas_;                                 // the blocks again, merged further
    std::vector<Area> area_;
    std::vector<std::pair<int, int>> shape_areas_;  // as shape_blocks_, of the areas
    std::vector<std::vector<int>> blocks_at_;       // per block cell of the projector: its blocks
    // Per shape that is convex (not a mesh), its blocks first to last + 1: it lights nothing of itself.
    std::vector<std::pair<int, int>> shape_blocks_;
    std::vector<unsigned char> visible_;            // block x block
    int nodes_x_ = 0, nodes_y_ = 0;
    std::vector<int> node_shape_;
    std::vector<Eigen::Vector3d> node_point_, node_normal_;
    std::vector<double> node_light_;                // [node * pictures + k]
    std::vector<unsigned char> node_lit_;
    // Per receiver: how far its bounce may move its phase (radians), infinite where it is not lit or not
    // taken itself.
    std::vector<double> node_phase_bound_;
    std::vector<int> cell_shape_;  // per grid cell (by its first point): the shape of all four, or -1
};

}  // namespace zemb
