// A C entry through which zemb_virtual (over ctypes) frees resources under the module's view rule:
// maps that only the virtual library's own interface makes and releases, and a render's image, point
// map and maps together. The module cannot name a destroy for those, yet their views are counted here,
// so the check and the free must happen here too, ordered with exports as every destroy is.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "module/exported_views.h"
#include "zemb/image.h"
#include "zemb/point_map.h"
#include "zemb/system.h"

namespace pyzemb {
namespace {

// The library's own release of one map, as virtual.h declares them: 0 or a negative error code.
using ReleaseMap = int (*)(const std::uint32_t handle[2]);

bool known_kind(std::uint8_t kind) { return kind >= Resource::Image && kind <= Resource::CorrespondMap; }

template <typename Handle>
Handle handle_from(const std::uint32_t words[2]) {
    static_assert(sizeof(Handle) == 2 * sizeof(std::uint32_t), "a handle is two 32-bit words");
    Handle handle;
    std::memcpy(static_cast<void*>(&handle), words, sizeof handle);
    return handle;
}

// Frees one resource: images and point maps as ImageDestroy and PointMapDestroy do, maps through the
// library's release given for them. 0 or the release's negative code.
int free_one(std::uint8_t kind, const std::uint32_t words[2], ReleaseMap release) {
    if (kind == Resource::Image) {
        auto image = handle_from<Zemb::Image>(words);
        Zemb::Image::Destroy(image, true);
        return 0;
    }
    if (kind == Resource::PointMap) {
        auto map = handle_from<Zemb::PointMap>(words);
        Zemb::PointMap::Destroy(map, true);
        return 0;
    }
    return release(words);
}

void write_message(char* message, std::size_t size, const std::string& text) {
    if (message == nullptr || size == 0) return;
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
}

}  // namespace
}  // namespace pyzemb

// Frees the `count` resources whose kinds (Resource::Kind values 1 to 5) and handle words (two per
// resource) are given, unless one of them is viewed: then nothing is freed, 1 is returned and `message`
// holds the BufferError text. `releases[i]` frees resource i when it is a depth, confidence or
// correspondence map (null for an image or point map). 0 when all were freed; -4 for a kind it does not
// know or a map without its release (nothing freed); else the first negative code a release returned,
// with the library's message for it in `message`, the others freed all the same. Called without the interpreter lock (ctypes.CDLL releases it).
extern "C" __attribute__((visibility("default"))) int pyzemb_release_unviewed(
    const char* operation, const char* what, std::size_t count, const std::uint8_t* kinds,
    const std::uint32_t* handles, const pyzemb::ReleaseMap* releases, char* message, std::size_t message_size) {
    using namespace pyzemb;
    std::vector<Freed> targets;
    for (std::size_t i = 0; i < count; ++i) {
        const bool map = kinds[i] >= Resource::DepthMap;
        if (!known_kind(kinds[i]) || (map && releases[i] == nullptr)) {
            write_message(message, message_size, std::string(operation) + ": resource " + std::to_string(i) +
                                                     " is of no kind that can be released here");
            return -4;
        }
        Resource resource{static_cast<Resource::Kind>(kinds[i]), 0};
        std::memcpy(&resource.handle, handles + 2 * i, sizeof resource.handle);
        targets.push_back({Frees::Resource, resource});
    }
    int status = 0;
    try {
        destroy_unviewed(operation, what, targets, [&] {
            for (std::size_t i = 0; i < count; ++i) {
                const int freed = free_one(kinds[i], handles + 2 * i, releases[i]);
                if (status != 0 || freed == 0) continue;
                // Kept now: the next release, succeeding, clears the library's last error.
                status = freed;
                const char* reason = Zemb::GetLastErrorMessage();
                write_message(message, message_size, reason ? reason : "");
            }
        });
    } catch (const std::exception& refusal) {
        write_message(message, message_size, refusal.what());
        return 1;
    }
    return status;
}
