#include "world/render/render_pool.h"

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
        if (*end == '\0' && value >= 1)
            return errno == ERANGE ? kMaxRenderThreads : int(std::min<long>(value, kMaxRenderThreads));
    }
    return std::min(allowed_cores(), kMaxRenderThreads);
}

// One helper thread and what it is handed: a job is posted to the helpers it wants by their slots alone,
// so that a helper no job wants is neither woken nor kept spinning. Each slot has a lock of its own, so
// that helpers woken together do not queue for one lock.
struct Helper {
    std::mutex mutex;
    std::shared_ptr<Job> job;              // the job posted last, until the helper takes it; under `mutex`
    std::atomic<std::uint64_t> posted{0};  // jobs posted to this helper so far
    bool stopping = false;                 // under `mutex`
    std::condition_variable wake;
    std::thread thread;

    void post(const std::shared_ptr<Job>& next) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            job = next;
            posted.fetch_add(1, std::memory_order_release);
        }
        wake.notify_one();
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    void serve() {
        std::uint64_t seen = 0;
        for (;;) {
            // Spin for a while after the last job, then sleep until the next.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
            while (posted.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
                for (int i = 0; i < 64; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
            std::shared_ptr<Job> taken;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || posted.load() != seen; });
                if (stopping) return;
                seen = posted.load();
                taken = std::move(job);
            }
            if (taken) drain(*taken);
        }
    }
};

class Pool {
public:
    ~Pool() {
        for (auto& helper : helpers_) helper->stop();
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
        std::vector<Helper*>& wanted = per_call_helpers();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // On one thread the caller works alone and the helpers stay asleep: woken, they would spin
            // beside it and take the core of whatever else runs, such as another camera's capture. A job
            // never wants more helpers than it has tiles beyond the caller's first.
            const int helpers = std::min(threads_, count) - 1;
            while (int(helpers_.size()) < helpers) {
                helpers_.push_back(std::make_unique<Helper>());
                Helper& helper = *helpers_.back();
                helper.thread = std::thread([&helper] { helper.serve(); });
            }
            wanted.clear();
            for (int i = 0; i < helpers; ++i) wanted.push_back(helpers_[i].get());
        }
        for (Helper* helper : wanted) helper->post(job);
        drain(*job);
        while (job->left.load(std::memory_order_acquire) > 0) std::this_thread::yield();
    }

private:
    // The helpers a call posts to, gathered under the pool's lock and posted to after it: a list of each
    // calling thread's own, kept from call to call so that no job allocates it.
    static std::vector<Helper*>& per_call_helpers() {
        thread_local std::vector<Helper*> helpers;
        return helpers;
    }

    std::mutex mutex_;  // the thread count and the list of helpers, which only grows
    std::vector<std::unique_ptr<Helper>> helpers_;
    int threads_ = default_threads();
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
