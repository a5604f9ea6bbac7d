#include "formats/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/errors.h"
#include "formats/atomic_file.h"
#include "formats/message_text.h"

namespace zemb {
namespace {

// Far beyond the largest file of a point map the library accepts (4 GiB of doubles hold fewer values
// than 16 GiB of ascii text).
constexpr off_t kMaxFileBytes = off_t(16) << 30;

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool read_file(const char* op, const char* path, Block& bytes) {
    if (!path || !*path) return fail(Zemb::Error_InvalidArgument, op, "no file path given");
    Descriptor file{::open(path, O_RDONLY | O_CLOEXEC)};
    struct stat status;
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0)
        return fail(Zemb::Error_File, op, file_fault("read", path, errno));
    // Not a directory, nor a pipe or device that might never end.
    if (!S_ISREG(status.st_mode)) return fail(Zemb::Error_File, op, quoted_path(path) + " is not a regular file");
    if (status.st_size > kMaxFileBytes) return fail(Zemb::Error_BadFormat, op, quoted_path(path) + " is too large");
    bytes = Block::allocate(std::size_t(status.st_size), false);
    if (bytes.empty() && status.st_size > 0) return fail(Zemb::Error_OutOfMemory, op, "no memory to read " + quoted_path(path));
    char* cursor = static_cast<char*>(bytes.data());
    std::size_t left = std::size_t(status.st_size);
    while (left > 0) {
        const ssize_t got = ::read(file.fd, cursor, left);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(Zemb::Error_File, op, file_fault("read", path, errno));
        if (got == 0) return fail(Zemb::Error_File, op, quoted_path(path) + " shrank while being read");
        cursor += got;
        left -= std::size_t(got);
    }
    return true;
}

}  // namespace zemb
