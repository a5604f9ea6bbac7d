/*
 * Supplies the version as a string literal, which callers must not free.
 */
#include "zemb/system.h"

namespace Zemb {

const char* GetVersion() { return "1.0.0 (virtual)"; }

}  // namespace Zemb
