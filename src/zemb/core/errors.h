// The thread-local last error that every failing operation sets.
#pragma once

#include <string>

#include "zemb/error_codes.h"

namespace zemb {

// Records a failure of `op` for the calling thread ("X1::Capture: camera is not open") and returns
// false, so an operation can end with `return fail(...)`. The message is made valid UTF-8 here, for
// every caller: a byte that is not part of well-formed UTF-8 is stored as \xNN, so `cause` may quote
// any text as it came.
bool fail(Zemb::ErrorCode code, const char* op, const std::string& cause);

// Clears the calling thread's last error after a successful operation.
void succeed();

}  // namespace zemb
