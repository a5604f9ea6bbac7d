// What a file's name says about its format.
#pragma once

#include <string>

namespace zemb {

// The extension of the last component of `path`, in lower case and without its dot; empty when that
// component has none.
std::string extension_of(const std::string& path);

}  // namespace zemb
