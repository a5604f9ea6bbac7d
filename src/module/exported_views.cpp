#include "module/exported_views.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace pyzemb {
namespace {

struct ResourceHash {
    std::size_t operator()(const Resource& resource) const {
        return std::hash<std::uint64_t>()(resource.handle) ^ (std::size_t(resource.kind) << 56);
    }
};

// A destroy under way: what it frees.
using Closing = Freed;

// What an export keeps until its release: the resource it was counted against, and pybind11's own
// record of the export, which its release frees. The release is counted against this resource, not
// against the handle the object holds by then: a map refilled in place (an empty PointMap that a call
// filled) names another resource afterwards.
struct CountedExport {
    void* exporter_record = nullptr;
    Resource resource;
    CountedExport* next_spare = nullptr;
};

// Export records, reused through a list of spares: an export then costs no allocation of its own (a
// NumPy view of a map costs about as much as a plain pybind11 buffer). There are never more spares
// than the most views alive at once. Exports and releases run with the interpreter lock held, so the
// list needs no lock of its own.
class ExportRecords {
public:
    CountedExport* take() {
        if (spare_ == nullptr) return new (std::nothrow) CountedExport;
        CountedExport* record = spare_;
        spare_ = record->next_spare;
        return record;
    }
    void give(CountedExport* record) {
        record->next_spare = spare_;
        spare_ = record;
    }

private:
    CountedExport* spare_ = nullptr;
};

// Live views per resource, the destroys under way, and the camera whose frame each map or image a
// camera getter returned belongs to.
//
// The counts and the destroys under way are read and written only with the interpreter lock held:
// exports and releases run with it, and a destroy takes it around its check and around its
// bookkeeping, never while the library frees. So an export costs no lock of its own, and a release
// that the garbage collector runs inside an export is only a nested update. The frame notes are
// written by getters that run without the interpreter lock, so they have a lock of their own.
struct Views {
    std::unordered_map<Resource, long, ResourceHash> live;  // an entry stays at zero; see released()
    std::vector<Closing> closing;
    ExportRecords exports;

    std::mutex frames_lock;
    std::unordered_map<Resource, Resource, ResourceHash> frame_of;

    bool in_frame(Resource part, Resource camera) {
        const std::lock_guard<std::mutex> guard(frames_lock);
        const auto owner = frame_of.find(part);
        return owner != frame_of.end() && owner->second == camera;
    }

    bool frees(const Closing& destroy, Resource resource) {
        switch (destroy.frees) {
            case Frees::Everything: return true;
            case Frees::Resource: return resource == destroy.resource;
            case Frees::Frame: return in_frame(resource, destroy.resource);
        }
        return true;
    }

    bool being_destroyed(Resource resource) {
        return std::any_of(closing.begin(), closing.end(),
                           [&](const Closing& destroy) { return frees(destroy, resource); });
    }

    long viewing(const Closing& destroy) {
        if (destroy.frees == Frees::Resource) {
            const auto found = live.find(destroy.resource);
            return found == live.end() ? 0 : found->second;
        }
        long views = 0;
        for (const auto& [resource, count] : live)
            if (count != 0 && frees(destroy, resource)) views += count;
        return views;
    }

    void forget(const Closing& destroy) {
        const std::lock_guard<std::mutex> guard(frames_lock);
        if (destroy.frees == Frees::Everything) {
            frame_of.clear();
            live.clear();
        } else if (destroy.frees == Frees::Resource) {
            frame_of.erase(destroy.resource);
            live.erase(destroy.resource);
        } else {
            for (auto entry = frame_of.begin(); entry != frame_of.end();) {
                if (entry->second == destroy.resource) {
                    live.erase(entry->first);
                    entry = frame_of.erase(entry);
                } else {
                    entry = std::next(entry);
                }
            }
        }
    }

    void finished(const Closing& destroy) {
        const auto found = std::find_if(closing.begin(), closing.end(), [&](const Closing& other) {
            return other.frees == destroy.frees && other.resource == destroy.resource;
        });
        if (found != closing.end()) closing.erase(found);
    }

    // Entries at zero go once there are this many: resources the library freed on its own (a camera's
    // maps when it closes) leave theirs behind. Keeping the others means that viewing the same map
    // again and again allocates nothing.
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

// The C++ value inside `obj`, an instance of the counted class or of a subclass; null when its
// constructor never ran. Classes with one bound base (all of this module's, and Python subclasses of
// them) keep it first, with no lookup by type.
const void* value_of(PyObject* obj, const detail::CountedType& type) {
    auto* instance = reinterpret_cast<py::detail::instance*>(obj);
    if (instance->simple_layout) return instance->simple_value_holder[0];
    const py::detail::value_and_holder value = instance->get_value_and_holder(type.type, /*throw_if_missing=*/false);
    return value ? value.value_ptr() : nullptr;
}

}  // namespace

void note_frame_part(Resource map, Resource camera) {
    Views& all = views();
    const std::lock_guard<std::mutex> guard(all.frames_lock);
    all.frame_of[map] = camera;
}

void destroy_unviewed(const char* operation, const char* what, Frees frees, Resource target,
                      const std::function<void()>& destroy) {
    destroy_unviewed(operation, what, std::vector<Freed>{{frees, target}}, destroy);
}

void destroy_unviewed(const char* operation, const char* what, const std::vector<Freed>& targets,
                      const std::function<void()>& destroy) {
    Views& all = views();
    long alive = 0;
    {
        const py::gil_scoped_acquire gil;
        for (const Freed& target : targets) alive += all.viewing(target);
        if (alive == 0) all.closing.insert(all.closing.end(), targets.begin(), targets.end());
    }
    if (alive == 0) {
        // Exports of what is being freed are refused meanwhile (see counted_export).
        auto done = [&](bool freed) {
            const py::gil_scoped_acquire gil;
            for (const Freed& target : targets) {
                if (freed) all.forget(target);
                all.finished(target);
            }
        };
        try {
            destroy();
        } catch (...) {
            done(false);
            throw;
        }
        done(true);
        return;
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
    const void* value = value_of(obj, type);
    if (value == nullptr) {
        PyErr_Format(PyExc_BufferError, "this %s object was never initialised: it names no library memory",
                     Py_TYPE(obj)->tp_name);
        return -1;
    }
    const Resource resource = type.key(value);
    Views& all = views();
    if (!all.closing.empty() && all.being_destroyed(resource)) {
        PyErr_Format(PyExc_BufferError, "this %s is being destroyed by another thread: there is nothing to view",
                     Py_TYPE(obj)->tp_name);
        return -1;
    }
    CountedExport* counted = all.exports.take();
    if (counted == nullptr) {
        PyErr_NoMemory();
        return -1;
    }
    if (type.export_view(obj, view, flags) != 0) {
        all.exports.give(counted);
        return -1;
    }
    counted->exporter_record = view->internal;
    counted->resource = resource;
    view->internal = counted;
    ++all.live[resource];
    return 0;
}

void counted_release(PyObject* obj, Py_buffer* view, const CountedType& type) {
    Views& all = views();
    auto* counted = static_cast<CountedExport*>(view->internal);
    const Resource resource = counted->resource;
    view->internal = counted->exporter_record;
    all.exports.give(counted);
    type.release_view(obj, view);
    all.released(resource);
}

}  // namespace detail

}  // namespace pyzemb
