/*
 * Supplies and takes back large buffers, reusing recent ones to avoid new system allocations.
 * `Block::allocate` asks the pool for a block of the same size first, then maps memory for large
 * requests or uses the aligned heap for small ones. On release a block goes to the pool if marked
 * for reuse, otherwise back to where its kind came from; borrowed memory is merely forgotten. The
 * pool is shared by all threads behind one mutex and drops its oldest blocks when over its limits.
 * `bulk_bytes` checks an image size and turns it into the byte count to request.
 */
#include "core/bulk_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/lifecycle.h"

namespace zemb {
namespace {

constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// One resource holds at most 4 GiB and 65536 pixels a side: far beyond any sensor, and small enough
// that no size arithmetic on it can overflow.
constexpr std::int64_t kMaxSide = std::int64_t(1) << 16;
constexpr std::size_t kMaxBytes = std::size_t(1) << 32;
// The reuse pool keeps a few recent blocks, not an unbounded cache.
constexpr std::size_t kPoolMaxBytes = std::size_t(256) << 20;
constexpr std::size_t kPoolMaxBlocks = 8;

// Gives the next multiple of `step`, or `n` itself if it is one already: 100 with step 64 becomes
// 128, and 128 stays 128.
std::size_t round_up(std::size_t n, std::size_t step) { return (n + step - 1) / step * step; }

// Anonymous pages come zeroed, so a fresh large block needs no fill; the mapping is trimmed to a
// 2 MiB boundary so that transparent huge pages can back it.
void* map_large(std::size_t bytes) {
    const std::size_t span = round_up(bytes, kHugePage);
    // One extra huge page guarantees an aligned start somewhere inside. For 3 MiB the span is 4
    // and the reserve 6; if the mapping begins 1 MiB past a boundary, 1 MiB is cut from the head
    // and 1 MiB from the tail.
    const std::size_t reserve = span + kHugePage;
    void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto raw_address = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = round_up(raw_address, kHugePage);
    const std::size_t head = start - raw_address;
    const std::size_t tail = reserve - head - span;
    if (head) munmap(raw, head);
    if (tail) munmap(reinterpret_cast<void*>(start + span), tail);
    // The result is ignored because this is only advice: the memory works with ordinary pages too.
    madvise(reinterpret_cast<void*>(start), span, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

}  // namespace

// Blocks given back by Destroy(no_reuse = false), oldest first.
class BlockPool {
public:
    // Never destroyed: blocks may still be released while static objects are torn down at exit.
    static BlockPool& instance() {
        static BlockPool* pool = new BlockPool;
        return *pool;
    }

    Block take(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            // Sizes must match exactly, as a block keeps the size it was first allocated with and
            // its owner reads that as the length of the data.
            if (it->size() != bytes) continue;
            Block block = std::move(*it);
            blocks_.erase(it);
            pooled_bytes_ -= bytes;
            return block;
        }
        return Block();
    }

    void give(Block block) {
        // Declared outside the locked scope so that evicted blocks are freed after the mutex is
        // released, keeping slow unmapping out of it.
        std::vector<Block> evicted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pooled_bytes_ += block.size();
            blocks_.push_back(std::move(block));
            // A block larger than the byte limit pushes out all the older ones and then itself, so
            // it is freed at once.
            while (pooled_bytes_ > kPoolMaxBytes || blocks_.size() > kPoolMaxBlocks) {
                pooled_bytes_ -= blocks_.front().size();
                evicted.push_back(std::move(blocks_.front()));
                blocks_.pop_front();
            }
        }
    }

    void drain() {
        // Declared before the lock, hence destroyed after it: the blocks are freed with the mutex
        // already released.
        std::deque<Block> released;
        std::lock_guard<std::mutex> lock(mutex_);
        released.swap(blocks_);
        pooled_bytes_ = 0;
    }

private:
    std::mutex mutex_;
    std::deque<Block> blocks_;
    std::size_t pooled_bytes_ = 0;
};

namespace {
ShutdownStep drain_pool_on_shutdown(&drain_block_pool);
}

void drain_block_pool() { BlockPool::instance().drain(); }

Block::Block(Block&& other) noexcept
    : data_(other.data_), size_(other.size_), kind_(other.kind_), recycle_(other.recycle_) {
    // The source must be emptied, or both destructors would free the same memory.
    other.data_ = nullptr;
    other.size_ = 0;
    other.kind_ = Kind::None;
    other.recycle_ = false;
}

Block& Block::operator=(Block&& other) noexcept {
    if (this != &other) {
        // Releasing first returns the old memory now; with the swap alone it would live on in
        // `other`. The self-assignment test keeps a block from releasing its own data.
        release();
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(kind_, other.kind_);
        std::swap(recycle_, other.recycle_);
    }
    return *this;
}

Block::~Block() { release(); }

void Block::release() {
    // Tested before `recycle_`, so borrowed memory never reaches the pool even if it was marked
    // for reuse.
    if (kind_ == Kind::None || kind_ == Kind::Borrowed) {
        data_ = nullptr;
        kind_ = Kind::None;
        return;
    }
    if (recycle_) {
        // The new block starts with `recycle_` false, so when the pool evicts or drains it, it is
        // really freed instead of being given back to the pool again.
        Block kept(data_, size_, kind_);
        data_ = nullptr;
        kind_ = Kind::None;
        BlockPool::instance().give(std::move(kept));
        return;
    }
    // The mapping covers whole huge pages, so the length has to be rounded just as `map_large`
    // rounded it.
    if (kind_ == Kind::Large) munmap(data_, round_up(size_, kHugePage));
    else std::free(data_);
    data_ = nullptr;
    kind_ = Kind::None;
}

Block Block::allocate(std::size_t bytes, bool zeroed) {
    Block block = BlockPool::instance().take(bytes);
    if (!block.empty()) {
        // A pooled block still holds its previous contents; without `zeroed` the caller has to
        // overwrite them.
        if (zeroed) std::memset(block.data_, 0, bytes);
        return block;
    }
    if (bytes >= kHugePage) {
        void* data = map_large(bytes);
        return data ? Block(data, bytes, Kind::Large) : Block();
    }
    // `aligned_alloc` expects a multiple of the alignment, so 100 bytes take 128. Zero bytes take
    // 64, so that a null result means failure alone.
    void* data = std::aligned_alloc(kCacheLine, round_up(bytes == 0 ? 1 : bytes, kCacheLine));
    if (!data) return Block();
    if (zeroed) std::memset(data, 0, bytes);
    return Block(data, bytes, Kind::Small);
}

Block Block::borrow(void* data, std::size_t bytes) { return Block(data, bytes, Kind::Borrowed); }

// Zero serves as the failure value, which works because valid sides give a positive count;
// `bytes_per_pixel` must not be zero, as it is a divisor.
std::size_t bulk_bytes(Zemb::Size size, std::size_t bytes_per_pixel, std::string& fault) {
    const auto refuse = [&](const char* why) {
        fault = "size " + std::to_string(size.width) + "x" + std::to_string(size.height) + why;
        return std::size_t(0);
    };
    if (size.width <= 0 || size.height <= 0) return refuse(" is not positive");
    const std::int64_t pixels = std::int64_t(size.width) * size.height;  // both sides < 2^31: no overflow
    // Dividing the limit avoids a product that could overflow. At 24 bytes a pixel the limit is
    // 178956970 pixels: 65536 x 2730 passes and 65536 x 2731 is refused.
    if (size.width > kMaxSide || size.height > kMaxSide || std::size_t(pixels) > kMaxBytes / bytes_per_pixel)
        return refuse(" is too large");
    return std::size_t(pixels) * bytes_per_pixel;
}

std::size_t bulk_bytes(const char* op, Zemb::Size size, std::size_t bytes_per_pixel) {
    std::string fault;
    const std::size_t bytes = bulk_bytes(size, bytes_per_pixel, fault);
    if (bytes == 0) fail(Zemb::Error_InvalidArgument, op, fault);
    return bytes;
}

}  // namespace zemb
