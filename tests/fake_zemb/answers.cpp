#include "answers.h"

#include <dlfcn.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace fake {
namespace {

struct Answers {
    std::mutex mutex;
    std::map<std::string, std::vector<unsigned char>> blocks;  // scripted data memory, by operation
    std::map<std::string, int> lock_held;                      // of the last call, by operation
};

Answers& answers() {
    static Answers a;
    return a;
}

// 1 or 0 as the interpreter reports it; -1 outside a Python process. Looked up at run time so the double
// needs no Python library to link.
int interpreter_lock_held() {
    using Check = int (*)();
    static const Check check = reinterpret_cast<Check>(dlsym(RTLD_DEFAULT, "PyGILState_Check"));
    return check ? check() : -1;
}

}  // namespace

void record_locked_call(const char* op, json args) {
    const int held = interpreter_lock_held();
    record_call(op, std::move(args));
    Answers& a = answers();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.lock_held[op] = held;
}

json address(const void* pointer) {
    if (!pointer) return nullptr;
    return reinterpret_cast<std::uintptr_t>(pointer);
}

void* data_result(const char* op) {
    const json s = script(op);
    if (!s.contains("data_bytes")) return nullptr;
    const auto bytes = s["data_bytes"].get<std::size_t>();
    Answers& a = answers();
    std::lock_guard<std::mutex> lock(a.mutex);
    std::vector<unsigned char>& block = a.blocks[op];
    if (block.size() != bytes) block.assign(bytes, 0);
    return block.data();
}

void keep_block(const char* op, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    Answers& a = answers();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.blocks[op].assign(bytes, bytes + size);
}

Zemb::Size size_result(const char* op) {
    Zemb::Size size;
    write_record(op, "result", size);
    return size;
}

}  // namespace fake

// The control interface that tests reach through ctypes.
extern "C" {

// The data block answered for `op`, or null when it has answered none since the last reset.
__attribute__((visibility("default"))) void* zemb_fake_data_block(const char* op) {
    fake::Answers& a = fake::answers();
    std::lock_guard<std::mutex> lock(a.mutex);
    auto it = a.blocks.find(op);
    return it == a.blocks.end() ? nullptr : it->second.data();
}

// Whether the last call of `op` held the interpreter lock: 1 or 0; -1 when `op` was not called.
__attribute__((visibility("default"))) int zemb_fake_lock_held(const char* op) {
    fake::Answers& a = fake::answers();
    std::lock_guard<std::mutex> lock(a.mutex);
    auto it = a.lock_held.find(op);
    return it == a.lock_held.end() ? -1 : it->second;
}

// Frees the data blocks and forgets the lock states; views of the blocks must be gone by then.
__attribute__((visibility("default"))) void zemb_fake_reset_answers() {
    fake::Answers& a = fake::answers();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.blocks.clear();
    a.lock_held.clear();
}

}
