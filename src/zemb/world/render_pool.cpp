#include "world/render_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

class Pool {
public:
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& helper : helpers_) helper.join();
    }

    void set_threads(int threads) {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_ = std::clamp(threads, 1, 16);
    }

    int threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

    void run(int count, const std::function<void(int)>& work) {
        auto job = std::make_shared<Job>(work, count);
        bool shared;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // On one thread the caller works alone and the helpers stay asleep: woken, they would spin
            // beside it and take the core of whatever else runs, such as another camera's capture.
            shared = threads_ > 1;
            if (shared) {
                while (int(helpers_.size()) < threads_ - 1) helpers_.emplace_back([this] { serve(); });
                current_ = job;
                wanted_ = threads_ - 1;
                generation_.fetch_add(1, std::memory_order_release);
            }
        }
        if (shared) wake_.notify_all();
        drain(*job);
        while (job->left.load(std::memory_order_acquire) > 0) std::this_thread::yield();
    }

private:
    void serve() {
        std::uint64_t seen = 0;
        for (int index = taken_.fetch_add(1);;) {
            // Spin for a while after the last job, then sleep until the next.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
            while (generation_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
                for (int i = 0; i < 64; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || generation_.load() != seen; });
                if (stopping_) return;
                seen = generation_.load();
                if (index < wanted_) job = current_;
            }
            if (job) drain(*job);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::thread> helpers_;
    std::shared_ptr<Job> current_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<int> taken_{0};
    int threads_ = 2;
    int wanted_ = 1;  // helpers that join the current job: those with an index below it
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
