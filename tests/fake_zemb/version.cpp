// Version and last error, as scripted.
#include "recorder.h"
#include "zemb/system.h"

namespace Zemb {

// All three calls here are logged with an empty argument list before the script is consulted;
// unscripted, they answer "fake", 0 and empty text respectively.
const char* GetVersion() {
    fake::record_call("GetVersion", fake::json::array());
    return fake::text_result("GetVersion", "fake");
}

int GetLastError() {
    fake::record_call("GetLastError", fake::json::array());
    return fake::result<int>("GetLastError", 0);
}

const char* GetLastErrorMessage() {
    fake::record_call("GetLastErrorMessage", fake::json::array());
    return fake::text_result("GetLastErrorMessage", "");
}

}  // namespace Zemb
