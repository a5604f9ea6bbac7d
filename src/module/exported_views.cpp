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

// Live views per resource, and the camera whose frame each map or image a camera getter returned
// belongs to. An entry stays at zero views, so that viewing the same map again and again allocates
// nothing; entries at zero go when there are many of them, and with what a destroy frees.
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
            live.clear();
        } else if (frees == Frees::Resource) {
            frame_of.erase(target);
            live.erase(target);
        } else {
            for (auto entry = frame_of.begin(); entry != frame_of.end();) {
                if (entry->second == target) {
                    live.erase(entry->first);
                    entry = frame_of.erase(entry);
                } else {
                    entry = std::next(entry);
                }
            }
        }
    }

    // Entries at zero go once there are this many: resources the library freed on its own (a camera's
    // maps when it closes) leave theirs behind.
    static constexpr std::size_t kMostEntries = 4096;

    void released(Resource resource) {
        const auto found = live.find(resource);
        if (found != live.end()) --found->second;
        if (live.size() < kMostEntries) return;
        for (auto entry = live.begin(); entry != live.end();)
            entry = entry->second == 0 ? live.erase(entry) : std::next(entry);
    }
};

// Never destroyed: a view can be released during the interpreter's exit, after static destructors.
Views& views() {
    static Views* const all = new Views;
    return *all;
}

// The resource a view of `obj` counts against. The same at its release as at its export: the handle
// inside an object cannot change while a view of it lives, since its Destroy is refused then.
Resource viewed(PyObject* obj, const detail::CountedType& type) {
    auto* instance = reinterpret_cast<py::detail::instance*>(obj);
    return type.key(instance->get_value_and_holder(type.type).value_ptr());
}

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
    const Resource resource = viewed(obj, type);
    Views& all = views();
    const std::lock_guard<std::recursive_mutex> guard(all.lock);
    if (type.export_view(obj, view, flags) != 0) return -1;
    ++all.live[resource];
    return 0;
}

void counted_release(PyObject* obj, Py_buffer* view, const CountedType& type) {
    const Resource resource = viewed(obj, type);
    type.release_view(obj, view);
    Views& all = views();
    const std::lock_guard<std::recursive_mutex> guard(all.lock);
    all.released(resource);
}

}  // namespace detail

}  // namespace pyzemb
