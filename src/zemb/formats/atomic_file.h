// Files written whole or not at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zemb {

// Writes to a temporary file beside the target and renames it over the target in commit(). A writer
// that fails, or is dropped without commit(), removes its temporary file and leaves whatever was at the
// target untouched. Writes are buffered; a write error is kept and reported by commit().
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // Creates the temporary file; false with the error set for `op` when it cannot.
    bool open(const char* op, const char* path);
    void write(const void* data, std::size_t size);
    // Flushes, closes and renames into place; false with the error set for `op` on any failure.
    bool commit(const char* op);

private:
    bool flush();
    void discard();

    int fd_ = -1;
    int error_ = 0;  // first errno of a failed write
    std::string path_;
    std::string temp_path_;
    std::vector<char> buffer_;
};

// The message of a file fault: "cannot write '/a/b.png': No space left on device".
std::string file_fault(const char* action, const std::string& path, int error_number);

}  // namespace zemb
