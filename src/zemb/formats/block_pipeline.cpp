#include "formats/block_pipeline.h"

#include <array>
#include <cerrno>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>

#include "core/bulk_memory.h"

namespace zemb {
namespace {

// Blocks in flight: enough that neither side waits on the other's jitter, few enough to stay in cache.
constexpr std::size_t kSlots = 4;
constexpr std::size_t kFree = std::numeric_limits<std::size_t>::max();

// The two sides wait for each other by spinning, not on a condition variable: waking a sleeping thread
// takes milliseconds here, more than making or writing a block.
template <typename Ready>
void wait_until(Ready ready) {
    while (!ready()) std::this_thread::yield();
}

void write_in_turn(AtomicFile& file, std::size_t count, char* buffer,
                   const std::function<std::size_t(std::size_t, char*)>& make) {
    for (std::size_t index = 0; index < count && !file.failed(); ++index) file.write(buffer, make(index, buffer));
}

}  // namespace

void write_blocks(AtomicFile& file, std::size_t count, std::size_t capacity,
                  const std::function<std::size_t(std::size_t, char*)>& make) {
    Block memory = Block::allocate(capacity * (count > 1 ? kSlots : 1), false);
    if (memory.empty()) {
        file.fail_with(ENOMEM);
        return;
    }
    char* const buffers = static_cast<char*>(memory.data());
    if (count <= 1) return write_in_turn(file, count, buffers, make);

    std::array<std::atomic<std::size_t>, kSlots> filled;
    for (auto& slot : filled) slot.store(kFree, std::memory_order_relaxed);
    std::atomic<bool> stop{false};
    const auto maker = [&] {
        for (std::size_t index = 0; index < count; ++index) {
            std::atomic<std::size_t>& slot = filled[index % kSlots];
            wait_until([&] { return slot.load(std::memory_order_acquire) == kFree || stop.load(); });
            if (stop.load()) return;
            slot.store(make(index, buffers + index % kSlots * capacity), std::memory_order_release);
        }
    };
    std::thread helper;
    try {
        helper = std::thread(maker);
    } catch (const std::system_error&) {  // no thread to be had: one after the other, on this one
        return write_in_turn(file, count, buffers, make);
    }
    for (std::size_t index = 0; index < count && !file.failed(); ++index) {
        std::atomic<std::size_t>& slot = filled[index % kSlots];
        std::size_t bytes = kFree;
        wait_until([&] { return (bytes = slot.load(std::memory_order_acquire)) != kFree; });
        file.write(buffers + index % kSlots * capacity, bytes);
        slot.store(kFree, std::memory_order_release);
    }
    stop.store(true);
    helper.join();
}

}  // namespace zemb
