// The fixed line scan of an X2: a laser line from the projector's position sweeps the projector's field
// once, starting at a chosen place across it and wrapping round at the far edge, over a set wall time,
// one line per exposure. Each line measures the surface points it lights where both cameras see them.
//
// What the whole sweep can measure is worked out when the scan starts (a render of the view); the sweep
// itself then runs in a thread of its own, which moves the measured points into the scan's map as the
// lines pass, so a reader sees the map fill up over wall time. Destroying the scan stops the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/bulk_memory.h"
#include "point_maps/point_map_data.h"
#include "zemb/records.h"

namespace zemb {

// Per pixel of the reference camera, what the laser line meets there over a whole sweep.
struct SweepView {
    int width = 0;
    int height = 0;
    std::vector<double> points;     // x, y, z (mm, reference camera frame); NaN where nothing is measured
    std::vector<float> position;    // where across the projector's field (0 to 1) the line lights it
    std::vector<float> brightness;  // grey level of the line's reflection there
};

struct SweepSettings {
    double start = 0.5;                // where across the field (0 to 1) the first line lies
    double seconds = 1.0;              // wall time of the whole sweep
    long lines = 1;                    // lines over the sweep, one per exposure
    double min_distance = 0.0;         // mm along the optical axis; 0 is no bound
    double max_distance = 0.0;         // mm along the optical axis; 0 is no bound
    double brightness_threshold = 0.0; // darker reflections measure nothing
};

class LineScan {
public:
    // Starts the sweep now.
    LineScan(SweepView view, const SweepSettings& settings);
    ~LineScan();
    LineScan(const LineScan&) = delete;
    LineScan& operator=(const LineScan&) = delete;

    // Ends the sweep where it is; what was measured stays.
    void stop();
    // Whether the line still moves (not stopped, not past the last line).
    bool sweeping() const { return !finished_.load(); }

    Zemb::Size size() const { return Zemb::Size(width_, height_); }
    // Copies every point measured so far into `out` (width * height * 3 doubles), NaN elsewhere.
    void copy_points(double* out) const;

private:
    void sweep();

    const int width_, height_;
    const long lines_;
    std::chrono::steady_clock::time_point started_;
    const std::chrono::duration<double> line_time_;
    // The measurable pixels in the order the line reaches them, each with its line: (line << 32) | pixel.
    std::vector<std::uint64_t> order_;
    std::vector<double> source_;  // the points those pixels measure, three per pixel of the view

    mutable std::mutex mutex_;  // guards measured_ and stop_
    std::condition_variable wake_;
    Block measured_;
    bool stop_ = false;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// The point map that GetFixedLineScanPointMap() hands out: the camera's own, as its frame is, so
// fetching a scan as often as wanted costs no memory; each fetch refreshes it with the points measured
// so far, and views of it follow. Made at the first fetch. A device whose two cameras differ in size
// scans in either camera's size: the map of the other size is kept (views of it stay valid) while its
// handle goes stale.
class LineScanMap {
public:
    LineScanMap() = default;
    LineScanMap(const LineScanMap&) = delete;
    LineScanMap& operator=(const LineScanMap&) = delete;
    ~LineScanMap();

    // The map, of `scan`'s size, holding what it has measured so far; false with `op`'s error set.
    bool refresh(const char* op, const LineScan& scan, Zemb::PointMap& handle);

private:
    std::shared_ptr<PointMapData> map_, other_size_;
    Zemb::HandleValue handle_;
};

}  // namespace zemb
