// Files written whole or not at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zemb {

// Writes a new file and puts it in place of the target in commit(). The data goes to an unnamed file in
// the target's directory (O_TMPFILE); where the file system offers none, to a short hidden name beside
// the target, removed on every failure. Either way the name of the target may be as long as the file
// system allows.
//
// Replacing a file needs the new one named for a moment (linked under a hidden name, then renamed over
// the target), and without unnamed files it is named throughout. A process killed then leaves that
// hidden temporary, so each temporary is named after its target (".zemb-<hash of the name>-...") and
// locked (flock) by the save that made it for as long as it exists: every save first removes the
// temporaries of its target that no save holds, those of killed saves.
//
// The target is what the path names after following symbolic links: saving through a link replaces
// the file it points to and keeps the link. A target that is neither absent nor a regular file (a FIFO,
// a device, a directory) is refused and left alone; an existing file keeps its permission bits.
//
// A writer that fails, or is dropped without commit(), leaves whatever was at the target untouched.
// Writes are buffered; a write error is kept and reported by commit().
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // Checks the target and creates the new file; false with the error set for `op` when it cannot.
    bool open(const char* op, const char* path);
    void write(const void* data, std::size_t size);
    // Flushes, closes and puts the file in place; false with the error set for `op` on any failure.
    bool commit(const char* op);

    // Whether a write has failed: the rest is not written, and commit() reports it.
    bool failed() const { return error_ != 0; }
    // Fails the file as a write would with `error_number` (memory for the data to write ran out).
    void fail_with(int error_number) {
        if (!error_) error_ = error_number;
    }

private:
    bool flush();
    bool create(const char* op);
    bool hold(int fd);  // locks a new temporary until it is renamed or removed
    int put_in_place();  // 0 or the errno of the failure
    int close_file();
    void release_lock();
    void discard();

    int fd_ = -1;
    int lock_fd_ = -1;       // holds the temporary's lock from its creation until it is renamed or removed
    int error_ = 0;          // first errno of a failed write
    bool unnamed_ = false;   // fd_ is an O_TMPFILE file, temp_path_ empty until it is linked
    bool replaces_ = false;  // a regular file stands at the target
    unsigned mode_ = 0;      // its permission bits, owner and group
    unsigned owner_ = 0, group_ = 0;
    std::string path_;       // as the caller gave it, for messages
    std::string target_;     // after following symbolic links
    std::string directory_;  // of the target, "" for the current one
    std::string temp_prefix_;  // of the target's temporaries: ".zemb-<hash of its name>-"
    std::string temp_path_;  // a named temporary file, while it exists
    std::vector<char> buffer_;
};

// The message of a file fault: "cannot write '/a/b.png': No space left on device".
std::string file_fault(const char* action, const std::string& path, int error_number);

}  // namespace zemb
