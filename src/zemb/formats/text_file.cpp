#include "formats/text_file.h"

#include "core/bulk_memory.h"
#include "formats/file_bytes.h"

namespace zemb {

TextFile read_text_file(const char* path, std::size_t max_bytes) {
    Block bytes;
    if (const ReadFault fault = read_regular_file(path, max_bytes, bytes)) return std::make_pair(fault.code, fault.cause);
    return std::string(static_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace zemb
