#include "module/exported_views.h"

#include <mutex>
#include <unordered_map>

#include "module/constructed.h"

namespace pyzemb {
namespace {

struct ResourceHash {
    std::size_t operator()(const Resource& resource) const {
        return std::hash<std::uint64_t>()(resource.handle) ^ (std::size_t(resource.kind) << 56);
    }
};

// Live views per resource (no entry at zero), and the camera whose frame each map or image a camera
// getter returned belongs to.
struct Views {
    // Recursive: a release can run inside an export on the same thread, when the garbage collector frees
    // an old array while pybind11 builds the new view. Exports and releases hold the interpreter lock as
    // well; destroys hold this lock only, and call nothing that needs the interpreter's.
    std::recursive_mutex lock;
    std::unordered_map<Resource, long, ResourceHash> live;
    std::unordered_map<Resource, Resource, ResourceHash> frame_of;

    long viewing(Frees frees, Resource target) const {
        if (frees == Frees::Resource) {
            const auto found = live.find(target);
            return found == live.end() ? 0 : found->second;
        }
        long views = 0;
        for (const auto& [resource, count] : live) {
            if (frees == Frees::Everything) {
                views += count;
            } else {
                const auto owner = frame_of.find(resource);
                if (owner != frame_of.end() && owner->second == target) views += count;
            }
        }
        return views;
    }

    void forget(Frees frees, Resource target) {
        if (frees == Frees::Everything) {
            frame_of.clear();
        } else if (frees == Frees::Resource) {
            frame_of.erase(target);
        } else {
            for (auto entry = frame_of.begin(); entry != frame_of.end();)
                entry = entry->second == target ? frame_of.erase(entry) : std::next(entry);
        }
    }
};

// Never destroyed: a view can be released during the interpreter's exit, after static destructors.
Views& views() {
    static Views* const all = new Views;
    return *all;
}

// What an export hands pybind11's release slot, with the resource it counts against.
struct CountedView {
    void* pybind11_internal;
    Resource resource;
};

}  // namespace

void note_frame_part(Resource map, Resource camera) {
    Views& all = views();
    const std::lock_guard<std::recursive_mutex> guard(all.lock);
    all.frame_of[map] = camera;
}

void destroy_unviewed(const char* operation, const char* what, Frees frees, Resource target,
                      const std::function<void()>& destroy) {
    Views& all = views();
    long alive;
    {
        const std::lock_guard<std::recursive_mutex> guard(all.lock);
        alive = all.viewing(frees, target);
        if (alive == 0) {
            destroy();
            all.forget(frees, target);
            return;
        }
    }
    throw py::buffer_error(std::string(operation) + ": " + std::to_string(alive) +
                           (alive == 1 ? " view (NumPy array or memoryview) of " : " views (NumPy arrays or memoryviews) of ") +
                           what + (alive == 1 ? " is" : " are") +
                           " alive, so nothing was destroyed. End each view with `del` (keep a copy made with "
                           "numpy.array instead where the values must outlive it), then call " + operation +
                           " again.");
}

namespace detail {

int counted_export(PyObject* obj, Py_buffer* view, int flags, const CountedType& type) {
    view->obj = nullptr;
    if (!constructed_or_foreign(obj, type.type)) {
        PyErr_Format(PyExc_BufferError, "this %s object was never initialised: it names no library memory",
                     Py_TYPE(obj)->tp_name);
        return -1;
    }
    auto* instance = reinterpret_cast<py::detail::instance*>(obj);
    const Resource resource = type.key(instance->get_value_and_holder(type.type).value_ptr());
    auto* counted = new CountedView{nullptr, resource};
    Views& all = views();
    const std::lock_guard<std::recursive_mutex> guard(all.lock);
    if (type.export_view(obj, view, flags) != 0) {
        delete counted;
        return -1;
    }
    counted->pybind11_internal = view->internal;
    view->internal = counted;
    ++all.live[resource];
    return 0;
}

void counted_release(PyObject* obj, Py_buffer* view, const CountedType& type) {
    auto* counted = static_cast<CountedView*>(view->internal);
    view->internal = counted->pybind11_internal;
    type.release_view(obj, view);
    Views& all = views();
    {
        const std::lock_guard<std::recursive_mutex> guard(all.lock);
        const auto found = all.live.find(counted->resource);
        if (found != all.live.end() && --found->second == 0) all.live.erase(found);
    }
    delete counted;
}

}  // namespace detail

}  // namespace pyzemb
