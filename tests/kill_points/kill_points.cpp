// Preloaded (LD_PRELOAD) into a test's child process to end it with SIGKILL at a chosen step of a save,
// so that a test sees what a kill at exactly that step leaves; and to take unnamed files away, as on a
// file system that has none. Read from the environment:
//   ZEMB_KILL_AT     "write":  at the first write into a file under ZEMB_KILL_DIR (the new file's data)
//                    "link":   at the linkat that names an unnamed file
//                    "rename": at the rename that puts a named file in place
//   ZEMB_KILL_DIR    the folder whose files count for "write"
//   ZEMB_NO_TMPFILE  "1": every open with O_TMPFILE fails with EOPNOTSUPP
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void kill_at(const char* step) {
    const char* chosen = std::getenv("ZEMB_KILL_AT");
    if (chosen && std::strcmp(chosen, step) == 0) ::raise(SIGKILL);
}

// Whether `fd` is a file under ZEMB_KILL_DIR (an unnamed one reads "<dir>/#<inode> (deleted)").
bool in_kill_dir(int fd) {
    const char* folder = std::getenv("ZEMB_KILL_DIR");
    if (!folder || !*folder) return false;
    char target[4096];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    const std::string prefix = std::string(folder) + "/";
    return length > 0 && std::string(target, std::size_t(length)).compare(0, prefix.size(), prefix) == 0;
}

bool refuses_unnamed(int flags) {
    const char* refuse = std::getenv("ZEMB_NO_TMPFILE");
    return (flags & O_TMPFILE) == O_TMPFILE && refuse && std::strcmp(refuse, "1") == 0;
}

mode_t mode_argument(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (in_kill_dir(fd)) kill_at("write");
    return real(fd, data, size);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    kill_at("link");
    return real(from_dir, from, to_dir, to, flags);
}

int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    kill_at("rename");
    return real(from, to);
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    if (refuses_unnamed(flags)) return errno = EOPNOTSUPP, -1;
    return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

// On 64-bit systems the C library's open64 is its open under a second name: so is this one.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

}
