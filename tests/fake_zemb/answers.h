// Answers the image, map and point-map operations of the double share: the calls' lock state, scripted
// sizes and scripted data addresses backed by real memory.
//
// Script keys: a size result is a Size record under "result"; a data address is either
// "data_bytes": N, a zeroed block of N bytes that the double owns and answers on every call until the
// answers are reset, or nothing / "result": null, the null pointer.
#pragma once

#include "recorder.h"
#include "zemb/records.h"

namespace fake {

// Records the call like record_call and notes whether the calling thread held the Python interpreter
// lock, so tests can see which bindings release it.
void record_locked_call(const char* op, json args);

// A pointer argument: null, or its address as a number.
json address(const void* pointer);

// The scripted data address of `op` (see above).
void* data_result(const char* op);

// Keeps a copy of `size` bytes at `data` as the data block of `op` (readable through the control
// interface like a scripted one), so a test can see what memory the binding handed over.
void keep_block(const char* op, const void* data, std::size_t size);

// The scripted Size of `op`; 0 x 0 when none was scripted.
Zemb::Size size_result(const char* op);

// A query on a handle that takes no other argument: records [handle] and answers the scripted result.
template <typename T>
T value_query(const char* op, const Zemb::HandleValue& self, T fallback) {
    record_locked_call(op, json::array({handle(self)}));
    return result<T>(op, fallback);
}

inline Zemb::Size size_query(const char* op, const Zemb::HandleValue& self) {
    record_locked_call(op, json::array({handle(self)}));
    return size_result(op);
}

template <typename T>
T* data_query(const char* op, const Zemb::HandleValue& self) {
    record_locked_call(op, json::array({handle(self)}));
    return static_cast<T*>(data_result(op));
}

template <typename Handle>
Handle handle_query(const char* op, const Zemb::HandleValue& self) {
    record_locked_call(op, json::array({handle(self)}));
    return handle_result<Handle>(op);
}

}  // namespace fake
