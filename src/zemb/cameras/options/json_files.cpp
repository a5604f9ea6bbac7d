/*
 * Reads and writes JSON files and works out where they go. state_directory gives the base
 * directory, ensure_directory makes it, and safe_file_name turns a device's name into one path
 * component below it. Functions that can fail take `op`, set its error and return false.
 */
#include "cameras/options/json_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bulk_memory.h"
#include "core/errors.h"
#include "formats/atomic_file.h"
#include "formats/file_bytes.h"
#include "formats/message_text.h"
#include "formats/strict_json.h"

namespace zemb {

bool write_json_file(const char* op, const std::string& path, const nlohmann::json& value) {
    const std::string text = value.dump(2) + "\n";
    AtomicFile file;
    if (!file.open(op, path.c_str())) return false;
    file.write(text.data(), text.size());
    return file.commit(op);
}

bool read_json_file(const char* op, const char* path, nlohmann::json& value) {
    Block bytes;
    if (!read_file(op, path, bytes)) return false;
    const char* begin = static_cast<const char*>(bytes.data());
    // parse_json returns a fault text, or nothing when `value` was filled. The length is passed
    // because file bytes carry no terminating zero.
    if (auto fault = parse_json(std::string(begin, bytes.size()), value))
        return fail(Zemb::Error_BadFormat, op, quoted_path(path) + " is " + *fault);
    return true;
}

// An empty variable counts as unset. With only HOME=/home/a the result is
// /home/a/.local/state/zemb; with nothing set it is relative to the working directory.
std::string state_directory() {
    const char* explicit_dir = std::getenv("ZEMB_STATE_DIR");
    if (explicit_dir && *explicit_dir) return explicit_dir;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/zemb";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/state/zemb";
}

std::string safe_file_name(const std::string& name) {
    std::string safe;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Plain ASCII whatever the process's locale.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || (c == '.' && i > 0);
        // "%" is not plain, so it becomes %25 and two different names cannot give the same file
        // name.
        if (plain) {
            safe += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            safe += escaped;
        }
    }
    return safe;
}

bool ensure_directory(const char* op, const std::string& path) {
    // Starts at 1 so that a leading "/" gives no empty part: "/a/b" makes "/a", then "/a/b".
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return fail(Zemb::Error_File, op, file_fault("create", part, errno));
    }
    // EEXIST above is also what a plain file gives, so the finished path is checked to be a
    // directory.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return fail(Zemb::Error_File, op, quoted_path(path.c_str()) + " is not a directory");
    return true;
}

}  // namespace zemb
