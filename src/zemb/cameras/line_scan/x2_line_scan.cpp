/*
 * Plays back a laser sweep whose results are already known. The constructor sorts the measurable
 * pixels by the line that lights them, then starts a thread that copies their points into a
 * NaN-filled buffer as each line falls due. Readers copy that buffer under the mutex the thread
 * holds while writing, so they see finished batches. LineScanMap passes those copies on through a
 * point map it keeps between fetches and swaps only when the scan's size changes.
 */
#include "cameras/line_scan/x2_line_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace zemb {
namespace {

// How often the sweep thread moves the lines that have passed into the map: often enough that a reader
// sees the map grow smoothly, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kTick(2);

// A limit of zero or less switches that side off: min 0 with max 800 accepts z = 800 and refuses
// 801.
bool in_bounds(double z, const SweepSettings& s) {
    return (s.min_distance <= 0 || z >= s.min_distance) && (s.max_distance <= 0 || z <= s.max_distance);
}

}  // namespace

LineScan::LineScan(SweepView view, const SweepSettings& settings)
    : width_(view.width),
      height_(view.height),
      lines_(std::max(1L, settings.lines)),
      line_time_(std::max(0.0, settings.seconds) / double(std::max(1L, settings.lines))),
      source_(std::move(view.points)) {
    const std::size_t pixels = std::size_t(width_) * std::size_t(height_);
    // view.points has been moved into source_ by now, so depths are read from there; position and
    // brightness are still in view.
    for (std::size_t i = 0; i < pixels; ++i) {
        const double z = source_[i * 3 + 2];
        const float at = view.position[i];
        if (!std::isfinite(z) || !std::isfinite(at) || !in_bounds(z, settings)) continue;
        if (view.brightness[i] < settings.brightness_threshold) continue;
        // Distance travelled across the field from the start, wrapping round at the far edge.
        double travelled = at - settings.start;
        // floor also lifts negative distances: start 0.75 and position 0.25 give -0.5, minus -1,
        // so 0.5.
        travelled -= std::floor(travelled);
        // A tiny negative distance can round to exactly 1.0 after wrapping, which would give index
        // lines_; min keeps it on the last line.
        const long line = std::min(lines_ - 1, long(travelled * double(lines_)));
        // With the line in the high half, a plain integer sort orders by line first, then by
        // pixel.
        order_.push_back(std::uint64_t(line) << 32 | std::uint64_t(i));
    }
    std::sort(order_.begin(), order_.end());

    measured_ = Block::allocate(pixels * 3 * sizeof(double), false);
    std::fill_n(static_cast<double*>(measured_.data()), pixels * 3, std::numeric_limits<double>::quiet_NaN());
    // The line starts moving now, once the order of the pixels is known.
    started_ = std::chrono::steady_clock::now();
    // Started last, because sweep() reads order_, measured_ and started_ at once.
    thread_ = std::thread(&LineScan::sweep, this);
}

LineScan::~LineScan() { stop(); }

void LineScan::stop() {
    {
        // Setting the flag under the mutex keeps the sweep from missing it between its test and
        // its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The joinable test lets the destructor call stop() again after an explicit stop.
    if (thread_.joinable()) thread_.join();
    finished_ = true;
}

void LineScan::copy_points(double* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(out, measured_.data(), measured_.size());
}

LineScanMap::~LineScanMap() {
    if (map_) point_map_store().withdraw(handle_);
}

bool LineScanMap::refresh(const char* op, const LineScan& scan, Zemb::PointMap& handle) {
    const Zemb::Size size = scan.size();
    const auto fits = [&](const std::shared_ptr<PointMapData>& map) {
        return map && map->size.width == size.width && map->size.height == size.height;
    };
    if (!fits(map_)) {
        // next holds its own reference to the kept map, so other_size_ can be overwritten below.
        // If no map can be made, the present map and its handle stay as they were.
        std::shared_ptr<PointMapData> next =
            fits(other_size_) ? other_size_ : make_point_map(op, Zemb::PointMapType::PointsOnly, size, Owner::Camera);
        if (!next) return false;
        if (map_) point_map_store().withdraw(handle_);
        other_size_ = std::move(map_);
        map_ = std::move(next);
        handle_ = point_map_store().create(map_);
    }
    scan.copy_points(map_->point_data());
    handle = handle_of<Zemb::PointMap>(handle_);
    return true;
}

void LineScan::sweep() {
    double* const measured = static_cast<double*>(measured_.data());
    std::size_t next = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
        // The lines whose exposure has ended by now.
        const long done = line_time_.count() > 0 ? std::min(lines_, long(elapsed / line_time_)) : lines_;
        for (; next < order_.size() && long(order_[next] >> 32) < done; ++next) {
            const std::size_t pixel = order_[next] & 0xffffffffu;
            std::memcpy(measured + pixel * 3, source_.data() + pixel * 3, 3 * sizeof(double));
        }
        if (done >= lines_) break;
        // Waiting releases the mutex, which is when copy_points gets its turn.
        wake_.wait_for(lock, kTick);
    }
    finished_ = true;
}

}  // namespace zemb
