// The recording double's core: every operation records its name and arguments, then answers with
// what the test scripted for it.
//
// Values in the call log and in scripts are JSON: numbers and booleans as themselves; a handle as
// [slot, generation]; a text argument as {"text": "<hex bytes>"} or null for a null pointer; a record
// as {"bytes": "<hex of its memory>"}. A scripted text result is a string, null, or {"hex": "..."} for
// bytes that need not be UTF-8.
#pragma once

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "zemb/types.h"

namespace fake {

using json = nlohmann::json;

json handle(const Zemb::HandleValue& value);
json text(const char* value);
json bytes(const void* data, std::size_t size);

template <typename Record>
json record(const Record& value) {
    return bytes(&value, sizeof(Record));
}

// Appends one call to the log.
void record_call(const char* op, json args);

// The script of `op` (an object; empty when nothing was scripted). Returned by value: another thread
// may script meanwhile.
json script(const char* op);

// Scripted result of `op`, or `fallback` when none was scripted.
template <typename T>
T result(const char* op, T fallback) {
    const json s = script(op);
    return s.contains("result") ? s["result"].get<T>() : fallback;
}

// Scripted handle result ([slot, generation]) of `op`; the empty handle when none was scripted.
template <typename Handle>
Handle handle_result(const char* op) {
    Handle value;
    const json s = script(op);
    if (s.contains("result")) {
        value.slot = s["result"].at(0).get<std::uint32_t>();
        value.generation = s["result"].at(1).get<std::uint32_t>();
    }
    return value;
}

// Scripted text result of `op`, kept alive until the op is scripted again; `fallback` when none.
const char* text_result(const char* op, const char* fallback);

// Copies the scripted hex bytes under `key` into `out` (at most `size` bytes); false when not scripted,
// leaving `out` untouched so the test sees what the binding put there before the call.
bool write_bytes(const char* op, const char* key, void* out, std::size_t size);

template <typename Record>
bool write_record(const char* op, const char* key, Record& out) {
    return write_bytes(op, key, &out, sizeof(Record));
}

}  // namespace fake
