// Baselines of the benchmarks, built as their own module: the cheapest useful pybind11 function,
// releasing the interpreter lock around a call that returns an int, as the module's bindings do; a plain
// pybind11 buffer export of the same shape as a point map's, asking no library and counting nothing; and
// the physical floor of a render, a bare Embree cast of one primary ray per pixel.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <embree3/rtcore.h>

#include "world/geometry/ray_packet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace py = pybind11;

int volatile last_error = 0;
int read_last_error() { return last_error; }

struct PlainPoints {
    py::ssize_t width, height;
    std::vector<double> values;
    PlainPoints(py::ssize_t w, py::ssize_t h) : width(w), height(h), values(std::size_t(w * h * 3)) {}
};

// Workers that share a job's items with the caller, as the renderer's do: each spins for 3 ms after a
// job, so that casts in a row find them awake, then sleeps. A job's counters are its own, so that a
// worker late for one job can never take an item of the next.
class Workers {
public:
    explicit Workers(int threads) {
        for (int i = 1; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    ~Workers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    int size() const { return int(threads_.size()) + 1; }

    void run(int count, const std::function<void(int)>& item) {
        auto job = std::make_shared<Job>(item, count);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = job;
            posted_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        job->take();
        while (job->left.load(std::memory_order_acquire) > 0) std::this_thread::yield();
    }

private:
    struct Job {
        const std::function<void(int)>& item;
        int count;
        std::atomic<int> next{0}, left;
        Job(const std::function<void(int)>& i, int n) : item(i), count(n), left(n) {}
        void take() {
            for (int i; (i = next.fetch_add(1)) < count;) {
                item(i);
                left.fetch_sub(1, std::memory_order_release);
            }
        }
    };

    void work() {
        std::uint64_t seen = 0;
        for (;;) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
            while (posted_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until) {
            }
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || posted_.load() != seen; });
                if (stopping_) return;
                seen = posted_.load();
                job = job_;
            }
            job->take();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Job> job_;
    std::atomic<std::uint64_t> posted_{0};
    bool stopping_ = false;
};

using Floats = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Triangles in one Embree scene, cast at with the renderer's packets: 16 rays of a 4 x 4 block of pixels
// through rtcIntersect16, tiles of 4 rows by 64 columns shared out between the threads; nothing shaded,
// only each ray's distance kept.
class PrimaryCast {
public:
    PrimaryCast(const Floats& vertices, const py::array_t<std::uint32_t, py::array::c_style>& triangles) {
        if (vertices.ndim() != 2 || vertices.shape(1) != 3 || triangles.ndim() != 2 || triangles.shape(1) != 3)
            throw std::invalid_argument("vertices and triangles are (n, 3)");
        device_ = rtcNewDevice("threads=1");
        scene_ = rtcNewScene(device_);
        RTCGeometry geometry = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
        const std::size_t corners = std::size_t(vertices.shape(0)), faces = std::size_t(triangles.shape(0));
        std::copy_n(vertices.data(), vertices.size(),
                    static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                3 * sizeof(float), corners)));
        std::copy_n(triangles.data(), triangles.size(),
                    static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(unsigned), faces)));
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene_, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene_);
    }
    ~PrimaryCast() {
        rtcReleaseScene(scene_);
        rtcReleaseDevice(device_);
    }
    PrimaryCast(const PrimaryCast&) = delete;
    PrimaryCast& operator=(const PrimaryCast&) = delete;

    // Each pixel's ray from `origin` along directions[v, u] (world); its distance in units of that
    // direction into distances[v, u] (inf where nothing is hit), on `threads` threads.
    void cast(const Floats& origin, const Floats& directions, py::array_t<float, py::array::c_style>& distances,
              int threads) {
        if (origin.size() != 3 || directions.ndim() != 3 || directions.shape(2) != 3 || distances.ndim() != 2 ||
            distances.shape(0) != directions.shape(0) || distances.shape(1) != directions.shape(1))
            throw std::invalid_argument("origin (3,), directions (h, w, 3), distances (h, w)");
        if (threads < 1) throw std::invalid_argument("threads must be at least 1");
        const int height = int(directions.shape(0)), width = int(directions.shape(1));
        const float* o = origin.data();
        const float* d = directions.data();
        float* out = distances.mutable_data();
        py::gil_scoped_release unlocked;
        if (!workers_ || workers_->size() != threads) workers_ = std::make_unique<Workers>(threads);
        const int tiles_x = (width + kColumns - 1) / kColumns, tiles_y = (height + kRows - 1) / kRows;
        const std::function<void(int)> tile = [&](int index) {
            const int u0 = index % tiles_x * kColumns, v0 = index / tiles_x * kRows;
            for (int bu = u0; bu < std::min(width, u0 + kColumns); bu += 4)
                cast_block(o, d, out, width, height, bu, v0);
        };
        workers_->run(tiles_x * tiles_y, tile);
    }

private:
    static constexpr int kRows = 4, kColumns = 64;

    void cast_block(const float* o, const float* d, float* out, int width, int height, int u0, int v0) const {
        RTCRayHit16 rays;
        alignas(64) int valid[16];
        for (int l = 0; l < 16; ++l) {
            const int u = u0 + l % 4, v = v0 + l / 4;
            valid[l] = u < width && v < height ? -1 : 0;
            const float* ray = d + (std::size_t(std::min(v, height - 1)) * width + std::min(u, width - 1)) * 3;
            zemb::set_ray_lane(rays, l, o[0], o[1], o[2], ray[0], ray[1], ray[2], INFINITY);
        }
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        rtcIntersect16(valid, scene_, &context, &rays);
        for (int l = 0; l < 16; ++l)
            if (valid[l])
                out[std::size_t(v0 + l / 4) * width + u0 + l % 4] =
                    rays.hit.geomID[l] == RTC_INVALID_GEOMETRY_ID ? INFINITY : rays.ray.tfar[l];
    }

    RTCDevice device_;
    RTCScene scene_;
    std::unique_ptr<Workers> workers_;
};

}  // namespace

PYBIND11_MODULE(zemb_bench_baseline, m) {
    m.def("noop", &read_last_error, py::call_guard<py::gil_scoped_release>());
    py::class_<PlainPoints>(m, "PlainPoints", py::buffer_protocol())
        .def(py::init<py::ssize_t, py::ssize_t>())
        .def_buffer([](PlainPoints& points) {
            return py::buffer_info(points.values.data(), {points.height, points.width, py::ssize_t(3)},
                                   {points.width * 24, py::ssize_t(24), py::ssize_t(8)}, /*readonly=*/false);
        });
    py::class_<PrimaryCast>(m, "PrimaryCast")
        .def(py::init<const Floats&, const py::array_t<std::uint32_t, py::array::c_style>&>(), py::arg("vertices"),
             py::arg("triangles"))
        .def("cast", &PrimaryCast::cast, py::arg("origin"), py::arg("directions"), py::arg("distances"),
             py::arg("threads"));
}
