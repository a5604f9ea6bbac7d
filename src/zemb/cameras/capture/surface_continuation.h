// The edge filter of both camera kinds: a pixel that straddles a depth edge decodes a blend of the two
// surfaces, which may lie anywhere between them (or a little beyond), and a line of such blends along an
// edge is smooth along the edge. A point on a surface, the last one at a rim included, continues its
// neighbours' surface in at least two directions; a blend continues at most the line of blends it lies on.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "cameras/capture/point_filters.h"

namespace zemb {

// Times the depth noise a point may lie off the surface its neighbours continue.
constexpr double kContinuationSigmas = 5.0;
// Mm it may always lie off: a noise-free capture's curved surfaces bend by this much between pixels.
constexpr double kContinuationFloor = 0.1;

// The rows every how many the depth noise is estimated from: tens of thousands of second differences,
// for a median within a per cent, at a small part of the filter's cost.
constexpr int kSampledRows = 24;

// The capture's depth noise scale, as drop_discontinuous_points needs it: the median, over sampled rows,
// of the second differences of depth along rows (their spread is that of the extrapolation the filter
// tests) relative to each point's relative noise, scaled from a median absolute deviation to a standard
// deviation. Gathered a band of rows at a time, on any threads, for disjoint bands: so that a pass that
// marks the refused points (which count as none here) can gather each band once it is marked. One at a
// time per thread: its work memory is the thread's.
class NoiseScale {
public:
    NoiseScale(PointGrid grid, const double* confidence, const unsigned char* refused);
    void rows(int first_row, int end_row);
    double scale() const;  // once every row is gathered

private:
    PointGrid grid_;
    const double* confidence_;
    const unsigned char* refused_;
    std::size_t stretch_;  // ratios kept per sampled row: one per pixel but the ends
    std::vector<double>*ratios_, *scratch_;
    std::vector<std::size_t>* counts_;
    double* rows_out_;
    std::size_t* rows_count_;
};

// Marks (1 in `marks`, a byte per pixel; 0 elsewhere) the points that continue their neighbours' surface
// in fewer than two of the four directions (row, column, both diagonals). A point continues in a
// direction when, on one of its sides, the next two points extrapolate its depth within
// kContinuationSigmas times the depth noise of the nearer one (at least kContinuationFloor mm) and within
// `max_deviation` mm. The depth noise of each point is the capture's own, estimated from the points
// (`sampled`, when given, is that scale gathered already): it grows with the square of the depth and falls
// with the fringe amplitude that `confidence` (amplitude / (amplitude + a constant)) tells. A point that
// `refused` marks (when given) counts as none: it is neither tested nor continued. Only marks: a caller
// that drops refused points later can take the marks among them (PointLimits::also_refused) instead of
// a pass of its own over the points, and with `then` have work on each band (bands of
// then->rows_per_band rows) done on the same pass: as soon as the band and its neighbours are tested, so
// that the work may mark refused points of the band.
struct BandsDone {
    std::function<void(int first_row, int end_row)> work;
    int rows_per_band;
};
void mark_discontinuous_points(PointGrid grid, const double* confidence, double max_deviation, unsigned char* marks,
                               const unsigned char* refused = nullptr, const NoiseScale* sampled = nullptr,
                               const BandsDone* then = nullptr);

// mark_discontinuous_points, the marked points dropped. `marks` is scratch of size() entries; a refused
// point stays for whoever drops the refused points.
void drop_discontinuous_points(PointGrid grid, const double* confidence, double max_deviation, int* marks,
                               const unsigned char* refused = nullptr);

}  // namespace zemb
