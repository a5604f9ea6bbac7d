#include "formats/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "formats/message_text.h"

namespace zemb {
namespace {

constexpr std::size_t kBufferSize = std::size_t(1) << 20;
// Blocks this large go to the file without a copy into the buffer.
constexpr std::size_t kDirectWrite = std::size_t(64) << 10;

// Writes all of `data` to `fd`; 0 or the errno of the failure.
int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= std::size_t(written);
    }
    return 0;
}

}  // namespace

std::string file_fault(const char* action, const std::string& path, int error_number) {
    return std::string("cannot ") + action + " " + quoted_path(path) + ": " + std::strerror(error_number);
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const char* op, const char* path) {
    if (!path || !*path) return fail(Zemb::Error_InvalidArgument, op, "no file path given");
    path_ = path;
    const std::size_t slash = path_.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    // A hidden name unique to this process and call; O_EXCL never reuses an existing file.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path_ = directory + "." + name + ".tmp-" + std::to_string(getpid()) + "-" +
                     std::to_string(counter.fetch_add(1));
        fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            buffer_.reserve(kBufferSize);
            return true;
        }
        if (errno != EEXIST) break;
    }
    const int error_number = errno;
    temp_path_.clear();
    return fail(Zemb::Error_File, op, file_fault("write", path_, error_number));
}

void AtomicFile::write(const void* data, std::size_t size) {
    if (error_ || fd_ < 0) return;
    const char* bytes = static_cast<const char*>(data);
    if (size < kDirectWrite && buffer_.size() + size <= kBufferSize) {
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        return;
    }
    if (size < kDirectWrite) {
        flush();
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        return;
    }
    if (flush()) error_ = write_all(fd_, bytes, size);
}

bool AtomicFile::flush() {
    if (!error_ && !buffer_.empty()) error_ = write_all(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return error_ == 0;
}

bool AtomicFile::commit(const char* op) {
    if (fd_ < 0) return fail(Zemb::Error_File, op, "no file open for " + quoted_path(path_));
    flush();
    if (::close(fd_) != 0 && !error_) error_ = errno;
    fd_ = -1;
    if (!error_ && std::rename(temp_path_.c_str(), path_.c_str()) != 0) error_ = errno;
    if (error_) {
        const int error_number = error_;
        discard();
        return fail(Zemb::Error_File, op, file_fault("write", path_, error_number));
    }
    temp_path_.clear();
    return true;
}

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
}

}  // namespace zemb
