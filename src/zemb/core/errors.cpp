#include "core/errors.h"

#include "core/utf8.h"
#include "zemb/system.h"

namespace zemb {
namespace {

struct LastError {
    int code = Zemb::Error_None;
    std::string message;
};

LastError& last_error() {
    thread_local LastError error;
    return error;
}

}  // namespace

bool fail(Zemb::ErrorCode code, const char* op, const std::string& cause) {
    LastError& error = last_error();
    error.code = code;
    // Every message passes here, so this one rule keeps all of them readable as UTF-8: bytes quoted
    // from a file or a parser (a JSON error names the byte it stopped at) cannot make Python's strict
    // decoder fail on GetLastErrorMessage.
    error.message = as_utf8(std::string(op) + ": " + cause);
    return false;
}

void succeed() {
    LastError& error = last_error();
    error.code = Zemb::Error_None;
    error.message.clear();
}

}  // namespace zemb

namespace Zemb {

int GetLastError() { return zemb::last_error().code; }

const char* GetLastErrorMessage() { return zemb::last_error().message.c_str(); }

}  // namespace Zemb
