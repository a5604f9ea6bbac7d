// Whether the library is initialised, for every operation that needs the system up.
//
// SystemInit loads the device catalogue if none is loaded yet (system/catalogue.h) and brings the
// system up; a second SystemInit is harmless. SystemShutdown takes it down and releases every resource
// the library holds (each resource kind registers its release with a ShutdownStep); a second shutdown,
// or one without init, is harmless; init after shutdown works again.
#pragma once

namespace zemb {

// True between a successful SystemInit and the next SystemShutdown.
bool system_is_up();

// True when the system is up; otherwise sets `op`'s error ("X1::Create: system is not initialized",
// Error_NotInitialized) and returns false.
bool require_system(const char* op);

}  // namespace zemb
