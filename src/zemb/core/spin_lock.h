// A lock for critical sections of a few instructions, such as a handle table's lookups.
#pragma once

#include <atomic>
#include <thread>

namespace zemb {

// Taking and giving back costs one atomic exchange and one store, where a mutex costs two atomic
// operations and two calls: a handle lookup is mostly its lock. A waiter yields its core instead of
// spinning on it, so a holder that was preempted gets to finish.
class SpinLock {
public:
    void lock() noexcept {
        while (locked_.exchange(true, std::memory_order_acquire))
            while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> locked_{false};
};

}  // namespace zemb
