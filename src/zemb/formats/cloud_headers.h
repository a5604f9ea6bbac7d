// The headers of the two point-cloud formats: written before the body, parsed to find it.
#pragma once

#include <string>

#include "formats/cloud_body.h"

namespace zemb {

// Each writes a header for every point of `cloud` (with its normals and colours when it has them) and
// returns how the body must store colours. `unit` is "mm" or "m".
ColourColumns write_ply_header(AtomicFile& file, const CloudView& cloud, const char* unit, bool binary);
ColourColumns write_pcd_header(AtomicFile& file, const CloudView& cloud, const char* unit, bool binary);

// Each reads the header at the start of [begin, end) and describes the body after it; false with
// `fault` saying what is wrong.
bool parse_ply_header(const char* begin, const char* end, CloudBody& body, std::string& fault);
bool parse_pcd_header(const char* begin, const char* end, CloudBody& body, std::string& fault);

}  // namespace zemb
