// The handle table of one resource kind (images, point maps, depth maps, ...) with the checks every
// operation on it makes, so each operation reads: find the resource or fail, then work on it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/registry.h"

namespace zemb {

// Who releases a resource. The caller's resources (Create, CreateFromFile, Clone, the tools) go with
// Destroy. A camera's frame is allocated once when the camera opens and overwritten by each capture; the
// camera hands out handles to it and withdraws them itself, so Destroy refuses them and NumPy views of
// a frame stay valid while the camera lives.
enum class Owner { Caller, Camera };

// T has a member `Owner owner`.
template <typename T>
class ResourceStore {
public:
    // `kind` names the resource in error messages ("image", "point map").
    explicit ResourceStore(const char* kind) : kind_(kind) {}

    Zemb::HandleValue create(std::shared_ptr<T> item) { return registry_.add(std::move(item)); }

    // The resource, or null with Error_InvalidHandle set for `op`.
    std::shared_ptr<T> find(const char* op, Zemb::HandleValue handle) const {
        std::shared_ptr<T> item = registry_.find(handle);
        if (!item) fail_invalid(op);
        return item;
    }

    // For IsValid: leaves the last error as it was (HandleRegistry::contains).
    bool contains(Zemb::HandleValue handle) const { return registry_.contains(handle); }

    // `read(resource)` for a live handle, after clearing the last error; `fallback` with the error set
    // for a handle that names nothing. The read runs under the table's lock: a field or two, no more.
    template <typename Result, typename Read>
    Result read(const char* op, Zemb::HandleValue handle, Result fallback, Read read) const {
        const std::optional<Result> value = registry_.read(handle, read);
        if (!value) {
            fail_invalid(op);
            return fallback;
        }
        succeed();
        return *value;
    }

    // Takes a caller's resource out of the table for Destroy; null with the error set when the handle
    // names nothing or a camera's frame. The memory goes when the last operation using it returns.
    std::shared_ptr<T> release(const char* op, Zemb::HandleValue handle) {
        std::shared_ptr<T> item = find(op, handle);
        if (!item) return nullptr;
        if (item->owner == Owner::Camera) {
            fail(Zemb::Error_InvalidArgument, op,
                 std::string(kind_) + " belongs to a camera and is released with it");
            return nullptr;
        }
        item = registry_.remove(handle);
        if (!item) find(op, handle);  // destroyed by another thread meanwhile: report it as such
        return item;
    }

    // Takes a resource out of the table without checks: for its owner (a camera closing).
    std::shared_ptr<T> withdraw(Zemb::HandleValue handle) { return registry_.remove(handle); }

    // Empties the table (SystemShutdown); the resources go outside the table's lock.
    void clear() { registry_.clear(); }

private:
    void fail_invalid(const char* op) const {
        fail(Zemb::Error_InvalidHandle, op, "invalid or destroyed " + std::string(kind_) + " handle");
    }

    const char* kind_;
    HandleRegistry<T> registry_;
};

// A store built on first use and never destroyed: cameras that a process leaves open are torn down at
// exit after stores built later than they were, and still withdraw their frames from them.
template <typename T>
ResourceStore<T>& lasting_store(const char* kind) {
    return *new ResourceStore<T>(kind);
}

// The public handle class (Zemb::Image, Zemb::PointMap, ...) for a table handle.
template <typename Handle>
Handle handle_of(Zemb::HandleValue value) {
    Handle handle;
    static_cast<Zemb::HandleValue&>(handle) = value;
    return handle;
}

}  // namespace zemb
