// Every error code the library reports through GetLastError. 0 is success; failures are negative.
#pragma once

namespace Zemb {

enum ErrorCode : int {
    Error_None = 0,
    Error_NotImplemented = -1,
    Error_NotInitialized = -2,
    Error_InvalidHandle = -3,
    Error_InvalidArgument = -4,
    Error_NotFound = -5,
    Error_NotSupported = -6,
    Error_OutOfMemory = -7,
    Error_File = -8,
    Error_BadFormat = -9,
    Error_NotOpen = -10,
    Error_Busy = -11,
    Error_Disconnected = -12,
    Error_Overheated = -13,
    Error_CaptureFailed = -14,
    Error_NoData = -15,
    Error_Internal = -16,
};

}  // namespace Zemb
