// Buffer exports (NumPy arrays, memoryviews) of library memory, counted so that nothing frees memory a
// view still shows.
//
// A view names library memory that it does not own. The module counts the live views of each resource
// through its own buffer slots, release included; a NumPy view of a view holds its base, so it counts
// through it. The operations that free or unmap memory (ImageDestroy, PointMapDestroy, the camera
// Destroys for their frames, SystemShutdown) run under `destroy_unviewed`, which raises BufferError and
// frees nothing while a view of that memory is alive, as Python's mmap.close() does. The interpreter
// lock orders the exports and these destroys: an export either completes first, and the destroy
// refuses; or comes while the library frees, and is refused with BufferError; or comes after, and
// finds a handle the library no longer knows (an empty view). Only handle values are used, as opaque
// bytes, so the rule holds whatever library lies beside the module.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zemb/zemb.h"


namespace pyzemb {

namespace py = pybind11;

// What a handle names, for counting: its kind and its 8 bytes.
struct Resource {
    // The values of the kinds that pyzemb_release_unviewed takes are fixed: zemb_virtual passes them.
    enum Kind : std::uint8_t { None = 0, Image = 1, PointMap = 2, DepthMap = 3, ConfidenceMap = 4, CorrespondMap = 5, X1, X2 };
    Kind kind = None;
    std::uint64_t handle = 0;

    template <typename Handle>
    static Resource of(Kind kind, const Handle& value) {
        static_assert(sizeof(Handle) == sizeof(std::uint64_t), "a handle is two 32-bit words");
        Resource resource{kind, 0};
        std::memcpy(&resource.handle, &value, sizeof resource.handle);
        return resource;
    }
    bool operator==(const Resource& other) const { return kind == other.kind && handle == other.handle; }
};

// The resources a handle of each kind names.
inline Resource resource_of(const Zemb::Image& image) { return Resource::of(Resource::Image, image); }
inline Resource resource_of(const Zemb::PointMap& map) { return Resource::of(Resource::PointMap, map); }
inline Resource resource_of(const Zemb::DepthMap& map) { return Resource::of(Resource::DepthMap, map); }
inline Resource resource_of(const Zemb::ConfidenceMap& map) { return Resource::of(Resource::ConfidenceMap, map); }
inline Resource resource_of(const Zemb::CorrespondMap& map) { return Resource::of(Resource::CorrespondMap, map); }
inline Resource resource_of(const Zemb::X1& camera) { return Resource::of(Resource::X1, camera); }
inline Resource resource_of(const Zemb::X2& camera) { return Resource::of(Resource::X2, camera); }

// Notes that `map` is part of the frame of `camera` (a handle a camera getter returned), so that the
// camera's Destroy refuses while `map` is viewed. Called with or without the interpreter lock.
void note_frame_part(Resource map, Resource camera);

// What `destroy_unviewed` refuses for.
enum class Frees {
    Resource,    // the memory of that image or point map
    Frame,       // the frame of that camera: every map and image a getter of it returned
    Everything,  // all library memory
};

// What one destroy frees: `frees` of `resource`.
struct Freed {
    Frees frees;
    Resource resource;
};

// Runs `destroy` unless a view of what it frees is alive, in which case it raises BufferError naming
// `operation`, `what` (for example "this point map"), the number of live views and how to end them.
// Called with the interpreter lock released: takes it for the check and the bookkeeping, not while the
// library frees, so other threads run meanwhile.
void destroy_unviewed(const char* operation, const char* what, Frees frees, Resource target,
                      const std::function<void()>& destroy);

// The same for a destroy that frees several resources at once: all of them or, while any is viewed,
// none.
void destroy_unviewed(const char* operation, const char* what, const std::vector<Freed>& targets,
                      const std::function<void()>& destroy);

// Gives the bound class `cls` counted buffer slots: pybind11's own export (the class's def_buffer),
// counted against `resource_of(value)` at export, and its release against the same resource (whatever
// the object names by then). An object whose constructor never ran is refused with BufferError before
// anything is asked of the library.
template <typename T>
void count_views(py::class_<T>& cls);

namespace detail {

struct CountedType {
    const py::detail::type_info* type = nullptr;
    getbufferproc export_view = nullptr;  // pybind11's slots, which the counted ones wrap
    releasebufferproc release_view = nullptr;
    Resource (*key)(const void* value) = nullptr;
};

int counted_export(PyObject* obj, Py_buffer* view, int flags, const CountedType& type);
void counted_release(PyObject* obj, Py_buffer* view, const CountedType& type);

template <typename T>
struct Counted {
    static inline CountedType type;
    static int export_view(PyObject* obj, Py_buffer* view, int flags) { return counted_export(obj, view, flags, type); }
    static void release_view(PyObject* obj, Py_buffer* view) { counted_release(obj, view, type); }
};

}  // namespace detail

template <typename T>
void count_views(py::class_<T>& cls) {
    using Counted = detail::Counted<T>;
    auto* heap = reinterpret_cast<PyHeapTypeObject*>(cls.ptr());
    Counted::type.type = py::detail::get_type_info(typeid(T));
    Counted::type.export_view = heap->as_buffer.bf_getbuffer;
    Counted::type.release_view = heap->as_buffer.bf_releasebuffer;
    Counted::type.key = [](const void* value) { return resource_of(*static_cast<const T*>(value)); };
    heap->as_buffer.bf_getbuffer = &Counted::export_view;
    heap->as_buffer.bf_releasebuffer = &Counted::release_view;
}

}  // namespace pyzemb
