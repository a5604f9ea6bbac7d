// The int status the tools return: 0 on success, the negative error code of a failure.
#pragma once

#include <string>

#include "core/errors.h"

namespace zemb {

// Sets the last error for `op` and returns its code, so an operation can end with `return failure(...)`.
inline int failure(Zemb::ErrorCode code, const char* op, const std::string& cause) {
    fail(code, op, cause);
    return code;
}

}  // namespace zemb
