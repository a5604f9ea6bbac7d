#include "formats/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "formats/message_text.h"

namespace zemb {
namespace {

// Far beyond the largest file of a point map the library accepts (4 GiB of doubles hold fewer values
// than 16 GiB of ascii text).
constexpr std::size_t kMaxFileBytes = std::size_t(16) << 30;

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

ReadFault fault(Zemb::ErrorCode code, std::string cause) { return ReadFault{code, std::move(cause)}; }

ReadFault system_fault(const char* action, int error_number) {
    return fault(Zemb::Error_File, std::string("cannot ") + action + ": " + std::strerror(error_number));
}

}  // namespace

ReadFault read_regular_file(const char* path, std::size_t max_bytes, Block& bytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that may never come.
    Descriptor file{::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return system_fault("open", errno);
    struct stat status;
    if (::fstat(file.fd, &status) != 0) return system_fault("open", errno);
    if (!S_ISREG(status.st_mode)) return fault(Zemb::Error_File, "not a regular file");
    // A regular file never blocks; the flag goes so that reads behave as on any plain descriptor.
    if (::fcntl(file.fd, F_SETFL, 0) != 0) return system_fault("open", errno);
    if (std::uint64_t(status.st_size) > max_bytes)
        return fault(Zemb::Error_BadFormat, "larger than " + std::to_string(max_bytes) + " bytes");
    bytes = Block::allocate(std::size_t(status.st_size), false);
    if (bytes.empty() && status.st_size > 0) return fault(Zemb::Error_OutOfMemory, "no memory to read it");
    char* cursor = static_cast<char*>(bytes.data());
    std::size_t left = std::size_t(status.st_size);
    while (left > 0) {
        const ssize_t got = ::read(file.fd, cursor, left);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return system_fault("read", errno);
        if (got == 0) return fault(Zemb::Error_File, "shrank while being read");
        cursor += got;
        left -= std::size_t(got);
    }
    return ReadFault{};
}

bool read_file(const char* op, const char* path, Block& bytes) {
    if (!path || !*path) return fail(Zemb::Error_InvalidArgument, op, "no file path given");
    const ReadFault fault = read_regular_file(path, kMaxFileBytes, bytes);
    if (fault) return fail(fault.code, op, quoted_path(path) + ": " + fault.cause);
    return true;
}

}  // namespace zemb
