#include "formats/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "formats/message_text.h"

namespace zemb {
namespace {

constexpr std::size_t kBufferSize = std::size_t(1) << 20;
// Blocks this large go to the file without a copy into the buffer.
constexpr std::size_t kDirectWrite = std::size_t(64) << 10;
// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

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

// The directory part of `path` with its slash ("a/b/" of "a/b/c"), "" for a bare name.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Follows symbolic links from `path` to what they name, which need not exist yet (a dangling link is
// saved through like any other). 0 or the errno of the failure.
int follow_links(std::string& path) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), &target[0], target.size());
        if (length < 0) return errno;
        if (std::size_t(length) == target.size()) return ENAMETOOLONG;
        target.resize(std::size_t(length));
        path = target[0] == '/' ? target : directory_of(path) + target;
    }
    return ELOOP;
}

// The start of the names of `target`'s temporaries: ".zemb-", the 64-bit FNV-1a hash of the target's
// file name in hexadecimal, "-". Short whatever the name's length; zemb.Frame.save names its own alike.
std::string temporary_prefix(const std::string& target) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::size_t i = target.rfind('/') + 1; i < target.size(); ++i)  // npos + 1 is 0: a bare name
        hash = (hash ^ static_cast<unsigned char>(target[i])) * 0x100000001b3u;
    char text[24];
    std::snprintf(text, sizeof text, ".zemb-%016" PRIx64 "-", hash);
    return text;
}

// A short hidden name in `directory`, unique to this process and call: short, so that it fits wherever
// the target's own name fits.
std::string temporary_name(const std::string& directory, const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    return directory + prefix + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
}

// Removes the temporaries named with `prefix` in `directory` that no save holds locked: those a killed
// save left. One is removed only while this call holds its lock and the name still is that file.
void remove_stale_temporaries(const std::string& directory, const std::string& prefix) {
    DIR* folder = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!folder) return;  // the save itself reports what is wrong with the directory
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = directory + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened, named;
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(folder);
}

}  // namespace

std::string file_fault(const char* action, const std::string& path, int error_number) {
    return std::string("cannot ") + action + " " + quoted_path(path) + ": " + std::strerror(error_number);
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const char* op, const char* path) {
    if (!path || !*path) return fail(Zemb::Error_InvalidArgument, op, "no file path given");
    path_ = target_ = path;
    if (const int error_number = follow_links(target_))
        return fail(Zemb::Error_File, op, file_fault("write", path_, error_number));
    struct stat status;
    if (::lstat(target_.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode))
            return fail(Zemb::Error_File, op, "cannot write " + quoted_path(path_) + ": not a regular file");
        replaces_ = true;
        mode_ = status.st_mode & 07777;
        owner_ = status.st_uid;
        group_ = status.st_gid;
    } else if (errno != ENOENT) {
        return fail(Zemb::Error_File, op, file_fault("write", path_, errno));
    }
    directory_ = directory_of(target_);
    temp_prefix_ = temporary_prefix(target_);
    remove_stale_temporaries(directory_, temp_prefix_);
    if (!create(op)) return false;
    buffer_.reserve(kBufferSize);
    return true;
}

bool AtomicFile::create(const char* op) {
    fd_ = ::open(directory_.empty() ? "." : directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        unnamed_ = true;
        if (hold(fd_)) return true;
        const int error_number = errno;
        discard();
        return fail(Zemb::Error_File, op, file_fault("write", path_, error_number));
    }
    // File systems without unnamed files answer one of these; anything else is a real fault.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return fail(Zemb::Error_File, op, file_fault("write", path_, errno));
    int error_number = EEXIST;
    for (int attempt = 0; attempt < 100 && error_number == EEXIST; ++attempt) {
        temp_path_ = temporary_name(directory_, temp_prefix_);
        fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error_number = errno;
            continue;
        }
        // Until it is locked, another save of this target may take it for a killed one's and remove it;
        // a new name is taken then.
        struct stat status;
        if (!hold(fd_) || ::fstat(fd_, &status) != 0) {
            error_number = errno;
        } else if (status.st_nlink > 0) {
            return true;
        }
        discard();
    }
    temp_path_.clear();
    return fail(Zemb::Error_File, op, file_fault("write", path_, error_number));
}

// The lock is held through a descriptor of its own, which outlives fd_'s close before the rename. On a
// file system without locks nothing is locked, and nothing is ever removed as stale there either.
bool AtomicFile::hold(int fd) {
    int locked;
    do locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) return true;
    lock_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return lock_fd_ >= 0;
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
    if (!error_ && replaces_) {
        // The replacement takes the old file's owner where this process may give it, then its mode
        // (after the owner, since a change of owner clears the set-id bits).
        if (::fchown(fd_, owner_, group_) != 0 && errno != EPERM) error_ = errno;
        if (!error_ && ::fchmod(fd_, mode_) != 0) error_ = errno;
    }
    if (!error_) error_ = put_in_place();
    if (error_) {
        const int error_number = error_;
        discard();
        return fail(Zemb::Error_File, op, file_fault("write", path_, error_number));
    }
    release_lock();
    return true;
}

int AtomicFile::put_in_place() {
    if (!unnamed_) {
        if (const int error_number = close_file()) return error_number;
    } else {
        const std::string open_file = "/proc/self/fd/" + std::to_string(fd_);
        const auto link_as = [&](const std::string& name) {
            return ::linkat(AT_FDCWD, open_file.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        };
        // Nothing to replace: the file appears under its name complete, in one step.
        if (!replaces_ && link_as(target_) == 0) return close_file();
        if (!replaces_ && errno != EEXIST) return errno;
        // Replacing: a name of its own first, then renamed over the target, so that readers see either
        // the old file or the new one.
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp_path_ = temporary_name(directory_, temp_prefix_);
            if (link_as(temp_path_) == 0) break;
            const int error_number = errno;
            temp_path_.clear();
            if (error_number != EEXIST) return error_number;
        }
        if (temp_path_.empty()) return EEXIST;
        if (const int error_number = close_file()) return error_number;
    }
    if (std::rename(temp_path_.c_str(), target_.c_str()) != 0) return errno;
    temp_path_.clear();
    return 0;
}

int AtomicFile::close_file() {
    const int closed = ::close(fd_);
    fd_ = -1;
    return closed == 0 ? 0 : errno;
}

void AtomicFile::release_lock() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());  // still locked: no other save removes it
    temp_path_.clear();
    release_lock();
}

}  // namespace zemb
