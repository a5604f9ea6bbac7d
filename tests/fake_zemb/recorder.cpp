/*
 * Keeps one process-wide log of calls and one table of scripts, both behind a single mutex. A test
 * scripts an operation with JSON, the operation logs its arguments through record_call and then
 * looks up its answer by the same name, and the test reads the log back as JSON text. Scripts are
 * copied out under the lock and used after it is released. Strings handed out as raw pointers are
 * stored in the shared state so that they outlive the call.
 */
#include "recorder.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace fake {
namespace {

// The mutex guards all the other fields. It is not recursive, so code that holds it must not call
// script() or record_call().
struct State {
    std::mutex mutex;
    json calls = json::array();
    std::map<std::string, json> scripts;
    // zemb_fake_reset leaves these entries alone, so a returned pointer stays good across a reset,
    // until text_result stores a new text for the same operation.
    std::map<std::string, std::string> texts;  // storage of scripted text results
    std::string calls_dump;                     // storage of the last zemb_fake_calls() answer
};

State& state() {
    static State s;
    return s;
}

// High nibble first: the byte 0x4f becomes "4f".
std::string to_hex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Takes two digits at a time and drops an odd last one: "4f2" gives the single byte 0x4f.
// std::stoi throws when a pair does not start with a number.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

json handle(const Zemb::HandleValue& value) { return json::array({value.slot, value.generation}); }

// The terminator is left out: "Hi" is logged as "4869". An empty string gives an empty "text",
// which keeps it apart from a null pointer.
json text(const char* value) {
    if (!value) return nullptr;
    return json{{"text", to_hex(reinterpret_cast<const unsigned char*>(value), std::strlen(value))}};
}

json bytes(const void* data, std::size_t size) {
    return json{{"bytes", to_hex(static_cast<const unsigned char*>(data), size)}};
}

void record_call(const char* op, json args) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.push_back(json{{"op", op}, {"args", std::move(args)}});
}

json script(const char* op) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.scripts.find(op);
    return it == s.scripts.end() ? json::object() : it->second;
}

const char* text_result(const char* op, const char* fallback) {
    const json s = script(op);
    if (!s.contains("result")) return fallback;
    const json& r = s["result"];
    if (r.is_null()) return nullptr;
    // Taken only now because script() above locks the same mutex and has already let it go;
    // locking earlier would deadlock.
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    std::string& stored = st.texts[op];
    stored = r.is_string() ? r.get<std::string>() : from_hex(r.at("hex").get<std::string>());
    return stored.c_str();
}

bool write_bytes(const char* op, const char* key, void* out, std::size_t size) {
    const json s = script(op);
    if (!s.contains(key)) return false;
    const std::string data = from_hex(s[key].get<std::string>());
    // Copies the shorter of the two lengths: a script of "0a0b" into a 4-byte field sets two bytes
    // and leaves the other two as they were.
    std::memcpy(out, data.data(), std::min(size, data.size()));
    return true;
}

}  // namespace fake

// The control interface that tests reach through ctypes.
extern "C" {

// The returned text is valid until the next call, which overwrites the same string.
__attribute__((visibility("default"))) const char* zemb_fake_calls() {
    fake::State& s = fake::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls_dump = s.calls.dump();
    return s.calls_dump.c_str();
}

__attribute__((visibility("default"))) void zemb_fake_reset() {
    fake::State& s = fake::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls = fake::json::array();
    s.scripts.clear();
}

// Scripts `op` with a JSON object; returns 0, or -1 when the JSON does not parse to an object.
__attribute__((visibility("default"))) int zemb_fake_script(const char* op, const char* script_json) {
    // With exceptions turned off, bad JSON comes back as a discarded value, so no C++ exception
    // crosses the C interface to ctypes for it.
    fake::json parsed = fake::json::parse(script_json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return -1;
    fake::State& s = fake::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces the whole earlier script of `op`; keys are not merged.
    s.scripts[op] = std::move(parsed);
    return 0;
}

}
