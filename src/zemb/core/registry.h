// Generational handle tables: one per resource kind.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/spin_lock.h"
#include "zemb/types.h"

namespace zemb {

// Maps handles to resources. A handle is (slot + 1, generation); removing a resource bumps its slot's
// generation, so every copy of the old handle, and any forged value, is simply not found. Lookups hand
// out shared ownership: a resource removed by one thread stays alive until another thread's operation
// on it returns.
template <typename T>
class HandleRegistry {
public:
    Zemb::HandleValue add(std::shared_ptr<T> item) {
        std::lock_guard<SpinLock> lock(mutex_);
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        slots_[index].item = std::move(item);
        return Zemb::HandleValue{index + 1, slots_[index].generation};
    }

    std::shared_ptr<T> find(Zemb::HandleValue handle) const {
        std::lock_guard<SpinLock> lock(mutex_);
        const Slot* slot = locate(handle);
        return slot ? slot->item : nullptr;
    }

    // `read(resource)` run under the table's lock, for reads of a field or two: no shared ownership
    // changes hands, which is most of a lookup's cost. Nothing when the handle names nothing.
    template <typename Read>
    auto read(Zemb::HandleValue handle, Read read) const -> std::optional<decltype(read(std::declval<const T&>()))> {
        std::lock_guard<SpinLock> lock(mutex_);
        const Slot* slot = locate(handle);
        if (!slot) return std::nullopt;
        return read(*slot->item);
    }

    // The answer of every handle class's IsValid (devices, images, maps, cameras): whether the handle
    // names a live resource. It never touches the last error, so a caller can test a handle that an
    // operation returned and then read why that operation failed.
    bool contains(Zemb::HandleValue handle) const {
        std::lock_guard<SpinLock> lock(mutex_);
        return locate(handle) != nullptr;
    }

    // Takes the resource out of the table; null when the handle names nothing.
    std::shared_ptr<T> remove(Zemb::HandleValue handle) {
        std::lock_guard<SpinLock> lock(mutex_);
        Slot* slot = const_cast<Slot*>(locate(handle));
        if (!slot) return nullptr;
        std::shared_ptr<T> item = std::move(slot->item);
        retire(handle.slot - 1);
        return item;
    }

    // Takes every resource out of the table; the caller releases them outside the lock.
    std::vector<std::shared_ptr<T>> clear() {
        std::lock_guard<SpinLock> lock(mutex_);
        std::vector<std::shared_ptr<T>> items;
        for (std::uint32_t i = 0; i < slots_.size(); ++i) {
            if (!slots_[i].item) continue;
            items.push_back(std::move(slots_[i].item));
            retire(i);
        }
        return items;
    }

    std::size_t size() const {
        std::lock_guard<SpinLock> lock(mutex_);
        return slots_.size() - free_.size();
    }

private:
    struct Slot {
        std::uint32_t generation = 1;  // never 0, so {slot, 0} is never live
        std::shared_ptr<T> item;
    };

    const Slot* locate(Zemb::HandleValue handle) const {
        if (handle.slot == 0 || handle.slot > slots_.size()) return nullptr;
        const Slot& slot = slots_[handle.slot - 1];
        if (!slot.item || slot.generation != handle.generation) return nullptr;
        return &slot;
    }

    void retire(std::uint32_t index) {
        Slot& slot = slots_[index];
        slot.item.reset();
        if (++slot.generation == 0) slot.generation = 1;
        free_.push_back(index);
    }

    mutable SpinLock mutex_;  // held for a lookup or an update, never for the resource's own work
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
};

}  // namespace zemb
