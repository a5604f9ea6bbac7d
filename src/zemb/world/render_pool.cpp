#include "world/render_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zemb {

namespace {

struct Job {
    const std::function<void(int)>* work;
    int count;
    std::atomic<int> next{0};
    std::atomic<int> left;
    Job(const std::function<void(int)>& w, int n) : work(&w), count(n), left(n) {}
};

// Takes tiles of `job` until none is left. The job's work is used only for a tile not yet done, so the
// caller that owns it is still waiting.
void drain(Job& job) {
    for (int i; (i = job.next.fetch_add(1)) < job.count;) {
        (*job.work)(i);
        job.left.fetch_sub(1, std::memory_order_release);
    }
}

// The cores this process may run on; 1 when the system does not say.
int allowed_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int default_threads() {
    const char* asked = std::getenv("ZEMB_RENDER_THREADS");
    if (asked && *asked) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(asked, &end, 10);
        if (*end == '\0' && value >= 1) return errno == ERANGE ? kMaxRenderThreads : int(std::min<long>(value, kMaxRenderThreads));
    }
    return std::min(allowed_cores(), kMaxRenderThreads);
}

// One helper thread and what it is handed: a job is posted to the helpers it wants by their slots alone,
// so that a helper no job wants is neither woken nor kept spinning.
struct Helper {
    std::shared_ptr<Job> job;            // the job posted last, until the helper takes it; under the pool's mutex
    std::atomic<std::uint64_t> posted{0};  // jobs posted to this helper so far
    std::condition_variable wake;
    std::thread thread;
};

class Pool {
public:
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        for (auto& helper : helpers_) helper->wake.notify_one();
        for (auto& helper : helpers_) helper->thread.join();
    }

    void set_threads(int threads) {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_ = std::clamp(threads, 1, kMaxRenderThreads);
    }

    int threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

    void run(int count, const std::function<void(int)>& work) {
        auto job = std::make_shared<Job>(work, count);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // On one thread the caller works alone and the helpers stay asleep: woken, they would spin
            // beside it and take the core of whatever else runs, such as another camera's capture. A job
            // never wants more helpers than it has tiles beyond the caller's first.
            const int wanted = std::min(threads_, count) - 1;
            while (int(helpers_.size()) < wanted) {
                helpers_.push_back(std::make_unique<Helper>());
                Helper& helper = *helpers_.back();
                helper.thread = std::thread([this, &helper] { serve(helper); });
            }
            for (int i = 0; i < wanted; ++i) {
                Helper& helper = *helpers_[i];
                helper.job = job;
                helper.posted.fetch_add(1, std::memory_order_release);
                helper.wake.notify_one();
            }
        }
        drain(*job);
        while (job->left.load(std::memory_order_acquire) > 0) std::this_thread::yield();
    }

private:
    void serve(Helper& helper) {
        std::uint64_t seen = 0;
        for (;;) {
            // Spin for a while after the last job, then sleep until the next.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
            while (helper.posted.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
                for (int i = 0; i < 64; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                helper.wake.wait(lock, [&] { return stopping_ || helper.posted.load() != seen; });
                if (stopping_) return;
                seen = helper.posted.load();
                job = std::move(helper.job);
            }
            if (job) drain(*job);
        }
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Helper>> helpers_;
    int threads_ = default_threads();
    bool stopping_ = false;
};

Pool& pool() {
    static Pool instance;
    return instance;
}

}  // namespace

void run_tiles(int count, const std::function<void(int)>& work) { pool().run(count, work); }

void set_render_threads(int threads) { pool().set_threads(threads); }

int render_threads() { return pool().threads(); }

}  // namespace zemb
