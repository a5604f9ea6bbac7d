// Memory for pixels, points and map values: the one place that decides alignment, huge pages and reuse.
#pragma once

#include <cstddef>
#include <string>

#include "zemb/records.h"

namespace zemb {

// A block of bulk memory: either the library's own (64-byte aligned; 2 MiB-aligned and advised for huge
// pages from 2 MiB up, so a first touch costs one fault per 2 MiB instead of per 4 KiB) or the caller's,
// which the library only borrows and never frees.
class Block {
public:
    Block() = default;
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block();

    // Memory of the library's own, zero-filled when `zeroed`; an empty block when the system has none.
    // Served from the reuse pool when a block of exactly this size waits there.
    static Block allocate(std::size_t bytes, bool zeroed);
    static Block borrow(void* data, std::size_t bytes);

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return data_ == nullptr; }

    // When this block is released, keep it for the next allocation of the same size instead of
    // returning it to the system. Used by Destroy(no_reuse = false); the release happens only when the
    // last user of the block is done with it, so a block is never handed out while still read.
    void recycle_when_released() { recycle_ = true; }

private:
    enum class Kind { None, Small, Large, Borrowed };
    Block(void* data, std::size_t size, Kind kind) : data_(data), size_(size), kind_(kind) {}
    void release();
    friend class BlockPool;

    void* data_ = nullptr;
    std::size_t size_ = 0;
    Kind kind_ = Kind::None;
    bool recycle_ = false;
};

// Returns every pooled block to the system (SystemShutdown).
void drain_block_pool();

// Byte count of `size.width * size.height * bytes_per_pixel` for one resource. A side that is not
// positive, or a total beyond what the library accepts for one resource, gives 0 and `fault` saying so
// ("size 0x5 is not positive"). Overflow-safe for any Size.
std::size_t bulk_bytes(Zemb::Size size, std::size_t bytes_per_pixel, std::string& fault);

// The same for a resource made by `op`, setting the error on failure.
std::size_t bulk_bytes(const char* op, Zemb::Size size, std::size_t bytes_per_pixel);

}  // namespace zemb
