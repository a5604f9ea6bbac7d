#include "core/errors.h"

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
    error.message = std::string(op) + ": " + cause;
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
